/*
 * Builds the assistant dialog once, with a header and an action bar around a scrolling column of
 * rows, and afterwards redraws those rows from state held elsewhere. Input goes from the widgets
 * to the panel controller, whose changed signal queues a refresh that reads the panel and its flow
 * and writes texts, images, visibility and enabled states back. The build functions must run
 * before the first refresh, because refresh uses their widgets without null checks. The plan and
 * report sections are the exception to the fixed rows: they are replaced whenever the panel's
 * generation counters move. Showing the sheet starts the panel once, and closing or destroying it
 * ends the panel once.
 */
#include "AIViews/AIAssistantView.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "AIRequests/VantorServiceSession.h"
#include "AIViews/AIAssistantPanelController.h"
#include "AIViews/AIConversationSection.h"
#include "AIViews/AIPanelWidgets.h"
#include "AIViews/AIPlanReviewSection.h"
#include "AIViews/AIPlanReviewText.h"
#include "AIViews/AIPreviewCard.h"
#include "AIViews/AIQualityReviewSection.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Platform/UI/AccessibleNames.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/Theme.h"
#include "SharedViews/MessageInView.h"
#include "SharedViews/SheetHeader.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/PushButtons.h"
#include "Platform/UI/ScrollAreas.h"

using AIPanelText::Style;

namespace {

// Works on a copy, so a shared theme colour keeps its own alpha. Opacity runs from 0 to 1: the
// cards' 0.06 is about 15 of 255.
QColor tint(const QColor& color, float opacity)
{
    QColor c = color;
    c.setAlphaF(opacity);
    return c;
}

// Replaces the single child of a slot.
void fillSlot(QWidget* slot, QWidget* child)
{
    QLayout* layout = slot->layout();
    // takeAt returns null once the layout is empty, which ends the loop, so an already empty slot
    // is fine here.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Later: the old section's own button may be the one whose click got us here.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands the layout item to the caller. Deleting it frees only the item; the widget
        // it held lives on until its deleteLater runs.
        delete item;
    }
    if (child)
        layout->addWidget(child);
    // A hidden slot takes no room in the column, so passing null removes the section together with
    // its gap.
    slot->setVisible(child != nullptr);
}

// Gives the slot the layout that fillSlot later fetches through layout() and uses unchecked. It
// starts hidden because there is no section yet.
QWidget* makeSlot(QWidget* parent)
{
    auto* slot = new QWidget(parent);
    BoxLayouts::column(slot, {0, 0, 0, 0});
    slot->setVisible(false);
    return slot;
}

} // namespace

// Callers must be ready for null, which is returned when one of the three inputs is missing. The
// constructor makes no such check, and the session is needed here only to obtain the relay calls.
AIAssistantView* AIAssistantView::make(VantorStore* store, VantorServiceSession* session, StitchDocument* document,
                                       QWidget* parent)
{
    if (!store || !session || !document)
        return nullptr;
    return new AIAssistantView(document, store, AIRelayCalls::of(session), parent);
}

// The panel controller is a child of the dialog, so Qt deletes it after the destructor body has
// run, and that body can still call it.
AIAssistantView::AIAssistantView(StitchDocument* document, VantorStore* store, AIRelayCalls relay, QWidget* parent)
    : QDialog(parent), m_panel(new AIAssistantPanelController(store, std::move(relay), document, this))
{
    setWindowTitle(QStringLiteral("Vantor AI"));
    setFixedSize(900, 800);
    QVBoxLayout* layout = BoxLayouts::column(this, 0, 0);
    layout->addWidget(buildHeader());
    layout->addWidget(Labels::divider(this));
    // The stretch of 1 gives the scrolling content all the height that the header, dividers and
    // action bar leave of the fixed 800.
    layout->addWidget(buildContent(), 1);
    layout->addWidget(Labels::divider(this));
    layout->addWidget(buildActionBar());

    connect(m_panel, &AIAssistantPanelController::changed, this, &AIAssistantView::scheduleRefresh);
    connect(m_panel, &AIAssistantPanelController::closeRequested, this, &QDialog::accept);
    // Called directly rather than queued, so the rows hold real state before the dialog is first
    // shown.
    refresh();
}

