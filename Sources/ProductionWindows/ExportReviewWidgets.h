#pragma once
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "Platform/UI/Theme.h"

// Small building blocks the export review sheet and its correction box share.
namespace ExportReviewWidgets {

// A panel drawn as a rounded rectangle in a translucent colour (a role of the palette at an
// opacity, so it follows the theme).
class RoundedPanel : public QWidget {
public:
    RoundedPanel(QWidget* parent, qreal radius) : QWidget(parent), m_radius(radius) {}
    // Fill with `color`, or with the palette's text colour when it is invalid, at `opacity`.
    void setFill(const QColor& color, qreal opacity)
    {
        m_color = color;
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
        fill.setAlphaF(float(m_opacity));
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        p.fillPath(shape, fill);
    }

private:
    qreal m_radius;
    QColor m_color;
    qreal m_opacity = 0.035;
};

inline QFont sized(const QWidget* w, qreal points, QFont::Weight weight = QFont::Normal)
{
    QFont f = w->font();
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

inline void setTextColor(QWidget* w, const QColor& color) { Theme::setTextColor(w, color); }

} // namespace ExportReviewWidgets
