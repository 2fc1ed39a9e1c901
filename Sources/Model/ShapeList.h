#pragma once
#include <QList>
#include <QSharedData>
#include <QSharedDataPointer>
#include <initializer_list>
#include <iterator>

#include "Model/EmbroideryShape.h"

// The shapes of a design in order, each shared until it is changed. Copying the list costs a
// reference count; changing one shape of a copy copies the list's handles and that shape, never
// the others. So an edit of one shape among thousands, and the undo step that keeps the state
// before it, cost what the edit changes. Reads as a QList<EmbroideryShape> does; changes name
// the element they change. Like Qt's containers, a list may be read on several threads at once.
class ShapeList {
    struct Node : QSharedData {
        explicit Node(EmbroideryShape value) : shape(std::move(value)) {}
        EmbroideryShape shape;
    };
    using Handle = QSharedDataPointer<Node>;
    using Handles = QList<Handle>;

public:
    using value_type = EmbroideryShape;
    using size_type = qsizetype;
    using difference_type = qsizetype;
    using reference = const EmbroideryShape&;
    using const_reference = const EmbroideryShape&;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = EmbroideryShape;
        using difference_type = qsizetype;
        using pointer = const EmbroideryShape*;
        using reference = const EmbroideryShape&;

        const_iterator() = default;
        reference operator*() const { return (*m_at)->shape; }
        pointer operator->() const { return &(*m_at)->shape; }
        reference operator[](difference_type n) const { return (*(m_at + n))->shape; }
        const_iterator& operator++() { ++m_at; return *this; }
        const_iterator operator++(int) { const_iterator was = *this; ++m_at; return was; }
        const_iterator& operator--() { --m_at; return *this; }
        const_iterator operator--(int) { const_iterator was = *this; --m_at; return was; }
        const_iterator& operator+=(difference_type n) { m_at += n; return *this; }
        const_iterator& operator-=(difference_type n) { m_at -= n; return *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.m_at - b.m_at; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_at == b.m_at; }
        friend bool operator<(const const_iterator& a, const const_iterator& b) { return a.m_at < b.m_at; }
        friend bool operator>(const const_iterator& a, const const_iterator& b) { return b.m_at < a.m_at; }
        friend bool operator<=(const const_iterator& a, const const_iterator& b) { return !(b.m_at < a.m_at); }
        friend bool operator>=(const const_iterator& a, const const_iterator& b) { return !(a.m_at < b.m_at); }

    private:
        friend class ShapeList;
        explicit const_iterator(Handles::const_iterator at) : m_at(at) {}
        Handles::const_iterator m_at;
    };
    using iterator = const_iterator;

    ShapeList() = default;
    // Each shape becomes a handle of its own: the one copy a list of plain shapes costs.
    ShapeList(const QList<EmbroideryShape>& shapes);
    ShapeList(std::initializer_list<EmbroideryShape> shapes);

    // ---- Reading, as QList ----
    qsizetype size() const { return m_items.size(); }
    qsizetype count() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    bool empty() const { return m_items.isEmpty(); }
    const EmbroideryShape& at(qsizetype i) const { return m_items.at(i)->shape; }
    const EmbroideryShape& operator[](qsizetype i) const { return m_items.at(i)->shape; }
    const EmbroideryShape& first() const { return m_items.constFirst()->shape; }
    const EmbroideryShape& last() const { return m_items.constLast()->shape; }
    const EmbroideryShape& constFirst() const { return first(); }
    const EmbroideryShape& constLast() const { return last(); }
    const EmbroideryShape& front() const { return first(); }
    const EmbroideryShape& back() const { return last(); }
    const_iterator begin() const { return const_iterator(m_items.cbegin()); }
    const_iterator end() const { return const_iterator(m_items.cend()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }
    // Shares the shapes of the range.
    ShapeList mid(qsizetype position, qsizetype length = -1) const;
    // A plain list of copies of every shape: for the interfaces that take one, never on an
    // edit's way (it costs what copying the whole design costs).
    QList<EmbroideryShape> toList() const;

    // The two lists are one (a copy not changed since).
    bool isSharedWith(const ShapeList& other) const { return m_items.isSharedWith(other.m_items); }
    // Shape `i` of this list is shape `j` of `other`, shared: neither was changed since one
    // was copied from the other.
    bool sharesShape(qsizetype i, const ShapeList& other, qsizetype j) const
    {
        return m_items.at(i).constData() == other.m_items.at(j).constData();
    }
    // How many shapes at the start (`head`) and at the end (`tail`) of this list are shared with
    // the same places of `before`: what lies between is the stretch an edit changed.
    struct SharedEnds {
        qsizetype head = 0;
        qsizetype tail = 0;
    };
    SharedEnds sharedEnds(const ShapeList& before) const;

    // ---- Changing ----
    // Shape `i`, to change: copied first when it is shared. Valid until the list changes again.
    EmbroideryShape& edit(qsizetype i) { return m_items[i]->shape; }
    void replace(qsizetype i, EmbroideryShape shape) { m_items.replace(i, Handle(new Node(std::move(shape)))); }
    void append(EmbroideryShape shape) { m_items.append(Handle(new Node(std::move(shape)))); }
    void append(const ShapeList& shapes) { m_items.append(shapes.m_items); }
    void push_back(EmbroideryShape shape) { append(std::move(shape)); }
    void prepend(EmbroideryShape shape) { m_items.prepend(Handle(new Node(std::move(shape)))); }
    void insert(qsizetype i, EmbroideryShape shape) { m_items.insert(i, Handle(new Node(std::move(shape)))); }
    void removeAt(qsizetype i) { m_items.removeAt(i); }
    void removeFirst() { m_items.removeFirst(); }
    void removeLast() { m_items.removeLast(); }
    void swapItemsAt(qsizetype i, qsizetype j) { m_items.swapItemsAt(i, j); }
    void move(qsizetype from, qsizetype to) { m_items.move(from, to); }
    void reserve(qsizetype size) { m_items.reserve(size); }
    void clear() { m_items.clear(); }
    // Shape `i` of `other` joins the end of this list, shared.
    void appendShared(const ShapeList& other, qsizetype i) { m_items.append(other.m_items.at(i)); }
    // Keeps the shapes `keep` accepts, in order; the kept ones stay shared.
    template <typename Predicate>
    void keepIf(Predicate keep)
    {
        Handles kept;
        kept.reserve(m_items.size());
        for (const Handle& item : std::as_const(m_items))
            if (keep(item->shape))
                kept.append(item);
        m_items = std::move(kept);
    }

    ShapeList& operator+=(const ShapeList& shapes)
    {
        append(shapes);
        return *this;
    }
    ShapeList& operator+=(EmbroideryShape shape)
    {
        append(std::move(shape));
        return *this;
    }
    ShapeList& operator<<(EmbroideryShape shape)
    {
        append(std::move(shape));
        return *this;
    }
    friend ShapeList operator+(ShapeList a, const ShapeList& b)
    {
        a.append(b);
        return a;
    }

private:
    Handles m_items;
};
