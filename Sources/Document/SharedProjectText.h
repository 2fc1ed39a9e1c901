#pragma once
#include <QByteArray>
#include <QList>
#include <mutex>

#include "Document/ProjectTextCache.h"
#include "Document/ProjectValidation.h"

struct ProjectFile;

// What the writers of one design keep of its project text between their writes: the recovery
// draft a second after each change and every save of the design, each on a thread of its own.
// They share one text cache and one record of the checks, so a save right after the draft
// formats and checks only what changed since, and the draft after a save the same; the design's
// text is held once, however many write it. Used by one thread at a time: a writer waits while
// another one encodes the design (never while it writes to a medium: the pieces it got are its
// own). The document hands it out with its values (StitchDocument::projectText).
class SharedProjectText {
public:
    struct Checked {
        // ProjectFile::encoded() of the project in pieces that join into exactly its bytes.
        QList<QByteArray> pieces;
        qint64 size = 0;
        // How many bytes of text were formatted: what changed since the last call.
        qsizetype formattedBytes = 0;
        // The pieces as one text, for a reader that wants the file's bytes whole.
        QByteArray joined() const;
    };

    // The project checked as a file is checked when it is opened (ProjectValidation::validate)
    // and encoded, from what earlier calls kept. Throws the first failure, nothing encoded
    // then: the check's error, a number JSON cannot hold (JsonEncodingError), or VantorError
    // "This project exceeds 128 MB. Save some revisions as separate projects." for a text of
    // more than maximumProjectBytes.
    Checked checkedPieces(const ProjectFile& project);
    // The same text without the checks, for the design's own content as it stands (a revision
    // of it), which its edits admitted: byte for byte ProjectFile::encoded(). Throws what
    // checkedPieces throws but the check's error.
    Checked pieces(const ProjectFile& project);

    static constexpr qint64 maximumProjectBytes = 134217728; // 128 MiB

private:
    Checked encoded(const ProjectFile& project);

    std::mutex m_mutex;
    ProjectTextCache m_cache;
    ProjectValidation::ContentCheck m_check;
};
