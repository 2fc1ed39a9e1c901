/*
 * Reads, writes and judges one edit plan. Reading and judging are separate steps: fromJson fills a
 * plan without calling validate, so a plan just read can still hold a scale of zero or an unknown
 * pattern until the caller validates it. Both directions use the same sixteen keys, so a new field
 * has to be added to the reader and the writer, and to validate if its values are limited.
 */
#include "VantorAIPlan.h"

#include <cmath>

#include "Model/VantorError.h"
#include "Platform/Text/Graphemes.h"
#include "Platform/Json/TextCodec.h"

namespace {

// Both limits are allowed values, so a scale of exactly 4.0 or 30.0 passes, while NaN and the
// infinities fail.
bool finiteIn(double value, double low, double high) { return std::isfinite(value) && value >= low && value <= high; }

// An absent value passes, because it means the plan asks for no change there.
bool absentOrIn(const std::optional<double>& value, double low, double high)
{
    return !value || finiteIn(*value, low, high);
}

// The match is exact and case-sensitive: "Cow" is not "cow".
bool isOneOf(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words)
        if (text == QLatin1StringView(word))
            return true;
    return false;
}

} // namespace

void VantorAIPlan::validate() const
{
    // Since this throws, no rule needs a return after calling it. The message is the same for each
    // rule and doesn't tell which one failed.
    const auto fail = [] {
        throw VantorError(QStringLiteral("AI returned an invalid edit. Your original design is unchanged."));
    };
    if (!isOneOf(pattern, {"none", "cow", "snake", "zebra", "leopard"}))
        fail();
    if (!TextCodec::isColorHex(baseColor) || !TextCodec::isColorHex(accentColor))
        fail();
    if (!finiteIn(scaleMM, 4.0, 30.0))
        fail();
    if (seed < 1 || seed > 1000000)
        fail();
    if (!absentOrIn(widthMM, 1.0, 500.0) || !absentOrIn(heightMM, 1.0, 500.0))
        fail();
    if (!absentOrIn(spacingMM, 0.25, 0.8) || !absentOrIn(angleDegrees, -180.0, 180.0)
        || !absentOrIn(rotationDegrees, -180.0, 180.0))
        fail();
    if (stitchType && !isOneOf(*stitchType, {"fill", "satin", "running"}))
        fail();
    if (target && !isOneOf(*target, {"artwork", "background", "selection", "objects", "design"}))
        fail();
    // The size is tested before any identifier is parsed, so an oversized list is refused without
    // walking it. An empty list passes.
    if (targetObjectIDs) {
        if (targetObjectIDs->size() > 250)
            fail();
        for (const QString& id : *targetObjectIDs)
            if (!TextCodec::parseUuid(id))
                fail();
    }
    // Counted in visible characters, not UTF-16 units: an "e" followed by a combining accent is
    // one here but two in QString::size().
    if (Graphemes::count(summary) > 1000)
        fail();
    if (warnings.size() > 8)
        fail();
    for (const QString& warning : warnings)
        if (Graphemes::count(warning) > 500)
            fail();
}

void VantorAIPlan::writeJson(JsonWriter& w) const
{
    // Keys go out in alphabetical order; put a new one in its place to keep that.
    w.beginObject();
    w.member("accentColor", accentColor);
    w.member("angleDegrees", angleDegrees);
    w.member("baseColor", baseColor);
    w.member("heightMM", heightMM);
    w.member("pattern", pattern);
    w.member("recolor", recolor);
    w.member("rotationDegrees", rotationDegrees);
    w.member("scaleMM", scaleMM);
    w.member("seed", seed);
    w.member("spacingMM", spacingMM);
    w.member("stitchType", stitchType);
    w.member("summary", summary);
    w.member("target", target);
    w.member("targetObjectIDs", targetObjectIDs);
    w.member("warnings", warnings);
    w.member("widthMM", widthMM);
    w.endObject();
}

VantorAIPlan VantorAIPlan::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "plan");
    // Each member is assigned below, so the struct's defaults, such as seed 4321, don't carry over
    // into a plan that was read.
    VantorAIPlan p;
    p.summary = Json::requiredString(v, "summary");
    p.pattern = Json::requiredString(v, "pattern");
    p.baseColor = Json::requiredString(v, "baseColor");
    p.accentColor = Json::requiredString(v, "accentColor");
    p.scaleMM = Json::requiredDouble(v, "scaleMM");
    p.seed = Json::requiredInt(v, "seed");
    p.widthMM = Json::optionalDouble(v, "widthMM");
    p.heightMM = Json::optionalDouble(v, "heightMM");
    p.spacingMM = Json::optionalDouble(v, "spacingMM");
    p.angleDegrees = Json::optionalDouble(v, "angleDegrees");
    p.rotationDegrees = Json::optionalDouble(v, "rotationDegrees");
    p.stitchType = Json::optionalString(v, "stitchType");
    p.recolor = Json::requiredBool(v, "recolor");
    p.warnings = Json::requiredStrings(v, "warnings");
    p.target = Json::optionalString(v, "target");
    p.targetObjectIDs = Json::optionalStrings(v, "targetObjectIDs");
    return p;
}
