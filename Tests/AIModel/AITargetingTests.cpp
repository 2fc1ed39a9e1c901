/*
 * Checks how an AI plan is matched to the shapes of a design and when it is turned down. A role
 * derived from a shape's name decides which shapes a target word covers, the inventory describes
 * the visible shapes, and resolving turns the plan's target, its identifiers and the user's
 * selection into a set of shape ids or a refusal. The remaining tests cover the sentence shown
 * after an edit, the limits on a plan's values and its trip through JSON. Most tests run a table
 * of cases and print the name, label or key with a failed expectation, so a new rule usually means
 * a new row.
 */
#include <gtest/gtest.h>

#include <functional>

#include "AIModel/VantorAIPlan.h"
#include "AIModel/AITargeting.h"
#include "AIShapes.h"
#include "Support/QtPrinters.h"
#include "Platform/Json/JsonWriter.h"
#include "Support/JsonTestSupport.h"

using namespace AIShapes;

namespace {

// Words count inside longer words and in any case: "Photoframe" and "Borderline" are borders,
// "Backgrounds" is a background. A name that matches no rule, such as "Rose", falls back to
// artwork. The outline suffix must end the name and follow a middle dot.
TEST(AITargetingRole, NameRules)
{
    const struct {
        // UTF-16 literals keep the middle dot a single code unit, as QString stores it.
        const char16_t* name;
        const char* role;
    } cases[] = {
        {u"Background \u00B7 1.5 mm outline", "border"},   // the outline suffix wins over "background"
        {u"BADGE \u00B7 2.0 MM OUTLINE", "border"},        // suffix in capitals
        {u"Badge \u00B7 1.5 mm outline copy", "artwork"},  // text after the suffix
        {u"Badge - 1.5 mm outline", "artwork"},            // hyphen instead of the middle dot
        {u"Backgrounds", "background"},
        {u"Sky backdrop", "background"},
        {u"Photoframe", "border"},
        {u"Finishing Edge", "border"},
        {u"Placement line", "border"},
        {u"Borderline", "border"},
        {u"Rose", "artwork"},
    };
    for (const auto& c : cases) {
        EmbroideryShape s;
        s.name = QString::fromUtf16(c.name);
        EXPECT_EQ(VantorAITargeting::role(s), QLatin1StringView(c.role)) << s.name.toStdString();
    }
}

// Locking only sets a flag on an entry, while hiding a shape removes it from the inventory. The
// hidden shape is passed first, so the entry that remains must come from filtering and not from
// position.
TEST(AITargetingInventory, VisibleShapesWithBasicFields)
{
    // The name is longer than an entry keeps: 100 characters go in and the first 80 are expected
    // back.
    EmbroideryShape visible = rect(QString(100, QLatin1Char('n')), 0, 0, 5, 5);
    visible.locked = true;
    EmbroideryShape hidden = rect(QStringLiteral("Hidden"), 0, 0, 5, 5);
    hidden.visible = false;
    const QList<VantorAIObjectContext> entries =
        VantorAITargeting::inventory({hidden, visible}, QSet<QUuid>{visible.id});
    // Stops the test here on a wrong count, because first() must not be called on an empty list.
    ASSERT_EQ(entries.size(), 1);
    const VantorAIObjectContext& e = entries.first();
    // Entries carry identifiers in lower case, so the text is lowered before comparing.
    EXPECT_EQ(e.id, idText(visible).toLower());
    EXPECT_EQ(e.name, QString(80, QLatin1Char('n')));
    EXPECT_EQ(e.role, QStringLiteral("artwork"));
    EXPECT_TRUE(e.locked);
    EXPECT_TRUE(e.selected);
    EXPECT_EQ(e.colorHex, visible.colorHex);

    JsonWriter w;
    e.writeJson(w);
    const QByteArray json = w.take();
    // The quotes around each key make the search match a whole JSON key, so the same letters
    // inside a longer word do not count.
    for (const char* key : {"bounds", "layerIndex", "stitchType", "spacingMM", "angleDegrees", "holeCount", "areaMM2",
                            "stitchSettings"})
        EXPECT_FALSE(json.contains(QByteArray("\"") + key + "\"")) << key;
}

// Index into the fixture; -1 marks an identifier text that is not a UUID.
struct ResolveCase {
    // Printed with each failed expectation, since all cases share one test body.
    const char* label;
    std::optional<QString> target;
    QList<int> ids;
    QList<int> selected;
    bool allowLocked;
    QList<int> expected;   // when the call succeeds
    QString error;         // the sentence, "locked" for the lock error
    std::function<void(QList<EmbroideryShape>&)> tweak = {};
};

// Each case builds a plan from its row, resolves it against its own copy of the fixture, and
// compares both the refusal and the resulting ids. A success must therefore leave no error, and a
// refusal must leave no ids.
TEST(AITargetingResolve, EveryRefusalAndAllowLocked)
{
    // 0 locked background, 1 artwork, 2 locked artwork, 3 hidden, 4 border, 5 lettering, 6 outline (a border).
    QList<EmbroideryShape> fixture = {rect(QStringLiteral("Background"), -50, -50, 100, 100),
                                      rect(QStringLiteral("Flower"), 0, 0, 10, 10),
                                      rect(QStringLiteral("Leaf"), 10, 0, 10, 10),
                                      rect(QStringLiteral("Star"), 20, 0, 10, 10),
                                      rect(QStringLiteral("Border ring"), -40, -40, 80, 5),
                                      rect(QStringLiteral("Team"), -20, 20, 30, 8),
                                      rect(QStringLiteral("Flower \u00B7 1.0 mm outline"), -1, -1, 12, 12)};
    fixture[0].locked = true;
    fixture[2].locked = true;
    fixture[3].visible = false;
    // Even empty lettering data makes this shape lettering. The artwork cases expect it beside the
    // flower, so lettering counts as artwork.
    fixture[5].lettering = LetteringMetadata{};

    const QString invalidID = QStringLiteral("AI returned an invalid object identifier.");
    const QString hidden = QStringLiteral("AI referenced a missing or hidden object. No edit was applied.");
    const QString selectFirst = QStringLiteral("Select the objects to change first.");
    const QString noIDs = QStringLiteral("AI did not identify the requested objects.");
    const QString unsupported = QStringLiteral("AI returned an unsupported target.");
    const QString mismatch = QStringLiteral("The AI target does not match the requested region. No edit was applied.");
    const QString noBackground = QStringLiteral(
        "No background object was found. Add or name a background layer first; the lettering has not been changed.");
    const QString noMatch = QStringLiteral("No matching editable objects were found.");
    const QString outside =
        QStringLiteral("The requested region is outside your selection. Change the target or select that region.");
    // Short marker for the lock refusal, which arrives as its own error type. The catch block
    // below checks its full sentence once for all rows.
    const QString locked = QStringLiteral("locked");
    // Removing the first shape moves the others down by one, so indices into the changed list no
    // longer fit the table.
    const auto removeBackground = [](QList<EmbroideryShape>& s) { s.removeFirst(); };
    // Locks every shape in the list, borders and background included.
    const auto lockArtwork = [](QList<EmbroideryShape>& s) {
        for (EmbroideryShape& shape : s)
            shape.locked = true;
    };

    // Without a target, locked shapes are dropped silently: selecting 1 and 2 gives 1, and a fully
    // locked design gives an empty set without an error, even with allowLocked. With "artwork",
    // locked shapes are skipped unless named by identifier, which raises the lock error;
    // "background" and "design" raise it as soon as they cover a locked shape. Identifiers are
    // checked before the target word, so "previous" naming hidden shape 3 reports the hidden
    // object, while "previous" alone is unsupported. "design" with only shape 1 selected is
    // refused, not narrowed to the selection.
    const ResolveCase cases[] = {
        {"no target, whole design", std::nullopt, {}, {}, false, {1, 4, 5, 6}, {}},
        {"no target, selection", std::nullopt, {}, {1, 2}, false, {1}, {}},
        {"no target, all locked", std::nullopt, {}, {}, true, {}, {}, lockArtwork},
        {"artwork skips locked", QStringLiteral("artwork"), {}, {}, false, {1, 5}, {}},
        {"artwork names locked", QStringLiteral("artwork"), {2}, {}, false, {}, locked},
        {"artwork names locked, allowed", QStringLiteral("artwork"), {2}, {}, true, {2}, {}},
        {"background locked", QStringLiteral("background"), {}, {}, false, {}, locked},
        {"background allowed", QStringLiteral("background"), {}, {}, true, {0}, {}},
        {"design locked", QStringLiteral("design"), {}, {}, false, {}, locked},
        {"design allowed", QStringLiteral("design"), {}, {}, true, {0, 1, 2, 4, 5, 6}, {}},
        {"selection", QStringLiteral("selection"), {}, {1, 5}, false, {1, 5}, {}},
        {"selection empty", QStringLiteral("selection"), {1}, {}, false, {}, selectFirst},
        {"objects", QStringLiteral("objects"), {1, 5}, {}, false, {1, 5}, {}},
        {"objects without ids", QStringLiteral("objects"), {}, {}, false, {}, noIDs},
        {"invalid id", QStringLiteral("objects"), {-1}, {}, false, {}, invalidID},
        {"hidden id", QStringLiteral("design"), {3}, {}, true, {}, hidden},
        {"hidden id, any word", QStringLiteral("previous"), {3}, {}, true, {}, hidden},
        {"previous", QStringLiteral("previous"), {}, {}, false, {}, unsupported},
        {"capitalised", QStringLiteral("Artwork"), {}, {}, false, {}, unsupported},
        {"background names artwork", QStringLiteral("background"), {1}, {}, true, {}, mismatch},
        {"no background", QStringLiteral("background"), {}, {}, false, {}, noBackground, removeBackground},
        {"artwork all locked", QStringLiteral("artwork"), {}, {}, true, {}, noMatch, lockArtwork},
        {"outside selection", QStringLiteral("design"), {}, {1}, true, {}, outside},
    };
    for (const ResolveCase& c : cases) {
        // A fresh copy per case keeps one row's tweak from reaching the next. The copies keep
        // their ids, which lets results be compared with the fixture.
        QList<EmbroideryShape> shapes = fixture;
        if (c.tweak)
            c.tweak(shapes);
        // Reads the untouched fixture and not the tweaked copy, so an index means the same shape
        // in every row.
        const auto at = [&](int i) { return fixture[i]; };
        VantorAIPlan plan;
        plan.target = c.target;
        // Rows without ids leave the plan's list unset, which differs from setting an empty list.
        if (!c.ids.isEmpty()) {
            QStringList texts;
            // Shape 1 is named in lower case and the others as idText writes them, so the row
            // naming 1 and 5 shows that both spellings resolve.
            for (int i : c.ids)
                texts.append(i < 0 ? QStringLiteral("not-an-id") : (i == 1 ? idText(at(i)).toLower() : idText(at(i))));
            plan.targetObjectIDs = texts;
        }
        QSet<QUuid> selected;
        for (int i : c.selected)
            selected.insert(at(i).id);

        // Stays empty when resolve throws, which is why every refusal row expects no ids.
        QSet<QUuid> got;
        QString error;
        try {
            got = VantorAITargeting::resolve(plan, shapes, selected, c.allowLocked);
        } catch (const VantorAITargetError& e) {
            EXPECT_EQ(e, VantorAITargetError::locked()) << c.label;
            EXPECT_EQ(e.message(), QStringLiteral("The requested region is locked. Confirm editing its copy below; "
                                                  "your original stays unchanged."));
            error = locked;
        } catch (const VantorError& e) {
            // Other refusals are told apart only by their sentence, so a change of wording has to
            // be made in the table's texts as well.
            error = e.message();
        }
        EXPECT_EQ(error, c.error) << c.label;
        QSet<QUuid> expected;
        for (int i : c.expected)
            expected.insert(at(i).id);
        // Comparing sets leaves the order of the resolved shapes out of the check.
        EXPECT_EQ(got, expected) << c.label;
    }
}

// A pattern other than "none" decides the opening words even when recolor is set: "cow" with
// recolor gives "Applied cow pattern". With "none", recolor chooses "Recolored" and otherwise it
// is "Updated". A missing target and "design" both read as "artwork", and only a count of 1 takes
// the singular, so 0 gives "objects".
TEST(AITargetingAppliedSummary, LeadNounAndPlural)
{
    const struct {
        std::optional<QString> target;
        const char* pattern;
        bool recolor;
        qsizetype count;
        const char* text;
    } cases[] = {
        {QStringLiteral("artwork"), "zebra", false, 3, "Applied zebra pattern on 3 artwork objects."},
        {QStringLiteral("selection"), "none", true, 1, "Recolored on 1 selected object."},
        {QStringLiteral("background"), "none", false, 0, "Updated on 0 background objects."},
        {std::nullopt, "cow", true, 2, "Applied cow pattern on 2 artwork objects."},
        {QStringLiteral("design"), "none", false, 1, "Updated on 1 artwork object."},
    };
    for (const auto& c : cases) {
        VantorAIPlan plan;
        plan.target = c.target;
        plan.pattern = QLatin1StringView(c.pattern);
        plan.recolor = c.recolor;
        EXPECT_EQ(VantorAITargeting::appliedSummary(plan, c.count), QLatin1StringView(c.text));
    }
}

TEST(AIPlanValidation, RangesColoursAndIdentifiers)
{
    // Every broken limit gives this same sentence, so a failed row is identified by its label and
    // not by the message.
    const QString invalid = QStringLiteral("AI returned an invalid edit. Your original design is unchanged.");
    const QString id = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    // Each change alters one field of a default plan, and the first row shows that such a plan
    // passes, so a refusal comes from that field alone. Pairs of rows pin the edges: seed
    // 1,000,000 passes and 1,000,001 fails, spacing 0.8 passes and 0.81 fails, 250 identifiers
    // pass, even all alike, and 251 fail.
    const struct {
        const char* label;
        std::function<void(VantorAIPlan&)> change;
        bool passes;
    } cases[] = {
        {"defaults", [](VantorAIPlan&) {}, true},
        {"seed 0", [](VantorAIPlan& p) { p.seed = 0; }, false},
        {"seed 1,000,000", [](VantorAIPlan& p) { p.seed = 1000000; }, true},
        {"seed 1,000,001", [](VantorAIPlan& p) { p.seed = 1000001; }, false},
        {"scale 3.9", [](VantorAIPlan& p) { p.scaleMM = 3.9; }, false},
        {"scale 30.1", [](VantorAIPlan& p) { p.scaleMM = 30.1; }, false},
        {"scale 30", [](VantorAIPlan& p) { p.scaleMM = 30; }, true},
        {"spacing 0.81", [](VantorAIPlan& p) { p.spacingMM = 0.81; }, false},
        {"spacing 0.8", [](VantorAIPlan& p) { p.spacingMM = 0.8; }, true},
        {"five-digit colour", [](VantorAIPlan& p) { p.baseColor = QStringLiteral("#12345"); }, false},
        {"accent colour", [](VantorAIPlan& p) { p.accentColor = QStringLiteral("123456"); }, false},
        {"unknown pattern", [](VantorAIPlan& p) { p.pattern = QStringLiteral("Zebra"); }, false},
        {"width 0.5", [](VantorAIPlan& p) { p.widthMM = 0.5; }, false},
        {"rotation 180.5", [](VantorAIPlan& p) { p.rotationDegrees = 180.5; }, false},
        {"stitch type", [](VantorAIPlan& p) { p.stitchType = QStringLiteral("tatami"); }, false},
        {"target previous", [](VantorAIPlan& p) { p.target = QStringLiteral("previous"); }, false},
        {"251 ids", [&id](VantorAIPlan& p) { p.targetObjectIDs = QStringList(251, id); }, false},
        {"duplicated ids", [&id](VantorAIPlan& p) { p.targetObjectIDs = QStringList(250, id); }, true},
        {"bad id", [](VantorAIPlan& p) { p.targetObjectIDs = QStringList{QStringLiteral("x")}; }, false},
        {"summary 1,001", [](VantorAIPlan& p) { p.summary = QString(1001, QLatin1Char('s')); }, false},
        {"nine warnings", [](VantorAIPlan& p) { p.warnings = QStringList(9, QStringLiteral("w")); }, false},
        {"long warning", [](VantorAIPlan& p) { p.warnings = {QString(501, QLatin1Char('w'))}; }, false},
    };
    for (const auto& c : cases) {
        VantorAIPlan plan;
        c.change(plan);
        // An empty text means validate returned normally. The helper catches only UserFacingError,
        // so an exception of another type fails the test instead of being compared.
        EXPECT_EQ(failure([&] { plan.validate(); }), c.passes ? QString() : invalid) << c.label;
    }
}

// Width is set and height is left unset, so one plan covers both sides of an optional field: a set
// value survives the trip, and an unset one is left out of the JSON.
TEST(AIPlanJson, OptionalFieldsRoundTrip)
{
    VantorAIPlan plan;
    plan.summary = QStringLiteral("Zebra");
    plan.pattern = QStringLiteral("zebra");
    plan.widthMM = 40;
    plan.target = QStringLiteral("design");
    JsonWriter w;
    plan.writeJson(w);
    const QByteArray json = w.take();
    EXPECT_FALSE(json.contains("heightMM"));
    EXPECT_FALSE(json.contains("targetObjectIDs"));
    const VantorAIPlan back = VantorAIPlan::fromJson(JsonDocument::parse(json, kTestJsonBounds).root());
    EXPECT_EQ(back.pattern, plan.pattern);
    EXPECT_EQ(back.widthMM, plan.widthMM);
    EXPECT_EQ(back.target, plan.target);
    // A key absent from the JSON must read back as unset, not as zero or an empty list.
    EXPECT_FALSE(back.heightMM);
    EXPECT_FALSE(back.targetObjectIDs);
}

} // namespace
