/*
 * Keeps an editable draft of a shape's satin strokes in placed coordinates and writes it back to
 * the document only on a commit. Editing calls change a copy of the draft and hand it to setDraft,
 * which validates it again; the caller then emits changed(). Strokes are tracked by id and
 * resolved to a position when needed, so selection and drags survive reordering. Clicks and drags
 * arrive in canvas points and pass through a Viewport, then through snapping to the outline. Both
 * commits first compare the document's shape with the copy taken at opening, and refuse if they
 * differ in what the draft depends on.
 */
#include "Editors/SatinColumnEditorController.h"

#include <algorithm>
#include <cmath>

#include "Document/StitchDocument.h"
#include "Engine/AutomaticSatin.h"
#include "Engine/SatinColumnPlanner.h"

namespace {

constexpr double degreesToRadians = 3.14159265358979323846 / 180.0;

QList<Contour> placedOutline(const EmbroideryShape& shape)
{
    try {
        return shape.validatedTransformedContours();
    } catch (const std::exception&) {
        // An outline that cannot be placed counts as none: the planner then refuses the column.
        return {};
    }
}

// Each stroke gets a fresh id because selection, rail handles and drags find strokes by id; names
// may repeat without confusing them.
SatinSection emptySection(const QString& name)
{
    SatinSection s;
    s.id = QUuid::createUuid();
    s.name = name;
    return s;
}

Point2D midpoint(const Point2D& a, const Point2D& b) { return Point2D{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}; }

} // namespace

// ---- Viewport ----

double SatinColumnEditorController::Viewport::scale() const
{
    const double margin = viewportMarginPoints;
    // The smaller ratio wins so both dimensions fit: bounds of 100 x 50 in a canvas of 870 x 420
    // give min(800 / 100, 350 / 50) = 7 points per unit. Extents below 1 count as 1, so a flat or
    // empty outline cannot divide by zero.
    return std::min((size.width() - margin) / std::max(bounds.width(), 1.0), (size.height() - margin) / std::max(bounds.height(), 1.0));
}

QPointF SatinColumnEditorController::Viewport::screen(const Point2D& p) const
{
    const double k = scale();
    const Point2D c = bounds.center();
    return QPointF(size.width() / 2.0 + (p.x - c.x) * k, size.height() / 2.0 + (p.y - c.y) * k);
}

Point2D SatinColumnEditorController::Viewport::model(const QPointF& p) const
{
    // Exact inverse of screen(): both must use the same scale and centre, or a dragged point would
    // drift away from the pointer.
    const double k = scale();
    const Point2D c = bounds.center();
    return Point2D{c.x + (p.x() - size.width() / 2.0) / k, c.y + (p.y() - size.height() / 2.0) / k};
}

// ---- Opening ----

SatinColumnEditorController::SatinColumnEditorController(StitchDocument* document, EmbroideryShape shape, QObject* parent)
    : QObject(parent)
    , m_document(document)
    , m_shape(std::move(shape))
    , m_outline(placedOutline(m_shape))
    , m_bounds(m_shape.bounds())
{
    // A stored column is in the shape's unplaced coordinates and has to be mapped. A proposal is
    // computed from m_outline, which is placed already, so it is taken as it is. With neither, the
    // draft is one stroke without points.
    if (m_shape.satinColumn) {
        m_draft = m_shape.satinColumn->mapped([this](const Point2D& p) { return placed(p); });
    } else if (const std::optional<SatinColumn> proposal = AutomaticSatin::proposal(m_outline, m_shape.spacing)) {
        m_draft = *proposal;
    } else {
        m_draft.sections = {emptySection(QStringLiteral("Stroke 1"))};
    }
    // Taken after the draft is filled, so an automatic proposal that the user has not touched does
    // not count as unapplied work in hasUnappliedChanges().
    m_openingDraft = m_draft;
    if (!m_draft.sections.isEmpty())
        m_selectedID = m_draft.sections.first().id;
    // A first stroke without points has nothing to drag, so the sheet starts by collecting clicks
    // instead.
    m_addingPairs = m_draft.sections.isEmpty() || m_draft.sections.first().left.isEmpty();
    m_issue = SatinColumnPlanner::issue(m_draft, m_outline, m_shape.spacing);
    if (m_document)
        m_document->onFieldsChanged(shownFields, this, [this] {
            refreshSource();
            Q_EMIT changed();
        });
    refreshSource();
}

// ---- Derived values ----

std::optional<qsizetype> SatinColumnEditorController::index() const
{
    if (!m_selectedID)
        return std::nullopt;
    for (qsizetype i = 0; i < m_draft.sections.size(); ++i)
        if (m_draft.sections[i].id == *m_selectedID)
            return i;
    return std::nullopt;
}

