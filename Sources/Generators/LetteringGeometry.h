#pragma once
#include <QList>
#include <cstdint>

#include "Model/EmbroideryShape.h"
#include "Model/LetteringMetadata.h"

// Typed lettering as embroidery objects: one shape per visible glyph, outlines from the
// installed font, capital letters heightMM tall, lines stacked downward, a single line
// optionally bent onto an arc, the whole centred on the design origin. Pure apart from
// reading installed fonts; safe on any thread.
namespace LetteringGeometry {

// At most this many user-perceived characters of the text are set.
constexpr qsizetype maximumCharacters = 500;
// Cap heights above this are set at this height (line pitch still uses the height given).
constexpr double maximumCapHeightMM = 500.0;
// Arcs at or below this many degrees leave the line straight; spans above the maximum are capped.
constexpr double arcThresholdDegrees = 0.01;
constexpr double maximumArcDegrees = 240.0;

// The glyph shapes of the options, each carrying the metadata of one new lettering group.
// geometryVersion < 1 gives flattened polygon outlines, >= 1 Bézier outlines. Empty when a
// size, spacing or arc is unusable (height not finite and positive, or a non-finite number)
// or when the text yields no outline. A font name that is not installed falls back to the
// bold sans face; a character the font lacks is set in a face that has it, or as the font's
// missing-glyph box when no installed face has it. Never throws.
QList<EmbroideryShape> shapes(const LetteringOptions& options, std::int64_t geometryVersion);

} // namespace LetteringGeometry
