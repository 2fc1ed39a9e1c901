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
#include <vector>

#include "Model/EmbroideryShape.h"
#include "Model/ShapeList.h"
#include "Model/Models.h"
#include "Platform/Json/JsonReader.h"
#include "Platform/Json/JsonWriter.h"
#include "Platform/Core/Timestamp.h"
#include "Platform/Crypto/Sha256.h"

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
// With `text`, the text is also appended there as it is written.
QString streamed(const std::function<void(JsonWriter&)>& write, QByteArray* text = nullptr);
// The hash of the shapes serialised exactly as inside a project file, or "invalid".
QString outlines(const ShapeList& shapes);
QString outlines(const QList<EmbroideryShape>& shapes);
QString outlines(std::initializer_list<EmbroideryShape> shapes);
// Exact text equality, except that "invalid" matches nothing, itself included: two
// unencodable outline states are not known to be the same state.
bool matches(const QString& a, const QString& b);

// hash() of texts given in pieces, one text after another, each made mostly of the pieces of
// the one before (the revisions of one design: its image and the commands an edit left alone
// are the same kept texts each time). The digest's state is kept every few hundred kilobytes
// along the last text, so the next one is hashed only from the last such point up to which
// the two agree: a revision of a design whose 20 MB image comes before what changed hashes
// the rest, not the image again. The pieces of the last text are held, so a piece that still
// shares their bytes is known to be the same without reading it (a copy is compared). One
// per caller, used on one thread at a time.
class ResumedHash {
public:
    // The same digest as hash() of the pieces joined.
    QString hash(const QList<QByteArray>& pieces);
    // How many bytes the last call hashed; the rest came from the state kept.
    qint64 hashedBytes() const { return m_hashedBytes; }

    // The text hashed between two kept states.
    static constexpr qint64 pointBytes = 262144;

private:
    struct Point {
        qsizetype pieces = 0; // the state after the first `pieces` pieces
        Sha256 state;
    };
    QList<QByteArray> m_pieces;
    std::vector<Point> m_points;
    qint64 m_hashedBytes = 0;
};

} // namespace ProjectFingerprint

