/*
 * Paints the rows of a thread sequence from its model and handles their mouse, keyboard and tool
 * tip input without a widget for each row. One hidden set of widgets supplies fonts, palettes and
 * sizes; measure() takes the common row height from it, and parts() lays out a given row with it.
 * Painting, hit testing and the size hint all go through that geometry, so what is drawn and what
 * can be clicked agree. Model signals reset the cached width and, when rows come or go, the
 * pressed and hovered rows.
 */
#include "Inspector/ThreadSequenceView.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyleOptionToolButton>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>

#include "Inspector/ThreadSequenceModel.h"
#include "Platform/UI/KeptIcons.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/Theme.h"

namespace {

// The gap between the number, the colour and the text of a row.
constexpr int partGap = 9;

// The well of a row of editable colours: a tool button whose style options the view paints
// with, for the row it draws.
class Well : public QToolButton {
public:
    using QToolButton::QToolButton;
    // initStyleOption() is protected in QToolButton; this opens it to the view.
    void options(QStyleOptionToolButton* option) const { initStyleOption(option); }
};

QColor sequenceColor(const QString& hex)
{
    const ThreadColor::Rgb rgb = ThreadColor::fromHex(hex);
    return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue));
}

// A row's colours are drawn as icons on every paint: kept by colour, so that Qt's pictures of
// them are found again instead of piling up in its pixmap cache.
QIcon wellIcon(const QString& hex)
{
    return KeptIcons::icon(QStringLiteral("sequence well:") + hex, [&] {
        // Twice the 28 by 15 icon size set on the well, matching the pixel ratio of 2 below.
        QPixmap pixmap(56, 30);
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(sequenceColor(hex));
        return QIcon(pixmap);
    });
}

QPixmap circleSwatch(const QString& hex, const QColor& outline, qreal dpr)
{
    constexpr int size = 15;
    // The outline is part of the key because the same thread colour gives a different picture when
    // the palette's text colour changes.
    const QIcon swatch = KeptIcons::icon(QStringLiteral("sequence swatch:%1:%2").arg(hex, KeptIcons::colorKey(outline)), [&] {
        QPixmap pixmap(size * 2, size * 2);
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(outline, 1));
        painter.setBrush(sequenceColor(hex));
        // The half-pixel inset keeps the whole 1-wide outline inside the picture: the ellipse
        // spans 0.5 to 14.5, so its stroke spans 0 to 15.
        painter.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
        painter.end();
        return QIcon(pixmap);
    });
    return swatch.pixmap(QSize(size, size), dpr);
}

// Draws a plain-text label's text as QLabel does, in `rect` of the painter's coordinates.
void drawLabelText(QPainter& painter, const QLabel* label, const QRect& rect, const QString& text)
{
    painter.save();
    painter.setFont(label->font());
    painter.setPen(QPen(label->palette().brush(label->foregroundRole()), 1));
    // The text comes from the caller, while the label lends its font, alignment, palette and
    // enabled state. The label can therefore stay empty during painting.
    label->style()->drawItemText(&painter, rect, int(label->alignment()) | Qt::TextForceLeftToRight, label->palette(),
                                 label->isEnabled(), text, label->foregroundRole());
    painter.restore();
}

} // namespace

ThreadSequenceView::ThreadSequenceView(ThreadSequenceModel* model, bool editable, int spacing, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_editable(editable)
    , m_spacing(spacing)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // With tracking on, moves arrive while no button is held, which the hover state depends on.
    setMouseTracking(editable);
    setFocusPolicy(editable ? Qt::TabFocus : Qt::NoFocus);
    setAccessibleName(QStringLiteral("Thread sequence"));

    // The parts of one row, as a row of widgets would have them; never shown.
    m_row = new QWidget(this);
    m_row->hide();
    const QFont mono = Labels::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 8);
    m_number = Labels::atSize(QString(), m_row, 8, Theme::tertiaryText(palette()));
    m_number->setFont(mono);
    // Exactly one of m_well and m_circle is created. Later code tests m_well to tell which kind of
    // row it is dealing with.
    if (editable) {
        m_well = new Well(m_row);
        m_well->setIconSize(QSize(28, 15));
    } else {
        m_circle = new QLabel(m_row);
    }
    m_text = Labels::atSize(QString(), m_row, 8, Theme::secondaryText(palette()));
    m_text->setFont(mono);
    // Must follow the creation of the parts, and comes before any use of the row height, which is
    // 0 until now.
    measure();

    if (m_model) {
        const auto resized = [this] {
            // Keeps the current row inside the new count: row 7 becomes 2 when 3 rows remain. For
            // an empty model the inner max makes the upper bound 0, because clamp needs its bounds
            // in order.
            m_current = std::clamp(m_current, 0, std::max(0, m_model->rowCount() - 1));
            // Row numbers may now mean other entries, so a press begun before the change must not
            // activate a well on release.
            m_pressed = m_hovered = -1;
            m_widestText = -1;
            updateGeometry();
            update();
        };
        connect(m_model, &QAbstractItemModel::rowsInserted, this, resized);
        connect(m_model, &QAbstractItemModel::rowsRemoved, this, resized);
        connect(m_model, &QAbstractItemModel::modelReset, this, resized);
        connect(m_model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& first, const QModelIndex& last) {
            // A changed text may be the widest one, so the width is measured again at the next
            // size hint.
            m_widestText = -1;
            updateGeometry();
            update(rowRect(first.row()).united(rowRect(last.row())));
        });
    }
}

