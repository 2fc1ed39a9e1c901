/*
 * Prepares a plan through the scripted relay, applies it with a store behind the controller, and
 * checks both the new version and the source it came from. ApplyFixture::prepare() runs a request
 * to a pending plan and returns a copy, and apply() hands a plan back and waits until the
 * controller is idle. Between the two steps a test can alter the plan, the source or the store to
 * provoke a refusal. Two tests call the controller's apply() directly, because they have to act
 * while it is still busy.
 */
#include <gtest/gtest.h>

#include "AIFlowTestSupport.h"
#include "AIRequests/AIAssistantController.h"
#include "App/VantorStore.h"
#include "Document/ProjectHistory.h"
#include "Platform/Json/TextCodec.h"
#include "Support/QtPrinters.h"

using namespace AIFlowTest;

namespace {

const QString kChanged = QStringLiteral(
    "The source design changed after this plan was prepared. Review a new plan against the current version.");

// The controller is declared last and so destroyed first, before the relay and the store it refers
// to.
struct ApplyFixture {
    VantorStore store{std::nullopt};
    StitchDocument* source = nullptr;
    ScriptedRelay relay;
    std::unique_ptr<AIAssistantController> controller;

    explicit ApplyFixture(const QString& name = QStringLiteral("Badge"),
                          const std::function<void(StitchDocument&)>& configure = {})
    {
        source = badge(name).release();
        // Runs before the store and the controller are given the document, so they only meet it in
        // its configured state.
        if (configure)
            configure(*source);
        store.setDocuments(store.documents() + QList<StitchDocument*>{source});
        store.setActiveID(source->id());
        controller = std::make_unique<AIAssistantController>(&store, relay.relay(), source);
    }
    // Uses EXPECT rather than ASSERT because it returns a value. When no plan came, it returns an
    // empty one after recording the failure, so that nothing reads an empty optional.
    AIPendingWorkflow prepare(const QString& color = QStringLiteral("#AA0000"))
    {
        relay.answers.push_back(reply(workflow("edit", {recolor(color)})));
        controller->prompt = QStringLiteral("Make it red");
        controller->run();
        EXPECT_TRUE(settle([&] { return !controller->busy; }));
        EXPECT_TRUE(controller->pending) << controller->error.value_or(QString()).toStdString();
        return controller->pending.value_or(AIPendingWorkflow{});
    }
    void apply(const AIPendingWorkflow& plan)
    {
        controller->apply(plan);
        EXPECT_TRUE(settle([&] { return !controller->busy; }));
    }
    // Looks in the given document's own history, since source and version each hold a record with
    // the same id. Null means that the document has no such record.
    const VantorAITaskRecord* record(const StitchDocument& document, const QUuid& id) const
    {
        for (const VantorAITaskRecord& r : document.aiTasks())
            if (r.id == id)
                return &r;
        return nullptr;
    }
};

} // namespace

