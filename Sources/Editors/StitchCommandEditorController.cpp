/*
 * Keeps a list of needle-command rows and the current filter in step with a document, and turns
 * user actions into document edits. Changes arrive in two stages: fieldChanged notes that the plan
 * or selection was assigned, and followNotice later updates the rows and tells the views. The
 * views get either the replaced ranges or a full reset, followed by selection and scroll signals
 * where needed. Rows are replaced before the signals go out, so listeners read the new list.
 * Getters derive their answers from the document's selection and these rows, and edits rely on the
 * same selection.
 */
#include "Editors/StitchCommandEditorController.h"

#include "Document/StitchDocument.h"
#include "Platform/Core/NumberFormat.h"

#include <utility>

StitchCommandEditorController::StitchCommandEditorController(StitchDocument* document, QObject* parent)
    : QObject(parent)
    , m_document(document)
{
    // Without a document nothing is connected and the rows stay empty; the getters and actions
    // below each cope with that.
    if (!m_document)
        return;
    m_rows = NeedleCommandRows(m_document->stitches());
    m_threshold = m_document->machineSettings().longStitchThreshold;
    // Records the initial selection, so the first move can report which row to clear.
    if (const std::optional<NeedleCommandRow> row = selected())
        m_shownSelection = row->id;
    // A direct connection runs the slot inside the assignment itself, so the flags are already set
    // when followNotice looks at them.
    connect(m_document, &StitchDocument::fieldDidChange, this, &StitchCommandEditorController::fieldChanged, Qt::DirectConnection);
    // The rows first, so the sheet's refresh reads them.
    connect(m_document, &StitchDocument::objectDidChange, this, &StitchCommandEditorController::followNotice);
    m_document->onFieldsChanged(shownFields, this, [this] { Q_EMIT changed(); });
}

StitchDocument* StitchCommandEditorController::document() const { return m_document; }

// Handles each field as it is assigned. If the plan is assigned and then the selection, the
// selection is only flagged, because its index refers to the new plan while m_rows still holds the
// old one. A selection assigned alone is reported at once.
void StitchCommandEditorController::fieldChanged(StitchDocument::Field field)
{
    if (!m_document)
        return;
    using Field = StitchDocument::Field;
    if (field == Field::stitches) {
        // The rows follow when the notice tells what changed; the selection, read against
        // them, follows with them.
        m_planAssigned = true;
    } else if (field == Field::selectedStitch) {
        if (m_planAssigned)
            m_selectionAssigned = true;
        else
            selectionChanged();
    } else if (field == Field::machineSettings) {
        const double threshold = m_document->machineSettings().longStitchThreshold;
        // Other machine settings share this field, so the value is compared to keep them from
        // signalling a threshold change.
        if (threshold != m_threshold) {
            m_threshold = threshold;
            Q_EMIT thresholdChanged();
        }
    }
}

// Reports the old and new row ids, with -1 standing for no row, and moves m_shownSelection along
// so the next call starts from the right one.
void StitchCommandEditorController::selectionChanged()
{
    const qsizetype previous = m_shownSelection;
    const std::optional<NeedleCommandRow> row = selected();
    m_shownSelection = row ? row->id : -1;
    Q_EMIT selectionMoved(previous, m_shownSelection);
    requestScroll();
}

