#pragma once
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <optional>

#include "Model/Models.h"
#include "Model/StitchList.h"

// The needle commands of a plan cut into drawable runs, built once per plan and reused by
// every repaint, pan, zoom and playback tick. Commands are cut into chunks at each thread
// block change and every `chunkLength` commands, so a playback prefix is the whole chunks
// before it plus one short partial chunk built on demand. Keyed by the identity of the
// command list it was built from: the held copy keeps its buffer alive, so a shared
// buffer always means the same commands.
class StitchPathCache {
public:
    static constexpr qsizetype chunkLength = 4096;

    struct Chunk {
        std::int64_t block = 0;   // thread block the chunk is drawn in
        qsizetype first = 0;      // first command of the chunk
        qsizetype end = 0;        // one past its last command
        QPointF start;            // the previous needle point before `first` (the origin at 0)
        QPainterPath jumps;       // jump segments
        QRectF bounds;            // of every segment and point, for culling
    };

    // Rebuilds unless the cache already holds exactly this list.
    void update(const StitchList& stitches);
    bool holds(const StitchList& stitches) const;

    const QList<StitchPoint>& source() const { return m_source; }
    const QList<Chunk>& chunks() const { return m_chunks; }
    // Paths of the commands first…end-1 (any range within the list), as a chunk would hold them.
    Chunk range(qsizetype first, qsizetype end) const;
    // Index of the last `stitch` command among the first n commands.
    std::optional<qsizetype> lastStitchBefore(qsizetype n) const;

private:
    Chunk build(qsizetype first, qsizetype end, QPointF start) const;

    // The list built from (its identity is the key) and a plain copy of it made once per build.
    StitchList m_held;
    QList<StitchPoint> m_source;
    QList<Chunk> m_chunks;
    bool m_built = false;
};
