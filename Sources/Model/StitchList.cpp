/*
 * Finds, slices, compares and edits needle commands held in shared chunks. Lookups turn a list
 * index into a chunk and an offset through `starts`. An edit first makes the table its own by
 * dereferencing `d`, forgets the remembered form, then changes a chunk in place or puts new ones
 * in. When sizes change, restart() must follow before anything looks up an index again. An empty
 * list needs no table, and a chunk in a table holds at least one command.
 */
#include "Model/StitchList.h"

#include <cmath>

void StitchList::Chunk::findEndFrom(qsizetype from)
{
    firstEnd = -1;
    for (size_t i = size_t(from); i < points.size(); ++i)
        if (points[i].command == StitchCommand::end) {
            firstEnd = qsizetype(i);
            return;
        }
}

// Runs when a shared table is about to change. The atomic `form` cannot be copied and is left at
// unknown, which suits a table about to differ.
StitchList::Table::Table(const Table& other)
    : QSharedData(other)
    , chunks(other.chunks)
    , starts(other.starts)
{
}

// Callers pass a count above zero, which keeps `starts` strictly rising.
StitchList::ChunkHandle StitchList::makeChunk(const StitchPoint* points, qsizetype count)
{
    ChunkHandle chunk(new Chunk);
    chunk->points.assign(points, points + count);
    chunk->findEndFrom(0);
    return chunk;
}

StitchList::StitchList(const QList<StitchPoint>& points)
    : StitchList(std::span<const StitchPoint>(points.constData(), size_t(points.size())))
{
}

StitchList::StitchList(std::initializer_list<StitchPoint> points)
    : StitchList(std::span<const StitchPoint>(points.begin(), points.size()))
{
}

StitchList::StitchList(std::span<const StitchPoint> points)
{
    append(points);
}

// Refills the iterator's window when its index has left it; a new iterator has the empty window
// [0, 0), so its first read comes here. A change to the list does not refresh the window, so an
// iterator must not be used across one.
void StitchList::const_iterator::locate() const
{
    const qsizetype k = m_list->chunkOf(m_index);
    const std::span<const StitchPoint> span = m_list->chunk(k);
    m_points = span.data();
    m_low = m_list->chunkStart(k);
    m_high = m_low + qsizetype(span.size());
}

// Needs 0 <= i < size(). With starts 0, 3000, 7096 and i = 3500, the guess is chunk 0; starts[1]
// is not above 3500, so one step gives chunk 1.
qsizetype StitchList::chunkOf(qsizetype i) const
{
    const qsizetype chunks = d->chunks.size();
    const qsizetype* starts = d->starts.constData();
    // Chunks stay near their size, so the guess is right or a step away; else a search.
    qsizetype k = std::min(i / chunkSize, chunks - 1);
    for (int step = 0; step < 3; ++step) {
        if (starts[k] > i)
            --k;
        else if (starts[k + 1] <= i)
            ++k;
        else
            return k;
    }
    // The first start above i belongs to the next chunk, hence the step back by one.
    return qsizetype(std::upper_bound(starts, starts + chunks + 1, i) - starts) - 1;
}

// `firstEnd` counts from its chunk's start: offset 10 in a chunk starting at 4096 gives 4106.
qsizetype StitchList::firstEndIndex() const
{
    for (qsizetype k = 0; k < chunkCount(); ++k)
        if (const qsizetype end = d->chunks.at(k)->firstEnd; end >= 0)
            return d->starts.at(k) + end;
    return size();
}

