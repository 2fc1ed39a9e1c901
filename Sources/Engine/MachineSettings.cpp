/*
 * Converts the hoop, fabric and finding enums to their stored texts, and checks, compares, saves
 * and loads the machine settings. Two constant tables hold the hoop and fabric cases; raw texts,
 * lookups, case lists and hoop titles are all drawn from them, so a new case needs a row as well
 * as an enumerator. Saving writes the raw texts, and loading looks the same texts up again on top
 * of default settings. Loading does not judge ranges; that is the separate step valid().
 */
#include "MachineSettings.h"
#include "Platform/Core/NumberFormat.h"

#include <cmath>

namespace {
struct HoopRow { HoopPreset preset; const char* raw; double width; double height; };
// Rows stand in the enumerators' order, because rawValue and hoopPresetSize index the table with
// int(p). A row out of place would give a preset another one's text and size.
constexpr HoopRow hoopRows[] = {
    {HoopPreset::square100, "square100", 100, 100},       {HoopPreset::square130, "square130", 130, 130},
    {HoopPreset::rectangle180, "rectangle180", 180, 130}, {HoopPreset::rectangle240, "rectangle240", 240, 150},
    {HoopPreset::rectangle300, "rectangle300", 300, 180}, {HoopPreset::rectangle310, "rectangle310", 310, 180},
    {HoopPreset::rectangle360, "rectangle360", 360, 200}, {HoopPreset::custom, "custom", 0, 0},
};
struct FabricRow { FabricType fabric; const char* raw; };
// Also indexed by the enumerator's number, so the order must match FabricType. The text is the
// stored form: custom is saved as "Other", and changing a text would stop saved settings from
// matching it.
constexpr FabricRow fabricRows[] = {
    {FabricType::cottonHoodie, "Cotton hoodie"}, {FabricType::wovenCotton, "Woven cotton"},
    {FabricType::fleece, "Fleece"},              {FabricType::denim, "Denim"},
    {FabricType::patch, "Patch"},                {FabricType::custom, "Other"},
};

// The case whose row has this raw value, in a table of rows that each name one case.
template <typename Row, size_t N, typename E>
std::optional<E> caseFromRaw(const QString& raw, const Row (&rows)[N], E Row::*value)
{
    // The match is exact and case-sensitive: "square100" is found, "Square100" is not and ends as
    // nullopt.
    for (const Row& row : rows)
        if (raw == QLatin1String(row.raw))
            return row.*value;
    return std::nullopt;
}

template <typename Row, size_t N, typename E>
QList<E> everyCase(const Row (&rows)[N], E Row::*value)
{
    QList<E> l;
    for (const Row& row : rows)
        l.append(row.*value);
    return l;
}
} // namespace

QString rawValue(HoopPreset p) { return QString::fromLatin1(hoopRows[int(p)].raw); }

std::optional<HoopPreset> hoopPresetFromRaw(const QString& raw) { return caseFromRaw(raw, hoopRows, &HoopRow::preset); }

const QList<HoopPreset>& allHoopPresets()
{
    // Built once, on the first call, so the returned reference stays good for the rest of the
    // program. The order is that of the table rows.
    static const QList<HoopPreset> all = everyCase(hoopRows, &HoopRow::preset);
    return all;
}

std::optional<std::pair<double, double>> hoopPresetSize(HoopPreset p)
{
    // The custom row holds 0 by 0 only to fill its place in the table; returning nothing keeps
    // that from being taken for a real size.
    if (p == HoopPreset::custom)
        return std::nullopt;
    return std::make_pair(hoopRows[int(p)].width, hoopRows[int(p)].height);
}

QString hoopPresetTitle(HoopPreset p)
{
    auto size = hoopPresetSize(p);
    if (!size)
        return QStringLiteral("Custom hoop");
    // The casts drop any fraction, which loses nothing while the table holds whole millimetres:
    // rectangle180 reads "180 × 130 mm".
    return NumberFormat::integer(std::int64_t(size->first)) + QStringLiteral(" \u00D7 ")
        + NumberFormat::integer(std::int64_t(size->second)) + QStringLiteral(" mm");
}

// Read here as UTF-8 but compared as Latin-1 in caseFromRaw; the two agree only for ASCII, so the
// fabric texts must stay ASCII to survive a save and load.
QString rawValue(FabricType f) { return QString::fromUtf8(fabricRows[int(f)].raw); }

std::optional<FabricType> fabricTypeFromRaw(const QString& raw) { return caseFromRaw(raw, fabricRows, &FabricRow::fabric); }

const QList<FabricType>& allFabricTypes()
{
    static const QList<FabricType> all = everyCase(fabricRows, &FabricRow::fabric);
    return all;
}

