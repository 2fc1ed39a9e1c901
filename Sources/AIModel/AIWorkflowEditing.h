#pragma once
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>

#include "AIModel/VantorAIPlan.h"
#include "Document/VantorAIWorkflow.h"
#include "Model/EmbroideryShape.h"

// The edited copy of a design after a reviewed AI workflow, with its per-step account.
// Kept with a pending plan; never stored.
struct VantorAIWorkflowResult {
    QList<EmbroideryShape> shapes{};
    QStringList stepSummaries{};
    QStringList warnings{};
    std::int64_t consolidatedMotifs = 0;
    QString summary{};
    QList<QUuid> affectedObjectIDs{};
    QList<QList<QUuid>> stepObjectIDs{};
};

// Applies an AI workflow, operation by operation, to a copy of a design's shapes.
// Every function is pure: the caller's shapes are never changed, and the geometry polls
// the current cancellation token (CancellationError ends a call with no result).
namespace VantorAIWorkflowEditing {

// The validated workflow applied to a copy of `shapes`. `selected` confines the request
// (empty: not confined); `allowLocked` lets it change locked objects. Throws VantorError,
// VantorAITargetError::locked(), the errors of the pattern fill or CancellationError.
VantorAIWorkflowResult prepare(const VantorAIWorkflow& workflow, const QList<EmbroideryShape>& shapes,
                               const QSet<QUuid>& selected, bool allowLocked);

// The two layers an earlier pattern fill made of one object ("Badge · cow base" and
// "Badge · cow pattern"), joined back into one shape under the base layer's identifier.
struct PatternRegrouping {
    QList<EmbroideryShape> shapes;
    QSet<QUuid> ids;                          // what to hand to the pattern fill
    QHash<QUuid, QList<QUuid>> sourceIDs;     // each of `ids` -> the input shapes it stands for
};
PatternRegrouping regroupPatterns(const QList<EmbroideryShape>& shapes, const QSet<QUuid>& ids);

// What a pattern layer's name says about it; nothing for a name without a layer ending.
struct PatternLayerName {
    QString sourceName;
    QString patternKey; // source name + " · " + pattern word
    QString layerRole;  // "base" or "pattern"
};
std::optional<PatternLayerName> parsePatternLayerName(const QString& name);

// The design's complexity and coordinate limits; throws VantorError with the first breach.
void checkGeometry(const QList<EmbroideryShape>& shapes);

// One user-facing line for an operation on `count` objects; numbers in C-locale form.
QString localSummary(const VantorAIOperation& operation, qsizetype count);

// The plan that target resolution (pattern false) or the pattern fill (pattern true) takes.
VantorAIPlan plan(const VantorAIOperationParameters& parameters, const QString& target, const QSet<QUuid>& ids,
                  bool pattern);

} // namespace VantorAIWorkflowEditing
