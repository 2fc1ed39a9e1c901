#pragma once
#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QSet>
#include <functional>

#include "Document/StitchDocument.h"

// The rows of the layers list: the document's objects in layer order that pass the search.
// Rows are computed on demand. A change of the listed objects is reported as the notice's
// change set names it: the rows removed, moved and inserted (so a view keeps its current row,
// selection and scroll position) and the rows of the objects it names as changed. The model
// resets for a list the notice marks whole, and when the change would take more signals than
// a rebuild costs.
class LayersModel : public QAbstractListModel {
    Q_OBJECT

public:
    // The document fields the rows show: the objects and which of them are selected.
    static constexpr StitchDocument::Fields shownFields{StitchDocument::Field::shapes, StitchDocument::Field::selectedIDs};
    // A change told in more row signals (runs removed, rows moved, runs inserted) resets the
    // list instead: a view answers each signal with work of its own.
    static constexpr int maximumRowSignals = 64;

    enum Role { IdRole = Qt::UserRole + 1, StitchTypeRole, VisibleRole, LockedRole, SelectedRole };

    explicit LayersModel(StitchDocument* document, QObject* parent = nullptr);

    void setSearch(const QString& search);
    const QString& search() const { return m_search; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The object of a row as the list was built.
    const EmbroideryShape& shapeAt(int row) const;
    int rowOf(const QUuid& id) const;

    // Drag and drop: a row carries its identifier as plain text; a drop on a row hands the
    // text and the row's identifier to `onDrop`.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    std::function<void(const QString&, const QUuid&)> onDrop;

private:
    void sync(bool searchChanged = false, const StitchDocument::ContentChange* change = nullptr);
    // Brings the rows to `rows` (indices into `shapes`) by row signals and reports the rows
    // that draw differently, from the change set (leading from the objects listed to
    // `shapes`); false, with nothing changed, when that takes too many signals or the change
    // set does not fit the lists.
    bool changeRows(const ShapeList& shapes, const QList<qsizetype>& rows, const QSet<QUuid>& previousSelection,
                    const StitchDocument::ContentChange::Shapes& change);
    // The change set's objects changed where they stand and the rows stay: reports the rows
    // of the changed objects and of the objects whose selection changed, as changeRows would;
    // false, with nothing changed, when the change moves rows.
    bool changeInPlace(const ShapeList& shapes, const StitchDocument::ContentChange::Shapes& change);
    // Reports the rows whose selection differs between the two sets.
    void reportSelection(const QSet<QUuid>& before, const QSet<QUuid>& after);
    // Reports each run of the given ascending rows as one change.
    void reportRows(const QList<int>& rows, const QList<int>& roles = {});

    QPointer<StitchDocument> m_document;
    QString m_search;
    ShapeList m_shapes; // held copy the rows index into
    QList<qsizetype> m_rows;         // indices into m_shapes of the listed objects
    QSet<QUuid> m_selection;
    bool m_built = false;
};
