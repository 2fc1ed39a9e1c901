#pragma once
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include "Model/BezierContour.h"
#include "Model/LetteringMetadata.h"
#include "Model/Models.h"
#include "Model/SatinColumn.h"
#include "Model/StitchSettings.h"

class GeometryPath;

// One object of a design: an unplaced outline (Bézier curves win when present, even
// empty), a placement (scale about the outline's own centre, rotate, offset), a thread
// colour and stitch parameters. Identified by id; equal only when every member is (an edit
// that changed nothing).
struct EmbroideryShape {
    QUuid id = QUuid::createUuid();
    QString name;
    QList<Contour> polygonContours;
    std::optional<QList<BezierContour>> bezierContours;
    QString colorHex = QStringLiteral("#A8A8A8");
    StitchType stitchType = StitchType::fill;
    double spacing = 0.4;
    double angle = 0.0;
    bool underlay = true;
    bool visible = true;
    bool locked = false;
    double offsetX = 0.0;
    double offsetY = 0.0;
    double rotation = 0.0;
    double scaleX = 1.0;
    double scaleY = 1.0;
    std::optional<StitchSettings> stitchSettings;
    std::optional<SatinColumn> satinColumn;
    std::optional<LetteringMetadata> lettering;

    friend bool operator==(const EmbroideryShape& a, const EmbroideryShape& b) = default;

    // The settings the engine uses: the shape's own or the defaults.
    StitchSettings effectiveSettings() const { return stitchSettings.value_or(StitchSettings{}); }

    Bounds2D baseBounds() const;
    Bounds2D bounds() const;
    qsizetype canonicalPointCount() const;
    std::optional<QList<BezierContour>> transformedBezierContours() const;
    // Throws GeometryError or CancellationError.
    QList<Contour> validatedTransformedContours() const;
    Point2D transformedPoint(const Point2D& p) const;
    GeometryPath path() const;

    void writeJson(JsonWriter& w) const;
    static EmbroideryShape fromJson(const JsonValue& v);
};

// Thread colour text <-> RGB, as the views convert it.
namespace ThreadColor {
struct Rgb { double red; double green; double blue; };
Rgb fromHex(const QString& text); // unreadable text gives the default grey #A8A8A8
QString hexString(const Rgb& rgb);
} // namespace ThreadColor
