/*
 * Applies the operations of an edit workflow one after another to a working copy of the design's
 * shapes, and returns the new list or throws without a partial result. Each step resolves its
 * targets, checks their size and extent, edits, checks the whole design again and then updates its
 * records. The central record is the lineage, which maps each known identifier to the shapes that
 * now stand for it, so later steps and the user's selection follow objects that were replaced or
 * multiplied. Step-scoped state is reset before each edit. A workflow whose end result equals its
 * input is refused.
 */
#include "AIWorkflowEditing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "AIModel/AIEditing.h"
#include "AIModel/AITargeting.h"
#include "Document/ProjectHistory.h"
#include "Generators/LetteringGroupEditor.h"
#include "Model/BezierGeometry.h"
#include "Model/FabricPreset.h"
#include "Model/GeometryTools.h"
#include "Model/VantorError.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Json/JsonWriter.h"
#include "Platform/Core/NumberFormat.h"
#include "Platform/Geometry/PathOps.h"
#include "Platform/Json/TextCodec.h"

namespace VantorAIWorkflowEditing {

namespace {

using IdSet = QSet<QUuid>;
using IdMap = QHash<QUuid, IdSet>;

bool is(const QString& text, const char* word) { return text == QLatin1StringView(word); }

// Each identifier replaced by its entry in `map` when it has one, kept otherwise.
IdSet translated(const IdSet& ids, const IdMap& map)
{
    // With A mapped to {C, D}, the set {A, B} becomes {C, D, B}. An identifier mapped to an empty
    // set disappears.
    IdSet out;
    for (const QUuid& id : ids) {
        if (auto it = map.constFind(id); it != map.constEnd())
            out.unite(*it);
        else
            out.insert(id);
    }
    return out;
}

// A number that cannot be written (not finite) makes the fingerprint "invalid", which
// matches nothing: such values always count as different.
bool differs(double a, double b)
{
    // Testing only `a` for finiteness is enough, since a finite number never equals a NaN or an
    // infinity. The sign test separates 0.0 from -0.0, which compare equal.
    return !std::isfinite(a) || !(a == b) || std::signbit(a) != std::signbit(b);
}

// The record's encoding, or nothing when it cannot be written.
template <typename T> std::optional<QByteArray> encoded(const T& record)
{
    try {
        JsonWriter w;
        record.writeJson(w);
        return w.take();
    } catch (const JsonEncodingError&) {
        return std::nullopt;
    }
}

// Two records that both failed to encode count as different, so a missing encoding never passes
// for a match.
bool differ(const std::optional<QByteArray>& a, const std::optional<QByteArray>& b) { return !a || !b || *a != *b; }

bool finite(const Point2D& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// True only when the two shapes' project encodings certainly differ: every encoded field is
// compared, and two numbers that compare unequal are written differently (a NaN cannot be
// written at all, which the fingerprint treats as a change too). Large lists that are still
// shared with their source compare in constant time.
bool differs(const EmbroideryShape& a, const EmbroideryShape& b)
{
    // Cheap fields are compared first, so most real changes are found before the lists and the
    // lettering are touched.
    if (a.id != b.id || a.name != b.name || a.colorHex != b.colorHex || a.stitchType != b.stitchType
        || a.underlay != b.underlay || a.visible != b.visible || a.locked != b.locked)
        return true;
    if (differs(a.angle, b.angle) || differs(a.spacing, b.spacing) || differs(a.offsetX, b.offsetX)
        || differs(a.offsetY, b.offsetY) || differs(a.rotation, b.rotation) || differs(a.scaleX, b.scaleX)
        || differs(a.scaleY, b.scaleY))
        return true;
    if (a.polygonContours != b.polygonContours || a.bezierContours != b.bezierContours
        || a.stitchSettings != b.stitchSettings || a.satinColumn != b.satinColumn)
        return true;
    if (a.lettering.has_value() != b.lettering.has_value())
        return true;
    // Encoding is the costliest comparison and therefore comes last; the check above ensures both
    // sides have lettering.
    return a.lettering && differ(encoded(*a.lettering), encoded(*b.lettering));
}

template <typename T> bool sameStorage(const QList<T>& a, const QList<T>& b)
{
    // Compares addresses, not elements, so false means "not known to be the same" rather than
    // "different". Two empty lists are accepted separately because their addresses need not match.
    return a.constData() == b.constData() || (a.isEmpty() && b.isEmpty());
}

// Whether two shapes that do not differ are certainly written alike: their outlines, rails
// and settings are the very same stored, finite values (a comparison of numbers alone
// would miss the sign of a zero, which the encoding keeps).
bool writtenAlike(const EmbroideryShape& a, const EmbroideryShape& b)
{
    // Expects that differs() has already returned false for this pair. That covers the lettering,
    // which is not looked at again here.
    if (!sameStorage(a.polygonContours, b.polygonContours))
        return false;
    for (const Contour& contour : a.polygonContours)
        for (const Point2D& p : contour)
            if (!finite(p))
                return false;
    // Testing `a` alone is enough: differs() found these optionals equal, so `b` has contours
    // whenever `a` does. The same holds for the rails and settings below.
    if (a.bezierContours) {
        if (!sameStorage(*a.bezierContours, *b.bezierContours))
            return false;
        for (const BezierContour& contour : *a.bezierContours)
            for (const BezierNode& n : contour.nodes)
                if (!finite(n.anchor) || !finite(n.incoming) || !finite(n.outgoing))
                    return false;
    }
    if (a.satinColumn) {
        if (!sameStorage(a.satinColumn->sections, b.satinColumn->sections))
            return false;
        for (const SatinSection& section : a.satinColumn->sections)
            for (const QList<Point2D>* rail : {&section.left, &section.right})
                for (const Point2D& p : *rail)
                    if (!finite(p))
                        return false;
    }
    // Settings are small enough to encode, so their exact written form is compared instead of
    // their storage.
    if (a.stitchSettings && differ(encoded(*a.stitchSettings), encoded(*b.stitchSettings)))
        return false;
    return true;
}

// Whether the two shape lists have the same outline fingerprint. Digesting a whole large
// design costs far more than an edit step, so lists that differ are told apart field by
// field, lists made of the same stored shapes are equal, and only the rest are digested.
bool sameOutlines(const QList<EmbroideryShape>& a, const QList<EmbroideryShape>& b)
{
    if (a.size() != b.size())
        return false;
    bool alike = true;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (differs(a[i], b[i]))
            return false;
        // One uncertain shape settles `alike` as false, but the loop goes on because a later shape
        // may still prove a difference and save the digest.
        alike = alike && writtenAlike(a[i], b[i]);
    }
    // Digests are computed only when no difference was proven and at least one pair could not be
    // shown to be alike.
    return alike || ProjectFingerprint::matches(ProjectFingerprint::outlines(a), ProjectFingerprint::outlines(b));
}

QHash<QUuid, QString> rolesOf(const QList<EmbroideryShape>& shapes)
{
    QHash<QUuid, QString> roles;
    roles.reserve(shapes.size());
    for (const EmbroideryShape& shape : shapes)
        roles.insert(shape.id, VantorAITargeting::role(shape));
    return roles;
}

// Everything one call carries from step to step.
class WorkflowRun {
public:
    // Keeps a reference to the workflow, which must outlive the run, and starts every shape's
    // lineage as just itself.
    WorkflowRun(const VantorAIWorkflow& workflow, const QList<EmbroideryShape>& shapes, const IdSet& selected,
                bool allowLocked)
        : m_workflow(workflow), m_working(shapes), m_selected(selected), m_allowLocked(allowLocked)
    {
        // Taken before any step, because pattern and outline steps create shapes with new names
        // and roles are read from names.
        m_inputRoles = rolesOf(shapes);
        for (const EmbroideryShape& shape : shapes)
            m_lineage.insert(shape.id, IdSet{shape.id});
        m_warnings = workflow.warnings;
    }

