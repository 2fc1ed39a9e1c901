#pragma once
#include <QAbstractTableModel>
#include <QFont>
#include <QIcon>
#include <QPointer>
#include <array>
#include <optional>

#include "Document/StitchDocument.h"

class StitchCommandEditorController;

// The needle-command table over the editor's rows: one row per command the filter lists,
// each formatted when the view asks for it. A new plan whose notice names the command ranges
// replaced changes just their rows (rows of equal count changed, the rest inserted or
// removed, and the next needle move's length); another plan or filter resets the model; a
// selection change repaints two rows and a threshold change the length column.
class NeedleCommandTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { number, command, thread, x, y, length, columnCount_ };
    // The row's command id (its position in the plan).
    static constexpr int idRole = Qt::UserRole + 1;

    explicit NeedleCommandTableModel(StitchCommandEditorController* controller, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void selectionMoved(qsizetype previous, qsizetype current);
    void rowsReplaced(const QList<StitchReplacement>& ranges, qsizetype rowsBefore);
    void thresholdChanged();

    QPointer<StitchCommandEditorController> m_controller;
    // While rows are replaced range by range: the rows the view knows of so far.
    std::optional<qsizetype> m_shownRows;
    QFont m_font;
    std::array<QIcon, 5> m_icons;
};
