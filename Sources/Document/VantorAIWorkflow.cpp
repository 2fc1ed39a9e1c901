/*
 * Reads, writes and checks the edit plans an AI model returns as JSON. Reading goes from the
 * workflow to its operations and their parameters and looks at shape and JSON types only, so a
 * parsed plan still has to pass validate before it is used. Validation takes the workflow's own
 * fields first, then the operations in order, and leaves by exception at the first broken rule.
 * Reading, writing and presence of parameters share one table of keys and member pointers, while
 * the limits on values are spelled out by name in the operation's validate.
 */
#include "VantorAIWorkflow.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>
#include <variant>
#include <vector>

#include "Model/VantorError.h"
#include "Platform/Text/Graphemes.h"
#include "Platform/Json/TextCodec.h"

using Params = VantorAIOperationParameters;

namespace {

// One row per parameter, in declaration order. Serialisation, presence and the value
// checks all walk this table, so a parameter cannot be forgotten in one of them.
using Member = std::variant<std::optional<QString> Params::*, std::optional<double> Params::*,
                            std::optional<std::int64_t> Params::*>;
// The key is both the JSON name and the name matched against an operation's allowed list, so the
// two spellings must agree. The alternative held by the variant carries the value type and thereby
// picks the reader in fromJson.
struct ParameterField {
    const char* key;
    Member member;
};

// Built on the first call and kept until the program ends. The sorted view holds pointers into
// this vector, so it must not change after construction.
const std::vector<ParameterField>& parameterFields()
{
    static const std::vector<ParameterField> fields{
        {"pattern", &Params::pattern},
        {"baseColor", &Params::baseColor},
        {"accentColor", &Params::accentColor},
        {"scaleMM", &Params::scaleMM},
        {"seed", &Params::seed},
        {"widthMM", &Params::widthMM},
        {"heightMM", &Params::heightMM},
        {"spacingMM", &Params::spacingMM},
        {"angleDegrees", &Params::angleDegrees},
        {"rotationDegrees", &Params::rotationDegrees},
        {"stitchType", &Params::stitchType},
        {"dxMM", &Params::dxMM},
        {"dyMM", &Params::dyMM},
        {"axis", &Params::axis},
        {"outlineWidthMM", &Params::outlineWidthMM},
        {"maxStitchLengthMM", &Params::maxStitchLengthMM},
        {"pullCompensationMM", &Params::pullCompensationMM},
        {"underlayStyle", &Params::underlayStyle},
        {"fillPattern", &Params::fillPattern},
        {"runningPasses", &Params::runningPasses},
        {"fabric", &Params::fabric},
        {"sequencePosition", &Params::sequencePosition},
        {"satinMode", &Params::satinMode},
    };
    return fields;
}

// The same rows in ascending key order, for the canonical writer.
const std::vector<const ParameterField*>& sortedParameterFields()
{
    // Sorts pointers rather than rows, which leaves the declaration order of the table untouched
    // for the other users.
    static const std::vector<const ParameterField*> sorted = [] {
        std::vector<const ParameterField*> s;
        for (const ParameterField& f : parameterFields())
            s.push_back(&f);
        // Comparing the const char pointers themselves would order by address; string_view
        // compares the text, byte by byte. The list starts "accentColor", "angleDegrees", "axis",
        // "baseColor".
        std::sort(s.begin(), s.end(),
                  [](const ParameterField* a, const ParameterField* b) { return std::string_view(a->key) < std::string_view(b->key); });
        return s;
    }();
    return sorted;
}

// Asks only whether a value was given. An empty text or a zero counts as present.
bool isPresent(const Params& p, const Member& m)
{
    // All three variant alternatives point to an optional, so one generic lambda serves them.
    return std::visit([&p](auto member) { return (p.*member).has_value(); }, m);
}

// Text made only of whitespace counts as blank too. The caller's text is not trimmed, only a copy.
bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }

// Exact, case-sensitive match: "Edit" does not match "edit".
bool oneOf(const QString& text, std::initializer_list<const char*> values)
{
    for (const char* v : values)
        if (text == QLatin1StringView(v))
            return true;
    return false;
}

// The same test for a list chosen at run time, as validate does with the allowed names. An empty
// list matches nothing.
bool oneOf(const QString& text, const std::vector<const char*>& values)
{
    return std::any_of(values.begin(), values.end(), [&text](const char* v) { return text == QLatin1StringView(v); });
}

// Both ends belong to the range; NaN and the infinities do not.
bool inRange(double value, double low, double high) { return std::isfinite(value) && value >= low && value <= high; }

// An absent value passes, because whether it may be absent is decided by the operation's kind and
// not by its range.
bool optionalInRange(const std::optional<double>& value, double low, double high)
{
    return !value || inRange(*value, low, high);
}

