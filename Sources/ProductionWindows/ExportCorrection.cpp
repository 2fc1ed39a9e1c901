/*
 * Tells whether a design is still in the state a correction was computed from. A snapshot is taken
 * first, its digest is computed from that snapshot, and a later snapshot is compared with both.
 * The comparison goes from cheap to costly and encodes only when the cheaper tests leave the
 * answer open.
 */
#include "ProductionWindows/ExportCorrection.h"


#include "Document/StitchDocument.h"
#include "Platform/Crypto/Sha256.h"
#include "Platform/Json/JsonWriter.h"

namespace ExportCorrection {

CorrectionSource CorrectionSource::of(const StitchDocument& document)
{
    return CorrectionSource{document.shapes(), document.stitches().toList(), document.machineSettings(), document.exportPolicy(),
                            document.rawStitches().has_value()};
}

std::optional<QByteArray> sourceSignature(const CorrectionSource& source)
{
    try {
        JsonWriter w;
        w.beginObject();
        // The keys are written by hand in alphabetical order: policy, raw, settings, shapes,
        // stitches. A new one must go in its sorted place.
        w.key("policy");
        source.policy.writeJson(w);
        w.member("raw", source.raw);
        w.key("settings");
        source.settings.writeJson(w);
        w.key("shapes");
        w.beginArray();
        for (const EmbroideryShape& shape : source.shapes)
            shape.writeJson(w);
        w.endArray();
        w.key("stitches");
        w.beginArray();
        for (const StitchPoint& point : source.stitches)
            point.writeJson(w);
        w.endArray();
        w.endObject();
        return Sha256::hash(w.bytes());
    } catch (const JsonEncodingError&) {
        return std::nullopt;
    }
}

namespace {

// False does not mean different: equal lists with separate data also give false. Empty lists may
// share nothing, so they are accepted by size alone.
template <typename List> bool sameList(const List& a, const List& b)
{
    return a.size() == b.size() && (a.isEmpty() || a.isSharedWith(b));
}

} // namespace

bool sameState(const CorrectionSource& recordedState, const std::optional<QByteArray>& recorded, const CorrectionSource& current)
{
    if (!recorded)
        return false;
    if (sameList(recordedState.shapes, current.shapes) && sameList(recordedState.stitches, current.stitches)
        && recordedState.settings == current.settings && recordedState.policy == current.policy
        && recordedState.raw == current.raw)
        return true;
    // Arrays of another length never encode to the same bytes.
    if (recordedState.shapes.size() != current.shapes.size() || recordedState.stitches.size() != current.stitches.size())
        return false;
    // Reached when, say, an edit was reverted into a new list of the same length: nothing is
    // shared, yet the digests agree.
    const std::optional<QByteArray> now = sourceSignature(current);
    return now && *now == *recorded;
}

} // namespace ExportCorrection
