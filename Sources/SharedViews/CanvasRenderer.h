#pragma once
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <functional>
#include <memory>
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
#include "SharedViews/CanvasTransform.h"
#include "SharedViews/StitchPathCache.h"

class QPainter;
class StitchDocument;

// Draws the canvas of a document, pass by pass. With a canvas colour in the frame, the still
// passes (grid, hoop, source image, design) are kept as one picture of the view, drawn again
// only when the key of one of them changes, and the live passes above them (needle,
// selection, draft, rulers, drop target) are drawn over it on every frame. While the design
// stands in scaled for a drawing in the background (after a zoom or pan of a large plan),
// the picture under it is scaled with it and the frame is composed straight onto the
// painter; both are drawn exactly once the background is done. Keeps the needle-command
// paths of the current plan for the passes that read them.
class CanvasRenderer {
public:
    CanvasRenderer() = default;
    ~CanvasRenderer();
    CanvasRenderer(const CanvasRenderer&) = delete;
    CanvasRenderer& operator=(const CanvasRenderer&) = delete;

    // Draws the whole view.
    void paint(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame);
    // Draws the part of the view `exposed` covers (view points) with the pixels a whole frame
    // has there, copied from the whole frame kept until a pass's key changes. Without a canvas
    // colour the passes draw over the painter's own pixels, which cannot be kept, so the whole
    // view is drawn.
    void paint(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame, const QRect& exposed);
    // How many times the still picture was drawn again (not reused) by `paint`.
    int baseRenders() const { return m_baseRenders; }
    // How many times the picture under the design (grid, hoop, source image) was drawn.
    int underRenders() const { return m_underRenders; }
    // A change notice replaced a stretch of the plan's commands (nothing: the plan is another
    // one, or the notice did not say): the next paint draws the design again only around it.
    void commandsReplaced(std::optional<StitchListChange> replacement);
    // Drawing left for later: the design outside the view after a new scale, and the work
    // prepared for the background (the design's view, the picture under it, the segment index
    // of a new plan). drawLater draws a piece of it or hands the background its work, and
    // tells whether more remains.
    bool hasLaterWork() const;
    bool drawLater();
    // Lets the design of an expensive view be drawn in the background, the last picture
    // scaled standing in for it meanwhile, and the picture under it with it; `ready` is called
    // on a background thread when the next paint can take the work in (see
    // CanvasDesignLayer::setBackgroundDrawing).
    void setBackgroundDrawing(std::function<void()> ready,
                              qsizetype minimumSegments = CanvasDesignLayer::backgroundSegments);
    // Takes in what the background drew: true when the view must be painted again.
    bool takeBackgroundWork();
    // The design layer (tests, benchmarks).
    const CanvasDesignLayer& designLayer() const;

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
    // What the still picture shows under the design: its size, density and colour, and the
    // keys of the passes below the design.
    struct UnderKey {
        QSize pixels;
        qreal devicePixelRatio = 1;
        QColor background;
        std::tuple<CanvasGridPass::Key, CanvasHoopPass::Key, CanvasSourcePass::Key> passes;
        friend bool operator==(const UnderKey&, const UnderKey&) = default;
    };
    // Everything a whole frame shows: the still picture and the key of each live pass.
    struct FrameKey {
        StillKey still;
        typename KeysOf<LivePasses>::Type passes;
        friend bool operator==(const FrameKey&, const FrameKey&) = default;
    };
    template <typename Key>
    struct Picture {
        QImage image;
        std::optional<Key> key; // what the image shows; none before it is first drawn
    };

    // Brings the still picture up to the still passes' keys: where only the design changed in
    // a known area, that area from the picture under it and the design over it.
    void updateStill(const CanvasFrame& frame, qreal dpr);
    // The key of the picture under the design as the passes are now.
    UnderKey underKey(const CanvasFrame& frame, qreal dpr) const;
    // Draws the picture under the design afresh.
    void drawUnder(const CanvasFrame& frame, UnderKey key);
    // Whether the picture under the design, drawn at its own transform, shows what the
    // passes would show there now: only the view moved or scaled since.
    bool underOnlyMoved(const CanvasScene& scene, const UnderKey& now) const;
    // The picture under the design for `key`, drawn in the background or now, taken in; false
    // when none was prepared for it.
    bool takeUnderJob(const UnderKey& key);
    // Prepares the picture under the design for `key` to be drawn in the background (unless
    // it already is), to be handed over between events with the design's work.
    void prepareUnderJob(const CanvasFrame& frame, const UnderKey& key);
    // Lets go of the picture under the design being prepared for the background.
    void cancelUnderJob();
    // While the design stands in scaled for a drawing in the background: the frame composed
    // straight onto the painter, the picture under the design scaled with it. False when the
    // design is exact (the kept pictures serve then).
    bool paintProvisional(QPainter& painter, const CanvasScene& scene, const QRect& exposed);

    StitchPathCache m_stitches;
    std::optional<StitchListChange> m_replacement; // since the last paint
    StillPasses m_stillPasses;
    LivePasses m_livePasses;
    Picture<StillKey> m_still;
    CanvasTransform m_stillTransform; // the view transform m_still was drawn at
    Picture<UnderKey> m_under; // the still passes below the design, for redrawing a part of it
    CanvasTransform m_underTransform; // the view transform m_under was drawn at
    QImage m_scaled; // a provisional frame's scaled copy of a kept picture, before it is drawn
    // The picture under the design at the view a provisional frame showed, drawn in the
    // background (the passes copied, drawing from their keys alone).
    struct UnderJob;
    std::shared_ptr<UnderJob> m_underJob;
    std::function<void()> m_ready;
    Picture<FrameKey> m_frame; // the still picture with the live passes over it, for parts of the view
    QRect m_frameRight;        // the frame's pixels copied from the still picture since the passes were drawn
    int m_baseRenders = 0;
    int m_underRenders = 0;
};
