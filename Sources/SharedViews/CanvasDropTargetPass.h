#pragma once
#include <QColor>

#include "SharedViews/CanvasPass.h"

// The rounded frame around the view while files dragged over the canvas can be dropped.
class CanvasDropTargetPass {
public:
    struct Key {
        bool shown = false;
        double width = 0; // of the view
        double height = 0;
        QColor accent;
        friend bool operator==(const Key&, const Key&) = default;
    };

    void update(const CanvasScene& scene);
    const Key& key() const { return m_key; }
    void paint(QPainter& painter) const;

private:
    Key m_key;
};
