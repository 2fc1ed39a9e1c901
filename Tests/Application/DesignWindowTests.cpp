#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include "App/VantorStore.h"
#include "Application/CorvelloApp.h"
#include "Document/StitchDocument.h"
#include "Support/LaunchedWindow.h"
#include "Workspace/WorkspaceWindow.h"

namespace {

class DesignWindows : public LaunchedWindow {};

// A design has one window while it is shown: asking again raises it. A window that was closed
// leaves nothing behind in the application, however many were opened over a day, and asking
// for its design again makes a new one.
TEST_F(DesignWindows, AClosedWindowLeavesNothingBehind)
{
    VantorStore* store = app->store();
    for (int round = 0; round < 6; ++round) {
        StitchDocument* design = store->newDocument();
        QPointer<WorkspaceWindow> shown = app->openDesignWindow(design->id());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
        EXPECT_EQ(app->openDesignWindow(design->id()), shown.data()) << "the same window, raised";
        EXPECT_EQ(app->designWindowCount(), 1);
        EXPECT_EQ(app->windows().size(), 2);
        shown->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown.isNull(); }));
        EXPECT_EQ(app->designWindowCount(), 0);
        EXPECT_EQ(app->windows(), QList<WorkspaceWindow*>{window});
        EXPECT_TRUE(store->documents().contains(design)) << "closing a window closes no design";
        if (round == 0) {
            QPointer<WorkspaceWindow> again = app->openDesignWindow(design->id());
            ASSERT_TRUE(QTest::qWaitForWindowExposed(again));
            EXPECT_EQ(app->designWindowCount(), 1);
            again->close();
            ASSERT_TRUE(QTest::qWaitFor([&] { return again.isNull(); }));
        }
    }
    EXPECT_EQ(app->designWindowCount(), 0);
}

} // namespace
