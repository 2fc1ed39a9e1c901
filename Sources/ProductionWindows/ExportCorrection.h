#pragma once
#include <QByteArray>
#include <QList>
#include <optional>

#include "Engine/MachineSettings.h"
#include "Model/EmbroideryShape.h"
#include "Model/ShapeList.h"
#include "Model/Models.h"
#include "Engine/ExportPolicy.h"

class StitchDocument;

namespace ExportCorrection {

// The document state an automatic correction depends on. Its members share the document's
// data, so taking one on the main thread is cheap and it can be encoded on another thread.
struct CorrectionSource {
    ShapeList shapes;
    QList<StitchPoint> stitches;
    MachineSettings settings;
    ExportPolicy policy;
    bool raw = false; // the design is made of imported or edited needle commands

    static CorrectionSource of(const StitchDocument& document);
};

// The SHA-256 digest of the source encoded as compact JSON with sorted keys, so the same
// state always gives the same bytes; nothing when the state cannot be encoded (a value that
// is not finite). Kept only in memory. Encodes every shape and stitch: call it off the main
// thread, or through `sameState` which avoids it when nothing was replaced.
std::optional<QByteArray> sourceSignature(const CorrectionSource& source);

// Whether `current` is still the state whose signature was `recorded`. A signature that could
// not be computed counts as a change. When every list still shares its data with the recorded
// state and the small records are equal, the state is the same without encoding anything;
// lists of another length cannot give the same bytes; otherwise the current state is encoded.
bool sameState(const CorrectionSource& recordedState, const std::optional<QByteArray>& recorded,
               const CorrectionSource& current);

} // namespace ExportCorrection
