/*
 * Builds the batch export sheet and keeps it in step with its controller, which holds the state.
 * Clicks go straight to controller methods; its `changed` signal comes back to refresh(), which
 * reads everything again and passes the list to rebuildCards(). Cards are built on demand through
 * LazyCards, and m_shownCards, m_cardBoxes and m_cardsKey tie the built widgets to the
 * controller's list by index. Checkboxes are set with their signals blocked, so showing state is
 * not taken for a user's choice. A finished export closes the sheet through accept(), while
 * reject() first stops what is running.
 */
#include "ProductionWindows/BatchProductionExportView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "App/VantorStore.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Theme.h"
#include "ProductionWindows/ExportReview.h"
#include "ProductionWindows/ProductionSheetParts.h"
#include "SharedViews/QtFilePanel.h"
#include "SharedViews/SheetHeader.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/PushButtons.h"
#include "Platform/UI/ScrollAreas.h"

using namespace ProductionSheetParts;
using Activity = BatchProductionExportController::Activity;

namespace {

// Auto-default is switched off because push buttons in a QDialog have it on by default, and Return
// could then press a link instead of the sheet's main button.
QPushButton* linkButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    Theme::setTone(button, Theme::Tone::accent);
    return button;
}

// Severity picks both icon and colour: info gets the circle in the secondary text colour, an error
// the red triangle, and whatever else there is the orange one.
QWidget* findingRow(const MachineWarning& finding, QWidget* parent)
{
    auto* row = new QWidget(parent);
    QHBoxLayout* line = BoxLayouts::row(row, 0, 8);
    const bool info = finding.severity == MachineWarning::Severity::info;
    QPalette palette = row->palette();
    // This is a copy of the row's palette, set to its active group so that a colour read through
    // the current group does not depend on whether the row is disabled or its window inactive at
    // this moment.
    palette.setCurrentColorGroup(QPalette::Active);
    const QColor color = info ? Theme::secondaryText(palette)
                              : (finding.severity == MachineWarning::Severity::error ? Theme::red() : Theme::orange());
    line->addWidget(symbol(info ? QStringLiteral("info.circle") : QStringLiteral("exclamationmark.triangle.fill"), 14, row, color), 0,
                    Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = Labels::label(finding.title, row, ProductionSheetParts::textFont(row, TextStyle::caption));
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    texts->addWidget(title);
    auto* message = Labels::label(finding.message, row, ProductionSheetParts::textFont(row, TextStyle::caption), Theme::Tone::secondary);
    message->setWordWrap(true);
    texts->addWidget(message);
    line->addLayout(texts, 1);
    return row;
}

} // namespace

