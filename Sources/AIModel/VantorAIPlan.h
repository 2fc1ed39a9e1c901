#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "Platform/Json/JsonReader.h"
#include "Platform/Json/JsonWriter.h"

// One self-contained edit of a group of objects: group resize and rotation, recolouring,
// fill overrides and an optional two-colour animal pattern. Reading checks JSON types
// only; validate() judges the values.
struct VantorAIPlan {
    QString summary;
    QString pattern = QStringLiteral("none");
    QString baseColor = QStringLiteral("#A8A8A8");
    QString accentColor = QStringLiteral("#111111");
    double scaleMM = 8.0;
    std::int64_t seed = 4321;
    std::optional<double> widthMM;
    std::optional<double> heightMM;
    std::optional<double> spacingMM;
    std::optional<double> angleDegrees;
    std::optional<double> rotationDegrees;
    std::optional<QString> stitchType;
    bool recolor = false;
    QStringList warnings;
    std::optional<QString> target;
    std::optional<QStringList> targetObjectIDs;

    // Throws VantorError "AI returned an invalid edit. Your original design is unchanged."
    // at the first failing rule. Repeated target identifiers are accepted.
    void validate() const;

    void writeJson(JsonWriter& w) const;
    static VantorAIPlan fromJson(const JsonValue& v);
};