bool MachineSettings::valid() const
{
    using std::isfinite;
    // Comes first because infinity would pass several of the comparisons below, such as speedSPM >
    // 0.
    if (!(isfinite(hoopWidth) && isfinite(hoopHeight) && isfinite(margin) && isfinite(speedSPM)
          && isfinite(longStitchThreshold) && isfinite(shortStitchThreshold)))
        return false;
    if (!(hoopWidth > 0 && hoopHeight > 0 && margin >= 0))
        return false;
    // The margin is taken from both sides and something must be left: a height of 180 with margin
    // 3 leaves 174, while margin 90 leaves 0 and is refused.
    if (!(hoopWidth > 2 * margin && hoopHeight > 2 * margin))
        return false;
    if (!(speedSPM > 0))
        return false;
    // A short threshold of 0 is allowed, but the two may not meet, so no length can be both under
    // the short and over the long one.
    if (!(longStitchThreshold > 0 && shortStitchThreshold >= 0 && longStitchThreshold > shortStitchThreshold))
        return false;
    // An absent limit is valid; only a limit that is set must lie in its range, ends included.
    if (densityNeedleLimit && !(isfinite(*densityNeedleLimit) && *densityNeedleLimit >= 1 && *densityNeedleLimit <= 200))
        return false;
    if (densityThreadLimit && !(isfinite(*densityThreadLimit) && *densityThreadLimit >= 1 && *densityThreadLimit <= 100))
        return false;
    return true;
}

// Notes compare as text: canonically equivalent spellings (a precomposed "é" and "e" with
// a combining accent) are the same notes.
static bool sameText(const QString& a, const QString& b)
{
    // The plain comparison settles the usual equal case without building two normalized copies.
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool operator==(const MachineSettings& a, const MachineSettings& b)
{
    // Numbers compare exactly. An absent density limit differs from one set to the value that
    // absence stands for.
    return a.hoopWidth == b.hoopWidth && a.hoopHeight == b.hoopHeight && a.margin == b.margin && a.speedSPM == b.speedSPM
        && a.presetID == b.presetID && a.fabric == b.fabric && a.longStitchThreshold == b.longStitchThreshold
        && a.shortStitchThreshold == b.shortStitchThreshold && sameText(a.operatorNotes, b.operatorNotes)
        && a.densityNeedleLimit == b.densityNeedleLimit && a.densityThreadLimit == b.densityThreadLimit;
}

void MachineSettings::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("densityNeedleLimit", densityNeedleLimit);
    w.member("densityThreadLimit", densityThreadLimit);
    w.member("fabric", rawValue(fabric));
    w.member("hoopHeight", hoopHeight);
    w.member("hoopWidth", hoopWidth);
    w.member("longStitchThreshold", longStitchThreshold);
    w.member("margin", margin);
    w.member("operatorNotes", operatorNotes);
    w.member("presetID", rawValue(presetID));
    w.member("shortStitchThreshold", shortStitchThreshold);
    w.member("speedSPM", speedSPM);
    w.endObject();
}

// A missing field keeps the default from the struct, so older or shorter objects still load. The
// preset and the hoop size are read independently: a presetID alone does not change hoopWidth or
// hoopHeight.
MachineSettings MachineSettings::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "machineSettings");
    MachineSettings s;
    s.hoopWidth = Json::optionalDouble(v, "hoopWidth").value_or(s.hoopWidth);
    s.hoopHeight = Json::optionalDouble(v, "hoopHeight").value_or(s.hoopHeight);
    s.margin = Json::optionalDouble(v, "margin").value_or(s.margin);
    s.speedSPM = Json::optionalDouble(v, "speedSPM").value_or(s.speedSPM);
    s.presetID = Json::optionalEnum<HoopPreset>(v, "presetID", hoopPresetFromRaw).value_or(s.presetID);
    s.fabric = Json::optionalEnum<FabricType>(v, "fabric", fabricTypeFromRaw).value_or(s.fabric);
    s.longStitchThreshold = Json::optionalDouble(v, "longStitchThreshold").value_or(s.longStitchThreshold);
    s.shortStitchThreshold = Json::optionalDouble(v, "shortStitchThreshold").value_or(s.shortStitchThreshold);
    s.operatorNotes = Json::optionalString(v, "operatorNotes").value_or(QString());
    // No fallback number is put in for the two limits, so "not set" stays distinct from a chosen
    // value after loading.
    s.densityNeedleLimit = Json::optionalDouble(v, "densityNeedleLimit");
    s.densityThreadLimit = Json::optionalDouble(v, "densityThreadLimit");
    return s;
}

QString rawValue(MachineWarning::Severity s)
{
    switch (s) {
    case MachineWarning::Severity::error: return QStringLiteral("error");
    case MachineWarning::Severity::warning: return QStringLiteral("warning");
    case MachineWarning::Severity::info: return QStringLiteral("info");
    }
    // Reached only by a number outside the enumerators; it gives a null string.
    return {};
}

QString rawValue(StitchInspectionIssue::Kind k)
{
    switch (k) {
    case StitchInspectionIssue::Kind::longStitch: return QStringLiteral("Long stitch");
    case StitchInspectionIssue::Kind::tinyStitch: return QStringLiteral("Tiny stitch");
    case StitchInspectionIssue::Kind::untrimmedJump: return QStringLiteral("Untrimmed jump");
    case StitchInspectionIssue::Kind::jump: return QStringLiteral("Jump travel");
    case StitchInspectionIssue::Kind::outsideHoop: return QStringLiteral("Outside hoop");
    }
    return {};
}

QString StitchInspectionIssue::id() const
{
    // Kind and index together keep ids apart when one command is flagged for two reasons: a long
    // stitch at index 12 gives "Long stitch-12". Rewording a kind's text therefore changes the ids
    // too.
    return rawValue(kind) + QLatin1Char('-') + NumberFormat::integer(index);
}
