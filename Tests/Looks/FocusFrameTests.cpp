#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <iostream>

#include "App/VantorStore.h"
#include "Application/CorvelloApp.h"
#include "Document/StitchDocument.h"
#include "Inspector/DensityMapSheet.h"
#include "Production/SharedLibrary.h"
#include "SharedViews/WorkspaceSettings.h"
#include "Support/CaseNames.h"
#include "Support/ShownSheet.h"
#include "Support/SmallDensityReport.h"
#include "Support/Waiting.h"
#include "Workspace/WorkspaceController.h"
#include "Workspace/WorkspaceWindow.h"

// Wherever Tab stops, the control shows that it holds the keys: walked with Tab through the
// main window and the sheets, in the light and the dark theme, every stop looks different at
// its edge with the focus than without it.
namespace focus_walk_tests {
namespace {

StitchDocument* doc(WorkspaceWindow* w) { return w->controller()->document(); }

// The sheet shown over `parent`, once what it started in the background has ended.
QDialog* shownDialog(QWidget* parent)
{
    QDialog* sheet = shownSheet(parent);
    (void)TestWaiting::finishBackgroundWork();
    return sheet;
}

struct Window {
    const char* name;
    // Shows the window or sheet over `window` and returns it; `folder` is the test's own.
    std::function<QWidget*(CorvelloApp&, WorkspaceWindow*, const QString& folder)> open;
};

const QList<Window>& windows()
{
    static const QList<Window> all{
        {"MainWindow", [](CorvelloApp&, WorkspaceWindow* w, const QString&) -> QWidget* { return w; }},
        {"BatchProductionExport", [](CorvelloApp& a, WorkspaceWindow* w, const QString&) -> QWidget* {
             a.store()->setShowBatchExport(true);
             return shownDialog(w);
         }},
        // A library folder holding one package folder that does not verify: the sheet offers
        // the list of unavailable folders.
        {"SharedLibrary", [](CorvelloApp& a, WorkspaceWindow* w, const QString& folder) -> QWidget* {
             const QString library = QDir(folder).filePath(QStringLiteral("library"));
             if (!QDir().mkpath(QDir(library).filePath(QStringLiteral("Broken.corvelloexport"))))
                 return nullptr;
             QSettings settings;
             SharedLibraryPreferences::remember(QUrl::fromLocalFile(library), settings);
             a.store()->setShowSharedLibrary(true);
             return shownDialog(w);
         }},
        {"ProductionJob", [](CorvelloApp&, WorkspaceWindow* w, const QString&) -> QWidget* {
             doc(w)->setShowProductionJob(true);
             return shownDialog(w);
         }},
        {"NeedleCommandEditor", [](CorvelloApp&, WorkspaceWindow* w, const QString&) -> QWidget* {
             doc(w)->setShowCommandEditor(true);
             return shownDialog(w);
         }},
        {"DensityMap", [](CorvelloApp&, WorkspaceWindow* w, const QString&) -> QWidget* {
             auto* sheet = new DensityMapSheet(smallDensityReport(), Bounds2D{0, 0, 4, 4}, 16, 8, w);
             sheet->setAttribute(Qt::WA_DeleteOnClose);
             sheet->open();
             return shownDialog(w);
         }},
    };
    return all;
}

// The pixels of `a` and `b` (one widget's two pictures) that differ within `band` pixels of
// the edge.
int edgeDifferences(const QImage& a, const QImage& b, int band)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    const int w = a.width(), h = a.height();
    int count = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x >= band && x < w - band && y >= band && y < h - band)
                continue;
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 60)
                ++count;
        }
    return count;
}

QString describe(const QWidget* w)
{
    QString text;
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        text = button->text().isEmpty() ? button->toolTip() : button->text();
    if (text.isEmpty())
        text = w->accessibleName();
    if (text.isEmpty())
        text = w->objectName();
    return QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" \"") + text.left(40) + u'"';
}

