#pragma once
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QStaticText>

#include "SharedViews/CanvasPass.h"

// What CanvasRulerPass draws from.
struct CanvasRulerKey {
    bool shown = false;
    double width = 0; // of the view
    double height = 0;
    double scale = 1;
    double centerX = 0; // the view position of the fitted bounds' middle
    double centerY = 0;
    Point2D middle;
    QColor band;
    QColor text;
    QFont labelFont;
    QFont cornerFont;
    friend bool operator==(const CanvasRulerKey&, const CanvasRulerKey&) = default;
};

// The rulers along the top (ticks and labels) and the left edge (labels), in millimetres,
// with "mm" in their corner.
class CanvasRulerPass : public KeyedCanvasPass<CanvasRulerKey> {
public:
    // The width of the left ruler and the height of the top one, in pixels.
    static constexpr int band = 26;

    void update(const CanvasScene& scene);
    void paint(QPainter& painter) const;

private:
    // A label laid out once: a zoom or a pan shows numbers the rulers showed before, and
    // shaping each again costs a frame a good part of a millisecond.
    struct Label {
        QStaticText text;
        double advance = 0;
    };
    const Label& labelOf(double value, const QFontMetricsF& metrics) const;

    mutable QHash<QString, Label> m_labels; // in m_labelsFont
    mutable QFont m_labelsFont;
};
