#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <memory>
#include <optional>

#include "Engine/MachineSettings.h"
#include "Model/Models.h"
#include "Document/ProjectFile.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Core/Timestamp.h"
#include "Engine/ExportPipeline.h"
#include "Engine/ExportPolicy.h"
#include "Production/FilePanel.h"
#include "Production/PackageAssembly.h"
#include "Document/ProductionJob.h"
#include "Production/ValidatedExport.h"

class StitchDocument;

// One open design frozen for batch export, with its export review.
struct BatchProductionSnapshot {
    QUuid id;
    QString name;
    Timestamp capturedAt;
    QList<StitchPoint> stitches;
    MachineSettings settings;
    ExportPolicy policy;
    QStringList threadColors;
    QByteArray projectData; // empty when serialising failed
    // The document's project as captured, encoded into projectData by review() away from
    // the main thread (a large design takes a good part of a second to encode).
    std::optional<ProjectFile> project;
    ProductionJob productionJob;
    ExportAssessment assessment;
    std::optional<QString> captureError; // why the design cannot go into a batch

    // Freezes the document and reviews it. Never throws.
    static BatchProductionSnapshot capture(const StitchDocument& document);
    // The two halves of capture: the document's values, read on the main thread, and the
    // project's encoding and the review with its palette check, which may run on any thread.
    static BatchProductionSnapshot captureInputs(const StitchDocument& document);
    void review();
};

namespace BatchExportPipeline {

struct NamedPackage {
    QString designName;
    QString directoryName;
    ExportPipeline::PreparedExport package;
};

// The content of "batch-manifest.json".
struct Manifest {
    struct Item {
        QString designName;
        QString directoryName;
        QString revisionID;
        QString manifestSHA256;
    };
    std::int64_t formatVersion = 1;
    Timestamp createdAt;
    QList<Item> designs; // in batch order

    // Pretty-printed with sorted keys. Throws JsonEncodingError.
    QByteArray encoded() const;
    // Every key is required. Throws JsonDecodingError.
    static Manifest decode(const QByteArray& bytes);
};

inline const QString manifestFileName = QStringLiteral("batch-manifest.json");

// The package folder of the design at 0-based `position`: "%03d-", the design name with
// every character but letters, marks, numbers, space, "-" and "_" made "-", cut to 80
// characters and to 200 UTF-8 bytes on a character boundary, trimmed ("Untitled" when
// nothing is left), and ".corvelloexport".
QString directoryName(const QString& designName, qsizetype position);

// Assembles a package for every snapshot, in order; the first failure ends the call.
// Polls the cancellation of the task it runs in.
QList<NamedPackage> prepare(const QList<BatchProductionSnapshot>& snapshots, bool acknowledgeWarnings);

// Writes every package into a staging folder (".corvello-batch-" and a new UUID) beside
// `destination`, adds and verifies the batch manifest and moves the folder into place
// without replacing anything. Returns the destination. `medium`, when given, is the mount point
// the destination's folder was chosen on: a folder whose medium is gone receives nothing.
QUrl write(const QList<NamedPackage>& packages, const QUrl& destination,
           const std::optional<QString>& medium = std::nullopt);

// The batch export of the batch sheet: assembly in the background before any panel opens,
// the panel ("Export production batch", proposing "Production batch"), then the writing in
// the background. `done` runs on the main thread unless `context` is gone.
CancellationToken performBatchValidatedExport(const QList<BatchProductionSnapshot>& snapshots, bool acknowledgeWarnings,
                                              std::shared_ptr<FilePanel> panel, QObject* context, ExportCompletion done);

} // namespace BatchExportPipeline
