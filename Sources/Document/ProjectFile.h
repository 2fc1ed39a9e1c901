#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <optional>

#include "Document/VantorAITaskRecord.h"
#include "Document/ProjectHistory.h"
#include "Engine/MachineSettings.h"
#include "Model/EmbroideryShape.h"
#include "Model/Models.h"
#include "Engine/ExportPolicy.h"
#include "Document/ProductionJob.h"
#include "Model/ShapeList.h"
#include "Model/StitchList.h"

// The serialised form of a whole design: the project file on disk, every revision's
// payload, the project inside packages and recovery sessions. One JSON object, written
// canonically (sorted keys, compact, "\/", upper-case UUIDs, dates as seconds since 2001,
// bytes as base64) so the same project always gives the same bytes.
struct ProjectFile {
    std::int64_t version = 3;
    QString name;
    ShapeList shapes;
    std::optional<QByteArray> imageData;
    std::optional<QString> sourceName;
    DigitizationOptions options;
    // Held in chunks, so a project made from a document shares the document's commands.
    std::optional<StitchList> importedStitches;
    std::optional<Bounds2D> sourceBounds;
    std::optional<MachineSettings> machineSettings;
    std::optional<QStringList> threadColors;
    std::optional<QUuid> projectID;
    std::optional<PreservedArtwork> retainedArtwork;
    std::optional<PreservedStitchPlan> retainedStitchEdits;
    std::optional<QList<ProjectRevision>> revisions;
    std::optional<ExportPolicy> exportPolicy;
    std::optional<ProductionJob> productionJob;
    std::optional<QList<VantorAITaskRecord>> aiTasks;

    // The format version every writer starts from; adaptive satin raises it to 4.
    static constexpr std::int64_t currentVersion = 3;
    static constexpr std::int64_t adaptiveSatinVersion = 4;

    // The version the encoder writes: the record's version, raised to at least 4 when
    // any shape (preserved artwork included) uses adaptive satin; never lowered.
    std::int64_t encodedVersion() const;

    // Throws JsonEncodingError for a value JSON cannot hold; nothing is produced then.
    void writeJson(JsonWriter& w) const;
    QByteArray encoded() const;
    // The same, also giving ProjectFingerprint::hash of the bytes, hashed on another thread
    // while they are written.
    QByteArray encoded(QString& fingerprint) const;

    // Checks key presence and value types only (ProjectValidation judges the limits).
    // Throws JsonDecodingError.
    static ProjectFile fromJson(const JsonValue& v);
    static ProjectFile decode(const QByteArray& bytes);
    // The same, taking the bytes over: they are freed as soon as they are parsed.
    static ProjectFile decode(QByteArray&& bytes);
    // The same with a parser kept by the caller for repeated reads (autosave, recovery).
    static ProjectFile decode(QByteArray&& bytes, JsonParser& parser);
    // The same, also giving ProjectFingerprint::hash of the bytes, computed on another
    // thread while they are parsed; the bytes are freed once both are done with them.
    static ProjectFile decode(QByteArray&& bytes, QString& fingerprint);

    // A project text is at most 128 MiB (the file limit); its deepest nesting (a revision's
    // record inside the list inside the project) is far below 64.
    static constexpr JsonBounds jsonBounds{134217728, 64};
};
