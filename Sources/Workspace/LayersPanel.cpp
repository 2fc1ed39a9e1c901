/*
 * Paints the layer list and builds the panel around it: header, search field, notes, action bar
 * and source section. Clicks, keys and menu choices on a row go through LayerRow, the buttons
 * through LayersController; the results come back as document notices and model signals, on which
 * refresh reads the panel's texts and states again. The selection belongs to the document and is
 * read through the model's SelectedRole, while the view's own selection is switched off. The list
 * and its delegate share the hover row, and painting and mouse presses share one eye rectangle, so
 * the two sides must change together.
 */
#include "Workspace/LayersPanel.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Platform/UI/AccessibleNames.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Theme.h"
#include "Workspace/LayerRow.h"
#include "Platform/UI/Labels.h"

namespace {

using Labels::sized;

QColor withAlpha(QColor c, float alpha)
{
    // `c` is a copy, so the caller's colour keeps its own alpha. The alpha runs from 0 (clear) to
    // 1 (opaque).
    c.setAlphaF(alpha);
    return c;
}

QColor tertiary(const QPalette& palette) { return Theme::tertiaryText(palette); }

void setTextColor(QWidget* w, const QColor& color) { Theme::setTextColor(w, color); }

QToolButton* iconButton(const QString& symbol, const QString& help, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setIcon(IconRegistry::icon(symbol));
    b->setIconSize(QSize(14, 14));
    AccessibleNames::title(b, help);
    // Reached with Tab; a click leaves the focus where it was (the canvas keeps its keys).
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// A widget that paints a rounded fill behind its children: the text colour at `share`,
// taken from the palette when painted so it follows the theme.
class RoundedFill : public QWidget {
public:
    // `share` is the opacity of the fill from 0 to 1, `radius` the corner radius in widget units.
    RoundedFill(float share, double radius, QWidget* parent)
        : QWidget(parent)
        , m_share(share)
        , m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        // A small share of the text colour darkens a light theme and lightens a dark one: 0.06 of
        // black over white gives a pale grey of about 240.
        p.fillPath(path, withAlpha(palette().color(QPalette::WindowText), m_share));
    }

private:
    float m_share;
    double m_radius;
};

} // namespace

// ---- Row drawing ----

QRect LayerRowDelegate::rowRect(const QRect& itemRect)
{
    // The gap below a row is part of its item, as sizeHint adds it to the height. Taking it off
    // here leaves the painted row exactly `rowHeight` tall, and neighbouring backgrounds don't
    // touch.
    return itemRect.adjusted(sideInset, 0, -sideInset, -rowGap);
}

// Where the eye stands, for both paint and mousePressEvent. The 9 is the row's padding; a lock
// takes another 9 for the icon and 9 for the space beside it. With row.right() at 200 the eye
// starts at x 175 on an unlocked row and at 157 on a locked one. These numbers must match the
// lock's rectangle in paint, or the two icons overlap.
QRect LayerRowDelegate::eyeRect(const QRect& itemRect, bool locked)
{
    const QRect row = rowRect(itemRect);
    const int right = row.right() - 9 - (locked ? 9 + 9 : 0);
    return QRect(right - 16, row.center().y() - 8, 16, 16);
}

QSize LayerRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The same size for each row, which the list relies on when it sets uniform item sizes and
    // when its dataChanged skips a new layout.
    return QSize(200, rowHeight + rowGap);
}

void LayerRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cast is unchecked: the index must come straight from a LayersModel. A proxy model
    // between the two would make it invalid.
    const auto* model = static_cast<const LayersModel*>(index.model());
    const EmbroideryShape& shape = model->shapeAt(index.row());
    // Asked of the model, not of option.state: the view runs without a selection of its own, so
    // its state flags say nothing about the document's selection.
    const bool selected = index.data(LayersModel::SelectedRole).toBool();
    const bool hover = index.row() == m_hoverRow;
    const QPalette& palette = option.palette;
    const QRect row = rowRect(option.rect);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(row), 8, 8);
    if (selected)
        painter->fillPath(background, withAlpha(Theme::accent(), 0.12f));
    else if (hover)
        painter->fillPath(background, withAlpha(palette.color(QPalette::WindowText), 0.035f));

    const QRect content = row.adjusted(9, 9, -9, -9);
    const QRect thumb(content.left(), content.center().y() - 14, 30, 28);
    // The thumbnail is asked for at the device's pixel ratio so it stays sharp on a scaled screen;
    // a painter without a device counts as 1.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawImage(thumb.topLeft(), m_thumbnails.thumbnail(shape, thumb.size(), palette, ratio));

    // Badges on the right, then the text column takes what is left.
    int right = content.right();
    // `right` moves left past each badge drawn. With content.right() at 191 the lock covers 182 to
    // 191 and `right` becomes 173, the same edge eyeRect works out for a locked row.
    if (shape.locked) {
        const QRect lock(right - 9, content.center().y() - 5, 10, 10);
        IconRegistry::icon(QStringLiteral("lock.fill"), Theme::secondaryText(palette)).paint(painter, lock);
        right = lock.left() - 9;
    }
    // Built without a document because it is only asked how the row looks, not to act on it.
    const LayerRow info(nullptr, shape);
    if (info.showsVisibilityButton(hover)) {
        const QRect eye = eyeRect(option.rect, shape.locked);
        // The icon is drawn 2 smaller on each side than the rectangle that takes the click, so the
        // target is a little larger than the picture.
        IconRegistry::icon(info.visibilityIcon(), Theme::secondaryText(palette)).paint(painter, eye.adjusted(2, 2, -2, -2));
        right = eye.left() - 9;
    }
    // QRect::right() is the last column inside the rectangle, hence the + 1 before the 9 of
    // spacing: a thumbnail starting at 20 ends at 49 and the text starts at 59.
    const int textLeft = thumb.right() + 1 + 9;
    // In a very narrow list the badges can reach past the text's start; the width then stops at 0
    // and doesn't turn negative.
    const QRect textRect(textLeft, content.top(), std::max(right - textLeft, 0), content.height());
    const QFont nameFont = sized(option.font, 9, selected ? QFont::DemiBold : QFont::Normal);
    const QFont typeFont = sized(option.font, 7.5);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics typeMetrics(typeFont);
    // The name, a space of 2 and the stitch type are centred as one block. With line heights of 15
    // and 12 the block is 29, so it starts 13 above the centre.
    const int block = nameMetrics.height() + 2 + typeMetrics.height();
    const int top = textRect.center().y() - block / 2 + 1;
    painter->setFont(nameFont);
    painter->setPen(palette.color(QPalette::WindowText));
    painter->drawText(QRect(textRect.left(), top, textRect.width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(shape.name, Qt::ElideRight, textRect.width()));
    painter->setFont(typeFont);
    painter->setPen(Theme::secondaryText(palette));
    painter->drawText(QRect(textRect.left(), top + nameMetrics.height() + 2, textRect.width(), typeMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, LayerRow::stitchTypeText(shape.stitchType));
    // The view goes on painting other rows with this painter, so the font, pen and render hint set
    // here must not stay behind.
    painter->restore();
}

// ---- List ----

void LayersListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // Goes past QListView's own handler, which schedules a new layout of the items. Rows have one
    // fixed size, so a changed name, icon or selection needs a repaint and no layout, however
    // often the document reports changes.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

LayersListView::LayersListView(StitchDocument* document, LayersModel* model, QWidget* parent)
    : KeyedListView(parent)
    , m_document(document)
    , m_model(model)
    , m_delegate(new LayerRowDelegate(this))
{
    setModel(model);
    setItemDelegate(m_delegate);
    setUniformItemSizes(true);
    // The document holds the selection. A second one in the view could drift from it; only the
    // view's current index is used, as the place the arrow keys start from.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events arrive only while a button is held, and the hover row would
    // not follow the pointer.
    setMouseTracking(true);
    // Tab reaches the list and the arrows then select; a click selects without taking the
    // keys from the canvas.
    setFocusPolicy(Qt::TabFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    // A drag that ends as a move makes the view clear or remove the dragged row itself. Copy as
    // the default leaves the reordering to the document.
    setDefaultDropAction(Qt::CopyAction);
    // In overwrite mode the view aims a drop at the row under the pointer and not at the space
    // between two rows, which the model's canDropMimeData turns down.
    setDragDropOverwriteMode(true);
    // Lets the panel's window background show through between and behind the rows.
    viewport()->setAutoFillBackground(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex index = indexAt(pos);
        if (!index.isValid())
            return;
        QMenu* menu = menuFor(index.row(), this);
        // popup returns at once and nothing keeps the pointer, so the menu deletes itself when it
        // closes. Otherwise each right click would leave one more menu under the list.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(viewport()->mapToGlobal(pos));
    });
    // Rows gone take their thumbnails with them; rows that change places leave no row under
    // the pointer until it moves again.
    const auto forgetGone = [this] {
        // Built from the rows now listed, so a shape the search filters out counts as gone too.
        // After a removal the model's rows still index the shape list they were made for, so
        // shapeAt is valid here.
        QSet<QUuid> keep;
        for (int r = 0; r < m_model->rowCount(); ++r)
            keep.insert(m_model->shapeAt(r).id);
        m_delegate->forgetThumbnails(keep);
        setHover(-1);
    };
    connect(model, &QAbstractItemModel::modelReset, this, forgetGone);
    connect(model, &QAbstractItemModel::rowsRemoved, this, forgetGone);
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { setHover(-1); });
    connect(model, &QAbstractItemModel::rowsMoved, this, [this] { setHover(-1); });
}