void ThreadSequenceView::measure()
{
    // Every row has the height of the tallest of its parts; the parts' heights do not depend
    // on the texts or colours shown.
    m_number->setText(QStringLiteral("01"));
    m_text->setText(QStringLiteral("#A8A8A8"));
    int height = std::max(m_number->sizeHint().height(), m_text->sizeHint().height());
    if (m_well) {
        m_well->setIcon(wellIcon(QStringLiteral("#A8A8A8")));
        m_colourSize = m_well->sizeHint();
        m_well->setIcon(QIcon());
    } else {
        m_circle->setPixmap(circleSwatch(QStringLiteral("#A8A8A8"), Qt::black, devicePixelRatioF()));
        m_colourSize = m_circle->sizeHint();
        m_circle->clear();
    }
    // Uses the well's or swatch's own size hint, so a style with large button margins makes every
    // row taller.
    m_rowHeight = std::max(height, m_colourSize.height());
    clearParts();
    // The cached width belongs to the old font or style.
    m_widestText = -1;
}

void ThreadSequenceView::clearParts() const
{
    // The row of widgets holds no row's texts between uses: what it shows is never read as
    // what the sequence shows.
    m_number->clear();
    m_text->clear();
}

ThreadSequenceView::RowParts ThreadSequenceView::parts(int row) const
{
    // A row outside the model gets default, empty rectangles. They contain no point, so hit tests
    // on them fail.
    RowParts p;
    const QRect line = rowRect(row);
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return p;
    const InspectorController::ThreadEntry& entry = m_model->entries()[row];
    m_number->setText(entry.number);
    m_text->setText(entry.colorText);
    // The size hints must be read before clearParts() empties the labels again.
    const int numberWidth = m_number->sizeHint().width();
    const int textWidth = m_text->sizeHint().width();
    clearParts();
    // Each row is laid out from its own number's width. With a number 12 wide and a colour part 30
    // wide, the colour starts at 12 + 9 = 21 and the text at 21 + 30 + 9 = 60.
    p.number = QRect(0, line.top(), numberWidth, m_rowHeight);
    const int x = numberWidth + partGap;
    // A tool button keeps its own height, at the top of the row; a label takes the row's.
    p.well = m_well ? QRect(x, line.top(), m_colourSize.width(), std::min(m_colourSize.height(), m_rowHeight))
                    : QRect(x, line.top(), m_colourSize.width(), m_rowHeight);
    p.text = QRect(x + m_colourSize.width() + partGap, line.top(), textWidth, m_rowHeight);
    return p;
}

void ThreadSequenceView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // Measuring comes first because the size hint is computed from the row height and colour
        // size it stores.
        measure();
        updateGeometry();
    }
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        update();
}

QSize ThreadSequenceView::sizeHint() const
{
    const int rows = m_model ? m_model->rowCount() : 0;
    if (rows == 0)
        return QSize(0, 0);
    // The gap lies between rows and not after the last: 3 rows of 20 with a spacing of 4 give 3 ×
    // 20 + 2 × 4 = 68.
    const int height = rows * m_rowHeight + (rows - 1) * m_spacing;
    // The widest row: the last number is the longest, and the longest colour text.
    if (m_widestText < 0) {
        // Length in characters stands in for width, as the text label has a fixed-pitch font. That
        // way one text is measured instead of one per row; on a tie the first is kept.
        const QList<InspectorController::ThreadEntry>& entries = m_model->entries();
        qsizetype longest = 0;
        for (qsizetype k = 1; k < entries.size(); ++k)
            if (entries[k].colorText.size() > entries[longest].colorText.size())
                longest = k;
        m_widestText = parts(int(longest)).text.width();
    }
    return QSize(parts(rows - 1).well.left() + m_colourSize.width() + partGap + m_widestText, height);
}

