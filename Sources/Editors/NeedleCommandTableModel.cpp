/*
 * Presents the controller's filtered rows as a read-only table and turns its signals into model
 * notices. The model stores no rows: data maps a view row to a command id through the controller,
 * then has the row computed for the roles that need it. Row counts normally come from the
 * controller too, except while rowsReplaced reports a new plan step by step, when m_shownRows
 * holds the count the view has been told so far.
 */
#include "Editors/NeedleCommandTableModel.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>

#include "Editors/StitchCommandEditorController.h"
#include "Platform/Core/NumberFormat.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Theme.h"

NeedleCommandTableModel::NeedleCommandTableModel(StitchCommandEditorController* controller, QObject* parent)
    : QAbstractTableModel(parent)
    , m_controller(controller)
    , m_font(QFontDatabase::systemFont(QFontDatabase::FixedFont))
{
    m_font.setPointSizeF(9);
    // Icons are stored under the command's numeric value, the same index data() uses, so a new
    // command kind needs both a larger array and an entry in this list.
    for (StitchCommand c : {StitchCommand::stitch, StitchCommand::jump, StitchCommand::trim, StitchCommand::color, StitchCommand::end})
        m_icons[std::size_t(c)] = IconRegistry::icon(StitchCommandEditorController::symbol(c));
    // With no rows kept here, an empty reset pair is enough to make views read everything again.
    connect(controller, &StitchCommandEditorController::rowsReset, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(controller, &StitchCommandEditorController::selectionMoved, this, &NeedleCommandTableModel::selectionMoved);
    connect(controller, &StitchCommandEditorController::rowsReplaced, this, &NeedleCommandTableModel::rowsReplaced);
    connect(controller, &StitchCommandEditorController::thresholdChanged, this, &NeedleCommandTableModel::thresholdChanged);
}

int NeedleCommandTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells have no children in a table. The controller pointer
    // turns null when the controller is destroyed, which leaves an empty table.
    if (parent.isValid() || !m_controller)
        return 0;
    return int(m_shownRows ? *m_shownRows : m_controller->filteredCount());
}

int NeedleCommandTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QVariant NeedleCommandTableModel::data(const QModelIndex& index, int role) const
{
    // Both counts are checked because they differ during rowsReplaced: if 20 rows shrink to 15,
    // row 17 may still be counted for the view while the controller has no such row.
    if (!m_controller || !index.isValid() || index.row() >= rowCount() || index.row() >= m_controller->filteredCount())
        return {};
    const qsizetype id = m_controller->filteredID(index.row());
    switch (role) {
    case idRole: return QVariant::fromValue(qlonglong(id));
    case Qt::FontRole: return m_font;
    case Qt::TextAlignmentRole:
        return int(index.column() == command ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
    case Qt::BackgroundRole: {
        // Selection needs only the id, so it is answered before any row is computed.
        if (m_controller->selectedID() == id) {
            return Theme::accentTint(0.12f);
        }
        return {};
    }
    default: break;
    }
    // Views ask for many roles per cell; leaving here spares the others the backward search that
    // row() may make for the length.
    if (role != Qt::DisplayRole && role != Qt::ForegroundRole && role != Qt::DecorationRole && role != Qt::AccessibleTextRole)
        return {};

    const NeedleCommandRow row = m_controller->rows().row(id);
    if (role == Qt::AccessibleTextRole)
        return StitchCommandEditorController::accessibleText(row);
    if (role == Qt::DecorationRole)
        return index.column() == command ? QVariant(m_icons[std::size_t(row.point.command)]) : QVariant();
    if (role == Qt::ForegroundRole) {
        // Tested before the secondary colour, which would otherwise claim the whole length column.
        if (index.column() == length && m_controller->isLongStitch(row))
            return Theme::orange();
        if (index.column() == number || index.column() == length)
            return Theme::secondaryText(QGuiApplication::palette());
        return {};
    }
    switch (index.column()) {
    // Plan positions and colour indexes count from 0 but are shown from 1, so id 0 reads as 1.
    case number: return NumberFormat::integer(row.id + 1);
    case command: return StitchCommandEditorController::title(row.point.command);
    case thread: return NumberFormat::integer(row.point.colorIndex + 1);
    case x: return NumberFormat::fixed(row.point.x, 2);
    case y: return NumberFormat::fixed(row.point.y, 2);
    case length: return NumberFormat::fixed(row.length, 2);
    default: return {};
    }
}

QVariant NeedleCommandTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return int(section == command ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case number: return QStringLiteral("#");
    case command: return QStringLiteral("COMMAND");
    case thread: return QStringLiteral("THREAD");
    case x: return QStringLiteral("X · MM");
    case y: return QStringLiteral("Y · MM");
    case length: return QStringLiteral("LENGTH · MM");
    default: return {};
    }
}

