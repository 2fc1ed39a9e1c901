#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QSignalSpy>
#include <QWindow>
#include <vector>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Platform/UI/SheetFocus.h"
#include "ProductionWindows/ExportReview.h"
#include "Support/ClickedWindow.h"
#include "Support/LaunchedWindow.h"
#include "Support/ShownSheet.h"
#include "Support/Waiting.h"

// A click on a window behind a sheet gives the keys to the sheet, as the sheet belongs to the
// window: Escape, Return and Quit then work, instead of going to a window that drops them.
namespace sheet_focus_tests {

namespace {

using SheetFocusTest = LaunchedWindow;

QWindow* handleOf(QWidget* widget) { return widget ? widget->window()->windowHandle() : nullptr; }

// Escape where the keys are, through the window system as a key press comes.
void pressEscape()
{
    QWindow* focused = QGuiApplication::focusWindow();
    ASSERT_TRUE(focused) << "no window has the keys";
    QTest::keyClick(focused, Qt::Key_Escape);
}

} // namespace

TEST_F(SheetFocusTest, AClickBehindASheetGivesTheKeysToTheSheet)
{
    StitchDocument* document = app->store()->active();
    ASSERT_TRUE(document);
    const struct Case {
        const char* what;
        bool alertOverSheet;  // an alert shown over the sheet
        bool clickDesignWindow; // the click goes to a design window of its own instead
        const char* keysGoTo;
    } cases[] = {
        {"the main window behind the export review", false, false, "sheet"},
        {"the main window behind an alert over the export review", true, false, "alert"},
        {"a design window beside the main window's sheet", false, true, "design window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<QWidget> designWindow;
        if (c.clickDesignWindow) {
            // A design of its own in it: the main window keeps showing the reviewed one.
            StitchDocument* other = app->store()->newDocument();
            ASSERT_TRUE(other);
            app->store()->setActiveID(document->id());
            designWindow = app->openDesignWindow(other->id());
            ASSERT_TRUE(QTest::qWaitForWindowExposed(designWindow));
        }
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        document->setShowExportReview(true);
        QPointer<QDialog> sheet = qobject_cast<ExportReview*>(shownSheet(window));
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
        QPointer<QMessageBox> alert;
        if (c.alertOverSheet) {
            alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Question"), QStringLiteral("Go on?"),
                                    QMessageBox::Ok | QMessageBox::Cancel, sheet);
            alert->setAttribute(Qt::WA_DeleteOnClose);
            alert->setWindowModality(Qt::WindowModal);
            alert->open();
            ASSERT_TRUE(QTest::qWaitForWindowActive(alert));
        }
        QWidget* clicked = c.clickDesignWindow ? designWindow.data() : window;
        ASSERT_TRUE(clickWindow(clicked));
        QWidget* const expected = c.alertOverSheet ? static_cast<QWidget*>(alert) : c.clickDesignWindow ? clicked : sheet.data();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == handleOf(expected); }, TestWaiting::generousMS))
            << "the keys are expected at the " << c.keysGoTo;
        EXPECT_TRUE(sheet && sheet->isVisible());

        // The keys reach the window that has them: Escape answers the alert; a click on the
        // window again finds the sheet.
        if (alert) {
            pressEscape();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !alert; }, TestWaiting::generousMS));
        }
        if (designWindow)
            designWindow->close();
        if (c.alertOverSheet || c.clickDesignWindow) {
            ASSERT_TRUE(clickWindow(window));
            EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == handleOf(sheet); },
                                        TestWaiting::generousMS));
        }
        pressEscape();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet || !sheet->isVisible(); }, TestWaiting::generousMS));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !document->showExportReview(); }, TestWaiting::generousMS));
    }
}

// Of the modal windows over one window, the one shown last blocks the others and nothing
// blocks it, as Qt has it: the keys go to it from every other, and never leave it.
TEST(SheetFocus, TheLastShownOfAWindowsModalWindowsHasTheKeys)
{
    enum class Over { window, previous };
    struct Shown {
        Over over;
        Qt::WindowModality modality;
    };
    const struct Case {
        const char* what;
        std::vector<Shown> order;
    } cases[] = {
        {"a sheet over a sheet", {{Over::window, Qt::WindowModal}, {Over::previous, Qt::WindowModal}}},
        {"two sheets of the window", {{Over::window, Qt::WindowModal}, {Over::window, Qt::WindowModal}}},
        {"three sheets of the window", {{Over::window, Qt::WindowModal}, {Over::window, Qt::WindowModal}, {Over::window, Qt::WindowModal}}},
        {"a question over the window with its sheet", {{Over::window, Qt::WindowModal}, {Over::window, Qt::ApplicationModal}}},
        {"a question over the window with a sheet over a sheet",
         {{Over::window, Qt::WindowModal}, {Over::previous, Qt::WindowModal}, {Over::window, Qt::ApplicationModal}}},
        {"a sheet of the window shown after a question", {{Over::window, Qt::ApplicationModal}, {Over::window, Qt::WindowModal}}},
    };
    QObject context;
    SheetFocus::bringSheetsForward(&context);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        window.resize(400, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The window owns them all: they go with it.
        QList<QWidget*> shownBefore{&window};
        QDialog* last = nullptr;
        for (const Shown& shown : c.order) {
            if (last)
                shownBefore.append(last);
            last = new QDialog(shown.over == Over::previous && last ? last : &window);
            last->setWindowModality(shown.modality);
            last->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(last));
        }
        // Checked before any click: windows that block each other pass the keys back and forth
        // without end.
        ASSERT_EQ(SheetFocus::frontOf(handleOf(last)), nullptr);
        for (qsizetype i = 0; i < shownBefore.size(); ++i)
            ASSERT_EQ(SheetFocus::frontOf(handleOf(shownBefore[i])), handleOf(last)) << "shown " << i << " before it";
        // A click on any of the others gives the keys to the last one, where they stay.
        for (QWidget* behind : std::as_const(shownBefore)) {
            ASSERT_TRUE(clickWindow(behind));
            EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == handleOf(last); }, TestWaiting::generousMS));
            QSignalSpy moves(qApp, &QGuiApplication::focusWindowChanged);
            TestWaiting::deliverPosted();
            EXPECT_EQ(moves.count(), 0) << "the keys moved on from the last one shown";
        }
    }
}

} // namespace sheet_focus_tests
