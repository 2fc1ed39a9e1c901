// The notices an open design sends most often while a sheet is up: each autosave's recovery
// date, each playback tick, zooming and panning, the dirty flag, the undo state, the
// inspector's tab. A sheet that does not show one of these fields must not refresh for it.
#pragma once
#include <QList>

#include "Document/StitchDocument.h"
#include "Support/DocumentNotices.h"

namespace FrequentNotices {

using Field = StitchDocument::Field;

// Frequent fields assignOnly() can change.
inline const QList<Field>& fields()
{
    static const QList<Field> list{Field::lastRecoveryDate, Field::stitchProgress, Field::isPlaying, Field::zoom,
                                   Field::pan,              Field::isDirty,        Field::canUndo,   Field::inspectorTab};
    return list;
}

// The fields of fields() that `shown` does not hold.
inline QList<Field> notIn(StitchDocument::Fields shown)
{
    QList<Field> out;
    for (const Field field : fields())
        if (!shown.contains(field))
            out.append(field);
    return out;
}

// Assigns each field of notIn(shown) in turn.
inline void assignEachNotIn(StitchDocument& document, StitchDocument::Fields shown)
{
    for (const Field field : notIn(shown))
        assignOnly(document, field);
}

} // namespace FrequentNotices
