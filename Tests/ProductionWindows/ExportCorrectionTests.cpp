/*
 * Checks the automatic correction offered before an export: a proposal is computed in the
 * background, shown, and applied only if the design is still in the state it was computed from.
 * That comparison rests on a byte signature of the shapes, stitches, settings, limits and raw
 * flag, which is tested first by itself. The controller tests then use a scripted correction that
 * can be held, so that a change or a stop falls in the middle of a computation. The usual order is
 * prepareCorrection, wait until the computation has ended, then applyCorrection. The last test
 * runs the controller with its own correction instead of the script.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>

#include "ExportReviewTestSupport.h"
#include "ProductionWindows/ExportCorrection.h"
#include "ProductionWindows/ExportCorrectionController.h"
#include "ProductionWindows/ExportReviewController.h"
#include "Support/Waiting.h"
#include "Support/GeneratedPlan.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace export_correction_tests {

using namespace ExportReviewTestSupport;
using ExportCorrection::CorrectionSource;
using ProductionCorrection::Proposal;

namespace {

// A correction the test controls: it renames every shape (so an applied proposal is easy
// to see), records what it was asked, and can be held until the test releases it.
struct ScriptedCorrection {
    // Guards the flags and the list below, which both the test and the background computation use.
    QMutex mutex;
    bool changed = true;
    bool hold = false;
    // Starts without permits, so a held call waits until the test releases one. A permit released
    // before the call gets that far is kept, and the call then passes straight through.
    QSemaphore held;
    // The fit argument of each call in order, so its size is also the number of computations
    // started.
    QList<bool> fits;

    Proposal propose(const QList<EmbroideryShape>& shapes, const QList<StitchPoint>& stitches, bool, const MachineSettings&,
                     const ExportPolicy&, bool fit)
    {
        // The flag is copied under the lock and the wait happens outside it. Waiting with the
        // mutex held would block a test that locks it to clear the flag, and neither side could go
        // on.
        bool wait = false;
        {
            QMutexLocker lock(&mutex);
            fits.append(fit);
            wait = hold;
        }
        if (wait)
            held.acquire();
        // Locked again only after the wait, because the changed flag is still to be read.
        QMutexLocker lock(&mutex);
        Proposal p;
        p.shapes = shapes;
        for (EmbroideryShape& s : p.shapes)
            s.name += QStringLiteral(" corrected");
        p.stitches = stitches;
        p.before.trimCount = 4;
        p.after.trimCount = 2;
        p.before.density.hotspotCount = 3;
        p.after.density.hotspotCount = 0;
        // The short stitches get worse here, from 12 to 1200, which shows that the summary reports
        // the figures as they are. The value 1200 also shows that the line has no thousands
        // separator.
        p.before.tinyStitchCount = 12;
        p.after.tinyStitchCount = 1200;
        p.notes = {QStringLiteral("First note."), QStringLiteral("Second note.")};
        p.changed = changed;
        return p;
    }
};

// Joins a document, a scripted correction and the controller under test. Members are destroyed in
// reverse order, so the controller goes before the document it points to.
struct Box {
    std::shared_ptr<ScriptedCorrection> script = std::make_shared<ScriptedCorrection>();
    std::unique_ptr<StitchDocument> doc = outlineDocument();
    std::unique_ptr<ExportCorrectionController> controller;

    Box()
    {
        // The callback holds its own share of the script instead of a pointer to the box, so a
        // computation that is still running keeps the script alive.
        auto s = script;
        controller = std::make_unique<ExportCorrectionController>(
            doc.get(), [s](const QList<EmbroideryShape>& a, const QList<StitchPoint>& b, bool c, const MachineSettings& d,
                           const ExportPolicy& e, bool f) { return s->propose(a, b, c, d, e, f); });
    }
    // Waits for the computation itself and not for the correcting state, since stop ends that
    // state while the computation may still be running. The wait keeps the event loop going.
    void finish() { EXPECT_TRUE(QTest::qWaitFor([this] { return !controller->computationRunning(); }, TestWaiting::generousMS)); }
    // Brings the controller to the point where a proposal is on show. A failed assertion in here
    // leaves only this helper, and the calling test carries on.
    void proposal()
    {
        controller->prepareCorrection();
        finish();
        ASSERT_TRUE(controller->correction().has_value());
    }
    QStringList shapeNames() const
    {
        QStringList names;
        for (const EmbroideryShape& s : doc->shapes())
            names << s.name;
        return names;
    }
};

// A small state with something in each part of the signature, so that every part can be changed by
// itself.
CorrectionSource sampleSource()
{
    return CorrectionSource{{square(0, 0, 10)}, {S(0, 0), S(1, 0), E(1, 0)}, MachineSettings{}, ExportPolicy{}, false};
}

} // namespace

TEST(ExportCorrection, SignatureFollowsEveryPartOfTheState)
{
    const CorrectionSource base = sampleSource();
    const std::optional<QByteArray> signature = ExportCorrection::sourceSignature(base);
    ASSERT_TRUE(signature);

    // The same values in lists of their own give the same bytes.
    CorrectionSource copy = base;
    copy.shapes = ShapeList(base.shapes.toList());
    // Qt lists share their storage when copied. Building from iterators gives the copy storage of
    // its own, so equal signatures must come from equal values and not from shared memory.
    copy.stitches = QList<StitchPoint>(base.stitches.cbegin(), base.stitches.cend());
    copy.stitches.detach();
    EXPECT_EQ(ExportCorrection::sourceSignature(copy), signature);
    EXPECT_TRUE(ExportCorrection::sameState(base, signature, copy));

    struct Case {
        const char* what;
        std::function<void(CorrectionSource&)> change;
    };
    // Each entry changes a single part, so a part left out of the signature fails under its own
    // name.
    const QList<Case> cases{
        {"shape spacing", [](CorrectionSource& s) { s.shapes.edit(0).spacing += 0.05; }},
        {"shape added", [](CorrectionSource& s) { s.shapes.append(square(20, 0, 5)); }},
        {"stitch moved", [](CorrectionSource& s) { s.stitches[1].x += 0.1; }},
        {"machine settings", [](CorrectionSource& s) { s.settings.margin += 1; }},
        {"size limit", [](CorrectionSource& s) { s.policy.maximumHeightMM = 100.0; }},
        {"raw commands", [](CorrectionSource& s) { s.raw = true; }},
    };
    for (const Case& c : cases) {
        // Starts from the base again each time, so the changes do not add up and hide one another.
        CorrectionSource changed = base;
        c.change(changed);
        const std::optional<QByteArray> other = ExportCorrection::sourceSignature(changed);
        // Stops here if there is no signature, because the next check dereferences it.
        ASSERT_TRUE(other) << c.what;
        EXPECT_NE(*other, *signature) << c.what;
        EXPECT_FALSE(ExportCorrection::sameState(base, signature, changed)) << c.what;
    }

    // A state that cannot be encoded has no signature, and no signature never matches.
    CorrectionSource broken = base;
    // Not-a-number stands for a state that cannot be encoded. Even compared with itself it does
    // not count as the same.
    broken.stitches[0].x = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(ExportCorrection::sourceSignature(broken));
    EXPECT_FALSE(ExportCorrection::sameState(broken, std::nullopt, broken));
}

TEST(ExportCorrection, StartsOnlyWithAFinishedPlan)
{
    Box box;
    EXPECT_TRUE(box.controller->canStart());
    box.doc->setIsGenerating(true);
    EXPECT_FALSE(box.controller->canStart());
    box.doc->setIsGenerating(false);
    // A plan without stitches arrives. Nothing is being generated any more, but there is nothing
    // to correct either.
    GeneratedPlan::arrive(*box.doc, {});
    EXPECT_FALSE(box.controller->canStart());
    // The call checks the same condition itself, so a caller that ignores canStart still starts no
    // computation.
    box.controller->prepareCorrection();
    EXPECT_FALSE(box.controller->correcting());
    EXPECT_TRUE(box.script->fits.isEmpty());
}

TEST(ExportCorrection, ProposeReviewAndApplyAsOneUndoStep)
{
    Box box;
    // The spy must be connected before applying, or the signal would be missed.
    QSignalSpy applied(box.controller.get(), &ExportCorrectionController::applied);
    box.controller->setFitCorrection(true);
    box.proposal();
    // The fit choice reaches the computation as its last argument, and there was exactly one call.
    EXPECT_EQ(box.script->fits, QList<bool>{true});
    EXPECT_EQ(box.controller->trimsLine(), QStringLiteral("Trims: 4 → 2 · Hotspots: 3 → 0"));
    EXPECT_EQ(box.controller->shortStitchesLine(), QStringLiteral("Short stitches: 12 → 1200"));
    EXPECT_EQ(box.controller->notesText(), QStringLiteral("First note.\nSecond note."));
    EXPECT_TRUE(box.controller->offersApply());
    EXPECT_TRUE(box.controller->canApply());
    EXPECT_FALSE(box.controller->correctionMessage());

    const QStringList before = box.shapeNames();
    const qsizetype undo = box.doc->undoDepthUsed();
    // Applying takes over the renamed shapes in one undo step, drops the proposal, sends the
    // signal once and leaves a message in place of the proposal.
    box.controller->applyCorrection();
    EXPECT_EQ(applied.size(), 1);
    EXPECT_EQ(box.shapeNames(), QStringList({QStringLiteral("Square corrected"), QStringLiteral("Dot corrected")}));
    EXPECT_EQ(box.doc->undoDepthUsed(), undo + 1);
    EXPECT_FALSE(box.controller->correction());
    EXPECT_EQ(box.controller->correctionMessage(), ExportCorrectionController::appliedMessage());
    box.doc->undo();
    EXPECT_EQ(box.shapeNames(), before);
}

TEST(ExportCorrection, ApplyingClearsTheSheetsAcknowledgement)
{
    auto doc = outlineDocument();
    auto script = std::make_shared<ScriptedReview>();
    script->setFindings({finding("dst-trims", MachineWarning::Severity::warning)});
    auto correction = std::make_shared<ScriptedCorrection>();
    ExportReviewController::Services services;
    services.review = [script](const QString& n, const StitchList& p, const MachineSettings& m, const ExportPolicy& e) {
        return script->review(n, p, m, e);
    };
    services.propose = [correction](const QList<EmbroideryShape>& a, const QList<StitchPoint>& b, bool c, const MachineSettings& d,
                                    const ExportPolicy& e, bool f) { return correction->propose(a, b, c, d, e, f); };
    ExportReviewController review(doc.get(), nullptr, services);
    // The first review has to be finished before the tick is set, because the tick belongs to the
    // findings on show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !review.reviewing(); }, TestWaiting::generousMS));
    review.setAcknowledged(true);
    review.correction()->prepareCorrection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return review.correction()->correction().has_value(); }, TestWaiting::generousMS));
    review.correction()->applyCorrection();
    // The user agreed to the findings of the old plan, and that agreement must not carry over to
    // the corrected one.
    EXPECT_FALSE(review.acknowledged());
    // The sheet shows the regeneration and then reviews the new plan.
    EXPECT_TRUE(doc->isGenerating());
    EXPECT_EQ(review.findingRows().first().title, QStringLiteral("Stitch plan is updating"));
}

TEST(ExportCorrection, AStaleProposalIsNeverShownOrApplied)
{
    struct Case {
        const char* what;
        std::function<void(StitchDocument&)> change;
    };
    // Each change touches something the proposal was computed from: the settings, the limits or
    // the stitches. None of them goes through the correction itself.
    const QList<Case> changes{
        {"machine settings", [](StitchDocument& d) { MachineSettings m = d.machineSettings(); m.margin += 2; d.edit([&](StitchDocument::Edit& starting) { starting.setMachineSettings(m); }, startingContent); }},
        {"size limits", [](StitchDocument& d) { d.edit([&](StitchDocument::Edit& starting) { starting.setExportPolicy(ExportPolicy{150.0, 90.0}); }, startingContent); }},
        {"new stitches", [](StitchDocument& d) { GeneratedPlan::arrive(d, {S(0, 0), S(3, 0), E(3, 0)}); }},
    };
    for (const Case& c : changes) {
        // Changed while checking: the result is dropped with a message.
        {
            Box box;
            // Set before starting, so the computation cannot finish before the change is made.
            box.script->hold = true;
            box.controller->prepareCorrection();
            c.change(*box.doc);
            // Released only after the change, so the result belongs to a state that no longer
            // exists by the time it arrives.
            box.script->held.release();
            box.finish();
            EXPECT_FALSE(box.controller->correction()) << c.what;
            EXPECT_EQ(box.controller->correctionMessage(), ExportCorrectionController::changedWhileCheckingMessage()) << c.what;
        }
        // Changed after the proposal was shown: applying discards it and leaves the design alone.
        {
            Box box;
            box.proposal();
            const QStringList names = box.shapeNames();
            // Read before the change, so the later comparison also shows that neither the change
            // nor the refused apply added an undo step.
            const qsizetype undo = box.doc->undoDepthUsed();
            c.change(*box.doc);
            box.controller->applyCorrection();
            EXPECT_FALSE(box.controller->correction()) << c.what;
            EXPECT_EQ(box.controller->correctionMessage(), ExportCorrectionController::changedBeforeApplyMessage()) << c.what;
            EXPECT_EQ(box.shapeNames(), names) << c.what;
            EXPECT_EQ(box.doc->undoDepthUsed(), undo) << c.what;
        }
    }
}

TEST(ExportCorrection, AStateThatCannotBeEncodedCountsAsChanged)
{
    Box box;
    MachineSettings broken = box.doc->machineSettings();
    // An infinite width has no encoding, so the state has no signature and can never be shown to
    // be unchanged. The result is dropped although nothing changed during the check.
    broken.hoopWidth = std::numeric_limits<double>::infinity();
    box.doc->edit([&](StitchDocument::Edit& starting) { starting.setMachineSettings(broken); }, startingContent);
    box.controller->prepareCorrection();
    box.finish();
    EXPECT_FALSE(box.controller->correction());
    EXPECT_EQ(box.controller->correctionMessage(), ExportCorrectionController::changedWhileCheckingMessage());
}

TEST(ExportCorrection, StopDropsTheResultAndWaitsForTheOldComputation)
{
    Box box;
    box.script->hold = true;
    box.controller->prepareCorrection();
    EXPECT_TRUE(box.controller->correcting());
    EXPECT_EQ(box.controller->startLabel(), QStringLiteral("Checking corrections…"));
    EXPECT_FALSE(box.controller->canStart());
    EXPECT_FALSE(box.controller->canChangeFit());

    // Stopping ends the correcting state at once, but the held computation cannot be interrupted
    // and goes on until it is released.
    box.controller->stop();
    EXPECT_FALSE(box.controller->correcting());
    EXPECT_EQ(box.controller->startLabel(), QStringLiteral("Auto-correct issues"));
    // Still winding down: no second computation yet.
    EXPECT_FALSE(box.controller->canStart());
    box.controller->prepareCorrection();

    {
        // Locked because the computation may be reading the flag right now. With the flag cleared,
        // an unexpected second call would not hang and would show up in the count below.
        QMutexLocker lock(&box.script->mutex);
        box.script->hold = false;
    }
    box.script->held.release();
    box.finish();
    // One entry means that the attempt made while the old computation was winding down started
    // nothing and was not queued for later.
    EXPECT_EQ(box.script->fits.size(), 1);
    EXPECT_FALSE(box.controller->correction());
    // Stopping was the user's own choice, so unlike a change during the check it leaves no
    // message.
    EXPECT_FALSE(box.controller->correctionMessage());
    EXPECT_TRUE(box.controller->canStart());
}

TEST(ExportCorrection, ChangingTheFitChoiceDiscardsTheProposalButNotTheMessage)
{
    Box box;
    box.proposal();
    // The proposal was computed with the other fit choice and no longer answers what is asked.
    box.controller->setFitCorrection(true);
    EXPECT_FALSE(box.controller->correction());

    // A message stays when the choice changes.
    box.proposal();
    // Changing the limits makes the proposal stale, so the apply below fails and produces the
    // message this part needs.
    box.doc->edit([&](StitchDocument::Edit& starting) { starting.setExportPolicy(ExportPolicy{100.0, std::nullopt}); }, startingContent);
    box.controller->applyCorrection();
    ASSERT_TRUE(box.controller->correctionMessage());
    box.controller->setFitCorrection(false);
    EXPECT_EQ(box.controller->correctionMessage(), ExportCorrectionController::changedBeforeApplyMessage());
}

TEST(ExportCorrection, AProposalThatChangesNothingOffersNoApply)
{
    Box box;
    // The script still fills in the figures and notes, so the summary can be read even though
    // there is nothing to apply.
    box.script->changed = false;
    box.proposal();
    EXPECT_FALSE(box.controller->offersApply());
    EXPECT_FALSE(box.controller->trimsLine().isEmpty());
    EXPECT_FALSE(box.controller->notesText().isEmpty());
    // Applying anyway is refused by the document, and the box says why.
    box.controller->applyCorrection();
    EXPECT_FALSE(box.controller->correction());
    ASSERT_TRUE(box.controller->correctionMessage());
    EXPECT_NE(box.controller->correctionMessage(), ExportCorrectionController::appliedMessage());
}

TEST(ExportCorrection, RawNeedleCommandsGoThroughTheRealCorrectionUntouched)
{
    auto doc = rawDocument({S(0, 0), S(2, 0), S(2, 2), E(2, 2)});
    // No correction function is passed, so the controller uses its own.
    ExportCorrectionController controller(doc.get());
    controller.prepareCorrection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.computationRunning(); }, TestWaiting::generousMS));
    ASSERT_TRUE(controller.correction());
    EXPECT_FALSE(controller.offersApply());
    // An opened machine file has no outlines to restore, and the note does not ask for any.
    EXPECT_TRUE(controller.notesText().startsWith(QStringLiteral("This design is made of imported needle commands and has no outlines")))
        << controller.notesText().toStdString();
}

} // namespace export_correction_tests
