// The controls a pointer used to be the only way to: Tab reaches each of them in the window's
// round, and Space or the arrows work it, as the keyboard sends them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Inspector/DensityMapSheet.h"
#include "Support/LaunchedWindow.h"
#include "Support/SmallDensityReport.h"
#include "Support/Waiting.h"
#include "Workspace/DocumentTab.h"
#include "Workspace/DocumentTabBar.h"
#include "Workspace/EditorArea.h"
#include "Workspace/StitchSimulator.h"
#include "Workspace/WorkspaceWindow.h"

namespace key_reach_tests {
namespace {

void press(int key)
{
    QWidget* focused = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, Qt::Key(key));
    QCoreApplication::processEvents();
}

// Whether the keys reach `window` again: no menu is open and the window is the active one
// (after a menu closes, the window becomes active again a turn of the event loop later).
bool keysReach(const QWidget* window)
{
    return QTest::qWaitFor([window] { return !QApplication::activePopupWidget() && QApplication::activeWindow() == window; },
                           TestWaiting::generousMS);
}

// Tab until `target` has the focus; false after a whole round without it.
bool tabTo(QWidget* window, const QWidget* target)
{
    if (!keysReach(window))
        return false;
    for (int i = 0; i < 300 && !target->hasFocus(); ++i) {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : window, Qt::Key_Tab);
    }
    return target->hasFocus();
}

class KeyReach : public LaunchedWindow {
protected:
    std::shared_ptr<StoreClock> storeClock() const override { return std::make_shared<HeldClock>(); }
    void SetUp() override
    {
        LaunchedWindow::SetUp();
        if (HasFatalFailure())
            return;
        doc = window->document();
        ASSERT_TRUE(doc);
        ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return !doc->isGenerating() && doc->stitches().size() > 10; },
                                                TestWaiting::generousMS));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        simulator = window->editorArea()->simulator();
    }
    // The preview switch's segment titled `title`.
    QAbstractButton* modeSegment(const QString& title) const
    {
        for (QAbstractButton* b : window->editorArea()->centreColumn()->findChildren<QAbstractButton*>())
            if (b->text() == title && b->parentWidget()->accessibleName() == QStringLiteral("Preview"))
                return b;
        return nullptr;
    }
    double commands() const { return double(doc->stitches().size()); }

    StitchDocument* doc = nullptr;
    StitchSimulator* simulator = nullptr;
};

