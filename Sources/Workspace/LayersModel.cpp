#include "Workspace/LayersModel.h"

#include <QMimeData>
#include <utility>

#include "Workspace/LayerRow.h"
#include "Workspace/LayersController.h"
#include "Workspace/MiniShapePreview.h"

LayersModel::LayersModel(StitchDocument* document, QObject* parent)
    : QAbstractListModel(parent)
    , m_document(document)
{
    if (document)
        connect(document, &StitchDocument::objectDidChange, this, [this] { sync(); });
    sync();
}

void LayersModel::setSearch(const QString& search)
{
    if (m_search == search)
        return;
    m_search = search;
    sync(true);
}

void LayersModel::sync(bool searchChanged)
{
    if (!m_document)
        return;
    const ShapeList& shapes = m_document->shapes();
    if (!searchChanged && m_built && m_shapes.isSharedWith(shapes) && m_shapes.size() == shapes.size()) {
        // Same objects: repaint only when the selection changed.
        if (m_selection != m_document->selectedIDs()) {
            m_selection = m_document->selectedIDs();
            if (!m_rows.isEmpty())
                Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {SelectedRole});
        }
        return;
    }
    m_built = true;
    const QSet<QUuid> previousSelection = std::exchange(m_selection, m_document->selectedIDs());
    QList<qsizetype> rows;
    for (qsizetype i = 0; i < shapes.size(); ++i)
        if (LayersController::matches(shapes[i].name, m_search))
            rows.append(i);
    // The held copy is read through a const view: indexing it as a modifiable list would
    // detach it from the document's and copy every shape.
    const ShapeList& held = m_shapes;
    bool sameIDs = rows.size() == m_rows.size();
    for (qsizetype r = 0; sameIDs && r < rows.size(); ++r)
        sameIDs = shapes[rows[r]].id == held[m_rows[r]].id;
    if (sameIDs) {
        // Only the rows that draw differently are reported: an edit of one object repaints
        // its row, not the whole list. Values the edit did not touch still share their data
        // with the held copy, so the comparison costs no walk over outlines.
        const bool selectionChanged = previousSelection != m_selection;
        QList<int> changed;
        for (qsizetype r = 0; r < rows.size(); ++r) {
            const EmbroideryShape& now = shapes[rows[r]];
            const EmbroideryShape& was = held[m_rows[r]];
            const bool sameName = now.name.size() == was.name.size()
                                  && (now.name.constData() == was.name.constData() || now.name == was.name);
            const bool same = sameName && now.stitchType == was.stitchType && now.visible == was.visible
                              && now.locked == was.locked && LayerThumbnailCache::sameContent(now, was)
                              && (!selectionChanged || previousSelection.contains(now.id) == m_selection.contains(now.id));
            if (!same)
                changed.append(int(r));
        }
        m_shapes = shapes;
        m_rows = std::move(rows);
        for (qsizetype i = 0; i < changed.size();) {
            qsizetype j = i;
            while (j + 1 < changed.size() && changed[j + 1] == changed[j] + 1)
                ++j;
            Q_EMIT dataChanged(index(changed[i]), index(changed[j]));
            i = j + 1;
        }
        return;
    }
    beginResetModel();
    m_shapes = shapes;
    m_rows = std::move(rows);
    endResetModel();
}

int LayersModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

const EmbroideryShape& LayersModel::shapeAt(int row) const { return m_shapes[m_rows[row]]; }

int LayersModel::rowOf(const QUuid& id) const
{
    for (qsizetype r = 0; r < m_rows.size(); ++r)
        if (m_shapes[m_rows[r]].id == id)
            return int(r);
    return -1;
}

QVariant LayersModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const EmbroideryShape& shape = shapeAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return shape.name;
    case IdRole: return shape.id;
    case StitchTypeRole: return LayerRow::stitchTypeText(shape.stitchType);
    case VisibleRole: return shape.visible;
    case LockedRole: return shape.locked;
    case SelectedRole: return m_document && m_document->selectedIDs().contains(shape.id);
    default: return {};
    }
}

Qt::ItemFlags LayersModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList LayersModel::mimeTypes() const { return {QStringLiteral("text/plain")}; }

QMimeData* LayersModel::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setText(shapeAt(indexes.first().row()).id.toString(QUuid::WithoutBraces).toUpper());
    return data;
}

bool LayersModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex& parent) const
{
    // Only onto a row, never between rows or past the end.
    return data && parent.isValid();
}

bool LayersModel::dropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex& parent)
{
    if (!data || !parent.isValid() || parent.row() >= m_rows.size())
        return false;
    const QUuid target = shapeAt(parent.row()).id;
    if (data->hasText() && onDrop)
        onDrop(data->text(), target);
    // The drop never removes the dragged row itself: the document reorders the list.
    return false;
}
