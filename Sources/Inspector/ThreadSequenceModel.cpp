/*
 * Keeps a flat list of thread entries and serves it to views through roles. setEntries() turns the
 * old list into the new one in three steps: it trims the tail, overwrites rows that differ, then
 * appends what is left. Each step sends its own model signal, so attached views can keep their
 * state for rows that stay.
 */
#include "Inspector/ThreadSequenceModel.h"

#include <QColor>
#include <algorithm>

namespace {

bool sameRow(const InspectorController::ThreadEntry& a, const InspectorController::ThreadEntry& b)
{
    // These four fields are everything data() reads. A new field shown there must be compared here
    // too, or its changes would not be signalled.
    return a.number == b.number && a.colorHex == b.colorHex && a.colorText == b.colorText && a.editable == b.editable;
}

QColor threadColor(const QString& hex)
{
    const ThreadColor::Rgb rgb = ThreadColor::fromHex(hex);
    return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue));
}

} // namespace

ThreadSequenceModel::ThreadSequenceModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int ThreadSequenceModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant ThreadSequenceModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_entries.size())
        return {};
    const InspectorController::ThreadEntry& entry = m_entries[index.row()];
    switch (role) {
    case Qt::DisplayRole: return entry.colorText;
    case Qt::ToolTipRole:
    case colorHexRole: return entry.colorHex;
    case Qt::DecorationRole: return threadColor(entry.colorHex);
    case Qt::AccessibleTextRole: return QStringLiteral("Thread ") + entry.number;
    case numberRole: return entry.number;
    case editableRole: return entry.editable;
    default: return {};
    }
}

QHash<int, QByteArray> ThreadSequenceModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(numberRole, "number");
    names.insert(colorHexRole, "colorHex");
    names.insert(editableRole, "editable");
    return names;
}

void ThreadSequenceModel::setEntries(const QList<InspectorController::ThreadEntry>& entries)
{
    // The rows both lists share. Going from 5 entries to 3 keeps 3 and removes rows 3 to 4; going
    // from 3 to 5 inserts rows 3 to 4.
    const qsizetype keep = std::min(m_entries.size(), entries.size());
    if (m_entries.size() > keep) {
        beginRemoveRows(QModelIndex(), int(keep), int(m_entries.size() - 1));
        m_entries.resize(keep);
        endRemoveRows();
    }
    // Runs of changed rows are reported as one range each.
    qsizetype k = 0;
    while (k < keep) {
        if (sameRow(m_entries[k], entries[k])) {
            ++k;
            continue;
        }
        const qsizetype first = k;
        while (k < keep && !sameRow(m_entries[k], entries[k])) {
            m_entries[k] = entries[k];
            ++k;
        }
        // k is one past the run here. If rows 2 and 3 differ, the signal covers 2 to 3 and k is 4.
        Q_EMIT dataChanged(index(int(first)), index(int(k - 1)));
    }
    if (entries.size() > keep) {
        beginInsertRows(QModelIndex(), int(keep), int(entries.size() - 1));
        m_entries.append(entries.mid(keep));
        endInsertRows();
    }
}
