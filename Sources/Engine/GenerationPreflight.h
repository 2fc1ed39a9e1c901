#pragma once
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

#include "Model/EmbroideryShape.h"
#include "Model/ShapeList.h"

// Whether shapes are within the limits of stitch generation, checked before generating.
namespace GenerationPreflight {

// The first blocking message, or nothing when generation may proceed.
std::optional<QString> issue(const QList<EmbroideryShape>& shapes);
std::optional<QString> issue(const ShapeList& shapes);

// What the check finds in one shape on its own; the design's limits add these up in order.
struct ShapeFindings {
    bool tooManyOwnPoints = false;       // the outline alone is over the point limit
    std::optional<QString> outlineIssue; // the outline or its placement is invalid
    qsizetype points = 0;                // placed outline points
    bool oversize = false;               // wider or taller than an object may be
    double estimate = 0.0;               // estimated needle commands
    std::optional<QString> satinIssue;   // the satin columns' own message
};

// The same check for a design checked again and again as it is edited: the findings of each
// shape are kept with what they were found from (its outline, placement, stitch type,
// spacing, satin columns and name), so a shape that did not change is not measured again.
// Its answers are those of issue(). One per caller, used on one thread at a time.
class Cache {
public:
    std::optional<QString> issue(const QList<EmbroideryShape>& shapes);
    std::optional<QString> issue(const ShapeList& shapes);
    // Shapes measured by the last issue() call (for tests and benchmarks).
    qsizetype lastMeasured() const { return m_lastMeasured; }

private:
    template <typename Shapes>
    std::optional<QString> issueIn(const Shapes& shapes);

    struct Entry {
        QUuid id;
        QString name;
        QList<Contour> polygonContours;
        std::optional<QList<BezierContour>> bezierContours;
        StitchType stitchType = StitchType::fill;
        double numbers[6] = {}; // spacing, offsetX, offsetY, rotation, scaleX, scaleY
        std::optional<SatinColumn> satinColumn;
        ShapeFindings findings;
        bool measured = false;
        bool sameInputs(const EmbroideryShape& shape) const;
    };
    // What the check reads of each entry, side by side, so that a check over thousands of
    // shapes an edit left alone reads a few bytes of each.
    struct Summary {
        qsizetype points = 0;
        double estimate = 0.0;
        // Read from the shape now in its place of the list checked: its visibility and (for a
        // visible shape) what its entry found are that shape's.
        bool verified = false;
        bool visible = false;
        // Verified, visible, and nothing of its own stops generation: it only adds to the totals.
        bool clear = false;
    };
    // The list the entries stand for (empty after a plain list was checked).
    ShapeList m_checked;
    std::vector<Entry> m_entries;
    std::vector<Summary> m_summaries;
    ShapeFindings m_unkept;
    qsizetype m_lastMeasured = 0;
};

} // namespace GenerationPreflight
