#include "SharedViews/StitchPathCache.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "Platform/Threads/BackgroundWork.h"
#include "Platform/Threads/ParallelWork.h"

StitchListChange StitchListChange::followedBy(const StitchListChange& next) const
{
    return StitchListChange{before, next.after, replaced.followedBy(next.replaced)};
}

StitchListChange StitchListChange::drawing(qsizetype drawnBefore, qsizetype drawnAfter) const
{
    const qsizetype first = replaced.start, beforeEnd = replaced.beforeEnd();
    const qsizetype shift = replaced.inserted - replaced.removed;
    qsizetype from = first, to = beforeEnd;
    // Ahead of the stretch a command is drawn before and after alike unless it lies between the two counts.
    if (drawnBefore != drawnAfter)
        from = std::clamp<qsizetype>(std::min({first, drawnBefore, drawnAfter}), 0, first);
    // Behind it, with the commands moved by the stretch's change of length.
    if (drawnBefore != drawnAfter - shift)
        to = std::clamp<qsizetype>(std::max({beforeEnd, drawnBefore, drawnAfter - shift}), beforeEnd, before.size());
    return StitchListChange{before, after, StitchReplacement{from, to - from, to + shift - from}};
}

// A list being filed on a worker, and the replacements made since, filed when it is done.
struct StitchPathCache::IndexJob {
    StitchList commands;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<StitchSegmentIndex> index;
    QList<StitchListChange> since; // main thread only
};

StitchPathCache::StitchPathCache() = default;
StitchPathCache::~StitchPathCache() = default;

bool StitchPathCache::holds(const StitchList& stitches) const
{
    if (!m_built)
        return false;
    if (stitches.isEmpty() || m_held.isEmpty())
        return stitches.isEmpty() && m_held.isEmpty();
    return m_held.isSharedWith(stitches);
}

void StitchPathCache::update(const StitchList& stitches, const std::optional<StitchListChange>& replacement)
{
    if (holds(stitches))
        return;
    if (replacement && holds(replacement->before) && !stitches.isEmpty() && replacement->after.isSharedWith(stitches)
        && replaceChunks(*replacement)) {
        if (m_index)
            m_index->replace(replacement->before, replacement->after, replacement->replaced.start,
                             replacement->replaced.beforeEnd(), replacement->replaced.afterEnd());
        else if (m_indexJob)
            m_indexJob->since.append(*replacement);
        return;
    }
    m_held = stitches;
    m_chunks.clear();
    m_built = true;
    m_index.reset();
    m_indexJob.reset();
    m_indexToFile = m_held.size() >= backgroundIndexLength;
    const qsizetype n = m_held.size();
    // The cuts first, then the chunks' paths and bounds on all cores: each chunk starts
    // from the point before its first command, known without building the chunk before it.
    std::vector<Cut> cuts;
    qsizetype first = 0;
    std::int64_t block = n > 0 ? m_held.first().colorIndex : 0;
    // The first command may already change the block: the walk starts in block 0, and the
    // segment into a new block takes the new block's colour, so only the chunk cut matters.
    m_held.forEachSpan([&](std::span<const StitchPoint> span, qsizetype at) {
        for (std::size_t k = 0; k < span.size(); ++k) {
            const qsizetype i = at + qsizetype(k);
            if ((span[k].colorIndex != block || i - first >= chunkLength) && i > first) {
                cuts.push_back(Cut{first, i, block});
                first = i;
            }
            block = span[k].colorIndex;
        }
    });
    if (n > first)
        cuts.push_back(Cut{first, n, block});
    buildChunks(cuts, m_chunks);
}

void StitchPathCache::buildChunks(const std::vector<Cut>& cuts, QList<Chunk>& built) const
{
    built.clear();
    built.resize(qsizetype(cuts.size()));
    Chunk* chunks = built.data();
    ParallelWork::forEach(
        qsizetype(cuts.size()),
        [&](qsizetype k) {
            const Cut& c = cuts[std::size_t(k)];
            const QPointF start = c.first > 0 ? QPointF(m_held.at(c.first - 1).x, m_held.at(c.first - 1).y) : QPointF(0, 0);
            chunks[k] = build(c.first, c.end, start);
            chunks[k].block = c.block;
        },
        cuts.size() < 4 ? 1 : 0);
}