    // Good for one call, since the members carry the finished state afterwards. `input` must be
    // the list the run was built from.
    VantorAIWorkflowResult run(const QList<EmbroideryShape>& input)
    {
        for (const VantorAIOperation& operation : m_workflow.operations)
            apply(operation);

        // Judges the overall effect, not the single steps: recolouring and then restoring the
        // exact old colour also counts as no change.
        if (sameOutlines(m_working, input))
            throw VantorError(QStringLiteral("These settings already match the design. No new copy was created."));

        VantorAIWorkflowResult result;
        result.shapes = m_working;
        result.stepSummaries = m_stepSummaries;
        // Keeps the first occurrence of each warning in order, so two sequence steps yield one
        // warning.
        for (const QString& warning : m_warnings)
            if (!result.warnings.contains(warning))
                result.warnings.append(warning);
        result.consolidatedMotifs = m_motifs;
        const qsizetype n = m_stepSummaries.size();
        result.summary = QStringLiteral("Completed ") + NumberFormat::counted(n, QStringLiteral("reviewed edit"), QStringLiteral("reviewed edits"))
            + QStringLiteral(" on an editable copy.");
        // Walking the working list gives layer order and leaves out identifiers that no longer
        // exist.
        for (const EmbroideryShape& shape : m_working)
            if (m_affected.contains(shape.id))
                result.affectedObjectIDs.append(shape.id);
        result.stepObjectIDs = m_stepObjects;
        return result;
    }

private:
    // The order matters: targets are resolved against the current shapes, the edit fills the
    // replacement map and the step set, and only then is the lineage moved forward.
    void apply(const VantorAIOperation& operation)
    {
        // QList shares its storage until it is written to, so this copy is cheap and untouched
        // shapes can later be recognised by their shared data.
        const QList<EmbroideryShape> before = m_working;
        Cancellation::checkCancelled();
        // Refreshed for each step, since the step before may have added or renamed shapes.
        m_currentRoles = rolesOf(m_working);
        const IdSet explicitTargets = explicitTargetSet(operation);
        // Shapes made from a selected object count as selected too. An empty selection stays empty
        // and so still means "not confined".
        const IdSet expandedSelection = translated(m_selected, m_lineage);

        VantorAIPlan resolution;
        if (is(operation.target, "previous")) {
            if (m_previous.isEmpty())
                throw VantorError(QStringLiteral("There is no previous edit to target."));
            // "previous" becomes an explicit object list for resolve. Identifiers listed in the
            // operation itself were still checked above but do not take part in the targeting.
            resolution = plan(operation.parameters, QStringLiteral("objects"), m_previous, false);
        } else {
            resolution = plan(operation.parameters, operation.target, explicitTargets, false);
        }
        m_resolved = VantorAITargeting::resolve(resolution, m_working, expandedSelection, m_allowLocked);
        // Copies in layer order, holding the state before the edit, so adding to the working list
        // cannot disturb them.
        QList<EmbroideryShape> targets;
        for (const EmbroideryShape& shape : m_working)
            if (m_resolved.contains(shape.id))
                targets.append(shape);

        checkSize(operation.kind, targets);

        m_replacement.clear();
        // By default a target is replaced by itself. Duplicate and outline steps add to these
        // entries, while a pattern step rebuilds them.
        for (const EmbroideryShape& target : targets)
            m_replacement.insert(target.id, IdSet{target.id});
        m_stepSet = m_resolved;

        // One box around all targets together, so resizing, rotating and mirroring treat them as a
        // group with a common centre.
        m_box = GeometryTools::enclosingBounds(targets);
        checkBox(operation.kind);

        edit(operation, targets, expandedSelection);

        // Checked after each step, so a workflow may not leave the limits even if a later step
        // would bring it back.
        checkGeometry(m_working);
        const bool unchanged = sameOutlines(m_working, before);

        // After duplicating A the entry for A is {A, copy}, so a later step that names A reaches
        // both.
        for (auto it = m_lineage.begin(); it != m_lineage.end(); ++it)
            *it = translated(*it, m_replacement);
        // Shapes created in this step get an entry of their own, which makes them addressable as
        // well.
        for (const EmbroideryShape& shape : m_working)
            if (!m_lineage.contains(shape.id))
                m_lineage.insert(shape.id, IdSet{shape.id});
        // Objects changed earlier are followed to their replacements before this step's own are
        // added.
        m_affected = translated(m_affected, m_replacement).unite(m_stepSet);
        m_previous = m_stepSet;
        QList<QUuid> stepObjects;
        for (const EmbroideryShape& shape : m_working)
            if (m_stepSet.contains(shape.id))
                stepObjects.append(shape.id);
        m_stepObjects.append(stepObjects);

        // Counts the targets before the edit: one object split into two pattern layers is still
        // reported as one.
        const QString summary = localSummary(operation, targets.size());
        m_stepSummaries.append(unchanged ? QStringLiteral("No change needed: ") + summary : summary);
    }

