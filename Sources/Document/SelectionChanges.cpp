/*
 * Builds edit functions to be run later on a shape, which they change in place.
 */
#include "SelectionChanges.h"

#include "Model/GeometryTools.h"

namespace SelectionChanges {

std::function<void(EmbroideryShape&)> underlay(bool on)
{
    return [on](EmbroideryShape& shape) {
        shape.underlay = on;
        // Switching off leaves the style alone, and a shape without stitch settings gets only the
        // flag.
        if (on && shape.stitchSettings && shape.stitchSettings->underlayStyle == StitchSettings::UnderlayStyle::off)
            shape.stitchSettings->underlayStyle = StitchSettings::UnderlayStyle::zigzag;
    };
}

std::function<void(EmbroideryShape&)> resetTransform()
{
    return [](EmbroideryShape& shape) { GeometryTools::resetPlacement(shape); };
}

} // namespace SelectionChanges