struct Case {
    AppTheme theme;
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.theme == AppTheme::dark ? "Dark" : "Light"; }

void PrintTo(const Case& c, std::ostream* os) { CaseNames::print(caseName({c, 0}), os); }

class FocusWalk : public ::testing::TestWithParam<Case> {};

TEST_P(FocusWalk, EveryTabStopShowsItsFocus)
{
    const AppTheme theme = GetParam().theme;
    QStringList failures;
    int stops = 0;
    for (const Window& entry : windows()) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QSettings().clear();
        WorkspaceSettings::shared().reload();
        QSettings().setValue(QStringLiteral("vantorTheme"), rawValue(theme));
        CorvelloApp app(dir.path());
        WorkspaceWindow* window = app.launch();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(QTest::qWaitFor([window] { return !doc(window) || !doc(window)->isGenerating(); }, TestWaiting::generousMS));
        QWidget* top = entry.open(app, window, dir.path());
        if (!top) {
            failures << QStringLiteral("%1: did not open").arg(QLatin1String(entry.name));
            continue;
        }
        top->activateWindow();
        (void)QTest::qWaitForWindowActive(top);
        (void)TestWaiting::finishBackgroundWork();

        // On to the next stop with Tab. A multi-line field that types its Tab, and a sheet's
        // only stop, are left by hand for the stop after them in the chain.
        const auto advance = [top](QWidget* from) {
            auto* text = qobject_cast<QPlainTextEdit*>(from);
            if (!text || text->tabChangesFocus()) {
                QTest::keyClick(from ? from : top, Qt::Key_Tab);
                (void)TestWaiting::finishBackgroundWork();
            }
            if (!from || QApplication::focusWidget() != from)
                return;
            for (QWidget* next = from->nextInFocusChain(); next != from; next = next->nextInFocusChain())
                if (next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus) && !next->focusProxy()) {
                    next->setFocus(Qt::TabFocusReason);
                    return;
                }
        };
        advance(QApplication::focusWidget());
        QList<QWidget*> seen;
        for (QWidget* w = QApplication::focusWidget(); w && (w == top || top->isAncestorOf(w)) && !seen.contains(w);
             w = QApplication::focusWidget()) {
            seen << w;
            const QImage on = w->grab().toImage();
            advance(w);
            if (QApplication::focusWidget() == w)
                break; // the window's only stop
            const QImage off = w->grab().toImage();
            ++stops;
            const int changed = edgeDifferences(on, off, int(6 * on.devicePixelRatio()));
            // A list or a table shows its current item; a caret alone does not show a field.
            const bool list = qobject_cast<QAbstractItemView*>(w) != nullptr;
            if (list ? on == off : changed < std::min(on.width(), on.height()))
                failures << QStringLiteral("%1: %2 (%3 edge pixels)").arg(QLatin1String(entry.name), describe(w)).arg(changed);
            if (const QString folder = qEnvironmentVariable("CORVELLO_GRAB_DIR"); !folder.isEmpty()) {
                const QString stem = QStringLiteral("%1/focus-%2-%3-%4").arg(folder, QLatin1String(entry.name)).arg(stops).arg(caseName({GetParam(), 0}).c_str());
                on.save(stem + QStringLiteral("-on.png"));
                off.save(stem + QStringLiteral("-off.png"));
                std::cout << stem.toStdString() << ": " << describe(w).toStdString() << "\n";
            }
        }
        if (auto* sheet = qobject_cast<QDialog*>(top))
            sheet->reject();
        (void)TestWaiting::finishBackgroundWork();
    }
    QSettings().clear();
    WorkspaceSettings::shared().reload();
    std::cout << caseName({GetParam(), 0}) << ": " << stops << " stops\n";
    EXPECT_GT(stops, 40);
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " stops show no focus:\n" << failures.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Themes, FocusWalk, ::testing::Values(Case{AppTheme::light}, Case{AppTheme::dark}), caseName);

} // namespace
} // namespace focus_walk_tests
