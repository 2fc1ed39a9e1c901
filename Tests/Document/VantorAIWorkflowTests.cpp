/*
 * Checks the rules a workflow must meet before it passes, its JSON form, and the lookup from
 * fabric names to presets. The two rule tests are tables: a row starts from a fresh valid value
 * built by editWorkflow() or moveOperation(), changes it, and then validate() either returns or
 * throws an error whose message is compared as text. Rows that break two rules at once also fix
 * the order in which validate() checks them. The reading tests go through fromJson(), which
 * rejects missing members and wrong types, while limits on lengths, counts and amounts are tested
 * through validate().
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "Document/VantorAIWorkflow.h"
#include "Model/VantorError.h"
#include "Platform/Text/Graphemes.h"
#include "Support/JsonTestSupport.h"

namespace {

// These texts are compared for equality, so a changed word or full stop in a message fails the
// tests. This first one answers faults in the frame of the workflow: version, intent, summary,
// text lengths and the number of entries.
const QString kInvalidWorkflow = QStringLiteral("AI returned an invalid workflow. Your original design is unchanged.");
// Expected for an edit that has no operations, and also for one that carries a clarification at
// all, even an empty one.
const QString kCompletePlan = QStringLiteral("The AI edit needs a complete plan before it can be applied.");
const QString kNoEdits = QStringLiteral("An explanation or clarification cannot contain edits.");
const QString kUnresolved = QStringLiteral("An explanation cannot include an unresolved editing question.");
const QString kNoQuestion = QStringLiteral("AI did not provide its clarification question.");
// Expected when the first operation targets "previous", since no earlier operation exists that it
// could refer to.
const QString kFirstEdit = QStringLiteral("The first edit must identify design objects.");

// The label goes in as given. A caller with a long label must shorten it to 80 characters first,
// as validate() does for its message.
QString invalidParameters(const QString& label)
{
    return QStringLiteral("AI returned invalid parameters for \u2018") + label
        + QStringLiteral("\u2019. No edits were applied.");
}

// Passes validate() unchanged, which the tables rely on: a row that fails does so because of its
// own change. One non-zero offset is enough for a move, so dyMM stays absent, and the target
// "selection" needs no object IDs.
VantorAIOperation moveOperation()
{
    VantorAIOperation op;
    op.kind = QStringLiteral("move");
    op.label = QStringLiteral("Move it");
    op.target = QStringLiteral("selection");
    op.parameters.dxMM = 5.0;
    return op;
}

// The smallest edit that passes. The clarification must stay unset here, because an edit with one
// present is refused whatever its text.
VantorAIWorkflow editWorkflow()
{
    VantorAIWorkflow wf;
    wf.version = 2;
    wf.intent = QStringLiteral("edit");
    wf.summary = QStringLiteral("Move the selection.");
    wf.operations = {moveOperation()};
    return wf;
}

// The message validate() throws, or an empty text when the workflow passes.
QString outcome(const VantorAIWorkflow& wf)
{
    try {
        wf.validate();
        return QString();
    } catch (const VantorError& e) {
        return e.message();
    }
}

QString repeated(const QString& unit, int times) { return unit.repeated(times); }

// The two IDs differ in their last digit as well as in letter case, so they still count as
// different when case is ignored. A duplicate is made by lowering the case of kId1 instead.
const QString kId1 = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
const QString kId2 = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3302");

} // namespace

TEST(VantorAIWorkflow, ValidateGivesEachSentence)
{
    // The change is applied to a fresh copy of the valid edit. An empty expected text means that
    // validate() must not throw.
    struct Case {
        const char* name;
        std::function<void(VantorAIWorkflow&)> change;
        QString expected;
    };
    // In UTF-16 this takes five units, two for each emoji and one for the joiner. A thousand of
    // them make a QString of size 5000 that must still fit the limit of 1000, so the limit has to
    // count visible characters and not QString::size().
    const QString emoji = QStringLiteral("\U0001F469\u200D\U0001F4BB"); // one character, three code points
    // Rows on either side of a limit pin it exactly: 1000 characters pass and 1001 fail, 8
    // warnings pass and 9 fail. The padded summary has 1002 characters with its two spaces and
    // fails, so lengths are measured before trimming, although a summary of nothing but whitespace
    // counts as blank.
    const std::vector<Case> cases = {
        {"valid edit", [](VantorAIWorkflow&) {}, QString()},
        {"version 1", [](VantorAIWorkflow& w) { w.version = 1; }, kInvalidWorkflow},
        {"version 3", [](VantorAIWorkflow& w) { w.version = 3; }, kInvalidWorkflow},
        {"intent case", [](VantorAIWorkflow& w) { w.intent = QStringLiteral("Edit"); }, kInvalidWorkflow},
        {"blank summary", [](VantorAIWorkflow& w) { w.summary = QStringLiteral(" \n\t "); }, kInvalidWorkflow},
        {"summary 1000", [&](VantorAIWorkflow& w) { w.summary = repeated(emoji, 1000); }, QString()},
        {"summary 1001", [](VantorAIWorkflow& w) { w.summary = repeated("a", 1001); }, kInvalidWorkflow},
        {"summary padded", [](VantorAIWorkflow& w) { w.summary = " " + repeated("a", 1000) + " "; }, kInvalidWorkflow},
        {"clarification 1001",
         [](VantorAIWorkflow& w) {
             // The operations are cleared so that the length is the only fault left; otherwise the
             // rule against edits in a clarification would be broken too.
             w.intent = "clarify";
             w.operations.clear();
             w.clarification = repeated("b", 1001);
         },
         kInvalidWorkflow},
        {"8 warnings", [](VantorAIWorkflow& w) { w.warnings = QStringList(8, repeated("w", 500)); }, QString()},
        {"9 warnings", [](VantorAIWorkflow& w) { w.warnings = QStringList(9, "w"); }, kInvalidWorkflow},
        {"warning 501", [](VantorAIWorkflow& w) { w.warnings = {repeated("w", 501)}; }, kInvalidWorkflow},
        {"9 operations on clarify",
         [](VantorAIWorkflow& w) {
             // Two rules are broken here, too many operations and edits inside a clarification.
             // The count is checked first, so the general sentence wins over kNoEdits.
             w.intent = "clarify";
             w.clarification = QStringLiteral("Which one?");
             w.operations = QList<VantorAIOperation>(9, moveOperation());
         },
         kInvalidWorkflow},
        {"edit without operations", [](VantorAIWorkflow& w) { w.operations.clear(); }, kCompletePlan},
        {"edit with empty clarification", [](VantorAIWorkflow& w) { w.clarification = QString(); }, kCompletePlan},
        {"clarify with operation",
         [](VantorAIWorkflow& w) {
             // An empty label would fail the operation's own check. Getting kNoEdits shows that
             // the intent is settled before single operations are validated.
             w.intent = "clarify";
             w.clarification = QStringLiteral("Which one?");
             w.operations[0].label.clear(); // never looked at
         },
         kNoEdits},
        {"explain with empty clarification",
         [](VantorAIWorkflow& w) {
             w.intent = "explain";
             w.operations.clear();
             // Assigning a QString, even a null one, gives the optional a value. Presence alone
             // breaks the rule for an explanation, as the plain "explain" row passes with the
             // member unset.
             w.clarification = QString();
         },
         kUnresolved},
        {"explain", [](VantorAIWorkflow& w) { w.intent = "explain"; w.operations.clear(); }, QString()},
        {"clarify blank",
         [](VantorAIWorkflow& w) {
             w.intent = "clarify";
             w.operations.clear();
             // Spaces do not make a question, so this gives the same sentence as a missing
             // clarification.
             w.clarification = QStringLiteral("   ");
         },
         kNoQuestion},
        {"clarify missing", [](VantorAIWorkflow& w) { w.intent = "clarify"; w.operations.clear(); }, kNoQuestion},
        {"invalid operation", [](VantorAIWorkflow& w) { w.operations[0].parameters.dxMM = 0.0; },
         invalidParameters("Move it")},
        {"first targets previous", [](VantorAIWorkflow& w) { w.operations[0].target = "previous"; }, kFirstEdit},
        {"first targets previous with bad parameters",
         [](VantorAIWorkflow& w) {
             // Both the target and the distance are wrong, 900 mm being over the limit of 500. The
             // message about parameters must come out, so operations are validated before the
             // target of the first one is looked at.
             w.operations[0].target = "previous";
             w.operations[0].parameters.dxMM = 900.0;
         },
         invalidParameters("Move it")},
        {"second targets previous",
         [](VantorAIWorkflow& w) {
             // The same target that fails in first place is accepted here, because an operation
             // now comes before it.
             VantorAIOperation second = moveOperation();
             second.target = "previous";
             w.operations.append(second);
         },
         QString()},
    };
    for (const Case& c : cases) {
        VantorAIWorkflow wf = editWorkflow();
        c.change(wf);
        EXPECT_EQ(outcome(wf), c.expected) << c.name;
    }
}

TEST(VantorAIOperation, ValidateRules)
{
    // A row states only whether the operation passes. The loop below checks the message of those
    // that fail.
    struct Case {
        const char* name;
        std::function<void(VantorAIOperation&)> change;
        bool passes;
    };
    using P = VantorAIOperationParameters;
    // Replaces the whole parameter set, so the 5 mm offset of the starting operation does not
    // linger and turn up as a foreign member. Target and label keep their valid values.
    auto kind = [](VantorAIOperation& op, const char* k, P p) {
        op.kind = QString::fromLatin1(k);
        op.parameters = p;
    };
    // Designated initialisers leave unnamed members absent, which differs from zero: a move with
    // only dyMM passes, while dxMM = 0 alone fails because nothing would move. Limits include
    // their end value, so 180 degrees and 500 mm pass but 180.5 and 500.01 do not. A turn must
    // exceed 0.0001 degrees. One bad member is enough to fail, as with the NaN beside a good dxMM.
    // The initialisers must follow the order in which the struct declares its members, or the code
    // does not compile.
    const std::vector<Case> cases = {
        {"objects without ids", [](VantorAIOperation& op) { op.target = "objects"; }, false},
        {"objects with one id", [](VantorAIOperation& op) { op.target = "objects"; op.targetObjectIDs = {kId1}; }, true},
        {"selection with ids", [](VantorAIOperation& op) { op.targetObjectIDs = {kId1, kId2}; }, true},
        {"previous with id", [](VantorAIOperation& op) { op.target = "previous"; op.targetObjectIDs = {kId1}; }, false},
        {"unknown target", [](VantorAIOperation& op) { op.target = "Selection"; }, false},
        {"ids equal ignoring case", [](VantorAIOperation& op) { op.targetObjectIDs = {kId1, kId1.toLower()}; }, false},
        {"id without hyphens",
         [](VantorAIOperation& op) { op.targetObjectIDs = {QStringLiteral("3F2504E04F8911D39A0C0305E82C3301")}; }, false},
        {"250 ids",
         [](VantorAIOperation& op) {
             // The IDs are random and therefore distinct, so this row tests the upper limit on
             // their number without touching the duplicate rule.
             for (int i = 0; i < 250; ++i)
                 op.targetObjectIDs << QUuid::createUuid().toString(QUuid::WithoutBraces);
         },
         true},
        {"251 ids",
         [](VantorAIOperation& op) {
             // One more than the limit. Being distinct, the IDs can fail only by their number.
             for (int i = 0; i < 251; ++i)
                 op.targetObjectIDs << QUuid::createUuid().toString(QUuid::WithoutBraces);
         },
         false},
        {"blank label", [](VantorAIOperation& op) { op.label = "  "; }, false},
        {"label 160", [](VantorAIOperation& op) { op.label = repeated("l", 160); }, true},
        {"unknown kind", [&](VantorAIOperation& op) { kind(op, "scale", P{}); }, false},
        {"rotate 0.0001", [&](VantorAIOperation& op) { kind(op, "rotate", P{.rotationDegrees = 0.0001}); }, false},
        {"rotate 0.0002", [&](VantorAIOperation& op) { kind(op, "rotate", P{.rotationDegrees = 0.0002}); }, true},
        {"rotate 180", [&](VantorAIOperation& op) { kind(op, "rotate", P{.rotationDegrees = 180}); }, true},
        {"rotate 180.5", [&](VantorAIOperation& op) { kind(op, "rotate", P{.rotationDegrees = 180.5}); }, false},
        {"move dy only", [&](VantorAIOperation& op) { kind(op, "move", P{.dxMM = 0, .dyMM = 5}); }, true},
        {"move dx 0 only", [&](VantorAIOperation& op) { kind(op, "move", P{.dxMM = 0}); }, false},
        {"move 500", [&](VantorAIOperation& op) { kind(op, "duplicate", P{.dxMM = 500}); }, true},
        {"move 500.01", [&](VantorAIOperation& op) { kind(op, "move", P{.dxMM = 500.01}); }, false},
        {"move nan", [&](VantorAIOperation& op) { kind(op, "move", P{.dxMM = 5, .dyMM = std::nan("")}); }, false},
        {"resize height", [&](VantorAIOperation& op) { kind(op, "resize", P{.heightMM = 40}); }, true},
        {"resize none", [&](VantorAIOperation& op) { kind(op, "resize", P{}); }, false},
        {"resize 0.5", [&](VantorAIOperation& op) { kind(op, "resize", P{.widthMM = 0.5}); }, false},
        {"recolor mixed case", [&](VantorAIOperation& op) { kind(op, "recolor", P{.baseColor = "#aBcDeF"}); }, true},
        {"recolor no sign", [&](VantorAIOperation& op) { kind(op, "recolor", P{.baseColor = "aabbcc"}); }, false},
        {"recolor five digits", [&](VantorAIOperation& op) { kind(op, "recolor", P{.baseColor = "#abcde"}); }, false},
        {"recolor trailing space", [&](VantorAIOperation& op) { kind(op, "recolor", P{.baseColor = "#abcdef "}); }, false},
        {"recolor trailing newline", [&](VantorAIOperation& op) { kind(op, "recolor", P{.baseColor = "#abcdef\n"}); }, false},
        {"pattern",
         [&](VantorAIOperation& op) {
             // The highest seed tried, 1000000, is accepted together with two colours that differ.
             kind(op, "pattern", P{.pattern = "zebra", .baseColor = "#000000", .accentColor = "#FFFFFF", .scaleMM = 10, .seed = 1000000});
         },
         true},
        {"pattern same colours",
         [&](VantorAIOperation& op) {
             // Colours are compared ignoring case, so these two are the same colour and the
             // pattern would not be visible.
             kind(op, "pattern", P{.pattern = "zebra", .baseColor = "#abcdef", .accentColor = "#ABCDEF", .scaleMM = 10, .seed = 1});
         },
         false},
        {"pattern seed 0",
         [&](VantorAIOperation& op) {
             kind(op, "pattern", P{.pattern = "cow", .baseColor = "#000000", .accentColor = "#FFFFFF", .scaleMM = 10, .seed = 0});
         },
         false},
        {"pattern name case",
         [&](VantorAIOperation& op) {
             // Pattern names are matched with their case: "zebra" passes above and "Zebra" does
             // not.
             kind(op, "pattern", P{.pattern = "Zebra", .baseColor = "#000000", .accentColor = "#FFFFFF", .scaleMM = 10, .seed = 1});
         },
         false},
        {"stitch settings empty", [&](VantorAIOperation& op) { kind(op, "stitch_settings", P{}); }, false},
        {"stitch settings passes 3", [&](VantorAIOperation& op) { kind(op, "stitch_settings", P{.runningPasses = 3}); }, true},
        {"stitch settings passes 4", [&](VantorAIOperation& op) { kind(op, "stitch_settings", P{.runningPasses = 4}); }, false},
        {"stitch settings foreign member",
         [&](VantorAIOperation& op) { kind(op, "stitch_settings", P{.widthMM = 20, .spacingMM = 0.5}); }, false},
        {"fabric capitalised", [&](VantorAIOperation& op) { kind(op, "fabric_preset", P{.fabric = "Twill"}); }, false},
        {"fabric display name", [&](VantorAIOperation& op) { kind(op, "fabric_preset", P{.fabric = "Woven cotton"}); }, false},
        {"fabric twill", [&](VantorAIOperation& op) { kind(op, "fabric_preset", P{.fabric = "twill"}); }, true},
        {"outline empty", [&](VantorAIOperation& op) { kind(op, "outline", P{}); }, true},
        {"outline 0.3", [&](VantorAIOperation& op) { kind(op, "outline", P{.outlineWidthMM = 0.3}); }, false},
        {"mirror", [&](VantorAIOperation& op) { kind(op, "mirror", P{.axis = "vertical"}); }, true},
        {"sequence", [&](VantorAIOperation& op) { kind(op, "sequence", P{.sequencePosition = "middle"}); }, false},
    };
    for (const Case& c : cases) {
        // Built anew for each row, so that a change cannot leak into the next one.
        VantorAIOperation op = moveOperation();
        c.change(op);
        bool passed = true;
        try {
            op.validate();
        } catch (const VantorError& e) {
            passed = false;
            // A failure must always quote the label, even when the label itself is at fault: for
            // the blank one the quotes enclose its two spaces. The cut at 80 characters makes no
            // difference to the short labels that fail here.
            EXPECT_EQ(e.message(), invalidParameters(Graphemes::prefix(op.label, 80))) << c.name;
        }
        EXPECT_EQ(passed, c.passes) << c.name;
    }
}

TEST(VantorAIOperation, MessageQuotesTheFirst80CharactersUntrimmed)
{
    VantorAIOperation op = moveOperation();
    // One space and 199 letters make 200 characters, over the limit. The expected quotation is the
    // space and 79 letters, 80 in all, so the space is counted and kept.
    op.label = " " + repeated("x", 199);
    try {
        op.validate();
        FAIL() << "a label of 200 characters must fail";
    } catch (const VantorError& e) {
        EXPECT_EQ(e.message(), invalidParameters(" " + repeated("x", 79)));
    }
}

TEST(VantorAIWorkflow, ReadsAndWritesItsJsonForm)
{
    // Besides ordinary members this holds two unknown ones, "scale" and "extra", which must be
    // ignored, and two nulls, which must read as absent.
    const QByteArray json = R"({"version":2,"intent":"edit","summary":"S","clarification":null,"warnings":["w"],)"
                            R"("operations":[{"kind":"pattern","label":"L","target":"objects","targetObjectIDs":[")"
                            + kId1.toLatin1()
                            + R"("],"parameters":{"pattern":"cow","seed":7,"scaleMM":12,"scale":99,"dxMM":null}}],"extra":1})";
    const VantorAIWorkflow wf = VantorAIWorkflow::fromJson(JsonDocument::parse(json, kTestJsonBounds).root());
    EXPECT_FALSE(wf.clarification.has_value());
    ASSERT_EQ(wf.operations.size(), 1);
    const VantorAIOperationParameters& p = wf.operations[0].parameters;
    // dxMM was null and "scale" is no member, so neither may appear. This matters because
    // validate() refuses members that do not belong to the kind.
    EXPECT_EQ(p.presentFields(), (QSet<QString>{"pattern", "seed", "scaleMM"}));
    EXPECT_EQ(p.seed, 7);

    JsonWriter w;
    wf.writeJson(w);
    // The bytes are compared exactly: keys come out in alphabetical order at each level, and
    // absent members are left out instead of being written as null.
    EXPECT_EQ(w.take(), QByteArray(R"({"intent":"edit","operations":[{"kind":"pattern","label":"L","parameters":)"
                                   R"({"pattern":"cow","scaleMM":12,"seed":7},"target":"objects","targetObjectIDs":[")"
                                   + kId1.toLatin1() + R"("]}],"summary":"S","version":2,"warnings":["w"]})"));

    // Each entry has one fault of form: a missing list, a string in place of a list, missing
    // parameters, a fractional seed, and a number written as a string. None of these may be
    // converted or filled in silently.
    const char* const unreadable[] = {
        R"({"version":2,"intent":"edit","summary":"S","operations":[]})", // no warnings
        R"({"version":2,"intent":"edit","summary":"S","operations":[],"warnings":"w"})",
        R"({"version":2,"intent":"edit","summary":"S","warnings":[],"operations":[{"kind":"move","label":"L","target":"design","targetObjectIDs":[]}]})",
        R"({"version":2,"intent":"edit","summary":"S","warnings":[],"operations":[{"kind":"pattern","label":"L","target":"design","targetObjectIDs":[],"parameters":{"seed":1.5}}]})",
        R"({"version":2,"intent":"edit","summary":"S","warnings":[],"operations":[{"kind":"resize","label":"L","target":"design","targetObjectIDs":[],"parameters":{"widthMM":"20"}}]})",
    };
    for (const char* bad : unreadable)
        EXPECT_THROW(VantorAIWorkflow::fromJson(JsonDocument::parse(bad, kTestJsonBounds).root()), JsonDecodingError) << bad;
}

TEST(VantorAIOperationParameters, EveryMemberRoundTrips)
{
    // Values are given by position, so they depend on the order of the struct's members. A new or
    // moved member has to be matched here. The values need not suit any single kind, because
    // nothing calls validate() on them.
    VantorAIOperationParameters p{"cow", "#000000", "#FFFFFF", 4.5, 9, 10.0, 11.0, 0.4, 45.0, -30.0, "satin", 1.0, -2.0,
                                  "horizontal", 0.8, 3.0, 0.2, "both", "brick", 2, "pique", "first", "adaptive"};
    EXPECT_EQ(p.presentFields().size(), 23);
    JsonWriter w;
    p.writeJson(w);
    const QByteArray bytes = w.take();
    const VantorAIOperationParameters back = VantorAIOperationParameters::fromJson(JsonDocument::parse(bytes, kTestJsonBounds).root());
    JsonWriter again;
    back.writeJson(again);
    // Writing what was read must give the same bytes, which compares the members together without
    // naming them. The two checks below look at values directly.
    EXPECT_EQ(again.take(), bytes);
    EXPECT_EQ(back.satinMode, QStringLiteral("adaptive"));
    EXPECT_EQ(back.runningPasses, 2);
}

TEST(VantorAIWorkflowEditing, FabricMapsTheFiveLowerCaseNamesOnly)
{
    // The match is exact: capitals, a leading space, the display name and even the preset's own
    // raw value find nothing. An absent name and an empty one give the same result, no preset, and
    // no default is chosen.
    const std::pair<std::optional<QString>, std::optional<FabricPreset>> cases[] = {
        {QStringLiteral("cotton"), FabricPreset::cotton},
        {QStringLiteral("hoodie"), FabricPreset::hoodie},
        {QStringLiteral("pique"), FabricPreset::pique},
        {QStringLiteral("twill"), FabricPreset::twill},
        {QStringLiteral("delicate"), FabricPreset::delicate},
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("Cotton"), std::nullopt},
        {QStringLiteral("Woven cotton"), std::nullopt},
        {rawValue(FabricPreset::hoodie), std::nullopt},
        {QStringLiteral(" twill"), std::nullopt},
    };
    for (const auto& [name, preset] : cases)
        EXPECT_EQ(VantorAIWorkflowEditing::fabric(name), preset) << name.value_or(QStringLiteral("<absent>")).toStdString();
}