QSize ThreadSequenceView::minimumSizeHint() const { return sizeHint(); }

int ThreadSequenceView::rowAt(int y) const
{
    if (!m_model || y < 0)
        return -1;
    // One row plus the gap below it. With a height of 20 and a spacing of 4, y = 43 is 19 into row
    // 1 and hits it, while y = 45 is 21 into it, lies in the gap and gives -1.
    const int pitch = m_rowHeight + m_spacing;
    const int row = y / pitch;
    if (row >= m_model->rowCount() || y - row * pitch >= m_rowHeight)
        return -1;
    return row;
}

QRect ThreadSequenceView::rowRect(int row) const
{
    // Takes the full width and does not check the row against the model; callers that need a real
    // row check it themselves.
    return QRect(0, row * (m_rowHeight + m_spacing), width(), m_rowHeight);
}

QRect ThreadSequenceView::wellRect(int row) const { return parts(row).well; }

QRect ThreadSequenceView::textRect(int row) const { return parts(row).text; }

void ThreadSequenceView::paintEvent(QPaintEvent* event)
{
    if (!m_model || m_model->rowCount() == 0)
        return;
    QPainter painter(this);
    const QRect exposed = event->rect();
    const int pitch = m_rowHeight + m_spacing;
    // Limits the work to rows touching the exposed area. With a pitch of 24, an area from y = 30
    // to 70 paints rows 1 and 2.
    const int first = std::max(0, exposed.top() / pitch);
    const int last = std::min(m_model->rowCount() - 1, exposed.bottom() / pitch);
    const QList<InspectorController::ThreadEntry>& entries = m_model->entries();
    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(0.1);
    for (int row = first; row <= last; ++row) {
        const InspectorController::ThreadEntry& entry = entries[row];
        const RowParts p = parts(row);
        const QRect& well = p.well;
        drawLabelText(painter, m_number, p.number, entry.number);
        if (m_well) {
            // The single hidden button takes on this row's icon, pressed and hover state just long
            // enough for its style option to be filled from them.
            m_well->setIcon(wellIcon(entry.colorHex));
            m_well->setDown(row == m_pressed && m_pressedInside);
            m_well->setAttribute(Qt::WA_UnderMouse, row == m_hovered);
            QStyleOptionToolButton option;
            static_cast<Well*>(m_well)->options(&option);
            // The hidden button's own geometry has nothing to do with this row. The option is
            // placed at the origin, and the painter is moved to the well instead.
            option.rect = QRect(QPoint(0, 0), well.size());
            // The view holds the focus, not the hidden button, so the focus flags are added by
            // hand to the current row's option.
            if (hasFocus() && row == m_current) {
                option.state |= QStyle::State_HasFocus;
                if (window()->testAttribute(Qt::WA_KeyboardFocusChange))
                    option.state |= QStyle::State_KeyboardFocusChange;
            }
            painter.save();
            painter.translate(well.topLeft());
            painter.setFont(m_well->font());
            painter.setPen(QPen(m_well->palette().brush(m_well->foregroundRole()), 1));
            m_well->style()->drawComplexControl(QStyle::CC_ToolButton, &option, &painter, m_well);
            painter.restore();
            // Undone after each row, so that no pressed, hover or icon state is left on the shared
            // button.
            m_well->setDown(false);
            m_well->setAttribute(Qt::WA_UnderMouse, false);
            m_well->setIcon(QIcon());
        } else {
            const QPixmap swatch = circleSwatch(entry.colorHex, outline, devicePixelRatioF());
            m_circle->style()->drawItemPixmap(&painter, well, int(m_circle->alignment()), swatch);
        }
        drawLabelText(painter, m_text, p.text, entry.colorText);
    }
}