AIAssistantView::~AIAssistantView()
{
    // Taken down with its window while still open: the same ending as a close.
    if (!m_closing) {
        // A changed signal sent during disappear() merely queues a refresh with this dialog as its
        // context, and Qt drops that call once the dialog is gone.
        m_closing = true;
        m_panel->disappear();
    }
}

// The pointer is guarded, so it reads null after its section has been deleted as well as when no
// plan is pending.
AIPlanReviewSection* AIAssistantView::planReview() const { return m_planReview.data(); }
AIQualityReviewSection* AIAssistantView::qualityReview() const { return m_qualityReview.data(); }

QWidget* AIAssistantView::buildHeader()
{
    auto* header = new QWidget(this);
    const SheetHeader::Parts parts = SheetHeader::buildOn(header, {.symbol = QStringLiteral("sparkles"),
                                                                   .symbolSize = 27,
                                                                   .title = QStringLiteral("Vantor AI"),
                                                                   .titleScale = 17.0 / 13.0,
                                                                   .titleWeight = QFont::DemiBold,
                                                                   .subtitle = QStringLiteral("Describe the outcome. Refine it in conversation."),
                                                                   .titleSpacing = 4,
                                                                   .spacing = 14,
                                                                   .margins = {24, 24, 24, 24},
                                                                   .doneTitle = QStringLiteral("Done")});
    m_done = parts.done;
    // Escape rejects the dialog too: both end in done(), which cancels and discards.
    connect(m_done, &QPushButton::clicked, this, &QDialog::reject);
    return header;
}

