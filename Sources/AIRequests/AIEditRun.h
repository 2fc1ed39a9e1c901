#pragma once
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

#include "Document/VantorAITaskRecord.h"
#include "AIRequests/AIWorkspace.h"
#include "Document/ProjectFile.h"
#include "Model/EmbroideryShape.h"
#include "Model/Models.h"

// The off-thread half of an AI edit request and the rules its task record follows.
namespace AIEditRun {

inline constexpr qsizetype maximumContextBytes = 400'000;
inline constexpr qsizetype maximumTaskRecords = 100;
inline constexpr qsizetype maximumSummaryLength = 2'000;
inline constexpr qsizetype maximumPromptLength = 2'000;

// What the context build hands back to the request.
struct ContextBuild {
    QList<EmbroideryShape> shapes;   // the shapes the request describes
    VantorAIWorkflowContext context;
    QByteArray preview;              // PNG
    QString fingerprint;             // of the snapshot
    QList<StitchPoint> stitches;     // the plan the context describes
};

// Validates the snapshot, works out the shapes (outlines rebuilt from imported stitches,
// a traced image, or the project's shapes), the stitch plan (the document's, or one
// generated when it has none), the context, its size, the preview and the fingerprint.
// Runs on a background task; throws the first failure (CancellationError included).
ContextBuild buildContext(const ProjectFile& snapshot, const QList<StitchPoint>& documentStitches,
                          const QSet<QUuid>& selected, const QString& target);

// Throws VantorError "This design has too much object metadata for one AI request.
// Simplify the project first." when the compact JSON of `context` passes 400,000 bytes.
void checkContextSize(const VantorAIWorkflowContext& context);

// The enclosing box of the visible shapes' placed bounds, in design order.
Bounds2D visibleBounds(const QList<EmbroideryShape>& shapes);

// Relay values brought within what a stored task history may hold, so a reply can never
// make the project fail its own checks: a cost outside [0, 10,000) USD is dropped, and so
// is a request identifier longer than 120 characters.
std::optional<VantorAIUsage> storable(std::optional<VantorAIUsage> usage);
std::optional<QString> storableRequestID(std::optional<QString> requestID);
// The first 2,000 characters.
QString summaryText(const QString& text);

// Appends `record`, keeping only the last 100 records.
void appendTask(QList<VantorAITaskRecord>& tasks, VantorAITaskRecord record);

} // namespace AIEditRun
