#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QUuid>
#include <optional>

#include "Document/ProjectFile.h"

// The text of a project that is written again and again as it is edited (the recovery
// draft, a second after every edit), kept in parts with the values each part was made from.
// A design's values are shared until they change: the needle commands chunk by chunk, the
// shapes one by one, the image and each revision's bytes as a whole. A part whose value is
// still the one it was made from is taken as it was; only what an edit changed is formatted
// again. So the text after moving one command among a million costs one chunk of commands,
// not the million.
//
// The cache holds the values of the last project it wrote and the text of their parts, and
// nothing else: each call forgets the parts the new project no longer holds, so the cache
// never outgrows the design (a project without its revisions, as a revision's own text is,
// keeps the revisions' texts of the last project that had them). One cache per design, used on one thread at a time.
class ProjectTextCache {
public:
    // ProjectFile::encoded() of the project, in pieces that join into exactly its bytes;
    // the pieces share the text the cache keeps, they do not copy it. Chunks of commands
    // and shapes not seen before are formatted on several threads. Throws what encoded()
    // throws (a number JSON cannot hold); the cache is then as it was.
    QList<QByteArray> encodedPieces(const ProjectFile& project);
    // How many bytes of text the last call formatted, its own members around the kept parts
    // included: what the edits since the call before changed.
    qsizetype formattedBytes() const { return m_formattedBytes; }

private:
    struct Parts;
    template <typename T>
    struct Kept {
        T value;
        QByteArray text;
    };

    // The needle commands and shapes last written, held so that no other chunk or shape
    // takes the identity of one whose text is kept, and the text of each by identity.
    StitchList m_stitches;
    QHash<const void*, QByteArray> m_chunkTexts;
    ShapeList m_shapes;
    QHash<const void*, QByteArray> m_shapeTexts;
    std::optional<Kept<QByteArray>> m_image;
    std::optional<Kept<PreservedArtwork>> m_artwork;
    std::optional<Kept<PreservedStitchPlan>> m_stitchEdits;
    QHash<QUuid, Kept<ProjectRevision>> m_revisions;
    qsizetype m_formattedBytes = 0;
};
