/*
 * Turns stitch and tracing settings into JSON and back, and compares stitch settings for equality.
 * Enum values travel as text: writeJson calls rawValue, which indexes a name table, and fromJson
 * hands the matching FromRaw function to the Json helpers, which parses against the same table.
 * One table per enum therefore serves writing, parsing and listing, so the directions cannot drift
 * apart.
 */
#include "StitchSettings.h"
#include "Platform/Core/RawValueTable.h"

namespace {
// Position is the link to the enum: zigzag has the value 2, so rawValue returns underlayNames[2],
// "zigzag". A new enumerator needs its name at the same index, and renaming an entry changes the
// text that writeJson stores. The same holds for the two tables below.
const char* const underlayNames[] = {"off", "edge", "zigzag", "both"};
const char* const patternNames[] = {"staggered", "brick", "aligned"};
const char* const satinModeNames[] = {"fixed", "adaptive"};

} // namespace

QString rawValue(StitchSettings::UnderlayStyle s) { return QString::fromLatin1(underlayNames[int(s)]); }
QString rawValue(StitchSettings::FillPattern p) { return QString::fromLatin1(patternNames[int(p)]); }
QString rawValue(StitchSettings::SatinMode m) { return QString::fromLatin1(satinModeNames[int(m)]); }
std::optional<StitchSettings::UnderlayStyle> underlayStyleFromRaw(const QString& raw)
{
    return RawValueTable::parse<StitchSettings::UnderlayStyle>(raw, underlayNames);
}
std::optional<StitchSettings::FillPattern> fillPatternFromRaw(const QString& raw)
{
    return RawValueTable::parse<StitchSettings::FillPattern>(raw, patternNames);
}
std::optional<StitchSettings::SatinMode> satinModeFromRaw(const QString& raw)
{
    return RawValueTable::parse<StitchSettings::SatinMode>(raw, satinModeNames);
}
const QList<StitchSettings::UnderlayStyle>& allUnderlayStyles()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const auto all = RawValueTable::allCases<StitchSettings::UnderlayStyle>(underlayNames);
    return all;
}
const QList<StitchSettings::FillPattern>& allFillPatterns()
{
    static const auto all = RawValueTable::allCases<StitchSettings::FillPattern>(patternNames);
    return all;
}
const QList<StitchSettings::SatinMode>& allSatinModes()
{
    static const auto all = RawValueTable::allCases<StitchSettings::SatinMode>(satinModeNames);
    return all;
}

bool operator==(const StitchSettings& a, const StitchSettings& b)
{
    // Texts compare after canonical normalisation, so "é" precomposed equals e + combining accent.
    auto sameText = [](const std::optional<QString>& x, const std::optional<QString>& y) {
        // An absent text differs from a present one, even an empty one.
        if (x.has_value() != y.has_value())
            return false;
        // Two absent texts are equal, and testing !x first keeps the dereferences from touching an
        // empty optional. Normalisation runs only when the plain comparison fails.
        return !x || *x == *y || x->normalized(QString::NormalizationForm_C) == y->normalized(QString::NormalizationForm_C);
    };
    // The doubles compare exactly, with no tolerance.
    return a.maxStitchLength == b.maxStitchLength && a.pullCompensation == b.pullCompensation
        && a.underlayStyle == b.underlayStyle && a.tieInOut == b.tieInOut && a.fillPattern == b.fillPattern
        && a.runningPasses == b.runningPasses && a.satinMode == b.satinMode && sameText(a.fabricProfile, b.fabricProfile);
}

void StitchSettings::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("fabricProfile", fabricProfile);
    w.member("fillPattern", rawValue(fillPattern));
    w.member("maxStitchLength", maxStitchLength);
    w.member("pullCompensation", pullCompensation);
    w.member("runningPasses", runningPasses);
    // An unset mode leaves the key out altogether, and fromJson reads it back as optional.
    if (satinMode) w.member("satinMode", rawValue(*satinMode));
    w.member("tieInOut", tieInOut);
    w.member("underlayStyle", rawValue(underlayStyle));
    w.endObject();
}

StitchSettings StitchSettings::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "stitchSettings");
    StitchSettings s;
    // Members are looked up by key, so this order need not follow the one in writeJson.
    s.maxStitchLength = Json::requiredDouble(v, "maxStitchLength");
    s.pullCompensation = Json::requiredDouble(v, "pullCompensation");
    s.underlayStyle = Json::requiredEnum<UnderlayStyle>(v, "underlayStyle", underlayStyleFromRaw);
    s.tieInOut = Json::requiredBool(v, "tieInOut");
    s.fillPattern = Json::requiredEnum<FillPattern>(v, "fillPattern", fillPatternFromRaw);
    s.runningPasses = Json::requiredInt(v, "runningPasses");
    s.satinMode = Json::optionalEnum<SatinMode>(v, "satinMode", satinModeFromRaw);
    s.fabricProfile = Json::optionalString(v, "fabricProfile");
    return s;
}

void DigitizationDetail::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("minimumAreaMM2", minimumAreaMM2);
    w.member("resolution", resolution);
    w.member("simplificationMM", simplificationMM);
    w.member("smoothingPasses", smoothingPasses);
    w.endObject();
}

DigitizationDetail DigitizationDetail::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "detail");
    DigitizationDetail d;
    // Values are stored as read, with no range check here.
    d.simplificationMM = Json::requiredDouble(v, "simplificationMM");
    d.minimumAreaMM2 = Json::requiredDouble(v, "minimumAreaMM2");
    d.smoothingPasses = Json::requiredInt(v, "smoothingPasses");
    d.resolution = Json::requiredInt(v, "resolution");
    return d;
}
