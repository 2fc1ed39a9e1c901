#pragma once
#include <QTransform>

#include "SharedViews/CanvasPass.h"

// The needle's position during playback: a dot on the last stitch sewn, above the design.
class CanvasNeedlePass {
public:
    struct Key {
        bool shown = false;
        QTransform modelToView;
        Point2D at; // millimetres
        double radius = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };

    void update(const CanvasScene& scene);
    const Key& key() const { return m_key; }
    void paint(QPainter& painter) const;

private:
    Key m_key;
};
