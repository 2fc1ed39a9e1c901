#pragma once
#include <QImage>
#include <QSize>
#include <QTransform>

#include "SharedViews/CanvasPass.h"

// What CanvasSourcePass draws from.
struct CanvasSourceKey {
    SharedValue<QImage> image; // null when not shown
    QTransform modelToView;
    double left = 0; // the image's place, millimetres
    double top = 0;
    double right = 0;
    double bottom = 0;
    QSize pixels; // its drawn size in device pixels
    friend bool operator==(const CanvasSourceKey&, const CanvasSourceKey&) = default;
};

// The source image the design was traced from, faint behind the design, over the source
// bounds (the design's bounds when it has none). Keeps the image scaled to its drawn size,
// so pans and repaints blit a ready image.
class CanvasSourcePass : public KeyedCanvasPass<CanvasSourceKey> {
public:
    void update(const CanvasScene& scene);
    void paint(QPainter& painter);

private:
    QImage m_scaled;
    qint64 m_scaledKey = 0;
    QSize m_scaledSize;
};
