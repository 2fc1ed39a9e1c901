/*
 * Plain value types for stitch and tracing settings, each with its own equality and JSON
 * conversion. fromJson starts from a default-constructed object and then assigns every field, so a
 * field added here also has to be added to writeJson, fromJson and operator==. The free functions
 * translate the enums to and from their stored text.
 */
#pragma once
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

#include "Platform/Json/JsonReader.h"
#include "Platform/Json/JsonWriter.h"

// Per-shape stitch engineering. The record stores any number; the generator clamps.
struct StitchSettings {
    // The enumerators count up from 0 and index the name tables in the source file, so their order
    // must match those tables.
    enum class UnderlayStyle : std::uint8_t { off, edge, zigzag, both };
    enum class FillPattern : std::uint8_t { staggered, brick, aligned };
    enum class SatinMode : std::uint8_t { fixed, adaptive };

    double maxStitchLength = 3.0;
    double pullCompensation = 0.0;
    UnderlayStyle underlayStyle = UnderlayStyle::zigzag;
    bool tieInOut = true;
    FillPattern fillPattern = FillPattern::staggered;
    std::int64_t runningPasses = 1;
    // Unset is a state of its own: it equals neither fixed nor adaptive, and writeJson then omits
    // the key.
    std::optional<SatinMode> satinMode;
    std::optional<QString> fabricProfile;

    friend bool operator==(const StitchSettings& a, const StitchSettings& b);
    friend bool operator!=(const StitchSettings& a, const StitchSettings& b) { return !(a == b); }

    void writeJson(JsonWriter& w) const;
    static StitchSettings fromJson(const JsonValue& v);
};

QString rawValue(StitchSettings::UnderlayStyle s);
QString rawValue(StitchSettings::FillPattern p);
QString rawValue(StitchSettings::SatinMode m);
std::optional<StitchSettings::UnderlayStyle> underlayStyleFromRaw(const QString& raw);
std::optional<StitchSettings::FillPattern> fillPatternFromRaw(const QString& raw);
std::optional<StitchSettings::SatinMode> satinModeFromRaw(const QString& raw);
const QList<StitchSettings::UnderlayStyle>& allUnderlayStyles();
const QList<StitchSettings::FillPattern>& allFillPatterns();
const QList<StitchSettings::SatinMode>& allSatinModes();

// Fine tracing settings kept with the tracing options.
struct DigitizationDetail {
    double simplificationMM = 0.035;
    double minimumAreaMM2 = 0.05;
    std::int64_t smoothingPasses = 1;
    std::int64_t resolution = 850;

    // The standard values are the member initialisers above, so changing one of those changes this
    // result too.
    static DigitizationDetail standard() { return DigitizationDetail{}; }

    friend bool operator==(const DigitizationDetail& a, const DigitizationDetail& b)
    {
        return a.simplificationMM == b.simplificationMM && a.minimumAreaMM2 == b.minimumAreaMM2
            && a.smoothingPasses == b.smoothingPasses && a.resolution == b.resolution;
    }

    void writeJson(JsonWriter& w) const;
    static DigitizationDetail fromJson(const JsonValue& v);
};