const EmbroideryShape* SatinColumnEditorController::documentShape() const
{
    if (!m_document)
        return nullptr;
    for (const EmbroideryShape& s : m_document->shapes())
        if (s.id == m_shape.id)
            return &s;
    return nullptr;
}

void SatinColumnEditorController::refreshSource() const
{
    // Tested ahead of the cached answer, so a document that has gone away can never be reported as
    // current from an earlier check.
    if (!m_document) {
        m_sourceIsCurrent = false;
        return;
    }
    // Asked on every read of the sheet; the shapes are shared values, so an unchanged list is
    // recognised without comparing a single shape.
    const bool raw = m_document->rawStitches().has_value();
    // Both inputs have to match: raw stitches can appear or vanish while the shape list stays the
    // same.
    if (m_checked && raw == m_checkedRaw && m_checkedShapes.isSharedWith(m_document->shapes()))
        return;
    m_checked = true;
    m_checkedRaw = raw;
    m_checkedShapes = m_document->shapes();

    const EmbroideryShape* current = documentShape();
    const EmbroideryShape& copy = m_shape;
    // Dereferences current without a test, so it may only be called after the null check in the
    // condition below. An outline that has curves on one side only counts as changed.
    const auto sameOutline = [&] {
        // Equal curve lists flatten to equal outlines, so comparing the curves decides both.
        if (current->bezierContours && copy.bezierContours)
            return *current->bezierContours == *copy.bezierContours;
        if (!current->bezierContours && !copy.bezierContours)
            return current->polygonContours == copy.polygonContours;
        return false;
    };
    // Compares just what the draft and its validation rest on. Other properties, such as the name,
    // may change meanwhile: a commit edits the document's present shape, not the copy, and so
    // keeps them.
    m_sourceIsCurrent = !raw && current && !current->locked && sameOutline() && current->offsetX == copy.offsetX &&
                        current->offsetY == copy.offsetY && current->rotation == copy.rotation && current->scaleX == copy.scaleX &&
                        current->scaleY == copy.scaleY && current->satinColumn == copy.satinColumn &&
                        current->spacing == copy.spacing && current->stitchType == copy.stitchType;
}

bool SatinColumnEditorController::sourceIsCurrent() const
{
    // Read from the document itself: an edit made elsewhere earlier in this turn has not been
    // announced yet, and a commit must never overwrite it.
    refreshSource();
    return m_sourceIsCurrent;
}

bool SatinColumnEditorController::canApply() const
{
    // A left point still waiting for its right partner blocks applying, since it is not part of
    // the draft and would be lost. The scale limits protect the divisions in unplaced(); absolute
    // values let mirrored shapes with negative scale through.
    return sourceIsCurrent() && !m_issue && !m_pendingLeft && !m_shape.locked && std::abs(m_shape.scaleX) > minimumScale &&
           std::abs(m_shape.scaleY) > minimumScale;
}

Point2D SatinColumnEditorController::placed(const Point2D& p) const { return m_shape.transformedPoint(p); }

Point2D SatinColumnEditorController::unplaced(const Point2D& p) const
{
    // Undoes the placement in reverse order: offset, rotation, then scale, about the centre of the
    // base bounds. With centre (0, 0), offset (10, 0), rotation 90 and scaleX 2, the point (10, 4)
    // gives u = 0, v = 4 and comes back as (2, 0). Neither scale may be zero, which canApply()
    // ensures before a commit.
    const Point2D c = m_shape.baseBounds().center();
    const double r = m_shape.rotation * degreesToRadians;
    const double cosR = std::cos(r);
    const double sinR = std::sin(r);
    const double u = p.x - c.x - m_shape.offsetX;
    const double v = p.y - c.y - m_shape.offsetY;
    return Point2D{c.x + (cosR * u + sinR * v) / m_shape.scaleX, c.y + (cosR * v - sinR * u) / m_shape.scaleY};
}

// ---- Draft changes ----

void SatinColumnEditorController::setDraft(SatinColumn draft)
{
    // The one place where the draft is replaced after opening, so m_issue always describes the
    // current draft. It does not emit changed(): callers first bring selection and mode in line
    // with the new draft.
    m_draft = std::move(draft);
    m_issue = SatinColumnPlanner::issue(m_draft, m_outline, m_shape.spacing);
}

