#pragma once
#include <QColor>
#include <QWidget>

// A rounded panel filled with a tint, or with the theme's faint fill while it has none, so a
// group of controls or a notice stands apart from the sheet behind it.
class FaintPanel : public QWidget {
public:
    FaintPanel(qreal radius, QColor tint, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    QColor m_tint;
};