    // Translates the identifiers an operation lists, which may date from the input, into the
    // shapes that stand for them now.
    IdSet explicitTargetSet(const VantorAIOperation& operation) const
    {
        IdSet out;
        const bool byRole = is(operation.target, "background") || is(operation.target, "artwork");
        for (const QString& text : operation.targetObjectIDs) {
            const std::optional<QUuid> id = TextCodec::parseUuid(text);
            // Unreadable, unknown and vanished identifiers all end in the same refusal.
            const auto entry = id ? m_lineage.constFind(*id) : m_lineage.constEnd();
            if (entry == m_lineage.constEnd() || entry->isEmpty())
                throw VantorError(QStringLiteral("AI referenced an object that no longer exists. No edits were applied."));
            // For other targets every descendant is taken, including outlines and copies.
            if (!byRole) {
                out.unite(*entry);
                continue;
            }
            // An object from the input is judged by its role at the start, one created later by
            // its present role.
            const QString role = m_inputRoles.contains(*id) ? m_inputRoles.value(*id) : m_currentRoles.value(*id);
            if (role != operation.target)
                throw VantorError(
                    QStringLiteral("The AI target does not match the requested region. No edits were applied."));
            bool any = false;
            // If "Background" was outlined in an earlier step, its entry holds the background and
            // a border. A background edit keeps the first and passes over the second.
            for (const QUuid& member : *entry) {
                const auto current = m_currentRoles.constFind(member);
                if (current != m_currentRoles.constEnd() && *current == operation.target) {
                    out.insert(member);
                    any = true;
                }
            }
            if (!any)
                throw VantorError(
                    QStringLiteral("The requested region no longer has matching objects. No edits were applied."));
        }
        return out;
    }