void SatinColumnEditorController::editSelected(const std::function<void(SatinSection&)>& change)
{
    const std::optional<qsizetype> i = index();
    if (!i)
        return;
    // The change works on a copy, so m_draft is never seen altered but not yet validated.
    SatinColumn draft = m_draft;
    change(draft.sections[*i]);
    setDraft(std::move(draft));
    Q_EMIT changed();
}

void SatinColumnEditorController::setSelectedID(std::optional<QUuid> id)
{
    // Selecting the same stroke again must return here, otherwise it would drop a pending left
    // point and leave adding-pairs mode.
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    m_pendingLeft.reset();
    m_selectedPoint.reset();
    m_addingPairs = false;
    Q_EMIT changed();
}

void SatinColumnEditorController::addSection()
{
    // The limit of maximumSections is tested by canAddSection(), not here.
    SatinColumn draft = m_draft;
    // The number comes from the count, so names can repeat: with strokes 1 to 3, removing the
    // first and adding one gives a second "Stroke 3".
    SatinSection section = emptySection(QStringLiteral("Stroke ") + QString::number(draft.sections.size() + 1));
    const QUuid id = section.id;
    draft.sections.append(std::move(section));
    // The draft has to hold the new stroke before it is selected, because setSelectedID() emits
    // changed() and listeners may then ask for index().
    setDraft(std::move(draft));
    // The new selection leaves adding-pairs mode; the new stroke then starts in it.
    setSelectedID(id);
    m_selectedPoint.reset();
    m_pendingLeft.reset();
    m_addingPairs = true;
    Q_EMIT changed();
}

void SatinColumnEditorController::removeSection()
{
    const std::optional<qsizetype> i = index();
    if (!i)
        return;
    SatinColumn draft = m_draft;
    draft.sections.removeAt(*i);
    setDraft(std::move(draft));
    // The selected id no longer exists in the draft at this point, so the selection moves to the
    // first remaining stroke, or to none when the list is empty.
    setSelectedID(m_draft.sections.isEmpty() ? std::nullopt : std::optional<QUuid>(m_draft.sections.first().id));
    m_pendingLeft.reset();
    m_selectedPoint.reset();
    Q_EMIT changed();
}

bool SatinColumnEditorController::canMoveSection(int direction) const
{
    const std::optional<qsizetype> i = index();
    // Direction is an offset in the sewing order, -1 for earlier and 1 for later. With three
    // strokes, position 2 plus 1 is 3, which is outside the list.
    return i && *i + direction >= 0 && *i + direction < m_draft.sections.size();
}

void SatinColumnEditorController::moveSection(int direction)
{
    if (!canMoveSection(direction))
        return;
    const qsizetype i = *index();
    SatinColumn draft = m_draft;
    // The selection is held by id, so it follows the moved stroke without being updated.
    draft.sections.swapItemsAt(i, i + direction);
    setDraft(std::move(draft));
    Q_EMIT changed();
}

void SatinColumnEditorController::setSectionName(const QString& name)
{
    editSelected([&](SatinSection& s) { s.name = name; });
}

void SatinColumnEditorController::setReverseDirection(bool on)
{
    editSelected([&](SatinSection& s) { s.reverseDirection = on; });
}

void SatinColumnEditorController::setStartOnRight(bool on)
{
    editSelected([&](SatinSection& s) { s.startOnRight = on; });
}

void SatinColumnEditorController::toggleAddingPairs()
{
    m_addingPairs = !m_addingPairs;
    m_pendingLeft.reset();
    m_selectedPoint.reset();
    Q_EMIT changed();
}

void SatinColumnEditorController::insertPair()
{
    const std::optional<qsizetype> i = index();
    if (!m_selectedPoint || !i)
        return;
    const SatinSection& s = m_draft.sections[*i];
    const qsizetype n = s.left.size();
    if (n >= maximumPairs)
        return;
    // The new pair goes after the selected one, or before it when the last is selected: with 4
    // pairs, index 1 gives b = 1 and index 3 gives b = 2. A stroke with fewer than two pairs
    // yields a negative b and has no gap to split.
    const qsizetype b = std::min(n - 2, m_selectedPoint->index);
    if (b < 0)
        return;
    SatinColumn draft = m_draft;
    SatinSection& target = draft.sections[*i];
    // Both rails gain a point at the same index, because left[i] and right[i] form one pair.
    target.left.insert(b + 1, midpoint(target.left[b], target.left[b + 1]));
    target.right.insert(b + 1, midpoint(target.right[b], target.right[b + 1]));
    setDraft(std::move(draft));
    // Selecting the new point, on the same rail, lets repeated inserts go on dividing the gap that
    // follows it.
    m_selectedPoint = RailHandle{m_selectedPoint->section, m_selectedPoint->right, b + 1};
    Q_EMIT changed();
}