TEST_F(KeyReach, TheCanvasSwitchAndTheSimulatorAnswerTheKeys)
{
    struct Case {
        const char* what;
        std::function<QWidget*()> control;
        std::function<void()> before;
        std::vector<int> keys;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"the preview switch, Right", [&] { return modeSegment(QStringLiteral("Thread")); }, [] {}, {Qt::Key_Right},
         [&] { return doc->mode() == CanvasMode::stitches && modeSegment(QStringLiteral("Stitches"))->hasFocus(); }},
        {"the preview switch, Right twice and Left", [&] { return modeSegment(QStringLiteral("Thread")); },
         [&] { doc->setMode(CanvasMode::thread); }, {Qt::Key_Right, Qt::Key_Right, Qt::Key_Left},
         [&] { return doc->mode() == CanvasMode::stitches; }},
        {"the preview switch stays at its end", [&] { return modeSegment(QStringLiteral("Thread")); },
         [&] { doc->setMode(CanvasMode::thread); }, {Qt::Key_Left}, [&] { return doc->mode() == CanvasMode::thread; }},
        {"next needle command", [&] { return simulator->button(QStringLiteral("forward.frame")); },
         [&] { doc->setStitchProgress(0); }, {Qt::Key_Space}, [&] { return doc->stitchProgress() == 1 / commands(); }},
        {"previous needle command", [&] { return simulator->button(QStringLiteral("backward.frame")); },
         [&] { doc->setStitchProgress(1); }, {Qt::Key_Space}, [&] { return doc->stitchProgress() == (commands() - 1) / commands(); }},
        {"next thread block", [&] { return simulator->button(QStringLiteral("forward.end.fill")); },
         [&] { doc->setStitchProgress(0); }, {Qt::Key_Space}, [&] { return doc->stitchProgress() > 0; }},
        {"previous thread block", [&] { return simulator->button(QStringLiteral("backward.end.fill")); },
         [&] { doc->setStitchProgress(0.5); }, {Qt::Key_Space}, [&] { return doc->stitchProgress() < 0.5; }},
        {"play", [&] { return simulator->playButton(); }, [&] { doc->setStitchProgress(1); }, {Qt::Key_Space},
         [&] { return doc->isPlaying() && doc->stitchProgress() < 1; }},
        {"the scrubber, End", [&] { return simulator->slider(); }, [&] { doc->setStitchProgress(0); }, {Qt::Key_End},
         [&] { return doc->stitchProgress() == 1; }},
        {"the scrubber, Home then Right", [&] { return simulator->slider(); }, [&] { doc->setStitchProgress(0.5); },
         {Qt::Key_Home, Qt::Key_Right}, [&] { return std::abs(doc->stitchProgress() - 0.01) < 1e-9; }},
        {"the speed menu, its first entry", [&] { return simulator->speedMenu(); }, [&] { doc->setPlaybackSpeed(600); },
         {Qt::Key_Space, Qt::Key_Down, Qt::Key_Return}, [&] { return doc->playbackSpeed() == 120; }},
        {"the needle-command editor", [&] { return simulator->button(QStringLiteral("list.number")); }, [] {},
         {Qt::Key_Space}, [&] { return doc->showCommandEditor(); }},
    };
    for (const Case& c : cases) {
        doc->setIsPlaying(false);
        c.before();
        QCoreApplication::processEvents();
        QWidget* control = c.control();
        ASSERT_NE(control, nullptr) << c.what;
        ASSERT_TRUE(tabTo(window, control)) << c.what << ": Tab never reaches it";
        // A menu button's menu runs its own loop while it is open: the keys after Space go to
        // the menu from inside that loop, once the menu is the window that has the keys. (The
        // window system makes it so a turn after it shows: a menu closed before then would be
        // made the window with the keys after it closed, and the keys would reach no window.)
        const auto* menuButton = qobject_cast<QToolButton*>(control);
        if (menuButton && menuButton->menu() && c.keys.size() > 1) {
            auto* menuKeys = new QTimer(control);
            QObject::connect(menuKeys, &QTimer::timeout, control, [menuKeys, keys = c.keys] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu || !menu->isVisible() || !menu->windowHandle() || QGuiApplication::focusWindow() != menu->windowHandle())
                    return;
                menuKeys->deleteLater();
                menuKeys->stop();
                for (size_t i = 1; i < keys.size(); ++i)
                    QTest::keyClick(menu, Qt::Key(keys[i]));
            });
            menuKeys->start(10);
            press(c.keys.front());
        } else {
            for (const int key : c.keys)
                press(key);
        }
        EXPECT_TRUE(QTest::qWaitFor(c.done, TestWaiting::generousMS)) << c.what;
        doc->setIsPlaying(false);
    }
}

// Tab reaches a background design's close button, which shows at full strength with the keys
// on it; Space closes that design.
TEST_F(KeyReach, ATabsCloseButtonClosesItsDesignFromTheKeys)
{
    VantorStore* store = app->store();
    store->newDocument();
    StitchDocument* added = store->documents().last();
    store->setActiveID(doc->id());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->document() == doc && window->tabBar()->tabs().size() == 2; }));
    DocumentTab* tab = window->tabBar()->tabs().last();
    ASSERT_EQ(tab->document(), added);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->closeButton()->isVisibleTo(window) && window->editorArea()->isVisible(); }));
    auto* faded = static_cast<QGraphicsOpacityEffect*>(tab->closeButton()->graphicsEffect());
    ASSERT_LT(faded->opacity(), 1.0);
    ASSERT_TRUE(tabTo(window, tab->closeButton()));
    EXPECT_EQ(faded->opacity(), 1.0);
    press(Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->documents().size() == 1; }));
    EXPECT_EQ(store->documents().first(), doc);
}

// The density map's measure is one stop; the arrows switch between needle penetrations and
// sewn thread.
TEST_F(KeyReach, TheDensityMapsMeasureSwitchesWithTheArrows)
{
    DensityMapSheet sheet(smallDensityReport(), Bounds2D{0, 0, 4, 4}, 16, 8, window);
    sheet.open();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &sheet; }));
    ASSERT_TRUE(tabTo(&sheet, sheet.measureButton(true)));
    EXPECT_TRUE(sheet.controller().needles());
    press(Qt::Key_Right);
    EXPECT_FALSE(sheet.controller().needles());
    EXPECT_TRUE(sheet.measureButton(false)->hasFocus());
    press(Qt::Key_Tab);
    EXPECT_FALSE(sheet.measureButton(true)->hasFocus()) << "one stop for the picker";
    EXPECT_TRUE(tabTo(&sheet, sheet.measureButton(false))) << "the stop is the chosen measure";
    press(Qt::Key_Left);
    EXPECT_TRUE(sheet.controller().needles());
    sheet.reject();
}

} // namespace
} // namespace key_reach_tests
