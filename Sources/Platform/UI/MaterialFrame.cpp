/*
 * Paints the panel into an image and copies that image at each repaint. setMaterial drops the
 * image when the look changes, and paintEvent redraws it once its size or density no longer fits.
 */
#include "Platform/UI/MaterialFrame.h"

#include <QEvent>
#include <QPainter>

void MaterialFrame::setMaterial(const QPalette& palette, int radius)
{
    QColor c = palette.color(QPalette::Window);
    c.setAlphaF(0.86f);
    if (c == m_color && radius == m_radius)
        return;
    m_color = c;
    m_radius = radius;
    m_picture = QImage();
    update();
}

void MaterialFrame::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // The colour is invalid until the first setMaterial, so an earlier palette change sets no
    // material.
    if (event->type() == QEvent::PaletteChange && m_color.isValid())
        setMaterial(palette(), m_radius);
}

void MaterialFrame::paintEvent(QPaintEvent*)
{
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    // A 200 × 100 panel at density 1.5 needs 300 × 150 pixels; a dropped picture measures 0 × 0
    // and so fails this test.
    if (m_picture.size() != pixels || m_picture.devicePixelRatio() != dpr) {
        m_picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_picture.setDevicePixelRatio(dpr);
        m_picture.fill(Qt::transparent);
        QPainter panel(&m_picture);
        panel.setRenderHint(QPainter::Antialiasing, true);
        panel.setPen(Qt::NoPen);
        panel.setBrush(m_color);
        panel.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), m_picture);
}
