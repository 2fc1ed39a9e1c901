/*
 * Supplies text styling, a self-painted tile button and an anchored popover. The styling functions
 * derive fonts and colours from a base font, the theme or a palette, so they hold no state. The
 * tile paints its own background, focus ring, text and icon from its fill opacity and corner
 * radius, and can make child widgets invisible to the mouse so that it receives their clicks. The
 * popover places itself beside its anchor each time it is presented and reports each hide through
 * a callback.
 */
#include "AIViews/CreationWidgets.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "Platform/UI/Theme.h"

namespace CreationWidgets {

QFont font(TextStyle style, const QFont& base)
{
    QFont f = base;
    // pointSizeF() is -1 for a font sized in pixels, so 10 points stand in for it. With a 10 point
    // base, title2 becomes 14.5 points and caption 8.5.
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    const auto set = [&](qreal scale, QFont::Weight weight) {
        f.setPointSizeF(size * scale);
        f.setWeight(weight);
    };
    // There is no default case: a style added to the enum without a case here would get the base
    // font unchanged.
    switch (style) {
    case TextStyle::title2:
        set(1.45, QFont::DemiBold);
        break;
    case TextStyle::title3:
        set(1.25, QFont::Normal);
        break;
    case TextStyle::headline:
        set(1.0, QFont::DemiBold);
        break;
    case TextStyle::body:
        set(1.0, QFont::Normal);
        break;
    case TextStyle::callout:
        set(0.95, QFont::Normal);
        break;
    case TextStyle::caption:
        set(0.85, QFont::Normal);
        break;
    case TextStyle::caption2:
        set(0.78, QFont::Normal);
        break;
    }
    return f;
}

void setTextOpacity(QWidget* widget, qreal opacity)
{
    // Opacities name the tones: a translucent text would fall below a readable contrast.
    Theme::setTone(widget, opacity >= 0.85 ? Theme::Tone::primary
                       : opacity >= 0.55   ? Theme::Tone::secondary
                                           : Theme::Tone::tertiary);
}

void setTextColor(QWidget* widget, const QColor& color) { Theme::setTextColor(widget, color); }

QColor primary(const QPalette& palette, qreal opacity)
{
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(float(opacity));
    return c;
}

} // namespace CreationWidgets

CreationTileButton::CreationTileButton(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // Push buttons inside a QDialog are auto-default, so without this a tile could be triggered by
    // Enter pressed in a text field.
    setAutoDefault(false);
}

void CreationTileButton::setFillOpacity(qreal opacity)
{
    // qFuzzyCompare() compares relative to the size of its arguments and does not work against 0,
    // which is a common fill here. Adding 1 to both sides avoids that, and equal values skip the
    // repaint.
    if (qFuzzyCompare(m_fillOpacity + 1.0, opacity + 1.0))
        return;
    m_fillOpacity = opacity;
    update();
}

void CreationTileButton::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    update();
}

void CreationTileButton::passClicks(QWidget* child)
{
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The search is recursive but covers only children that exist now, so call it after the content
// has been built.
void CreationTileButton::passClicksOfContent()
{
    for (QWidget* child : findChildren<QWidget*>())
        passClicks(child);
}

// Replaces the button's normal drawing completely: fill first, then the focus ring, then icon and
// text on top.
void CreationTileButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A negative radius becomes half the height: a button 30 pixels high has a box of 29 and a
    // radius of 14.5.
    const qreal radius = m_cornerRadius < 0 ? box.height() / 2 : m_cornerRadius;
    qreal opacity = m_fillOpacity;
    // Pressed takes precedence over hover. A fill of 0.035 becomes 0.065 under the mouse and 0.095
    // when pressed, and a tile with no fill still shows up at 0.03 on hover.
    if (isEnabled() && (underMouse() || isDown()))
        opacity += isDown() ? 0.06 : 0.03;
    if (opacity > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(CreationWidgets::primary(palette(), opacity));
        painter.drawRoundedRect(box, radius, radius);
    }
    if (hasFocus()) {
        QColor focus = palette().color(QPalette::Highlight);
        focus.setAlphaF(0.7f);
        painter.setPen(QPen(focus, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
    }
    // Text and icon of a plain button (a tile's content is usually its child widgets).
    if (!text().isEmpty() || !icon().isNull()) {
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        // Text starts 10 pixels in, or after the icon plus a gap of 5: with a 16 pixel icon it
        // starts at 31.
        const QRect inner = rect().adjusted(10, 0, -10, 0);
        int x = inner.left();
        if (!icon().isNull()) {
            const QSize s = iconSize();
            icon().paint(&painter, QRect(QPoint(x, inner.center().y() - s.height() / 2), s), Qt::AlignCenter,
                         isEnabled() ? QIcon::Normal : QIcon::Disabled);
            x += s.width() + 5;
        }
        painter.setFont(font());
        painter.drawText(QRect(x, inner.top(), inner.right() - x, inner.height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text());
    }
}

// The anchor is also the parent, so it outlives the popover and m_anchor is used without a null
// check. The anchor passed in must not be null.
CreationPopover::CreationPopover(QWidget* anchor, std::function<void()> dismissed)
    : QFrame(anchor, Qt::Popup)
    , m_anchor(anchor)
    , m_dismissed(std::move(dismissed))
{
    setFrameShape(QFrame::StyledPanel);
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void CreationPopover::present()
{
    // The size must be settled first, because the position below is worked out from width() and
    // height().
    adjustSize();
    const QRect anchor(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
    QPoint at(anchor.right() + 8, anchor.center().y() - height() / 2);
    if (const QScreen* screen = m_anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // Without room on the right it moves to the left side. On an area from 0 to 1919, a 640
        // wide popover for an anchor spanning 1400 to 1499 would reach from 1507 to 2147, so it
        // goes to 1400 - 640 - 8 = 752.
        if (at.x() + width() > area.right())
            at.setX(std::max(area.left(), anchor.left() - width() - 8));
        // std::clamp() needs its upper bound to be no less than the lower one. The inner max
        // ensures that for a popover taller than the screen, which is then placed at the top.
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(at);
    show();
}

void CreationPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    if (m_dismissed)
        m_dismissed();
}

void CreationPopover::mousePressEvent(QMouseEvent* event)
{
    // A click on the anchor closes the popover and stops there: replayed, it would open it again.
    const QPoint onAnchor = m_anchor->mapFromGlobal(event->globalPosition().toPoint());
    // Written on each press, true or false, so a click elsewhere is still replayed to the widget
    // under it as Qt does by default.
    setAttribute(Qt::WA_NoMouseReplay, m_anchor->rect().contains(onAnchor));
    QFrame::mousePressEvent(event);
}
