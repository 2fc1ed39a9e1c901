#pragma once
#include <QList>
#include <QString>

#include "Model/EmbroideryShape.h"
#include "Model/LetteringMetadata.h"
#include "Platform/Core/UserFacingError.h"

// Why a lettering group cannot be rebuilt; compared by kind. message() is the sentence
// shown to the user.
class LetteringEditError : public UserFacingError {
public:
    enum class Kind { missingGroup, incompleteGroup, locked, invalidGeometry, customizedGeometry, emptyText, tooManyGlyphs };

    explicit LetteringEditError(Kind kind);
    Kind kind() const noexcept { return m_kind; }
    static QString description(Kind kind);

    friend bool operator==(const LetteringEditError& a, const LetteringEditError& b) { return a.m_kind == b.m_kind; }
    friend size_t qHash(const LetteringEditError& e, size_t seed = 0) noexcept { return ::qHash(int(e.m_kind), seed); }

private:
    Kind m_kind;
};

// Editing of lettering groups: the glyph shapes that one lettering call built share a
// group identifier in their lettering metadata.
namespace LetteringGroupEditor {

using EditError = LetteringEditError;

// The same shapes in the same order, with fresh group identities so that copies never share a
// lettering group with the shapes they were copied from: each whole group gets one new
// identifier; a shape whose recorded glyph count differs from the number of its group's
// shapes in the list (a partial copy) loses its lettering metadata. Never fails.
QList<EmbroideryShape> reidentifyGroups(const QList<EmbroideryShape>& shapes);

// The replacement glyphs for the group whose glyph shapes are `members`, built from
// `options` and placed exactly as the group now stands (moved, scaled, turned, mirrored or
// sheared as a whole). The group keeps its identifier; the glyphs keep the first member's
// spacing, angle, underlay and stitch settings and take colour and stitch type from the
// options. Refuses, in this order: no group (missingGroup), a glyph missing (incompleteGroup),
// a locked glyph (locked), a degenerate reference size (invalidGeometry), a group that no
// longer matches a rebuild of its stored options (customizedGeometry, or the two above), and
// options that need too many glyphs (tooManyGlyphs) or give none (emptyText). Throws LetteringEditError; the members are untouched.
QList<EmbroideryShape> updatedGroup(const LetteringOptions& options, const QList<EmbroideryShape>& members);

} // namespace LetteringGroupEditor
