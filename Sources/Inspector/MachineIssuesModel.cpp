/*
 * Serves a capped list of flagged commands to a Qt view and marks the row whose command is
 * selected. The rows and the selection may be set in either order, since data() compares them only
 * when asked.
 */
#include "Inspector/MachineIssuesModel.h"

#include "Inspector/MachineFindings.h"

void MachineIssuesModel::setIssues(const QList<StitchInspectionIssue>& issues)
{
    // Capping comes before the comparison, so a change past the last kept row causes no reset.
    const QList<StitchInspectionIssue> rows = issues.mid(0, MachineFindings::maximumRows);
    // A new analysis usually flags the same commands: the rows stay as they are then.
    if (rows == m_issues)
        return;
    beginResetModel();
    m_issues = rows;
    endResetModel();
}

void MachineIssuesModel::setSelectedStitch(std::optional<qsizetype> index)
{
    if (m_selected == index)
        return;
    m_selected = index;
    // The rows stay, so only the highlight is announced; an empty list has no last row to name.
    if (!m_issues.isEmpty())
        Q_EMIT dataChanged(this->index(0), this->index(int(m_issues.size() - 1)), {HighlightedRole});
}

int MachineIssuesModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent counts 0.
    return parent.isValid() ? 0 : int(m_issues.size());
}

QVariant MachineIssuesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_issues.size())
        return {};
    const StitchInspectionIssue& issue = m_issues[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return rawValue(issue.kind);
    case Qt::ToolTipRole: return MachineFindings::tooltip(issue);
    case NumberRole: return MachineFindings::commandNumber(issue);
    case LengthRole: return MachineFindings::lengthText(issue);
    case HighlightedRole: return m_selected && *m_selected == qsizetype(issue.index);
    default: return {};
    }
}