// Creates the rows in display order, top to bottom. Texts that depend on state start empty here
// and are filled by refresh(), so a new row with changing content needs a line there too.
QWidget* AIAssistantView::buildContent()
{
    auto* scroll = ScrollAreas::frameless(this, Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget(scroll);
    m_rows = BoxLayouts::column(content, 24, 20);
    // Rows keep their natural heights; the scroll area scrolls instead of squeezing them.
    m_rows->setSizeConstraint(QLayout::SetMinimumSize);

    // 1. The design row.
    auto* design = new QHBoxLayout;
    QWidget* name = AIPanelText::iconLabel(QStringLiteral("square.stack.3d.up"), QString(), content, Style::callout, QFont::Medium);
    m_designName = AIPanelText::textOf(name);
    m_designName->setWordWrap(false);
    // An ignored width hint keeps a long design name from widening the row. The name gets what is
    // left beside the size text and is cut off rather than wrapped.
    m_designName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    design->addWidget(name, 1);
    m_designSize = AIPanelText::secondary(QString(), content, Style::callout);
    m_designSize->setFont(AIPanelText::font(m_designSize->font(), Style::callout, QFont::Normal, true));
    design->addWidget(m_designSize);
    m_rows->addLayout(design);

    // 2. The preview strip.
    auto* strip = new QHBoxLayout;
    strip->setSpacing(16);
    m_beforeCard = new AIPreviewCard(content);
    strip->addWidget(m_beforeCard, 1);
    QColor tertiary = Theme::secondaryText(palette());
    tertiary.setAlphaF(0.6f);
    m_arrow = AIPanelText::symbol(QStringLiteral("arrow.right"), 20, content, tertiary);
    strip->addWidget(m_arrow, 0, Qt::AlignVCenter);
    m_afterCard = new AIPreviewCard(content);
    // Both cards have stretch 1 and share the width equally. While this one and the arrow are
    // hidden, the first card takes the whole strip.
    strip->addWidget(m_afterCard, 1);
    m_rows->addLayout(strip);

    // 3. The notice for designs rebuilt from needle commands.
    m_stitchNotice = AIPanelText::iconLabel(QStringLiteral("point.topleft.down.curvedto.point.bottomright.up"),
                                            AIAssistantPanelController::stitchNotice(), content, Style::caption);
    AIPanelText::setColor(AIPanelText::textOf(m_stitchNotice), Theme::secondaryText(palette()));
    m_rows->addWidget(m_stitchNotice);

    // 4. The conversation.
    m_conversation = new AIConversationSection(content);
    m_rows->addWidget(m_conversation);

    // 5. The request editor.
    m_rows->addWidget(buildRequestEditor(content));

    // 6. Progress.
    m_progressRow = new QWidget(content);
    QHBoxLayout* progress = BoxLayouts::row(m_progressRow, {0, 0, 0, 0});
    auto* spinner = new QProgressBar(m_progressRow);
    // A range of 0 to 0 puts the bar into Qt's busy mode, which shows movement without a
    // percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(60, 8);
    progress->addWidget(spinner);
    m_progressText = Labels::label(QString(), m_progressRow, AIPanelText::font(m_progressRow->font(), Style::callout));
    progress->addWidget(m_progressText);
    progress->addStretch();
    m_cancel = PushButtons::plain(QStringLiteral("Cancel"), m_progressRow);
    connect(m_cancel, &QPushButton::clicked, m_panel, &AIAssistantPanelController::cancel);
    progress->addWidget(m_cancel);
    m_rows->addWidget(m_progressRow);

    // 7. The error line.
    m_error = AIPanelText::iconLabel(QStringLiteral("exclamationmark.triangle"), QString(), content, Style::callout,
                                     QFont::Normal, Theme::orange());
    m_error->setObjectName(QStringLiteral("ai-error"));
    m_rows->addWidget(m_error);

    // 8. The assistant's written answer.
    auto* answer = new RoundedCard(tint(Theme::accent(), 0.06f), 12, 16, content);
    m_assistantCard = answer;
    m_assistantText = Labels::label(QString(), answer, AIPanelText::font(answer->font(), Style::callout));
    m_assistantText->setWordWrap(true);
    // Lets the user select and copy the answer, by keyboard as well as by mouse.
    m_assistantText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    answer->body()->addWidget(m_assistantText);
    m_rows->addWidget(answer);

    // 9, 10. The plan review and the stitch check, built per plan and per report.
    m_planSlot = makeSlot(content);
    m_rows->addWidget(m_planSlot);
    m_qualitySlot = makeSlot(content);
    m_rows->addWidget(m_qualitySlot);

    // 11. The applied version.
    auto* applied = new RoundedCard(tint(Theme::green(), 0.06f), 12, 16, content);
    m_appliedCard = applied;
    auto* appliedRow = new QHBoxLayout;
    appliedRow->setSpacing(10);
    appliedRow->addWidget(AIPanelText::symbol(QStringLiteral("checkmark.circle.fill"), 18, applied, Theme::green()), 0, Qt::AlignTop);
    auto* appliedTexts = new QVBoxLayout;
    appliedTexts->setSpacing(5);
    m_appliedText = Labels::label(QString(), applied, AIPanelText::font(applied->font(), Style::callout, QFont::Medium));
    m_appliedText->setWordWrap(true);
    appliedTexts->addWidget(m_appliedText);
    QLabel* hint = AIPanelText::secondary(
        QStringLiteral("Continue the conversation here, or open the version to edit its objects and stitches."), applied,
        Style::caption);
    hint->setWordWrap(true);
    appliedTexts->addWidget(hint);
    appliedRow->addLayout(appliedTexts, 1);
    m_openVersion = new QPushButton(QStringLiteral("Open version"), applied);
    AIPanelText::makeProminent(m_openVersion);
    connect(m_openVersion, &QPushButton::clicked, m_panel, &AIAssistantPanelController::openVersion);
    appliedRow->addWidget(m_openVersion, 0, Qt::AlignTop);
    applied->body()->addLayout(appliedRow);
    m_rows->addWidget(applied);

    // 12. The cost history.
    m_costHistory = new AICostHistorySection(content);
    m_rows->addWidget(m_costHistory);

    // 13. The footnote.
    QLabel* footnote = AIPanelText::secondary(AIAssistantPanelController::footnote(), content, Style::caption);
    footnote->setWordWrap(true);
    m_rows->addWidget(footnote);
    // Takes up spare height below the footnote, so that short content stays at the top instead of
    // being spread out.
    m_rows->addStretch();

    // The scroll area takes ownership of the content. Qt expects the widget's layout to be in
    // place before this call, which is why it comes last.
    scroll->setWidget(content);
    return scroll;
}

QWidget* AIAssistantView::buildRequestEditor(QWidget* parent)
{
    auto* editor = new QWidget(parent);
    QVBoxLayout* column = BoxLayouts::column(editor, 0, 10);
    m_heading = Labels::label(QString(), editor, AIPanelText::font(editor->font(), Style::headline));
    column->addWidget(m_heading);

    m_prompt = new QPlainTextEdit(editor);
    m_prompt->setObjectName(QStringLiteral("ai-prompt"));
    m_prompt->setAccessibleName(QStringLiteral("AI edit request"));
    // The heading above the editor is its label; the editor keeps its own name.
    m_heading->setBuddy(m_prompt);
    m_prompt->setMinimumHeight(76);
    m_prompt->setMaximumHeight(100);
    // Tab moves on to the next control instead of typing a tab character, so keyboard users can
    // leave the editor.
    m_prompt->setTabChangesFocus(true);
    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(0.12f);
    // Border and padding add up to 10 px in both states, 1 + 9 unfocused and 2 + 8 focused, so the
    // text does not shift when focus changes. Change one pair and the other must follow.
    m_prompt->setStyleSheet(QStringLiteral("QPlainTextEdit#ai-prompt { border: 1px solid rgba(%1, %2, %3, %4); "
                                           "border-radius: 12px; padding: 9px; background: palette(base); } "
                                           // The field's own border shows its focus, in the theme's focus colour.
                                           "QPlainTextEdit#ai-prompt:focus { border: 2px solid palette(link); padding: 8px; }")
                                .arg(outline.red())
                                .arg(outline.green())
                                .arg(outline.blue())
                                .arg(outline.alpha()));
    // Fires for changes made in code as well as for typing, so refresh() blocks the editor's
    // signals when it writes the prompt back.
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] { m_panel->setPrompt(m_prompt->toPlainText()); });
    column->addWidget(m_prompt);

    auto* targetRow = new QHBoxLayout;
    QLabel* targetCaption = Labels::label(QStringLiteral("Target"), editor, AIPanelText::font(editor->font(), Style::body));
    targetRow->addWidget(targetCaption);
    m_target = new QComboBox(editor);
    AccessibleNames::caption(targetCaption, m_target);
    m_target->setObjectName(QStringLiteral("ai-target"));
    m_target->setMaximumWidth(360);
    m_target->setMinimumWidth(200);
    // activated comes from a user's choice and not from setCurrentIndex, so redrawing the list
    // never counts as an edit. The value is read from the item's data, since the label is just
    // display text.
    connect(m_target, &QComboBox::activated, this, [this](int index) {
        m_panel->setTarget(m_target->itemData(index).toString());
    });
    targetRow->addWidget(m_target);
    targetRow->addStretch();
    targetRow->addWidget(AIPanelText::secondary(QStringLiteral("Up to 8 editing steps"), editor, Style::caption));
    column->addLayout(targetRow);

    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(8);
    grid->setHorizontalSpacing(8);
    const auto& ideas = AIAssistantPanelController::ideas();
    for (qsizetype i = 0; i < ideas.size(); ++i) {
        // "&" would mark a shortcut letter: the titles are shown as written.
        auto* button = new QPushButton(QString(ideas[i].title).replace(QLatin1Char('&'), QStringLiteral("&&")), editor);
        button->setObjectName(ideas[i].title);
        // Without this, Qt could make an idea the dialog's default button, and Enter would then
        // replace the user's request.
        button->setAutoDefault(false);
        // An explicit small minimum overrides the one derived from the title, so a long title
        // cannot force its column wider than the other.
        button->setMinimumWidth(10);
        button->setMinimumHeight(32);
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 6px 12px; }"));
        connect(button, &QPushButton::clicked, m_panel, [this, i] { m_panel->chooseIdea(i); });
        // Fills two columns row by row: index 0 goes to row 0, column 0, and index 3 to row 1,
        // column 1. The click handler captures the index by value, so it must match the order of
        // ideas().
        grid->addWidget(button, int(i / 2), int(i % 2));
        m_ideas.append(button);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    return editor;
}