// Builds the menu of one row; the caller owns it through `parent`. LayerRow decides which entries
// there are and which are enabled, and an entry with an empty title stands for a separator.
QMenu* LayersListView::menuFor(int row, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const LayerRow info(m_document, m_model->shapeAt(row));
    for (const LayerRow::MenuItem& item : info.menuItems()) {
        if (item.title.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.title);
        action->setEnabled(item.enabled);
        const LayerRow::Action what = item.action;
        // The action takes copies of the shape and of what to do, and makes a new LayerRow when
        // triggered: `info` ends with this method, and the rows may have changed while the menu
        // was open.
        connect(action, &QAction::triggered, this, [doc = m_document, shape = info.shape(), what] {
            LayerRow(doc, shape).perform(what);
        });
    }
    return menu;
}

void LayersListView::setHover(int row)
{
    // Mouse moves within one row end here, so they cause no repaint.
    if (m_delegate->hoverRow() == row)
        return;
    const int old = m_delegate->hoverRow();
    m_delegate->setHoverRow(row);
    // The list may have shrunk since the hover was set: with row 7 remembered and 5 rows left
    // there is nothing to repaint. -1 stands for no hover row.
    if (old >= 0 && old < m_model->rowCount())
        update(m_model->index(old));
    if (row >= 0)
        update(m_model->index(row));
}

void LayersListView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() && m_document) {
        // A reference into the model's list, which a toggle or a click below can replace through
        // the document's notice. Don't read it after either of them.
        const EmbroideryShape& shape = m_model->shapeAt(index.row());
        LayerRow row(m_document, shape);
        const bool hover = index.row() == m_delegate->hoverRow();
        // The same test and rectangle as in paint, so the eye reacts only where it is drawn. On a
        // row that shows none, a press in that place is an ordinary click.
        if (row.showsVisibilityButton(hover)
            && LayerRowDelegate::eyeRect(visualRect(index), shape.locked).contains(event->position().toPoint())) {
            // Returning before the base class keeps a press on the eye from changing the selection
            // or starting a drag.
            row.toggleVisibility();
            return;
        }
        row.click(event->modifiers().testFlag(Qt::ShiftModifier));
    }
    // The base class makes the pressed row current, where keyboardTarget can pick it up, and
    // prepares a possible drag.
    QListView::mousePressEvent(event);
}

void LayersListView::keyPressEvent(QKeyEvent* event)
{
    const std::optional<CursorAction> action = takeMoveKey(event);
    if (!action || !m_document || m_model->rowCount() == 0)
        return;
    const QModelIndex target = keyboardTarget(*action);
    if (!target.isValid())
        return;
    // The document's selection changes first, then the view follows. `target` is a plain index
    // used again after the click, so the click must leave the rows in their places.
    LayerRow(m_document, m_model->shapeAt(target.row())).click(false);
    // NoUpdate moves the current index without asking the view to select anything.
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
    scrollTo(target);
}

QModelIndex LayersListView::keyboardTarget(CursorAction action)
{
    // The arrows move from the selected row the list last stood on, else from the first
    // selected row shown; with no selected row shown, the first key selects the first row
    // (the last one for Up and End).
    const auto selected = [this](int row) { return m_model->index(row).data(LayersModel::SelectedRole).toBool(); };
    // The current row counts only while it is selected, as the selection can also change outside
    // the list. With rows 2 and 5 selected, a current row 5 gives 5, but a current row 3 gives 2,
    // found by the loop below. With none selected, rowReached gets -1.
    int from = currentIndex().isValid() && selected(currentIndex().row()) ? currentIndex().row() : -1;
    for (int row = 0; from < 0 && row < m_model->rowCount(); ++row)
        if (selected(row))
            from = row;
    return rowReached(action, from);
}

