/*
 * Runs the single and the batch export flow from start to outcome, with a fake save panel
 * answering in place of a dialog and a temporary folder as the target. A test builds a document
 * from raw stitches, starts the flow and runs the Qt event loop until the outcome callback has
 * fired. It then compares three things: the outcome, the requests the panel recorded, and what is
 * on disk. An outcome is either written, refused with a message, or silent, with neither; the
 * recorded requests show whether the flow got as far as asking for a destination.
 */
#include <gtest/gtest.h>

#include "ProductionTestSupport.h"
#include "Document/StitchDocument.h"
#include "Production/BatchExport.h"
#include "Production/ValidatedExport.h"

#include <QTest>
#include "Support/Waiting.h"
#include "Support/GeneratedPlan.h"

using namespace ProductionTestSupport;

namespace {

// Answers every save panel with the given location (nothing: cancelled) and records it.
class FakePanel : public FilePanel {
public:
    explicit FakePanel(std::optional<QUrl> answer) : m_answer(std::move(answer)) {}
    std::optional<QUrl> chooseSaveDestination(const SavePanelRequest& request) override
    {
        // Recorded before the answer is given, so a cancelled panel still counts as one request
        // and differs from a panel that was never opened.
        requests.append(request);
        return m_answer;
    }
    QList<SavePanelRequest> requests;

private:
    std::optional<QUrl> m_answer;
};

std::unique_ptr<StitchDocument> rawDocument(const QList<StitchPoint>& plan)
{
    auto doc = std::make_unique<StitchDocument>(QUuid::createUuid(), QStringLiteral("Cap"), QList<EmbroideryShape>{});
    doc->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(plan); }, startingContent);
    GeneratedPlan::arrive(*doc, plan);
    doc->edit([&](StitchDocument::Edit& starting) { starting.setRawThreadColors({QStringLiteral("#a1b2c3"), QStringLiteral("#00FF00")}); }, startingContent);
    doc->regenerate(); // raw stitches are used as they are: nothing is left generating
    // Cleared last, after the edits and the regeneration, so that a dirty flag seen after an
    // export can only come from the export.
    doc->setIsDirty(false);
    return doc;
}

// The panel is shared with the flow, so its requests can still be read once the flow has ended.
// The outcome stays empty if no callback came within the wait.
struct FlowRun {
    std::optional<ExportOutcome> outcome;
    std::shared_ptr<FakePanel> panel;
};

// Turns the callback-based flow into a blocking call. The callback writes into the local run by
// reference, so the wait has to happen here, before the run is handed back.
FlowRun exportDocument(StitchDocument& doc, const QSet<QString>& acknowledged, std::optional<QUrl> answer)
{
    FlowRun run{std::nullopt, std::make_shared<FakePanel>(std::move(answer))};
    QObject context;
    ValidatedExport::perform(doc, acknowledged, run.panel, &context, [&run](const ExportOutcome& o) { run.outcome = o; });
    EXPECT_TRUE(QTest::qWaitFor([&run] { return run.outcome.has_value(); }, TestWaiting::generousMS));
    return run;
}

} // namespace

TEST(ExportFlow, SingleExportWritesThePackage)
{
    QTemporaryDir dir;
    auto doc = rawDocument(trimmedPlan());
    const QUrl destination = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Cap.corvelloexport")));
    // The trimmed plan raises the "dst-trims" warning; without this acknowledgement the flow stops
    // before the panel, as the "unacknowledged" case below shows.
    const FlowRun run = exportDocument(*doc, {QStringLiteral("dst-trims")}, destination);
    ASSERT_TRUE(run.outcome);
    EXPECT_TRUE(run.outcome->written);
    EXPECT_FALSE(run.outcome->errorMessage);
    // An ASSERT, because the next lines index the first request.
    ASSERT_EQ(run.panel->requests.size(), 1);
    EXPECT_EQ(run.panel->requests[0].title, QStringLiteral("Export production package"));
    EXPECT_EQ(run.panel->requests[0].proposedName, QStringLiteral("Cap.corvelloexport"));
    EXPECT_TRUE(packageVerifies(destination.toLocalFile()));
    // The package carries the project with its job sheet, and the document is untouched.
    EXPECT_EQ(readAll(destination.toLocalFile() + QStringLiteral("/design.corvelloproject")), doc->saveData(true));
    EXPECT_TRUE(readAll(destination.toLocalFile() + QStringLiteral("/production.txt")).contains("JOB & OPERATOR SHEET"));
    EXPECT_FALSE(doc->isDirty());

    // The same destination again is refused with the store's message.
    const FlowRun again = exportDocument(*doc, {QStringLiteral("dst-trims")}, destination);
    EXPECT_FALSE(again.outcome->written);
    EXPECT_EQ(again.outcome->errorMessage, ExportPipeline::Failure::destinationExists().message());
}