// Sits outside the scroll area, so the run button stays in view at any scroll position. Its
// enabled state is set by refresh().
QWidget* AIAssistantView::buildActionBar()
{
    auto* bar = new QWidget(this);
    QHBoxLayout* row = BoxLayouts::row(bar, {18, 18, 18, 18});
    QWidget* promise = AIPanelText::iconLabel(QStringLiteral("checkmark.shield"),
                                              QStringLiteral("Editable objects · Version history · Stitch checks"), bar, Style::caption);
    AIPanelText::setColor(AIPanelText::textOf(promise), Theme::secondaryText(palette()));
    row->addWidget(promise, 0, Qt::AlignVCenter);
    row->addStretch();
    m_run = new QPushButton(QStringLiteral("Review plan"), bar);
    m_run->setObjectName(QStringLiteral("ai-create"));
    m_run->setMinimumHeight(34);
    AIPanelText::makeProminent(m_run);
    connect(m_run, &QPushButton::clicked, m_panel, &AIAssistantPanelController::run);
    row->addWidget(m_run);
    return bar;
}

void AIAssistantView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Qt sends a show event each time the dialog is shown, for instance after being hidden. The
    // flag limits the panel's start to the first one.
    if (!m_appeared) {
        m_appeared = true;
        m_panel->appear();
        refresh();
    }
}

