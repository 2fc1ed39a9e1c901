#pragma once
#include <QAbstractListModel>
#include <QList>

#include "Inspector/InspectorController.h"

// The rows of the inspector's thread sequence: one per colour block, in sewing order.
// Display is the colour's text, the tool tip its stored value, the decoration its colour.
class ThreadSequenceModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { numberRole = Qt::UserRole + 1, colorHexRole, editableRole };

    explicit ThreadSequenceModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<InspectorController::ThreadEntry>& entries() const { return m_entries; }
    // Takes the blocks as they are now. Rows beyond the new count are removed and new ones
    // appended at the end; of the rows that stay, only those whose number, colour or text
    // differ are reported changed, so a view of thousands of blocks redraws what changed.
    void setEntries(const QList<InspectorController::ThreadEntry>& entries);

private:
    QList<InspectorController::ThreadEntry> m_entries;
};
