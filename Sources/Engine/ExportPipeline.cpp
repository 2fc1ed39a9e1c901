/*
 * Decides whether a stitch plan may be exported, by encoding it to DST, decoding the bytes again
 * and judging the decoded commands instead of the plan. Both review overloads go through
 * reviewPlan, which turns a cancellation into a finding, to reviewUntilCancelled, which runs the
 * checks in order. A failed setup, count, sequence or encoding check ends the review with one
 * finding and no payload. Later checks add findings to an assessment that still carries its DST,
 * and canExport weighs the two together. The review identifier ties the bytes to the settings and
 * policy they were judged under.
 */
#include "ExportPipeline.h"

#include "Engine/DST.h"
#include "Engine/DSTInspection.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Crypto/Sha256.h"
#include "Platform/Json/JsonWriter.h"
#include "Platform/Core/NumberFormat.h"
#include "Platform/Core/UserFacingError.h"

#include <QStringList>

#include <cmath>

namespace {

using Severity = MachineWarning::Severity;

constexpr qsizetype maximumCommands = 1'000'000;
constexpr double maximumCoordinateMM = 9999.0;
// Blocks count from 0, so the highest accepted colour index is 999.
constexpr std::int64_t maximumColorBlocks = 1000;
constexpr double stationaryToleranceMM = 0.000001;
// The longest move one DST record can hold along an axis; longer moves are counted as several
// records.
constexpr double longestRecordMM = 12.1;
constexpr std::int64_t maximumRecords = 2'000'000;
constexpr qsizetype maximumProblems = 8;
constexpr double limitToleranceMM = 0.000001;

// The id matters beyond display: requiredAcknowledgments collects warnings by it, so two warnings
// with one id need a single acknowledgment.
MachineWarning finding(const char* id, Severity severity, const char* title, QString message)
{
    return MachineWarning{QString::fromLatin1(id), QString::fromUtf8(title), std::move(message), severity};
}

// An assessment that holds only the finding that ended the review.
ExportAssessment stopped(MachineWarning reason)
{
    // encodedDST stays unset here, so canExport is false whatever severity the reason has.
    ExportAssessment a;
    a.findings.append(std::move(reason));
    return a;
}

// The problems that keep a command sequence from being encoded, at most eight of them.
template <typename Plan> QStringList sequenceProblems(const Plan& stitches)
{
    QStringList problems;
    auto add = [&problems](QString problem) {
        // Problems past the eighth are dropped, which keeps the joined message short when a long
        // plan is wrong throughout.
        if (problems.size() < maximumProblems)
            problems.append(std::move(problem));
    };
    auto commandProblem = [&add](qsizetype index, const char* ending) {
        // Commands are numbered from 1 in messages, while the index counts from 0.
        add(QStringLiteral("Command ") + NumberFormat::integer(std::int64_t(index) + 1) + QLatin1String(ending));
    };

    // The first move is measured from the origin, so a plan that starts with a trim or colour
    // change must have it at (0, 0).
    double previousX = 0.0;
    double previousY = 0.0;
    std::int64_t colorChanges = 0;
    std::int64_t records = 0;
    bool afterEnd = false;
    bool stoppedAfterEnd = false;

    qsizetype index = -1;
    for (const StitchPoint& p : stitches) {
        // Polls once per 65,536 commands, first at index 65535, so that a long plan can be
        // cancelled without a check on each command.
        if ((++index & 0xFFFF) == 0xFFFF)
            Cancellation::checkCancelled();
        if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) < maximumCoordinateMM
              && std::fabs(p.y) < maximumCoordinateMM)) {
            // The command is skipped before it can touch the running position, since a NaN there
            // would spoil the distances of the commands after it.
            commandProblem(index, " has an invalid or unrepresentable position.");
            continue;
        }
        if (afterEnd) {
            commandProblem(index, " occurs after End.");
            stoppedAfterEnd = true;
            break;
        }
        // Counted before the comparison below, so a colour command already carries the index of
        // the block it opens: stitch 0, color 1, stitch 1.
        if (p.command == StitchCommand::color)
            colorChanges += 1;
        if (p.colorIndex != colorChanges || colorChanges >= maximumColorBlocks)
            commandProblem(index, " has an inconsistent thread block. Color changes must advance one block in sewing order.");
        const double dx = std::fabs(p.x - previousX);
        const double dy = std::fabs(p.y - previousY);
        switch (p.command) {
        case StitchCommand::trim:
        case StitchCommand::color:
        case StitchCommand::end:
            // The previous position is not updated for these commands, so small drifts within the
            // tolerance cannot add up over a run of them.
            if (dx > stationaryToleranceMM || dy > stationaryToleranceMM)
                commandProblem(index, " moves during a trim, thread change, or End. Add a separate jump for travel.");
            records += p.command == StitchCommand::trim ? 3 : 1;
            break;
        case StitchCommand::stitch:
        case StitchCommand::jump:
            // One record moves both axes at once, so the longer axis sets the count: 30 mm by 5 mm
            // gives ceil(30 / 12.1) = 3 records. A move of zero length still takes one.
            records += std::max<std::int64_t>(1, std::int64_t(std::ceil(std::max(dx, dy) / longestRecordMM)));
            previousX = p.x;
            previousY = p.y;
            break;
        }
        afterEnd = p.command == StitchCommand::end;
    }
    if (!stoppedAfterEnd && !afterEnd)
        add(QStringLiteral("The sewing sequence must finish with exactly one End command."));
    // Counted from the plan, so an oversized sequence is refused before any bytes are encoded.
    if (records > maximumRecords)
        add(QStringLiteral("The encoded sequence would exceed the production limit of 2,000,000 records."));
    return problems;
}

