/*
 * Raises the AI flag on a launched workspace window, checks that a visible assistant sheet for the
 * shown design appears, then rejects the sheet and checks that the flag drops again.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "AIViews/AIAssistantPanelController.h"
#include "AIViews/AIAssistantView.h"
#include "Document/StitchDocument.h"
#include "Support/LaunchedWindow.h"
#include "Support/QtPrinters.h"
#include "Workspace/WorkspaceController.h"
#include "Workspace/WorkspaceWindow.h"
#include "Support/Waiting.h"

class AIAssistantWindow : public LaunchedWindow {};

// The window presents the assistant for its shown design while its AI flag is raised.
TEST_F(AIAssistantWindow, FlagPresentsTheSheetForTheShownDesign)
{
    StitchDocument* shown = window->document();
    ASSERT_TRUE(shown);

    window->controller()->setShowAI(true);
    // The sheet is looked up among the window's children until it appears, since it need not exist
    // as soon as the flag is set.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChild<AIAssistantView*>() != nullptr; }, TestWaiting::generousMS));
    auto* sheet = window->findChild<AIAssistantView*>();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->controller()->document(), shown);
    EXPECT_EQ(sheet->designName()->text(), shown->name());

    // Closes the sheet from its own side, so the flag has to follow the sheet here and not the
    // reverse.
    sheet->reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->controller()->showAI(); }, TestWaiting::generousMS)) << "closing lowers the flag";
}