// The controller is a child of the dialog and is created before the body runs, so the connections
// below can use it directly. Without a panel, the file dialog gets this sheet as its parent.
// Widgets that refresh() touches must all exist before the first refresh() at the end.
BatchProductionExportView::BatchProductionExportView(VantorStore* store, std::shared_ptr<FilePanel> panel, QWidget* parent)
    : QDialog(parent)
    , m_controller(new BatchProductionExportController(store, panel ? panel : std::make_shared<QtFilePanel>(this), this))
{
    setWindowTitle(QStringLiteral("Batch production export"));
    setFixedSize(790, 700);

    QVBoxLayout* column = BoxLayouts::column(this, 26, 18);

    column->addLayout(SheetHeader::build(this, {.symbol = QStringLiteral("shippingbox"),
                                                .symbolSize = 30,
                                                .symbolAtTop = true,
                                                .title = QStringLiteral("Batch production export"),
                                                .titleScale = 1.6,
                                                .titleWeight = QFont::DemiBold,
                                                .subtitle = QStringLiteral("Review the open designs and publish one complete production folder."),
                                                .spacing = 12})
                          .row);

    auto* bar = new QHBoxLayout;
    m_selection = Labels::label(QString(), this, ProductionSheetParts::textFont(this, TextStyle::headline));
    bar->addWidget(m_selection);
    bar->addStretch();
    m_selectAll = linkButton(QStringLiteral("Select all"), this);
    m_clear = linkButton(QStringLiteral("Clear"), this);
    m_refresh = PushButtons::plain(IconRegistry::icon(QStringLiteral("arrow.clockwise")), QStringLiteral("Refresh review"), this);
    connect(m_selectAll, &QPushButton::clicked, m_controller, &BatchProductionExportController::selectAll);
    connect(m_clear, &QPushButton::clicked, m_controller, &BatchProductionExportController::clearSelection);
    // Passing true keeps the user's current choice of designs, whereas appear() starts with false
    // and selects afresh.
    connect(m_refresh, &QPushButton::clicked, m_controller, [this] { m_controller->refresh(true); });
    bar->addWidget(m_selectAll);
    bar->addWidget(m_clear);
    bar->addWidget(m_refresh);
    column->addLayout(bar);

    // Reviews and the export run in the background; this row shows how far they are.
    m_progressRow = new QWidget(this);
    QHBoxLayout* progressLine = BoxLayouts::row(m_progressRow, {0, 0, 0, 0});
    m_progressText = Labels::label(QString(), m_progressRow, ProductionSheetParts::textFont(m_progressRow, TextStyle::callout), Theme::Tone::secondary);
    progressLine->addWidget(m_progressText);
    m_progress = new QProgressBar(m_progressRow);
    m_progress->setTextVisible(false);
    progressLine->addWidget(m_progress, 1);
    m_stop = PushButtons::plain(QStringLiteral("Stop"), m_progressRow);
    connect(m_stop, &QPushButton::clicked, m_controller, &BatchProductionExportController::stop);
    progressLine->addWidget(m_stop);
    column->addWidget(m_progressRow);

    m_listStack = new QStackedWidget(this);
    m_listStack->setMinimumHeight(260);
    m_empty = ProductionSheetParts::emptyState(QStringLiteral("No open designs"), QStringLiteral("square.stack"),
                                               QStringLiteral("Open projects before creating a production batch."), m_listStack);
    // Page order matters: refresh() switches by number, 0 for this empty state and 1 for the
    // scrolling cards added below.
    m_listStack->addWidget(m_empty);
    auto* scroll = ScrollAreas::frameless(m_listStack, Qt::ScrollBarAlwaysOn);
    m_cardsPage = scroll;
    auto* cardsHost = new QWidget(scroll);
    QVBoxLayout* cardsColumn = BoxLayouts::column(cardsHost, {0, 0, 8, 0}, 10);
    // The cards get a layout of their own inside the column, so the stretch that pushes a short
    // list to the top is not among the items LazyCards is given.
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(10);
    cardsColumn->addLayout(m_cards);
    cardsColumn->addStretch();
    scroll->setWidget(cardsHost);
    m_listStack->addWidget(scroll);
    m_lazy = new LazyCards(scroll, m_cards, this);
    // The list takes the stretch, so in a sheet of fixed size it gives up height when the progress
    // row, the acknowledgement or the blocked line appears, down to its minimum of 260.
    column->addWidget(m_listStack, 1);

    auto* caption = Labels::label(QStringLiteral("This review uses captured project revisions. Refresh after editing a design. Each package includes its DST, "
                                         "thread guide, operator report, editable project, and checksum manifest."), this, ProductionSheetParts::textFont(this, TextStyle::caption), Theme::Tone::secondary);
    caption->setWordWrap(true);
    column->addWidget(caption);

    m_acknowledge = new QCheckBox(this);
    QFont callout = m_acknowledge->font();
    callout.setPointSizeF(callout.pointSizeF() * 0.93);
    m_acknowledge->setFont(callout);
    connect(m_acknowledge, &QCheckBox::toggled, m_controller, &BatchProductionExportController::setAcknowledged);
    column->addWidget(m_acknowledge);
    m_blocked = Labels::label(QString(), this, ProductionSheetParts::textFont(this, TextStyle::caption));
    setTextColor(m_blocked, Theme::orange());
    m_blocked->setWordWrap(true);
    column->addWidget(m_blocked);
    column->addWidget(Labels::divider(this));

    auto* footer = new QHBoxLayout;
    footer->addWidget(Labels::label(QStringLiteral("Existing batches are preserved."), this, ProductionSheetParts::textFont(this, TextStyle::caption), Theme::Tone::secondary));
    footer->addStretch();
    m_cancel = PushButtons::cancel(this, this);
    footer->addWidget(m_cancel);
    m_export = PushButtons::primary(QString(), this);
    connect(m_export, &QPushButton::clicked, m_controller, &BatchProductionExportController::exportBatch);
    footer->addWidget(m_export);
    column->addLayout(footer);
    m_lazy->setFollowers({m_acknowledge, m_cancel, m_export});

    connect(m_controller, &BatchProductionExportController::changed, this, &BatchProductionExportView::refresh);
    connect(m_controller, &BatchProductionExportController::exported, this, [this] {
        // The sheet goes away; the message with the batch folder's path stays over the window.
        QWidget* window = parentWidget();
        // Parent and folder are read before accept(), since closing the sheet can set off handlers
        // that do away with it. An empty URL is not a local file, so no message follows then.
        const QUrl written = m_controller->exportedTo();
        accept();
        if (written.isLocalFile())
            ExportReview::confirmBatchExport(window, written);
    });
    // The first refresh() fills the labels and hides the rows that do not apply yet. appear()
    // comes last, when `changed` is already connected, so no update from the capture it starts is
    // missed.
    refresh();
    m_controller->appear();
}

