#pragma once
#include <QRectF>
#include <QRegion>
#include <QTransform>
#include <functional>
#include <optional>
#include <utility>

#include "SharedViews/CanvasDesignLayer.h"
#include "SharedViews/CanvasPass.h"

// What CanvasDesignPass draws from.
struct CanvasDesignKey {
    quint64 layer = 0; // the layer's generation: its pixels and the area it covers
    QTransform modelToView;
    double left = 0; // the view position of the layer's top-left corner
    double top = 0;
    qreal devicePixelRatio = 1;
    friend bool operator==(const CanvasDesignKey&, const CanvasDesignKey&) = default;
};

// The design: the design layer (artwork, or the needle commands sewn so far) placed on the view.
class CanvasDesignPass : public KeyedCanvasPass<CanvasDesignKey> {
public:
    void update(const CanvasScene& scene);
    void paint(QPainter& painter) const;
    // The view pixels (device pixels) the pass draws differently since the last call, when
    // only some do (nothing: all of them may differ).
    std::optional<QRegion> takeChangedArea();
    // What the layer left for later (see CanvasDesignLayer::drawLater).
    bool hasLaterWork() const { return m_layer.hasLaterWork(); }
    bool drawLater(const StitchPathCache& stitches) { return m_layer.drawLater(stitches); }
    // See CanvasDesignLayer::setBackgroundDrawing.
    void setBackgroundDrawing(std::function<void()> ready, qsizetype minimumSegments)
    {
        m_layer.setBackgroundDrawing(std::move(ready), minimumSegments);
    }
    const CanvasDesignLayer& layer() const { return m_layer; }
    bool takeBackgroundWork() { return m_layer.takeBackgroundWork(); }

    // Where paint puts a provisional picture on a view painted in view points: each drawn
    // part of the image (image pixels) and the view rectangle it is scaled to, within the view.
    struct Placed {
        QRect from;
        QRectF to;
    };
    QList<Placed> previewPlacement() const;

private:
    CanvasDesignLayer m_layer;
    QRegion m_changedArea;
    bool m_changedAll = true;
    QRectF m_visible; // the model area the view shows
};
