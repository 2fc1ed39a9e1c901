/*
 * Turns a click or a menu choice on one embroidery object into a change of its document. perform()
 * maps each menu action to a flag toggle, a move by one place, or a selection followed by an
 * operation on that selection. Once the document is gone, clicks, toggles and menu actions do
 * nothing.
 */
#include "Workspace/LayerRow.h"


LayerRow::LayerRow(StitchDocument* document, EmbroideryShape shape)
    : m_document(document)
    , m_shape(std::move(shape))
{
}

bool LayerRow::isSelected() const { return m_document && m_document->selectedIDs().contains(m_shape.id); }

QString LayerRow::stitchTypeText(StitchType type)
{
    const QString raw = rawValue(type);
    return raw.isEmpty() ? raw : raw.left(1).toUpper() + raw.mid(1);
}

QList<LayerRow::MenuItem> LayerRow::menuItems() const
{
    return {
        {m_shape.visible ? QStringLiteral("Hide") : QStringLiteral("Show"), Action::toggleVisibility},
        {m_shape.locked ? QStringLiteral("Unlock") : QStringLiteral("Lock"), Action::toggleLock},
        {},
        {QStringLiteral("Move earlier"), Action::moveEarlier},
        {QStringLiteral("Move later"), Action::moveLater},
        {},
        {QStringLiteral("Duplicate"), Action::duplicate},
        {QStringLiteral("Delete"), Action::remove, true},
    };
}

void LayerRow::click(bool shift)
{
    if (!m_document)
        return;
    m_document->setSelectedNode(std::nullopt);
    m_document->setSelectedStitch(std::nullopt);
    QSet<QUuid> ids;
    if (shift) {
        ids = m_document->selectedIDs();
        // remove() returns false when the id was absent, which makes this a toggle: with A and B
        // selected, Shift-click on B leaves A, on C gives A, B and C.
        if (!ids.remove(m_shape.id))
            ids.insert(m_shape.id);
    } else {
        ids.insert(m_shape.id);
    }
    m_document->setSelectedIDs(std::move(ids));
}

// Flips the flag in the document's current list, not in m_shape, so this row's menu keeps its old
// title until a row is built from the new shape.
void LayerRow::toggle(bool EmbroideryShape::*flag)
{
    if (!m_document)
        return;
    ShapeList shapes = m_document->shapes();
    qsizetype index = -1;
    for (qsizetype i = 0; i < shapes.size(); ++i)
        if (shapes[i].id == m_shape.id) {
            index = i;
            break;
        }
    // The object may have left the document since the row was built.
    if (index < 0)
        return;
    EmbroideryShape& shape = shapes.edit(index);
    shape.*flag = !(shape.*flag);
    m_document->edit([&shapes](StitchDocument::Edit& edit) { edit.setShapes(std::move(shapes)); });
}

void LayerRow::toggleVisibility() { toggle(&EmbroideryShape::visible); }

void LayerRow::toggleLock() { toggle(&EmbroideryShape::locked); }

void LayerRow::selectAlone()
{
    m_document->setSelectedIDs(QSet<QUuid>{m_shape.id});
}

void LayerRow::perform(Action action)
{
    if (!m_document)
        return;
    switch (action) {
    case Action::toggleVisibility: toggleVisibility(); break;
    case Action::toggleLock: toggleLock(); break;
    case Action::moveEarlier: m_document->moveLayer(m_shape.id, -1); break;
    case Action::moveLater: m_document->moveLayer(m_shape.id, 1); break;
    case Action::duplicate:
        // duplicateSelection() takes no id, so the row's object has to be the selection first.
        selectAlone();
        m_document->duplicateSelection();
        break;
    case Action::remove:
        selectAlone();
        m_document->deleteSelection();
        break;
    }
}
