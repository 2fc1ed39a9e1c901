/*
 * Paints a widget's whole area as one antialiased rounded rectangle.
 */
#include "Platform/UI/FaintPanel.h"

#include <QPainter>
#include <QPainterPath>

#include "Platform/UI/Theme.h"

FaintPanel::FaintPanel(qreal radius, QColor tint, QWidget* parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_tint(std::move(tint))
{
}

void FaintPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    // The palette is read on each paint, so an untinted panel follows a theme change.
    painter.fillPath(shape, m_tint.isValid() ? m_tint : Theme::faintFill(palette()));
}
