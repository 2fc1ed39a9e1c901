/*
 * Declares the settings a stitch plan is checked against and the two kinds of finding such a check
 * reports. The enums turn into texts through the rawValue overloads, and hoops and fabrics can be
 * looked up back from them. The settings are plain data that can hold values out of range until
 * valid() is asked.
 */
#pragma once
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

#include "Platform/Json/JsonReader.h"
#include "Platform/Json/JsonWriter.h"

// The numbers behind these names index a table in the source file, so adding or moving a case
// means changing that table in step.
enum class HoopPreset : std::uint8_t { square100, square130, rectangle180, rectangle240, rectangle300, rectangle310, rectangle360, custom };
QString rawValue(HoopPreset p);
std::optional<HoopPreset> hoopPresetFromRaw(const QString& raw);
const QList<HoopPreset>& allHoopPresets();
QString hoopPresetTitle(HoopPreset p);
// Width and height in mm; nothing for custom.
std::optional<std::pair<double, double>> hoopPresetSize(HoopPreset p);

enum class FabricType : std::uint8_t { cottonHoodie, wovenCotton, fleece, denim, patch, custom };
QString rawValue(FabricType f);
std::optional<FabricType> fabricTypeFromRaw(const QString& raw);
const QList<FabricType>& allFabricTypes();

// The machine a design is prepared for.
struct MachineSettings {
    // The default size equals the rectangle310 preset below; change them together.
    double hoopWidth = 310.0;
    double hoopHeight = 180.0;
    double margin = 3.0;
    double speedSPM = 650.0;
    // Only a label beside the size: nothing in this struct keeps it in step with hoopWidth and
    // hoopHeight.
    HoopPreset presetID = HoopPreset::rectangle310;
    FabricType fabric = FabricType::cottonHoodie;
    double longStitchThreshold = 7.0;
    double shortStitchThreshold = 0.3;
    QString operatorNotes;
    std::optional<double> densityNeedleLimit; // absent means 16
    std::optional<double> densityThreadLimit; // absent means 8

    bool valid() const;

    // Written by hand rather than defaulted because the notes compare by canonical equivalence,
    // not code unit by code unit.
    friend bool operator==(const MachineSettings& a, const MachineSettings& b);
    friend bool operator!=(const MachineSettings& a, const MachineSettings& b) { return !(a == b); }

    void writeJson(JsonWriter& w) const;
    static MachineSettings fromJson(const JsonValue& v);
};

// One finding shown to the user.
struct MachineWarning {
    enum class Severity : std::uint8_t { error, warning, info };
    QString id;
    QString title;
    QString message;
    Severity severity = Severity::warning;
    friend bool operator==(const MachineWarning&, const MachineWarning&) = default;
};
QString rawValue(MachineWarning::Severity s);

// One flagged needle command of the inspection list.
struct StitchInspectionIssue {
    enum class Kind : std::uint8_t { longStitch, tinyStitch, untrimmedJump, jump, outsideHoop };
    std::int64_t index = 0;
    Kind kind = Kind::longStitch;
    double lengthMM = 0.0;

    QString id() const;
    friend bool operator==(const StitchInspectionIssue&, const StitchInspectionIssue&) = default;
};
QString rawValue(StitchInspectionIssue::Kind k);