void NeedleCommandTableModel::selectionMoved(qsizetype previous, qsizetype current)
{
    // A negative id stands for no selection on that side of the move. An id the filter leaves out
    // has no position, so nothing is repainted for it.
    for (qsizetype id : {previous, current}) {
        if (id < 0)
            continue;
        if (const std::optional<qsizetype> position = m_controller->filteredPosition(id))
            Q_EMIT dataChanged(index(int(*position), 0), index(int(*position), columnCount_ - 1), {Qt::BackgroundRole});
    }
}

// Range positions are used directly as view rows, so this fits only a list that shows every
// command. Ranges must come in ascending order, with starts counted in the new plan.
void NeedleCommandTableModel::rowsReplaced(const QList<StitchReplacement>& ranges, qsizetype rowsBefore)
{
    // The rows are the new plan's already; the view hears of them range by range, each range
    // counted as the ones before it left the rows.
    m_shownRows = rowsBefore;
    const NeedleCommandRows& rows = m_controller->rows();
    const auto movesNeedle = [](StitchCommand c) { return c == StitchCommand::stitch || c == StitchCommand::jump; };
    for (const StitchReplacement& r : ranges) {
        // The first `common` rows are overwritten in place and only the difference is inserted or
        // removed. With start 10, removed 3 and inserted 5, rows 13 and 14 are inserted, rows 10
        // to 12 change, and renumbering starts at 15.
        const qsizetype common = std::min(r.removed, r.inserted);
        if (r.removed > r.inserted) {
            // The shown count changes between the begin and end calls, here and for inserts,
            // because Qt expects rowCount to give the old number at begin and the new one at end.
            beginRemoveRows({}, int(r.start + common), int(r.start + r.removed - 1));
            *m_shownRows -= r.removed - r.inserted;
            endRemoveRows();
        } else if (r.inserted > r.removed) {
            beginInsertRows({}, int(r.start + common), int(r.start + r.inserted - 1));
            *m_shownRows += r.inserted - r.removed;
            endInsertRows();
        }
        // With nothing in common the last row would fall before the first, so the notice is
        // skipped.
        if (common > 0)
            Q_EMIT dataChanged(index(int(r.start), 0), index(int(r.start + common - 1), columnCount_ - 1));
        // Rows inserted or removed renumber the rows behind them.
        if (r.removed != r.inserted && r.start + r.inserted < *m_shownRows)
            Q_EMIT dataChanged(index(int(r.start + r.inserted), number), index(int(*m_shownRows - 1), number), {Qt::DisplayRole});
        // The needle's travel to the next command that moves it starts where the range left it.
        for (qsizetype id = r.start + r.inserted, steps = 0; id < rows.count() && steps < 4096; ++id, ++steps) {
            // Only the first needle move behind the range can have a new length, as later ones
            // start from it. The search stops after 4096 commands, so a long run of trims can't
            // make an edit scan the rest of the plan.
            if (movesNeedle(rows.plan().at(id).command)) {
                Q_EMIT dataChanged(index(int(id), length), index(int(id), length));
                break;
            }
        }
    }
    // Counting returns to the controller here, so the ranges must add up to its row count: 20 rows
    // before, 3 removed and 5 inserted must leave 22.
    m_shownRows.reset();
}

void NeedleCommandTableModel::thresholdChanged()
{
    // An empty table has no last row to name. The threshold affects only the text colour, so just
    // that role is announced.
    const int rows = rowCount();
    if (rows > 0)
        Q_EMIT dataChanged(index(0, length), index(rows - 1, length), {Qt::ForegroundRole});
}
