#pragma once
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <optional>

#include "AIModel/AITargeting.h"
#include "Document/VantorAITaskRecord.h"
#include "Engine/MachineSettings.h"
#include "Model/EmbroideryShape.h"
#include "Platform/Json/JsonWriter.h"

struct ProjectFile;

// One earlier turn of the AI conversation.
struct VantorAIConversationMessage {
    QString role; // "user" or "assistant"
    QString content;

    void writeJson(JsonWriter& w) const;
};

// Machine figures of the design's needle commands.
struct VantorAIQualityContext {
    std::int64_t stitches = 0;
    std::int64_t trims = 0;
    std::int64_t colors = 0;
    std::int64_t shortStitches = 0;
    std::optional<std::int64_t> threadBlocks;
    std::optional<std::int64_t> densityHotspots;
    std::optional<std::int64_t> peakNeedleDensity;
    std::optional<double> peakThreadDensity;
    std::optional<bool> densityComplete;
    std::optional<double> needleDensityLimit;
    std::optional<double> threadDensityLimit;

    void writeJson(JsonWriter& w) const;
};

// The usable hoop area.
struct VantorAIHoopContext {
    double widthMM = 0.0;
    double heightMM = 0.0;

    void writeJson(JsonWriter& w) const;
};

// The description of a design that travels with every AI edit request.
struct VantorAIWorkflowContext {
    QString kind;
    double widthMM = 0.0;
    double heightMM = 0.0;
    std::int64_t objectCount = 0;
    QString scope;
    QList<VantorAIObjectContext> objects;
    QString requestedTarget;
    QList<VantorAIConversationMessage> history;
    VantorAIQualityContext quality;
    VantorAIHoopContext hoop;
    std::optional<QStringList> stitchCapabilities;
    std::optional<QString> jobFabric;

    // Compact JSON; throws JsonEncodingError for a number that is not finite.
    void writeJson(JsonWriter& w) const;
    QByteArray encoded() const;
};

// Builds what an AI edit request says about the design. Pure functions of their
// arguments; `context` runs on a background task.
namespace VantorAIWorkspace {

inline constexpr qsizetype maximumVisibleObjects = 2'000;
inline constexpr qsizetype outlinePointBudget = 5'000;
inline constexpr qsizetype maximumAnalysedContours = 16;
inline constexpr qsizetype maximumAnalysedPoints = 300;

// Throws VantorError (the generation preflight's message, or "Open a design with visible
// editable regions first."), the geometry error of an outline that cannot be placed, or
// CancellationError when the current task's token is cancelled.
VantorAIWorkflowContext context(const QList<EmbroideryShape>& shapes, const QSet<QUuid>& selected, const QString& target,
                                const QString& kind, const QList<VantorAITaskRecord>& tasks,
                                const QList<StitchPoint>& stitches, const MachineSettings& settings);

// The last six task records as user and assistant turns, oldest first.
QList<VantorAIConversationMessage> history(const QList<VantorAITaskRecord>& tasks, const QList<EmbroideryShape>& shapes);

// SHA-256 of the project without its revisions and AI task history, 64 lower-case hex
// digits: recording a revision or an AI task leaves it unchanged. Throws JsonEncodingError.
QString fingerprint(const ProjectFile& project);

} // namespace VantorAIWorkspace
