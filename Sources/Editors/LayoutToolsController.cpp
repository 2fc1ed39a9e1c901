/*
 * Gathers facts about the selection from the document, keeps the form values a panel edits, and
 * turns button presses into document operations. Document notices reach documentChanged(), which
 * compares its inputs with the last ones, rebuilds the facts and emits changed() when they differ;
 * the form setters emit it directly. The enabling and text methods just combine stored facts with
 * form values, so they are cheap to call on a repaint. Without a live document the actions do
 * nothing and the facts stay as they were.
 */
#include "Editors/LayoutToolsController.h"

#include <algorithm>
#include <cmath>

#include "Document/ProjectValidation.h"
#include "Document/StitchDocument.h"
#include "Platform/Core/NumberFormat.h"

LayoutToolsController::LayoutToolsController(StitchDocument* document, QObject* parent)
    : QObject(parent)
    , m_document(document)
{
    if (m_document)
        m_document->onFieldsChanged(shownFields, this, [this] { documentChanged(); });
    // The document may already have content, so the first gathering is run by hand instead of
    // waiting for a notice. With a null document it returns at once and the default facts stay,
    // with nothing editable.
    documentChanged();
}

StitchDocument* LayoutToolsController::document() const { return m_document; }

void LayoutToolsController::documentChanged()
{
    if (!m_document)
        return;
    const ShapeList& shapes = m_document->shapes();
    const QSet<QUuid>& selection = m_document->selectedIDs();
    const bool raw = m_document->rawStitches().has_value();
    // A notice of these fields may leave what the facts rest on as it was (the same selection
    // assigned again, other needle commands of a design held as commands): nothing to gather then.
    if (m_factsValid && m_factShapes.isSharedWith(shapes) && m_factShapes.size() == shapes.size() && m_factSelection == selection
        && m_facts.hasRawStitches == raw)
        return;

    Facts facts;
    facts.hasShapes = !shapes.isEmpty();
    facts.hasRawStitches = raw;
    facts.selected = selection.size();
    QString color;
    bool oneColor = true;
    QHash<QUuid, SplitFact> remembered;
    for (const EmbroideryShape& shape : shapes) {
        if (!shape.visible || shape.locked || !selection.contains(shape.id))
            continue;
        ++facts.editable;
        // Case is folded so that #ff8800 and #FF8800 count as one colour. The first editable shape
        // sets the colour and later ones are compared with it.
        const QString upper = shape.colorHex.toUpper();
        if (facts.editable == 1)
            color = upper;
        else
            oneColor = oneColor && upper == color;
        // The walk for "Separate" stops at the first shape that splits.
        if (!facts.canSeparate)
            facts.canSeparate = splits(shape);
        // Answers are carried over just for shapes that are editable now, so the cache cannot
        // outgrow the selection. A shape after the first that splits may keep an older answer
        // here; splits() checks its inputs before using it.
        if (const auto it = m_splits.constFind(shape.id); it != m_splits.constEnd())
            remembered.insert(shape.id, *it);
    }
    facts.canCombine = facts.editable >= 2 && oneColor;
    m_splits = std::move(remembered);
    m_factShapes = shapes;
    m_factSelection = selection;
    // Compared before m_facts is overwritten, and signalled after the members are stored, because
    // a slot on changed() reads the new facts straight away.
    const bool differs = !m_factsValid || !(facts == m_facts);
    m_facts = facts;
    m_factsValid = true;
    if (differs)
        Q_EMIT changed();
}

// Answers from m_splits while outline and placement are the same, and otherwise runs the geometry
// and stores the result with its inputs. The stored lists share storage with the shape's; a write
// to either detaches it, so the same storage means the same points and they need not be compared
// one by one.
bool LayoutToolsController::splits(const EmbroideryShape& shape)
{
    const auto sameBezier = [](const std::optional<QList<BezierContour>>& a, const std::optional<QList<BezierContour>>& b) {
        // Once both sides agree on having a value, !a means that both are empty, so neither
        // optional is dereferenced without one.
        return a.has_value() == b.has_value() && (!a || (a->isSharedWith(*b) && a->size() == b->size()));
    };
    if (const auto it = m_splits.constFind(shape.id); it != m_splits.constEnd()) {
        const SplitFact& known = *it;
        if (known.polygonContours.isSharedWith(shape.polygonContours) && known.polygonContours.size() == shape.polygonContours.size()
            && sameBezier(known.bezierContours, shape.bezierContours) && known.offsetX == shape.offsetX
            && known.offsetY == shape.offsetY && known.rotation == shape.rotation && known.scaleX == shape.scaleX
            && known.scaleY == shape.scaleY)
            return known.splits;
    }
    const bool result = GeometryTools::separated(shape).size() >= 2;
    m_splits.insert(shape.id, SplitFact{shape.polygonContours, shape.bezierContours, shape.offsetX, shape.offsetY, shape.rotation,
                                        shape.scaleX, shape.scaleY, result});
    return result;
}

namespace {

// A gap no design can hold is never taken in.
bool holdsGap(double gap)
{
    // The magnitude is tested, so a negative gap is accepted as well.
    return std::isfinite(gap) && std::abs(gap) <= ProjectValidation::maximumCoordinateMM;
}

} // namespace

