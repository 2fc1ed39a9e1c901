/*
 * Compares lettering records and turns them into JSON and back. LetteringMetadata carries a
 * LetteringOptions, so reading or writing a glyph's metadata also handles the options nested in
 * it. Writers emit the keys in alphabetical order; readers fetch them by name and so do not depend
 * on that order.
 */
#include "LetteringMetadata.h"

namespace {
// Texts are equal when canonically equivalent (precomposed "é" equals e + combining accent).
bool sameText(const QString& a, const QString& b)
{
    // The raw comparison comes first, so identical strings skip building two normalized copies.
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}
} // namespace

// The defaulted operator== of LetteringMetadata compares its options through this one, so it
// inherits both the text rule and the NaN rule.
bool operator==(const LetteringOptions& a, const LetteringOptions& b)
{
    // Plain double comparison: a NaN is never equal, not even to itself.
    return sameText(a.text, b.text) && sameText(a.fontName, b.fontName) && a.heightMM == b.heightMM
        && a.trackingMM == b.trackingMM && a.lineGapMM == b.lineGapMM && a.arcDegrees == b.arcDegrees
        && sameText(a.colorHex, b.colorHex) && a.stitchType == b.stitchType;
}

void LetteringOptions::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("arcDegrees", arcDegrees);
    w.member("colorHex", colorHex);
    w.member("fontName", fontName);
    w.member("heightMM", heightMM);
    w.member("lineGapMM", lineGapMM);
    w.member("stitchType", rawValue(stitchType));
    w.member("text", text);
    w.member("trackingMM", trackingMM);
    w.endObject();
}

LetteringOptions LetteringOptions::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "lettering options");
    // The defaults set here do not survive a successful read, since all eight members are
    // overwritten below.
    LetteringOptions o;
    o.text = Json::requiredString(v, "text");
    o.fontName = Json::requiredString(v, "fontName");
    o.heightMM = Json::requiredDouble(v, "heightMM");
    o.trackingMM = Json::requiredDouble(v, "trackingMM");
    o.lineGapMM = Json::requiredDouble(v, "lineGapMM");
    o.arcDegrees = Json::requiredDouble(v, "arcDegrees");
    o.colorHex = Json::requiredString(v, "colorHex");
    o.stitchType = Json::requiredEnum<StitchType>(v, "stitchType", stitchTypeFromRaw);
    return o;
}

void LetteringMetadata::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("geometryVersion", geometryVersion);
    w.member("glyphCount", glyphCount);
    w.member("glyphIndex", glyphIndex);
    w.member("groupID", groupID);
    w.member("options", options);
    w.member("referenceHeightMM", referenceHeightMM);
    w.member("referenceWidthMM", referenceWidthMM);
    w.endObject();
}

LetteringMetadata LetteringMetadata::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "lettering");
    LetteringMetadata m;
    m.groupID = Json::requiredUuid(v, "groupID");
    m.options = Json::requiredRecord<LetteringOptions>(v, "options");
    m.referenceWidthMM = Json::requiredDouble(v, "referenceWidthMM");
    m.referenceHeightMM = Json::requiredDouble(v, "referenceHeightMM");
    // The glyph fields and the geometry version are std::optional, so a record may lack them; the
    // members above are required.
    m.glyphCount = Json::optionalInt(v, "glyphCount");
    m.glyphIndex = Json::optionalInt(v, "glyphIndex");
    m.geometryVersion = Json::optionalInt(v, "geometryVersion");
    return m;
}
