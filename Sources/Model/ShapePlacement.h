#pragma once
#include "Model/Models.h"

struct EmbroideryShape;

// A shape's placement transform computed once (pivot, sine and cosine), so that mapping many
// points costs no repeated extent measuring. Same arithmetic as EmbroideryShape::transformedPoint.
struct ShapePlacement {
    explicit ShapePlacement(const EmbroideryShape& shape);

    Point2D apply(const Point2D& p) const
    {
        const double X = scaleX * (p.x - pivot.x);
        const double Y = scaleY * (p.y - pivot.y);
        const double rx = cosA * X - sinA * Y;
        const double ry = sinA * X + cosA * Y;
        return Point2D{offsetX + (pivot.x + rx), offsetY + (pivot.y + ry)};
    }

    Point2D pivot;
    double cosA;
    double sinA;
    double scaleX;
    double scaleY;
    double offsetX;
    double offsetY;
};