// QDialog routes Escape and the window's close button through here as well, so this one override
// covers them. accept() does not pass through it.
void BatchProductionExportView::reject()
{
    // Closing the sheet stops whatever it still runs; a batch being written is abandoned
    // in its staging folder, which never replaces anything.
    m_controller->stop();
    QDialog::reject();
}

// Runs on every `changed` and sets each widget from the controller's present state, with nothing
// carried over from the last call, so it may run any number of times in a row.
void BatchProductionExportView::refresh()
{
    const Activity activity = m_controller->activity();
    const bool idle = activity == Activity::idle;
    m_selection->setText(m_controller->selectionText());
    m_selectAll->setEnabled(idle);
    m_clear->setEnabled(idle);
    m_refresh->setEnabled(idle);
    m_progressRow->setVisible(!idle);
    m_progressText->setText(m_controller->progressText());
    // A capture with a known total gives a measured bar, such as 3 of 8. The range is set first
    // because QProgressBar ignores a value outside its range. An export, or a capture whose total
    // is still 0, gets the range 0 to 0, which Qt draws as a busy indicator.
    if (activity == Activity::capturing && m_controller->progressTotal() > 0) {
        m_progress->setRange(0, m_controller->progressTotal());
        m_progress->setValue(m_controller->progressDone());
    } else {
        m_progress->setRange(0, 0);
    }
    rebuildCards();
    m_listStack->setCurrentIndex(m_controller->snapshots().isEmpty() ? 0 : 1);
    // The cards wait while a review or the export runs; the empty state has nothing to wait
    // and keeps the sheet's own text colours, not the dimmed ones of a disabled control.
    m_cardsPage->setEnabled(idle);

    const qsizetype warnings = m_controller->warningCount();
    m_acknowledge->setVisible(warnings >= 1);
    m_acknowledge->setEnabled(idle);
    m_acknowledge->setText(m_controller->acknowledgementText());
    {
        // Without the blocker, setChecked() would emit toggled and call setAcknowledged() as if
        // the user had clicked, from within a refresh.
        const QSignalBlocker block(m_acknowledge);
        m_acknowledge->setChecked(m_controller->acknowledged());
    }
    m_export->setText(m_controller->exportLabel());
    m_export->setEnabled(m_controller->exportEnabled());
    const QString blocked = m_controller->exportBlockedText();
    m_blocked->setText(blocked);
    m_blocked->setVisible(!blocked.isEmpty());
}

// Rebuilds the cards only when their content or layout can differ, and otherwise just updates the
// ticks. The key joins each id with + or - for expanded, then the capture time: two designs with
// the first open give "{id1}+{id2}-" and the time. Selection is left out on purpose, so ticking a
// box does not throw the cards away. Anything new that buildCard() shows and that can change
// without a new capture must go into the key.
void BatchProductionExportView::rebuildCards()
{
    const QList<BatchProductionExportController::Card> cards = m_controller->cards();
    QString key;
    for (const auto& c : cards)
        key += c.id.toString() + (c.expanded ? QStringLiteral("+") : QStringLiteral("-"));
    // The same designs captured again may have other findings, so the time must change the key.
    // Seventeen significant digits keep any two different doubles apart.
    if (!m_controller->snapshots().isEmpty())
        key += QString::number(m_controller->snapshots().first().capturedAt.secondsSinceReference, 'g', 17);
    // Stored even when the key is unchanged, because the builder below reads this member later and
    // must find the current selection for a card that is built late.
    m_shownCards = cards;
    if (key != m_cardsKey) {
        m_cardsKey = key;
        // The old boxes belong to cards about to be replaced. The list must be empty before the
        // reset, as buildCard() appends to it and positions have to start again from 0.
        m_cardBoxes.clear();
        m_lazy->reset(cards.size(), [this](qsizetype i) -> QWidget* {
            const QList<BatchProductionSnapshot>& snapshots = m_controller->snapshots();
            // The builder can run after this call returns, so the index is checked against both
            // lists as they are at that time.
            if (i >= m_shownCards.size() || i >= snapshots.size())
                return nullptr;
            QWidget* card = buildCard(m_shownCards[i], snapshots[i], m_cards->parentWidget());
            // buildCard() has already connected the box and appended it last. Blocking its signals
            // keeps the initial tick from reaching setSelected().
            const QSignalBlocker block(m_cardBoxes.last());
            m_cardBoxes.last()->setChecked(m_shownCards[i].selected);
            return card;
        });
    }
    // Stops at the shorter list: with 20 cards of which 6 are built, 6 boxes are updated and the
    // other 14 get their tick from the builder. Box i must therefore belong to card i, which holds
    // as long as cards are built in list order.
    for (qsizetype i = 0; i < cards.size() && i < m_cardBoxes.size(); ++i) {
        const QSignalBlocker block(m_cardBoxes[i]);
        m_cardBoxes[i]->setChecked(cards[i].selected);
    }
}

