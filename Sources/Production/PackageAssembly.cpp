/*
 * Builds one design's export package in memory: the DST, the project, a thread guide, an operator
 * report and a manifest with the digest of each of these. Both prepare() overloads lead into
 * assemble(), one making the review itself and the other taking a finished one. assemble() runs
 * the review's checks and the hashing beside the check of the project bytes, then composes the
 * texts that quote the digests, and the manifest last. PackageDate gives the manifests here and in
 * the batch one date format, in whole seconds of UTC. Nothing here touches the disk.
 */
#include "PackageAssembly.h"

#include "Document/ProjectFile.h"
#include "Document/ProjectValidation.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Core/NumberFormat.h"
#include "Platform/Threads/ParallelWork.h"
#include "Platform/Json/TextCodec.h"
#include "Production/ProductionReport.h"
#include "Production/ProductionReportJobSheet.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <optional>

namespace PackageDate {

// Rounds down, also before the reference date: 12.7 becomes 12 and -0.3 becomes -1. A moment
// treated this way survives text() and parse() unchanged.
Timestamp wholeSeconds(const Timestamp& moment)
{
    // Seconds since 2001 and since 1970 differ by a whole number, so flooring either agrees.
    return Timestamp{std::floor(moment.secondsSinceReference)};
}

// The quoted 'Z' is copied as it stands and not derived from the value, so the text relies on
// toDateTime() giving UTC.
QString text(const Timestamp& moment)
{
    return wholeSeconds(moment).toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

std::optional<Timestamp> parse(const QString& text)
{
    // Accepts just the form text() writes. A fraction of a second or an offset such as "+02:00" is
    // refused, although ISO 8601 allows both.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    QDateTime moment = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // The pattern counts digits only; a month 13 gets past it and is refused here.
    if (!moment.isValid())
        return std::nullopt;
    // Without its "Z" the string was read as local time. setTimeSpec() keeps the clock reading and
    // relabels it, so 10:00:00 stays 10:00:00 and becomes UTC; a conversion such as toUTC() would
    // shift it by the local offset.
    moment.setTimeSpec(Qt::UTC);
    return Timestamp::fromDateTime(moment);
}

// Puts the key in front of the message, so a bad date in a manifest can be traced to its field.
Timestamp required(const JsonValue& object, const char* key)
{
    const QString raw = Json::requiredString(object, key);
    const std::optional<Timestamp> moment = parse(raw);
    if (!moment)
        throw JsonDecodingError(std::string(key) + ": not an ISO 8601 date");
    return *moment;
}

} // namespace PackageDate

namespace ExportPipeline {

namespace {

// Missing bounds leave the key out altogether rather than writing a null, and readBounds() turns
// the absent key back into no value.
void writeBounds(JsonWriter& w, const char* key, const std::optional<Bounds2D>& bounds)
{
    if (bounds) {
        w.key(key);
        bounds->writeJson(w);
    }
}

std::optional<Bounds2D> readBounds(const JsonValue& object, const char* key)
{
    const JsonValue* v = Json::member(object, key);
    return v ? std::optional<Bounds2D>(Bounds2D::fromJson(*v)) : std::nullopt;
}

// Block numbers start at 1, so colors[0] is "Block 1". The list has to be cut to the design's
// block count beforehand, as assemble() does, or the guide would name blocks the DST does not
// have.
QString threadGuide(const QString& name, const QString& projectDigest, const QString& dstDigest, const QStringList& colors)
{
    QStringList blocks;
    for (qsizetype k = 0; k < colors.size(); ++k)
        blocks << QStringLiteral("Block ") + NumberFormat::integer(k + 1) + QStringLiteral(": ") + colors[k].toUpper();
    return QStringLiteral("TAVOLIN VANTOR \u00B7 THREAD GUIDE\n") + name + QStringLiteral("\nProject revision SHA-256: ")
        + projectDigest + QStringLiteral("\nDST SHA-256: ") + dstDigest + QStringLiteral("\n\n") + blocks.join(QLatin1Char('\n'))
        + QStringLiteral("\n\nDST contains no thread RGB colors. Assign the blocks above in order.\n") + trimEncodingNote()
        + QLatin1Char('\n');
}

// `body` is the plain report of the decoded DST. The job sheet's block count is the
// review's, which analysed the same commands with the same settings.
QString operatorReport(QString body, const ExportAssessment& reviewed, const ExportPolicy& policy, const QStringList& colors,
                       const std::optional<ProductionJob>& job, const QString& projectDigest, const QString& dstDigest)
{
    // Without a production job the report goes on without a job sheet.
    if (job)
        body += QLatin1Char('\n')
            + ProductionReport::jobSheetLines(*job, projectDigest, colors, threadBlockCount(reviewed)).join(QLatin1Char('\n'))
            + QLatin1Char('\n');
    // By now assemble() has refused an export that lacked a required acknowledgement, so the
    // review's warnings can be listed under that heading.
    QStringList acknowledged;
    for (const MachineWarning& w : reviewed.warnings())
        acknowledged << w.title + QStringLiteral(": ") + w.message;
    return QStringLiteral("Project revision SHA-256: ") + projectDigest + QStringLiteral("\nDST SHA-256: ") + dstDigest
        + QStringLiteral("\nMeasurements below are from the encoded DST payload.\n\n") + body
        + QStringLiteral("\nEXPORT LIMITS\nMaximum width: ") + limitLabel(policy.maximumWidthMM)
        + QStringLiteral("\nMaximum height: ") + limitLabel(policy.maximumHeightMM)
        + QStringLiteral("\n\nACKNOWLEDGED WARNINGS\n") + acknowledged.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Decodes and validates the project bytes and gives their SHA-256. A package carries a
// project that opens again: one the editor would refuse is no production record, so the
// validation's own sentence stops the export.
QString checkProject(const QByteArray& projectData, JsonParser* parser)
{
    // Written by part 0 alone, while part 1 works on its own local project, so the two parts need
    // no lock. It is read after both have ended.
    QString digest;
    // Hashing a large project costs about as much as decoding it; both run at once.
    ParallelWork::forEach(2, [&](qsizetype part) {
        if (part == 0) {
            digest = TextCodec::sha256Hex(projectData);
            return;
        }
        // Decoded only to prove that the bytes open again. The package carries the original bytes,
        // which the digest belongs to, and not a new encoding of this object.
        ProjectFile project;
        try {
            // Parsed where the bytes lie (a shared reference, not a copy).
            project = parser ? ProjectFile::decode(QByteArray(projectData), *parser)
                             : ProjectFile::decode(QByteArray(projectData));
        } catch (const CancellationError&) {
            // Passed on unchanged, ahead of the general handler, which would otherwise report a
            // cancelled export as an invalid project.
            throw;
        } catch (const std::exception&) {
            throw Failure::invalidProject();
        }
        // Stands outside the try block so that the validation's own message reaches the caller and
        // is not replaced by the general invalidProject().
        ProjectValidation::validate(project);
    });
    return digest;
}

// Runs work() while the project is checked beside it and gives the project's digest. An
// error of work() is reported first; the check's only when work() succeeded.
template <typename Work>
QString besideProjectCheck(const QByteArray& projectData, JsonParser* parser, const Work& work)
{
    QString digest;
    std::exception_ptr checkError;
    ParallelWork::forEach(2, [&](qsizetype part) {
        if (part == 0) {
            // Not wrapped in a try block, unlike the check below: an error here leaves through
            // forEach() and so comes before checkError is looked at.
            work();
            return;
        }
        try {
            digest = checkProject(projectData, parser);
        } catch (...) {
            // Held back rather than thrown, so that a broken project cannot hide a blocked review,
            // a missing acknowledgement or an incomplete palette, whichever of the two parts ends
            // first.
            checkError = std::current_exception();
        }
    });
    if (checkError)
        std::rethrow_exception(checkError);
    return digest;
}

// Everything from the review on. `assessment` gives the review (making it when it is not
// made yet); the project check runs meanwhile and is reported only after the review,
// acknowledgement and palette checks, in that order.
PreparedExport assemble(const QString& name, const std::function<const ExportAssessment&()>& assessment,
                        const MachineSettings& settings, const ExportPolicy& policy, const QStringList& threadColors,
                        const QByteArray& projectData, const QSet<QString>& acknowledgedWarningIDs,
                        const std::optional<ProductionJob>& productionJob, JsonParser* projectParser)
{
    // Filled in by the work below, which runs beside the project check. Had that work thrown, the
    // code after it would not be reached, so the pointer is set wherever it is read. It points at
    // a review that the calling prepare() keeps alive until assemble() returns.
    const ExportAssessment* assessed = nullptr;
    QSet<QString> required;
    std::int64_t blocks = 0;
    QString dstDigest;
    QString plainReport;
    const QString projectDigest = besideProjectCheck(projectData, projectParser, [&] {
        const ExportAssessment& reviewed = assessment();
        assessed = &reviewed;
        Cancellation::checkCancelled();
        // encodedDST is tested along with canExport() because it is dereferenced further down.
        if (!reviewed.canExport() || !reviewed.encodedDST) {
            QStringList errors;
            for (const MachineWarning& e : reviewed.errors())
                errors << e.title + QStringLiteral(": ") + e.message;
            throw Failure::blocked(errors.join(QStringLiteral("\n\n")));
        }
        required = reviewed.requiredAcknowledgments();
        // QSet::contains() with a set asks whether it holds each required ID. With A and B
        // required, A alone is refused, while A, B and C pass. Nothing required passes with an
        // empty set.
        if (!acknowledgedWarningIDs.contains(required))
            throw Failure::unacknowledgedWarnings();
        blocks = threadBlockCount(reviewed);
        if (!paletteCovers(threadColors, blocks))
            throw Failure::incompletePalette();
        // Asked again before the hashing and the report text, which take time on a large design.
        Cancellation::checkCancelled();

        // The package's files are hashed at once: the project's digest is on its way with
        // the project check, the DST's beside the report text.
        ParallelWork::forEach(2, [&](qsizetype part) {
            if (part == 0)
                dstDigest = TextCodec::sha256Hex(*reviewed.encodedDST);
            else
                plainReport = ProductionReport::text(name, reviewed.exportedStitches, settings);
        });
    });
    const ExportAssessment& reviewed = *assessed;
    const QByteArray& dst = *reviewed.encodedDST;
    Cancellation::checkCancelled();
    // Colours beyond the last block are dropped: five colours for three blocks give the first
    // three. paletteCovers() has made sure that there are at least that many.
    const QStringList colors = threadColors.mid(0, qsizetype(blocks));

    // The project's digest serves as the revision ID, so the same project bytes give the same ID
    // in each export. The guide and the report quote both digests, which is why they are composed
    // only now.
    PreparedExport package;
    package.revisionID = projectDigest;
    package.files.insert(dstFileName, dst);
    package.files.insert(projectFileName, projectData);
    package.files.insert(threadGuideFileName, threadGuide(name, projectDigest, dstDigest, colors).toUtf8());
    package.files.insert(operatorReportFileName,
                         operatorReport(std::move(plainReport), reviewed, policy, colors, productionJob, projectDigest, dstDigest)
                             .toUtf8());

    Manifest manifest;
    manifest.designName = name;
    manifest.revisionID = projectDigest;
    manifest.createdAt = PackageDate::wholeSeconds(Timestamp::now());
    // Runs before the manifest joins package.files, so the manifest does not list itself. The
    // project and the DST reuse the digests already computed; just the two short texts are hashed
    // here.
    for (auto it = package.files.cbegin(); it != package.files.cend(); ++it)
        manifest.files.append(it.key() == projectFileName ? Manifest::FileDigest{it.key(), projectDigest, it.value().size()}
                              : it.key() == dstFileName   ? Manifest::FileDigest{it.key(), dstDigest, it.value().size()}
                                                          : Manifest::FileDigest::of(it.key(), it.value()));
    manifest.sewnBounds = reviewed.analysis.sewnBounds;
    manifest.travelBounds = reviewed.analysis.travelBounds;
    manifest.machineSettings = settings;
    manifest.exportPolicy = policy;
    // Takes the IDs the review required, not the ones passed in, so surplus acknowledgements leave
    // no trace in the manifest.
    manifest.acknowledgedWarnings = QStringList(required.cbegin(), required.cend());
    // A QSet has no fixed order; sorting lets the same warnings give the same manifest text.
    std::sort(manifest.acknowledgedWarnings.begin(), manifest.acknowledgedWarnings.end());
    manifest.trimEncoding = trimEncodingNote();
    // Keeps the digests with the package so that a later step can look them up instead of hashing
    // again, as the batch's write() does for the manifest.
    for (const Manifest::FileDigest& file : manifest.files)
        package.digests.insert(file.name, file.sha256);
    // The digest of these bytes goes into package.digests alone, since a file cannot contain its
    // own hash. A change to the manifest's fields after this point would not reach the package.
    const QByteArray manifestBytes = manifest.encoded();
    package.digests.insert(manifestFileName, TextCodec::sha256Hex(manifestBytes));
    package.files.insert(manifestFileName, manifestBytes);
    package.assessment = reviewed;
    return package;
}

} // namespace

// One text for the thread guide and the manifest, so the two cannot disagree.
QString trimEncodingNote()
{
    return QStringLiteral("DST uses three zero-motion jumps to request a trim. Trim recognition depends on the machine "
                          "and its settings. Confirm trim behavior before production.");
}

// Name, hash and size come from one call on the same bytes, so the entry describes exactly the
// content it was given.
Manifest::FileDigest Manifest::FileDigest::of(const QString& name, const QByteArray& bytes)
{
    return FileDigest{name, TextCodec::sha256Hex(bytes), std::int64_t(bytes.size())};
}

// Keys are written in alphabetical order, in the file entries too, so a new one belongs at its
// sorted place. sewnBounds and travelBounds appear only when the design has them.
QByteArray Manifest::encoded() const
{
    JsonWriter w;
    w.beginObject();
    w.key("acknowledgedWarnings");
    w.beginArray();
    for (const QString& id : acknowledgedWarnings)
        w.value(id);
    w.endArray();
    w.member("createdAt", PackageDate::text(createdAt));
    w.member("designName", designName);
    w.key("exportPolicy");
    exportPolicy.writeJson(w);
    w.key("files");
    w.beginArray();
    for (const FileDigest& f : files) {
        w.beginObject();
        w.member("bytes", f.bytes);
        w.member("name", f.name);
        w.member("sha256", f.sha256);
        w.endObject();
    }
    w.endArray();
    w.member("formatVersion", formatVersion);
    w.key("machineSettings");
    machineSettings.writeJson(w);
    w.member("revisionID", revisionID);
    writeBounds(w, "sewnBounds", sewnBounds);
    writeBounds(w, "travelBounds", travelBounds);
    w.member("trimEncoding", trimEncoding);
    w.endObject();
    return jsonPrettyPrinted(w.bytes());
}

// The two bounds may be absent; the other keys must be there, or the decoding throws.
Manifest Manifest::decode(const QByteArray& bytes)
{
    // A manifest lists a handful of files: 1 MiB and a shallow nesting are ample.
    const JsonDocument document = JsonDocument::parse(bytes, JsonBounds{1 << 20, 16});
    const JsonValue& v = Json::requireObject(document.root(), "manifest");
    Manifest m;
    m.formatVersion = Json::requiredInt(v, "formatVersion");
    m.designName = Json::requiredString(v, "designName");
    m.revisionID = Json::requiredString(v, "revisionID");
    m.createdAt = PackageDate::required(v, "createdAt");
    for (const JsonValue& f : Json::requireArray(Json::requiredMember(v, "files"), "files").GetArray()) {
        Json::requireObject(f, "files");
        // Matched to FileDigest by position: name, hash, size. encoded() writes the same three in
        // another order.
        m.files.append(FileDigest{Json::requiredString(f, "name"), Json::requiredString(f, "sha256"), Json::requiredInt(f, "bytes")});
    }
    m.sewnBounds = readBounds(v, "sewnBounds");
    m.travelBounds = readBounds(v, "travelBounds");
    m.machineSettings = MachineSettings::fromJson(Json::requiredMember(v, "machineSettings"));
    m.exportPolicy = ExportPolicy::fromJson(Json::requiredMember(v, "exportPolicy"));
    for (const JsonValue& id : Json::requireArray(Json::requiredMember(v, "acknowledgedWarnings"), "acknowledgedWarnings").GetArray())
        m.acknowledgedWarnings << Json::toString(id, "acknowledgedWarnings");
    m.trimEncoding = Json::requiredString(v, "trimEncoding");
    return m;
}

// Colour changes lie between blocks, so there is one block more than changes: two changes give
// three blocks, none gives one. A design without stitches has no block, whatever its change count.
std::int64_t threadBlockCount(const ExportAssessment& assessment)
{
    return assessment.analysis.stitchCount < 1 ? 0 : assessment.analysis.colorChangeCount + 1;
}

// Zero blocks are covered by any palette, an empty one included.
bool paletteCovers(const QStringList& threadColors, std::int64_t blocks)
{
    if (threadColors.size() < blocks)
        return false;
    // The size test above keeps the index in range. Colours past the last block are not looked at,
    // since assemble() cuts them off, so a malformed one there does not stop the export.
    for (qsizetype i = 0; i < blocks; ++i)
        if (!TextCodec::isColorHex(threadColors[i]))
            return false;
    return true;
}

PreparedExport prepare(const QString& name, const QList<StitchPoint>& stitches, const MachineSettings& settings,
                       const ExportPolicy& policy, const QStringList& threadColors, const QByteArray& projectData,
                       const QSet<QString>& acknowledgedWarningIDs, const std::optional<ProductionJob>& productionJob)
{
    // Declared outside the lambda because assemble() keeps a reference to the review after the
    // lambda has returned. The review is made inside assemble(), so it runs beside the project
    // check rather than before it.
    std::optional<ExportAssessment> reviewed;
    return assemble(
        name,
        [&]() -> const ExportAssessment& {
            reviewed = review(name, stitches, settings, policy);
            return *reviewed;
        },
        settings, policy, threadColors, projectData, acknowledgedWarningIDs, productionJob, nullptr);
}

// `reviewed` must come from the same name, stitches, settings and policy, as nothing here compares
// them. The parser is used on the project check's part, so calls that share one have to follow one
// another, as in the batch's prepare().
PreparedExport prepare(const QString& name, const ExportAssessment& reviewed, const MachineSettings& settings,
                       const ExportPolicy& policy, const QStringList& threadColors, const QByteArray& projectData,
                       const QSet<QString>& acknowledgedWarningIDs, const std::optional<ProductionJob>& productionJob,
                       JsonParser* projectParser)
{
    return assemble(
        name, [&]() -> const ExportAssessment& { return reviewed; }, settings, policy, threadColors, projectData,
        acknowledgedWarningIDs, productionJob, projectParser);
}

} // namespace ExportPipeline