bool optionalOneOf(const std::optional<QString>& text, std::initializer_list<const char*> values)
{
    return !text || oneOf(*text, values);
}

// Treats a change of 0.0001 or less as no edit: 0.00005 fails and -0.5 passes. NaN fails as well;
// infinity passes here and is stopped by the range check later.
bool clearlyNonZero(const std::optional<double>& value) { return value && std::fabs(*value) > 0.0001; }

// Shared by the workflow checks that have no more specific sentence.
const QString kInvalidWorkflow = QStringLiteral("AI returned an invalid workflow. Your original design is unchanged.");

} // namespace

// VantorAIWorkflowEditing

std::optional<FabricPreset> VantorAIWorkflowEditing::fabric(const std::optional<QString>& name)
{
    // An absent name and an unknown one give the same empty result, so a caller that must tell
    // them apart has to look at the optional itself, as the value check in validate does.
    if (!name)
        return std::nullopt;
    static const std::pair<const char*, FabricPreset> names[] = {
        {"cotton", FabricPreset::cotton}, {"hoodie", FabricPreset::hoodie},     {"pique", FabricPreset::pique},
        {"twill", FabricPreset::twill},   {"delicate", FabricPreset::delicate},
    };
    for (const auto& [text, preset] : names)
        if (*name == QLatin1StringView(text))
            return preset;
    return std::nullopt;
}

// VantorAIOperationParameters

QSet<QString> VantorAIOperationParameters::presentFields() const
{
    QSet<QString> present;
    for (const ParameterField& f : parameterFields())
        if (isPresent(*this, f.member))
            present.insert(QString::fromLatin1(f.key));
    return present;
}

// Keys go out in ascending order, independent of the table's order, so equal parameters give the
// same key sequence.
void VantorAIOperationParameters::writeJson(JsonWriter& w) const
{
    w.beginObject();
    for (const ParameterField* f : sortedParameterFields()) {
        // The optional itself is handed over, so how an absent value appears is up to the writer.
        std::visit(
            [&](auto member) { w.member(f->key, this->*member); },
            f->member);
    }
    w.endObject();
}

VantorAIOperationParameters VantorAIOperationParameters::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "parameters");
    Params p;
    for (const ParameterField& f : parameterFields()) {
        // The lambda is instantiated once per member type. The decay strips the reference from the
        // member expression, so that the type comparisons below can match.
        std::visit(
            [&](auto member) {
                using Field = std::decay_t<decltype(p.*member)>;
                // The last branch takes whatever is neither text nor double, which today is the
                // 64-bit integer. A new alternative in Member needs its own branch here.
                if constexpr (std::is_same_v<Field, std::optional<QString>>)
                    p.*member = Json::optionalString(v, f.key);
                else if constexpr (std::is_same_v<Field, std::optional<double>>)
                    p.*member = Json::optionalDouble(v, f.key);
                else
                    p.*member = Json::optionalInt(v, f.key);
            },
            f.member);
    }
    return p;
}

// VantorAIOperation

bool VantorAIOperation::validColor(const QString& text)
{
    // Six hex digits in either case: "#1A2b3C" passes and "#fff" does not. Being static, the
    // expression is set up once and not per call.
    static const QRegularExpression pattern(QStringLiteral("^#[0-9a-fA-F]{6}$"));
    // The expression's "$" would also accept a final newline; the length rules it out.
    return text.size() == 7 && pattern.match(text).hasMatch();
}

// The label comes from the model and may be the very part that failed, so only its first 80 units
// are quoted.
void VantorAIOperation::invalid() const
{
    throw VantorError(QStringLiteral("AI returned invalid parameters for \u2018") + Graphemes::prefix(label, 80)
                      + QStringLiteral("\u2019. No edits were applied."));
}

