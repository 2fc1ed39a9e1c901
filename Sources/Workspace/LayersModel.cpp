#include "Workspace/LayersModel.h"

#include <QMimeData>
#include <algorithm>
#include <utility>
#include <vector>

#include "Workspace/LayerRow.h"
#include "Workspace/LayersController.h"

LayersModel::LayersModel(StitchDocument* document, QObject* parent)
    : QAbstractListModel(parent)
    , m_document(document)
{
    if (document)
        connect(document, &StitchDocument::objectDidChange, this,
                [this](StitchDocument::Fields changed, const StitchDocument::ContentChange& change) {
                    if (changed.intersects(shownFields))
                        sync(false, &change);
                });
    sync();
}

void LayersModel::setSearch(const QString& search)
{
    if (m_search == search)
        return;
    m_search = search;
    sync(true);
}

void LayersModel::sync(bool searchChanged, const StitchDocument::ContentChange* change)
{
    if (!m_document)
        return;
    const ShapeList& shapes = m_document->shapes();
    const bool sameShapes = m_built && m_shapes.isSharedWith(shapes) && m_shapes.size() == shapes.size();
    if (!searchChanged && sameShapes) {
        // Same objects: repaint only the rows whose selection changed.
        if (m_selection != m_document->selectedIDs()) {
            const QSet<QUuid> before = std::exchange(m_selection, m_document->selectedIDs());
            reportSelection(before, m_selection);
        }
        return;
    }
    // What leads from the objects listed to the document's: the notice's change set when it
    // starts from them, no change at all when only the search changed. Anything else (a list
    // marked whole, a notice missed) is listed anew.
    StitchDocument::ContentChange::Shapes unchanged;
    const StitchDocument::ContentChange::Shapes* part = nullptr;
    if (m_built && searchChanged && sameShapes) {
        unchanged.before = m_shapes;
        part = &unchanged;
    } else if (m_built && !searchChanged && change && change->shapes && !change->isWhole(StitchDocument::Field::shapes)
               && (change->shapes->before.isSharedWith(m_shapes) || (change->shapes->before.isEmpty() && m_shapes.isEmpty()))) {
        part = &*change->shapes;
        if (changeInPlace(shapes, *part))
            return;
    }
    QList<qsizetype> rows;
    for (qsizetype i = 0; i < shapes.size(); ++i)
        if (LayersController::matches(shapes[i].name, m_search))
            rows.append(i);
    const QSet<QUuid> previousSelection = std::exchange(m_selection, m_document->selectedIDs());
    if (part && changeRows(shapes, rows, previousSelection, *part))
        return;
    m_built = true;
    beginResetModel();
    m_shapes = shapes;
    m_rows = std::move(rows);
    endResetModel();
}

bool LayersModel::changeInPlace(const ShapeList& shapes, const StitchDocument::ContentChange::Shapes& change)
{
    // Objects only changed where they stand keep their places: the rows stay as they are
    // unless a changed object's name now passes the search differently.
    if (!change.inserted.isEmpty() || !change.removed.isEmpty() || !change.moved.isEmpty()
        || shapes.size() != m_shapes.size())
        return false;
    QList<int> changed;
    for (const StitchDocument::ContentChange::ShapeAt& at : change.changed) {
        if (at.index < 0 || at.index >= shapes.size() || shapes[at.index].id != at.id)
            return false;
        const auto found = std::lower_bound(m_rows.cbegin(), m_rows.cend(), at.index);
        const bool listed = found != m_rows.cend() && *found == at.index;
        if (listed != LayersController::matches(shapes[at.index].name, m_search))
            return false;
        if (listed)
            changed.append(int(found - m_rows.cbegin()));
    }
    m_shapes = shapes;
    const QSet<QUuid> previousSelection = std::exchange(m_selection, m_document->selectedIDs());
    if (previousSelection != m_selection) {
        for (qsizetype r = 0; r < m_rows.size(); ++r) {
            const QUuid& id = m_shapes[m_rows[r]].id;
            if (previousSelection.contains(id) != m_selection.contains(id))
                changed.append(int(r));
        }
    }
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    reportRows(changed);
    return true;
}