TEST(AIPlanApply, AppliedPlanBecomesANewUnsavedVersion)
{
    ApplyFixture f;
    f.source->edit([&](StitchDocument::Edit& starting) { starting.setProductionJob([] { ProductionJob j; j.notes = QStringLiteral("Rush order"); return j; }()); }, startingContent);
    // Gives the source a file, so that the missing fileURL of the new version proves that the link
    // was not carried over.
    f.source->setFileLink(FileLink{QStringLiteral("/tmp/badge.tavolin"), std::nullopt, std::nullopt, QString()});
    const AIPendingWorkflow plan = f.prepare();
    const ShapeList sourceShapes = f.source->shapes();
    // Cleared after the plan was prepared, since that already wrote a record. If the source is
    // dirty later, applying made it so.
    f.source->setIsDirty(false);
    const qsizetype openBefore = f.store.documents().size();
    f.apply(plan);

    ASSERT_FALSE(f.controller->error) << f.controller->error->toStdString();
    ASSERT_EQ(f.store.documents().size(), openBefore + 1);
    StitchDocument* version = f.store.documents().last();
    EXPECT_NE(version->id(), f.source->id());
    EXPECT_EQ(f.store.activeID(), version->id());
    EXPECT_EQ(version->name(), QStringLiteral("Badge · AI"));
    EXPECT_FALSE(version->fileURL());
    EXPECT_TRUE(version->isDirty());
    EXPECT_EQ(version->shapes().first().colorHex.toUpper(), QStringLiteral("#AA0000"));
    // The notes of the source come first, then the request and then the summary, each on a line of
    // its own.
    EXPECT_EQ(version->productionJob().notes,
              QStringLiteral("Rush order\nAI request: Make it red\n") + plan.built.summary);
    ASSERT_FALSE(version->revisions().isEmpty());
    const ProjectRevision& safety = version->revisions().last();
    EXPECT_EQ(safety.title, QStringLiteral("Before AI workflow"));
    // The safety revision is decoded to show that it holds the shapes from before the recolor, not
    // those of the new version.
    const ProjectFile before = ProjectFile::decode(safety.projectData);
    EXPECT_EQ(ProjectFingerprint::outlines(before.shapes), ProjectFingerprint::outlines(sourceShapes));

    // The source keeps its shapes; its record, and the new version's copy of it, read "Applied".
    EXPECT_EQ(ProjectFingerprint::outlines(f.source->shapes()), ProjectFingerprint::outlines(sourceShapes));
    EXPECT_TRUE(f.source->isDirty());
    for (const StitchDocument* document : {static_cast<const StitchDocument*>(f.source), static_cast<const StitchDocument*>(version)}) {
        const VantorAITaskRecord* r = f.record(*document, plan.taskID);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, QStringLiteral("Applied"));
        EXPECT_EQ(r->summary, plan.built.summary);
        ASSERT_TRUE(r->affectedObjectIDs);
        ASSERT_EQ(r->affectedObjectIDs->size(), plan.built.affectedObjectIDs.size());
        // Ids are stored as text without braces and in lower case; the next check would catch a
        // change to upper case.
        EXPECT_EQ(r->affectedObjectIDs->first(), plan.built.affectedObjectIDs.first().toString(QUuid::WithoutBraces));
        EXPECT_EQ(r->affectedObjectIDs->first(), r->affectedObjectIDs->first().toLower());
        ASSERT_TRUE(r->resultFingerprint);
        EXPECT_TRUE(TextCodec::isSha256Hex(*r->resultFingerprint));
    }

    // The controller now works on the new version, so the next prepare() plans against that one
    // and not against the source.
    EXPECT_EQ(f.controller->workingID, version->id());
    EXPECT_EQ(f.controller->current(), version);
    EXPECT_FALSE(f.controller->pending);
    EXPECT_EQ(f.controller->appliedSummary, plan.built.summary);
    EXPECT_TRUE(f.controller->prompt.isEmpty());
    EXPECT_EQ(f.controller->target, QStringLiteral("auto"));
    EXPECT_TRUE(f.controller->report && f.controller->afterImage);

    // A plan applied to the new version keeps one suffix.
    const AIPendingWorkflow again = f.prepare(QStringLiteral("#00AA00"));
    f.apply(again);
    EXPECT_EQ(f.store.documents().last()->name(), QStringLiteral("Badge · AI"));
    EXPECT_EQ(f.store.documents().size(), openBefore + 2);
}

TEST(AIPlanApply, StitchOnlySourceKeepsItsImportedStitchesAsStitchEdits)
{
    ApplyFixture f(QStringLiteral("Imported"), [](StitchDocument& d) {
        // The generated stitches become raw ones with a single thread color, which turns the badge
        // into a design as it would be after a stitch import.
        d.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(d.stitches()); }, startingContent);
        d.edit([&](StitchDocument::Edit& starting) { starting.setRawThreadColors({QStringLiteral("#112233")}); }, startingContent);
    });
    const qsizetype imported = f.source->rawStitches()->size();
    const AIPendingWorkflow plan = f.prepare();
    f.apply(plan);
    ASSERT_FALSE(f.controller->error) << f.controller->error->toStdString();
    StitchDocument* version = f.store.documents().last();
    // The new version is made of outlines, so the imported stitches and their colors move out of
    // the raw fields and into the retained stitch edits. Their count must be unchanged.
    EXPECT_FALSE(version->rawStitches());
    EXPECT_TRUE(version->rawThreadColors().isEmpty());
    ASSERT_TRUE(version->retainedStitchEdits());
    EXPECT_EQ(version->retainedStitchEdits()->stitches.size(), imported);
    EXPECT_EQ(version->retainedStitchEdits()->threadColors, QStringList{QStringLiteral("#112233")});
    EXPECT_FALSE(version->retainedStitchEdits()->outlineFingerprint);
    EXPECT_EQ(version->shapes().size(), 1); // the outline rebuilt from the stitches, recoloured
}

