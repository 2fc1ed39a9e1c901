// The notices an open design sends most often while a sheet is up: each autosave's recovery
// date, each playback tick, zooming and panning, the dirty flag, the undo state, the
// inspector's tab. A sheet that does not show one of these fields must not refresh for it.
#pragma once
#include <QList>
#include <QSizeF>

#include "Document/StitchDocument.h"
#include "Platform/Core/Timestamp.h"
#include "Support/DocumentNotices.h"

namespace FrequentNotices {

using Field = StitchDocument::Field;

// The fields assign() can change, each to a value other than the one it holds.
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

// Assigns `field` alone, as the program does outside an edit, and delivers its notice.
inline void assign(StitchDocument& document, Field field)
{
    switch (field) {
    case Field::lastRecoveryDate: document.setLastRecoveryDate(Timestamp::now()); break;
    case Field::stitchProgress: document.setStitchProgress(document.stitchProgress() < 0.5 ? 0.75 : 0.25); break;
    case Field::isPlaying: document.setIsPlaying(!document.isPlaying()); break;
    case Field::zoom: document.setZoom(document.zoom() * 1.25); break;
    case Field::pan: document.setPan(document.pan() + QSizeF(12, -7)); break;
    case Field::isDirty: document.setIsDirty(!document.isDirty()); break;
    case Field::canUndo: document.setCanUndo(!document.canUndo()); break;
    case Field::inspectorTab:
        document.setInspectorTab(document.inspectorTab() == QStringLiteral("Machine") ? QStringLiteral("Layout")
                                                                                      : QStringLiteral("Machine"));
        break;
    default: return;
    }
    endTurn(document);
}

// Assigns each field of notIn(shown) in turn.
inline void assignEachNotIn(StitchDocument& document, StitchDocument::Fields shown)
{
    for (const Field field : notIn(shown))
        assign(document, field);
}

} // namespace FrequentNotices
