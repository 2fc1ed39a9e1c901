/*
 * Turns a design, its stitches and its AI task records into the JSON description sent with an edit
 * request. The context builder first refuses designs it cannot describe, then fills in one entry
 * per visible object, the machine figures, the usable hoop and the earlier conversation. Outline
 * analysis draws on a point budget shared by the objects, so later or complex outlines may go
 * without hole and area figures. Fingerprints let the conversation tell an edit that still stands
 * from one that has been superseded. Nothing is kept between calls.
 */
#include "AIRequests/AIWorkspace.h"

#include <algorithm>
#include <cmath>


#include "Document/ProjectFile.h"
#include "Document/ProjectHistory.h"
#include "Engine/EmbroideryEngine.h"
#include "Engine/GenerationPreflight.h"
#include "Engine/MachineAnalysis.h"
#include "Model/BezierGeometry.h"
#include "Model/GeometryTools.h"
#include "Model/VantorError.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Text/Graphemes.h"

void VantorAIConversationMessage::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("content", content);
    w.member("role", role);
    w.endObject();
}

void VantorAIQualityContext::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("colors", colors);
    w.member("densityComplete", densityComplete);
    w.member("densityHotspots", densityHotspots);
    w.member("needleDensityLimit", needleDensityLimit);
    w.member("peakNeedleDensity", peakNeedleDensity);
    w.member("peakThreadDensity", peakThreadDensity);
    w.member("shortStitches", shortStitches);
    w.member("stitches", stitches);
    w.member("threadBlocks", threadBlocks);
    w.member("threadDensityLimit", threadDensityLimit);
    w.member("trims", trims);
    w.endObject();
}

void VantorAIHoopContext::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("heightMM", heightMM);
    w.member("widthMM", widthMM);
    w.endObject();
}

// The nested objects, history and quality figures write themselves through their own writers. A
// new field needs a line here as well as in the struct, or it never reaches the request.
void VantorAIWorkflowContext::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("heightMM", heightMM);
    w.member("history", history);
    w.member("hoop", hoop);
    w.member("jobFabric", jobFabric);
    w.member("kind", kind);
    w.member("objectCount", objectCount);
    w.member("objects", objects);
    w.member("quality", quality);
    w.member("requestedTarget", requestedTarget);
    w.member("scope", scope);
    w.member("stitchCapabilities", stitchCapabilities);
    w.member("widthMM", widthMM);
    w.endObject();
}

QByteArray VantorAIWorkflowContext::encoded() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