QString footprintMessage(double extentMM, double limitMM)
{
    // The inputs are millimetres and 25.4 converts them to inches: a limit of 302.26 mm prints as
    // 11.900 in (302.26 mm).
    return QStringLiteral("The exported travel footprint is ") + NumberFormat::fixed(extentMM / 25.4, 3) + QStringLiteral(" in (")
        + NumberFormat::fixed(extentMM, 1) + QStringLiteral(" mm). The saved limit is ") + NumberFormat::fixed(limitMM / 25.4, 3)
        + QStringLiteral(" in (") + NumberFormat::fixed(limitMM, 2) + QStringLiteral(" mm).");
}

// Settings that compare equal must feed the same bytes to the identifier: a zero margin or
// short-stitch threshold written as -0.0 equals 0.0, and notes compare as canonically
// equivalent text, so both are written in one canonical spelling.
MachineSettings canonicalForDigest(const MachineSettings& settings)
{
    MachineSettings c = settings;
    for (double* field : {&c.hoopWidth, &c.hoopHeight, &c.margin, &c.speedSPM, &c.longStitchThreshold, &c.shortStitchThreshold})
        *field += 0.0; // -0.0 + 0.0 is +0.0; every other value is unchanged
    // An unset limit stays unset, so it remains distinct from a limit of zero.
    if (c.densityNeedleLimit)
        *c.densityNeedleLimit += 0.0;
    if (c.densityThreadLimit)
        *c.densityThreadLimit += 0.0;
    // An accented letter stored as one code point and the same letter stored as base plus
    // combining mark become the same text here.
    c.operatorNotes = c.operatorNotes.normalized(QString::NormalizationForm_C);
    return c;
}

QString reviewIdentifier(const QByteArray& dst, const MachineSettings& settings, const ExportPolicy& policy)
{
    JsonWriter settingsJson;
    canonicalForDigest(settings).writeJson(settingsJson);
    JsonWriter policyJson;
    policy.writeJson(policyJson);
    Sha256 digest;
    // The order of the three updates is part of the identifier; changing it gives different
    // identifiers for unchanged input.
    digest.update(dst);
    digest.update(settingsJson.bytes());
    digest.update(policyJson.bytes());
    return digest.finishHex();
}

QList<MachineWarning> findingsWith(const QList<MachineWarning>& findings, Severity severity)
{
    QList<MachineWarning> out;
    for (const MachineWarning& w : findings)
        if (w.severity == severity)
            out.append(w);
    return out;
}

} // namespace

QList<MachineWarning> ExportAssessment::errors() const { return findingsWith(findings, Severity::error); }

QList<MachineWarning> ExportAssessment::warnings() const { return findingsWith(findings, Severity::warning); }

bool ExportAssessment::canExport() const
{
    // Informational findings and warnings do not block here; warnings are reported separately
    // through requiredAcknowledgments.
    return errors().isEmpty() && encodedDST.has_value() && analysis.stitchCount > 0;
}

QSet<QString> ExportAssessment::requiredAcknowledgments() const
{
    QSet<QString> ids;
    for (const MachineWarning& w : findings)
        if (w.severity == Severity::warning)
            ids.insert(w.id);
    return ids;
}

namespace {
// Declared ahead of its definition further down, because reviewPlan calls it first.
template <typename Plan>
ExportAssessment reviewUntilCancelled(const QString& name, const Plan& stitches, const MachineSettings& settings,
                                      const ExportPolicy& policy);

template <typename Plan>
ExportAssessment reviewPlan(const QString& name, const Plan& stitches, const MachineSettings& settings,
                            const ExportPolicy& policy)
{
    // A superseded review stops at its next step. It still never throws: reviews run on
    // worker threads, where an escaping exception would end the program, and every caller
    // checks its token before using a result. A stopped review never allows an export.
    try {
        return reviewUntilCancelled(name, stitches, settings, policy);
    } catch (const CancellationError&) {
        return stopped(finding("cancelled", Severity::error, "Review stopped",
                               QStringLiteral("A newer review replaced this one.")));
    }
}

} // namespace

namespace ExportPipeline {

ExportAssessment review(const QString& name, const QList<StitchPoint>& stitches, const MachineSettings& settings,
                        const ExportPolicy& policy)
{
    return reviewPlan(name, stitches, settings, policy);
}

template <std::same_as<StitchList> Plan>
ExportAssessment review(const QString& name, const Plan& stitches, const MachineSettings& settings, const ExportPolicy& policy)
{
    return reviewPlan(name, stitches, settings, policy);
}
// The template body is visible only in this source file, so this instantiation provides the code
// that callers elsewhere link to.
template ExportAssessment review(const QString& name, const StitchList& stitches, const MachineSettings& settings,
                                 const ExportPolicy& policy);

} // namespace ExportPipeline

