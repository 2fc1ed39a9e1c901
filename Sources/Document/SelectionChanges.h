#pragma once
#include <functional>

#include "Model/EmbroideryShape.h"

// Changes for StitchDocument::editSelected that carry a rule beyond setting one field.
namespace SelectionChanges {

// Switches underlay; switching it on also turns an underlay style of "off" into zigzag.
std::function<void(EmbroideryShape&)> underlay(bool on);
// Offset 0, rotation 0, scale 1.
std::function<void(EmbroideryShape&)> resetTransform();

} // namespace SelectionChanges
