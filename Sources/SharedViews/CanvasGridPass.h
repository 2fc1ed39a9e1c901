#pragma once
#include <QColor>

#include "SharedViews/CanvasPass.h"

// The dot grid: one round dot of one point per grid point, in view points.
class CanvasGridPass {
public:
    struct Key {
        bool shown = false;
        double originX = 0; // the view position of the design's origin
        double originY = 0;
        double gap = 0;     // view points between dots
        double width = 0;   // of the view
        double height = 0;
        QColor color;
        friend bool operator==(const Key&, const Key&) = default;
    };

    void update(const CanvasScene& scene);
    const Key& key() const { return m_key; }
    void paint(QPainter& painter) const;

private:
    Key m_key;
};
