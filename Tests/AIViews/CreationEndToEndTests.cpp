/*
 * Runs the creation sheet inside a real workspace window, from a typed subject to a new design in
 * the store. A test relay server answers with a WebP, the sheet digitizes it, and opening the
 * result adds a document that carries the image, the form's choices and the cost. The second test
 * gives the window no relay session and expects the request for the sheet to be withdrawn.
 * Opening, generating and digitizing finish later, so the tests wait in settle() before they read
 * any result.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include "AIRequests/RelayTestSupport.h"
#include "AIViews/CreationFormPanel.h"
#include "AIViews/CreationResultsPanel.h"
#include "CreationTestSupport.h"
#include "Support/QtPrinters.h"
#include "Document/StitchDocument.h"
#include "Platform/Json/JsonReader.h"
#include "Workspace/WorkspaceController.h"
#include "Workspace/WorkspaceWindow.h"
#include "Support/JsonTestSupport.h"

using namespace CreationTest;

TEST(CreationEndToEnd, ABriefBecomesAnImageThenAStitchPreviewThenANewDesign)
{
    DraftSetting clean;
    TestSupport::RelayFixture relay;
    const QByteArray webp = artworkWebP();
    // Queued before the click that sends the request. Its cost of 0.04 and its 3 credits are
    // expected again at the very end, on the new design's task.
    relay.server.enqueue({200,
                          {},
                          R"({"imageBase64":")" + TextCodec::encodeBase64(webp)
                              + R"(","mimeType":"image/webp","summary":"Two blocks.","usage":{"model":"image-model","estimatedUSD":0.04},"credits":{"charged":3}})"});
    VantorStore store(std::nullopt);
    WorkspaceWindow::Hooks hooks;
    hooks.session = relay.session.get();
    WorkspaceWindow window(&store, std::nullopt, hooks);
    window.show();
    // The count is taken here because the store may already hold documents; the later check is
    // relative to it.
    const qsizetype openBefore = store.documents().size();

    window.controller()->setShowCreation(true);
    CreationSheet* sheet = nullptr;
    // The sheet need not exist as soon as the flag is set, so each poll looks it up again and
    // leaves the pointer for the rest of the test.
    ASSERT_TRUE(settle([&] {
        sheet = window.findChild<CreationSheet*>();
        return sheet && sheet->isVisible();
    }));
    EXPECT_TRUE(sheet->isModal() || sheet->windowModality() == Qt::WindowModal);

    const QString subject = QStringLiteral("A red block and a blue block standing side by side on white cloth");
    sheet->form()->subjectEditor()->setPlainText(subject);
    sheet->form()->colorStepper()->setValue(2);
    sheet->form()->fabricPicker()->setCurrentIndex(1); // Cotton hoodie
    sheet->form()->generateButton()->click();
    ASSERT_TRUE(settle([&] { return !sheet->controller()->flow().busy; }));
    // A reference, not a copy: the waits and checks below must see the controller's live state.
    const AICreationController& flow = sheet->controller()->flow();
    ASSERT_FALSE(flow.error) << flow.error->toStdString();

    ASSERT_EQ(relay.server.requests().size(), 1);
    EXPECT_EQ(relay.server.requests().first().path, "/api/app/ai/create");
    const JsonDocument body = JsonDocument::parse(relay.server.requests().first().body, kTestJsonBounds);
    // The server must receive exactly the prompt the flow recorded. Only its beginning is tied to
    // the subject, so the wording that follows may change.
    EXPECT_EQ(Json::requiredString(body.root(), "prompt"), flow.generatedPrompt);
    EXPECT_TRUE(flow.generatedPrompt.startsWith(subject));
    EXPECT_FALSE(sheet->results()->preview()->image().isNull());
    EXPECT_EQ(sheet->results()->costLabel()->text(), QStringLiteral("$0.040000 USD"));

    sheet->results()->digitizeButton()->click();
    ASSERT_TRUE(settle([&] { return !flow.busy; }));
    ASSERT_FALSE(flow.error) << flow.error->toStdString();
    EXPECT_EQ(sheet->results()->headerLabel()->text(), QStringLiteral("STITCH PREVIEW"));
    // Equal cache keys mean the label shows the flow's own image, not just one that looks the
    // same.
    EXPECT_EQ(sheet->results()->preview()->image().cacheKey(), flow.stitchPreview->cacheKey());

    sheet->results()->openButton()->click();
    // There is no wait here: the design must be in the store when the click returns.
    ASSERT_EQ(store.documents().size(), openBefore + 1);
    const StitchDocument* design = store.documents().last();
    EXPECT_EQ(store.activeID(), design->id());
    // The name keeps 40 characters of the subject, so it ends in the middle of a word, at
    // "standing si".
    EXPECT_EQ(design->name(), QStringLiteral("AI · ") + subject.left(40));
    EXPECT_EQ(design->sourceName(), QStringLiteral("AI generated artwork.webp"));
    EXPECT_EQ(design->imageData(), webp);
    EXPECT_EQ(design->options().colorCount, 2);
    EXPECT_EQ(design->productionJob().material, QStringLiteral("Cotton hoodie"));
    EXPECT_EQ(design->machineSettings().fabric, FabricType::cottonHoodie);
    ASSERT_EQ(design->aiTasks().size(), 1);
    EXPECT_EQ(design->aiTasks().first().status, QStringLiteral("Artwork digitized"));
    ASSERT_TRUE(design->aiTasks().first().usage);
    EXPECT_EQ(design->aiTasks().first().usage->estimatedUSD, 0.04);
    EXPECT_EQ(design->aiTasks().first().creditsCharged, 3);

    // The sheet closed and lowered the window's flag.
    EXPECT_TRUE(settle([&] { return !window.controller()->showCreation() && !window.findChild<CreationSheet*>(); }));
}

TEST(CreationEndToEnd, AWindowWithoutARelaySessionOpensNoSheet)
{
    VantorStore store(std::nullopt);
    WorkspaceWindow window(&store, std::nullopt, {});
    window.show();
    window.controller()->setShowCreation(true);
    EXPECT_TRUE(settle([&] { return !window.controller()->showCreation(); }));
    EXPECT_FALSE(window.findChild<CreationSheet*>());
}
