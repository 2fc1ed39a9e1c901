/*
 * Freezes open designs for a batch, turns each into an export package in memory and writes the
 * packages under one folder with a batch manifest. A snapshot goes through captureInputs() and
 * then review(), which fills in the project bytes and the assessment that prepare() relies on.
 * prepare() gives a list of packages that write() takes unchanged, so the batch order fixes the
 * folder numbers and the manifest order. performBatchValidatedExport() chains the steps: prepare()
 * in the background, the save panel, then write() in the background, with one cancellation token
 * for the whole run.
 */
#include "BatchExport.h"

#include "Document/StitchDocument.h"
#include "Model/VantorError.h"
#include "Platform/Text/Graphemes.h"
#include "Platform/Core/MountTable.h"
#include "Platform/Json/TextCodec.h"
#include "Production/PackageWriter.h"
#include "Production/ProductionTask.h"

#include <QSet>

// The result is half a snapshot: projectData and the assessment stay at their defaults until
// review() runs, so it must not reach prepare() before that. A generation that is still running or
// has failed is recorded as captureError rather than thrown.
BatchProductionSnapshot BatchProductionSnapshot::captureInputs(const StitchDocument& document)
{
    BatchProductionSnapshot s;
    if (document.isGenerating())
        s.captureError = QStringLiteral("Stitch generation is still running. Refresh the review when it finishes.");
    else
        s.captureError = document.generationError();
    s.project = document.projectFile(true); // shares the document's data; encoded by review()
    s.id = document.id();
    s.name = document.name();
    s.capturedAt = Timestamp::now();
    s.stitches = document.stitches().toList();
    s.settings = document.machineSettings();
    s.policy = document.exportPolicy();
    s.productionJob = document.productionJob();
    s.threadColors = document.threadPalette();
    return s;
}

void BatchProductionSnapshot::review()
{
    // The project is held only between captureInputs() and here. After the reset below, a second
    // review() skips the encoding, keeps projectData and renews just the assessment.
    if (project) {
        try {
            projectData = project->encoded();
            // The limit applies to the encoded bytes, so it can be tested only after encoding. The
            // throw is caught just below and becomes the captureError.
            if (projectData.size() > StitchDocument::maximumProjectBytes)
                throw VantorError(QStringLiteral("This project exceeds 128 MB. Save some revisions as separate projects."));
        } catch (const std::exception& error) {
            // An encoding failure takes the place of any message from the capture. Clearing the
            // bytes keeps an oversized project from staying in memory beside its error.
            captureError = ProductionTask::description(error);
            projectData.clear();
        }
        project.reset();
    }
    assessment = ExportPipeline::review(name, stitches, settings, policy);
    // The palette is looked at last, and only when nothing else stops the design, so an earlier
    // reason is not overwritten. A design of three thread blocks with two colours ends up with the
    // incomplete palette message.
    if (!captureError && assessment.canExport()
        && !ExportPipeline::paletteCovers(threadColors, ExportPipeline::threadBlockCount(assessment)))
        captureError = ExportPipeline::Failure::incompletePalette().message();
}

BatchProductionSnapshot BatchProductionSnapshot::capture(const StitchDocument& document)
{
    BatchProductionSnapshot s = captureInputs(document);
    s.review();
    return s;
}

