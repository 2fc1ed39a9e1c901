#pragma once
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <optional>
#include <tuple>

#include "SharedViews/CanvasDesignPass.h"
#include "SharedViews/CanvasDraftPass.h"
#include "SharedViews/CanvasDropTargetPass.h"
#include "SharedViews/CanvasFrame.h"
#include "SharedViews/CanvasGridPass.h"
#include "SharedViews/CanvasHoopPass.h"
#include "SharedViews/CanvasNeedlePass.h"
#include "SharedViews/CanvasPass.h"
#include "SharedViews/CanvasRulerPass.h"
#include "SharedViews/CanvasSelectionPass.h"
#include "SharedViews/CanvasSourcePass.h"
#include "SharedViews/StitchPathCache.h"

class QPainter;
class StitchDocument;

// Draws the canvas of a document, pass by pass. The still passes (grid, hoop, source image,
// design) are kept as one picture of the view between frames when the frame has a canvas
// colour, drawn again only when the key of one of them changes; the live passes above them
// (needle, selection, draft, rulers, drop target) are drawn on every frame. Keeps the
// needle-command paths of the current plan for the passes that read them.
class CanvasRenderer {
public:
    // Draws the whole view.
    void paint(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame);
    // Draws only what reaches `exposed` (view points), the same pixels there as a whole frame.
    void paint(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame, const QRect& exposed);
    // How many times the still picture was drawn again (not reused) by `paint`.
    int baseRenders() const { return m_baseRenders; }

    const StitchPathCache& stitchCache() const { return m_stitches; }

private:
    // The passes in drawing order.
    using StillPasses = std::tuple<CanvasGridPass, CanvasHoopPass, CanvasSourcePass, CanvasDesignPass>;
    using LivePasses = std::tuple<CanvasNeedlePass, CanvasSelectionPass, CanvasDraftPass, CanvasRulerPass, CanvasDropTargetPass>;
    template <typename Passes>
    struct KeysOf;
    template <typename... Passes>
    struct KeysOf<std::tuple<Passes...>> {
        static_assert((CanvasPass<Passes> && ...));
        using Type = std::tuple<typename Passes::Key...>;
    };

    // Everything the still picture shows: its size, density and colour, and the key of each
    // still pass.
    struct StillKey {
        QSize pixels;
        qreal devicePixelRatio = 1;
        QColor background;
        typename KeysOf<StillPasses>::Type passes;
        friend bool operator==(const StillKey&, const StillKey&) = default;
    };

    // Brings the still picture up to the still passes' keys and draws it.
    void paintStill(QPainter& painter, const CanvasFrame& frame, qreal dpr);

    StitchPathCache m_stitches;
    StillPasses m_still;
    LivePasses m_live;

    QImage m_base;
    std::optional<StillKey> m_baseKey;
    int m_baseRenders = 0;
};
