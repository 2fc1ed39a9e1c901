#include "SharedViews/StitchPathCache.h"

#include <algorithm>
#include <vector>

#include "Platform/Threads/ParallelWork.h"

bool StitchPathCache::holds(const StitchList& stitches) const
{
    if (!m_built)
        return false;
    if (stitches.isEmpty() || m_held.isEmpty())
        return stitches.isEmpty() && m_held.isEmpty();
    return m_held.isSharedWith(stitches);
}

void StitchPathCache::update(const StitchList& stitches)
{
    if (holds(stitches))
        return;
    m_held = stitches;
    m_source = stitches.toList();
    m_chunks.clear();
    m_built = true;
    const qsizetype n = m_source.size();
    const StitchPoint* data = m_source.constData();
    // The cuts first, then the chunks' paths and bounds on all cores: each chunk starts
    // from the point before its first command, known without building the chunk before it.
    struct Cut {
        qsizetype first;
        qsizetype end;
        std::int64_t block;
    };
    std::vector<Cut> cuts;
    qsizetype first = 0;
    std::int64_t block = n > 0 ? data[0].colorIndex : 0;
    // The first command may already change the block: the walk starts in block 0, and the
    // segment into a new block takes the new block's colour, so only the chunk cut matters.
    for (qsizetype i = 0; i <= n; ++i) {
        const bool atEnd = i == n;
        const bool cut = atEnd || data[i].colorIndex != block || i - first >= chunkLength;
        if (cut && i > first) {
            cuts.push_back(Cut{first, i, block});
            first = i;
        }
        if (!atEnd)
            block = data[i].colorIndex;
    }
    m_chunks.resize(qsizetype(cuts.size()));
    Chunk* chunks = m_chunks.data();
    ParallelWork::forEach(qsizetype(cuts.size()), [&](qsizetype k) {
        const Cut& c = cuts[std::size_t(k)];
        const QPointF start = c.first > 0 ? QPointF(data[c.first - 1].x, data[c.first - 1].y) : QPointF(0, 0);
        chunks[k] = build(c.first, c.end, start);
        chunks[k].block = c.block;
    });
}

StitchPathCache::Chunk StitchPathCache::build(qsizetype first, qsizetype end, QPointF start) const
{
    Chunk c;
    c.first = first;
    c.end = end;
    c.start = start;
    const StitchPoint* data = m_source.constData();
    QPointF prev = start;
    bool jumpOpen = false; // the jump path's current point is `prev`
    double minX = start.x(), maxX = start.x(), minY = start.y(), maxY = start.y();
    for (qsizetype i = first; i < end; ++i) {
        const StitchPoint& s = data[i];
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
    c.bounds = QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
    return c;
}

StitchPathCache::Chunk StitchPathCache::range(qsizetype first, qsizetype end) const
{
    first = std::clamp<qsizetype>(first, 0, m_source.size());
    end = std::clamp<qsizetype>(end, first, m_source.size());
    const QPointF start = first > 0 ? QPointF(m_source[first - 1].x, m_source[first - 1].y) : QPointF(0, 0);
    Chunk c = build(first, end, start);
    c.block = first < end ? m_source[first].colorIndex : 0;
    return c;
}

std::optional<qsizetype> StitchPathCache::lastStitchBefore(qsizetype n) const
{
    const StitchPoint* data = m_source.constData();
    for (qsizetype i = std::min(n, m_source.size()) - 1; i >= 0; --i)
        if (data[i].command == StitchCommand::stitch)
            return i;
    return std::nullopt;
}