bool StitchPathCache::replaceChunks(const StitchListChange& change)
{
    const StitchList& after = change.after;
    const StitchReplacement& r = change.replaced;
    const qsizetype n = after.size();
    if (m_chunks.isEmpty() || n == 0 || r.start < 0 || r.start > r.beforeEnd() || r.beforeEnd() > m_held.size()
        || r.afterEnd() > n || r.start > r.afterEnd())
        return false;
    const qsizetype shift = r.afterEnd() - r.beforeEnd();
    // The chunks before the one holding the command ahead of the stretch stay as they are: the
    // cut after that command depends on the colour of the first command replaced.
    const qsizetype ahead = std::max<qsizetype>(r.start - 1, 0);
    const auto holding = std::upper_bound(m_chunks.cbegin(), m_chunks.cend(), ahead,
                                          [](qsizetype i, const Chunk& c) { return i < c.first; });
    const qsizetype k0 = std::max<qsizetype>(0, qsizetype(holding - m_chunks.cbegin()) - 1);
    // Cut again from there, as update cuts, until a cut behind the stretch meets the start of
    // an old chunk: from there on the commands, and so the cuts, are the old ones moved.
    std::vector<Cut> cuts;
    qsizetype start = m_chunks[k0].first;
    std::int64_t block = after.at(start).colorIndex;
    qsizetype k1 = k0 + 1; // the first old chunk that may still be met
    qsizetype resumed = -1;
    // Read in order: the iterator finds each list chunk once.
    StitchList::const_iterator command = after.begin() + start;
    for (qsizetype i = start + 1; i <= n; ++i) {
        const bool atEnd = i == n;
        if (!atEnd)
            ++command;
        if (atEnd || command->colorIndex != block || i - start >= chunkLength) {
            cuts.push_back(Cut{start, i, block});
            start = i;
            if (!atEnd && i > r.afterEnd()) {
                while (k1 < m_chunks.size() && m_chunks[k1].first < i - shift)
                    ++k1;
                if (k1 < m_chunks.size() && m_chunks[k1].first == i - shift) {
                    resumed = k1;
                    break;
                }
            }
        }
        if (!atEnd)
            block = command->colorIndex;
    }
    m_held = after;
    QList<Chunk> chunks;
    chunks.reserve(k0 + qsizetype(cuts.size()) + (resumed < 0 ? 0 : m_chunks.size() - resumed));
    chunks.append(m_chunks.constBegin(), m_chunks.constBegin() + k0);
    QList<Chunk> rebuilt;
    buildChunks(cuts, rebuilt);
    chunks.append(rebuilt);
    if (resumed >= 0) {
        for (qsizetype k = resumed; k < m_chunks.size(); ++k) {
            Chunk moved = m_chunks[k];
            moved.first += shift;
            moved.end += shift;
            chunks.append(std::move(moved));
        }
    }
    m_chunks = std::move(chunks);
    return true;
}

void StitchPathCache::fileInBackground() const
{
    if (m_indexToFile)
        startIndex();
}

void StitchPathCache::startIndex() const
{
    m_indexToFile = false;
    auto job = std::make_shared<IndexJob>();
    job->commands = m_held;
    m_indexJob = job;
    BackgroundWork::start([job] {
        StitchSegmentIndex index(job->commands);
        // Let go of the commands at once: chunks the plan has changed since are freed now.
        job->commands = StitchList();
        const std::lock_guard lock(job->mutex);
        job->index = std::move(index);
        job->done = true;
        job->finished.notify_all();
    });
}

const StitchSegmentIndex* StitchPathCache::segmentIndex() const
{
    if (m_index)
        return &*m_index;
    if (!m_built)
        return nullptr;
    if (m_indexToFile) {
        startIndex();
        return nullptr;
    }
    if (!m_indexJob) {
        // A short list is filed at once, the first time it is asked for.
        m_index.emplace(m_held);
        return &*m_index;
    }
    {
        const std::lock_guard lock(m_indexJob->mutex);
        if (!m_indexJob->done)
            return nullptr;
    }
    // Filed: bring it up to the list held through the replacements made meanwhile.
    StitchSegmentIndex index = std::move(*m_indexJob->index);
    for (const StitchListChange& r : std::as_const(m_indexJob->since))
        index.replace(r.before, r.after, r.replaced.start, r.replaced.beforeEnd(), r.replaced.afterEnd());
    m_index = std::move(index);
    m_indexJob.reset();
    return &*m_index;
}

void StitchPathCache::waitForSegmentIndex() const
{
    fileInBackground();
    if (const std::shared_ptr<IndexJob> job = m_indexJob) {
        std::unique_lock lock(job->mutex);
        job->finished.wait(lock, [&job] { return job->done; });
    }
}

StitchPathCache::Chunk StitchPathCache::build(qsizetype first, qsizetype end, QPointF start) const
{
    Chunk c;
    c.first = first;
    c.end = end;
    c.start = start;
    QPointF prev = start;
    bool jumpOpen = false; // the jump path's current point is `prev`
    double minX = start.x(), maxX = start.x(), minY = start.y(), maxY = start.y();
    m_held.forEachSpan(first, end, [&](std::span<const StitchPoint> span, qsizetype) {
        for (const StitchPoint& s : span) {
            const QPointF p(s.x, s.y);
            switch (s.command) {
            case StitchCommand::stitch:
                jumpOpen = false;
                break;
            case StitchCommand::jump:
                if (!jumpOpen)
                    c.jumps.moveTo(prev);
                c.jumps.lineTo(p);
                jumpOpen = true;
                break;
            default:
                jumpOpen = prev == p && jumpOpen;
                break;
            }
            prev = p;
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
            minY = std::min(minY, p.y());
            maxY = std::max(maxY, p.y());
        }
    });
    c.bounds = QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
    return c;
}

StitchPathCache::Chunk StitchPathCache::range(qsizetype first, qsizetype end) const
{
    first = std::clamp<qsizetype>(first, 0, m_held.size());
    end = std::clamp<qsizetype>(end, first, m_held.size());
    const QPointF start = first > 0 ? QPointF(m_held.at(first - 1).x, m_held.at(first - 1).y) : QPointF(0, 0);
    Chunk c = build(first, end, start);
    c.block = first < end ? m_held.at(first).colorIndex : 0;
    return c;
}

std::optional<qsizetype> StitchPathCache::lastStitchBefore(qsizetype n) const
{
    // Backwards a list chunk at a time.
    const qsizetype last = std::min(n, m_held.size()) - 1;
    if (last < 0)
        return std::nullopt;
    for (qsizetype k = m_held.chunkOf(last); k >= 0; --k) {
        const std::span<const StitchPoint> span = m_held.chunk(k);
        const qsizetype start = m_held.chunkStart(k);
        for (qsizetype i = std::min(last, start + qsizetype(span.size()) - 1); i >= start; --i)
            if (span[std::size_t(i - start)].command == StitchCommand::stitch)
                return i;
    }
    return std::nullopt;
}
