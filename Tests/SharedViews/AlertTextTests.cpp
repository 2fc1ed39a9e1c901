// The window's alert shows the longest sentences the program says whole: wrapped, never cut,
// with its title whole, on a laptop screen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <functional>

#include "App/VantorStore.h"
#include "Generators/ImageDigitizer.h"
#include "Production/PackageWriter.h"
#include "SharedViews/AlertText.h"
#include "Support/CaseNames.h"
#include "Support/LaunchedWindow.h"
#include "Support/ShownSheet.h"
#include "Support/ThemeGrabs.h"
#include "Support/Waiting.h"
#include "Workspace/WorkspaceWindow.h"

namespace alert_text_tests {

// Offers spaces to wrap at, while the next name has none, so a label that breaks at spaces alone
// would have to grow wider or cut it.
const QString longName = QStringLiteral("Spring collection 2026 - left chest logo for the Harbour Rowing Club, approved by the customer (final v12).dst");
const QString nameWithoutSpaces = QStringLiteral("spring-collection-2026-left-chest-logo-for-the-harbour-rowing-club-approved-by-the-customer-final-v12.dst");
const QString packagePath = QStringLiteral("/home/operator/Production/Harbour Rowing Club/Spring collection 2026/Left chest logo.corvello-package");
const QString damaged = QStringLiteral("This file is not a complete Tajima DST design.");

// One way to raise the alert: `say` runs against the store of the launched window, and `name`
// labels the test and its screenshots.
struct AlertCase {
    const char* name;
    std::function<void(VantorStore&)> say;
};

// Found by GoogleTest through the namespace of `AlertCase`, so it has to stay in this one. Without
// it a failing parameter would be printed as raw bytes.
void PrintTo(const AlertCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

const AlertCase alertCases[] = {
    {"RefusedFileWithALongName", [](VantorStore& s) { s.refuseFile(longName, damaged); }},
    {"RefusedFileWithALongNameWithoutSpaces", [](VantorStore& s) { s.refuseFile(nameWithoutSpaces, damaged); }},
    {"TracingRefusal",
     [](VantorStore& s) { s.refuseFile(QStringLiteral("photo-board.jpg"), DigitizerError::description(DigitizerError::Kind::tooComplex)); }},
    {"UnfinishedPackage", [](VantorStore& s) { s.setErrorMessage(UnfinishedPackages::clearedMessage({packagePath})); }},
    {"TwoUnfinishedPackages",
     [](VantorStore& s) {
         // `replace` changes its string in place, so it works on a copy. The second path then ends
         // in "Back logo.corvello-package" where the first ends in "Left chest
         // logo.corvello-package".
         s.setErrorMessage(UnfinishedPackages::clearedMessage({packagePath, QString(packagePath).replace(QStringLiteral("Left chest"), QStringLiteral("Back"))}));
     }},
    {"ManyRefusedFilesWithDetails",
     [](VantorStore& s) {
         // The leading number keeps the twelve names distinct, from "1 Spring collection…" to "12
         // Spring collection…".
         for (int i = 1; i <= 12; ++i)
             s.refuseFile(QString::number(i) + QStringLiteral(" ") + longName, damaged);
     }},
};

// Where a label of `box` shows less than its text needs: its needed size against its shown one.
QStringList cutLabels(const QMessageBox* box)
{
    QStringList cut;
    // The object names Qt gives the two text labels inside a message box. The informative one
    // exists just when such text was set, so a missing, hidden or empty label is passed over and
    // not reported.
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        const QLabel* label = box->findChild<QLabel*>(QLatin1String(name));
        if (!label || !label->isVisible() || label->text().isEmpty())
            continue;
        const QSize shown = label->size();
        // A wrapped label's height depends on its width, so it is asked at the width it has now,
        // and its minimum width stands for what cannot be wrapped. A label shown at 400 x 60 whose
        // text needs 80 in height at 400 is reported; at 400 x 80 it is not.
        const QSize needed = label->wordWrap() ? QSize(label->minimumSizeHint().width(), label->heightForWidth(shown.width()))
                                               : label->sizeHint();
        if (needed.width() > shown.width() || needed.height() > shown.height())
            cut << QStringLiteral("%1 needs %2 x %3, shows %4 x %5")
                       .arg(QLatin1String(name))
                       .arg(needed.width())
                       .arg(needed.height())
                       .arg(shown.width())
                       .arg(shown.height());
    }
    return cut;
}

class Alerts : public LaunchedWindow, public ::testing::WithParamInterface<AlertCase> {};

TEST_P(Alerts, ShowTheirWholeMessageWrappedOnALaptopScreen)
{
    // Set before the alert is raised, so that the alert opens over a window of laptop size.
    window->resize(1366, 768);
    GetParam().say(*app->store());
    QMessageBox* alert = shownSheet<QMessageBox>(window);
    ASSERT_TRUE(alert);
    // Makes sure the labels measured below carry the store's whole message and not a text
    // shortened beforehand.
    EXPECT_EQ(alert->text(), *app->store()->errorMessage());
    for (const AppTheme theme : {AppTheme::light, AppTheme::dark}) {
        SCOPED_TRACE(rawValue(theme).toStdString());
        // A theme can change fonts and margins, so the sizes are measured again for each, after
        // the pending events have been handled.
        app->store()->setTheme(theme);
        QCoreApplication::processEvents();
        // Joined into one string, so a failure prints each cut label with its sizes; an empty
        // string means none was cut.
        EXPECT_EQ(cutLabels(alert).join(QStringLiteral("; ")).toStdString(), "");
        EXPECT_GE(alert->width(), AlertText::titleWidth(alert));
        // The frame geometry includes the window's border and title bar, which have to fit on the
        // 1366 x 768 screen too.
        EXPECT_LE(alert->frameGeometry().width(), 1366);
        EXPECT_LE(alert->frameGeometry().height(), 768);
    }
    grabInBothThemes(app->store(), alert, QStringLiteral("alert-") + QString::fromLatin1(GetParam().name));
    // Closing the alert has to clear the store's message as well; the wait allows for that
    // happening a little later than the click.
    alert->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app->store()->errorMessage(); }, TestWaiting::generousMS));
}

