#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <mutex>
#include <vector>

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
        // The pieces as one text, for a reader that wants the file's bytes whole. Copied on
        // several threads into huge pages where the system has them.
        QByteArray joined() const;

    private:
        friend class SharedProjectText;
        // An uninitialised text of `size` bytes, and the copy into `out` of the joined text's
        // block'th stretch; the blocks are copied side by side.
        QByteArray room() const;
        void copyBlock(char* out, qsizetype block) const;
        std::vector<qint64> m_starts; // where each piece begins in the joined text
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

    // The text of pieces() as one, sealed with ProjectFingerprint::hash of it: a revision of
    // the design as it stands. The hash resumes from the state the last sealed text had where
    // the two stop agreeing (ProjectFingerprint::ResumedHash), while the text is joined beside
    // it: a design's large image, ahead of what its edits change, is not hashed again.
    struct Sealed {
        QByteArray bytes;
        QString hash;
    };
    Sealed sealed(const ProjectFile& project);

    static constexpr qint64 maximumProjectBytes = 134217728; // 128 MiB

private:
    Checked encoded(const ProjectFile& project);

    std::mutex m_mutex;
    ProjectTextCache m_cache;
    ProjectValidation::ContentCheck m_check;
    ProjectFingerprint::ResumedHash m_sealedHash;
};