TEST(AIPlanApply, RefusedAppliesLeaveTheWorkspaceAsItWas)
{
    enum class Setup { cannotExport, sourceClosed, sourceChanged, revisionStorageFull };
    struct Case {
        const char* name;
        Setup setup;
        // None stands for a refusal without a message, where the progress text must not change
        // either.
        std::optional<QString> error;
        bool stillPending;
        QString recordStatus;
    };
    const std::vector<Case> cases = {
        {"plan cannot export", Setup::cannotExport, std::nullopt, true, "Ready for review"},
        {"source closed", Setup::sourceClosed, std::nullopt, true, "Ready for review"},
        {"source changed", Setup::sourceChanged, kChanged, false, "Not applied"},
        {"revision storage full", Setup::revisionStorageFull,
         QStringLiteral("Revision storage has reached 96 MB. Save a separate project for additional versions."), true,
         "Ready for review"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyFixture f;
        // A copy, so changes to it do not touch the plan the controller holds as pending.
        AIPendingWorkflow plan = f.prepare();
        switch (c.setup) {
        case Setup::cannotExport:
            plan.quality.canExport = false;
            break;
        // Takes the document out of the store without deleting it, so its record can still be read
        // below.
        case Setup::sourceClosed: {
            QList<StitchDocument*> open = f.store.documents();
            open.removeAll(f.source);
            f.store.setDocuments(open);
            break;
        }
        case Setup::sourceChanged:
            f.source->nudge(0, 0); // selection empty: moves nothing, but is still a change
            f.source->setSelectedIDs({f.source->shapes().first().id});
            // With a shape selected, this really moves it by 1.0. The plan is then out of date, so
            // this is the one case that drops the pending plan and marks the record "Not applied".
            f.source->nudge(1.0, 0.0);
            break;
        case Setup::revisionStorageFull: {
            ProjectRevision huge;
            huge.title = QStringLiteral("Huge");
            // This revision alone fills the whole allowance, so there is no room left for the
            // safety revision that an apply adds.
            huge.projectData = QByteArray(StitchDocument::maximumRevisionStorageBytes, ' ');
            plan.file.revisions = QList<ProjectRevision>{huge};
            break;
        }
        }
        const QList<StitchDocument*> openBefore = f.store.documents();
        const QString progressBefore = f.controller->progress;
        f.apply(plan);
        EXPECT_FALSE(f.controller->busy);
        EXPECT_EQ(f.controller->error, c.error);
        EXPECT_EQ(f.controller->pending.has_value(), c.stillPending);
        // Compares the pointers in order, so a version added, removed or put in place of another
        // would show.
        EXPECT_EQ(f.store.documents(), openBefore);
        if (!c.error) {
            EXPECT_EQ(f.controller->progress, progressBefore);
        }
        const VantorAITaskRecord* r = f.record(*f.source, plan.taskID);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.recordStatus);
        // No longer in the store, so the test deletes it, and only after its record has been
        // checked.
        if (c.setup == Setup::sourceClosed)
            delete f.source;
    }
}

TEST(AIPlanApply, ChangeDuringTheFingerprintIsCaughtByTheWatch)
{
    ApplyFixture f;
    const AIPendingWorkflow plan = f.prepare();
    f.controller->apply(plan);
    // Proves that apply() has returned with its work still going on, so the change below falls
    // inside it. Were it already finished, the test would prove nothing.
    ASSERT_TRUE(f.controller->busy);
    f.source->setShowGrid(!f.source->showGrid()); // changes no fingerprint, but is a change
    ASSERT_TRUE(settle([&] { return !f.controller->busy; }));
    EXPECT_EQ(f.controller->error, kChanged);
    EXPECT_EQ(f.record(*f.source, plan.taskID)->status, QStringLiteral("Not applied"));
}

TEST(AIPlanApply, CancelledApplyShowsNoError)
{
    ApplyFixture f;
    const AIPendingWorkflow plan = f.prepare();
    const qsizetype open = f.store.documents().size();
    f.controller->apply(plan);
    // Comes before the event loop has turned again, so the apply is cancelled while still under
    // way. No version is added, and the plan stays pending.
    f.controller->cancelJob();
    ASSERT_TRUE(settle([&] { return !f.controller->busy; }));
    EXPECT_FALSE(f.controller->error);
    EXPECT_EQ(f.store.documents().size(), open);
    EXPECT_TRUE(f.controller->pending);
}
