#pragma once
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

struct EmbroideryShape;

// A starting stitch profile for one kind of garment material. The raw value is at once the
// title shown to users and the identifier stored as a shape's fabricProfile. Distinct from
// the machine setup's FabricType; the two are never converted into each other.
enum class FabricPreset : std::uint8_t { cotton, hoodie, pique, twill, delicate };

QString rawValue(FabricPreset preset);
// The preset whose raw value equals the text exactly (accents and letter case included).
std::optional<FabricPreset> fabricPresetFromRaw(const QString& raw);
// In the order offered to users.
const QList<FabricPreset>& allFabricPresets();

namespace FabricPresets {

// The shape with the preset's profile applied: stitch length, pull compensation and
// underlay style from the preset, staggered fill rows, one running pass, and the spacing and
// underlay flag its stitch type calls for. The tie-stitch and satin-mode choices of the shape
// survive, as do a running shape's passes and spacing; the input is not changed. Applying
// the same preset again changes nothing more.
EmbroideryShape applying(FabricPreset preset, EmbroideryShape shape);

} // namespace FabricPresets
