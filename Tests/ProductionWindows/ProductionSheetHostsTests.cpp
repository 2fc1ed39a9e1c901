/*
 * Checks that the workspace window opens three production sheets when their flags go up and lowers
 * each flag when its sheet is cancelled. The flags live in different places: the job's on the
 * document, the batch export's on the store and the batch sizing's on the window's controller.
 * Each sheet is cancelled and its flag seen to fall before the next is raised.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "Application/CorvelloApp.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "ProductionWindows/BatchProductionExportView.h"
#include "ProductionWindows/BatchSizingView.h"
#include "ProductionWindows/ProductionWorkspaceView.h"
#include "Support/LaunchedWindow.h"
#include "Workspace/WorkspaceController.h"
#include "Workspace/WorkspaceWindow.h"
#include "Support/Waiting.h"

namespace {

class ProductionSheetHosts : public LaunchedWindow {
protected:
    // Looks for the sheet by type among the window's descendants while the event loop runs. The
    // caller must check for null before using the result.
    template <typename Sheet> Sheet* shown()
    {
        Sheet* sheet = nullptr;
        const bool found = QTest::qWaitFor([&] { return (sheet = window->findChild<Sheet*>()) && sheet->isVisible(); }, TestWaiting::generousMS);
        // A sheet that exists but is still hidden at the timeout also counts as not shown, hence
        // the test of found rather than of the pointer.
        return found ? sheet : nullptr;
    }
};

// The window presents each production sheet while its flag is raised and lowers the flag
// when the sheet closes.
TEST_F(ProductionSheetHosts, EachFlagPresentsItsSheet)
{
    StitchDocument* doc = window->document();
    ASSERT_NE(doc, nullptr);

    doc->setShowProductionJob(true);
    ProductionWorkspaceView* job = shown<ProductionWorkspaceView>();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->controller()->document(), doc);
    job->cancelButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !doc->showProductionJob(); }, TestWaiting::generousMS));

    VantorStore* store = app->store();
    store->setShowBatchExport(true);
    BatchProductionExportView* batch = shown<BatchProductionExportView>();
    ASSERT_NE(batch, nullptr);
    batch->cancelButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !store->showBatchExport(); }, TestWaiting::generousMS));

    window->controller()->setShowBatchSizing(true);
    BatchSizingView* sizing = shown<BatchSizingView>();
    ASSERT_NE(sizing, nullptr);
    sizing->cancelButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->controller()->showBatchSizing(); }, TestWaiting::generousMS));
}

} // namespace
