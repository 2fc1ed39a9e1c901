/*
 * Builds the library dialog and keeps it in step with its controller. User input goes to the
 * controller, whose changed signal leads back to refresh, which rereads the recovery state, search
 * text, filtered projects and workspace cards. Recent projects are painted by a delegate inside a
 * list view, while open workspaces are real buttons that are rebuilt only when their content
 * differs. Column layout runs separately, on resize events, and shares its card measurements with
 * the delegate, so sizes and painting have to change together.
 */
#include "Workspace/ProjectLibraryView.h"

#include <algorithm>

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Platform/UI/AccessibleNames.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/RowLists.h"
#include "Platform/UI/Theme.h"
#include "Platform/UI/PushButtons.h"
#include "Platform/UI/ScrollAreas.h"
#include "Workspace/ProjectLibraryModel.h"
#include "SharedViews/SheetHeader.h"
#include "SharedViews/MessageInView.h"

namespace {

using Labels::Style;

// Shared by the delegate and layoutGrid; a value changed here alters both the cell size and what
// is painted inside it.
constexpr int minimumCardWidth = 225;
constexpr int gridSpacing = 14;
constexpr int cardPadding = 14;
constexpr int thumbnailHeight = 80;

// Takes over a label made without a parent and puts it beside a 16 pixel icon. An invalid colour,
// the default, selects the icon's untinted form. Top alignment keeps the icon at the first line
// when the text wraps.
QWidget* iconRow(const QString& symbol, QLabel* text, QWidget* parent, const QColor& color = {})
{
    auto* row = new QWidget(parent);
    QHBoxLayout* h = BoxLayouts::row(row, {0, 0, 0, 0});
    auto* icon = new QLabel(row);
    icon->setPixmap((color.isValid() ? IconRegistry::icon(symbol, color) : IconRegistry::icon(symbol)).pixmap(16, 16));
    h->addWidget(icon, 0, Qt::AlignTop);
    text->setParent(row);
    text->setWordWrap(true);
    h->addWidget(text, 1);
    return row;
}

// Expects a font sized in points, since pointSizeF() returns -1 for one sized in pixels.
QFont scaled(QFont font, qreal scale, bool bold = false)
{
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    return font;
}

// A recent-project card: the thumbnail (or the document icon) in a box 80 high, the name,
// the job summary when there is one, the date and the folder.
class RecentCardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Adds up exactly what paint stacks: padding, thumbnail, then name, summary, date and folder
    // with 8 between neighbours. The fixed parts come to 28 + 80 + 4 * 8 = 140, so line heights of
    // 16, 14 and 13 give 140 + 16 + 14 + 26 = 196. The summary's line is counted even for a
    // project without one, which keeps all cards equally tall. A line added to paint needs its
    // height added here.
    static int cardHeight(const QFont& base)
    {
        const QFontMetrics headline(scaled(base, 1.0, true));
        const QFontMetrics caption(scaled(base, 0.85));
        const QFontMetrics caption2(scaled(base, 0.8));
        return 2 * cardPadding + thumbnailHeight + 8 + headline.height() + 8 + caption.height() + 8 + 2 * caption2.height() + 8;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The view uses one painter for all its items, so pen, font and render hint are put back
        // at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Half the spacing is taken off each side of the cell, so two touching cells show cards 14
        // apart; a cell 248 wide holds a card 234 wide.
        const QRect card = option.rect.adjusted(gridSpacing / 2, gridSpacing / 2, -gridSpacing / 2, -gridSpacing / 2);
        QPainterPath shape;
        shape.addRoundedRect(card, 12, 12);
        QColor fill = Theme::faintFill(option.palette);
        // darker() with a factor below 100 lightens, so hovering brightens the card in a dark
        // theme and darkens it in a light one.
        if (option.state & QStyle::State_MouseOver)
            fill = fill.darker(Theme::isDark(option.palette) ? 70 : 110);
        painter->fillPath(shape, fill);

        const QRect content = card.adjusted(cardPadding, cardPadding, -cardPadding, -cardPadding);
        const QRect box(content.left(), content.top(), content.width(), thumbnailHeight);
        const QImage image = index.data(ProjectLibraryModel::ThumbnailRole).value<QImage>();
        if (!image.isNull()) {
            // Fits the whole image into the box without distortion, enlarging small ones too: 400
            // x 200 in a box 197 x 80 becomes 160 x 80.
            const QSize fitted = image.size().scaled(box.size(), Qt::KeepAspectRatio);
            // QRect::center() rounds down for even sizes, and the + 1 makes up for it: in a box 80
            // high starting at 0 the centre is 39, so an image 80 high starts at 39 - 40 + 1 = 0.
            const QRect target(box.center().x() - fitted.width() / 2 + 1, box.center().y() - fitted.height() / 2 + 1, fitted.width(),
                               fitted.height());
            painter->drawImage(target, image);
        } else {
            IconRegistry::icon(QStringLiteral("doc.richtext"), Theme::secondaryText(option.palette))
                .paint(painter, box.adjusted(0, 12, 0, -12), Qt::AlignLeft | Qt::AlignVCenter);
        }

        // bottom() is the last row inside the box, hence the + 1 before the gap of 8: a box
        // starting at 0 ends at 79 and the name starts at 88.
        int y = box.bottom() + 1 + 8;
        // Draws one elided line at y and moves y below it, so the order of the calls is the order
        // on the card.
        const auto line = [&](const QString& text, const QFont& font, const QColor& color) {
            const QFontMetrics metrics(font);
            painter->setFont(font);
            painter->setPen(color);
            painter->drawText(QRect(content.left(), y, content.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(text, Qt::ElideRight, content.width()));
            y += metrics.height() + 8;
        };
        const QColor primary = option.palette.color(QPalette::Text);
        // The folder line is read to tell two designs of one name apart: it takes the secondary
        // colour like the date above it; a fainter one fell below readable contrast on the card.
        const QColor secondary = Theme::secondaryText(option.palette);
        line(index.data(ProjectLibraryModel::NameRole).toString(), scaled(option.font, 1.0, true), primary);
        const QString summary = index.data(ProjectLibraryModel::SummaryRole).toString();
        // Without a summary the date and folder move up and the spare room stays at the bottom of
        // the card.
        if (!summary.isEmpty())
            line(summary, scaled(option.font, 0.85), secondary);
        line(index.data(ProjectLibraryModel::DateRole).toString(), scaled(option.font, 0.8), secondary);
        line(index.data(ProjectLibraryModel::FolderRole).toString(), scaled(option.font, 0.8), secondary);
        painter->restore();
    }

    // Independent of the index, which the grid's uniform item sizes require.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {minimumCardWidth + gridSpacing, cardHeight(option.font) + gridSpacing};
    }
};

} // namespace