TEST(ExportFlow, SingleExportRefusalsOpenNoPanel)
{
    QTemporaryDir dir;
    // A usable destination, so that no request and an empty folder show the refusal came first,
    // not that the panel had nothing to give.
    const QUrl destination = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Cap.corvelloexport")));
    auto generating = rawDocument(trimmedPlan());
    generating->setIsGenerating(true);
    auto failed = rawDocument(trimmedPlan());
    // Still generating and failed at once: the expected text is the error, "Too dense.", so the
    // error wins over the message to wait.
    failed->setIsGenerating(true);
    failed->setGenerationError(QStringLiteral("Too dense."));
    auto warned = rawDocument(trimmedPlan());
    struct Case {
        const char* what;
        // Borrowed: the documents above own themselves and outlive the list.
        StitchDocument* doc;
        QString expected;
    };
    const QList<Case> cases{
        {"generating", generating.get(), QStringLiteral("Wait for stitch generation to finish.")},
        {"generation error", failed.get(), QStringLiteral("Too dense.")},
        {"unacknowledged", warned.get(),
         QStringLiteral("Review and acknowledge the export warnings before creating the production package.")},
    };
    for (const Case& c : cases) {
        // Nothing is acknowledged in any case, so the first two documents have an open warning as
        // well; their expected messages show that the generation state is reported ahead of
        // warnings.
        const FlowRun run = exportDocument(*c.doc, {}, destination);
        ASSERT_TRUE(run.outcome) << c.what;
        EXPECT_FALSE(run.outcome->written) << c.what;
        EXPECT_EQ(run.outcome->errorMessage, c.expected) << c.what;
        EXPECT_TRUE(run.panel->requests.isEmpty()) << c.what;
    }
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST(ExportFlow, CancelledPanelIsSilent)
{
    QTemporaryDir dir;
    auto doc = rawDocument(trimmedPlan());
    const FlowRun run = exportDocument(*doc, {QStringLiteral("dst-trims")}, std::nullopt);
    EXPECT_FALSE(run.outcome->written);
    EXPECT_FALSE(run.outcome->errorMessage);
    // One request shows that the flow passed its checks and ended at the panel; the missing
    // message alone would not tell.
    EXPECT_EQ(run.panel->requests.size(), 1);
}

TEST(ExportFlow, CancelledFlowEndsSilently)
{
    QTemporaryDir dir;
    auto doc = rawDocument(trimmedPlan());
    // Holds a real destination, so a cancellation that was ignored would show up as a request and
    // a package on disk.
    auto panel = std::make_shared<FakePanel>(QUrl::fromLocalFile(dir.filePath(QStringLiteral("Cap.corvelloexport"))));
    std::optional<ExportOutcome> outcome;
    QObject context;
    // Cancelled in the same statement, before the event loop runs again. The callback is still
    // expected, so a caller waiting for an outcome is not left hanging.
    ValidatedExport::perform(*doc, {QStringLiteral("dst-trims")}, panel, &context,
                             [&outcome](const ExportOutcome& o) { outcome = o; })
        .cancel();
    ASSERT_TRUE(QTest::qWaitFor([&outcome] { return outcome.has_value(); }, TestWaiting::generousMS));
    EXPECT_FALSE(outcome->written);
    EXPECT_FALSE(outcome->errorMessage);
    EXPECT_TRUE(panel->requests.isEmpty());
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST(ExportFlow, BatchExport)
{
    QTemporaryDir dir;
    auto a = rawDocument(trimmedPlan());
    auto b = rawDocument(plainPlan());
    const QList<BatchProductionSnapshot> snapshots{BatchProductionSnapshot::capture(*a), BatchProductionSnapshot::capture(*b)};
    const QUrl destination = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Production batch")));

    // The refused pass has to come first: it expects an empty folder, which the acknowledged pass
    // fills. Acknowledgement is one flag for the whole batch here, not a set of warning names as
    // in the single export.
    for (bool acknowledge : {false, true}) {
        // A new panel for each pass, so the request counts do not add up across passes.
        auto panel = std::make_shared<FakePanel>(destination);
        std::optional<ExportOutcome> outcome;
        QObject context;
        BatchExportPipeline::performBatchValidatedExport(snapshots, acknowledge, panel, &context,
                                                         [&outcome](const ExportOutcome& o) { outcome = o; });
        ASSERT_TRUE(QTest::qWaitFor([&outcome] { return outcome.has_value(); }, TestWaiting::generousMS));
        if (!acknowledge) {
            EXPECT_EQ(outcome->errorMessage,
                      QStringLiteral("Review and acknowledge the export warnings before creating the production package."));
            EXPECT_TRUE(panel->requests.isEmpty());
            EXPECT_TRUE(entries(dir.path()).isEmpty());
        } else {
            EXPECT_TRUE(outcome->written);
            ASSERT_EQ(panel->requests.size(), 1);
            EXPECT_EQ(panel->requests[0].title, QStringLiteral("Export production batch"));
            EXPECT_EQ(panel->requests[0].proposedName, QStringLiteral("Production batch"));
            EXPECT_EQ(panel->requests[0].message, QStringLiteral("Choose a new folder name. Every selected design gets its own "
                                                                 "verified production package."));
            // Comparing the whole listing also catches anything left beside the batch folder.
            EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("Production batch")});
        }
    }
}
