#pragma once
#include <QList>
#include <QRectF>
#include <optional>
#include <vector>

#include "Model/Models.h"
#include "Model/StitchList.h"

// Where the segments of a needle-command list lie: a uniform grid over the list's box whose
// cells hold the indices of the segments whose box touches them (segment i leads from the
// point before command i, the origin before the first, to command i's point). Finds the
// few segments that reach a small area among a million without walking the list, and
// follows a replacement of a stretch of commands by re-filing just that stretch.
class StitchSegmentIndex {
public:
    StitchSegmentIndex() = default;
    explicit StitchSegmentIndex(const QList<StitchPoint>& commands);

    qsizetype size() const { return m_size; }

    // The box of segment i of `commands`, and of segments first…last (nothing when none is in
    // the list). `Commands` is a plain list (the canvas's own copy) or the document's
    // StitchList; both are instantiated.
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
    // ascending order.
    QList<qsizetype> segmentsMeeting(const QList<StitchPoint>& commands, const QRectF& area) const;

private:
    struct Cells {
        int left, top, right, bottom; // inclusive
    };
    Cells cellsOf(const QRectF& box) const;
    template <typename Commands>
    void file(const Commands& commands, qsizetype i);
    template <typename Commands>
    void unfile(const Commands& commands, qsizetype i);

    QRectF m_extent;
    int m_columns = 0;
    int m_rows = 0;
    double m_cellWidth = 1;
    double m_cellHeight = 1;
    qsizetype m_size = 0;
    std::vector<std::vector<quint32>> m_cells;
};