// Each failed check calls invalid, which throws, so later steps may rely on the earlier ones
// having held. Nothing is modified.
void VantorAIOperation::validate() const
{
    // 1. Label.
    if (isBlank(label) || Graphemes::exceeds(label, 160))
        invalid();
    // 2. Target.
    if (!oneOf(target, {"artwork", "background", "selection", "objects", "design", "previous"}))
        invalid();
    // 3. Identifiers: at most 250, UUID text in either case, no duplicates ignoring case.
    if (targetObjectIDs.size() > 250)
        invalid();
    QSet<QString> seen;
    for (const QString& id : targetObjectIDs) {
        if (!TextCodec::parseUuid(id))
            invalid();
        // One UUID can be spelled in upper or lower case, so repeats are looked up in lower case.
        // The stored list keeps the text as received.
        const QString folded = id.toLower();
        if (seen.contains(folded))
            invalid();
        seen.insert(folded);
    }
    // 4. Identifier count by target.
    if (target == QLatin1StringView("objects") && targetObjectIDs.isEmpty())
        invalid();
    // Only these two targets constrain the count. With "selection" or "artwork", for example, the
    // list may be empty or filled.
    if (target == QLatin1StringView("previous") && !targetObjectIDs.isEmpty())
        invalid();

    // 5. The kind and its own requirement; 6. its allowed parameters.
    const Params& p = parameters;
    // The branch matching the kind sets both: allowed names what may be present, requirement tells
    // whether what must be present is there. Both tests have to pass, so adding a parameter to a
    // kind means extending its list.
    std::vector<const char*> allowed;
    bool requirement = false;
    if (kind == QLatin1StringView("pattern")) {
        allowed = {"pattern", "baseColor", "accentColor", "scaleMM", "seed", "spacingMM", "angleDegrees"};
        // The two colours must differ ignoring case, so "#FFAA00" with "#ffaa00" is refused. Each
        // optional is tested before it is dereferenced, which makes the order of the conditions
        // matter. Spacing and angle stay optional.
        requirement = p.pattern && oneOf(*p.pattern, {"cow", "snake", "zebra", "leopard"}) && p.baseColor
            && p.accentColor && p.baseColor->compare(*p.accentColor, Qt::CaseInsensitive) != 0 && p.scaleMM && p.seed;
    } else if (kind == QLatin1StringView("recolor")) {
        allowed = {"baseColor"};
        requirement = p.baseColor.has_value();
    } else if (kind == QLatin1StringView("resize")) {
        allowed = {"widthMM", "heightMM"};
        // One dimension is enough.
        requirement = p.widthMM || p.heightMM;
    } else if (kind == QLatin1StringView("rotate")) {
        allowed = {"rotationDegrees"};
        requirement = clearlyNonZero(p.rotationDegrees);
    } else if (kind == QLatin1StringView("move") || kind == QLatin1StringView("duplicate")) {
        allowed = {"dxMM", "dyMM"};
        // A zero on one axis is fine as long as the other moves: 5 and 0 pass, 0 and 0 fail.
        requirement = clearlyNonZero(p.dxMM) || clearlyNonZero(p.dyMM);
    } else if (kind == QLatin1StringView("mirror")) {
        allowed = {"axis"};
        requirement = p.axis && oneOf(*p.axis, {"horizontal", "vertical"});
    } else if (kind == QLatin1StringView("outline")) {
        allowed = {"baseColor", "outlineWidthMM"};
        // Both parameters may be left out.
        requirement = true;
    } else if (kind == QLatin1StringView("stitch_settings")) {
        allowed = {"spacingMM", "angleDegrees", "stitchType", "maxStitchLengthMM", "pullCompensationMM",
                   "underlayStyle", "fillPattern", "runningPasses", "satinMode"};
        // With only "fabric" given this is true, but the loop below then refuses that name.
        // Together the two checks demand at least one setting from the list.
        requirement = !p.presentFields().isEmpty(); // narrowed to the allowed set below
    } else if (kind == QLatin1StringView("fabric_preset")) {
        allowed = {"fabric"};
        // The lookup gives nothing for an absent name too, so one call tests both presence and
        // spelling.
        requirement = VantorAIWorkflowEditing::fabric(p.fabric).has_value();
    } else if (kind == QLatin1StringView("sequence")) {
        allowed = {"sequencePosition"};
        requirement = p.sequencePosition && oneOf(*p.sequencePosition, {"first", "last"});
    } else {
        invalid();
    }
    if (!requirement)
        invalid();
    const QSet<QString> present = p.presentFields();
    // A surplus parameter fails the whole operation instead of being ignored: "move" with dxMM 5
    // and seed 1 is refused although its requirement holds.
    for (const QString& name : present)
        if (!oneOf(name, allowed))
            invalid();

    // 7. Values of the present parameters.
    const bool valuesValid = (!p.baseColor || validColor(*p.baseColor)) && (!p.accentColor || validColor(*p.accentColor))
        && optionalInRange(p.scaleMM, 4, 30) && (!p.seed || (*p.seed >= 1 && *p.seed <= 1000000))
        && optionalInRange(p.widthMM, 1, 500) && optionalInRange(p.heightMM, 1, 500)
        && optionalInRange(p.spacingMM, 0.25, 0.8) && optionalInRange(p.angleDegrees, -180, 180)
        && optionalInRange(p.rotationDegrees, -180, 180) && optionalOneOf(p.stitchType, {"fill", "satin", "running"})
        && optionalInRange(p.dxMM, -500, 500) && optionalInRange(p.dyMM, -500, 500)
        && optionalOneOf(p.axis, {"horizontal", "vertical"}) && optionalInRange(p.outlineWidthMM, 0.4, 6)
        && optionalInRange(p.maxStitchLengthMM, 0.8, 7) && optionalInRange(p.pullCompensationMM, 0, 0.6)
        && optionalOneOf(p.underlayStyle, {"off", "edge", "zigzag", "both"})
        && optionalOneOf(p.fillPattern, {"staggered", "brick", "aligned"})
        && (!p.runningPasses || (*p.runningPasses >= 1 && *p.runningPasses <= 3))
        && (!p.fabric || VantorAIWorkflowEditing::fabric(p.fabric))
        && optionalOneOf(p.sequencePosition, {"first", "last"}) && optionalOneOf(p.satinMode, {"fixed", "adaptive"})
        && optionalOneOf(p.pattern, {"cow", "snake", "zebra", "leopard"});
    // Each test passes when its parameter is absent, so one expression serves all kinds. Limits
    // are inclusive: a rotation of 180 passes and 180.5 fails, 3 running passes are accepted and 4
    // are not.
    if (!valuesValid)
        invalid();
}

