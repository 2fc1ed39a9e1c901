#pragma once
#include <QList>
#include <QRectF>
#include <optional>
#include <vector>

#include "Model/Models.h"
#include "Model/StitchList.h"

// Where the segments of a needle-command list lie (segment i leads from the point before
// command i, the origin before the first, to command i's point). Finds the few segments that
// reach a small area among a million without walking the list, and follows a replacement of
// a stretch of commands by re-filing just that stretch.
//
// Grids of cells over the list's box, each level's cells twice as wide and tall as the
// level's below; a segment is filed once, in the finest level whose cells are at least as
// large as its box, so in at most four cells: the index holds a few entries per command
// whatever the lengths of the moves (a segment across the whole field lies in the one cell
// of the top level). Each level keeps its cells' entries in one array with an offset per
// cell, built in two passes. Segments filed by a replacement wait in a short list that every
// query also reads, and the entries they leave behind are marked empty, until the two are
// merged back into the arrays.
class StitchSegmentIndex {
public:
    StitchSegmentIndex() = default;
    explicit StitchSegmentIndex(const StitchList& commands);

    qsizetype size() const { return m_size; }
    // The entries the index holds (each segment once per cell it is filed in, the empty
    // entries left by replacements and the segments waiting to be merged): a few per command.
    qsizetype entryCount() const;

    // The box of segment i of `commands`, and of segments first…last (nothing when none is in
    // the list). `Commands` is a plain list or the document's StitchList; both are instantiated.
    template <typename Commands>
    static QRectF segmentBox(const Commands& commands, qsizetype i);
    template <typename Commands>
    static std::optional<QRectF> segmentsBox(const Commands& commands, qsizetype first, qsizetype last);

    // Commands first…beforeEnd-1 of `before` (the list this index files) became commands
    // first…afterEnd-1 of `after`; the segments of the commands behind them keep their
    // places, moved by the difference in length.
    void replace(const StitchList& before, const StitchList& after, qsizetype first, qsizetype beforeEnd,
                 qsizetype afterEnd);

    // The segments of `commands` (the list this index files) whose box meets `area`, in
    // ascending order. `Commands` is a plain list or a StitchList; both are instantiated.
    template <typename Commands>
    QList<qsizetype> segmentsMeeting(const Commands& commands, const QRectF& area) const;

private:
    struct Cells {
        int left, top, right, bottom; // inclusive
    };
    struct Level {
        int columns = 1;
        int rows = 1;
        double cellWidth = 1;
        double cellHeight = 1;
        std::vector<quint32> offsets; // cell k's entries are entries[offsets[k]…offsets[k+1]-1]
        std::vector<quint32> entries; // segment numbers, or `vacant`
    };
    static constexpr quint32 vacant = 0xffffffffu;

    Cells cellsOf(const Level& level, const QRectF& box) const;
    // The level segment boxes of this size are filed in.
    int levelOf(const QRectF& box) const;
    // Files the waiting segments into the levels' arrays and drops the empty entries.
    void merge(const StitchList& commands);

    QRectF m_extent;
    qsizetype m_size = 0;
    std::vector<Level> m_levels;
    std::vector<quint32> m_waiting; // filed by replacements, not yet merged
    qsizetype m_vacant = 0;         // entries marked empty
};