bool LayersModel::changeRows(const ShapeList& shapes, const QList<qsizetype>& rows, const QSet<QUuid>& previousSelection,
                             const StitchDocument::ContentChange::Shapes& change)
{
    // The held copy is read through a const view: indexing it as a modifiable list would
    // detach it from the document's and copy every shape.
    const ShapeList was = m_shapes;
    const QList<qsizetype> wasRows = m_rows;
    const qsizetype oldCount = wasRows.size();
    const qsizetype newCount = rows.size();

    // Rows removed (in runs), the rows that stay in their old order with their new places and
    // whether each keeps its place among them, rows inserted (in runs), and each new row's
    // index into `was` (-1 when inserted).
    QList<std::pair<qsizetype, qsizetype>> removedRuns;
    QList<qsizetype> staying;
    std::vector<char> kept;
    QList<std::pair<qsizetype, qsizetype>> insertedRuns;
    std::vector<qsizetype> wasIndex(size_t(newCount), -1);
    // The rows of the shapes the change set names as changed.
    std::vector<char> named;
    const auto addRun = [](QList<std::pair<qsizetype, qsizetype>>& runs, qsizetype r) {
        if (!runs.isEmpty() && runs.last().second == r - 1)
            runs.last().second = r;
        else
            runs.append({r, r});
    };

    // Each shape's place after, from the change set: the shapes neither removed, inserted
    // nor moved keep their order, so they pair off in turn.
    const qsizetype before = was.size();
    const qsizetype after = shapes.size();
    std::vector<qsizetype> placeAfter(size_t(before), -1);
    std::vector<qsizetype> placeBefore(size_t(after), -1);
    std::vector<char> skipBefore(size_t(before), 0);
    std::vector<char> skipAfter(size_t(after), 0);
    std::vector<char> moved(size_t(before), 0);
    const auto within = [](qsizetype i, qsizetype size) { return i >= 0 && i < size; };
    for (const StitchDocument::ContentChange::ShapeAt& at : change.removed) {
        if (!within(at.index, before))
            return false;
        skipBefore[size_t(at.index)] = 1;
    }
    for (const StitchDocument::ContentChange::ShapeAt& at : change.inserted) {
        if (!within(at.index, after))
            return false;
        skipAfter[size_t(at.index)] = 1;
    }
    for (const StitchDocument::ContentChange::ShapeMove& m : change.moved) {
        if (!within(m.from, before) || !within(m.to, after) || was[m.from].id != shapes[m.to].id)
            return false;
        skipBefore[size_t(m.from)] = skipAfter[size_t(m.to)] = moved[size_t(m.from)] = 1;
        placeAfter[size_t(m.from)] = m.to;
        placeBefore[size_t(m.to)] = m.from;
    }
    for (qsizetype b = 0, a = 0;; ++b, ++a) {
        while (b < before && skipBefore[size_t(b)])
            ++b;
        while (a < after && skipAfter[size_t(a)])
            ++a;
        if (b >= before || a >= after) {
            if (b < before || a < after)
                return false; // the change set does not lead from the one list to the other
            break;
        }
        if (was[b].id != shapes[a].id)
            return false;
        placeAfter[size_t(b)] = a;
        placeBefore[size_t(a)] = b;
    }
    // Rows of the lists before and after, by shape.
    std::vector<qsizetype> rowAfter(size_t(after), -1);
    for (qsizetype r = 0; r < newCount; ++r)
        rowAfter[size_t(rows[r])] = r;
    std::vector<char> listedBefore(size_t(before), 0);
    for (qsizetype r = 0; r < oldCount; ++r)
        listedBefore[size_t(wasRows[r])] = 1;
    for (qsizetype r = 0; r < oldCount; ++r) {
        const qsizetype a = placeAfter[size_t(wasRows[r])];
        const qsizetype row = a < 0 ? -1 : rowAfter[size_t(a)];
        if (row < 0) {
            addRun(removedRuns, r);
            continue;
        }
        staying.append(row);
        kept.push_back(moved[size_t(wasRows[r])] ? 0 : 1);
    }
    // The rows that keep their places must stand in order already.
    qsizetype lastKept = -1;
    for (qsizetype i = 0; i < staying.size(); ++i) {
        if (!kept[size_t(i)])
            continue;
        if (staying[i] < lastKept)
            return false;
        lastKept = staying[i];
    }
    named.assign(size_t(newCount), 0);
    for (const StitchDocument::ContentChange::ShapeAt& at : change.changed)
        if (within(at.index, after) && rowAfter[size_t(at.index)] >= 0)
            named[size_t(rowAfter[size_t(at.index)])] = 1;
    for (qsizetype r = 0; r < newCount; ++r) {
        const qsizetype b = placeBefore[size_t(rows[r])];
        if (b >= 0 && listedBefore[size_t(b)])
            wasIndex[size_t(r)] = b;
        else
            addRun(insertedRuns, r);
    }
    const qsizetype moves = std::count(kept.cbegin(), kept.cend(), 0);
    if (removedRuns.size() + moves + insertedRuns.size() > maximumRowSignals)
        return false;

    // 1. Removals, from the last run up so the earlier rows keep their numbers.
    for (qsizetype i = removedRuns.size() - 1; i >= 0; --i) {
        const auto [first, last] = removedRuns[i];
        beginRemoveRows({}, int(first), int(last));
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
    }

    // 2. Moves: each row off the run of rows that keep their order goes right after the row
    // that comes before it in the new order, taken in that order, so every row placed is
    // followed by the rows placed after it and the rows that never move.
    if (moves > 0) {
        // The staying rows' new places, in new order, with whether each moves.
        QList<std::pair<qsizetype, bool>> target;
        target.reserve(staying.size());
        for (qsizetype i = 0; i < staying.size(); ++i)
            target.append({staying[i], kept[size_t(i)] == 0});
        std::sort(target.begin(), target.end());
        // The new row of each staying object's current row, kept in step with m_rows.
        QList<qsizetype> current = staying;
        for (qsizetype t = 0; t < target.size(); ++t) {
            if (!target[t].second)
                continue;
            const qsizetype from = current.indexOf(target[t].first);
            const qsizetype destination = t == 0 ? 0 : current.indexOf(target[t - 1].first) + 1;
            if (destination == from || destination == from + 1)
                continue;
            beginMoveRows({}, int(from), int(from), {}, int(destination));
            const qsizetype to = from < destination ? destination - 1 : destination;
            m_rows.move(from, to);
            current.move(from, to);
            endMoveRows();
        }
    }

    // 3. The rows now stand in the new order: they take the new objects, and the new rows are
    // inserted run by run, from the first.
    QList<qsizetype> standing;
    standing.reserve(newCount);
    for (qsizetype r = 0; r < newCount; ++r)
        if (wasIndex[size_t(r)] >= 0)
            standing.append(rows[r]);
    m_shapes = shapes;
    m_rows = std::move(standing);
    for (const auto& [first, last] : std::as_const(insertedRuns)) {
        beginInsertRows({}, int(first), int(last));
        m_rows.insert(first, last - first + 1, 0);
        for (qsizetype r = first; r <= last; ++r)
            m_rows[r] = rows[r];
        endInsertRows();
    }

    // 4. The rows that stayed and draw differently: those the change set names, and those whose
    // selection changed.
    QList<int> changed;
    for (qsizetype r = 0; r < newCount; ++r) {
        if (wasIndex[size_t(r)] < 0)
            continue;
        const EmbroideryShape& now = shapes[rows[r]];
        const bool selectionChanged = previousSelection.contains(now.id) != m_selection.contains(now.id);
        if (selectionChanged || named[size_t(r)] != 0)
            changed.append(int(r));
    }
    reportRows(changed);
    return true;
}

void LayersModel::reportSelection(const QSet<QUuid>& before, const QSet<QUuid>& after)
{
    QSet<QUuid> flipped;
    for (const QUuid& id : before)
        if (!after.contains(id))
            flipped.insert(id);
    for (const QUuid& id : after)
        if (!before.contains(id))
            flipped.insert(id);
    if (flipped.isEmpty())
        return;
    QList<int> rows;
    for (qsizetype r = 0; r < m_rows.size(); ++r)
        if (flipped.contains(m_shapes[m_rows[r]].id))
            rows.append(int(r));
    reportRows(rows, {SelectedRole});
}

void LayersModel::reportRows(const QList<int>& rows, const QList<int>& roles)
{
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        Q_EMIT dataChanged(index(rows[i]), index(rows[j]), roles);
        i = j + 1;
    }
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
