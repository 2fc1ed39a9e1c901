#pragma once
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <memory>
#include <optional>
#include <vector>

#include "Model/Models.h"
#include "Model/StitchList.h"
#include "Document/StitchReplacement.h"
#include "SharedViews/StitchSegmentIndex.h"

// A change of a list of needle commands as the canvas follows it: `replaced` (one stretch,
// covering every command replaced) takes `before` to `after`, and the commands around it are
// the same in both lists.
struct StitchListChange {
    StitchList before;
    StitchList after;
    StitchReplacement replaced;

    // The change that takes `before` to `after` through both: `next` starts from this one's `after`.
    StitchListChange followedBy(const StitchListChange& next) const;
    // This one, widened to the commands drawn differently when the first `drawnBefore`
    // commands of `before` were drawn and the first `drawnAfter` of `after` are (playback
    // stops at a selected command, which an edit may move).
    StitchListChange drawing(qsizetype drawnBefore, qsizetype drawnAfter) const;
};

// The needle commands of a plan cut into drawable runs, built once per plan and reused by
// every repaint, pan, zoom and playback tick. Commands are cut into chunks at each thread
// block change and every `chunkLength` commands, so a playback prefix is the whole chunks
// before it plus one short partial chunk built on demand. Keyed by the identity of the
// command list it was built from, which it holds (a share of the document's list, not a
// copy of its commands): a shared list always means the same commands. A replacement of a
// stretch of commands cuts again only the chunks around it; the others keep their paths.
// Also keeps where each segment lies (StitchSegmentIndex), filed on a worker thread for a
// large list and then kept up to date through each replacement. The filing of a large list
// starts when the index is first asked for or when fileInBackground is called (between
// events, after the frame that showed the new list): it does not take the cores from that
// frame's drawing.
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

    StitchPathCache();
    ~StitchPathCache();
    StitchPathCache(const StitchPathCache&) = delete;
    StitchPathCache& operator=(const StitchPathCache&) = delete;

    // Rebuilds unless the cache already holds exactly this list; with a replacement that
    // starts from the list it holds and ends at this one, rebuilds just around it.
    void update(const StitchList& stitches, const std::optional<StitchListChange>& replacement = std::nullopt);
    bool holds(const StitchList& stitches) const;
    // Where the segments of the list held lie; null while it is being filed (which this
    // starts when it has not started yet).
    const StitchSegmentIndex* segmentIndex() const;
    // Whether the index of the list held is still to be started on a worker, and starts it.
    bool hasIndexToFile() const { return m_indexToFile; }
    void fileInBackground() const;
    // Waits for the filing in progress (tests, benchmarks).
    void waitForSegmentIndex() const;

    // The commands held: drawing reads them a list chunk at a time (StitchList::forEachSpan).
    const StitchList& source() const { return m_held; }
    const QList<Chunk>& chunks() const { return m_chunks; }
    // Paths of the commands first…end-1 (any range within the list), as a chunk would hold them.
    Chunk range(qsizetype first, qsizetype end) const;
    // Index of the last `stitch` command among the first n commands.
    std::optional<qsizetype> lastStitchBefore(qsizetype n) const;

    // Lists at least this long are filed on a worker thread.
    static constexpr qsizetype backgroundIndexLength = 65536;

private:
    struct Cut {
        qsizetype first;
        qsizetype end;
        std::int64_t block;
    };
    struct IndexJob;
    Chunk build(qsizetype first, qsizetype end, QPointF start) const;
    // The chunks of the cuts into `chunks` (its buffer kept), built on all cores when there are many.
    void buildChunks(const std::vector<Cut>& cuts, QList<Chunk>& chunks) const;
    bool replaceChunks(const StitchListChange& replacement);
    void startIndex() const;

    // The list held: its identity is the key.
    StitchList m_held;
    QList<Chunk> m_chunks;
    bool m_built = false;
    mutable std::optional<StitchSegmentIndex> m_index;
    mutable std::shared_ptr<IndexJob> m_indexJob; // filing m_held on a worker
    mutable bool m_indexToFile = false;           // a worker is still to be given m_held
};