    static void checkSize(const QString& kind, const QList<EmbroideryShape>& targets)
    {
        // Pattern and outline steps build new geometry from each target, so they get lower limits.
        // Exactly 250 targets pass; 251 are refused.
        const bool costly = is(kind, "pattern") || is(kind, "outline");
        const qsizetype maxTargets = costly ? 250 : 2000;
        const qsizetype maxPoints = costly ? 50000 : 100000;
        const QString message = costly ? QStringLiteral("Select fewer objects for pattern or outline creation.")
                                       : QStringLiteral("This workflow exceeds the supported design complexity.");
        if (targets.size() > maxTargets)
            throw VantorError(message);
        qsizetype points = 0;
        for (const EmbroideryShape& target : targets)
            points += target.canonicalPointCount();
        if (points > maxPoints)
            throw VantorError(message);
    }

    void checkBox(const QString& kind) const
    {
        const double w = m_box.width(), h = m_box.height();
        // A straight line such as 50 by 0 mm passes, because only a box that is tiny in both
        // directions is refused. NaN needs its own test, since it fails every comparison.
        if (std::isnan(w) || std::isnan(h) || w < 0 || h < 0 || (w <= 0.01 && h <= 0.01) || w > 2000.0 || h > 2000.0)
            throw VantorError(QStringLiteral("The target geometry is outside the supported design range."));
        // Resizing divides by the width or height, so neither may be close to zero.
        if ((is(kind, "pattern") || is(kind, "resize")) && (w <= 0.01 || h <= 0.01))
            throw VantorError(QStringLiteral("This edit needs a two-dimensional region."));
    }

    // Every resolved shape baked through `map`, in place.
    void transform(const GeometryTools::PointTransform& map)
    {
        // Uses the resolved identifiers, not the `targets` copies, so the edit lands in the
        // working list at the same layer position.
        for (EmbroideryShape& shape : m_working)
            if (m_resolved.contains(shape.id))
                shape = GeometryTools::applying(map, shape);
    }