INSTANTIATE_TEST_SUITE_P(SharedViews, Alerts, ::testing::ValuesIn(alertCases), CaseNames::byName);

} // namespace alert_text_tests

// A message shorter than the title, a little longer, several lines long, and one that grows.
namespace alert_fit_tests {

// Measures a message box by itself, without the program's window. Each case fits the box before
// showing it; the last one changes the text while the box is open.
TEST(AlertText, TheTitleAndTheMessageShowWhole)
{
    const QString longMessage = QStringLiteral(
        "The file \u201COrder.corvelloproject\u201D could not be written: no space is left on the disk. Free some space, "
        "then save again; the design stays open and unsaved meanwhile.");
    const struct Case {
        const char* what;
        QString message;
        QString changedTo; // the message the alert shows next, when it changes
    } cases[] = {
        {"a message shorter than the title", QStringLiteral("Short"), {}},
        {"a message a little longer than the title", QStringLiteral("\u201CBadge.corvelloproject\u201D already exists. Do you want to replace it?"), {}},
        {"a message of several lines", longMessage, {}},
        {"a short message that grows", QStringLiteral("Short"), longMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Couldn\u2019t complete that action"), c.message, QMessageBox::Ok);
        AlertText::fit(&box);
        // `open` returns at once, unlike `exec`, so the test can go on to measure and change the
        // box.
        box.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        if (!c.changedTo.isEmpty()) {
            box.setText(c.changedTo);
            // The first fit measured "Short", so the longer text needs a fit of its own.
            AlertText::fit(&box);
        }
        const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_TRUE(label);
        // Polled, since the layout may settle some events after the text changed.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            QCoreApplication::processEvents();
            const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : QFontMetrics(label->font()).horizontalAdvance(label->text());
            return box.width() >= AlertText::titleWidth(&box)
                   && (label->wordWrap() ? label->height() >= needed : label->contentsRect().width() >= needed);
        }, TestWaiting::generousMS))
            << "box " << box.width() << " title " << AlertText::titleWidth(&box) << " label " << label->width() << " wraps "
            << label->wordWrap();
        box.close();
    }
}

} // namespace alert_fit_tests