namespace {

VantorAIStitchContext stitchContext(const EmbroideryShape& shape)
{
    const StitchSettings settings = shape.effectiveSettings();
    VantorAIStitchContext c;
    const double length = settings.maxStitchLength;
    // The finite test has to come first, because a NaN would pass through both min and max
    // unchanged and make the JSON writer throw. A length of 9.5 becomes 7.0, 0.2 becomes 0.8, and
    // NaN or infinity becomes 3.0.
    c.maxStitchLengthMM = !std::isfinite(length) ? 3.0 : std::min(std::max(length, 0.8), 7.0);
    const double pull = settings.pullCompensation;
    c.pullCompensationMM = !std::isfinite(pull) ? 0.0 : std::min(std::max(pull, 0.0), 0.6);
    c.underlayStyle = rawValue(settings.underlayStyle);
    c.underlayEnabled = shape.underlay;
    c.fillPattern = rawValue(settings.fillPattern);
    // Held to 1 to 3: a stored 0 is reported as 1 and a stored 5 as 3.
    c.runningPasses = std::clamp<std::int64_t>(settings.runningPasses, 1, 3);
    c.hasSatinRails = shape.satinColumn.has_value();
    c.satinMode = settings.satinMode == StitchSettings::SatinMode::adaptive ? QStringLiteral("adaptive")
                                                                            : QStringLiteral("fixed");
    c.fabricProfile = settings.fabricProfile;
    return c;
}

// Taking the absolute value makes the result independent of the sign of the rail area, so that
// outer rings and holes can be subtracted as plain sizes.
double ringArea(const Contour& contour) { return std::abs(EmbroideryEngine::railArea(contour)); }

// Holes and stitched area of a placed outline, island by island.
std::pair<std::int64_t, double> outlineFigures(const QList<Contour>& placed)
{
    // The contours are wrapped in a throwaway shape because the separation works on shapes. They
    // are already placed, so no transform is copied over from the original.
    EmbroideryShape temporary;
    temporary.polygonContours = placed;
    std::int64_t holes = 0;
    double area = 0.0;
    for (const EmbroideryShape& island : GeometryTools::separated(temporary)) {
        qsizetype contours = 0;
        if (island.bezierContours) {
            try {
                contours = BezierGeometry::flatten(*island.bezierContours, 0.02, 100'000).size();
            } catch (const UserFacingError&) {
                // An island whose curves cannot be flattened adds no holes, but its area is still
                // attempted below.
                contours = 0;
            }
        } else {
            contours = island.polygonContours.size();
        }
        // One contour of each island is its outer edge and the rest count as holes: three contours
        // give two holes. The lower bound keeps an island without contours from subtracting one.
        holes += std::max<qsizetype>(contours - 1, 0);

        QList<Contour> rings;
        try {
            rings = island.validatedTransformedContours();
        } catch (const UserFacingError&) {
            // Only the area of this island is lost; its holes have already been counted.
            continue;
        }
        if (rings.isEmpty())
            continue;
        // The first ring is taken as the outer edge and the others are cut out of it. An outer
        // ring of 100 with holes of 10 and 5 leaves 85.
        double islandArea = ringArea(rings.front());
        for (qsizetype i = 1; i < rings.size(); ++i)
            islandArea -= ringArea(rings[i]);
        area += islandArea;
    }
    // Written as a negated comparison so that NaN, as well as a negative sum, ends up as zero.
    if (!(area >= 0.0))
        area = 0.0;
    return {holes, area};
}

// Gives the same form as the lower-cased identifiers of the task records, without braces, so that
// the set lookup in the history can match them.
QString lowerID(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toLower(); }

} // namespace

VantorAIWorkflowContext VantorAIWorkspace::context(const QList<EmbroideryShape>& shapes, const QSet<QUuid>& selected,
                                                   const QString& target, const QString& kind,
                                                   const QList<VantorAITaskRecord>& tasks,
                                                   const QList<StitchPoint>& stitches, const MachineSettings& settings)
{
    // The preflight sees hidden shapes too, so a hidden one can also cause a refusal.
    if (const std::optional<QString> issue = GenerationPreflight::issue(shapes))
        throw VantorError(*issue);
    QList<EmbroideryShape> visible;
    for (const EmbroideryShape& shape : shapes) {
        if (shape.visible)
            visible.append(shape);
    }
    if (visible.isEmpty() || visible.size() > maximumVisibleObjects)
        throw VantorError(QStringLiteral("Open a design with visible editable regions first."));

    VantorAIWorkflowContext c;
    QList<Bounds2D> placedBounds;
    placedBounds.reserve(visible.size());
    for (const EmbroideryShape& shape : visible)
        placedBounds.append(shape.bounds());
    const Bounds2D all = Bounds2D::enclosingBounds(placedBounds);
    c.widthMM = all.maxX - all.minX;
    c.heightMM = all.maxY - all.minY;

    // The loop below fills in entry i from visible shape i, so the inventory has to hold one entry
    // per visible shape in the same order.
    c.objects = VantorAITargeting::inventory(visible, selected);
    qsizetype budget = outlinePointBudget;
    for (qsizetype i = 0; i < visible.size(); ++i) {
        // Checked once per object, so a cancelled request stops between outlines instead of
        // working through the whole design.
        Cancellation::checkCancelled();
        const EmbroideryShape& shape = visible[i];
        VantorAIObjectContext& object = c.objects[i];
        const Bounds2D& b = placedBounds[i];
        object.bounds = VantorAIObjectBounds{b.minX, b.minY, b.maxX - b.minX, b.maxY - b.minY};
        object.layerIndex = i;
        object.stitchType = rawValue(shape.stitchType);
        object.spacingMM = shape.spacing;
        object.angleDegrees = shape.angle;
        object.stitchSettings = stitchContext(shape);

        const QList<Contour> placed = shape.validatedTransformedContours();
        qsizetype points = 0;
        for (const Contour& contour : placed)
            points += contour.size();
        // An outline is analysed only if it passes its own limits and fits what is left of the
        // shared budget. With 100 points left, a 150-point outline is skipped at no cost, and a
        // later one of 80 points is still analysed, leaving 20. Skipped objects keep the hole and
        // area values the inventory gave them.
        if (placed.size() <= maximumAnalysedContours && points <= maximumAnalysedPoints && points <= budget) {
            budget -= points;
            const auto [holes, area] = outlineFigures(placed);
            object.holeCount = holes;
            object.areaMM2 = area;
        }
    }

    const MachineAnalysis::Result analysis = MachineAnalysis::analyze(stitches, settings);
    c.scope = selected.isEmpty() ? QStringLiteral("all") : QStringLiteral("selection");
    c.history = history(tasks, shapes);

    // Counted from the visible shapes, not from the stitches. Upper-casing makes #ff0000 and
    // #FF0000 one color.
    QSet<QString> colors;
    for (const EmbroideryShape& shape : visible)
        colors.insert(shape.colorHex.toUpper());
    c.quality.stitches = analysis.stitchCount;
    c.quality.trims = analysis.trimCount;
    c.quality.colors = colors.size();
    c.quality.shortStitches = analysis.tinyStitchCount;
    // Three color changes separate four blocks. A plan without stitches has none, so the extra one
    // must not be added there.
    c.quality.threadBlocks = analysis.stitchCount < 1 ? 0 : analysis.colorChangeCount + 1;
    c.quality.densityHotspots = analysis.density.hotspotCount;
    c.quality.peakNeedleDensity = analysis.density.peakPenetrations;
    c.quality.peakThreadDensity = analysis.density.peakThreadMM;
    c.quality.densityComplete = analysis.density.complete;
    c.quality.needleDensityLimit = settings.densityNeedleLimit.value_or(16.0);
    c.quality.threadDensityLimit = settings.densityThreadLimit.value_or(8.0);

    // The margin comes off both sides: a 310 mm side with a 3 mm margin leaves 304 mm. A margin
    // wider than half the side leaves zero.
    const auto usable = [](double side, double margin) {
        const double value = side - 2.0 * margin;
        return value >= 0.0 ? value : 0.0; // negative or not a number
    };
    c.hoop = VantorAIHoopContext{usable(settings.hoopWidth, settings.margin), usable(settings.hoopHeight, settings.margin)};
    c.kind = kind;
    c.requestedTarget = target;
    c.objectCount = visible.size();
    c.stitchCapabilities = QStringList{"adaptive_satin", "density_diagnostics", "fabric_profiles"};
    c.jobFabric = rawValue(settings.fabric);
    return c;
}

QList<VantorAIConversationMessage> VantorAIWorkspace::history(const QList<VantorAITaskRecord>& tasks,
                                                             const QList<EmbroideryShape>& shapes)
{
    // Computed once for the whole list and covering the hidden shapes as well, since the caller
    // passes the unfiltered design.
    const QString outlines = ProjectFingerprint::outlines(shapes);
    QSet<QString> ids;
    for (const EmbroideryShape& shape : shapes)
        ids.insert(lowerID(shape.id));

    QList<VantorAIConversationMessage> messages;
    // With nine tasks the loop starts at index 3, with four at index 0. Each task adds two
    // messages, so the history holds at most twelve.
    const qsizetype first = std::max<qsizetype>(tasks.size() - 6, 0);
    for (qsizetype t = first; t < tasks.size(); ++t) {
        const VantorAITaskRecord& task = tasks[t];
        messages.append({QStringLiteral("user"), Graphemes::prefix(task.prompt, 2'000)});

        const bool applied = task.status == QLatin1String("Applied");
        QString content = QStringLiteral("Local result: ") + task.status + QStringLiteral(". ");
        if (applied) {
            // An applied task counts as confirmed only if it recorded a fingerprint and that still
            // matches the present outlines. Without one it is described as historical, so the
            // model is not told that an undone edit is in place.
            content += task.resultFingerprint && ProjectFingerprint::matches(*task.resultFingerprint, outlines)
                ? QStringLiteral("Confirmed in the current design. ")
                : QStringLiteral("Historical result in another copy or an earlier design state; do not assume it "
                                 "remains applied. ");
        }
        content += task.summary ? Graphemes::prefix(*task.summary, 500) : QStringLiteral("No confirmed changes.");
        if (task.affectedObjectIDs) {
            QStringList present;
            for (const QString& id : *task.affectedObjectIDs) {
                const QString lower = id.toLower();
                if (ids.contains(lower))
                    present.append(lower);
            }
            // Objects deleted since then are left out, and at most twelve of the remaining
            // identifiers are named.
            if (!present.isEmpty())
                content += QStringLiteral(" Referenced objects still present: ") + present.mid(0, 12).join(QLatin1Char(','));
        }
        if (applied && task.workflow) {
            qsizetype length = Graphemes::count(content);
            for (const VantorAIOperation& operation : task.workflow->operations) {
                QByteArray json;
                try {
                    JsonWriter w;
                    operation.parameters.writeJson(w);
                    json = w.take();
                } catch (const JsonEncodingError&) {
                    // A recipe whose parameters cannot be written as JSON is dropped by itself;
                    // the message and the other recipes go on.
                    continue;
                }
                const QString recipe = QStringLiteral(" Historical recipe ") + operation.kind
                    + QStringLiteral(" targeting ") + operation.target + QStringLiteral(": ")
                    + QString::fromUtf8(json) + QStringLiteral(".");
                const qsizetype recipeLength = Graphemes::count(recipe);
                // Recipes are added whole or not at all, since a cut one would hold broken JSON.
                // At 1,800 characters a recipe of 200 is passed over, but a following one of 100
                // still fits and brings the length to 1,900.
                if (length + recipeLength <= 1'950) {
                    content += recipe;
                    length += recipeLength;
                }
            }
        }
        messages.append({QStringLiteral("assistant"), content});
    }
    return messages;
}

QString VantorAIWorkspace::fingerprint(const ProjectFile& project)
{
    // The resets below act on this copy, so the caller's project keeps its revisions and tasks.
    // The writing callback borrows the copy by reference and must not run after this function
    // returns.
    ProjectFile copy = project;
    copy.revisions.reset();
    copy.aiTasks.reset();
    // The text is hashed block by block as it is written: a design with a large image
    // and a million stitches never has its whole text in memory.
    return ProjectFingerprint::streamed([&copy](JsonWriter& w) { copy.writeJson(w); });
}