void LayersListView::paintEvent(QPaintEvent* event)
{
    // The rows are painted first so that the focus frame lies on top of them. Like them it goes
    // onto the viewport, not onto the list widget around it.
    QListView::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(viewport());
        Theme::paintFocusFrame(painter, viewport()->rect().adjusted(3, 0, -3, 0), palette(), 8);
    }
}

void LayersListView::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    setHover(index.isValid() ? index.row() : -1);
    QListView::mouseMoveEvent(event);
}

void LayersListView::leaveEvent(QEvent* event)
{
    setHover(-1);
    QListView::leaveEvent(event);
}

// ---- Panel ----

LayersPanel::LayersPanel(StitchDocument* document, VantorStore* store, LayersController::Hooks hooks, QWidget* parent)
    : QWidget(parent)
    , m_controller(new LayersController(document, store, std::move(hooks), this))
    , m_model(new LayersModel(document, this))
{
    // The text and identifier are copied, since the references end with the drop. The controller
    // is the context of the queued call, so the call is dropped if the controller is deleted
    // first.
    m_model->onDrop = [c = m_controller](const QString& text, const QUuid& target) {
        // The reorder runs after the drop has finished, on the main thread.
        QMetaObject::invokeMethod(c, [c, text, target] { c->drop(text, target); }, Qt::QueuedConnection);
    };
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    QVBoxLayout* stack = BoxLayouts::column(this, 0, 0);

    // Header.
    QHBoxLayout* header = BoxLayouts::row(nullptr, {18, 18, 18, 18});
    QFont headerFont = sized(font(), 8, QFont::DemiBold);
    headerFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    header->addWidget(Labels::label(QStringLiteral("LAYERS"), this, headerFont));
    header->addStretch(1);
    m_count = Labels::label(QString(), this, sized(font(), 8));
    setTextColor(m_count, tertiary(palette()));
    header->addWidget(m_count);
    stack->addLayout(header);

    // Search field.
    QHBoxLayout* searchHost = BoxLayouts::row(nullptr, {12, 0, 12, 10});
    auto* field = new RoundedFill(0.06f, 7, this);
    QHBoxLayout* searchRow = BoxLayouts::row(field, {9, 5, 9, 5}, 7);
    auto* glass = new QLabel(field);
    Theme::setSymbol(glass, QStringLiteral("magnifyingglass"), 12, Theme::Tone::tertiary);
    searchRow->addWidget(glass);
    m_search = new QLineEdit(field);
    m_search->setFrame(false);
    AccessibleNames::fieldTitle(m_search, QStringLiteral("Find an object"));
    m_search->setFont(sized(font(), 8.5));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    searchRow->addWidget(m_search, 1);
    m_clear = iconButton(QStringLiteral("xmark.circle.fill"), QStringLiteral("Clear"), field);
    m_clear->setIconSize(QSize(12, 12));
    m_clear->setVisible(false);
    searchRow->addWidget(m_clear);
    searchHost->addWidget(field);
    stack->addLayout(searchHost);
    // Typing and the clear button both go through the controller, whose searchChanged then updates
    // the field, the clear button and the model. The model's row signals lead on to refresh.
    connect(m_search, &QLineEdit::textChanged, m_controller, &LayersController::setSearch);
    connect(m_clear, &QToolButton::clicked, this, [this] { m_controller->setSearch(QString()); });
    connect(m_controller, &LayersController::searchChanged, this, [this](const QString& text) {
        // While the user types, the field already holds this text. Setting it again would move the
        // cursor to the end and clear the undo history with each letter.
        if (m_search->text() != text)
            m_search->setText(text);
        m_clear->setVisible(!text.isEmpty());
        m_model->setSearch(text);
    });

    // Object list with the stitch-version notice and the empty state.
    m_list = new LayersListView(document, m_model, this);
    AccessibleNames::describe(m_list, QStringLiteral("Layers"));
    stack->addWidget(m_list, 1);

    m_notice = new QWidget(this);
    QVBoxLayout* notice = BoxLayouts::column(m_notice, {14 + 9, 14, 14 + 9, 14}, 8);
    auto* noticeTitle = new QHBoxLayout;
    noticeTitle->setSpacing(6);
    auto* noticeIcon = new QLabel(m_notice);
    noticeIcon->setPixmap(IconRegistry::icon(QStringLiteral("point.topleft.down.curvedto.point.bottomright.up"))
                              .pixmap(QSize(12, 12)));
    noticeTitle->addWidget(noticeIcon);
    noticeTitle->addWidget(Labels::label(QStringLiteral("Editable stitch version"), m_notice, sized(font(), 8.5, QFont::Medium)));
    noticeTitle->addStretch(1);
    notice->addLayout(noticeTitle);
    auto* noticeText =
        Labels::label(QStringLiteral("Switch to point editing to move individual needle positions."), m_notice, sized(font(), 8.5));
    noticeText->setWordWrap(true);
    setTextColor(noticeText, Theme::secondaryText(palette()));
    notice->addWidget(noticeText);
    stack->addWidget(m_notice);

    m_empty = Labels::label(QStringLiteral("Your objects appear here"), this, sized(font(), 8.5));
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setContentsMargins(0, 30, 0, 0);
    setTextColor(m_empty, tertiary(palette()));
    stack->addWidget(m_empty);
    // Takes the spare height when the list is hidden. refresh finds it as the item right after
    // m_empty, so nothing may be put between the two.
    stack->addStretch(0);

    stack->addWidget(Labels::divider(this, false, Labels::Line::faint));

    // Action bar.
    QHBoxLayout* bar = BoxLayouts::row(nullptr, 16, 15);
    m_add = iconButton(QStringLiteral("plus"), QStringLiteral("Add object"), this);
    // A plain click opens the menu, so the button itself has no clicked handler.
    m_add->setPopupMode(QToolButton::InstantPopup);
    m_add->setFixedWidth(22);
    m_add->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* addMenu = new QMenu(m_add);
    addMenu->addAction(QStringLiteral("Lettering…"), m_controller, &LayersController::addText);
    addMenu->addAction(QStringLiteral("Rectangle"), m_controller, [c = m_controller] { c->addPrimitive(ShapePrimitive::rectangle); });
    addMenu->addAction(QStringLiteral("Ellipse"), m_controller, [c = m_controller] { c->addPrimitive(ShapePrimitive::ellipse); });
    addMenu->addAction(QStringLiteral("Polygon"), m_controller, [c = m_controller] { c->addPrimitive(ShapePrimitive::polygon); });
    addMenu->addAction(QStringLiteral("Border ring"), m_controller, &LayersController::addBorderRing);
    addMenu->addAction(QStringLiteral("Image…"), m_controller, &LayersController::openImage);
    m_add->setMenu(addMenu);
    bar->addWidget(m_add);
    m_duplicate = iconButton(QStringLiteral("square.on.square"), QStringLiteral("Duplicate"), this);
    connect(m_duplicate, &QToolButton::clicked, m_controller, &LayersController::duplicateSelection);
    bar->addWidget(m_duplicate);
    m_delete = iconButton(QStringLiteral("trash"), QStringLiteral("Delete"), this);
    connect(m_delete, &QToolButton::clicked, m_controller, &LayersController::deleteSelection);
    bar->addWidget(m_delete);
    bar->addStretch(1);
    m_openWindow = iconButton(QStringLiteral("macwindow.badge.plus"), QStringLiteral("Open design in another window"), this);
    connect(m_openWindow, &QToolButton::clicked, m_controller, &LayersController::openInAnotherWindow);
    bar->addWidget(m_openWindow);
    stack->addLayout(bar);

    stack->addWidget(Labels::divider(this, false, Labels::Line::faint));

    // Source section.
    QVBoxLayout* source = BoxLayouts::column(nullptr, 17, 9);
    QFont headingFont = sized(font(), 7.5, QFont::DemiBold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    m_sourceHeading = Labels::label(QString(), this, headingFont);
    setTextColor(m_sourceHeading, Theme::secondaryText(palette()));
    source->addWidget(m_sourceHeading);
    m_imageFrame = new RoundedFill(0.05f, 9, this);
    QVBoxLayout* imageLayout = BoxLayouts::column(m_imageFrame, {8, 8, 8, 8});
    m_sourceImage = new QLabel(m_imageFrame);
    m_sourceImage->setAlignment(Qt::AlignCenter);
    // The same 55 as the height refresh scales the image to; change both together.
    m_sourceImage->setFixedHeight(55);
    imageLayout->addWidget(m_sourceImage);
    source->addWidget(m_imageFrame);
    m_sourceCaption = Labels::label(QString(), this, sized(font(), 7.5));
    setTextColor(m_sourceCaption, Theme::secondaryText(palette()));
    source->addWidget(m_sourceCaption);
    m_editable = new QWidget(this);
    QHBoxLayout* editable = BoxLayouts::row(m_editable, 0, 10);
    auto* pencil = new QLabel(m_editable);
    pencil->setPixmap(IconRegistry::icon(QStringLiteral("square.and.pencil"), Theme::accent()).pixmap(QSize(18, 18)));
    editable->addWidget(pencil, 0, Qt::AlignTop);
    auto* editableText = new QVBoxLayout;
    editableText->setSpacing(3);
    editableText->addWidget(Labels::label(QStringLiteral("Editable by design"), m_editable, sized(font(), 8.5, QFont::Medium)));
    auto* hint = Labels::label(QStringLiteral("Select an object to refine it."), m_editable, sized(font(), 7.5));
    // The column is narrower on a small screen (a laptop at 150 %): the hint wraps there.
    hint->setWordWrap(true);
    setTextColor(hint, Theme::secondaryText(palette()));
    editableText->addWidget(hint);
    editable->addLayout(editableText, 1);
    source->addWidget(m_editable);
    stack->addLayout(source);

    // Without a document there are no notices, and the panel shows what the controller answers for
    // that case.
    if (document)
        document->onFieldsChanged(shownFields, this, [this] { refresh(); });
    // A search changes the rows without a notice: the list shows or gives its room.
    connect(m_model, &QAbstractItemModel::modelReset, this, &LayersPanel::refresh);
    // Moves are left out, as they don't change the number of rows and so not whether the list
    // shows.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &LayersPanel::refresh);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &LayersPanel::refresh);
    // The model filled itself in its constructor, before these connections existed, so the first
    // state has to be fetched here.
    refresh();
}

// Reads everything again from the controller and the model and keeps no record of what changed.
// One change can call it several times, even between a removal and the insertion that follows,
// when the row count is only a passing one; the last call settles the display.
void LayersPanel::refresh()
{
    m_count->setText(m_controller->countText());
    const LayersController::ListNote note = m_controller->listNote();
    m_notice->setVisible(note == LayersController::ListNote::stitchVersion);
    m_empty->setVisible(note == LayersController::ListNote::empty);
    // With no rows the list gives its room to the notes below it.
    const bool rows = m_model->rowCount() > 0;
    // Relies on the constructor having made a column the panel's own layout.
    auto* stack = static_cast<QVBoxLayout*>(layout());
    // A stretch set again lays the panel (and the window around it) out again: only a new one.
    const int listAt = stack->indexOf(m_list);
    if (stack->stretch(listAt) != (rows ? 1 : 0))
        stack->setStretch(listAt, rows ? 1 : 0);
    // The spacer's stretch is the opposite of the list's, so one of the two fills the height and
    // the action bar stays at the bottom.
    stack->setStretch(stack->indexOf(m_empty) + 1, rows ? 0 : 1);
    m_list->setVisible(rows);
    m_add->setEnabled(m_controller->canAddObjects());
    m_add->setToolTip(m_controller->addHelp());
    m_duplicate->setEnabled(m_controller->canDuplicate());
    m_delete->setEnabled(m_controller->canDelete());

    m_sourceHeading->setText(m_controller->sourceHeading());
    const QImage image = m_controller->sourceImage();
    const bool hasImage = !image.isNull();
    m_imageFrame->setVisible(hasImage);
    m_sourceCaption->setVisible(hasImage);
    m_editable->setVisible(!hasImage);
    if (hasImage) {
        m_sourceCaption->setText(m_controller->sourceCaption());
        // Copies of one QImage share a cache key, so the smooth scaling runs only for a different
        // image. The label keeps its pixmap while hidden, so the same image coming back needs no
        // new one.
        if (image.cacheKey() != m_shownImage.cacheKey()) {
            m_shownImage = image;
            const qreal ratio = devicePixelRatioF();
            // Scaled in device pixels and then marked with the ratio, so it appears at most 400 by
            // 55 and stays sharp. At a ratio of 2 the limit is 800 by 110: an image of 1200 by 800
            // becomes 165 by 110 and is shown 55 high.
            QImage scaled = image.scaled(QSize(400, 55) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            scaled.setDevicePixelRatio(ratio);
            m_sourceImage->setPixmap(QPixmap::fromImage(scaled));
        }
    }
}
