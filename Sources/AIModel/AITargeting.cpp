/*
 * Turns the request-context records into JSON and back, describes a design's visible shapes, and
 * decides which shapes an AI plan may change. The role derived from a shape's name feeds both the
 * description and the check, so a plan is judged by the same role it was told. Resolving starts
 * from the plan's target word, narrows the candidates to the listed identifiers, and then lets the
 * selection and the locks refuse the result. Refusals are thrown as a whole, and the shapes
 * themselves are only read.
 */
#include "AITargeting.h"

#include <QRegularExpression>

#include "AIModel/VantorAIPlan.h"
#include "Model/VantorError.h"
#include "Platform/Text/Graphemes.h"
#include "Platform/Core/NumberFormat.h"
#include "Platform/Json/TextCodec.h"

// Request context records

void VantorAIObjectBounds::writeJson(JsonWriter& w) const
{
    // Members go out in alphabetical order in these writers, not in declaration order; keep that
    // order when adding one.
    w.beginObject();
    w.member("height", height);
    w.member("minX", minX);
    w.member("minY", minY);
    w.member("width", width);
    w.endObject();
}

VantorAIObjectBounds VantorAIObjectBounds::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "bounds");
    // The braces fill the struct by position, so these reads must follow the declaration order
    // minX, minY, width, height.
    return VantorAIObjectBounds{Json::requiredDouble(v, "minX"), Json::requiredDouble(v, "minY"),
                                Json::requiredDouble(v, "width"), Json::requiredDouble(v, "height")};
}

void VantorAIStitchContext::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("fabricProfile", fabricProfile);
    w.member("fillPattern", fillPattern);
    w.member("hasSatinRails", hasSatinRails);
    w.member("maxStitchLengthMM", maxStitchLengthMM);
    w.member("pullCompensationMM", pullCompensationMM);
    w.member("runningPasses", runningPasses);
    w.member("satinMode", satinMode);
    w.member("underlayEnabled", underlayEnabled);
    w.member("underlayStyle", underlayStyle);
    w.endObject();
}

VantorAIStitchContext VantorAIStitchContext::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "stitchSettings");
    VantorAIStitchContext c;
    // The seven required members overwrite the struct's defaults, so 3.0 mm and one pass only
    // matter for a context built in code.
    c.maxStitchLengthMM = Json::requiredDouble(v, "maxStitchLengthMM");
    c.pullCompensationMM = Json::requiredDouble(v, "pullCompensationMM");
    c.underlayStyle = Json::requiredString(v, "underlayStyle");
    c.underlayEnabled = Json::requiredBool(v, "underlayEnabled");
    c.fillPattern = Json::requiredString(v, "fillPattern");
    c.runningPasses = Json::requiredInt(v, "runningPasses");
    c.hasSatinRails = Json::requiredBool(v, "hasSatinRails");
    c.satinMode = Json::optionalString(v, "satinMode");
    c.fabricProfile = Json::optionalString(v, "fabricProfile");
    return c;
}

void VantorAIObjectContext::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("angleDegrees", angleDegrees);
    w.member("areaMM2", areaMM2);
    w.member("bounds", bounds);
    w.member("colorHex", colorHex);
    w.member("holeCount", holeCount);
    w.member("id", id);
    w.member("layerIndex", layerIndex);
    w.member("locked", locked);
    w.member("name", name);
    w.member("role", role);
    w.member("selected", selected);
    w.member("spacingMM", spacingMM);
    w.member("stitchSettings", stitchSettings);
    w.member("stitchType", stitchType);
    w.endObject();
}

VantorAIObjectContext VantorAIObjectContext::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "object");
    VantorAIObjectContext c;
    c.id = Json::requiredString(v, "id");
    c.name = Json::requiredString(v, "name");
    c.role = Json::requiredString(v, "role");
    c.locked = Json::requiredBool(v, "locked");
    c.selected = Json::requiredBool(v, "selected");
    c.colorHex = Json::requiredString(v, "colorHex");
    // The members read as optional from here on are the ones inventory leaves unset, so a basic
    // entry needs none of them.
    c.bounds = Json::optionalRecord<VantorAIObjectBounds>(v, "bounds");
    c.layerIndex = Json::optionalInt(v, "layerIndex");
    c.stitchType = Json::optionalString(v, "stitchType");
    c.spacingMM = Json::optionalDouble(v, "spacingMM");
    c.angleDegrees = Json::optionalDouble(v, "angleDegrees");
    c.holeCount = Json::optionalInt(v, "holeCount");
    c.areaMM2 = Json::optionalDouble(v, "areaMM2");
    c.stitchSettings = Json::optionalRecord<VantorAIStitchContext>(v, "stitchSettings");
    return c;
}

