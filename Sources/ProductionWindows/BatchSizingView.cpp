/*
 * Builds the sheet's widgets once and then keeps them equal to the controller's state. A typed
 * limit or a toggled box goes to the controller through its setters, and the controller's changed
 * signal leads back to refresh, which reads every shown value again. The store's notices about
 * designs take the same path, so no widget holds a figure of its own that could go stale. The list
 * and the result rows are created anew only when a text key built from their data differs from the
 * last one. The height is fitted last, once all texts and rows are in place.
 */
#include "ProductionWindows/BatchSizingView.h"

#include <QCheckBox>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "SharedViews/ValueField.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/Theme.h"
#include "ProductionWindows/ProductionSheetParts.h"
#include "SharedViews/SheetFit.h"
#include "SharedViews/SheetHeader.h"
#include "SharedViews/MessageInView.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/PushButtons.h"
#include "Platform/UI/ScrollAreas.h"

using namespace ProductionSheetParts;

namespace {

// Empties a layout whose rows are single widgets. The boxes and labels of a row are children of
// its widget, so they go with it.
void clear(QVBoxLayout* layout)
{
    // takeAt gives the item to the caller and returns null once the layout is empty, which ends
    // the loop. Deleting the item does not delete the widget it stood for, hence the separate step
    // for the widget.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater waits for the event loop, so the old row stays a child of its host until
            // then. Hiding it takes it off the screen at once, before the new rows appear.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

// The sheet's body: as tall as its content at the sheet's width, so the sheet opens at its
// natural height; shorter when the sheet must be (a small screen, or the user shrinks it),
// and then it scrolls while the header and the buttons stay.
class BodyScroll : public QScrollArea {
public:
    // The content width is the width available inside the sheet's margins. It is passed in because
    // the size hint is asked for before the area has its final width.
    BodyScroll(int contentWidth, QWidget* parent) : QScrollArea(parent), m_contentWidth(contentWidth) {}
    QSize sizeHint() const override
    {
        const QWidget* content = widget();
        if (!content)
            return QScrollArea::sizeHint();
        // Wrapped labels make the content's height depend on its width, so the height is asked for
        // at the real width. The plain size hint could assume another line length and give a wrong
        // height.
        const int height = content->hasHeightForWidth() ? content->heightForWidth(m_contentWidth) : content->sizeHint().height();
        return QSize(m_contentWidth, height) + QSize(2 * frameWidth(), 2 * frameWidth());
    }
    // Room for a line or two of the body: the header and the buttons keep the rest.
    QSize minimumSizeHint() const override { return {m_contentWidth, 80}; }

private:
    int m_contentWidth;
};

// The body gets what the two margins leave: 590 - 2 × 28 = 534.
constexpr int sheetWidth = 590;
constexpr int sheetMargin = 28;

} // namespace

// The controller is a child of the dialog and goes with it. Its changed signal is connected only
// after all widgets exist, because refresh uses the member pointers without checking them.
BatchSizingView::BatchSizingView(VantorStore* store, QWidget* parent)
    : QDialog(parent)
    , m_controller(new BatchSizingController(store, this))
{
    setWindowTitle(QStringLiteral("Match a collection"));
    setFixedWidth(sheetWidth);
    // Sets the ticks and the preferred height before the fields and the first refresh read them.
    m_controller->appear();

    QVBoxLayout* column = BoxLayouts::column(this, sheetMargin, 20);

    column->addLayout(SheetHeader::build(this, {.symbol = QStringLiteral("ruler"),
                                                .symbolAtTop = true,
                                                .title = QStringLiteral("Match a collection"),
                                                .titleScale = 1.6,
                                                .titleWeight = QFont::DemiBold,
                                                .subtitle = QStringLiteral("Equal lettering height. Every design stays within your width limit."),
                                                .subtitleScale = 0.93,
                                                .wrapSubtitle = true,
                                                .spacing = 12})
                          .row);

    m_body = new BodyScroll(sheetWidth - 2 * sheetMargin, this);
    m_body->setFrameShape(QFrame::NoFrame);
    m_body->setWidgetResizable(true);
    m_body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollAreas::followFocus(m_body);
    auto* body = new QWidget(m_body);
    QVBoxLayout* bodyColumn = BoxLayouts::column(body, 0, 20);
    m_body->setWidget(body);
    // The stretch of 1 gives the body all spare height, and it is the part that gives way when the
    // sheet is short.
    column->addWidget(m_body, 1);

    auto* fields = new QHBoxLayout;
    fields->setSpacing(12);
    // The field holds no copy of the limit that counts: it reads through the first function and
    // writes through the second. refresh tells it when the value behind it may have moved.
    m_width = new ValueField(
        QStringLiteral("Maximum width"), [this] { return m_controller->widthInches(); },
        [this](double v) { m_controller->setWidthInches(v); }, QStringLiteral("in"), body);
    m_height = new ValueField(
        QStringLiteral("Preferred height"), [this] { return m_controller->targetHeight(); },
        [this](double v) { m_controller->setTargetHeight(v); }, QStringLiteral("in"), body);
    fields->addWidget(m_width, 1);
    fields->addWidget(m_height, 1);
    bodyColumn->addLayout(fields);

    auto* scroll = new QScrollArea(body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The same 200 caps the minimum height set in rebuildList; the two must change together.
    scroll->setMaximumHeight(200);
    m_listScroll = scroll;
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollAreas::followFocus(scroll);
    auto* listHost = new QWidget(scroll);
    m_list = BoxLayouts::column(listHost, 0, 6);
    scroll->setWidget(listHost);
    bodyColumn->addWidget(scroll);

    auto* panel = new Card(body, 12, Theme::accentTint(0.08f));
    QVBoxLayout* panelColumn = BoxLayouts::column(panel, 16, 10);
    // The headline, the refusal and the apply button start without text; refresh fills them.
    m_headline = Labels::label(QString(), panel, ProductionSheetParts::textFont(panel, TextStyle::headline));
    panelColumn->addWidget(m_headline);
    m_results = new QVBoxLayout;
    m_results->setSpacing(10);
    panelColumn->addLayout(m_results);
    m_refusal = Labels::label(QString(), panel, ProductionSheetParts::textFont(panel, TextStyle::caption));
    setTextColor(m_refusal, Theme::red());
    m_refusal->setWordWrap(true);
    panelColumn->addWidget(m_refusal);
    auto* note = Labels::label(QStringLiteral("Proportional scaling preserves the font and spacing. The common height is reduced only as needed to fit the "
                                      "widest design. The width allowance includes pull compensation and DST rounding. Check the regenerated "
                                      "plan in Machine before sewing."), panel, ProductionSheetParts::textFont(panel, TextStyle::caption), Theme::Tone::secondary);
    note->setWordWrap(true);
    panelColumn->addWidget(note);
    bodyColumn->addWidget(panel);
    // Takes the surplus when the viewport is taller than the content, so the fields and panels
    // stay together at the top.
    bodyColumn->addStretch(1);

    auto* buttons = new QHBoxLayout;
    m_cancel = PushButtons::cancel(this, this);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    m_apply = PushButtons::primary(QString(), this);
    connect(m_apply, &QPushButton::clicked, this, [this] {
        // The sheet closes only when at least one design was resized. Otherwise it stays open with
        // the choices as they were.
        if (m_controller->apply())
            accept();
    });
    buttons->addWidget(m_apply);
    column->addLayout(buttons);

    connect(m_controller, &BatchSizingController::changed, this, &BatchSizingView::refresh);
    // Names and sizes follow the designs live, the ones opened while the sheet is up included:
    // the store reports every open document's notice.
    if (store)
        connect(store, &VantorStore::objectDidChange, this, [this](const StoreChange& change) {
            // Changes to fields the sheet does not show are skipped, which spares a full refresh
            // for each of them.
            if (change.concerns(shownFields))
                refresh();
        });
    refresh();
}

// Brings every widget in line with the controller. fitHeight must come last, since it measures the
// rows and texts set before it.
void BatchSizingView::refresh()
{
    m_width->boundValueMayHaveChanged();
    m_height->boundValueMayHaveChanged();
    rebuildList();
    rebuildResults();
    m_headline->setText(m_controller->headline());
    MessageInView::show(m_refusal, m_refusal, m_controller->refusal());
    m_apply->setText(m_controller->applyLabel());
    m_apply->setEnabled(m_controller->canApply());
    fitHeight();
}

void BatchSizingView::fitHeight()
{
    // The sheet takes its content's height as rows come and go, within the room over its
    // window (a window-sized cap, not the screen share a plain adjustSize allows); beyond
    // it the body scrolls.
    layout()->activate();
    // The wanted height is never below the minimum. With a parent window it is then capped by the
    // room there, but that cap is not allowed under the minimum either: content of 900 in a room
    // of 700 gives 700, while a room of 300 with a minimum of 350 gives 350.
    int height = std::max(sizeHint().height(), minimumHeight());
    if (parentWidget())
        height = std::min(height, std::max(SheetFit::room(parentWidget()).height(), minimumHeight()));
    resize(width(), std::min(height, maximumHeight()));
}

// Works in two steps: cards are created only when the designs, their names or their order changed,
// then ticks and sizes are written into the existing cards on every call.
void BatchSizingView::rebuildList()
{
    const QList<BatchSizingController::ListRow> rows = m_controller->listRows();
    QString key;
    // Ticks and sizes are left out of the key on purpose of the second step: toggling a box then
    // keeps that very box, and its keyboard focus, instead of replacing it.
    for (const auto& r : rows)
        key += r.id.toString() + r.name + QLatin1Char('\n');
    if (key != m_listKey) {
        m_listKey = key;
        clear(m_list);
        // These lists point into the cards just cleared, so they must be emptied together with
        // them.
        m_boxes.clear();
        m_sizeLabels.clear();
        QWidget* host = m_list->parentWidget();
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.05f);
        for (const auto& r : rows) {
            auto* card = new Card(host, 8, fill);
            QHBoxLayout* line = BoxLayouts::row(card, 12, 12);
            auto* box = new QCheckBox(r.name, card);
            QFont font = box->font();
            font.setPointSizeF(font.pointSizeF() * 0.93);
            box->setFont(font);
            // A copy for the handler, because r refers to a local list that is gone when the box
            // is toggled.
            const QUuid id = r.id;
            connect(box, &QCheckBox::toggled, m_controller, [this, id](bool on) { m_controller->setSelected(id, on); });
            line->addWidget(box, 1);
            auto* size = Labels::label(QString(), card, ProductionSheetParts::textFont(card, TextStyle::caption), Theme::Tone::secondary);
            size->setFont(Labels::monospaced(size->font().pointSizeF()));
            line->addWidget(size);
            m_list->addWidget(card);
            // Boxes and labels are appended in row order, so index i in both lists belongs to
            // rows[i].
            m_boxes.append(box);
            m_sizeLabels.append(size);
        }
    }
    // As tall as the rows, up to 200 points; more rows scroll.
    m_listScroll->setMinimumHeight(std::min(m_list->parentWidget()->sizeHint().height(), 200));
    // With an unchanged key the ids and their order are unchanged too, so the index still finds
    // the right design.
    for (qsizetype i = 0; i < rows.size() && i < m_boxes.size(); ++i) {
        // Without the blocker, setChecked would emit toggled and send the controller's own state
        // back to it as if the user had clicked.
        const QSignalBlocker block(m_boxes[i]);
        m_boxes[i]->setChecked(rows[i].selected);
        m_sizeLabels[i]->setText(rows[i].sizeText);
    }
}

// Here the width text is part of the key, so a new width builds the rows again; there is no update
// in place as in the list. An unchanged key leaves the rows alone.
void BatchSizingView::rebuildResults()
{
    const QList<BatchSizingController::ResultRow> rows = m_controller->resultRows();
    QString key;
    for (const auto& r : rows)
        key += r.id.toString() + r.name + r.widthText + QLatin1Char('\n');
    if (key == m_resultKey)
        return;
    m_resultKey = key;
    clear(m_results);
    m_resultLabels.clear();
    // The panel that holds the headline also becomes the parent of the result rows.
    QWidget* host = m_headline->parentWidget();
    for (const auto& r : rows) {
        auto* line = new QWidget(host);
        QHBoxLayout* layout = BoxLayouts::row(line, {0, 0, 0, 0});
        auto* name = Labels::label(r.name, line, ProductionSheetParts::textFont(line, TextStyle::caption), Theme::Tone::secondary);
        layout->addWidget(name, 1);
        auto* width = Labels::label(r.widthText, line, ProductionSheetParts::textFont(line, TextStyle::caption), Theme::Tone::secondary);
        // Digits of equal width keep the figures of successive rows aligned.
        width->setFont(Labels::monospaced(width->font().pointSizeF()));
        layout->addWidget(width);
        m_results->addWidget(line);
        m_resultLabels.append(width);
    }
}
