#pragma once
#include "Document/ProjectFile.h"

namespace ProjectTestSupport {

inline EmbroideryShape square(const QString& name, double size = 10.0)
{
    EmbroideryShape shape;
    shape.name = name;
    shape.polygonContours = {{{0, 0}, {size, 0}, {size, size}, {0, size}}};
    return shape;
}

inline ProjectFile minimalProject()
{
    ProjectFile p;
    p.name = QStringLiteral("Minimal");
    return p;
}

inline StitchPoint stitch(double x, double y, std::int64_t colorIndex = 0)
{
    return StitchPoint{x, y, StitchCommand::stitch, colorIndex};
}

} // namespace ProjectTestSupport