namespace BatchExportPipeline {

namespace {

// Both limits hold for the cleaned design name alone. With the prefix "001-" (4 bytes) and the
// ending (15 bytes) the longest folder name takes 4 + 200 + 15 = 219 bytes.
constexpr qsizetype maximumNameCharacters = 80;
constexpr qsizetype maximumNameBytes = 200;

// Judges by Unicode category, so accented and non-Latin letters stay. A slash, a backslash, a dot
// or a control character falls through to false, which keeps path separators out of the folder
// name.
bool keptInFolderName(char32_t c)
{
    // These three belong to separator and punctuation categories, which the switch refuses, so
    // they have to be let through first.
    if (c == U' ' || c == U'-' || c == U'_')
        return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    // Marks are kept so that a letter written as base plus combining accent stays whole instead of
    // turning into the base and a "-".
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

} // namespace

// "Rose/Leaf" at position 0 becomes "001-Rose-Leaf.corvelloexport". The number in front keeps two
// designs of the same name in separate folders.
QString directoryName(const QString& designName, qsizetype position)
{
    QString cleaned;
    cleaned.reserve(designName.size());
    // A lone surrogate reads as U+FFFD, which is no letter.
    for (const char32_t c : designName.toUcs4()) {
        // The loop walks code points, not UTF-16 units, so a symbol stored as a surrogate pair
        // gives one "-" and not two.
        if (keptInFolderName(c))
            cleaned += QString::fromUcs4(&c, 1);
        else
            cleaned.append(QLatin1Char('-'));
    }
    cleaned = ExportPipeline::withinNameBudget(cleaned, maximumNameCharacters, maximumNameBytes);
    QString number = QString::number(position + 1);
    // Pads to three digits but never cuts: position 6 gives "007", position 1233 gives "1234".
    if (number.size() < 3)
        number = QString(3 - number.size(), QLatin1Char('0')) + number;
    return number + QLatin1Char('-') + cleaned + QStringLiteral(".corvelloexport");
}

// The keys are written here in alphabetical order, so a new key has to go in at its sorted place.
QByteArray Manifest::encoded() const
{
    JsonWriter w;
    w.beginObject();
    w.member("createdAt", PackageDate::text(createdAt));
    w.key("designs");
    w.beginArray();
    for (const Item& item : designs) {
        w.beginObject();
        w.member("designName", item.designName);
        w.member("directoryName", item.directoryName);
        w.member("manifestSHA256", item.manifestSHA256);
        w.member("revisionID", item.revisionID);
        w.endObject();
    }
    w.endArray();
    w.member("formatVersion", formatVersion);
    w.endObject();
    return jsonPrettyPrinted(w.bytes());
}

// Accepts at most 16 MiB (16 << 20 = 16,777,216 bytes). Keys other than the ones asked for here
// are passed over without an error.
Manifest Manifest::decode(const QByteArray& bytes)
{
    // One short entry per design of the batch.
    const JsonDocument document = JsonDocument::parse(bytes, JsonBounds{16 << 20, 16});
    const JsonValue& v = Json::requireObject(document.root(), "batch manifest");
    Manifest m;
    m.formatVersion = Json::requiredInt(v, "formatVersion");
    m.createdAt = PackageDate::required(v, "createdAt");
    for (const JsonValue& item : Json::requireArray(Json::requiredMember(v, "designs"), "designs").GetArray()) {
        Json::requireObject(item, "designs");
        // The values are matched to Item by position, in the order its fields are declared, which
        // differs from the order encoded() writes. The four are strings, so a swap would still
        // compile.
        m.designs.append(Item{Json::requiredString(item, "designName"), Json::requiredString(item, "directoryName"),
                              Json::requiredString(item, "revisionID"), Json::requiredString(item, "manifestSHA256")});
    }
    return m;
}

// A throw for one design drops the packages already made: the caller gets the whole batch or
// nothing.
QList<NamedPackage> prepare(const QList<BatchProductionSnapshot>& snapshots, bool acknowledgeWarnings)
{
    if (snapshots.isEmpty())
        throw VantorError(QStringLiteral("Select at least one design for this batch."));
    QList<NamedPackage> packages;
    packages.reserve(snapshots.size());
    // The packages are prepared one after another, so one parser serves every project check.
    JsonParser projectParser;
    for (qsizetype i = 0; i < snapshots.size(); ++i) {
        Cancellation::checkCancelled();
        const BatchProductionSnapshot& s = snapshots[i];
        // A captureError is reported before the review's errors, and the design's name goes in
        // front, because the message has to tell which of the selected designs stopped the batch.
        if (s.captureError || !s.assessment.canExport()) {
            QString reason;
            if (s.captureError) {
                reason = *s.captureError;
            } else {
                QStringList titles;
                for (const MachineWarning& e : s.assessment.errors())
                    titles << e.title;
                reason = titles.join(QStringLiteral(", "));
            }
            throw VantorError(s.name + QStringLiteral(": ") + reason);
        }
        // Agreeing accepts whatever this design's own review asks for. Without agreement the set
        // is empty, and a design that requires an acknowledgement ends the batch in
        // ExportPipeline::prepare().
        const QSet<QString> acknowledged = acknowledgeWarnings ? s.assessment.requiredAcknowledgments() : QSet<QString>();
        // The snapshot's review is the review of exactly these inputs; keeping it shares the
        // decoded plan and the DST with the snapshot instead of holding a second copy.
        ExportPipeline::PreparedExport package = ExportPipeline::prepare(
            s.name, s.assessment, s.settings, s.policy, s.threadColors, s.projectData, acknowledged, s.productionJob,
            &projectParser);
        packages.append(NamedPackage{s.name, directoryName(s.name, i), std::move(package)});
    }
    return packages;
}

QUrl write(const QList<NamedPackage>& packages, const QUrl& destination, const std::optional<QString>& medium)
{
    if (packages.isEmpty())
        throw ExportPipeline::Failure::invalidDestination();
    StagingFolder staging(destination, ".corvello-batch-", manifestFileName, medium);
    QSet<QString> names;
    // The names are checked in a pass of their own, so a bad or repeated one stops the batch
    // before the first package is written. Lists from prepare() carry distinct numbers; this
    // covers lists made another way.
    for (const NamedPackage& p : packages) {
        if (!ExportPipeline::isPlainFileName(p.directoryName) || names.contains(p.directoryName))
            throw ExportPipeline::Failure::invalidDestination();
        names.insert(p.directoryName);
    }

    Manifest manifest;
    for (const NamedPackage& p : packages) {
        ExportPipeline::writePackage(p.package, QUrl::fromLocalFile(staging.path() + QLatin1Char('/') + p.directoryName),
                                     StagingFolder::Move::exclusiveRename, medium);
        // The batch manifest refers to each package by the digest of that package's own manifest,
        // so a package without one cannot be listed.
        const auto packageManifest = p.package.files.constFind(ExportPipeline::manifestFileName);
        if (packageManifest == p.package.files.cend())
            throw ExportPipeline::Failure::changedPackage();
        const QString manifestDigest = p.package.digests.value(ExportPipeline::manifestFileName);
        // Hashes the manifest only when the package brought no digest for it. As the package
        // manifest lists the digests of its files, this one value ties the batch manifest to the
        // whole package.
        manifest.designs.append(Manifest::Item{p.designName, p.directoryName, p.package.revisionID,
                                               manifestDigest.isEmpty() ? TextCodec::sha256Hex(*packageManifest) : manifestDigest});
    }
    // The fraction is dropped because the text form has none; the value in memory then equals the
    // one decode() reads back.
    manifest.createdAt = PackageDate::wholeSeconds(Timestamp::now());
    // Written after the packages, whose digests it holds.
    staging.writeVerified(manifestFileName, manifest.encoded());
    // The last point at which a cancelled batch stops before its folder appears at the
    // destination.
    Cancellation::checkCancelled();
    staging.publish();
    return destination;
}

CancellationToken performBatchValidatedExport(const QList<BatchProductionSnapshot>& snapshots, bool acknowledgeWarnings,
                                              std::shared_ptr<FilePanel> panel, QObject* context, ExportCompletion done)
{
    CancellationToken token;
    // The snapshots are captured by value, so the background task does not depend on the caller's
    // list living on.
    std::function<QList<NamedPackage>()> assemble = [snapshots, acknowledgeWarnings]() {
        return prepare(snapshots, acknowledgeWarnings);
    };
    ProductionTask::run<QList<NamedPackage>>(
        context, token, std::move(assemble), [context, token, panel, done](ProductionTask::Result<QList<NamedPackage>> prepared) {
            // A failed assembly has no value and passes its message on. The token is asked as
            // well, since a cancel can come after the assembly succeeded, and then no panel should
            // open.
            if (!prepared.value || token.isCancelled()) {
                done(ExportOutcome{false, prepared.errorMessage, std::nullopt});
                return;
            }
            const std::optional<QUrl> destination = panel->chooseSaveDestination(SavePanelRequest{
                QStringLiteral("Export production batch"), QStringLiteral("Production batch"),
                QStringLiteral("Choose a new folder name. Every selected design gets its own verified production package."), true, {}});
            // The token may have been cancelled while the modal panel was open, so it is asked
            // again. Either case ends with an empty outcome: no file and no error message.
            if (!destination || token.isCancelled()) {
                done(ExportOutcome{});
                return;
            }
            // Which medium the chosen folder leads to is taken from the mounts as they were while
            // it was chosen, asking no medium; its links are followed once, where the write
            // starts, and the folder they lead to must still lie on that medium: a stick pulled
            // in between receives nothing, and neither does the disk beneath it.
            std::function<QUrl()> writeBatch = [packages = std::move(*prepared.value), url = *destination,
                                                whenChosen = panel->mountsWhenChosen()]() {
                const ExportPipeline::Destination target = ExportPipeline::resolved(url, whenChosen);
                write(packages, target.url, target.medium);
                // Gives back the location as the user chose it, not the resolved target that was
                // written to.
                return url;
            };
            ProductionTask::writeOnMedium<QUrl>(
                destination->toLocalFile(), {destination->fileName(), destination->toLocalFile()}, context, token,
                std::move(writeBatch), [done](ProductionTask::Result<QUrl> written) {
                    done(ExportOutcome{written.value.has_value(), written.errorMessage, written.value});
                });
        });
    return token;
}

} // namespace BatchExportPipeline
