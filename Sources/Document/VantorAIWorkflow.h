#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "Model/FabricPreset.h"
#include "Platform/Json/JsonReader.h"
#include "Platform/Json/JsonWriter.h"

// The typed parameters of one AI edit step. Every member is optional: absent means the
// model did not give it. Reading checks JSON types only; validation judges the values.
struct VantorAIOperationParameters {
    std::optional<QString> pattern{};
    std::optional<QString> baseColor{};
    std::optional<QString> accentColor{};
    std::optional<double> scaleMM{};
    std::optional<std::int64_t> seed{};
    std::optional<double> widthMM{};
    std::optional<double> heightMM{};
    std::optional<double> spacingMM{};
    std::optional<double> angleDegrees{};
    std::optional<double> rotationDegrees{};
    std::optional<QString> stitchType{};
    std::optional<double> dxMM{};
    std::optional<double> dyMM{};
    std::optional<QString> axis{};
    std::optional<double> outlineWidthMM{};
    std::optional<double> maxStitchLengthMM{};
    std::optional<double> pullCompensationMM{};
    std::optional<QString> underlayStyle{};
    std::optional<QString> fillPattern{};
    std::optional<std::int64_t> runningPasses{};
    std::optional<QString> fabric{};
    std::optional<QString> sequencePosition{};
    std::optional<QString> satinMode{};

    // The JSON key names of the members that are present, whatever their values.
    QSet<QString> presentFields() const;

    void writeJson(JsonWriter& w) const;
    static VantorAIOperationParameters fromJson(const JsonValue& v);
};

// One edit step of an AI workflow.
struct VantorAIOperation {
    QString kind;
    QString label;
    QString target;
    QStringList targetObjectIDs;
    VantorAIOperationParameters parameters;

    // Throws VantorError "AI returned invalid parameters for ‘<label>’. No edits were applied."
    void validate() const;

    void writeJson(JsonWriter& w) const;
    static VantorAIOperation fromJson(const JsonValue& v);

private:
    [[noreturn]] void invalid() const;
    static bool validColor(const QString& text);
};

// An AI edit plan as the relay returns it and as a task record stores it.
struct VantorAIWorkflow {
    std::int64_t version = 2;
    QString intent;
    QString summary;
    std::optional<QString> clarification;
    QList<VantorAIOperation> operations;
    QStringList warnings;

    // The only gate between model output and the design: throws VantorError with the
    // first failing rule's sentence, or the first failing operation's.
    void validate() const;

    void writeJson(JsonWriter& w) const;
    static VantorAIWorkflow fromJson(const JsonValue& v);
};

namespace VantorAIWorkflowEditing {

// The preset an AI "fabric" parameter names: exactly "cotton", "hoodie", "pique", "twill" or
// "delicate". Any other text (another letter case, a preset's display name) names none.
std::optional<FabricPreset> fabric(const std::optional<QString>& name);

} // namespace VantorAIWorkflowEditing
