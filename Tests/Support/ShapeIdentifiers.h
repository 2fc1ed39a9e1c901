#pragma once
#include <QList>
#include <QPair>
#include <QSet>
#include <QUuid>

#include "Model/EmbroideryShape.h"

// Every identifier of the shapes (shape, contour, node), and how many there are: a count above
// the set's size means some identifier is given twice.
inline QPair<QSet<QUuid>, qsizetype> identifiersOf(const QList<EmbroideryShape>& shapes)
{
    QSet<QUuid> ids;
    qsizetype count = 0;
    for (const EmbroideryShape& shape : shapes) {
        ids.insert(shape.id);
        ++count;
        for (const BezierContour& contour : shape.bezierContours.value_or(QList<BezierContour>())) {
            ids.insert(contour.id);
            ++count;
            for (const BezierNode& node : contour.nodes) {
                ids.insert(node.id);
                ++count;
            }
        }
    }
    return {ids, count};
}
