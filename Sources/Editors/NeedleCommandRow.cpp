/*
 * Turns a stitch plan into table rows and maps between a command's place in the plan, its id, and
 * its place in a filtered list. The constructor keeps the plan and fixes the row count; the
 * lookups work from those two, and filters other than `all` go through a cached list of ids. The
 * static make carries the needle's last place forward through the plan, while row searches
 * backward for it; both use movesNeedle, so their lengths agree.
 */
#include "Editors/NeedleCommandRow.h"

#include <algorithm>
#include <cmath>

namespace {

bool movesNeedle(StitchCommand c) { return c == StitchCommand::stitch || c == StitchCommand::jump; }

// The one command kind a filter other than `all` lists: the kind whose raw value is the
// filter's own in lower case.
StitchCommand kindOf(NeedleCommandFilter filter)
{
    // `all` falls to stitch here, so callers must deal with `all` before they rely on the kind;
    // includes, count, id and position do so.
    switch (filter) {
    case NeedleCommandFilter::jump: return StitchCommand::jump;
    case NeedleCommandFilter::trim: return StitchCommand::trim;
    case NeedleCommandFilter::color: return StitchCommand::color;
    case NeedleCommandFilter::all:
    case NeedleCommandFilter::stitch: break;
    }
    return StitchCommand::stitch;
}

} // namespace

QString rawValue(NeedleCommandFilter filter)
{
    switch (filter) {
    case NeedleCommandFilter::all: return QStringLiteral("All");
    case NeedleCommandFilter::stitch: return QStringLiteral("Stitch");
    case NeedleCommandFilter::jump: return QStringLiteral("Jump");
    case NeedleCommandFilter::trim: return QStringLiteral("Trim");
    case NeedleCommandFilter::color: return QStringLiteral("Color");
    }
    return {};
}

const QList<NeedleCommandFilter>& allNeedleCommandFilters()
{
    static const QList<NeedleCommandFilter> all{NeedleCommandFilter::all, NeedleCommandFilter::stitch, NeedleCommandFilter::jump,
                                                NeedleCommandFilter::trim, NeedleCommandFilter::color};
    return all;
}

bool includes(NeedleCommandFilter filter, StitchCommand command)
{
    return filter == NeedleCommandFilter::all || command == kindOf(filter);
}

NeedleCommandRows::NeedleCommandRows(StitchList plan)
    : m_plan(std::move(plan))
{
    // The end command has a row of its own, hence the + 1: with the first end at index 3 of 6
    // commands the count is 4. An index not below n means no end, and all n commands count.
    const qsizetype n = m_plan.size();
    const qsizetype i = m_plan.firstEndIndex();
    m_count = i < n ? i + 1 : n;
}

QList<NeedleCommandRow> NeedleCommandRows::make(const StitchList& plan)
{
    QList<NeedleCommandRow> rows;
    // Travel starts at the origin, so a first stitch at (3, 4) has length 5.
    double lastX = 0.0, lastY = 0.0;
    for (qsizetype i = 0; i < plan.size(); ++i) {
        const StitchPoint& point = plan[i];
        double length = 0.0;
        if (movesNeedle(point.command)) {
            length = std::hypot(point.x - lastX, point.y - lastY);
            lastX = point.x;
            lastY = point.y;
        }
        // Appending before the test gives the end command its row, matching the count the
        // constructor sets.
        rows.append(NeedleCommandRow{i, point, length});
        if (point.command == StitchCommand::end)
            break;
    }
    return rows;
}

bool NeedleCommandRows::isMadeFrom(const StitchList& plan) const
{
    return m_plan.isSharedWith(plan) && m_plan.size() == plan.size();
}

NeedleCommandRow NeedleCommandRows::row(qsizetype id) const
{
    const StitchList& p = m_plan;
    NeedleCommandRow row{id, p[id], 0.0};
    if (movesNeedle(row.point.command)) {
        // The needle last stood at the stitch or jump before this one (the origin before any);
        // trims and colour changes in between do not move it.
        double lastX = 0.0, lastY = 0.0;
        // The cost is the run of commands that don't move the needle, not the row's depth. For a
        // stitch at (0, 0), a trim, a colour change and a jump to (6, 8), the search from the jump
        // passes two commands and gives length 10.
        for (qsizetype i = id - 1; i >= 0; --i) {
            if (movesNeedle(p[i].command)) {
                lastX = p[i].x;
                lastY = p[i].y;
                break;
            }
        }
        row.length = std::hypot(row.point.x - lastX, row.point.y - lastY);
    }
    return row;
}

const QList<qsizetype>& NeedleCommandRows::positions(NeedleCommandFilter filter) const
{
    // The filter's numeric value picks the slot, so a new filter needs a larger array. An empty
    // list still counts as filled, so a filter without matches is not scanned again. Filling
    // happens inside a const method, so threads sharing one object need their own locking.
    std::optional<QList<qsizetype>>& slot = m_filtered[std::size_t(filter)];
    if (!slot) {
        QList<qsizetype> ids;
        const StitchCommand kind = kindOf(filter);
        // Indexes within a span start at 0, so `start` is added to get the plan id: a match at 3
        // in a span starting at 100 is id 103. The ids must come out ascending, because position()
        // does a binary search on them.
        m_plan.forEachSpan(0, m_count, [&ids, kind](std::span<const StitchPoint> span, qsizetype start) {
            for (size_t i = 0; i < span.size(); ++i)
                if (span[i].command == kind)
                    ids.append(start + qsizetype(i));
        });
        slot = std::move(ids);
    }
    return *slot;
}

qsizetype NeedleCommandRows::count(NeedleCommandFilter filter) const
{
    return filter == NeedleCommandFilter::all ? m_count : positions(filter).size();
}

qsizetype NeedleCommandRows::id(NeedleCommandFilter filter, qsizetype position) const
{
    return filter == NeedleCommandFilter::all ? position : positions(filter).at(position);
}

std::optional<qsizetype> NeedleCommandRows::position(NeedleCommandFilter filter, qsizetype id) const
{
    // The range test must come first, since reading the command needs a valid index. Once the
    // filter is known to include it, the id is certain to be in the list, so lower_bound lands on
    // it exactly: in {2, 5, 9}, id 9 gives position 2.
    if (id < 0 || id >= m_count || !includes(filter, m_plan.at(id).command))
        return std::nullopt;
    if (filter == NeedleCommandFilter::all)
        return id;
    const QList<qsizetype>& ids = positions(filter);
    const auto it = std::lower_bound(ids.begin(), ids.end(), id);
    return qsizetype(it - ids.begin());
}
