#pragma once
#include <QByteArray>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <concepts>
#include <cstdint>

#include "Model/Models.h"
#include "Model/StitchList.h"
#include "Platform/Core/UserFacingError.h"

// Tajima DST: the machine file the system writes for production and reads on import.
// One unit is 0.1 mm; DST Y points up, so both directions negate plan y.
namespace EmbroideryEngine {

// Errors of DST writing and reading; compared by case, each with a fixed sentence.
class EngineError : public UserFacingError {
public:
    enum class Case : std::uint8_t {
        noStitches,
        invalidCoordinate,
        oversizedDesign,
        invalidDST,
        unsupportedSequin,
        // Reading limits: a read plan must stay within what a project may hold, or the
        // document made from it could neither be saved and reopened nor recovered.
        tooManyCommands,
        coordinateOutOfRange,
        tooManyColorChanges,
    };

    explicit EngineError(Case errorCase) : UserFacingError(description(errorCase)), m_case(errorCase) {}
    Case errorCase() const noexcept { return m_case; }
    static QString description(Case errorCase);

    friend bool operator==(const EngineError& a, const EngineError& b) { return a.m_case == b.m_case; }
    friend size_t qHash(const EngineError& e, size_t seed = 0) noexcept { return ::qHash(int(e.m_case), seed); }

private:
    Case m_case;
};

// Limits of a plan read from a file (the same limits a project's stitch plan must keep).
inline constexpr qsizetype dstMaximumReadCommands = 1'000'000;
inline constexpr std::int64_t dstMaximumReadCoordinateUnits = 1'000'000; // 100,000 mm
// Colour changes the header can count; also the reading limit.
inline constexpr int dstMaximumColorChanges = 999;

// The bytes of a complete DST file (512-byte header, 3-byte records, End record).
// Deterministic: the same commands and name always give the same bytes.
// Throws EngineError noStitches, invalidCoordinate or oversizedDesign.
QByteArray encodeDST(const QList<StitchPoint>& stitches, const QString& name);
// The same bytes from a plan held in chunks, without a copy of it. (A template only so that a
// braced list of commands still means a QList.)
template <std::same_as<StitchList> Plan> QByteArray encodeDST(const Plan& stitches, const QString& name);

// The plan of a DST file in millimetres, plan orientation, ending with one `end` command.
// Throws EngineError invalidDST, unsupportedSequin, or one of the reading limits; never
// returns a partial plan.
QList<StitchPoint> decodeDST(const QByteArray& data);

} // namespace EmbroideryEngine