StitchList StitchList::mid(qsizetype position, qsizetype length) const
{
    const qsizetype n = size();
    position = std::clamp<qsizetype>(position, 0, n);
    const qsizetype stop = length < 0 ? n : std::min(n, position + length);
    StitchList part;
    if (position >= stop)
        return part;
    part.d = new Table;
    // Only the chunks at the two edges can need copying. From three chunks of 4096, mid(4000,
    // 5000) copies 96 commands, shares the middle chunk and copies 808.
    for (qsizetype k = chunkOf(position); k < chunkCount() && d->starts.at(k) < stop; ++k) {
        const qsizetype start = d->starts.at(k), next = d->starts.at(k + 1);
        if (start >= position && next <= stop) {
            part.d->chunks.append(d->chunks.at(k));
        } else {
            const qsizetype low = std::max(start, position), high = std::min(next, stop);
            part.d->chunks.append(makeChunk(chunk(k).data() + (low - start), high - low));
        }
    }
    part.restart(0);
    return part;
}

QList<StitchPoint> StitchList::toList() const
{
    QList<StitchPoint> out;
    out.resize(size());
    StitchPoint* into = out.data();
    forEachSpan([into](std::span<const StitchPoint> span, qsizetype start) {
        std::copy(span.begin(), span.end(), into + start);
    });
    return out;
}

// Adds up chunk sizes from `fromChunk` on. The start of that chunk must already be right, so
// callers pass the first chunk whose size or place changed, or an earlier one.
void StitchList::restart(qsizetype fromChunk)
{
    Table& table = *d;
    table.starts.resize(table.chunks.size() + 1);
    table.starts[0] = 0;
    for (qsizetype k = fromChunk; k < table.chunks.size(); ++k)
        table.starts[k + 1] = table.starts[k] + qsizetype(table.chunks.at(k)->points.size());
}

void StitchList::replace(qsizetype i, const StitchPoint& value)
{
    Q_ASSERT(i >= 0 && i < size());
    const qsizetype k = chunkOf(i);
    // Dereferencing the non-const `d` copies the table if another list shares it; the non-const
    // chunk handle below does the same for the one chunk.
    Table& table = *d;
    table.form.store(quint8(Form::unknown), std::memory_order_relaxed);
    const qsizetype offset = i - table.starts.at(k);
    Chunk& chunk = *table.chunks[k];
    chunk.points[size_t(offset)] = value;
    if (value.command == StitchCommand::end) {
        if (chunk.firstEnd < 0 || offset < chunk.firstEnd)
            chunk.firstEnd = offset;
    } else if (chunk.firstEnd == offset) {
        // The first end was overwritten. None came before it, so the search goes on just behind
        // it.
        chunk.findEndFrom(offset + 1);
    }
}

void StitchList::append(const StitchPoint& value) { append(std::span<const StitchPoint>(&value, 1)); }

void StitchList::append(std::span<const StitchPoint> values)
{
    if (values.empty())
        return;
    if (!d)
        d = new Table;
    Table& table = *d;
    table.form.store(quint8(Form::unknown), std::memory_order_relaxed);
    const qsizetype firstChanged = std::max<qsizetype>(table.chunks.size() - 1, 0);
    // A shared last chunk is left alone rather than copied, and the new commands start a chunk of
    // their own. If an own last chunk holds 4000, appending 5000 puts 96 there, then makes chunks
    // of 4096 and 808.
    size_t taken = 0;
    // The last chunk takes what fits when it is this list's own; then chunks of full size.
    if (!table.chunks.isEmpty() && table.chunks.constLast().constData()->ref.loadRelaxed() == 1) {
        Chunk& last = *table.chunks.last();
        const size_t room = size_t(std::max<qsizetype>(chunkSize - qsizetype(last.points.size()), 0));
        taken = std::min(room, values.size());
        if (taken > 0) {
            const qsizetype was = qsizetype(last.points.size());
            last.points.insert(last.points.end(), values.begin(), values.begin() + qsizetype(taken));
            // An end already known stays the first, as the new commands come behind it.
            if (last.firstEnd < 0)
                last.findEndFrom(was);
        }
    }
    while (taken < values.size()) {
        const size_t piece = std::min(size_t(chunkSize), values.size() - taken);
        table.chunks.append(makeChunk(values.data() + taken, qsizetype(piece)));
        taken += piece;
    }
    restart(firstChanged);
}

