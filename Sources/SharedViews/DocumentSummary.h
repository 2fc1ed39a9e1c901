#pragma once
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <vector>

#include "Model/EmbroideryShape.h"
#include "Model/ShapeList.h"
#include "Model/Models.h"
#include "Model/StitchList.h"

class StitchDocument;

// What several views show of one document and would otherwise count again on every change
// notice and every repaint: the thread palette, the stitch, trim and thread colour counts and
// the design's bounds. Each figure is computed once for the plan or the shape list it comes
// from: the summary holds the lists it counted (implicitly shared, so holding them copies
// nothing) and counts again only when the document's list is another one. The bounds of a
// new shape list measure again only the shapes whose outline or placement changed. Lives
// with the document, on the main thread.
class DocumentSummary : public QObject {
    Q_OBJECT

public:
    // The summary of `document`, made on first use and kept until the document goes.
    static DocumentSummary& of(const StitchDocument& document);

    // As StitchDocument::threadPalette(), stitchCount(), trimCount() and colorCount().
    const QStringList& threadPalette();
    qsizetype stitchCount();
    qsizetype trimCount();
    qsizetype colorCount();
    // As StitchDocument::bounds().
    Bounds2D bounds();
    // Shapes measured by the last bounds() that measured (for tests and benchmarks).
    qsizetype lastMeasuredShapes() const { return m_lastMeasuredShapes; }

private:
    // One shape's box with what it was measured from.
    struct ShapeBox {
        QUuid id;
        QList<Contour> polygonContours;
        std::optional<QList<BezierContour>> bezierContours;
        double placement[5] = {}; // offsetX, offsetY, rotation, scaleX, scaleY
        Bounds2D box;
        bool measured = false;
        bool sameOutline(const EmbroideryShape& shape) const;
    };
    static ShapeBox measured(const EmbroideryShape& shape);
    explicit DocumentSummary(StitchDocument* document);
    void countCommands();

    const StitchDocument* m_document = nullptr;

    bool m_paletteBuilt = false;
    bool m_paletteRaw = false;
    ShapeList m_paletteShapes;
    StitchList m_paletteStitches;
    QStringList m_paletteRawColors;
    QStringList m_palette;

    bool m_commandsCounted = false;
    StitchList m_countedStitches;
    qsizetype m_stitchCount = 0;
    qsizetype m_trimCount = 0;

    bool m_boundsMeasured = false;
    ShapeList m_boundsShapes;
    StitchList m_boundsStitches;
    Bounds2D m_bounds;
    std::vector<ShapeBox> m_shapeBoxes;
    qsizetype m_lastMeasuredShapes = 0;

    bool m_colorsCounted = false;
    ShapeList m_colorShapes;
    qsizetype m_colorCount = 0;
};