// Emits even for an unchanged value, and after the store, so that a listener reads the new one.
template <typename T>
void LayoutToolsController::setFormValue(T& field, T value)
{
    field = value;
    Q_EMIT changed();
}

void LayoutToolsController::setRepeatsExpanded(bool expanded) { setFormValue(m_repeatsExpanded, expanded); }
void LayoutToolsController::setPrimitiveExpanded(bool expanded) { setFormValue(m_primitiveExpanded, expanded); }
// Out of range input is pulled to the nearest limit: 25 columns become 20, and 0 becomes 1.
void LayoutToolsController::setColumns(int columns) { setFormValue(m_columns, std::clamp(columns, 1, maximumGridCells)); }
void LayoutToolsController::setRows(int rows) { setFormValue(m_rows, std::clamp(rows, 1, maximumGridCells)); }

void LayoutToolsController::setGapX(double gap)
{
    if (holdsGap(gap))
        setFormValue(m_gapX, gap);
}

void LayoutToolsController::setGapY(double gap)
{
    if (holdsGap(gap))
        setFormValue(m_gapY, gap);
}

void LayoutToolsController::setPrimitive(ShapePrimitive primitive) { setFormValue(m_primitive, primitive); }
void LayoutToolsController::setWidth(double width) { setFormValue(m_width, width); }
void LayoutToolsController::setHeight(double height) { setFormValue(m_height, height); }
void LayoutToolsController::setRadius(double radius) { setFormValue(m_radius, radius); }
void LayoutToolsController::setThickness(double thickness) { setFormValue(m_thickness, thickness); }
void LayoutToolsController::setSides(int sides) { setFormValue(m_sides, std::clamp(sides, minimumSides, maximumSides)); }

QString LayoutToolsController::selectionCountText() const
{
    return m_facts.editable > 0 ? NumberFormat::integer(m_facts.editable) + QStringLiteral(" selected") : QString();
}

QString LayoutToolsController::repeatButtonTitle() const
{
    return QStringLiteral("Create ") + NumberFormat::counted(std::int64_t(m_columns) * m_rows, QStringLiteral("copy"), QStringLiteral("copies"))
           + QStringLiteral(" including original");
}

QString LayoutToolsController::addButtonTitle() const
{
    return QStringLiteral("Add ") + rawValue(m_primitive).toLower();
}

bool LayoutToolsController::showsStayInPlaceNote() const
{
    return m_facts.editable < m_facts.selected;
}

bool LayoutToolsController::showsCornerRadius() const
{
    return m_primitive == ShapePrimitive::rectangle || m_primitive == ShapePrimitive::frame;
}

bool LayoutToolsController::showsBorderWidth() const
{
    return m_primitive == ShapePrimitive::frame;
}

bool LayoutToolsController::showsSides() const
{
    return m_primitive == ShapePrimitive::polygon;
}

bool LayoutToolsController::canRepeat() const
{
    // With 3 editable shapes a 20 by 20 grid makes 400 cells and 1200 objects, over the limit of
    // 1000; 2 shapes make 800 and pass. A single cell is refused, since it would hold just the
    // original.
    const std::int64_t cells = std::int64_t(m_columns) * m_rows;
    return m_facts.editable >= 1 && cells >= 2 && std::int64_t(m_facts.editable) * cells <= maximumRepeatObjects;
}

bool LayoutToolsController::canAddShape() const
{
    // NaN fails these comparisons but infinity passes them; addShape() stops that one.
    return m_width > 0 && m_height > 0;
}

template <typename... Parameters, typename... Arguments>
void LayoutToolsController::onDocument(void (StitchDocument::*operation)(Parameters...), Arguments... arguments)
{
    if (m_document)
        (m_document->*operation)(arguments...);
}

// These forward without asking the can... methods; the view disables the buttons by them instead.
void LayoutToolsController::align(LayoutAlignment alignment) { onDocument(&StitchDocument::alignSelection, alignment); }
void LayoutToolsController::distribute(LayoutAxis axis) { onDocument(&StitchDocument::distributeSelection, axis); }
void LayoutToolsController::mirror(bool horizontal) { onDocument(&StitchDocument::mirrorSelection, horizontal); }
void LayoutToolsController::rotate(double degrees) { onDocument(&StitchDocument::rotateSelection, degrees); }
void LayoutToolsController::combine() { onDocument(&StitchDocument::combineSelection); }
void LayoutToolsController::separate() { onDocument(&StitchDocument::separateSelection); }
void LayoutToolsController::centerDesign() { onDocument(&StitchDocument::centerDesign); }
void LayoutToolsController::repeat() { onDocument(&StitchDocument::repeatSelection, m_columns, m_rows, m_gapX, m_gapY); }

void LayoutToolsController::addShape()
{
    if (!m_document)
        return;
    if (!std::isfinite(m_width) || !std::isfinite(m_height) || !std::isfinite(m_radius))
        return;
    m_document->addCentred(GeometryTools::primitive(m_primitive, m_width, m_height, m_radius, m_sides, m_thickness));
}