void StitchCommandEditorController::followNotice(StitchDocument::Fields, const StitchDocument::ContentChange& change)
{
    // Reading and clearing the flag in one step means each plan assignment is handled once, and
    // notices about other fields end here.
    if (!m_document || !std::exchange(m_planAssigned, false))
        return;
    const bool selection = std::exchange(m_selectionAssigned, false);
    // Regeneration assigns the plan again even when it is the same list: the rows change only
    // for another list.
    if (!m_rows.isMadeFrom(m_document->stitches())) {
        NeedleCommandRows next(m_document->stitches());
        // By range where the change set leads from the rows listed to these: each range's rows
        // within the rows listed before and after (commands behind the end have none). A plan
        // marked whole is listed anew.
        bool byRange = m_filter == CommandFilter::all && !change.isWhole(StitchDocument::Field::stitches)
                       && change.stitches && !change.stitches->ranges.isEmpty()
                       && m_rows.isMadeFrom(change.stitches->before);
        qsizetype rows = m_rows.count();
        qsizetype reached = 0;
        if (byRange) {
            // Ranges must ascend without overlapping, each start counted after the earlier ranges
            // are applied. With 10 rows, a range at 2 that removes 1 and inserts 3 gives 12 rows
            // and moves reached to 5; the next range must then start at 5 or later and remove
            // nothing beyond row 12. A range that breaks this forces a full reset.
            for (const StitchReplacement& r : change.stitches->ranges) {
                if (r.start < reached || r.removed < 0 || r.inserted < 0 || r.start + r.removed > rows) {
                    byRange = false;
                    break;
                }
                rows += r.inserted - r.removed;
                reached = r.start + r.inserted;
                if (reached > rows) {
                    byRange = false;
                    break;
                }
            }
        }
        // The ranges are used only if their sum agrees with the new list; otherwise views would
        // end up with a wrong number of rows.
        if (byRange && rows == next.count()) {
            // Taken now, because the next line overwrites the old rows and listeners still need
            // their count.
            const qsizetype before = m_rows.count();
            m_rows = std::move(next);
            const std::optional<NeedleCommandRow> row = selected();
            const qsizetype previous = m_shownSelection;
            m_shownSelection = row ? row->id : -1;
            Q_EMIT rowsReplaced(change.stitches->ranges, before);
            // The shown row can change without a new selection: if command 9 is selected and the
            // plan shrinks to 8 rows, selected() finds nothing and the id becomes -1.
            if (selection || previous != m_shownSelection) {
                Q_EMIT selectionMoved(previous, m_shownSelection);
                requestScroll();
            }
            return;
        }
        // Saved first, since reloadPlan overwrites m_shownSelection and the signal below needs the
        // old id.
        const qsizetype previous = m_shownSelection;
        reloadPlan();
        if (selection) {
            Q_EMIT selectionMoved(previous, m_shownSelection);
            requestScroll();
        }
        return;
    }
    if (selection)
        selectionChanged();
}

// Lists the plan anew and refreshes the shown id, but leaves selectionMoved and scrolling to the
// caller.
void StitchCommandEditorController::reloadPlan()
{
    m_rows = NeedleCommandRows(m_document->stitches());
    const std::optional<NeedleCommandRow> row = selected();
    m_shownSelection = row ? row->id : -1;
    Q_EMIT rowsReset();
}

// The reset goes out before the scroll request, because the requested position counts rows under
// the new filter and would point at the wrong row in the old listing.
void StitchCommandEditorController::setFilter(CommandFilter filter)
{
    m_filter = filter;
    Q_EMIT rowsReset();
    requestScroll();
    Q_EMIT changed();
}

// Translates the selected command into its position under the current filter. If the filter hides
// the command there is no position, and the view stays where it is.
void StitchCommandEditorController::requestScroll()
{
    if (!m_document || !m_document->selectedStitch())
        return;
    if (const std::optional<qsizetype> position = m_rows.position(m_filter, *m_document->selectedStitch()))
        Q_EMIT scrollRequested(*position);
}

QString StitchCommandEditorController::countText(const QLocale& locale) const
{
    return locale.toString(qlonglong(filteredCount())) + QLatin1Char(' ')
           + NumberFormat::noun(filteredCount(), QStringLiteral("command"), QStringLiteral("commands"));
}

// Looks the selection up in the full list, regardless of the filter. An index outside the rows
// gives no result, which covers a selection left over from a longer plan. A result also implies a
// document, so the edit methods below use m_document without another check.
std::optional<NeedleCommandRow> StitchCommandEditorController::selected() const
{
    if (!m_document || !m_document->selectedStitch())
        return std::nullopt;
    const qsizetype s = *m_document->selectedStitch();
    if (s < 0 || s >= m_rows.count())
        return std::nullopt;
    return m_rows.row(s);
}

bool StitchCommandEditorController::canEdit() const
{
    return m_document && m_document->rawStitches() && !m_document->isGenerating();
}

// Leaves generation out, unlike canEdit, so the notice does not flip while a plan is being
// generated.
bool StitchCommandEditorController::isStitchEditing() const
{
    return m_document && m_document->rawStitches().has_value();
}

bool StitchCommandEditorController::canEnableStitchEditing() const
{
    return m_document && !m_document->isGenerating() && !m_document->stitches().isEmpty();
}

// The limit itself still passes: only a stitch strictly longer than the threshold counts, and
// jumps never do, however long.
bool StitchCommandEditorController::isLongStitch(const NeedleCommandRow& row) const
{
    return row.point.command == StitchCommand::stitch && row.length > m_threshold;
}