// The keys are listed by hand in ascending order, matching the sorted parameters. A new key has to
// go in its alphabetical place.
void VantorAIOperation::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("kind", kind);
    w.member("label", label);
    w.member("parameters", parameters);
    w.member("target", target);
    w.member("targetObjectIDs", targetObjectIDs);
    w.endObject();
}

// All five keys are read as required, even the identifier list, which may be empty but not left
// out. Individual parameters are the optional part.
VantorAIOperation VantorAIOperation::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "operation");
    VantorAIOperation op;
    op.kind = Json::requiredString(v, "kind");
    op.label = Json::requiredString(v, "label");
    op.target = Json::requiredString(v, "target");
    op.targetObjectIDs = Json::requiredStrings(v, "targetObjectIDs");
    op.parameters = Json::requiredRecord<VantorAIOperationParameters>(v, "parameters");
    return op;
}

// VantorAIWorkflow

void VantorAIWorkflow::validate() const
{
    // The list sizes are bounded before any element is looked at. With 250 identifiers per
    // operation, a plan that passes holds at most 8 × 250 = 2000 of them.
    if (version != 2 || !oneOf(intent, {"edit", "clarify", "explain"}) || isBlank(summary)
        || Graphemes::exceeds(summary, 1000) || (clarification && Graphemes::exceeds(*clarification, 1000))
        || warnings.size() > 8 || operations.size() > 8)
        throw VantorError(kInvalidWorkflow);
    for (const QString& warning : warnings)
        if (Graphemes::exceeds(warning, 500))
            throw VantorError(kInvalidWorkflow);

    // The intent decides what else may be there: an edit needs operations and no question, an
    // explanation has neither, and a clarification needs a non-blank question and no operations.
    // The membership test above means the else branch sees only "explain" or "clarify".
    if (intent == QLatin1StringView("edit")) {
        // Tests presence, not content: even an empty clarification text blocks an edit.
        if (operations.isEmpty() || clarification)
            throw VantorError(QStringLiteral("The AI edit needs a complete plan before it can be applied."));
    } else {
        if (!operations.isEmpty())
            throw VantorError(QStringLiteral("An explanation or clarification cannot contain edits."));
        if (intent == QLatin1StringView("explain") && clarification)
            throw VantorError(QStringLiteral("An explanation cannot include an unresolved editing question."));
        if (intent == QLatin1StringView("clarify") && (!clarification || isBlank(*clarification)))
            throw VantorError(QStringLiteral("AI did not provide its clarification question."));
    }

    for (qsizetype i = 0; i < operations.size(); ++i) {
        operations[i].validate();
        // "previous" refers back to an earlier step, which the first one lacks. This comes after
        // the operation's own check, so a malformed first step gets its parameter message instead.
        if (i == 0 && operations[i].target == QLatin1StringView("previous"))
            throw VantorError(QStringLiteral("The first edit must identify design objects."));
    }
}

// Same hand-kept ascending key order as for an operation.
void VantorAIWorkflow::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("clarification", clarification);
    w.member("intent", intent);
    w.member("operations", operations);
    w.member("summary", summary);
    w.member("version", version);
    w.member("warnings", warnings);
    w.endObject();
}

VantorAIWorkflow VantorAIWorkflow::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "workflow");
    VantorAIWorkflow wf;
    // The number is stored as read, replacing the default of 2. A plan with version 3 therefore
    // parses and is refused only by validate.
    wf.version = Json::requiredInt(v, "version");
    wf.intent = Json::requiredString(v, "intent");
    wf.summary = Json::requiredString(v, "summary");
    // The only key here that may be missing; edits and explanations need it to be.
    wf.clarification = Json::optionalString(v, "clarification");
    wf.operations = Json::requiredRecords<VantorAIOperation>(v, "operations");
    wf.warnings = Json::requiredStrings(v, "warnings");
    return wf;
}