void SatinColumnEditorController::deletePair()
{
    const std::optional<qsizetype> i = index();
    if (!m_selectedPoint || !i)
        return;
    const qsizetype at = m_selectedPoint->index;
    const SatinSection& s = m_draft.sections[*i];
    // Both rails are checked, as the index is removed from each and the selected point may come
    // from either.
    if (at < 0 || at >= s.left.size() || at >= s.right.size())
        return;
    SatinColumn draft = m_draft;
    draft.sections[*i].left.removeAt(at);
    draft.sections[*i].right.removeAt(at);
    setDraft(std::move(draft));
    m_selectedPoint.reset();
    Q_EMIT changed();
}

void SatinColumnEditorController::setShowStitches(bool on)
{
    if (on == m_showStitches)
        return;
    m_showStitches = on;
    Q_EMIT changed();
}

// ---- Canvas ----

std::optional<SatinColumnEditorController::RailHandle> SatinColumnEditorController::nearest(const QPointF& location,
                                                                                           const Viewport& viewport) const
{
    const std::optional<qsizetype> i = index();
    if (!i)
        return std::nullopt;
    const SatinSection& s = m_draft.sections[*i];
    std::optional<RailHandle> best;
    // Measured in canvas points, so the pick area has the same size at any scale. A handle exactly
    // at the radius is missed, and of two equally near the one scanned first wins, left rail
    // before right.
    double bestDistance = pickRadiusPoints;
    for (const bool right : {false, true}) {
        const QList<Point2D>& rail = right ? s.right : s.left;
        for (qsizetype p = 0; p < rail.size(); ++p) {
            const QPointF d = viewport.screen(rail[p]) - location;
            const double distance = std::hypot(d.x(), d.y());
            if (distance < bestDistance) {
                bestDistance = distance;
                best = RailHandle{s.id, right, p};
            }
        }
    }
    return best;
}

Point2D SatinColumnEditorController::snappedToOutline(const Point2D& p, double tolerance) const
{
    Point2D result = p;
    double best = tolerance;
    // Projects the point onto every edge, including the closing one from last point to first, and
    // keeps the nearest result closer than the tolerance. For the edge (0, 0) to (10, 0) and
    // tolerance 1, (4, 0.5) has t = 0.4 and snaps to (4, 0), while (12, 0.5) is clamped to (10,
    // 0), about 2.06 away, and stays put.
    for (const Contour& contour : m_outline) {
        const qsizetype n = contour.size();
        for (qsizetype i = 0; i < n; ++i) {
            const Point2D& a = contour[i];
            const Point2D& b = contour[(i + 1) % n];
            const double dx = b.x - a.x;
            const double dy = b.y - a.y;
            // The lower limit on the squared length keeps repeated points in a contour from
            // dividing by zero; clamping keeps the result on the edge itself.
            const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / std::max(dx * dx + dy * dy, 1e-6), 0.0, 1.0);
            const Point2D q{a.x + t * dx, a.y + t * dy};
            const double distance = std::hypot(q.x - p.x, q.y - p.y);
            if (distance < best) {
                best = distance;
                result = q;
            }
        }
    }
    return result;
}

void SatinColumnEditorController::dragChanged(const QPointF& start, const QPointF& location, const Viewport& viewport)
{
    if (m_addingPairs)
        return;
    // The handle is picked once, from where the drag began, and held until dragEnded(), so passing
    // near other handles does not switch to them. A drag that starts on empty canvas clears the
    // selected point.
    if (!m_dragHandle) {
        m_dragHandle = nearest(start, viewport);
        m_selectedPoint = m_dragHandle;
    }
    if (m_dragHandle) {
        const RailHandle h = *m_dragHandle;
        // Looked up by the id stored in the handle, and the index is checked again, because the
        // draft may have changed since the handle was picked.
        const auto section = std::find_if(m_draft.sections.cbegin(), m_draft.sections.cend(),
                                          [&h](const SatinSection& s) { return s.id == h.section; });
        if (section != m_draft.sections.cend()) {
            const qsizetype si = section - m_draft.sections.cbegin();
            const QList<Point2D>& rail = h.right ? section->right : section->left;
            if (h.index >= 0 && h.index < rail.size()) {
                // The snap radius is given in canvas points and the outline in model units: at
                // scale 4, 8 points become a tolerance of 2.
                const Point2D p = snappedToOutline(viewport.model(location), snapRadiusPoints / viewport.scale());
                SatinColumn draft = m_draft;
                (h.right ? draft.sections[si].right : draft.sections[si].left)[h.index] = p;
                setDraft(std::move(draft));
            }
        }
    }
    Q_EMIT changed();
}