// Targeting

namespace VantorAITargeting {

// The first matching rule wins: outline suffix, then background words, then border words, and
// "artwork" for everything else, including an empty name.
QString role(const EmbroideryShape& shape)
{
    // Outlines made by the outline edit end this way ("Badge · 1.5 mm outline").
    static const QRegularExpression outlineSuffix(QStringLiteral(" \u00B7 [0-9.]+ mm outline$"));
    // The suffix pattern and the word lists are lower case, so the name has to be lowered before
    // either is tried.
    const QString name = shape.name.toLower();
    // Tested before the words so that "Background · 1.0 mm outline" counts as a border and a later
    // background edit leaves it alone.
    if (outlineSuffix.match(name).hasMatch())
        return QStringLiteral("border");
    // Matches parts of words too: "Framed rose" contains "frame" and becomes a border.
    const auto containsAny = [&name](std::initializer_list<const char*> words) {
        for (const char* word : words)
            if (name.contains(QLatin1StringView(word)))
                return true;
        return false;
    };
    if (containsAny({"background", "backdrop"}))
        return QStringLiteral("background");
    if (containsAny({"border", "frame", "finishing edge", "placement"}))
        return QStringLiteral("border");
    return QStringLiteral("artwork");
}

QList<VantorAIObjectContext> inventory(const QList<EmbroideryShape>& shapes, const QSet<QUuid>& selected)
{
    QList<VantorAIObjectContext> out;
    for (const EmbroideryShape& shape : shapes) {
        if (!shape.visible)
            continue;
        VantorAIObjectContext entry;
        // Identifiers leave as lower-case text; resolve parses them back to QUuid and compares
        // values, not text.
        entry.id = TextCodec::uuidText(shape.id).toLower();
        // Only the name that is sent is cut to 80; role reads the full name, so a keyword beyond
        // the cut still decides.
        entry.name = Graphemes::prefix(shape.name, 80);
        entry.role = role(shape);
        entry.locked = shape.locked;
        entry.selected = selected.contains(shape.id);
        entry.colorHex = shape.colorHex;
        out.append(entry);
    }
    return out;
}

// Runs in a fixed order: parse identifiers, check visibility, pick candidates by target, narrow to
// the listed ones, then refuse on an empty result, the selection or locks.
QSet<QUuid> resolve(const VantorAIPlan& plan, const QList<EmbroideryShape>& shapes, const QSet<QUuid>& selected,
                    bool allowLocked)
{
    // Without a target, hidden, locked and unselected shapes are skipped instead of refused. The
    // set may come back empty, and allowLocked has no effect.
    if (!plan.target) {
        QSet<QUuid> out;
        for (const EmbroideryShape& shape : shapes)
            if (shape.visible && !shape.locked && (selected.isEmpty() || selected.contains(shape.id)))
                out.insert(shape.id);
        return out;
    }
    const QString& target = *plan.target;

    // The list keeps the plan's order and repeats for the checks; the set serves the lookups.
    QList<QUuid> requested;
    QSet<QUuid> requestedSet;
    // An absent list counts as an empty one, while a single unreadable identifier refuses the
    // whole plan.
    for (const QString& text : plan.targetObjectIDs.value_or(QStringList())) {
        const std::optional<QUuid> id = TextCodec::parseUuid(text);
        if (!id)
            throw VantorError(QStringLiteral("AI returned an invalid object identifier."));
        requested.append(*id);
        requestedSet.insert(*id);
    }

    // These point into the caller's list, which stays unchanged for the length of the call.
    QList<const EmbroideryShape*> visible;
    QSet<QUuid> visibleIDs;
    for (const EmbroideryShape& shape : shapes)
        if (shape.visible) {
            visible.append(&shape);
            visibleIDs.insert(shape.id);
        }
    // Checked before the target is looked at, so a hidden object gets its own message instead of
    // the one about a mismatched region.
    for (const QUuid& id : requested)
        if (!visibleIDs.contains(id))
            throw VantorError(QStringLiteral("AI referenced a missing or hidden object. No edit was applied."));

    QList<const EmbroideryShape*> candidates;
    // Locked backgrounds stay candidates here, so the lock check at the end can report them.
    if (target == QLatin1StringView("background")) {
        for (const EmbroideryShape* shape : visible)
            if (role(*shape) == QLatin1StringView("background"))
                candidates.append(shape);
    } else if (target == QLatin1StringView("artwork")) {
        // Locked artwork is left out quietly unless the plan names it. Of three artwork shapes
        // with one locked, an unlisted request yields two; listing the locked one brings it to the
        // lock check.
        for (const EmbroideryShape* shape : visible)
            if (role(*shape) == QLatin1StringView("artwork") && (!shape->locked || requestedSet.contains(shape->id)))
                candidates.append(shape);
    } else if (target == QLatin1StringView("selection")) {
        if (selected.isEmpty())
            throw VantorError(QStringLiteral("Select the objects to change first."));
        for (const EmbroideryShape* shape : visible)
            if (selected.contains(shape->id))
                candidates.append(shape);
    } else if (target == QLatin1StringView("objects")) {
        if (requested.isEmpty())
            throw VantorError(QStringLiteral("AI did not identify the requested objects."));
        // Takes every visible shape for now; the identifiers, known not to be empty, narrow it
        // below.
        candidates = visible;
    } else if (target == QLatin1StringView("design")) {
        // Includes locked shapes, so one locked visible layer makes the whole request need
        // allowLocked.
        candidates = visible;
    } else {
        throw VantorError(QStringLiteral("AI returned an unsupported target."));
    }

    // A listed shape outside the target refuses the plan instead of being dropped. Narrowing then
    // walks the candidates, which keeps layer order and ignores repeated identifiers.
    if (!requested.isEmpty()) {
        QSet<QUuid> candidateIDs;
        for (const EmbroideryShape* shape : candidates)
            candidateIDs.insert(shape->id);
        for (const QUuid& id : requested)
            if (!candidateIDs.contains(id))
                throw VantorError(
                    QStringLiteral("The AI target does not match the requested region. No edit was applied."));
        QList<const EmbroideryShape*> narrowed;
        for (const EmbroideryShape* shape : candidates)
            if (requestedSet.contains(shape->id))
                narrowed.append(shape);
        candidates = narrowed;
    }

    if (candidates.isEmpty()) {
        if (target == QLatin1StringView("background"))
            throw VantorError(QStringLiteral("No background object was found. Add or name a background layer first; "
                                             "the lettering has not been changed."));
        throw VantorError(QStringLiteral("No matching editable objects were found."));
    }
    // One candidate outside the selection refuses everything: with A and B as candidates and only
    // A selected, nothing is returned.
    if (!selected.isEmpty())
        for (const EmbroideryShape* shape : candidates)
            if (!selected.contains(shape->id))
                throw VantorError(QStringLiteral(
                    "The requested region is outside your selection. Change the target or select that region."));
    // Comes last, so the caller hears about locks only for a request that is otherwise acceptable.
    if (!allowLocked)
        for (const EmbroideryShape* shape : candidates)
            if (shape->locked)
                throw VantorAITargetError::locked();

    QSet<QUuid> out;
    for (const EmbroideryShape* shape : candidates)
        out.insert(shape->id);
    return out;
}

QString appliedSummary(const VantorAIPlan& plan, qsizetype count)
{
    QString noun = QStringLiteral("artwork");
    // An absent target compares unequal to both words, so it reads "artwork", as "objects" and
    // "design" do.
    if (plan.target == QStringLiteral("background"))
        noun = QStringLiteral("background");
    else if (plan.target == QStringLiteral("selection"))
        noun = QStringLiteral("selected");
    QString lead;
    // For pattern "none" with recolor set, one object and target "background", the sentence is
    // "Recolored on 1 background object."
    if (plan.pattern == QLatin1StringView("none"))
        lead = plan.recolor ? QStringLiteral("Recolored") : QStringLiteral("Updated");
    else
        lead = QStringLiteral("Applied ") + plan.pattern + QStringLiteral(" pattern");
    return lead + QStringLiteral(" on ") + NumberFormat::integer(count) + QLatin1Char(' ') + noun
        + QLatin1Char(' ') + NumberFormat::noun(count, QStringLiteral("object"), QStringLiteral("objects")) + QLatin1Char('.');
}

} // namespace VantorAITargeting
