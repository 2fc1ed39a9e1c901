#pragma once
#include <QList>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "Model/Models.h"

// A list of needle commands kept in chunks of about `chunkSize` commands, each chunk shared
// until it is changed, and the table of chunks shared until the list changes. Copying a list
// costs a reference count; changing one command of a copy copies the table (a few hundred
// handles for a million commands) and the one chunk that holds it, never the others. So an
// edit of one command among a million, and the undo step that keeps the list before it, cost
// what the edit changes.
//
// Reads as a const QList<StitchPoint> does: size(), at(), operator[], first(), last(), const
// random-access iterators, ==. Where a reader wants contiguous memory (the hot loops that
// used constData()), forEachSpan() hands it each chunk's commands in order; toList() makes a
// plain QList for the interfaces that take one (it copies every command: for file writing and
// the engine, never on an edit's way). Changes go through replace() and splice(), which touch
// only the chunks they change: chunks that grow past twice the chunk size are split, chunks
// that shrink below a quarter of it are joined to a neighbour.
//
// Like Qt's containers, a list may be read on several threads at once; a list is changed on
// one thread, and a change never affects the copies made before it.
class StitchList {
    struct Chunk : QSharedData {
        std::vector<StitchPoint> points;
        // Where the chunk's first end command is, or -1.
        qsizetype firstEnd = -1;
        // Finds firstEnd again from `from` on, the commands before it known to hold no end.
        void findEndFrom(qsizetype from);
    };
    using ChunkHandle = QSharedDataPointer<Chunk>;
    struct Table : QSharedData {
        Table() = default;
        Table(const Table& other);
        QList<ChunkHandle> chunks;
        // starts[k] is the index of chunk k's first command; one more entry holds the size.
        QList<qsizetype> starts{0};
        // What NeedleCommandEditing found the list to be (see Form); a changed list forgets it.
        mutable std::atomic<quint8> form{0};
    };

public:
    static constexpr qsizetype chunkSize = 4096;

    using value_type = StitchPoint;
    using size_type = qsizetype;
    using difference_type = qsizetype;
    using reference = const StitchPoint&;
    using const_reference = const StitchPoint&;

    // Reads in order at the cost of a pointer walk per command; a jump finds its chunk again.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = StitchPoint;
        using difference_type = qsizetype;
        using pointer = const StitchPoint*;
        using reference = const StitchPoint&;

