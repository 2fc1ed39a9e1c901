#pragma once
#include <QHash>
#include <QUuid>
#include <cstddef>
#include <utility>
#include <vector>

// Caches that keep one entry per shape (what was measured of it, with what it was measured
// from), in the shapes' order.
namespace ShapeEntries {

// Brings `entries` (each with an `id`) into the order of `shapes`. An edit of shapes keeps
// them in place and costs one pass; when shapes were added, removed or reordered, each takes
// the entry of its id, and a shape without one (or a second shape of one id) gets a fresh
// entry that holds only its id.
template <typename Entry, typename Shapes>
void alignByID(std::vector<Entry>& entries, const Shapes& shapes)
{
    bool aligned = qsizetype(entries.size()) == shapes.size();
    for (qsizetype i = 0; aligned && i < shapes.size(); ++i)
        aligned = entries[size_t(i)].id == shapes[i].id;
    if (aligned)
        return;
    std::vector<Entry> previous;
    previous.swap(entries);
    QHash<QUuid, qsizetype> byID;
    byID.reserve(qsizetype(previous.size()));
    for (size_t k = 0; k < previous.size(); ++k)
        byID.insert(previous[k].id, qsizetype(k));
    entries.resize(size_t(shapes.size()));
    for (qsizetype i = 0; i < shapes.size(); ++i) {
        const auto found = byID.constFind(shapes[i].id);
        if (found != byID.cend() && previous[size_t(*found)].id == shapes[i].id) {
            entries[size_t(i)] = std::move(previous[size_t(*found)]);
            previous[size_t(*found)].id = QUuid(); // taken: another shape of that id measures itself
        } else {
            entries[size_t(i)].id = shapes[i].id;
        }
    }
}

// The shapes [from, from + count) of a list, read as a list of their own: the stretch an edit
// changed, aligned without walking the shapes around it.
template <typename Shapes>
struct Stretch {
    const Shapes& shapes;
    qsizetype from = 0;
    qsizetype count = 0;
    qsizetype size() const { return count; }
    decltype(auto) operator[](qsizetype i) const { return shapes[from + i]; }
};

} // namespace ShapeEntries
