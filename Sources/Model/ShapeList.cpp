/*
 * Builds lists of shared shapes, slices them, and finds what two lists still share. Wrapping
 * copies each shape into a node; mid() copies handles only, while toList() copies the shapes out
 * again.
 */
#include "Model/ShapeList.h"

#include <algorithm>

ShapeList::ShapeList(const QList<EmbroideryShape>& shapes)
{
    m_items.reserve(shapes.size());
    for (const EmbroideryShape& shape : shapes)
        m_items.append(Handle(new Node(shape)));
}

ShapeList::ShapeList(std::initializer_list<EmbroideryShape> shapes)
{
    m_items.reserve(qsizetype(shapes.size()));
    for (const EmbroideryShape& shape : shapes)
        m_items.append(Handle(new Node(shape)));
}

ShapeList ShapeList::mid(qsizetype position, qsizetype length) const
{
    ShapeList part;
    part.m_items = m_items.mid(position, length);
    return part;
}

QList<EmbroideryShape> ShapeList::toList() const
{
    QList<EmbroideryShape> shapes;
    shapes.reserve(m_items.size());
    for (const Handle& item : m_items)
        shapes.append(item->shape);
    return shapes;
}

ShapeList::SharedEnds ShapeList::sharedEnds(const ShapeList& before) const
{
    const qsizetype was = before.size(), now = size();
    SharedEnds ends;
    while (ends.head < was && ends.head < now && sharesShape(ends.head, before, ends.head))
        ++ends.head;
    // The head is taken off both sizes, so no shape counts twice. With shape 2 of 5 removed, head
    // is 2 and tail 2, leaving one old shape between.
    while (ends.tail < was - ends.head && ends.tail < now - ends.head
           && sharesShape(now - 1 - ends.tail, before, was - 1 - ends.tail))
        ++ends.tail;
    return ends;
}
