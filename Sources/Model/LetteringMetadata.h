#pragma once
#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>

#include "Model/Models.h"

// The options a lettering group was built from. Every JSON key is required on reading.
struct LetteringOptions {
    QString text = QStringLiteral("BREVANT");
    QString fontName = QStringLiteral("HelveticaNeue-Bold");
    double heightMM = 12.0;
    double trackingMM = 0.8;
    double lineGapMM = 4.0;
    double arcDegrees = 0.0;
    QString colorHex = QStringLiteral("#A8A8A8");
    StitchType stitchType = StitchType::satin;

    friend bool operator==(const LetteringOptions& a, const LetteringOptions& b);
    void writeJson(JsonWriter& w) const;
    static LetteringOptions fromJson(const JsonValue& v);
};

// Ties a glyph shape to its lettering group.
struct LetteringMetadata {
    QUuid groupID;
    LetteringOptions options;
    double referenceWidthMM = 0.0;
    double referenceHeightMM = 0.0;
    std::optional<std::int64_t> glyphCount;
    std::optional<std::int64_t> glyphIndex;
    std::optional<std::int64_t> geometryVersion;

    friend bool operator==(const LetteringMetadata& a, const LetteringMetadata& b) = default;
    void writeJson(JsonWriter& w) const;
    static LetteringMetadata fromJson(const JsonValue& v);
};
