/*
 * Drives the assistant sheet through simulated keys and clicks and checks what it shows before,
 * during and after a request, including failure, discard, cancel and apply. Most tests go through
 * SheetFixture: an answer is queued in the scripted relay, a prompt is typed, Run is clicked, and
 * the test then waits for the flow to stop being busy. Widgets catch up with the document and the
 * flow in refresh(), so tests call it before reading them. One test replaces the scripted relay
 * with a loopback server, so that the JSON of a response is parsed too.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "AIAssistantTestSupport.h"
#include "AIRequests/RelayTestSupport.h"
#include "AIViews/AIAssistantView.h"
#include "AIViews/AIConversationSection.h"
#include "AIViews/AIPanelWidgets.h"
#include "AIViews/AIPlanReviewSection.h"
#include "AIViews/AIPreviewCard.h"
#include "AIViews/AIQualityReviewSection.h"
#include "Model/VantorError.h"
#include "Platform/Json/JsonWriter.h"
#include "Support/QtPrinters.h"

using namespace AIViewsTest;

namespace {

// The sheet over a store holding one design, answered by a scripted relay.
struct SheetFixture {
    // Members are destroyed in reverse order, so the view, declared last, cannot outlive the store
    // and relay it was built with.
    VantorStore store{std::nullopt};
    // Not deleted by the fixture: release() gives up the unique pointer's ownership before the
    // document is handed to the store.
    StitchDocument* source = nullptr;
    AIFlowTest::ScriptedRelay relay;
    std::unique_ptr<AIAssistantView> view;

    // The configure callback runs before the store and the view receive the document, so a test
    // sees how the sheet opens on that state, not how it reacts to a later change.
    explicit SheetFixture(const std::function<void(StitchDocument&)>& configure = {})
    {
        source = AIFlowTest::badge().release();
        if (configure)
            configure(*source);
        store.setDocuments({source});
        store.setActiveID(source->id());
        view = std::make_unique<AIAssistantView>(source, &store, relay.relay());
        view->show();
        view->refresh();
    }
    // Brings the flow to rest before the view goes. The order matters: cancel the job, let a held
    // relay call finish, wait until the flow is idle, and only then destroy the view through which
    // the flow was reached.
    ~SheetFixture()
    {
        AIAssistantController* flow = view->controller()->flow();
        flow->cancelJob();
        // A call is held when the script answered it with nullopt. It ends only when finished
        // here, and until then the wait below could not see the flow go idle.
        if (relay.held)
            relay.finishHeld(std::make_exception_ptr(CancellationError()));
        AIFlowTest::settle([&] { return !flow->busy; });
        view.reset();
    }
    AIAssistantController& flow() const { return *view->controller()->flow(); }
    // Returns whether the flow went idle before the wait gave up. The refresh happens in both
    // cases, so the widgets can be read straight afterwards.
    bool settled() const
    {
        const bool done = AIFlowTest::settle([&] { return !flow().busy; });
        view->refresh();
        return done;
    }
    // Sends key events instead of setting the text, so the editor reacts as it does to a user.
    // Text adds to what is there: typing "ab" and then "c" leaves "abc".
    void type(const QString& text) const
    {
        view->promptEditor()->setFocus();
        QTest::keyClicks(view->promptEditor(), text);
    }
    // Types `prompt` and clicks Run, as the user asks for an edit.
    void ask(const QString& prompt) const
    {
        type(prompt);
        // Run becomes enabled from the typed text during this refresh; without it the click would
        // land on a disabled button and do nothing.
        view->refresh();
        QTest::mouseClick(view->runButton(), Qt::LeftButton);
    }
};

} // namespace

TEST(AIAssistantView, OpensOnTheDesignWithItsTargetAndPreview)
{
    // Selecting one shape before the sheet opens is what makes "selection" the initial target.
    SheetFixture f([](StitchDocument& d) { d.setSelectedIDs({d.shapes().first().id}); });
    EXPECT_EQ(f.view->windowTitle(), QStringLiteral("Vantor AI"));
    EXPECT_EQ(f.view->designName()->text(), QStringLiteral("Badge"));
    EXPECT_EQ(f.view->heading()->text(), QStringLiteral("What would you like to do?"));
    // The item data is the key the flow stores as its target; the item text is only what the user
    // reads.
    EXPECT_EQ(f.view->targetPicker()->currentData().toString(), QStringLiteral("selection"));
    EXPECT_EQ(f.view->targetPicker()->currentText(), QStringLiteral("Selected objects"));
    EXPECT_FALSE(f.view->runButton()->isEnabled());
    // isVisibleTo asks whether the widget would show if the sheet did, so the answer depends on
    // the section's own hidden state and not on the window being on screen.
    EXPECT_FALSE(f.view->conversation()->isVisibleTo(f.view.get())) << "no task records yet";
    EXPECT_FALSE(f.view->costHistory()->isVisibleTo(f.view.get()));
    EXPECT_FALSE(f.view->stitchNotice()->isVisibleTo(f.view.get()));
    EXPECT_EQ(f.view->beforeCard()->title(), QStringLiteral("Current design"));
    EXPECT_FALSE(f.view->afterCard()->isVisibleTo(f.view.get()));
    // The preview image is not expected to be there at once, so each poll refreshes the sheet and
    // looks again.
    EXPECT_TRUE(AIFlowTest::settle([&] {
        f.view->refresh();
        return f.view->beforeCard()->hasImage();
    }));
}

// The picker keeps showing the target it holds when the selection goes (never a blank
// choice, never another target in the user's place); a run then says what to do and
// sends nothing. Once another target is chosen, "Selected objects" leaves the list.
TEST(AIAssistantView, SelectedObjectsStaysChosenWhenTheSelectionGoes)
{
    SheetFixture f([](StitchDocument& d) { d.setSelectedIDs({d.shapes().first().id}); });
    ASSERT_EQ(f.view->targetPicker()->currentText(), QStringLiteral("Selected objects"));

    // The selection is cleared on the document itself, not through the sheet, so the sheet learns
    // of it in the refresh.
    f.source->setSelectedIDs({});
    f.view->refresh();

    EXPECT_EQ(f.view->targetPicker()->currentText(), QStringLiteral("Selected objects"));
    EXPECT_EQ(f.flow().target, QStringLiteral("selection"));
    f.ask(QStringLiteral("Make it red"));
    f.view->refresh();
    EXPECT_EQ(f.flow().error, QStringLiteral("Select the objects to change first."));
    EXPECT_FALSE(f.flow().busy);
    EXPECT_TRUE(f.relay.calls.isEmpty());

    f.view->targetPicker()->setCurrentIndex(f.view->targetPicker()->findData(QStringLiteral("design")));
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
    // signal is sent by hand to stand for that choice.
    emit f.view->targetPicker()->activated(f.view->targetPicker()->currentIndex());
    f.view->refresh();
    EXPECT_EQ(f.flow().target, QStringLiteral("design"));
    // findData returns -1 when no item carries the key, which shows that the entry has left the
    // list.
    EXPECT_EQ(f.view->targetPicker()->findData(QStringLiteral("selection")), -1);
}

TEST(AIAssistantView, StitchNoticeOnlyForDesignsWithRawStitches)
{
    // The design's own stitches are stored as its raw stitches, which is enough to bring up the
    // notice. The opening test covers the other side: the plain badge shows none.
    SheetFixture f([](StitchDocument& d) { d.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(d.stitches()); }, startingContent); });
    EXPECT_TRUE(f.view->stitchNotice()->isVisibleTo(f.view.get()));
}

// The third character is the threshold: "ab" leaves Run disabled and "abc" enables it. Clicking an
// idea then replaces "abc" instead of adding to it.
TEST(AIAssistantView, TypingEnablesRunAndAnIdeaReplacesThePrompt)
{
    SheetFixture f;
    f.type(QStringLiteral("ab"));
    f.view->refresh();
    EXPECT_FALSE(f.view->runButton()->isEnabled());
    f.type(QStringLiteral("c"));
    f.view->refresh();
    EXPECT_TRUE(f.view->runButton()->isEnabled());

    // Buttons and ideas are matched by position, so index 3 has to mean the same idea in both
    // lists; the object name guards against a reordering.
    QPushButton* idea = f.view->ideaButtons()[3];
    EXPECT_EQ(idea->objectName(), QStringLiteral("Inspect my design"));
    QTest::mouseClick(idea, Qt::LeftButton);
    f.view->refresh();
    EXPECT_EQ(f.view->promptEditor()->toPlainText(), AIAssistantPanelController::ideas()[3].prompt);
}

// A "clarify" workflow without operations brings only text, so the reply card and the conversation
// fill while no plan review is built.
TEST(AIAssistantView, WrittenAnswerAppearsInTheReplyCardAndConversation)
{
    SheetFixture f;
    f.relay.answers.push_back(AIFlowTest::reply(
        AIFlowTest::workflow("clarify", {}, QStringLiteral("Which <b>colour</b> do you want?"))));
    f.ask(QStringLiteral("Change the colour"));
    // Refreshed before settling, while the flow is still busy, because the progress row and the
    // disabled editor exist only during that time.
    f.view->refresh();
    EXPECT_TRUE(f.view->progressRow()->isVisibleTo(f.view.get()));
    EXPECT_FALSE(f.view->promptEditor()->isEnabled());
    ASSERT_TRUE(f.settled());

    // The card joins the summary and the question with a blank line. The tags must survive as
    // typed characters, which is why the text format is checked as well.
    EXPECT_EQ(f.view->assistantMessage()->text(), QStringLiteral("Summary of the reply.\n\nWhich <b>colour</b> do you want?"));
    EXPECT_EQ(f.view->assistantMessage()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(f.view->conversation()->isVisibleTo(f.view.get()));
    EXPECT_EQ(f.view->conversation()->group()->title(), QStringLiteral("Conversation · 1 request"));
    EXPECT_FALSE(f.view->progressRow()->isVisibleTo(f.view.get()));
    EXPECT_FALSE(f.view->planReview());
}

TEST(AIAssistantView, FailureShowsOnlyItsSentenceAsPlainText)
{
    SheetFixture f;
    const QString sentence = QStringLiteral("The relay is <b>busy</b>. Try again shortly.");
    // The failure arrives as a result holding an exception, not as a throw from the relay call;
    // its message is the sentence the sheet has to show.
    f.relay.answers.push_back(
        VantorResult<VantorAIWorkflowResponse>::failure(std::make_exception_ptr(VantorError(sentence))));
    f.ask(QStringLiteral("Make it red"));
    ASSERT_TRUE(f.settled());

    EXPECT_TRUE(f.view->errorLine()->isVisibleTo(f.view.get()));
    EXPECT_EQ(f.view->errorLine()->objectName(), QStringLiteral("ai-error"));
    QLabel* text = AIPanelText::textOf(f.view->errorLine());
    EXPECT_EQ(text->text(), sentence);
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_FALSE(f.view->planReview());
    // Run needs a typed prompt, so its being enabled also shows that the failure did not clear the
    // text.
    EXPECT_TRUE(f.view->runButton()->isEnabled()) << "the same request may be sent again";
}

TEST(AIAssistantView, DiscardClearsTheAfterImageAndReport)
{
    SheetFixture f;
    f.relay.answers.push_back(AIFlowTest::reply(AIFlowTest::workflow("edit", {AIFlowTest::recolor()})));
    f.ask(QStringLiteral("Make it red"));
    ASSERT_TRUE(f.settled());
    // If no plan came back, the flow's own error is printed as the reason, or an empty string when
    // there is none.
    ASSERT_TRUE(f.view->planReview()) << f.flow().error.value_or(QString()).toStdString();
    ASSERT_TRUE(f.view->qualityReview());
    EXPECT_EQ(f.view->afterCard()->title(), QStringLiteral("Proposed result"));
    EXPECT_EQ(f.view->beforeCard()->title(), QStringLiteral("Before"));
    // The ID is read while the plan is still pending, so the record left after the discard can be
    // matched to it.
    const QUuid task = f.flow().pending->taskID;

    QTest::mouseClick(f.view->planReview()->discardButton(), Qt::LeftButton);
    f.view->refresh();

    EXPECT_FALSE(f.flow().afterImage);
    EXPECT_FALSE(f.flow().report);
    EXPECT_FALSE(f.view->planReview());
    EXPECT_FALSE(f.view->qualityReview());
    EXPECT_FALSE(f.view->afterCard()->isVisibleTo(f.view.get()));
    EXPECT_EQ(f.view->beforeCard()->title(), QStringLiteral("Current design"));
    // Discarding does not remove the task from the design's history; the same record stays last
    // and only its status tells the outcome.
    EXPECT_EQ(f.source->aiTasks().last().id, task);
    EXPECT_EQ(f.source->aiTasks().last().status, QStringLiteral("Not applied"));
}

TEST(AIAssistantView, EscapeWhileARequestRunsCancelsItAndCloses)
{
    SheetFixture f;
    // An empty answer makes the relay hold the call open, which keeps the request running until
    // the test finishes it.
    f.relay.answers.push_back(std::nullopt);
    f.ask(QStringLiteral("Make it red"));
    // Waits until the call has reached the relay; an earlier Escape would find no request with a
    // token to cancel.
    ASSERT_TRUE(AIFlowTest::settle([&] { return bool(f.relay.held); }));

    QTest::keyClick(f.view.get(), Qt::Key_Escape);

    EXPECT_FALSE(f.view->isVisible());
    // The token is cancelled as soon as the sheet closes, while the relay has not answered yet.
    EXPECT_TRUE(f.relay.calls.last().token.isCancelled());
    f.relay.finishHeld(std::make_exception_ptr(CancellationError()));
    ASSERT_TRUE(f.settled());
    // A cancellation is recorded in the task's status but is not reported as an error.
    EXPECT_FALSE(f.flow().error);
    EXPECT_EQ(f.source->aiTasks().last().status, QStringLiteral("Cancelled; usage may apply"));
}

// A typed prompt travels to the loopback relay; the plan and its stitch check appear, and
// applying it opens the new version and selects it.
TEST(AIAssistantView, EndToEndAgainstTheLoopbackRelay)
{
    TestSupport::RelayFixture relay;
    VantorStore store(std::nullopt);
    StitchDocument* source = AIFlowTest::badge().release();
    store.setDocuments({source});
    store.setActiveID(source->id());
    AIAssistantView view(source, &store, AIRelayCalls::of(relay.session.get()));
    view.show();

    JsonWriter w;
    AIFlowTest::workflow("edit", {AIFlowTest::recolor(QStringLiteral("#00AA55"))}).writeJson(w);
    // The workflow is written by its own JSON writer and wrapped by hand in the response envelope.
    // The estimate of 0.002 given here comes back below as "$0.002000", with six decimals.
    relay.server.enqueue({200, {},
                          R"({"requestId":"req-7","usage":{"model":"m","inputTokens":1200,"estimatedUSD":0.002},"workflow":)"
                              + w.take() + "}"});
    view.promptEditor()->setFocus();
    QTest::keyClicks(view.promptEditor(), QStringLiteral("Make both squares green"));
    view.refresh();
    ASSERT_TRUE(view.runButton()->isEnabled());
    QTest::mouseClick(view.runButton(), Qt::LeftButton);
    AIAssistantController* flow = view.controller()->flow();
    ASSERT_TRUE(AIFlowTest::settle([&] { return !flow->busy; }));
    view.refresh();

    ASSERT_TRUE(view.planReview()) << flow->error.value_or(QString()).toStdString();
    // Exactly one request may reach the server, and the assertion also keeps the index below in
    // range.
    ASSERT_EQ(relay.server.requests().size(), 1);
    EXPECT_TRUE(relay.server.requests()[0].body.contains("Make both squares green"));
    EXPECT_TRUE(view.afterCard()->isVisibleTo(&view));
    EXPECT_TRUE(view.afterCard()->hasImage());
    ASSERT_TRUE(view.qualityReview());
    EXPECT_TRUE(view.costHistory()->isVisibleTo(&view));
    EXPECT_EQ(view.costHistory()->latest()->text(), QStringLiteral("Latest request: $0.002000 USD · Ready for review"));
    QPushButton* apply = view.planReview()->applyButton();
    ASSERT_TRUE(apply->isEnabled());

    QTest::mouseClick(apply, Qt::LeftButton);
    ASSERT_TRUE(AIFlowTest::settle([&] { return !flow->busy; }));
    view.refresh();

    ASSERT_FALSE(flow->error) << flow->error->toStdString();
    StitchDocument* version = store.active();
    ASSERT_TRUE(version);
    // Applying must leave the source as it was and add a second document, so the active one has to
    // differ and the store has to hold two.
    ASSERT_NE(version, source);
    EXPECT_EQ(store.documents().size(), 2);
    EXPECT_EQ(view.controller()->current(), version);
    EXPECT_EQ(view.designName()->text(), version->name());
    EXPECT_EQ(view.heading()->text(), QStringLiteral("Refine this version"));
    EXPECT_TRUE(view.promptEditor()->toPlainText().isEmpty());
    EXPECT_TRUE(view.appliedCard()->isVisibleTo(&view));
    EXPECT_EQ(view.afterCard()->title(), QStringLiteral("Applied version"));
    EXPECT_TRUE(view.qualityReview()) << "the stitch check stays after applying";
    EXPECT_FALSE(view.planReview());

    // Applying already made the version active. Going back to the source first means the button
    // has a real change to make; otherwise the next check would pass without it.
    store.setActiveID(source->id());
    QTest::mouseClick(view.openVersionButton(), Qt::LeftButton);
    EXPECT_EQ(store.activeID(), version->id());
    EXPECT_FALSE(view.isVisible());
}

TEST(AIAssistantView, LooksComplete)
{
    SheetFixture f;
    f.relay.answers.push_back(AIFlowTest::reply(AIFlowTest::workflow("edit", {AIFlowTest::recolor()})));
    f.ask(QStringLiteral("Make it red"));
    ASSERT_TRUE(f.settled());
    // Both groups are opened so that their rows take part in the layout checks below.
    f.view->conversation()->group()->setExpanded(true);
    f.view->costHistory()->group()->setExpanded(true);
    QCoreApplication::processEvents();
    const QImage shot = f.view->grab().toImage();
    // The grabbed image is measured in device pixels, so the expected 900 by 800 is scaled by the
    // ratio: at 2 it is 1800 by 1600.
    EXPECT_EQ(shot.size(), QSize(900, 800) * f.view->devicePixelRatio());
    // The scroll area scrolls; it never squeezes a row below the height its text needs,
    // nor lets one run past the sheet's width.
    QWidget* content = f.view->findChild<QScrollArea*>()->widget();
    QLayout* rows = content->layout();
    // QRect's bottom is top plus height minus one: a row at 16 with height 20 ends at 35, so the
    // next may start at 36. Starting from 0 also requires the first row to sit below the top edge.
    int bottom = 0;
    for (int i = 0; i < rows->count(); ++i) {
        QLayoutItem* row = rows->itemAt(i);
        if (row->isEmpty() || row->spacerItem())
            continue;
        EXPECT_GE(row->geometry().height(), row->minimumSize().height()) << "row " << i;
        EXPECT_GT(row->geometry().top(), bottom) << "row " << i << " overlaps the one above";
        bottom = row->geometry().bottom();
    }
    for (QLabel* label : content->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(f.view.get()) || label->text().isEmpty())
            continue;
        // The height of a wrapped label depends on the width it was given, so it is asked for that
        // width; a single-line label has one natural height.
        const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        EXPECT_GE(label->height(), needed) << label->text().toStdString();
        EXPECT_LE(label->mapTo(content, QPoint(label->width(), 0)).x(), content->width()) << label->text().toStdString();
    }
    // Screenshots are written only when the variable names a folder. An ordinary run ends with the
    // checks above.
    if (qEnvironmentVariableIsSet("CORVELLO_SHOTS")) {
        shot.save(qEnvironmentVariable("CORVELLO_SHOTS") + QStringLiteral("/ai-assistant.png"));
        QScrollBar* bar = f.view->findChild<QScrollArea*>()->verticalScrollBar();
        bar->setValue(bar->maximum());
        f.view->grab().save(qEnvironmentVariable("CORVELLO_SHOTS") + QStringLiteral("/ai-assistant-end.png"));
        f.view->controller()->apply();
        ASSERT_TRUE(f.settled());
        f.view->conversation()->group()->setExpanded(true);
        f.view->costHistory()->group()->setExpanded(true);
        f.view->qualityReview()->findings()->setExpanded(true);
        QCoreApplication::processEvents();
        // A scroll bar clamps its value, so when the content has fewer than four pages the later
        // images repeat the end.
        for (int page = 0; page < 4; ++page) {
            bar->setValue(bar->minimum() + page * bar->pageStep());
            f.view->grab().save(qEnvironmentVariable("CORVELLO_SHOTS") + QStringLiteral("/ai-applied-%1.png").arg(page));
        }
    }
}