    void edit(const VantorAIOperation& operation, const QList<EmbroideryShape>& targets, const IdSet& expandedSelection)
    {
        const VantorAIOperationParameters& p = operation.parameters;
        const QString& kind = operation.kind;
        const Point2D c = m_box.center();
        if (is(kind, "pattern")) {
            editPattern(operation, targets, expandedSelection);
        } else if (is(kind, "recolor")) {
            const QString color = p.baseColor.value_or(QString());
            // Colours are compared without regard to case, so a shape already "#ff0000" keeps its
            // text when "#FF0000" is asked for and the step can count as no change.
            for (EmbroideryShape& shape : m_working)
                if (m_resolved.contains(shape.id) && shape.colorHex.toUpper() != color.toUpper())
                    shape.colorHex = color;
        } else if (is(kind, "resize")) {
            // The smaller ratio wins, so the result fits both limits and keeps its proportions. A
            // 100 by 50 mm box with limits 80 and 30 has ratios 0.8 and 0.6, and becomes 60 by 30
            // mm.
            double f = std::numeric_limits<double>::infinity();
            if (p.widthMM)
                f = std::min(f, *p.widthMM / m_box.width());
            if (p.heightMM)
                f = std::min(f, *p.heightMM / m_box.height());
            // Skips a factor that is 1 but for rounding, which would rewrite every point and make
            // an unchanged step look like a change.
            if (std::fabs(f - 1.0) > 1e-7)
                transform([c, f](const Point2D& q) { return Point2D{c.x + f * (q.x - c.x), c.y + f * (q.y - c.y)}; });
        } else if (is(kind, "rotate")) {
            const double a = p.rotationDegrees.value_or(0.0) * std::numbers::pi / 180.0;
            const double cosA = std::cos(a), sinA = std::sin(a);
            // Turns about the common centre: at 90 degrees a point 10 mm along +x from it moves to
            // 10 mm along +y.
            transform([c, cosA, sinA](const Point2D& q) {
                return Point2D{c.x + cosA * (q.x - c.x) - sinA * (q.y - c.y), c.y + sinA * (q.x - c.x) + cosA * (q.y - c.y)};
            });
        } else if (is(kind, "move")) {
            const double dx = p.dxMM.value_or(0.0), dy = p.dyMM.value_or(0.0);
            transform([dx, dy](const Point2D& q) { return Point2D{q.x + dx, q.y + dy}; });
        } else if (is(kind, "mirror")) {
            const Bounds2D box = m_box;
            // Reflects inside the box: between 10 and 30 an x of 12 becomes 28, so the group's
            // extent stays put. An absent axis mirrors vertically, as the summary says.
            if (p.axis == QStringLiteral("horizontal"))
                transform([box](const Point2D& q) { return Point2D{(box.minX + box.maxX) - q.x, q.y}; });
            else
                transform([box](const Point2D& q) { return Point2D{q.x, (box.minY + box.maxY) - q.y}; });
        } else if (is(kind, "duplicate")) {
            editDuplicate(p, targets);
        } else if (is(kind, "outline")) {
            editOutline(p, targets);
        } else if (is(kind, "stitch_settings")) {
            editStitchSettings(p);
        } else if (is(kind, "fabric_preset")) {
            const std::optional<FabricPreset> preset = fabric(p.fabric);
            if (!preset)
                throw VantorError(QStringLiteral("This workflow operation is not supported."));
            for (EmbroideryShape& shape : m_working)
                if (m_resolved.contains(shape.id))
                    shape = FabricPresets::applying(*preset, shape);
        } else if (is(kind, "sequence")) {
            // Splitting in one pass keeps the relative order inside both groups; only the targeted
            // group as a whole changes place.
            QList<EmbroideryShape> moved, others;
            for (const EmbroideryShape& shape : m_working)
                (m_resolved.contains(shape.id) ? moved : others).append(shape);
            m_working = p.sequencePosition == QStringLiteral("first") ? moved + others : others + moved;
            m_warnings.append(
                QStringLiteral("Sewing order changed. Review overlaps and the stitch simulation before export."));
        } else {
            throw VantorError(QStringLiteral("This workflow operation is not supported."));
        }
    }

