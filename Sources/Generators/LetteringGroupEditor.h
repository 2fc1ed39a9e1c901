#pragma once
#include <QList>

#include "Model/EmbroideryShape.h"

// Editing of lettering groups: the glyph shapes that one lettering call built share a
// group identifier in their lettering metadata.
namespace LetteringGroupEditor {

// The same shapes in the same order, with fresh group identities so that copies never share a
// lettering group with the shapes they were copied from: each whole group gets one new
// identifier; a shape whose recorded glyph count differs from the number of its group's
// shapes in the list (a partial copy) loses its lettering metadata. Never fails.
QList<EmbroideryShape> reidentifyGroups(const QList<EmbroideryShape>& shapes);

} // namespace LetteringGroupEditor