void SatinColumnEditorController::dragEnded(const QPointF& location, double translation, const Viewport& viewport)
{
    const std::optional<qsizetype> i = index();
    // Only a gesture that travelled less than clickTravelPoints counts as a click; a longer one
    // places nothing in this mode.
    if (m_addingPairs && i && translation < clickTravelPoints) {
        const Point2D p = snappedToOutline(viewport.model(location), snapRadiusPoints / viewport.scale());
        if (!m_pendingLeft) {
            m_pendingLeft = p;
        } else {
            // The pair is stored only when both points are known, so the rails grow together. At
            // maximumPairs the second click adds nothing, yet the pending point is still cleared.
            if (m_draft.sections[*i].left.size() < maximumPairs) {
                SatinColumn draft = m_draft;
                draft.sections[*i].left.append(*m_pendingLeft);
                draft.sections[*i].right.append(p);
                setDraft(std::move(draft));
            }
            m_pendingLeft.reset();
        }
    }
    // Ends the drag but leaves m_selectedPoint, which insertPair() and deletePair() act on
    // afterwards.
    m_dragHandle.reset();
    Q_EMIT changed();
}

// ---- Commits ----

qsizetype SatinColumnEditorController::editedShapeIndex() const
{
    // Searched anew at each commit, since shapes may have been reordered, removed or locked since
    // opening. The document must exist; both commits check that first.
    const ShapeList& shapes = m_document->shapes();
    for (qsizetype i = 0; i < shapes.size(); ++i)
        if (shapes[i].id == m_shape.id)
            return shapes[i].locked ? -1 : i;
    return -1;
}

bool SatinColumnEditorController::editEditedShape(const std::function<void(EmbroideryShape&)>& change)
{
    StitchDocument* doc = m_document;
    const qsizetype at = editedShapeIndex();
    if (at < 0)
        return false;
    // The change is made on a copy of the list, so the document stays untouched until the edit is
    // handed over, and the result can be compared with what was there.
    ShapeList next = doc->shapes();
    change(next.edit(at));
    // A shape the sheet leaves as it was needs no edit: the sheet's work is done all the same.
    if (next[at] == doc->shapes()[at])
        return true;
    return doc->edit([&next](StitchDocument::Edit& edit) { edit.setShapes(std::move(next)); }) != EditResult::refused;
}

bool SatinColumnEditorController::apply()
{
    if (!canApply() || !m_document)
        return false;
    return editEditedShape([this](EmbroideryShape& shape) {
        // The draft is in placed coordinates while the shape stores unplaced ones, so each point
        // goes back through unplaced(). The same mapping in reverse was used at opening.
        shape.satinColumn = m_draft.mapped([this](const Point2D& p) { return unplaced(p); });
        shape.stitchType = StitchType::satin;
    });
}

bool SatinColumnEditorController::useAutomaticSatin()
{
    // Asks less than apply(): the draft is discarded here, so neither an issue in it nor a pending
    // point stands in the way.
    if (!m_document || !sourceIsCurrent())
        return false;
    return editEditedShape([](EmbroideryShape& shape) {
        shape.satinColumn.reset();
        shape.stitchType = StitchType::satin;
    });
}

// ---- Texts ----

QString SatinColumnEditorController::title() const { return QStringLiteral("Satin columns · ") + m_shape.name; }

QString SatinColumnEditorController::hint() const
{
    if (m_addingPairs && !m_pendingLeft)
        return QStringLiteral("Click the left edge, then the matching right edge. Continue from the start of the stroke toward its end.");
    if (m_addingPairs)
        return QStringLiteral("Now click the matching point on the right edge.");
    return QStringLiteral("Drag a blue or orange handle to adjust its edge. Each connecting line controls stitch direction.");
}

SatinColumnEditorController::Status SatinColumnEditorController::status() const
{
    // Stale comes before any issue, because correcting the draft would not help once the
    // document's shape has moved on. Ready does not imply canApply(): a pending left point, for
    // example, blocks applying without changing the status.
    if (!sourceIsCurrent())
        return Status::stale;
    return m_issue ? Status::issue : Status::ready;
}

QString SatinColumnEditorController::statusText() const
{
    switch (status()) {
    case Status::stale:
        return QStringLiteral("This object changed in another window. Close this editor and reopen it to keep those changes.");
    case Status::issue:
        // Dereferencing is valid because status() returns issue only when m_issue holds a text.
        return *m_issue;
    case Status::ready:
        break;
    }
    return QStringLiteral("Rails stay inside the outline; openings remain clear.");
}