// Builds one card and, as a side effect, appends its checkbox to m_cardBoxes, so it has to be
// called once per card and in list order. The box is returned unticked; the caller sets it. Texts
// come from the card, the finding rows from the snapshot, so both must describe the same design.
QWidget* BatchProductionExportView::buildCard(const BatchProductionExportController::Card& c, const BatchProductionSnapshot& snapshot,
                                              QWidget* parent)
{
    auto* card = new Card(parent, 12);
    QVBoxLayout* column = BoxLayouts::column(card, 16, 10);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    auto* box = new QCheckBox(c.name, card);
    QFont headline = box->font();
    headline.setWeight(QFont::DemiBold);
    box->setFont(headline);
    // Copied because the handlers below outlive `c`, which refers to an entry of m_shownCards that
    // the next refresh replaces.
    const QUuid id = c.id;
    connect(box, &QCheckBox::toggled, m_controller, [this, id](bool on) { m_controller->setSelected(id, on); });
    m_cardBoxes.append(box);
    top->addWidget(box, 1);
    const QColor stateColor = c.ready ? Theme::green() : Theme::orange();
    top->addWidget(symbol(c.ready ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.triangle.fill"), 14, card,
                          stateColor));
    auto* state = Labels::label(c.ready ? QStringLiteral("Ready") : QStringLiteral("Needs attention"), card, ProductionSheetParts::textFont(card, TextStyle::caption));
    setTextColor(state, stateColor);
    top->addWidget(state);
    column->addLayout(top);

    auto* counts = new QHBoxLayout;
    counts->setSpacing(18);
    QStringList figures;
    if (c.sizeText)
        figures << *c.sizeText;
    figures << c.stitchText << c.blocksText;
    for (const QString& figure : figures)
        counts->addWidget(Labels::label(figure, card, ProductionSheetParts::textFont(card, TextStyle::caption), Theme::Tone::secondary));
    counts->addStretch();
    column->addLayout(counts);

    if (c.captureError) {
        auto* error = Labels::label(*c.captureError, card, ProductionSheetParts::textFont(card, TextStyle::callout));
        setTextColor(error, Theme::red());
        error->setWordWrap(true);
        column->addWidget(error);
    }

    if (c.disclosureText) {
        auto* disclosure = new QToolButton(card);
        disclosure->setText(*c.disclosureText);
        disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        disclosure->setArrowType(c.expanded ? Qt::DownArrow : Qt::RightArrow);
        disclosure->setAutoRaise(true);
        QFont caption = disclosure->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.82);
        disclosure->setFont(caption);
        // The handler asks for the opposite of the state this card was built with. That stays
        // right because expansion is part of the key, so a change builds a new card with a new
        // handler.
        const bool open = c.expanded;
        connect(disclosure, &QToolButton::clicked, m_controller, [this, id, open] { m_controller->setExpanded(id, !open); });
        column->addWidget(disclosure, 0, Qt::AlignLeft);
        // Finding rows are created for open cards only; a closed card has just the disclosure
        // button, and opening it goes through a rebuild.
        if (c.expanded) {
            auto* findings = new QWidget(card);
            QVBoxLayout* list = BoxLayouts::column(findings, {0, 8, 0, 0}, 10);
            for (const MachineWarning& finding : snapshot.assessment.findings)
                list->addWidget(findingRow(finding, findings));
            column->addWidget(findings);
        }
    }
    return card;
}
