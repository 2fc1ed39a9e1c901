#pragma once
#include <functional>
#include <initializer_list>
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

#include "Model/EmbroideryShape.h"
#include "Model/ShapeList.h"
#include "Model/Models.h"
#include "Platform/Json/JsonReader.h"
#include "Platform/Json/JsonWriter.h"
#include "Platform/Core/Timestamp.h"

// A named or approved snapshot of a whole project, stored as the project's own bytes
// (written without revisions, so history never nests) sealed by their SHA-256.
struct ProjectRevision {
    QUuid id = QUuid::createUuid();
    QString title;
    Timestamp createdAt;
    std::optional<QString> approvedBy;
    QString contentHash;
    QByteArray projectData;

    void writeJson(JsonWriter& w) const;
    static ProjectRevision fromJson(const JsonValue& v);
};

// The outline half of a design, kept while the design is edited as needle commands.
struct PreservedArtwork {
    QList<EmbroideryShape> shapes;
    DigitizationOptions options;
    std::optional<QByteArray> imageData;
    std::optional<QString> sourceName;
    std::optional<Bounds2D> sourceBounds;

    friend bool operator==(const PreservedArtwork& a, const PreservedArtwork& b) = default;
    void writeJson(JsonWriter& w) const;
    static PreservedArtwork fromJson(const JsonValue& v);
};

// Directly edited needle commands kept beside the outlines they were made from.
struct PreservedStitchPlan {
    QList<StitchPoint> stitches;
    QStringList threadColors;
    std::optional<QString> outlineFingerprint;
    Timestamp savedAt;

    friend bool operator==(const PreservedStitchPlan& a, const PreservedStitchPlan& b) = default;

    // The edits are stale when they carry a fingerprint that does not match the outlines
    // now in force. An "invalid" fingerprint on either side never matches.
    bool isStale(const QString& currentOutlineFingerprint) const;

    void writeJson(JsonWriter& w) const;
    static PreservedStitchPlan fromJson(const JsonValue& v);
};

// SHA-256 fingerprints of byte strings and of outline states.
namespace ProjectFingerprint {

// What outlines() gives for shapes that cannot be serialised (a non-finite number).
inline constexpr QLatin1StringView invalid{"invalid"};

// 64 lower-case hexadecimal digits.
QString hash(QByteArrayView bytes);
// The hash of the JSON text `write` produces, hashed block by block while it is written
// (on a second thread once the text runs past its first block): the same digest as
// hash() of the whole text, without ever holding it. Exceptions of `write` pass through.
QString streamed(const std::function<void(JsonWriter&)>& write);
// The hash of the shapes serialised exactly as inside a project file, or "invalid".
QString outlines(const ShapeList& shapes);
QString outlines(const QList<EmbroideryShape>& shapes);
QString outlines(std::initializer_list<EmbroideryShape> shapes);
// Exact text equality, except that "invalid" matches nothing, itself included: two
// unencodable outline states are not known to be the same state.
bool matches(const QString& a, const QString& b);

} // namespace ProjectFingerprint

