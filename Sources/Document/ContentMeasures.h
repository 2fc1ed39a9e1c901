#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <optional>
#include <vector>

#include "Model/BezierContour.h"
#include "Model/EmbroideryShape.h"
#include "Model/Models.h"
#include "Model/ShapeList.h"
#include "Model/StitchList.h"
#include "Document/StitchReplacement.h"

// What the views show of a design's content and would otherwise count again on every change
// notice: the stitch and trim counts, the colour changes, the thread palette, the thread
// colour count and the design's box. Each figure is measured once per content: the measures
// hold the lists they measured (implicitly shared, so holding them copies nothing) and measure
// again only when the document's list is another one. The needle commands are measured in
// chunks, so a change of a few commands (follow) measures again only the chunks it touched; a
// new shape list measures again only the shapes whose outline or placement changed.
class ContentMeasures {
public:
    // A colour change of the plan: where it is and the thread it starts.
    struct ColorChange {
        qsizetype index = 0;
        std::int64_t colorIndex = 0;
        friend bool operator==(const ColorChange&, const ColorChange&) = default;
    };
    // The measures read the document's own fields, which outlive them.
    ContentMeasures(const ShapeList& shapes, const StitchList& plan,
                    const std::optional<StitchList>& rawStitches, const QStringList& rawThreadColors);

    // The plan's plain stitches and trims.
    qsizetype stitchCount() const;
    qsizetype trimCount() const;
    // The plan's colour changes, in order.
    const QList<ColorChange>& colorChanges() const;
    // The design's thread colours. In stitch form, its thread blocks as the machine sews them
    // (the colour changes before the first end, plus one, when a stitch is sewn there), as the
    // export review and the thread sequence count them; otherwise the colours of the visible
    // shapes (letter case counts).
    qsizetype colorCount() const;
    // The plan's thread blocks: the colour changes before its first end plus one, none when no
    // stitch comes before that end.
    qsizetype threadBlockCount() const;
    // The box of the visible outlines, else of the plan's stitches, else the default box.
    Bounds2D bounds() const;
    // One colour per thread block: of an imported plan, its stored colours up to its highest
    // colour index (placeholders for the missing ones); otherwise the colours of the visible
    // shapes with an outline, a colour repeated by the next shape counted once.
    const QStringList& threadPalette() const;

    // The plan became `after`, which is the plan measured (`before`) with `replacements`
    // applied: only the chunks one replacement touched are measured again. Measures of another
    // plan than `before`, or of several replacements, are left to be measured whole when asked.
    void follow(const StitchList& before, const StitchList& after, const QList<StitchReplacement>& replacements);

    // The box a visible shape adds to the design's box: its placed outline, empty when it has
    // none.
    static Bounds2D placedBox(const EmbroideryShape& shape);

    // Shapes measured by the last measure of the shapes' boxes, and commands by the last
    // measure of the plan (for tests and benchmarks).
    qsizetype lastMeasuredShapes() const { return m_lastMeasuredShapes; }
    qsizetype lastMeasuredCommands() const { return m_lastMeasuredCommands; }

    // Commands per chunk once the plan is measured whole.
    static constexpr qsizetype chunkSize = 4096;

private:
    // What one run of the plan's commands holds.
    struct Chunk {
        qsizetype size = 0;
        qsizetype stitches = 0;
        qsizetype trims = 0;
        std::int64_t highestColor = 0; // never below 0, as the palette counts it
        std::optional<Bounds2D> stitchBox;
        QList<ColorChange> colorChanges; // indices within the chunk
        // What comes before the chunk's first end command, and whether it holds one.
        qsizetype stitchesBeforeEnd = 0;
        qsizetype colorChangesBeforeEnd = 0;
        bool hasEnd = false;
    };
    // One shape's box and whether it has an outline, with what they were measured from.
    struct ShapeBox {
        QUuid id;
        QList<Contour> polygonContours;
        std::optional<QList<BezierContour>> bezierContours;
        double placement[5] = {}; // offsetX, offsetY, rotation, scaleX, scaleY
        Bounds2D box;
        bool hasOutline = false;
        bool measured = false;
        // What the palette and the colour count were last gathered from.
        QString counted;
        bool countedVisible = false;
        // Whether the shape is visible, kept with its box for the design's box.
        bool visible = false;
        bool sameOutline(const EmbroideryShape& shape) const;
    };
    static ShapeBox measuredShape(const EmbroideryShape& shape);
    // The commands [start, start + count) of `commands`.
    static Chunk measuredChunk(const StitchList& commands, qsizetype start, qsizetype count);

    // Brings the plan's chunks and totals to the document's plan.
    void measurePlan() const;
    void sumPlan() const;
    // Brings the shapes' boxes and what is gathered from them to the document's shapes.
    void measureShapes() const;

    const ShapeList& m_shapes;
    const StitchList& m_plan;
    const std::optional<StitchList>& m_rawStitches;
    const QStringList& m_rawThreadColors;

    mutable bool m_planMeasured = false;
    mutable StitchList m_measuredPlan;
    mutable std::vector<Chunk> m_chunks;
    mutable qsizetype m_stitchCount = 0;
    mutable qsizetype m_trimCount = 0;
    mutable std::int64_t m_highestColor = 0;
    mutable std::optional<Bounds2D> m_stitchBox;
    mutable QList<ColorChange> m_colorChanges;
    mutable qsizetype m_threadBlocks = 0;
    mutable qsizetype m_lastMeasuredCommands = 0;

    mutable bool m_shapesMeasured = false;
    mutable ShapeList m_measuredShapes;
    mutable std::vector<ShapeBox> m_shapeBoxes;
    mutable Bounds2D m_shapesBox;
    mutable QStringList m_shapePalette;
    mutable qsizetype m_colorCount = 0;
    mutable qsizetype m_lastMeasuredShapes = 0;

    // The palette of an imported plan, with the colours and the highest index it was made from.
    mutable bool m_rawPaletteMade = false;
    mutable QStringList m_rawPaletteColors;
    mutable std::int64_t m_rawPaletteHighest = 0;
    mutable QStringList m_rawPalette;
};