    // Joins earlier two-colour patterns first, fills the joined shapes, and then points the old
    // identifiers at the new objects.
    void editPattern(const VantorAIOperation& operation, const QList<EmbroideryShape>& targets,
                     const IdSet& expandedSelection)
    {
        const PatternRegrouping regrouped = regroupPatterns(m_working, m_resolved);
        // One target with another role is enough to make the plan address "objects" instead of
        // "background". The identifiers are passed in either case.
        const bool allBackground = std::all_of(targets.begin(), targets.end(), [](const EmbroideryShape& s) {
            return VantorAITargeting::role(s) == QLatin1StringView("background");
        });
        const VantorAIPlan patternPlan = plan(operation.parameters,
                                              allBackground ? QStringLiteral("background") : QStringLiteral("objects"),
                                              regrouped.ids, true);
        const VantorAIEditResult filled =
            VantorAIEditing::preparePatternFill(patternPlan, regrouped.shapes, expandedSelection, m_allowLocked);
        m_working = filled.shapes;
        m_motifs += filled.consolidatedMotifs;

        m_replacement.clear();
        // The fill knows a joined pair only by its base identifier. If base B and pattern P became
        // X and Y, both B and P must map to {X, Y}, or the lineage of P would point to a shape
        // that is gone.
        for (auto it = regrouped.sourceIDs.constBegin(); it != regrouped.sourceIDs.constEnd(); ++it) {
            const QList<QUuid> produced = filled.replacements.value(it.key());
            const IdSet standing(produced.begin(), produced.end());
            for (const QUuid& source : it.value())
                m_replacement.insert(source, standing);
        }
        // The step's objects are what the fill produced, so a following "previous" step acts on
        // the new layers.
        m_stepSet.clear();
        for (const QList<QUuid>& produced : filled.replacements)
            for (const QUuid& id : produced)
                m_stepSet.insert(id);
    }

    void editDuplicate(const VantorAIOperationParameters& p, const QList<EmbroideryShape>& targets)
    {
        const double dx = p.dxMM.value_or(0.0), dy = p.dyMM.value_or(0.0);
        // The loop pairs regrouped[i] with targets[i], so the returned list must keep the order
        // and number of the targets.
        const QList<EmbroideryShape> regrouped = LetteringGroupEditor::reidentifyGroups(targets);
        // Only the copies go into the step set, so "previous" after a duplicate changes the copies
        // and leaves the originals.
        m_stepSet.clear();
        for (qsizetype i = 0; i < regrouped.size(); ++i) {
            EmbroideryShape copy =
                GeometryTools::applying([dx, dy](const Point2D& q) { return Point2D{q.x + dx, q.y + dy}; }, regrouped[i]);
            // A fresh identifier is essential, since the lineage and the step set tell shapes
            // apart by it alone.
            copy.id = QUuid::createUuid();
            // The suffix also ends pattern pairing: a copy of "Rose · zebra base" no longer has a
            // layer ending and is treated as a plain object.
            copy.name += QStringLiteral(" \u00B7 copy");
            m_stepSet.insert(copy.id);
            m_replacement[targets[i].id].insert(copy.id);
            // Added at the end of the list, so copies sew after everything already there.
            m_working.append(copy);
        }
    }

    void editOutline(const VantorAIOperationParameters& p, const QList<EmbroideryShape>& targets)
    {
        const double width = p.outlineWidthMM.value_or(1.0);
        m_stepSet.clear();
        for (const EmbroideryShape& target : targets) {
            // The stroke straddles the edge: a 2 mm outline reaches 1 mm outwards and 1 mm
            // inwards.
            const GeometryPath stroke =
                PathOps::normalized(PathOps::stroked(target.path(), width), PathOps::FillRule::nonZero);
            const QList<BezierContour> contours = BezierGeometry::fromPath(stroke);
            // A target that yields no outline stops the whole workflow instead of being skipped.
            if (contours.isEmpty())
                throw VantorError(QStringLiteral("A clean physical outline could not be created for ") + target.name
                                  + QLatin1Char('.'));
            EmbroideryShape outline;
            outline.id = QUuid::createUuid();
            // This wording is what VantorAITargeting::role recognises as a border; change the two
            // together.
            outline.name = target.name + QStringLiteral(" \u00B7 ") + NumberFormat::fixed(width, 1)
                + QStringLiteral(" mm outline");
            outline.bezierContours = contours;
            outline.colorHex = p.baseColor.value_or(target.colorHex);
            outline.stitchType = StitchType::fill;
            outline.spacing = target.spacing;
            outline.angle = target.angle;
            outline.underlay = false;
            outline.visible = true;
            // The outline of a locked object is locked as well, so later steps need the same
            // permission to change it.
            outline.locked = target.locked;
            outline.stitchSettings = target.stitchSettings;
            m_working.append(outline);
            m_stepSet.insert(outline.id);
            // The target's entry now holds itself and its outline, so a later move that names the
            // target carries both along.
            m_replacement[target.id].insert(outline.id);
        }
        m_warnings.append(QStringLiteral(
            "Physical outlines extend half their width beyond the original edge. Check the final hoop fit and sew-out."));
    }

