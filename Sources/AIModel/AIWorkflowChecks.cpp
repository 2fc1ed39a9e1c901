// The helpers of the workflow application: pattern regrouping, the design limits checked
// around every step, the step summaries and the plans handed to targeting and the fill.
#include "AIWorkflowEditing.h"

#include <algorithm>
#include <cmath>

#include "AIModel/AIEditing.h"
#include "AIModel/PathCleaning.h"
#include "Engine/GenerationPreflight.h"
#include "Model/BezierGeometry.h"
#include "Model/GeometryTools.h"
#include "Model/VantorError.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Core/NumberFormat.h"
#include "Platform/Geometry/PathOps.h"
#include "Platform/Json/TextCodec.h"

namespace VantorAIWorkflowEditing {

namespace {

// Stands between a source name and its layer ending; parsePatternLayerName uses it both to
// recognise the ending and to build the group key.
const QString kSeparator = QStringLiteral(" \u00B7 ");

[[noreturn]] void tooManyDetails()
{
    throw VantorError(
        QStringLiteral("This workflow creates too many editable details. Use a larger pattern scale or fewer objects."));
}

QString objectsText(qsizetype count)
{
    return NumberFormat::counted(count, QStringLiteral("object"), QStringLiteral("objects"));
}

// The fallback should equal the value the edit itself uses when the parameter is absent, or the
// summary would report another number.
QString oneDecimal(const std::optional<double>& value, double fallback = 0.0)
{
    return NumberFormat::fixed(value.value_or(fallback), 1);
}

// Absent settings and present ones count as different, even if the present ones hold default
// values.
bool sameSettings(const std::optional<StitchSettings>& a, const std::optional<StitchSettings>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || *a == *b;
}

// The joined shape keeps the base layer's properties, so whatever would be lost silently from the
// pattern layer has to agree first. Colour and angle are not compared; the base's are kept.
bool compatibleLayers(const EmbroideryShape& a, const EmbroideryShape& b)
{
    return a.visible == b.visible && a.locked == b.locked && a.stitchType == StitchType::fill
        && b.stitchType == StitchType::fill && a.spacing == b.spacing && a.underlay == b.underlay
        && sameSettings(a.stitchSettings, b.stitchSettings);
}

} // namespace

// "Rose · zebra base" gives source name "Rose", key "Rose · zebra" and role "base". The match is
// case-sensitive and removes only the last ending, so a name carrying two endings keeps the inner
// one.
std::optional<PatternLayerName> parsePatternLayerName(const QString& name)
{
    static const char* const patternWords[] = {"cow", "snake", "zebra", "leopard"};
    static const char* const roleWords[] = {"base", "pattern"};
    for (const char* word : patternWords) {
        for (const char* role : roleWords) {
            const QString ending = kSeparator + QLatin1StringView(word) + QLatin1Char(' ') + QLatin1StringView(role);
            if (name.endsWith(ending)) {
                PatternLayerName parsed;
                parsed.sourceName = name.left(name.size() - ending.size());
                parsed.patternKey = parsed.sourceName + kSeparator + QLatin1StringView(word);
                parsed.layerRole = QLatin1StringView(role);
                return parsed;
            }
        }
    }
    return std::nullopt;
}

// Joins each targeted base and pattern pair back into one shape, so that a new pattern covers the
// whole region and not one colour of the old one. Untargeted shapes pass through unchanged.
PatternRegrouping regroupPatterns(const QList<EmbroideryShape>& shapes, const QSet<QUuid>& ids)
{
    // Parse every name once; the groups are looked up by key instead of rescanning the list.
    QList<std::optional<PatternLayerName>> parsed;
    parsed.reserve(shapes.size());
    // Groups cover all shapes, not just the targeted ones, so a half that was not targeted is
    // still found and refused. Indices are appended in ascending layer order.
    QHash<QString, QList<qsizetype>> groups;
    for (qsizetype i = 0; i < shapes.size(); ++i) {
        parsed.append(parsePatternLayerName(shapes[i].name));
        if (parsed.last())
            groups[parsed.last()->patternKey].append(i);
    }

    PatternRegrouping result;
    QSet<QUuid> consumed;
    QHash<QUuid, EmbroideryShape> joined;
    for (qsizetype t = 0; t < shapes.size(); ++t) {
        const EmbroideryShape& target = shapes[t];
        // Once a pair is joined both halves are consumed, so meeting the second half later does
        // nothing.
        if (!ids.contains(target.id) || consumed.contains(target.id))
            continue;
        Cancellation::checkCancelled();
        if (!parsed[t]) {
            // A shape without a layer ending stands for itself, which gives the caller one uniform
            // map.
            result.sourceIDs[target.id] = {target.id};
            continue;
        }
        const PatternLayerName& name = *parsed[t];
        // value() returns a temporary list; binding it to a const reference keeps it alive for
        // this iteration.
        const QList<qsizetype>& group = groups.value(name.patternKey);
        const auto incomplete = [&name] {
            return VantorError(QStringLiteral("Select both complete, compatible colors of \u2018") + name.sourceName
                               + QStringLiteral("\u2019 to replace its pattern. No edits were applied."));
        };
        // A lone half is refused, and so are three or more layers sharing one key, because the
        // pairing would be ambiguous.
        if (group.size() != 2)
            throw incomplete();
        const qsizetype first = group[0], second = group[1];
        const QString& roleA = parsed[first]->layerRole;
        const QString& roleB = parsed[second]->layerRole;
        // The parser yields only two roles, so two different ones mean exactly one base and one
        // pattern.
        if (roleA == roleB || !ids.contains(shapes[first].id) || !ids.contains(shapes[second].id)
            || !compatibleLayers(shapes[first], shapes[second]))
            throw incomplete();
        const qsizetype baseIndex = roleA == QLatin1StringView("base") ? first : second;
        const qsizetype patternIndex = baseIndex == first ? second : first;
        // Joining moves the pattern layer to the base's position, which would reorder it against
        // anything in between. With layers at 3 and 5, an untargeted shape at 4 refuses the edit.
        for (qsizetype k = first; k <= second; ++k)
            if (!ids.contains(shapes[k].id))
                throw VantorError(QStringLiteral("The pattern layers are interleaved with protected artwork. Keep their "
                                                 "layers together before replacing the pattern."));

        const EmbroideryShape& base = shapes[baseIndex];
        // Each layer is resolved to its own even-odd region first, so holes are settled before the
        // two are united.
        const GeometryPath baseRegion = PathCleaning::evenOddRegion(base.path());
        const GeometryPath patternRegion = PathCleaning::evenOddRegion(shapes[patternIndex].path());
        const GeometryPath united = PathCleaning::cleaned(
            PathOps::unite(baseRegion, PathOps::FillRule::evenOdd, patternRegion, PathOps::FillRule::evenOdd));
        Cancellation::checkCancelled();

        // Copying the base keeps its identifier, colour and stitch properties. What described the
        // old outline is replaced or cleared below, since polygons, placement, rails or lettering
        // left behind would no longer fit the united region.
        EmbroideryShape whole = base;
        whole.name = name.sourceName;
        whole.bezierContours = BezierGeometry::fromPath(united);
        whole.polygonContours.clear();
        GeometryTools::resetPlacement(whole);
        whole.satinColumn.reset();
        whole.lettering.reset();
        joined.insert(base.id, whole);
        // Both old identifiers are kept under the base's, so the caller can map either of them to
        // whatever replaces the pair.
        result.sourceIDs[base.id] = {shapes[first].id, shapes[second].id};
        consumed.insert(shapes[first].id);
        consumed.insert(shapes[second].id);
    }

    result.shapes.reserve(shapes.size());
    for (const EmbroideryShape& shape : shapes) {
        // The joined map must be asked first: the base is consumed as well and would otherwise be
        // dropped along with its pattern layer.
        if (auto it = joined.constFind(shape.id); it != joined.constEnd())
            result.shapes.append(*it);
        else if (!consumed.contains(shape.id))
            result.shapes.append(shape);
    }
    for (auto it = result.sourceIDs.constBegin(); it != result.sourceIDs.constEnd(); ++it)
        result.ids.insert(it.key());
    return result;
}

// Runs on the input and again after each step. Size limits and the preflight see all shapes, while
// the contour and coordinate checks skip hidden ones.
void checkGeometry(const QList<EmbroideryShape>& shapes)
{
    if (!VantorAIEditing::withinResultLimits(shapes))
        tooManyDetails();

    QList<Bounds2D> boxes;
    for (const EmbroideryShape& shape : shapes) {
        if (!shape.visible)
            continue;
        Cancellation::checkCancelled();
        try {
            // Called only for its exception; a geometry failure is passed on as a VantorError with
            // the same message.
            shape.validatedTransformedContours();
        } catch (const GeometryError& error) {
            throw VantorError(error.message());
        }
        const Bounds2D box = shape.bounds();
        // Each edge may lie up to 10,000 mm from the origin. Finiteness is tested separately
        // because a NaN would pass the comparison.
        for (double v : {box.minX, box.minY, box.maxX, box.maxY})
            if (!std::isfinite(v) || std::fabs(v) > 10000.0)
                throw VantorError(QStringLiteral("A workflow edit would move the design outside its coordinate limits."));
        boxes.append(box);
    }
    const Bounds2D design = Bounds2D::enclosingBounds(boxes);
    const double w = design.width(), h = design.height();
    // NaN > 2000.0 is false, so the NaN tests are needed for an undefined size to be refused.
    if (std::isnan(w) || std::isnan(h) || w > 2000.0 || h > 2000.0)
        throw VantorError(QStringLiteral("This workflow exceeds the 2,000 mm design limit."));
    if (std::optional<QString> issue = GenerationPreflight::issue(shapes))
        throw VantorError(*issue);
    Cancellation::checkCancelled();
}

// Built from the requested parameters and the number of targets, not from the outcome; rotating
// two objects by 15 gives "Rotate 2 objects by 15.0°."
QString localSummary(const VantorAIOperation& operation, qsizetype count)
{
    const VantorAIOperationParameters& p = operation.parameters;
    const QString& kind = operation.kind;
    const QString objects = objectsText(count);
    if (kind == QLatin1StringView("pattern"))
        return QStringLiteral("Apply ") + p.pattern.value_or(QString()) + QStringLiteral(" pattern to ") + objects
            + QLatin1Char('.');
    if (kind == QLatin1StringView("recolor"))
        return QStringLiteral("Set ") + objects + QStringLiteral(" to ") + p.baseColor.value_or(QString())
            + QLatin1Char('.');
    if (kind == QLatin1StringView("resize"))
        return QStringLiteral("Resize ") + objects + QStringLiteral(" proportionally within the requested dimensions.");
    if (kind == QLatin1StringView("rotate"))
        return QStringLiteral("Rotate ") + objects + QStringLiteral(" by ") + oneDecimal(p.rotationDegrees)
            + QStringLiteral("\u00B0.");
    if (kind == QLatin1StringView("move"))
        return QStringLiteral("Move ") + objects + QStringLiteral(" by ") + oneDecimal(p.dxMM) + QStringLiteral(", ")
            + oneDecimal(p.dyMM) + QStringLiteral(" mm.");
    if (kind == QLatin1StringView("mirror"))
        return QStringLiteral("Mirror ") + objects
            + (p.axis == QStringLiteral("horizontal") ? QStringLiteral(" horizontally.") : QStringLiteral(" vertically."));
    if (kind == QLatin1StringView("duplicate"))
        return QStringLiteral("Create ") + NumberFormat::counted(count, QStringLiteral("offset copy"), QStringLiteral("offset copies"))
            + QLatin1Char('.');
    // The 1.0 matches the width editOutline uses when none is given.
    if (kind == QLatin1StringView("outline"))
        return QStringLiteral("Add ") + oneDecimal(p.outlineWidthMM, 1.0) + QStringLiteral(" mm stitched outlines to ")
            + objects + QLatin1Char('.');
    if (kind == QLatin1StringView("stitch_settings"))
        return QStringLiteral("Update stitch settings on ") + objects + QLatin1Char('.');
    if (kind == QLatin1StringView("fabric_preset")) {
        // An unknown fabric would leave the title empty, but the edit step throws for it before
        // the summary is written.
        const std::optional<FabricPreset> preset = fabric(p.fabric);
        const QString title = preset ? rawValue(*preset).toLower() : QString();
        return QStringLiteral("Apply ") + title + QStringLiteral(" settings to ") + objects + QLatin1Char('.');
    }
    if (kind == QLatin1StringView("sequence"))
        return QStringLiteral("Move ") + objects + QStringLiteral(" to sew ") + p.sequencePosition.value_or(QString())
            + QLatin1Char('.');
    // Reached only if a kind is added to the edit step without its own sentence here.
    return QStringLiteral("Update ") + objects + QLatin1Char('.');
}

// Serves two purposes: with `pattern` false the plan only carries a target for resolve, with true
// it also describes the fill.
VantorAIPlan plan(const VantorAIOperationParameters& parameters, const QString& target, const QSet<QUuid>& ids,
                  bool pattern)
{
    VantorAIPlan p;
    p.summary = QStringLiteral("Local workflow operation");
    p.pattern = pattern ? parameters.pattern.value_or(QStringLiteral("none")) : QStringLiteral("none");
    p.baseColor = parameters.baseColor.value_or(QStringLiteral("#A8A8A8"));
    p.accentColor = parameters.accentColor.value_or(QStringLiteral("#111111"));
    p.scaleMM = parameters.scaleMM.value_or(8.0);
    // A fixed default seed makes a request without one give the same pattern each time.
    p.seed = parameters.seed.value_or(4321);
    if (pattern) {
        p.spacingMM = parameters.spacingMM;
        p.angleDegrees = parameters.angleDegrees;
    }
    p.recolor = false;
    p.target = target;
    // Sorted so that equal sets always give equal plans.
    QStringList texts;
    texts.reserve(ids.size());
    for (const QUuid& id : ids)
        texts.append(TextCodec::uuidText(id));
    std::sort(texts.begin(), texts.end());
    p.targetObjectIDs = texts;
    return p;
}

} // namespace VantorAIWorkflowEditing
