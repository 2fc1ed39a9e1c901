/*
 * Drives the assistant panel's controller the way its view would and checks the flow state behind
 * it. Setting a prompt and running sends a request to a scripted relay; the reply becomes a
 * pending plan, and applying the plan creates a new version of the document. A new idea, a new
 * target or closing the panel discards a plan that is still waiting. Replies and applying finish
 * later, so tests call settle before they read the outcome.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "AIAssistantTestSupport.h"
#include "Support/QtPrinters.h"

using namespace AIViewsTest;

namespace {

// Takes a string as its unit because one visible letter can span several UTF-16 units, such as e
// followed by U+0301.
QString repeated(const QString& unit, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

QStringList optionLabels(const AIAssistantPanelController& panel)
{
    QStringList labels;
    for (const auto& option : panel.targetOptions())
        labels << option.label;
    return labels;
}

} // namespace

// The lower limit ignores surrounding white space, so "  ab  " counts as two letters and is
// refused. The upper limit counts the text as typed: 2,000 letters and a space make 2,001. Letters
// are counted as the user sees them, so 2,000 accented pairs pass although they fill 4,000 UTF-16
// units.
TEST(AIAssistantPanel, RunButtonFollowsPromptLengthBusyAndRegeneration)
{
    const QString valid = QStringLiteral("Make it green");
    struct Case {
        const char* name;
        QString prompt;
        bool generating;
        bool busy;
        bool enabled;
    };
    const QList<Case> cases{
        {"two letters in spaces", QStringLiteral("  ab  "), false, false, false},
        {"two letters in white space", QStringLiteral(" \n ab \n "), false, false, false},
        {"three letters", QStringLiteral("abc"), false, false, true},
        {"2,000 accented letters", repeated(QStringLiteral("é"), 2000), false, false, true},
        {"2,000 letters with combining accents", repeated(QStringLiteral("e\u0301"), 2000), false, false, true},
        {"2,001 letters", repeated(QStringLiteral("a"), 2001), false, false, false},
        {"2,000 letters and a trailing space", repeated(QStringLiteral("a"), 2000) + QLatin1Char(' '), false, false, false},
        {"while the design regenerates", valid, true, false, false},
        {"while a request runs", valid, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelFixture f;
        // Must come before setPrompt, since starting the held request puts its own prompt into the
        // panel.
        if (c.busy)
            f.startHeldRequest();
        f.panel->setPrompt(c.prompt);
        f.source->setIsGenerating(c.generating);
        EXPECT_EQ(f.panel->canRun(), c.enabled);
        if (c.generating) {
            f.source->setIsGenerating(false);
            EXPECT_TRUE(f.panel->canRun()) << "enabled again once regeneration ends";
        }
    }
}

// The first target is chosen in appear(), so the selection has to be made before that call.
// "Selected objects" is listed between "Background" and "Whole design", and only when something is
// selected.
TEST(AIAssistantPanel, FirstTargetFollowsTheSelection)
{
    for (const bool selected : {true, false}) {
        SCOPED_TRACE(selected);
        PanelFixture f;
        if (selected)
            f.source->setSelectedIDs({f.source->shapes().first().id});
        f.panel->appear();
        EXPECT_EQ(f.flow().target, selected ? QStringLiteral("selection") : QStringLiteral("auto"));
        QStringList expected{QStringLiteral("From my request"), QStringLiteral("Artwork"), QStringLiteral("Background")};
        if (selected)
            expected << QStringLiteral("Selected objects");
        expected << QStringLiteral("Whole design");
        EXPECT_EQ(optionLabels(*f.panel), expected);
        // The before preview arrives from a background task.
        EXPECT_TRUE(AIFlowTest::settle([&] { return f.flow().beforeImage.has_value(); }));
    }
}

// "Selected objects" stays listed while it is the chosen target, even once the selection
// has gone; a run then is refused with the sentence, and nothing reaches the relay.
TEST(AIAssistantPanel, ChosenSelectionTargetStaysListedAndAnEmptySelectionIsNotSent)
{
    PanelFixture f;
    f.source->setSelectedIDs({f.source->shapes().first().id});
    f.panel->appear();
    ASSERT_EQ(f.flow().target, QStringLiteral("selection"));
    f.source->setSelectedIDs({});
    EXPECT_TRUE(optionLabels(*f.panel).contains(QStringLiteral("Selected objects")));

    f.panel->setPrompt(QStringLiteral("Make it green"));
    // The button does not look at the selection; the refusal comes from run(), before a task is
    // recorded or the relay is called.
    ASSERT_TRUE(f.panel->canRun());
    f.panel->run();
    EXPECT_EQ(f.flow().error, QStringLiteral("Select the objects to change first."));
    EXPECT_FALSE(f.flow().busy);
    EXPECT_TRUE(f.relay.calls.isEmpty());
    EXPECT_TRUE(f.source->aiTasks().isEmpty());

    f.panel->setTarget(QStringLiteral("auto"));
    EXPECT_FALSE(optionLabels(*f.panel).contains(QStringLiteral("Selected objects")));
}

// Choosing an idea counts as a prompt change: the plan, its preview image and its report go, while
// the task record stays in the document and is closed as "Not applied".
TEST(AIAssistantPanel, IdeaReplacesThePromptAndDiscardsAPendingPlan)
{
    PanelFixture f;
    f.preparePlan();
    ASSERT_TRUE(f.flow().pending);
    // The ID is copied first because the plan holding it is gone after chooseIdea.
    const QUuid task = f.flow().pending->taskID;
    const auto& idea = AIAssistantPanelController::ideas()[2];

    f.panel->chooseIdea(2);

    EXPECT_EQ(f.flow().prompt, idea.prompt);
    EXPECT_FALSE(f.flow().pending);
    EXPECT_FALSE(f.flow().afterImage);
    EXPECT_FALSE(f.flow().report);
    ASSERT_TRUE(f.record(*f.source, task));
    EXPECT_EQ(f.record(*f.source, task)->status, QStringLiteral("Not applied"));
    EXPECT_EQ(f.record(*f.source, task)->summary, QStringLiteral("The proposed edit was not applied."));
}

// A plan belongs to the target it was made for, so a new target discards it. Preparing a second
// plan changes only the prompt, so its request must still carry "background".
TEST(AIAssistantPanel, TargetChangeDiscardsAPendingPlanAndTravelsWithTheNextRequest)
{
    PanelFixture f;
    f.preparePlan();
    const QUuid task = f.flow().pending->taskID;

    f.panel->setTarget(QStringLiteral("background"));

    EXPECT_FALSE(f.flow().pending);
    EXPECT_EQ(f.record(*f.source, task)->status, QStringLiteral("Not applied"));
    f.preparePlan();
    ASSERT_EQ(f.relay.calls.size(), 2);
    EXPECT_EQ(f.relay.calls.last().context.requestedTarget, QStringLiteral("background"));
}

// While a plan is being applied, prompt and target changes must not discard it. There is no settle
// between apply() and the changes, so they reach the panel while it is busy.
TEST(AIAssistantPanel, PromptChangeWhileBusyKeepsThePlan)
{
    PanelFixture f;
    f.preparePlan();
    // A copy, so that the comparison below does not read the same object twice.
    const AIPendingWorkflow plan = *f.flow().pending;
    // Applying keeps the plan pending while it runs.
    f.panel->apply();
    ASSERT_TRUE(f.flow().busy);

    f.panel->setPrompt(QStringLiteral("Something else entirely"));
    f.panel->setTarget(QStringLiteral("design"));

    ASSERT_TRUE(f.flow().pending);
    EXPECT_EQ(f.flow().pending->taskID, plan.taskID);
    EXPECT_EQ(f.record(*f.source, plan.taskID)->status, QStringLiteral("Ready for review"));
}

// After applying, the panel follows the new version and resets prompt and target. Once that
// version is closed it must return to the document it was opened on.
TEST(AIAssistantPanel, ClosingTheAppliedVersionFallsBackToTheOwnDocument)
{
    PanelFixture f(QStringLiteral("Crest"));
    f.preparePlan();
    f.panel->apply();
    ASSERT_TRUE(AIFlowTest::settle([&] { return !f.flow().busy; }));
    ASSERT_TRUE(f.flow().appliedSummary) << f.flow().error.value_or(QString()).toStdString();
    StitchDocument* version = f.store.active();
    ASSERT_NE(version, f.source);
    EXPECT_EQ(f.panel->current(), version);
    EXPECT_EQ(f.panel->designName(), version->name());
    EXPECT_EQ(f.panel->heading(), QStringLiteral("Refine this version"));
    EXPECT_TRUE(f.flow().prompt.isEmpty());
    EXPECT_EQ(f.flow().target, QStringLiteral("auto"));

    // The version leaves the store before it is deleted, so the store never lists a dangling
    // pointer; current() then has to answer without it.
    f.store.setDocuments({f.source});
    delete version;

    EXPECT_EQ(f.panel->current(), f.source);
    EXPECT_EQ(f.panel->designName(), QStringLiteral("Crest"));
    EXPECT_TRUE(f.flow().appliedSummary) << "the applied card stays";
}

TEST(AIAssistantPanel, OpenVersionActivatesTheWorkingDocumentAndCloses)
{
    PanelFixture f;
    f.preparePlan();
    f.panel->apply();
    ASSERT_TRUE(AIFlowTest::settle([&] { return !f.flow().busy; }));
    StitchDocument* version = f.panel->current();
    // Applying had already made the version active; switching back to the source gives
    // openVersion() something to change.
    f.store.setActiveID(f.source->id());
    bool closed = false;
    QObject::connect(f.panel.get(), &AIAssistantPanelController::closeRequested, [&] { closed = true; });

    f.panel->openVersion();

    EXPECT_EQ(f.store.activeID(), version->id());
    EXPECT_TRUE(closed);
}

// One inch is 25.4 mm, so 254 mm must read 10.00. The German locale would write 10,00, which shows
// that the text ignores the default locale.
TEST(AIAssistantPanel, SizeRowInInchesWhateverTheLocale)
{
    struct Case {
        double widthMM;
        double heightMM;
        QString text;
    };
    const QList<Case> cases{
        {254.0, 127.0, QStringLiteral("10.00 × 5.00 in")},
        {25.4, 12.7, QStringLiteral("1.00 × 0.50 in")},
    };
    // A default-built QLocale holds the current default. That default is shared by the whole
    // process, so it is put back at the end for the tests that follow.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        PanelFixture f;
        EmbroideryShape shape = AIFlowTest::square(QStringLiteral("Plate"), 0, 1);
        shape.polygonContours = {{{0, 0}, {c.widthMM, 0}, {c.widthMM, c.heightMM}, {0, c.heightMM}}};
        f.source->edit([&](StitchDocument::Edit& starting) { starting.setShapes({shape}); }, startingContent);
        EXPECT_EQ(f.panel->sizeText(), c.text);
    }
    QLocale::setDefault(saved);
}

// cancel() only asks for the end: the panel stays busy until the relay finishes the held call. The
// resulting CancellationError must not be shown as an error.
TEST(AIAssistantPanel, CancelShowsCancellingAndEndsWithoutError)
{
    PanelFixture f;
    f.startHeldRequest();

    f.panel->cancel();

    EXPECT_EQ(f.flow().progress, QStringLiteral("Cancelling…"));
    EXPECT_TRUE(f.flow().busy) << "the flow clears busy when the task ends";
    f.relay.finishHeld(std::make_exception_ptr(CancellationError()));
    ASSERT_TRUE(AIFlowTest::settle([&] { return !f.flow().busy; }));
    EXPECT_FALSE(f.flow().error);
}

// Closing the panel covers both states: a waiting plan is discarded and its record closed, and a
// request under way has its token cancelled.
TEST(AIAssistantPanel, DisappearingCancelsTheRequestAndDiscardsThePlan)
{
    PanelFixture f;
    f.preparePlan();
    const QUuid task = f.flow().pending->taskID;
    f.panel->disappear();
    EXPECT_FALSE(f.flow().pending);
    EXPECT_EQ(f.record(*f.source, task)->status, QStringLiteral("Not applied"));

    f.startHeldRequest();
    f.panel->disappear();
    ASSERT_FALSE(f.relay.calls.isEmpty());
    EXPECT_TRUE(f.relay.calls.last().token.isCancelled());
}
