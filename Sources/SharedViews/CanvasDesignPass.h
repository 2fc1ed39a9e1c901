#pragma once
#include <QTransform>

#include "SharedViews/CanvasDesignLayer.h"
#include "SharedViews/CanvasPass.h"

// The design: the design layer (artwork, or the needle commands sewn so far) placed on the view.
class CanvasDesignPass {
public:
    struct Key {
        quint64 layer = 0; // the layer's generation: its pixels and the area it covers
        QTransform modelToView;
        double left = 0; // the view position of the layer's top-left corner
        double top = 0;
        qreal devicePixelRatio = 1;
        friend bool operator==(const Key&, const Key&) = default;
    };

    void update(const CanvasScene& scene);
    const Key& key() const { return m_key; }
    void paint(QPainter& painter) const;

private:
    CanvasDesignLayer m_layer;
    Key m_key;
};
