#pragma once
#include <QColor>
#include <QFont>

#include "SharedViews/CanvasPass.h"

// The rulers along the top (ticks and labels) and the left edge (labels), in millimetres,
// with "mm" in their corner.
class CanvasRulerPass {
public:
    struct Key {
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
        friend bool operator==(const Key&, const Key&) = default;
    };

    void update(const CanvasScene& scene);
    const Key& key() const { return m_key; }
    void paint(QPainter& painter) const;

private:
    Key m_key;
};