namespace {

// Runs the cheap checks first, so that encoding sees only a plan with valid settings, a bounded
// size and a sound sequence. CancellationError is the one exception meant to pass through, and
// reviewPlan catches it.
template <typename Plan>
ExportAssessment reviewUntilCancelled(const QString& name, const Plan& stitches, const MachineSettings& settings,
                                      const ExportPolicy& policy)
{
    if (!settings.valid())
        return stopped(finding("settings", Severity::error, "Invalid machine setup",
                               QStringLiteral("Correct the hoop dimensions, safety margin, speed, and stitch thresholds "
                                              "before exporting.")));
    if (!policy.valid())
        return stopped(finding("limits", Severity::error, "Invalid size limit",
                               QStringLiteral("Maximum width and height must be positive finite measurements.")));
    // Bounds the work of the sequence check below as well as that of the encoder.
    if (stitches.isEmpty() || stitches.size() > maximumCommands)
        return stopped(finding("count", Severity::error, "Invalid command count",
                               QStringLiteral("A production plan must contain between 1 and 1,000,000 commands.")));
    const QStringList problems = sequenceProblems(stitches);
    if (!problems.isEmpty())
        return stopped(finding("sequence", Severity::error, "Repair the command sequence", problems.join(QLatin1Char('\n'))));

    Cancellation::checkCancelled();
    ExportAssessment a;
    QByteArray dst;
    try {
        dst = EmbroideryEngine::encodeDST(stitches, name);
        Cancellation::checkCancelled();
        a.exportedStitches = DSTExportInspector::inspect(dst);
    } catch (const CancellationError&) {
        // This handler comes first so that a cancellation reaches reviewPlan and is not reported
        // as a failed verification.
        throw;
    } catch (const UserFacingError& error) {
        return stopped(finding("encoding", Severity::error, "DST verification failed", error.message()));
    } catch (const std::exception& error) {
        // Nothing else is expected from the coder; a review still never throws.
        return stopped(finding("encoding", Severity::error, "DST verification failed", QString::fromUtf8(error.what())));
    }

    Cancellation::checkCancelled();
    // Measures the decoded commands, so any rounding or splitting done by the encoding is part of
    // the result.
    a.analysis = MachineAnalysis::analyze(a.exportedStitches, settings);
    Cancellation::checkCancelled();
    a.findings = a.analysis.warnings;
    // A plan of jumps and an End passes the sequence check, so the lack of stitches has to be
    // caught here.
    if (a.analysis.stitchCount == 0)
        a.findings.append(finding("empty", Severity::error, "No stitches to export",
                                  QStringLiteral("The encoded file contains no needle stitches.")));
    if (const std::optional<Bounds2D>& box = a.analysis.travelBounds) {
        const double width = box->maxX - box->minX;
        const double height = box->maxY - box->minY;
        // The tolerance lets a footprint equal to the limit pass despite rounding error: with a
        // limit of 302.26 mm, 302.2600005 passes and 302.27 does not.
        if (policy.maximumWidthMM && *policy.maximumWidthMM + limitToleranceMM < width)
            a.findings.append(finding("width", Severity::error, "Maximum width exceeded",
                                      footprintMessage(width, *policy.maximumWidthMM)
                                          + QStringLiteral(" Resize the design or change its production limit.")));
        if (policy.maximumHeightMM && *policy.maximumHeightMM + limitToleranceMM < height)
            a.findings.append(
                finding("height", Severity::error, "Maximum height exceeded", footprintMessage(height, *policy.maximumHeightMM)));
    }
    // A warning and not an error: the export stays possible, but the id joins the required
    // acknowledgments.
    if (a.analysis.trimCount > 0)
        a.findings.append(finding("dst-trims", Severity::warning, "Confirm machine trim support",
                                  QStringLiteral("DST uses three zero-motion jumps to request a trim. Trim recognition depends "
                                                 "on the machine and its settings. Confirm trim behavior before production.")));
    // Must come before the move below, which takes the bytes out of dst.
    a.reviewID = reviewIdentifier(dst, settings, policy);
    // The payload is kept even when a size limit was exceeded; the error finding is then what
    // makes canExport false.
    a.encodedDST = std::move(dst);
    return a;
}

} // namespace

namespace ExportPipeline {

QString limitLabel(std::optional<double> limitMM)
{
    // An unset limit gets a sentence of its own, so the report does not leave the entry blank; a
    // set one reads like 11.900 in / 302.26 mm.
    if (!limitMM)
        return QStringLiteral("No additional limit; hoop fit still required");
    return NumberFormat::fixed(*limitMM / 25.4, 3) + QStringLiteral(" in / ") + NumberFormat::fixed(*limitMM, 2)
        + QStringLiteral(" mm");
}

} // namespace ExportPipeline