void StitchList::splice(qsizetype at, qsizetype removing, std::span<const StitchPoint> inserting)
{
    const qsizetype n = size();
    Q_ASSERT(at >= 0 && removing >= 0 && at + removing <= n);
    if (removing == 0 && inserting.empty())
        return;
    // Nothing can be removed here, and chunkOf() takes no index equal to the size.
    if (at == n) {
        append(inserting);
        return;
    }
    // The chunks that hold the removed commands, or the one the insertion goes into.
    const qsizetype first = chunkOf(at);
    const qsizetype last = removing > 0 ? chunkOf(at + removing - 1) : first;
    Table& table = *d;
    table.form.store(quint8(Form::unknown), std::memory_order_relaxed);
    const qsizetype low = table.starts.at(first);
    // The size of the touched chunks after the edit: removing 10 and inserting 3 in a chunk of
    // 4096 gives 4089.
    const qsizetype grown = table.starts.at(last + 1) - low - removing + qsizetype(inserting.size());
    // A chunk of this list's own that stays within its bounds changes where it is.
    if (first == last && table.chunks.at(first).constData()->ref.loadRelaxed() == 1
        && grown <= 2 * chunkSize && (grown >= chunkSize / 4 || table.chunks.size() == 1) && grown > 0) {
        // In place means 1024 to 8192 commands, or fewer when it is the only chunk. A chunk that
        // would become empty goes to replaceChunks(), which drops it.
        Chunk& chunk = *table.chunks[first];
        const auto from = chunk.points.begin() + (at - low);
        chunk.points.insert(chunk.points.erase(from, from + removing), inserting.begin(), inserting.end());
        // An end before the edit is still the first; otherwise the commands from the edit on are
        // searched.
        if (chunk.firstEnd < 0 || chunk.firstEnd >= at - low)
            chunk.findEndFrom(at - low);
        restart(first);
        return;
    }
    // What the first chunk holds before the edit, the insertion, and what the last chunk holds
    // after it become one run. Reading through const handles leaves the old chunks uncopied.
    std::vector<StitchPoint> points;
    points.reserve(size_t(grown));
    const std::vector<StitchPoint>& head = table.chunks.at(first)->points;
    points.insert(points.end(), head.begin(), head.begin() + (at - low));
    points.insert(points.end(), inserting.begin(), inserting.end());
    const std::vector<StitchPoint>& tail = table.chunks.at(last)->points;
    points.insert(points.end(), tail.begin() + (at + removing - table.starts.at(last)), tail.end());
    replaceChunks(first, last, std::move(points));
}

void StitchList::replaceChunks(qsizetype first, qsizetype last, std::vector<StitchPoint> points)
{
    Table& table = *d;
    // A small remainder joins a neighbour, so chunks do not dwindle edit by edit.
    if (!points.empty() && qsizetype(points.size()) < chunkSize / 4) {
        if (first > 0 && qsizetype(table.chunks.at(first - 1)->points.size() + points.size()) <= 2 * chunkSize) {
            // Moving `first` back, or `last` on below, makes the neighbour one of the chunks
            // replaced, so its commands are not held twice.
            const std::vector<StitchPoint>& before = table.chunks.at(--first)->points;
            points.insert(points.begin(), before.begin(), before.end());
        } else if (last + 1 < table.chunks.size()
                   && qsizetype(table.chunks.at(last + 1)->points.size() + points.size()) <= 2 * chunkSize) {
            const std::vector<StitchPoint>& after = table.chunks.at(++last)->points;
            points.insert(points.end(), after.begin(), after.end());
        }
    }
    const qsizetype total = qsizetype(points.size());
    // Past twice the chunk size, the commands are cut into pieces of about the chunk size.
    const qsizetype pieces = total == 0 ? 0 : (total > 2 * chunkSize ? (total + chunkSize - 1) / chunkSize : 1);
    table.chunks.remove(first, last - first + 1);
    qsizetype taken = 0;
    for (qsizetype p = 0; p < pieces; ++p) {
        // Cutting at multiples of total / pieces spreads the remainder: 10000 commands make 3
        // pieces of 3333, 3333 and 3334.
        const qsizetype until = total * (p + 1) / pieces;
        table.chunks.insert(first + p, makeChunk(points.data() + taken, until - taken));
        taken = until;
    }
    // Removing the last commands drops the table, so the list is like a new one.
    if (table.chunks.isEmpty()) {
        d.reset();
        return;
    }
    restart(first);
}