        const_iterator() = default;
        reference operator*() const
        {
            if (m_index < m_low || m_index >= m_high)
                locate();
            return m_points[m_index - m_low];
        }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }
        const_iterator& operator++() { ++m_index; return *this; }
        const_iterator operator++(int) { const_iterator was = *this; ++m_index; return was; }
        const_iterator& operator--() { --m_index; return *this; }
        const_iterator operator--(int) { const_iterator was = *this; --m_index; return was; }
        const_iterator& operator+=(difference_type n) { m_index += n; return *this; }
        const_iterator& operator-=(difference_type n) { m_index -= n; return *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.m_index - b.m_index; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_index == b.m_index; }
        friend bool operator<(const const_iterator& a, const const_iterator& b) { return a.m_index < b.m_index; }
        friend bool operator>(const const_iterator& a, const const_iterator& b) { return b.m_index < a.m_index; }
        friend bool operator<=(const const_iterator& a, const const_iterator& b) { return !(b.m_index < a.m_index); }
        friend bool operator>=(const const_iterator& a, const const_iterator& b) { return !(a.m_index < b.m_index); }
        // The command's index in the list.
        qsizetype index() const { return m_index; }

    private:
        friend class StitchList;
        const_iterator(const StitchList* list, qsizetype index) : m_list(list), m_index(index) {}
        void locate() const;
        const StitchList* m_list = nullptr;
        qsizetype m_index = 0;
        // The chunk last read: commands [m_low, m_high) of the list at m_points.
        mutable const StitchPoint* m_points = nullptr;
        mutable qsizetype m_low = 0;
        mutable qsizetype m_high = 0;
    };
    using iterator = const_iterator;

    StitchList() = default;
    // Copies the commands into chunks: the one copy a plain list costs.
    StitchList(const QList<StitchPoint>& points);
    StitchList(std::initializer_list<StitchPoint> points);
    explicit StitchList(std::span<const StitchPoint> points);

    // ---- Reading, as QList ----
    qsizetype size() const { return d ? d->starts.constLast() : 0; }
    qsizetype count() const { return size(); }
    qsizetype length() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    bool empty() const { return isEmpty(); }
    const StitchPoint& at(qsizetype i) const
    {
        Q_ASSERT(i >= 0 && i < size());
        const qsizetype k = chunkOf(i);
        return d->chunks.at(k)->points[size_t(i - d->starts.at(k))];
    }
    const StitchPoint& operator[](qsizetype i) const { return at(i); }
    const StitchPoint& first() const { return d->chunks.constFirst()->points.front(); }
    const StitchPoint& last() const { return d->chunks.constLast()->points.back(); }
    const StitchPoint& constFirst() const { return first(); }
    const StitchPoint& constLast() const { return last(); }
    const StitchPoint& front() const { return first(); }
    const StitchPoint& back() const { return last(); }
    StitchPoint value(qsizetype i, const StitchPoint& fallback = StitchPoint()) const
    {
        return i >= 0 && i < size() ? at(i) : fallback;
    }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }
    // The commands [position, position + length) (to the end when length is negative), sharing
    // every whole chunk of the range.
    StitchList mid(qsizetype position, qsizetype length = -1) const;
    // The first `n` commands, sharing every whole chunk.
    StitchList first(qsizetype n) const { return mid(0, n); }
    // A plain list of every command: it costs what copying them all costs.
    QList<StitchPoint> toList() const;

    // The index of the first end command, or size() when there is none; costs one look per
    // chunk (each chunk knows where its first end command is).
    qsizetype firstEndIndex() const;

    // ---- The chunks, for readers that want contiguous memory ----
    qsizetype chunkCount() const { return d ? d->chunks.size() : 0; }
    std::span<const StitchPoint> chunk(qsizetype k) const
    {
        const std::vector<StitchPoint>& points = d->chunks.at(k)->points;
        return {points.data(), points.size()};
    }
    // The index in the list of chunk k's first command.
    qsizetype chunkStart(qsizetype k) const { return d->starts.at(k); }
    // The chunk that holds command i.
    qsizetype chunkOf(qsizetype i) const;
    // Stands for chunk k's commands: two lists holding the same identity share those commands
    // (neither changed them since one was copied from the other). Valid while a list holds it.
    const void* chunkIdentity(qsizetype k) const { return d->chunks.at(k).constData(); }
    // Calls visit(std::span<const StitchPoint> commands, qsizetype start) for the chunks in
    // order, `start` being the index of the span's first command; stops early when visit
    // returns false (a visit returning void sees every chunk).
    template <typename Visit>
    void forEachSpan(Visit visit) const
    {
        forEachSpan(0, size(), visit);
    }
    // The same for the commands [from, to) only.
    template <typename Visit>
    void forEachSpan(qsizetype from, qsizetype to, Visit visit) const
    {
        if (from >= to)
            return;
        for (qsizetype k = chunkOf(from); k < chunkCount() && d->starts.at(k) < to; ++k) {
            const qsizetype start = d->starts.at(k);
            const qsizetype low = std::max(from, start), high = std::min(to, d->starts.at(k + 1));
            const std::span<const StitchPoint> span = chunk(k).subspan(size_t(low - start), size_t(high - low));
            if constexpr (std::is_void_v<decltype(visit(span, low))>)
                visit(span, low);
            else if (!visit(span, low))
                return;
        }
    }

    // ---- Sharing ----
    // The two lists are one (a copy not changed since).
    bool isSharedWith(const StitchList& other) const { return d == other.d || (isEmpty() && other.isEmpty()); }
    // How many commands at the start (`head`) and at the end (`tail`) of this list equal those
    // at the same places of `before`: what lies between is the stretch an edit changed. Chunks
    // the lists share at the same places are passed over by identity; commands are compared
    // only within chunks that differ. head + tail never exceeds either size.
    struct SharedEnds {
        qsizetype head = 0;
        qsizetype tail = 0;
        friend bool operator==(const SharedEnds&, const SharedEnds&) = default;
    };
    SharedEnds sharedEnds(const StitchList& before) const;

    // What a list was found to be by a rule of a higher layer (the needle-command
    // normalisation), remembered with the list and its copies until the list changes.
    enum class Form : quint8 { unknown, normalized, other };
    Form form() const { return d ? Form(d->form.load(std::memory_order_acquire)) : Form::unknown; }
    void rememberForm(Form form) const
    {
        if (d)
            d->form.store(quint8(form), std::memory_order_release);
    }

    // ---- Changing ----
    void replace(qsizetype i, const StitchPoint& value);
    // Replaces the `removing` commands at `at` by `inserting`; touches the chunks that hold
    // them (and a small neighbour it joins), shares the rest.
    void splice(qsizetype at, qsizetype removing, std::span<const StitchPoint> inserting);
    void splice(qsizetype at, qsizetype removing, const StitchPoint& inserting)
    {
        splice(at, removing, std::span<const StitchPoint>(&inserting, 1));
    }
    void insert(qsizetype i, const StitchPoint& value) { splice(i, 0, value); }
    void removeAt(qsizetype i) { splice(i, 1, std::span<const StitchPoint>()); }
    void remove(qsizetype i, qsizetype n) { splice(i, n, std::span<const StitchPoint>()); }
    void removeLast() { splice(size() - 1, 1, std::span<const StitchPoint>()); }
    void append(const StitchPoint& value);
    void append(std::span<const StitchPoint> values);
    void push_back(const StitchPoint& value) { append(value); }
    StitchList& operator<<(const StitchPoint& value)
    {
        append(value);
        return *this;
    }
    void clear() { d.reset(); }
    void reserve(qsizetype) {}
    // Calls change(StitchPoint&) on every command: every chunk becomes the list's own.
    template <typename Change>
    void changeEach(Change change)
    {
        changeEach(0, size(), change);
    }
    // The same for the commands [from, to) only: the chunks that hold them become the list's own.
    template <typename Change>
    void changeEach(qsizetype from, qsizetype to, Change change)
    {
        if (from >= to)
            return;
        Table& table = *d;
        table.form.store(quint8(Form::unknown), std::memory_order_relaxed);
        for (qsizetype k = chunkOf(from); k < table.chunks.size() && table.starts.at(k) < to; ++k) {
            const qsizetype start = table.starts.at(k);
            const qsizetype low = std::max(from, start) - start, high = std::min(to, table.starts.at(k + 1)) - start;
            Chunk& c = *table.chunks[k];
            for (qsizetype i = low; i < high; ++i)
                change(c.points[size_t(i)]);
            c.findEndFrom(0);
        }
    }

    friend bool operator==(const StitchList& a, const StitchList& b);
    friend bool operator==(const StitchList& a, const QList<StitchPoint>& b);

private:
    // Replaces chunks [first, last] by `points` cut into balanced chunks.
    void replaceChunks(qsizetype first, qsizetype last, std::vector<StitchPoint> points);
    void restart(qsizetype fromChunk);
    static ChunkHandle makeChunk(const StitchPoint* points, qsizetype count);

    QSharedDataPointer<Table> d;
};

// The box of the plain needle stitches among the commands, as needleBounds of a QList.
std::optional<Bounds2D> needleBounds(const StitchList& commands);
