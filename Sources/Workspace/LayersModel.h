#pragma once
#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QSet>
#include <functional>

#include "Document/StitchDocument.h"

// The rows of the layers list: the document's objects in layer order that pass the search.
// Rows are computed on demand; the model resets only when the listed objects change and
// otherwise reports changed data, so a selection or a rename never rebuilds the list.
class LayersModel : public QAbstractListModel {
    Q_OBJECT

public:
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
    void sync(bool searchChanged = false);

    QPointer<StitchDocument> m_document;
    QString m_search;
    ShapeList m_shapes; // held copy the rows index into
    QList<qsizetype> m_rows;         // indices into m_shapes of the listed objects
    QSet<QUuid> m_selection;
    bool m_built = false;
};
