#include "LetteringGroupEditor.h"

#include <QHash>

namespace LetteringGroupEditor {

QList<EmbroideryShape> reidentifyGroups(const QList<EmbroideryShape>& shapes)
{
    QHash<QUuid, qsizetype> groupSizes;
    for (const EmbroideryShape& shape : shapes)
        if (shape.lettering)
            ++groupSizes[shape.lettering->groupID];

    QList<EmbroideryShape> result = shapes;
    QHash<QUuid, QUuid> replacements;
    for (EmbroideryShape& shape : result) {
        if (!shape.lettering)
            continue;
        const QUuid old = shape.lettering->groupID;
        if (shape.lettering->glyphCount && *shape.lettering->glyphCount != groupSizes.value(old)) {
            shape.lettering.reset();
            continue;
        }
        auto it = replacements.find(old);
        if (it == replacements.end())
            it = replacements.insert(old, QUuid::createUuid());
        shape.lettering->groupID = *it;
    }
    return result;
}

} // namespace LetteringGroupEditor
