/*
 * Checks a decoded project, or just its outlines and needle commands, against fixed limits and
 * throws at the first one broken. The content checks exist in two forms: free functions that
 * measure every shape and command on the spot, and ContentCheck, which keeps measurements between
 * calls and redoes only what is no longer shared with the last input. Both forms must apply the
 * same limits, sentences and order, so a change to one belongs in the other too. validateProject
 * holds the checks around the content and takes either form as a callable. Coordinate failures
 * travel as their own exception type, which isCoordinateFailure reads back.
 */
#include "ProjectValidation.h"

#include <cmath>
#include <span>

#include "Document/ProjectFile.h"
#include "Model/BezierContour.h"
#include "Model/VantorError.h"
#include "Platform/Text/Graphemes.h"
#include "Platform/Json/TextCodec.h"

namespace ProjectValidation {

namespace {

[[noreturn]] void fail(const char* sentence) { throw VantorError(QString::fromUtf8(sentence)); }

// A failed check of a coordinate: the same sentence, told apart by its type.
struct CoordinateFailure : VantorError {
    using VantorError::VantorError;
};

[[noreturn]] void failCoordinate(const char* sentence) { throw CoordinateFailure(QString::fromUtf8(sentence)); }

// A length check that stops counting once the limit is passed, so a huge text costs no
// more than the limit.
bool longerThan(const QString& text, qsizetype limit)
{
    return Graphemes::exceeds(text, limit);
}

void checkAITasks(const QList<VantorAITaskRecord>& tasks)
{
    static const char* const historyInvalid = "The AI task history is invalid.";
    if (tasks.size() > maximumAITasks)
        fail(historyInvalid);
    // Every task passes the size and cost limits before any workflow or object reference is looked
    // at, so an overlong prompt in the last task is reported ahead of a bad workflow in the first.
    for (const VantorAITaskRecord& task : tasks) {
        if (longerThan(task.prompt, 2000) || longerThan(task.status, 80)
            || (task.summary && longerThan(*task.summary, 2000)) || (task.requestID && longerThan(*task.requestID, 120)))
            fail(historyInvalid);
        if (task.usage && task.usage->estimatedUSD) {
            const double usd = *task.usage->estimatedUSD;
            // The finite test is needed for NaN, which would slip through both comparisons. Zero
            // passes, and 10000 itself is refused.
            if (!std::isfinite(usd) || usd < 0 || usd >= 10000)
                fail(historyInvalid);
        }
    }
    for (const VantorAITaskRecord& task : tasks) {
        if (task.workflow)
            task.workflow->validate();
        if (task.affectedObjectIDs) {
            if (task.affectedObjectIDs->size() > 2000)
                fail("The AI task history contains invalid object references.");
            for (const QString& id : *task.affectedObjectIDs)
                if (!TextCodec::parseUuid(id))
                    fail("The AI task history contains invalid object references.");
        }
        if (task.resultFingerprint && !TextCodec::isSha256Hex(*task.resultFingerprint))
            fail("The AI task history contains an invalid revision fingerprint.");
    }
}

// The points of a shape's placed outline; throws as its placement check does.
qsizetype placedPointCount(const EmbroideryShape& shape)
{
    // Counts over all contours after placement. This needs the whole transformed outline, which is
    // why ContentCheck remembers the result.
    qsizetype count = 0;
    for (const Contour& c : shape.validatedTransformedContours())
        count += c.size();
    return count;
}

const QList<EmbroideryShape>& artworkShapes(const std::optional<PreservedArtwork>& retainedArtwork)
{
    // Static, because the function returns a reference: a project without preserved artwork needs
    // an empty list that outlives the call.
    static const QList<EmbroideryShape> none;
    return retainedArtwork ? retainedArtwork->shapes : none;
}

// The design's shapes and the preserved artwork's are checked as one list, in that order.
// `placed(shape, inArtwork, index)` gives placedPointCount(shape), measured or remembered.
template <typename Shapes, typename PlacedPoints>
void checkOutlines(const Shapes& shapes, const QList<EmbroideryShape>& artwork, const PlacedPoints& placed)
{
    const auto eachShape = [&shapes, &artwork](const auto& visit) {
        for (qsizetype i = 0; i < shapes.size(); ++i)
            visit(shapes[i], false, i);
        for (qsizetype i = 0; i < artwork.size(); ++i)
            visit(artwork[i], true, i);
    };
    // Both lists share one allowance: 4000 shapes with 1000 in the artwork pass, one more in
    // either list fails.
    if (shapes.size() + artwork.size() > maximumObjects)
        fail("The project exceeds the supported outline size.");

    // The untransformed points are totalled first, so an oversized outline is refused before any
    // shape is placed.
    qsizetype rawPoints = 0;
    eachShape([&rawPoints](const EmbroideryShape& shape, bool, qsizetype) { rawPoints += shape.canonicalPointCount(); });
    if (rawPoints > maximumOutlinePoints)
        fail("The project exceeds the supported outline size.");

    qsizetype sampled = 0;
    eachShape([&sampled, &placed](const EmbroideryShape& shape, bool inArtwork, qsizetype index) {
        // Checked before the shape is placed, so a non-finite number is reported as a coordinate
        // failure with this sentence and not by whatever the placement would throw.
        for (double value : {shape.offsetX, shape.offsetY, shape.rotation, shape.scaleX, shape.scaleY, shape.spacing,
                             shape.angle})
            if (!std::isfinite(value))
                failCoordinate("The project contains invalid outline coordinates.");
        sampled += placed(shape, inArtwork, index);
        // Tested after each shape, not at the end: with 150,000 points and then 60,000, the total
        // of 210,000 stops the walk and later shapes are never transformed.
        if (sampled > maximumOutlinePoints)
            fail("The project exceeds the supported sampled outline size.");
    });
}

qsizetype measuredNow(const EmbroideryShape& shape, bool, qsizetype) { return placedPointCount(shape); }

// Used for size, coordinate and colour failures alike, so the text does not tell them apart; only
// the exception type does.
const char* const invalidStitchPlan = "The project contains an invalid or oversized stitch plan.";

// What the plan check finds in a run of commands: the first failure, in order.
enum class PlanVerdict : quint8 { unknown, passes, coordinate, other };

PlanVerdict planVerdict(std::span<const StitchPoint> commands)
{
    for (const StitchPoint& p : commands) {
        // The negated comparisons also catch NaN.
        if (!(std::fabs(p.x) <= maximumCoordinateMM) || !(std::fabs(p.y) <= maximumCoordinateMM))
            return PlanVerdict::coordinate;
        // Both ends are allowed, 0 and 1000. The coordinates are tested first, so a command wrong
        // in both ways counts as a coordinate failure.
        if (p.colorIndex < 0 || p.colorIndex > maximumColorIndex)
            return PlanVerdict::other;
    }
    return PlanVerdict::passes;
}

void failPlan(PlanVerdict verdict)
{
    // Returns quietly for a passing verdict, and also for unknown, so callers must have a real
    // verdict before they ask.
    if (verdict == PlanVerdict::coordinate)
        failCoordinate(invalidStitchPlan);
    if (verdict == PlanVerdict::other)
        fail(invalidStitchPlan);
}

void checkStitchPlan(const QList<StitchPoint>& plan)
{
    if (plan.size() > maximumStitchPoints)
        fail(invalidStitchPlan);
    failPlan(planVerdict(std::span<const StitchPoint>(plan.constData(), size_t(plan.size()))));
}

// The same check for commands held in chunks: each chunk is a run of the commands in order.
void checkStitchPlan(const StitchList& plan)
{
    if (plan.size() > maximumStitchPoints)
        fail(invalidStitchPlan);
    // Starts as passing so that a plan without commands is accepted.
    PlanVerdict verdict = PlanVerdict::passes;
    plan.forEachSpan([&verdict](std::span<const StitchPoint> commands, qsizetype) {
        verdict = planVerdict(commands);
        // False ends the walk at the first bad run. Going on would let a later passing run
        // overwrite the verdict.
        return verdict == PlanVerdict::passes;
    });
    failPlan(verdict);
}

} // namespace

void validateContent(const QList<EmbroideryShape>& shapes, const std::optional<PreservedArtwork>& retainedArtwork,
                     const std::optional<QList<StitchPoint>>& needleCommands)
{
    checkOutlines(shapes, artworkShapes(retainedArtwork), measuredNow);
    if (needleCommands)
        checkStitchPlan(*needleCommands);
}

void validateContent(const ShapeList& shapes, const std::optional<PreservedArtwork>& retainedArtwork,
                     const std::optional<QList<StitchPoint>>& needleCommands)
{
    checkOutlines(shapes, artworkShapes(retainedArtwork), measuredNow);
    if (needleCommands)
        checkStitchPlan(*needleCommands);
}

ContentCheck::Measured ContentCheck::measured(const EmbroideryShape& shape)
{
    // The placed count stays unmeasured here because placing can throw. Left to checkOutlinesOf,
    // that error comes up in its turn, after the size checks.
    Measured m;
    m.points = shape.canonicalPointCount();
    for (double value : {shape.offsetX, shape.offsetY, shape.rotation, shape.scaleX, shape.scaleY, shape.spacing,
                         shape.angle})
        m.finite = m.finite && std::isfinite(value);
    return m;
}

void ContentCheck::checkOutlinesOf(const ShapeList& shapes, const std::optional<PreservedArtwork>& retainedArtwork)
{
    // Must come first: it lines m_measured up with `shapes`, and the loops below pair the two by
    // index.
    follow(shapes);
    const QList<EmbroideryShape>& artwork = artworkShapes(retainedArtwork);
    // The artwork is remembered as a whole, unlike the shapes: once the list is no longer the
    // shared one, all of it is measured again. Holding m_artwork makes a writer detach, so a list
    // still shared has unchanged contents.
    if (!artwork.isSharedWith(m_artwork) || artwork.size() != m_artwork.size()) {
        m_artwork = artwork;
        m_artworkMeasured.clear();
        m_artworkMeasured.reserve(size_t(artwork.size()));
        for (const EmbroideryShape& shape : artwork)
            m_artworkMeasured.push_back(measured(shape));
    }
    // checkOutlines() over what is remembered of each shape: the same checks in the same
    // order, so the same failure first.
    if (shapes.size() + artwork.size() > maximumObjects)
        fail("The project exceeds the supported outline size.");
    qsizetype rawPoints = 0;
    for (const Measured& m : m_measured)
        rawPoints += m.points;
    for (const Measured& m : m_artworkMeasured)
        rawPoints += m.points;
    if (rawPoints > maximumOutlinePoints)
        fail("The project exceeds the supported outline size.");
    qsizetype sampled = 0;
    const auto sample = [&sampled](Measured& m, const EmbroideryShape& shape) {
        if (!m.finite)
            failCoordinate("The project contains invalid outline coordinates.");
        // The reference writes the count back into the remembered entry. If placing throws, the
        // entry stays unmeasured, so the next check places the shape again and fails again instead
        // of accepting it.
        if (m.placed == unmeasured)
            m.placed = placedPointCount(shape);
        sampled += m.placed;
        if (sampled > maximumOutlinePoints)
            fail("The project exceeds the supported sampled outline size.");
    };
    for (qsizetype i = 0; i < shapes.size(); ++i) {
        Measured& m = m_measured[size_t(i)];
        // The shape is read only when its placed points are not known yet.
        if (m.finite && m.placed != unmeasured) {
            sampled += m.placed;
            if (sampled > maximumOutlinePoints)
                fail("The project exceeds the supported sampled outline size.");
            continue;
        }
        sample(m, shapes[i]);
    }
    for (qsizetype i = 0; i < artwork.size(); ++i)
        sample(m_artworkMeasured[size_t(i)], artwork[i]);
}

void ContentCheck::validate(const ShapeList& shapes, const std::optional<PreservedArtwork>& retainedArtwork,
                            const std::optional<QList<StitchPoint>>& needleCommands)
{
    checkOutlinesOf(shapes, retainedArtwork);
    if (needleCommands)
        checkStitchPlan(*needleCommands);
}

void ContentCheck::validate(const ShapeList& shapes, const std::optional<PreservedArtwork>& retainedArtwork,
                            const std::optional<StitchList>& needleCommands)
{
    checkOutlinesOf(shapes, retainedArtwork);
    if (needleCommands)
        checkCommands(*needleCommands);
}

void ContentCheck::checkCommands(const StitchList& commands)
{
    // Refused before the list is remembered, so an oversized list leaves the kept verdicts as they
    // were.
    if (commands.size() > maximumStitchPoints)
        fail(invalidStitchPlan);
    if (!commands.isSharedWith(m_commands)) {
        // Only the verdicts on this list's chunks are kept: an edit's candidate and the
        // content it came from share all but a few.
        QHash<const void*, quint8> verdicts;
        verdicts.reserve(commands.chunkCount());
        for (qsizetype k = 0; k < commands.chunkCount(); ++k) {
            const void* identity = commands.chunkIdentity(k);
            // A chunk not seen before yields unknown, which planVerdict never returns, so it
            // serves as the mark for "not checked yet".
            quint8 verdict = m_chunkVerdicts.value(identity, quint8(PlanVerdict::unknown));
            if (verdict == quint8(PlanVerdict::unknown))
                verdict = quint8(planVerdict(commands.chunk(k)));
            verdicts.insert(identity, verdict);
        }
        m_chunkVerdicts = std::move(verdicts);
        m_commands = commands;
    }
    // Failing verdicts are kept too, so this walk runs even for a list already known: a rejected
    // list is rejected again without reading its commands. Going in chunk order reports the
    // earliest failure, as checkStitchPlan does.
    for (qsizetype k = 0; k < commands.chunkCount(); ++k)
        failPlan(PlanVerdict(m_chunkVerdicts.value(commands.chunkIdentity(k))));
}

void ContentCheck::follow(const ShapeList& shapes)
{
    if (shapes.isSharedWith(m_shapes))
        return;
    // The shapes before and after the changed stretch are shared with those last checked.
    const qsizetype was = m_shapes.size(), now = shapes.size();
    // Only the middle stretch is replaced. With 10 shapes and the one at index 4 changed, head is
    // 4 and tail 5: entry 4 is erased, shape 4 is measured, and its entry goes back in at 4. For a
    // shape appended to 10, head is 10 and tail 0, so nothing is erased and only index 10 is
    // measured.
    const auto [head, tail] = shapes.sharedEnds(m_shapes);
    m_measured.erase(m_measured.begin() + head, m_measured.begin() + (was - tail));
    std::vector<Measured> stretch;
    stretch.reserve(size_t(now - head - tail));
    for (qsizetype i = head; i < now - tail; ++i)
        stretch.push_back(measured(shapes[i]));
    m_measured.insert(m_measured.begin() + head, stretch.begin(), stretch.end());
    m_shapes = shapes;
}

bool isCoordinateFailure(const std::exception& error)
{
    // Covers the checks made here; the geometry error below comes from placing an outline. A
    // command at x = 100,001 and one with colour 1001 throw the same sentence, but only the first
    // gives true.
    if (dynamic_cast<const CoordinateFailure*>(&error))
        return true;
    const auto* geometry = dynamic_cast<const GeometryError*>(&error);
    return geometry && geometry->kind() == GeometryError::Kind::invalid;
}

namespace {

// validate() with `checkContent` in place of the outline and needle-command checks.
template <typename CheckContent>
void validateProject(const ProjectFile& project, CheckContent checkContent)
{
    if (project.aiTasks)
        checkAITasks(*project.aiTasks);
    if (project.version < 1 || project.version > 4)
        fail("This project requires a newer version of Tavolin Vantor.");
    checkContent();
    // Read in full on each call, even when a ContentCheck handles the rest, since that remembers
    // only the design's own commands.
    if (project.retainedStitchEdits)
        checkStitchPlan(project.retainedStitchEdits->stitches);
    if (project.revisions) {
        qsizetype storage = 0;
        for (const ProjectRevision& r : *project.revisions)
            storage += r.projectData.size();
        // Adds up the revisions' bytes as held in memory. Unlike the count limits, reaching this
        // one exactly already fails.
        if (storage >= revisionStorageLimitBytes)
            fail("Project revision storage exceeds the supported size.");
    }
}

} // namespace

void validate(const ProjectFile& project)
{
    validateProject(project, [&] {
        checkOutlines(project.shapes, artworkShapes(project.retainedArtwork), measuredNow);
        if (project.importedStitches)
            checkStitchPlan(*project.importedStitches);
    });
}

void validate(const ProjectFile& project, ContentCheck& content)
{
    validateProject(project, [&] { content.validate(project.shapes, project.retainedArtwork, project.importedStitches); });
}

} // namespace ProjectValidation
