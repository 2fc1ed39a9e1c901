#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <functional>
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
    QByteArray encoded() const;
    // The same text handed to `sink` in blocks of about a megabyte as it is made, never
    // whole: a session of a few hundred megabytes is written out without being gathered.
    // Document i's project bytes are the pieces projects[i] joined (when given and not
    // empty; its projectData otherwise), turned into their string as they are written.
    // Exceptions of `sink` pass through and end the writing.
    void writeEncoded(const QList<QList<QByteArray>>& projects,
                      const std::function<void(QByteArrayView block)>& sink) const;
    // Throws JsonDecodingError for malformed JSON, a missing required key or a wrong type.
    static RecoverySession decode(const QByteArray& bytes);
    // The same with a parser kept by the caller, whose buffers then serve the projects
    // decoded next.
    static RecoverySession decode(const QByteArray& bytes, JsonParser& parser);
};