// Ids count from 0 and the display from 1, so id 0 reads as command 1. The thread block below is
// shifted in the same way.
QString StitchCommandEditorController::selectionTitle() const
{
    const std::optional<NeedleCommandRow> row = selected();
    if (!row)
        return QStringLiteral("Select a command");
    return QStringLiteral("Command ") + NumberFormat::integer(row->id + 1) + QStringLiteral(" · ") + title(row->point.command);
}

QString StitchCommandEditorController::threadBlockText() const
{
    const std::optional<NeedleCommandRow> row = selected();
    return row ? QStringLiteral("Thread block ") + NumberFormat::integer(row->point.colorIndex + 1) : QString();
}

bool StitchCommandEditorController::canInsert() const
{
    return canEdit() && selected().has_value();
}

// Depends on the kind of command alone; whether the plan may be edited is left to canInsert.
std::optional<StitchCommand> StitchCommandEditorController::changeTarget() const
{
    const std::optional<NeedleCommandRow> row = selected();
    if (!row)
        return std::nullopt;
    if (row->point.command == StitchCommand::stitch)
        return StitchCommand::jump;
    if (row->point.command == StitchCommand::jump)
        return StitchCommand::stitch;
    return std::nullopt;
}

bool StitchCommandEditorController::canDelete() const
{
    const std::optional<NeedleCommandRow> row = selected();
    return canEdit() && row && row->point.command != StitchCommand::end;
}

QString StitchCommandEditorController::title(StitchCommand command)
{
    // There is no default case, so compilers can warn when a new kind is left out; the return
    // after the switch covers values outside the enum.
    switch (command) {
    case StitchCommand::stitch: return QStringLiteral("Stitch");
    case StitchCommand::jump: return QStringLiteral("Jump");
    case StitchCommand::trim: return QStringLiteral("Trim");
    case StitchCommand::color: return QStringLiteral("Color change");
    case StitchCommand::end: return QStringLiteral("End");
    }
    return {};
}

QString StitchCommandEditorController::symbol(StitchCommand command)
{
    switch (command) {
    case StitchCommand::stitch: return QStringLiteral("point.topleft.down.curvedto.point.bottomright.up");
    case StitchCommand::jump: return QStringLiteral("arrow.up.right");
    case StitchCommand::trim: return QStringLiteral("scissors");
    case StitchCommand::color: return QStringLiteral("paintpalette");
    case StitchCommand::end: return QStringLiteral("stop.circle");
    }
    return {};
}

QString StitchCommandEditorController::accessibleText(const NeedleCommandRow& row)
{
    return QStringLiteral("Command ") + NumberFormat::integer(row.id + 1) + QStringLiteral(", ") + title(row.point.command)
           + QStringLiteral(", X ") + NumberFormat::fixed(row.point.x, 6) + QStringLiteral(", Y ") + NumberFormat::fixed(row.point.y, 6)
           + QStringLiteral(", length ") + NumberFormat::fixed(row.length, 6) + QStringLiteral(" millimeters");
}

// Only passes the id on. The selection comes back through fieldChanged, so clicks and changes made
// elsewhere take the same path.
void StitchCommandEditorController::choose(qsizetype id)
{
    if (m_document)
        m_document->inspectNeedleCommand(id);
}

// The filter is reset only after the document accepts the insertion, so a refused one leaves the
// view as it was.
bool StitchCommandEditorController::insertBefore(StitchCommand command)
{
    const std::optional<NeedleCommandRow> row = selected();
    if (!row || !m_document->insertNeedleCommand(command, row->id))
        return false;
    // The inserted command may be of a kind the filter hides.
    setFilter(CommandFilter::all);
    return true;
}

bool StitchCommandEditorController::changeSelected(StitchCommand to)
{
    const std::optional<NeedleCommandRow> row = selected();
    return row && m_document->changeNeedleCommand(row->id, to);
}

bool StitchCommandEditorController::deleteSelected()
{
    const std::optional<NeedleCommandRow> row = selected();
    return row && m_document->deleteNeedleCommand(row->id);
}

void StitchCommandEditorController::enableStitchEditing()
{
    if (!m_document)
        return;
    // Copied before the conversion, which may change the selection, so the same command can be
    // selected again afterwards.
    const std::optional<qsizetype> remembered = m_document->selectedStitch();
    m_document->convertToStitchEditing();
    if (remembered)
        m_document->inspectNeedleCommand(*remembered);
}

void StitchCommandEditorController::undo()
{
    if (m_document)
        m_document->undo();
}

void StitchCommandEditorController::redo()
{
    if (m_document)
        m_document->redo();
}
