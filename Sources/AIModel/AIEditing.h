#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>

#include "AIModel/VantorAIPlan.h"
#include "Model/EmbroideryShape.h"
#include "Model/Models.h"
#include "Platform/Geometry/GeometryPath.h"

// A pattern plan applied to a copy of a design.
struct VantorAIEditResult {
    QList<EmbroideryShape> shapes;
    std::int64_t consolidatedMotifs = 0;
    QString summary;
    QHash<QUuid, QList<QUuid>> replacements; // each target -> the objects that now stand for it
};

// The geometric half of AI edits: pattern fills, their masks, silhouettes rebuilt from
// stitches and the preview picture. Pure functions that poll the current cancellation
// token and throw VantorError (or CancellationError) with nothing partial returned.
namespace VantorAIEditing {

// The plan's animal pattern over `bounds` as one even-odd path, reproducible from its seed.
GeometryPath patternMask(const VantorAIPlan& plan, const Bounds2D& bounds);

// The k-th random number (k = 0 … 3) of the pattern cell in `column` and `row`, in [0, 0.9999].
double patternRandom(std::int64_t column, std::int64_t row, std::int64_t seed, int k);

// The islands of `path` that can be embroidered, and how many were dropped.
struct ProductionMotifs {
    GeometryPath path;
    std::int64_t dropped = 0;
};
ProductionMotifs productionMotifs(const GeometryPath& path);

// One fill object covering everything the stitch plan sews.
QList<EmbroideryShape> outlines(const QList<StitchPoint>& stitches);

// PNG bytes of the design: its stitch lines when `stitches` is given (even empty), else
// its visible shapes filled in their thread colours.
QByteArray preview(const QList<EmbroideryShape>& shapes, const std::optional<QList<StitchPoint>>& stitches,
                   const Bounds2D& bounds);

// The spacing, angle and stitch type an edit asks for, each where given. A stitch type
// other than satin drops the shape's satin rails; an unknown one changes nothing.
void applyStitchOverrides(EmbroideryShape& shape, const std::optional<double>& spacingMM,
                          const std::optional<double>& angleDegrees, const std::optional<QString>& stitchType);

// Whether a design an AI edit hands back stays within 2,000 shapes and 100,000 outline points.
bool withinResultLimits(const QList<EmbroideryShape>& shapes);

// The plan's group transform, overrides and pattern applied to a copy of `shapes`. Named
// apart from the workflow preparation, which calls it for every pattern step.
VantorAIEditResult preparePatternFill(const VantorAIPlan& plan, const QList<EmbroideryShape>& shapes,
                                      const QSet<QUuid>& selected, bool allowLocked);

} // namespace VantorAIEditing
