#pragma once
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "Engine/MachineSettings.h"
#include "Model/Models.h"
#include "Platform/Json/JsonReader.h"
#include "Platform/Json/JsonWriter.h"
#include "Platform/Core/Timestamp.h"
#include "Engine/ExportPipeline.h"
#include "Engine/ExportPolicy.h"
#include "Document/ProductionJob.h"

// Dates in the files people and other stations read beside a package: ISO 8601 in UTC with
// whole seconds and the zone letter Z ("2026-12-14T13:08:04Z").
namespace PackageDate {

// The moment cut to its whole second, so that it writes and reads back unchanged.
Timestamp wholeSeconds(const Timestamp& moment);
QString text(const Timestamp& moment);
// Only the exact form above; anything else gives nothing.
std::optional<Timestamp> parse(const QString& text);
Timestamp required(const JsonValue& object, const char* key);

} // namespace PackageDate

namespace ExportPipeline {

// Fixed names of the files of a production package.
inline const QString dstFileName = QStringLiteral("design.dst");
inline const QString projectFileName = QStringLiteral("design.corvelloproject");
inline const QString threadGuideFileName = QStringLiteral("threads.txt");
inline const QString operatorReportFileName = QStringLiteral("production.txt");
inline const QString manifestFileName = QStringLiteral("manifest.json");

// The trim sentence written into every thread guide and manifest.
QString trimEncodingNote();

// The content of "manifest.json": what the package holds and what it was built from.
struct Manifest {
    // One package file: its name, SHA-256 (64 lower-case hex digits) and length.
    struct FileDigest {
        QString name;
        QString sha256;
        std::int64_t bytes = 0;

        static FileDigest of(const QString& name, const QByteArray& bytes);
        friend bool operator==(const FileDigest& a, const FileDigest& b)
        {
            return a.name == b.name && a.sha256 == b.sha256 && a.bytes == b.bytes;
        }
    };

    std::int64_t formatVersion = 1;
    QString designName;
    QString revisionID;
    Timestamp createdAt;
    QList<FileDigest> files; // every package file but the manifest, by name
    std::optional<Bounds2D> sewnBounds;
    std::optional<Bounds2D> travelBounds;
    MachineSettings machineSettings;
    ExportPolicy exportPolicy;
    QStringList acknowledgedWarnings; // ascending
    QString trimEncoding;

    // Pretty-printed with sorted keys. Throws JsonEncodingError.
    QByteArray encoded() const;
    // Every key is required except the two bounds. Throws JsonDecodingError.
    static Manifest decode(const QByteArray& bytes);
};

// A package ready to be written: every file in memory, the manifest included.
struct PreparedExport {
    QString revisionID; // SHA-256 of the project bytes
    QMap<QString, QByteArray> files;
    // The SHA-256 (64 lower-case hexadecimal digits) of each file, the manifest's own included:
    // computed once, for the manifest, and given to the write as its proof of each file.
    QMap<QString, QString> digests;
    ExportAssessment assessment;
};

// Thread blocks of a reviewed plan: none without a needle stitch, else one per colour change
// plus the first.
std::int64_t threadBlockCount(const ExportAssessment& assessment);
// The first `blocks` colours exist and each is "#" and six hexadecimal digits.
bool paletteCovers(const QStringList& threadColors, std::int64_t blocks);

// Builds every file of one production package in memory after the checks that make it
// trustworthy, in this order: the review allows export (`blocked` with the error findings),
// every warning is acknowledged, every thread block has a valid colour, and the project
// bytes decode and pass the project validation. Nothing is written. Polls the cancellation
// of the task it runs in between its steps.
PreparedExport prepare(const QString& name, const QList<StitchPoint>& stitches, const MachineSettings& settings,
                       const ExportPolicy& policy, const QStringList& threadColors, const QByteArray& projectData,
                       const QSet<QString>& acknowledgedWarningIDs, const std::optional<ProductionJob>& productionJob);

// The same with the review of exactly these design inputs already in hand (a batch keeps it
// from its capture), so a large plan is not reviewed twice. A batch passes one parser for
// all its packages (`projectParser`), so each project check parses into the buffers the one
// before it touched instead of into fresh memory; it is used by one check at a time.
PreparedExport prepare(const QString& name, const ExportAssessment& reviewed, const MachineSettings& settings,
                       const ExportPolicy& policy, const QStringList& threadColors, const QByteArray& projectData,
                       const QSet<QString>& acknowledgedWarningIDs, const std::optional<ProductionJob>& productionJob,
                       JsonParser* projectParser = nullptr);

} // namespace ExportPipeline