bool ThreadSequenceView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int row = rowAt(help->pos().y());
        // Only the colour text has a tip. rowAt() gives -1 without a model, so m_model is not
        // touched below in that case.
        if (row >= 0 && textRect(row).contains(help->pos())) {
            QToolTip::showText(help->globalPos(), m_model->entries()[row].colorHex, this, textRect(row));
        } else {
            QToolTip::hideText();
            // An ignored help event is offered to the parent widget, which may have a tip of its
            // own.
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

int ThreadSequenceView::wellAt(const QPoint& pos) const
{
    // Rows that can't be edited report no well, which keeps the press and hover code inactive for
    // them.
    if (!m_editable)
        return -1;
    const int row = rowAt(pos.y());
    return row >= 0 && wellRect(row).contains(pos) ? row : -1;
}

void ThreadSequenceView::updateRow(int row)
{
    // Callers pass -1 or an outdated row without checking; both are skipped here.
    if (m_model && row >= 0 && row < m_model->rowCount())
        update(rowRect(row));
}

void ThreadSequenceView::mousePressEvent(QMouseEvent* event)
{
    const int row = event->button() == Qt::LeftButton ? wellAt(event->position().toPoint()) : -1;
    if (row < 0) {
        QWidget::mousePressEvent(event);
        return;
    }
    // From here until release, m_pressed names the row where the press began, whatever well the
    // pointer moves over.
    m_pressed = row;
    m_pressedInside = true;
    setCurrent(row);
    // Needed even after setCurrent(), which returns without repainting when the row is already
    // current.
    updateRow(row);
}

void ThreadSequenceView::mouseMoveEvent(QMouseEvent* event)
{
    const int over = wellAt(event->position().toPoint());
    if (over != m_hovered) {
        // The old row is repainted to drop its hover look before the new one is stored and
        // repainted.
        updateRow(m_hovered);
        m_hovered = over;
        updateRow(m_hovered);
    }
    // A pressed well shows pressed while the pointer stays on it, as a button does.
    if (m_pressed >= 0 && m_pressedInside != (over == m_pressed)) {
        m_pressedInside = over == m_pressed;
        updateRow(m_pressed);
    }
    QWidget::mouseMoveEvent(event);
}

void ThreadSequenceView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_pressed < 0) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The row is copied and the press state cleared before the signal, so whatever the receiver
    // does, such as changing the model, finds no press in progress.
    const int row = m_pressed;
    // Pressing row 2 and releasing over row 3, or beside the wells, activates nothing.
    const bool clicked = wellAt(event->position().toPoint()) == row;
    m_pressed = -1;
    m_pressedInside = false;
    updateRow(row);
    if (clicked)
        Q_EMIT wellActivated(row);
}

void ThreadSequenceView::leaveEvent(QEvent* event)
{
    // Comes before the reset, which would lose the row to repaint.
    updateRow(m_hovered);
    m_hovered = -1;
    QWidget::leaveEvent(event);
}

void ThreadSequenceView::setCurrent(int row)
{
    if (!m_model || m_model->rowCount() == 0)
        return;
    // Arrow keys pass the neighbouring row unchecked: Up on row 0 asks for -1 and stays at 0, and
    // Down on the last row stays there.
    row = std::clamp(row, 0, m_model->rowCount() - 1);
    if (row == m_current)
        return;
    // Both rows are repainted because the focus look moves from one to the other.
    updateRow(m_current);
    m_current = row;
    updateRow(m_current);
    // Keep the chosen well in sight in the column that scrolls.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            // The area's viewport and scroll bars are also its descendants, so this checks that
            // the view is inside the content that scrolls.
            if (area->widget() && area->widget()->isAncestorOf(this)) {
                const QRect r = rowRect(row);
                const QPoint centre = mapTo(area->widget(), r.center());
                // The margin around the row's centre covers half the row plus one gap: for a
                // height of 20 and a spacing of 4 it is 14 above and below. The loop then stops at
                // this nearest scroll area.
                area->ensureVisible(centre.x(), centre.y(), 0, r.height() / 2 + m_spacing);
            }
            break;
        }
}

void ThreadSequenceView::keyPressEvent(QKeyEvent* event)
{
    if (!m_editable || !m_model || m_model->rowCount() == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up: setCurrent(m_current - 1); break;
    case Qt::Key_Down: setCurrent(m_current + 1); break;
    case Qt::Key_Home: setCurrent(0); break;
    case Qt::Key_End: setCurrent(m_model->rowCount() - 1); break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter: Q_EMIT wellActivated(m_current); break;
    // Returns past the accept() below, so a key not handled here can still reach the parent.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void ThreadSequenceView::focusInEvent(QFocusEvent* event)
{
    // The current well is drawn differently with focus, so its row is repainted here and again
    // when focus leaves.
    updateRow(m_current);
    QWidget::focusInEvent(event);
}

void ThreadSequenceView::focusOutEvent(QFocusEvent* event)
{
    updateRow(m_current);
    QWidget::focusOutEvent(event);
}