// Accept, reject, Escape and the window's close button all end here. The flag is set before
// disappear(), so neither a nested close nor the destructor ends the panel a second time, and the
// panel ends before the base class hides the dialog and reports the result.
void AIAssistantView::done(int result)
{
    if (!m_closing) {
        m_closing = true;
        m_panel->disappear();
    }
    QDialog::done(result);
}

// Merges bursts of changes: three signals in one turn of the event loop give one refresh, which
// sees the final state.
void AIAssistantView::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, &AIAssistantView::refresh);
}

void AIAssistantView::refresh()
{
    // Cleared first, so a change signalled while the rows are being updated queues another refresh
    // instead of being lost.
    m_refreshPending = false;
    AIAssistantController* flow = m_panel->flow();
    StitchDocument* document = m_panel->current();
    const bool busy = flow->busy;

    m_designName->setText(m_panel->designName());
    m_designSize->setText(m_panel->sizeText());

    m_beforeCard->setTitle(AIPlanReviewText::beforeTitle(flow->afterImage.has_value()));
    m_beforeCard->setImage(flow->beforeImage);
    m_arrow->setVisible(flow->afterImage.has_value());
    m_afterCard->setVisible(flow->afterImage.has_value());
    m_afterCard->setTitle(AIPlanReviewText::afterTitle(flow->pending.has_value()));
    m_afterCard->setImage(flow->afterImage);

    m_stitchNotice->setVisible(m_panel->showsStitchNotice());
    // Without a working document the list is empty, which hides both the conversation and the cost
    // history below.
    const QList<VantorAITaskRecord> tasks = document ? document->aiTasks() : QList<VantorAITaskRecord>();
    m_conversation->setVisible(!tasks.isEmpty());
    m_conversation->setTasks(tasks);

    m_heading->setText(m_panel->heading());
    // Written only when the text differs, because setPlainText resets the cursor and the undo
    // history, which would disrupt typing. The blocker keeps the flow's own text from coming back
    // through setPrompt as if the user had edited it.
    if (m_prompt->toPlainText() != flow->prompt) {
        const QSignalBlocker block(m_prompt);
        m_prompt->setPlainText(flow->prompt);
    }
    m_prompt->setEnabled(!busy);

    const auto options = m_panel->targetOptions();
    // Compares the count and then the values, stopping at the first difference. When a selection
    // adds "Selected objects", 4 items against 5 options is enough to rebuild the list; a changed
    // label alone is not.
    bool sameOptions = m_target->count() == options.size();
    for (qsizetype i = 0; sameOptions && i < options.size(); ++i)
        sameOptions = m_target->itemData(int(i)).toString() == options[i].value;
    {
        // The inner scope ends the blocking right after the update. Until then, the passing index
        // changes caused by clearing and refilling the list stay silent.
        const QSignalBlocker block(m_target);
        if (!sameOptions) {
            m_target->clear();
            for (const auto& option : options)
                m_target->addItem(option.label, option.value);
        }
        // The options always hold the chosen target (the panel keeps "Selected objects"
        // while it is chosen, even once the selection has gone).
        m_target->setCurrentIndex(m_target->findData(flow->target));
    }
    m_target->setEnabled(!busy);
    for (QPushButton* idea : m_ideas)
        idea->setEnabled(!busy);

    m_progressRow->setVisible(busy);
    m_progressText->setText(flow->progress);
    MessageInView::show(m_error, AIPanelText::textOf(m_error), flow->error);
    MessageInView::show(m_assistantCard, m_assistantText, flow->assistantMessage);

    // The shown generation starts at -1 and the panel's at 0, so the first refresh always enters
    // here. Later ones skip it until the plan changes, which leaves the section the user is
    // reading in place.
    if (m_shownPlan != m_panel->planGeneration()) {
        m_shownPlan = m_panel->planGeneration();
        AIPlanReviewSection* section = nullptr;
        if (flow->pending) {
            section = new AIPlanReviewSection(*flow->pending, m_planSlot);
            connect(section, &AIPlanReviewSection::discardRequested, m_panel, &AIAssistantPanelController::discardPlan);
            connect(section, &AIPlanReviewSection::applyRequested, m_panel, &AIAssistantPanelController::apply);
        }
        // Pointed at the new section before the old one goes, so the setBusy call below never
        // reaches a section awaiting deletion.
        m_planReview = section;
        fillSlot(m_planSlot, section);
    }
    // Outside the generation check because busy changes while the same plan stays on show, for
    // example when an apply starts.
    if (m_planReview)
        m_planReview->setBusy(busy);
    if (m_shownReport != m_panel->reportGeneration()) {
        m_shownReport = m_panel->reportGeneration();
        // Follows the plan's pattern with its own counter, so a new report does not rebuild the
        // plan section, nor the other way round.
        AIQualityReviewSection* section = flow->report ? new AIQualityReviewSection(*flow->report, m_qualitySlot) : nullptr;
        m_qualityReview = section;
        fillSlot(m_qualitySlot, section);
    }

    m_appliedCard->setVisible(flow->appliedSummary.has_value());
    // value_or supplies an empty text when nothing has been applied; reading the optional directly
    // would be invalid then.
    m_appliedText->setText(flow->appliedSummary.value_or(QString()));
    m_costHistory->setVisible(!tasks.isEmpty());
    m_costHistory->setTasks(tasks);

    // Evaluated again on every refresh, since the answer depends on the prompt, on busy and on
    // whether the document is regenerating.
    m_run->setEnabled(m_panel->canRun());
}
