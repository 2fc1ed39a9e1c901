#pragma once
#include <QList>
#include <QString>
#include <array>
#include <optional>

#include "Model/Models.h"
#include "Model/StitchList.h"

// One line of the needle-command table: the command's 0-based position in the plan (its
// identity, scroll target and the index the document's edits take), a copy of the command
// and the needle travel to it in millimetres (0 for trims, colour changes and the end).
struct NeedleCommandRow {
    qsizetype id = 0;
    StitchPoint point;
    double length = 0.0;
};

// Which commands the table lists. Raw values are the segment labels.
enum class NeedleCommandFilter : std::uint8_t { all, stitch, jump, trim, color };
QString rawValue(NeedleCommandFilter filter);
const QList<NeedleCommandFilter>& allNeedleCommandFilters();
// `all` takes every command, the end included; the others exactly their own kind.
bool includes(NeedleCommandFilter filter, StitchCommand command);

// The rows of one stitch plan, made on demand. Building it is one pass that finds the first
// end command (commands behind it get no row); a filter's positions are gathered in one
// further pass the first time that filter is asked for, and kept with the plan. Nothing
// per row is stored, so a plan of a million commands opens, filters and scrolls at once.
class NeedleCommandRows {
public:
    NeedleCommandRows() = default;
    explicit NeedleCommandRows(StitchList plan);

    // Every row of the plan, in order: the table's full content in one pass.
    static QList<NeedleCommandRow> make(const StitchList& plan);

    // True when `plan` is the very list these rows were made from (shared storage).
    bool isMadeFrom(const StitchList& plan) const;
    const StitchList& plan() const { return m_plan; }

    // The number of rows: the commands up to and including the first end command.
    qsizetype count() const { return m_count; }
    // The row at position `id` (0 <= id < count()).
    NeedleCommandRow row(qsizetype id) const;

    // Rows the filter includes, and the id at a position among them.
    qsizetype count(NeedleCommandFilter filter) const;
    qsizetype id(NeedleCommandFilter filter, qsizetype position) const;
    // Where row `id` stands among the rows the filter includes; nothing when it is not
    // a row or the filter leaves it out.
    std::optional<qsizetype> position(NeedleCommandFilter filter, qsizetype id) const;

private:
    const QList<qsizetype>& positions(NeedleCommandFilter filter) const;

    StitchList m_plan;
    qsizetype m_count = 0;
    mutable std::array<std::optional<QList<qsizetype>>, 5> m_filtered;
};
