#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>

#include "Platform/Core/Timestamp.h"

class JsonParser;

// One open document as the recovery session keeps it: the whole project with its
// revisions, the link to its file and its view state.
struct RecoveryDocument {
    QUuid id;
    QByteArray projectData;
    std::optional<QString> filePath;
    std::optional<QString> fileFingerprint;
    bool wasDirty = false;
    QString inspectorTab;
    QString mode;
    double zoom = 1.0;
    double panX = 0.0;
    double panY = 0.0;
};

// The saved workspace: every open document, the active one and the save's sequence.
struct RecoverySession {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    std::int64_t sequence = 0;
    Timestamp savedAt;
    std::optional<QUuid> activeID;
    QList<RecoveryDocument> documents;

    // Compact JSON with sorted keys. Throws JsonEncodingError (a non-finite number).
    // `projectStrings`, when given, holds for each document either its projectData already
    // written as a JSON string (projectDataString) or nothing, to be encoded here.
    QByteArray encoded(const QList<QByteArray>* projectStrings = nullptr) const;
    // The same text as consecutive pieces, with each document's project string taken from
    // `projectStrings` (its pieces, as projectDataPieces gives them) and shared, not
    // copied: a session of a few hundred megabytes is written out without being gathered
    // into one buffer first. A document without pieces is encoded here.
    QList<QByteArray> encodedPieces(const QList<QList<QByteArray>>& projectStrings) const;
    // projectData as the JSON string the session file holds: Base64 in quotes, "/" as "\/".
    static QByteArray projectDataString(const QByteArray& projectData);
    // One piece of that string: the bytes [begin, end) of projectData, `begin` a multiple
    // of 3, with the opening quote when `begin` is 0 and the closing one when `end` is the
    // size. The pieces of consecutive ranges together are exactly projectDataString, so a
    // large project can be encoded on several threads at once.
    static QByteArray projectDataPiece(const QByteArray& projectData, qsizetype begin, qsizetype end);
    // Throws JsonDecodingError for malformed JSON, a missing required key or a wrong type.
    static RecoverySession decode(const QByteArray& bytes);
    // The same with a parser kept by the caller, whose buffers then serve the projects
    // decoded next.
    static RecoverySession decode(const QByteArray& bytes, JsonParser& parser);
};
