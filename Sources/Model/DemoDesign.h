#pragma once
#include <QList>

#include "Model/EmbroideryShape.h"
#include "Model/Models.h"

class GeometryPath;

// The built-in sample design ("BREVANT" and its silver frame) and the two helpers it is
// built from, which lettering, primitives and the patch builder share.
namespace DemoDesign {

// One satin shape per letter of "BREVANT" (glyph outlines of "HelveticaNeue-Bold" at 16 pt
// read as millimetres, letters 4 mm apart, centred on x = 0, baseline y = 6), then the ring
// "Silver frame". New identifiers on every call.
QList<EmbroideryShape> shapes();

// Polylines of a path in its own coordinates: quads in 10 steps, cubics in 12; only
// polylines of more than two points; no closing point added.
QList<Contour> flatten(const GeometryPath& path);

// 64 points of a closed rounded rectangle centred on the origin, clockwise on screen,
// starting at the right end of the top edge. The radius is not clamped.
Contour roundedRectangle(double width, double height, double radius);

} // namespace DemoDesign