ProjectLibraryView::ProjectLibraryView(VantorStore* store, QWidget* parent)
    : QDialog(parent)
    , m_controller(new ProjectLibraryController(store, this))
    , m_model(new ProjectLibraryModel(this))
{
    setWindowTitle(tr("Project library"));
    setFixedSize(810, 640);
    QVBoxLayout* layout = BoxLayouts::column(this, 24, 18);

    const SheetHeader::Parts header = SheetHeader::build(
        this, {.symbol = QStringLiteral("square.grid.2x2"), .title = tr("Project library"), .withSubtitle = false, .doneTitle = tr("Done")});
    m_open = PushButtons::plain(tr("Open project…"), this);
    header.addTrailing(m_open);
    auto* done = header.done;
    layout->addLayout(header.row);

    m_search = new QLineEdit(this);
    AccessibleNames::fieldTitle(m_search, tr("Search designs, customers, jobs, or folders"));
    m_search->setClearButtonEnabled(true);
    layout->addWidget(m_search);

    // Made without a parent because iconRow adopts it; the text stays empty until refresh fills
    // it.
    m_recoveryMessage = Labels::text(QString(), nullptr, Style{.scale = 0.95, .secondary = true});
    m_recoveryMessageRow = iconRow(QStringLiteral("arrow.counterclockwise.circle"), m_recoveryMessage, this);
    layout->addWidget(m_recoveryMessageRow);
    m_recoveryError = Labels::text(QString(), nullptr, Style{.scale = 0.95, .color = Theme::orange()});
    m_recoveryErrorRow = iconRow(QStringLiteral("exclamationmark.triangle"), m_recoveryError, this, Theme::orange());
    layout->addWidget(m_recoveryErrorRow);
    m_archive = PushButtons::plain(tr("Archive unreadable recovery and start fresh"), this);
    m_archive->setToolTip(tr("Preserves the old files in an Unrestored folder before enabling recovery for this workspace."));
    layout->addWidget(m_archive, 0, Qt::AlignLeft);

    auto* openHeading = Labels::text(tr("OPEN WORKSPACE"), this, Style{.scale = 0.85, .bold = true, .secondary = true});
    layout->addWidget(openHeading);
    auto* cardsScroll = new QScrollArea(this);
    cardsScroll->setFrameShape(QFrame::NoFrame);
    cardsScroll->setWidgetResizable(true);
    // The bar shows only when the cards overflow; the row keeps its room either way.
    cardsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    cardsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollAreas::followFocus(cardsScroll);
    m_cardsHost = new QWidget(cardsScroll);
    m_cardsLayout = BoxLayouts::row(m_cardsHost, 0, 10);
    // The stretch stays last and pushes the cards to the left; rebuildCards inserts before it.
    m_cardsLayout->addStretch();
    cardsScroll->setWidget(m_cardsHost);
    const QFontMetrics metrics(font());
    cardsScroll->setFixedHeight(2 * 12 + metrics.height() * 2 + 6 + 8 + cardsScroll->horizontalScrollBar()->sizeHint().height());
    layout->addWidget(cardsScroll);

    layout->addWidget(Labels::divider(this));
    layout->addWidget(Labels::text(tr("RECENT PROJECTS"), this, Style{.scale = 0.85, .bold = true, .secondary = true}));

    m_recentStack = new QStackedWidget(this);
    m_grid = new QListView(m_recentStack);
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setFlow(QListView::LeftToRight);
    m_grid->setWrapping(true);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    m_grid->setUniformItemSizes(true);
    // The gaps come from the delegate's inset, so spacing here would add to them and upset the
    // column arithmetic in layoutGrid.
    m_grid->setSpacing(0);
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setMouseTracking(true);
    m_grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->viewport()->setAutoFillBackground(false);
    m_grid->setItemDelegate(new RecentCardDelegate(m_grid));
    m_grid->setModel(m_model);
    // The viewport can change size without the dialog doing so, for instance when the layout
    // settles, and the columns must follow.
    m_grid->viewport()->installEventFilter(this);
    m_recentStack->addWidget(m_grid);
    m_empty = new QWidget(m_recentStack);
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->addStretch();
    auto* emptyIcon = new QLabel(m_empty);
    emptyIcon->setPixmap(IconRegistry::icon(QStringLiteral("folder"), Theme::secondaryText(palette())).pixmap(40, 40));
    emptyLayout->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    emptyLayout->addWidget(Labels::text(tr("No matching projects"), m_empty, Style{.scale = 1.3, .bold = true}), 0, Qt::AlignHCenter);
    emptyLayout->addWidget(Labels::text(tr("Saved and opened projects appear here. Your files stay in the folders you choose."), m_empty,
                                        Style{.secondary = true}),
                           0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    m_recentStack->addWidget(m_empty);
    layout->addWidget(m_recentStack, 1);

    auto* footnote = Labels::text(tr("Recovery is stored locally. Use Save to update your project file; recovery never silently replaces "
                                     "externally changed files."),
                                  this, Style{.scale = 0.85, .secondary = true, .wrap = true});
    layout->addWidget(footnote);

    connect(done, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_open, &QPushButton::clicked, m_controller, &ProjectLibraryController::openProject);
    connect(m_archive, &QPushButton::clicked, m_controller, &ProjectLibraryController::archiveRecovery);
    // textEdited fires for typing only, so the setText call in refresh doesn't come back as a new
    // search.
    connect(m_search, &QLineEdit::textEdited, m_controller, &ProjectLibraryController::setSearch);
    connect(m_grid, &QListView::clicked, this, [this](const QModelIndex& index) {
        m_controller->openRecent(index.data(ProjectLibraryModel::PathRole).toString());
    });
    connect(m_controller, &ProjectLibraryController::dismissRequested, this, &QDialog::reject);
    // The controller passes on the store's own changes and the document changes a card shows
    // (the store reports every open document's notice).
    connect(m_controller, &ProjectLibraryController::changed, this, &ProjectLibraryView::refresh);
    // Fills the labels, grid and cards for the first time, after every widget it touches exists.
    refresh();
}

// Walks the layout from left to right. The stretch has no widget, so the cast yields null and it
// is left out.
QList<QPushButton*> ProjectLibraryView::workspaceCards() const
{
    QList<QPushButton*> cards;
    for (int i = 0; i < m_cardsLayout->count(); ++i) {
        if (auto* card = qobject_cast<QPushButton*>(m_cardsLayout->itemAt(i)->widget()))
            cards.append(card);
    }
    return cards;
}

// Copes with a null store: both recovery messages are then passed as empty optionals and the
// archive button is hidden.
void ProjectLibraryView::refresh()
{
    const VantorStore* store = m_controller->store();
    MessageInView::show(m_recoveryMessageRow, m_recoveryMessage, store ? store->recoveryMessage() : std::nullopt);
    MessageInView::show(m_recoveryErrorRow, m_recoveryError, store ? store->recoveryError() : std::nullopt);
    m_archive->setVisible(store && store->recoveryBlocked());
    // setText moves the cursor to the end, so writing back an equal text would disturb someone
    // typing in the middle of the field.
    if (m_search->text() != m_controller->search())
        m_search->setText(m_controller->search());
    m_model->setProjects(m_controller->filtered());
    // Has to follow setProjects, because the row count decides between the grid and the
    // placeholder.
    m_recentStack->setCurrentWidget(m_model->rowCount() > 0 ? static_cast<QWidget*>(m_grid) : m_empty);
    rebuildCards();
}

void ProjectLibraryView::rebuildCards()
{
    const QList<ProjectLibraryController::WorkspaceCard> cards = m_controller->workspaceCards();
    const auto same = [](const ProjectLibraryController::WorkspaceCard& a, const ProjectLibraryController::WorkspaceCard& b) {
        return a.id == b.id && a.name == b.name && a.status == b.status;
    };
    // Leaves the buttons alone when id, name and status all match in the same order, so a refresh
    // caused by a search keeps keyboard focus and scroll position. The four-iterator std::equal
    // also treats lists of different length as different.
    if (m_cardsBuilt && std::equal(cards.begin(), cards.end(), m_shownCards.begin(), m_shownCards.end(), same))
        return;
    m_cardsBuilt = true;
    m_shownCards = cards;
    RowLists::clearAboveStretch(m_cardsLayout);
    int index = 0;
    for (const ProjectLibraryController::WorkspaceCard& card : cards) {
        auto* button = new QPushButton(m_cardsHost);
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter in the search
        // field could then press a card.
        button->setAutoDefault(false);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumWidth(170);
        button->setAccessibleName(card.name);
        QVBoxLayout* column = BoxLayouts::column(button, 12, 6);
        auto* name = Labels::text(card.name, button, Style{.bold = true});
        auto* status = Labels::text(card.status, button, Style{.scale = 0.85, .secondary = true});
        // The labels cover the button, so they must let the mouse through for a click on the text
        // to count as a click on the card.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        status->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(name);
        column->addWidget(status);
        // A push button sizes itself by its own text and icon, not by a layout placed in it, so
        // the layout's hint is applied by hand. A hint 120 wide gives 170, one of 240 gives 240.
        const QSize needed = column->sizeHint();
        button->setMinimumSize(std::max(170, needed.width()), needed.height());
        const QColor fill = Theme::faintFill(palette());
        button->setStyleSheet(QStringLiteral("QPushButton { background: rgba(%1, %2, %3, %4); border: none; border-radius: 10px; }")
                                  .arg(fill.red())
                                  .arg(fill.green())
                                  .arg(fill.blue())
                                  .arg(fill.alpha()));
        // Copied for the lambda, which outlives the local list that card refers to.
        const QUuid id = card.id;
        connect(button, &QPushButton::clicked, m_controller, [this, id] { m_controller->activate(id); });
        m_cardsLayout->insertWidget(index++, button, 0, Qt::AlignTop);
        // A child added to a parent that is already visible stays hidden until shown.
        button->show();
    }
}

// Relies on m_grid existing. Qt holds back the resize event of a hidden widget until it is shown,
// so setFixedSize in the constructor doesn't lead here early.
void ProjectLibraryView::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    layoutGrid();
}