    void editStitchSettings(const VantorAIOperationParameters& p)
    {
        for (EmbroideryShape& shape : m_working) {
            if (!m_resolved.contains(shape.id))
                continue;
            // A working copy of the settings in force; it is written back at the end, and only if
            // something differs.
            StitchSettings s = shape.effectiveSettings();
            // Must come before the satin check, which looks at the resulting type: one step may
            // turn a fill into satin and set its mode.
            VantorAIEditing::applyStitchOverrides(shape, p.spacingMM, p.angleDegrees, p.stitchType);
            if (p.satinMode) {
                const std::optional<StitchSettings::SatinMode> mode = satinModeFromRaw(*p.satinMode);
                if (!mode || shape.stitchType != StitchType::satin || shape.satinColumn)
                    throw VantorError(QStringLiteral("Automatic satin direction applies only to satin objects without "
                                                     "explicit rails. Your manual columns remain unchanged."));
                s.satinMode = *mode;
            }
            if (p.maxStitchLengthMM)
                s.maxStitchLength = *p.maxStitchLengthMM;
            if (p.pullCompensationMM)
                s.pullCompensation = *p.pullCompensationMM;
            if (p.underlayStyle) {
                // An unknown style is ignored. A known one also sets the shape's underlay flag, so
                // flag and style cannot contradict each other.
                if (const auto style = underlayStyleFromRaw(*p.underlayStyle)) {
                    s.underlayStyle = *style;
                    shape.underlay = *style != StitchSettings::UnderlayStyle::off;
                }
            }
            if (p.fillPattern)
                if (const auto pattern = fillPatternFromRaw(*p.fillPattern))
                    s.fillPattern = *pattern;
            if (p.runningPasses)
                s.runningPasses = *p.runningPasses;
            // Storing equal settings would give a shape without its own settings an explicit set,
            // and the step would no longer count as unchanged.
            if (s != shape.effectiveSettings())
                shape.stitchSettings = s;
        }
    }

    const VantorAIWorkflow& m_workflow;
    QList<EmbroideryShape> m_working;
    // Stays in terms of the input's identifiers; each step expands it through the lineage.
    const IdSet m_selected;
    const bool m_allowLocked;
    QHash<QUuid, QString> m_inputRoles;
    QHash<QUuid, QString> m_currentRoles;
    // Keyed by input identifiers and those created along the way; the values are the shapes
    // standing for them now.
    IdMap m_lineage;
    IdSet m_affected;
    IdSet m_previous;
    QStringList m_warnings;
    QStringList m_stepSummaries;
    // Gets one entry per operation, in step with m_stepSummaries.
    QList<QList<QUuid>> m_stepObjects;
    std::int64_t m_motifs = 0;

    // The operation in progress.
    IdSet m_resolved;
    // What each target of this step turned into; it is folded into the lineage when the step ends.
    IdMap m_replacement;
    IdSet m_stepSet;
    Bounds2D m_box;
};

} // namespace

// Checks the workflow and the design before any step runs, then hands a copy of the shapes to a
// single run.
VantorAIWorkflowResult prepare(const VantorAIWorkflow& workflow, const QList<EmbroideryShape>& shapes,
                               const QSet<QUuid>& selected, bool allowLocked)
{
    workflow.validate();
    Cancellation::checkCancelled();
    if (workflow.intent != QLatin1StringView("edit"))
        throw VantorError(
            QStringLiteral("This response explains the design or asks for clarification; it contains no edits."));
    QSet<QUuid> ids;
    for (const EmbroideryShape& shape : shapes)
        ids.insert(shape.id);
    // Fewer distinct identifiers than shapes means a duplicate, and two shapes sharing one would
    // share a lineage entry and be edited together.
    if (shapes.isEmpty() || shapes.size() > 2000 || ids.size() != shapes.size())
        throw VantorError(QStringLiteral("This design cannot be edited until its object identities are valid."));
    // Checking the input first means that a later geometry refusal stems from a step and not from
    // the design as it came in.
    checkGeometry(shapes);

    WorkflowRun run(workflow, shapes, selected, allowLocked);
    return run.run(shapes);
}

} // namespace VantorAIWorkflowEditing
