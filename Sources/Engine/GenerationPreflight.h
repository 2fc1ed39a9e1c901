#pragma once
#include <QList>
#include <QString>
#include <optional>

#include "Model/EmbroideryShape.h"

// Whether shapes are within the limits of stitch generation, checked before generating.
namespace GenerationPreflight {

// The first blocking message, or nothing when generation may proceed.
std::optional<QString> issue(const QList<EmbroideryShape>& shapes);

} // namespace GenerationPreflight