// Only observes the resize; the event still goes on to the viewport.
bool ProjectLibraryView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid->viewport() && event->type() == QEvent::Resize)
        layoutGrid();
    return QDialog::eventFilter(watched, event);
}

void ProjectLibraryView::layoutGrid()
{
    // Adaptive columns: as many cards of at least 225 as fit, widened to fill the width.
    // The list lays its cells out in its whole width less room for a vertical scroll bar,
    // whether the bar shows or not, and wraps a row when a cell would reach the last pixel of
    // that room: the cells share exactly what is left, so a full row stays one row and the
    // grid does not scroll while its rows fit.
    const int width = m_grid->maximumViewportSize().width()
        - m_grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_grid->verticalScrollBar()) - 1;
    if (width <= 0)
        return;
    // Each column counts as 225 plus a gap of 14, with one gap added to the width because the last
    // column needs none. A width of 745 gives 759 / 239 = 3 columns of 745 / 3 = 248, taking 744.
    // A width of 100 gives 0, raised to 1, which also keeps the division below valid.
    const int columns = std::max(1, (width + gridSpacing) / (minimumCardWidth + gridSpacing));
    const int cell = width / columns;
    const QSize grid(cell, RecentCardDelegate::cardHeight(m_grid->font()) + gridSpacing);
    // Setting the grid size makes the list lay itself out again, so an unchanged size is skipped
    // when both resize paths report the same change.
    if (m_grid->gridSize() != grid)
        m_grid->setGridSize(grid);
}
