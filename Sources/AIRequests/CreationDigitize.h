#pragma once
#include <QByteArray>
#include <QList>
#include <cstdint>

#include "AIRequests/VantorAIQualityReport.h"
#include "Engine/MachineSettings.h"
#include "Model/EmbroideryShape.h"
#include "Model/FabricPreset.h"
#include "Engine/ExportPolicy.h"

// Turning a generated image into a reviewed embroidery design.
namespace CreationDigitize {

// The traced shapes tuned for the fabric, their review and a PNG of them with their stitches.
struct Result {
    QList<EmbroideryShape> shapes;
    VantorAIQualityReport report;
    QByteArray preview;
};

// The machine setup's fabric for a garment fabric.
FabricType machineFabric(FabricPreset fabric);
// The fixed production setup a created design is reviewed against.
MachineSettings machineSettings(FabricPreset fabric);
ExportPolicy exportPolicy();

// Traces `image` at `widthMM` with `colorCount` colours, tunes the shapes for `fabric`,
// checks the generation limits, generates the stitches once and reviews them. Runs on a
// background task; throws the first failure (the tracer's, the preflight's, an empty plan,
// the preview's, or CancellationError).
Result run(double widthMM, std::int64_t colorCount, const QByteArray& image, FabricPreset fabric);

} // namespace CreationDigitize