// If `before` is A B C and this list A X B C, head is 1 and tail 2, leaving only X between.
StitchList::SharedEnds StitchList::sharedEnds(const StitchList& before) const
{
    const qsizetype now = size(), was = before.size(), most = std::min(now, was);
    SharedEnds ends;
    if (isSharedWith(before)) {
        ends.head = most;
        return ends;
    }
    // From the front: shared chunks at the same places are passed over whole.
    qsizetype i = 0;
    while (i < most) {
        const qsizetype ka = chunkOf(i), kb = before.chunkOf(i);
        const qsizetype oa = i - chunkStart(ka), ob = i - before.chunkStart(kb);
        const std::span<const StitchPoint> a = chunk(ka), b = before.chunk(kb);
        const qsizetype length = std::min({qsizetype(a.size()) - oa, qsizetype(b.size()) - ob, most - i});
        // The offsets must agree as well: one chunk can sit at different places in the two lists,
        // and then its commands are compared one by one.
        if (chunkIdentity(ka) == before.chunkIdentity(kb) && oa == ob) {
            i += length;
            continue;
        }
        qsizetype same = 0;
        while (same < length && a[size_t(oa + same)] == b[size_t(ob + same)])
            ++same;
        i += same;
        if (same < length)
            break;
    }
    ends.head = i;
    // From the back, never into the head.
    const qsizetype limit = most - ends.head;
    qsizetype j = 0;
    while (j < limit) {
        const qsizetype ia = now - 1 - j, ib = was - 1 - j;
        const qsizetype ka = chunkOf(ia), kb = before.chunkOf(ib);
        const qsizetype oa = ia - chunkStart(ka), ob = ib - before.chunkStart(kb);
        // Going backwards, offset oa has oa + 1 commands up to its chunk's start, itself included.
        const qsizetype length = std::min({oa + 1, ob + 1, limit - j});
        if (chunkIdentity(ka) == before.chunkIdentity(kb) && oa == ob) {
            j += length;
            continue;
        }
        const std::span<const StitchPoint> a = chunk(ka), b = before.chunk(kb);
        qsizetype same = 0;
        while (same < length && a[size_t(oa - same)] == b[size_t(ob - same)])
            ++same;
        j += same;
        if (same < length)
            break;
    }
    ends.tail = j;
    return ends;
}

bool operator==(const StitchList& a, const StitchList& b)
{
    if (a.size() != b.size())
        return false;
    if (a.isSharedWith(b))
        return true;
    // With equal sizes, a head as long as the list means no command differed.
    const StitchList::SharedEnds ends = a.sharedEnds(b);
    return ends.head == a.size();
}

bool operator==(const StitchList& a, const QList<StitchPoint>& b)
{
    if (a.size() != b.size())
        return false;
    bool same = true;
    const StitchPoint* other = b.constData();
    a.forEachSpan([&same, other](std::span<const StitchPoint> span, qsizetype start) {
        // Returning the result ends the walk at the first chunk that differs. Two empty lists
        // visit nothing and stay equal.
        same = std::equal(span.begin(), span.end(), other + start);
        return same;
    });
    return same;
}

std::optional<Bounds2D> needleBounds(const StitchList& commands)
{
    PointBounds box;
    // Points with an infinite or NaN coordinate are left out, so they cannot spoil the box.
    commands.forEachSpan([&box](std::span<const StitchPoint> span, qsizetype) {
        for (const StitchPoint& p : span)
            if (p.command == StitchCommand::stitch && std::isfinite(p.x) && std::isfinite(p.y))
                box.include(Point2D{p.x, p.y});
    });
    return box.box();
}
