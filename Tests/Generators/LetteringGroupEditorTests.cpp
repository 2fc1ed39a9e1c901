/*
 * Checks two operations on lettering groups: giving copied glyphs a group identifier of their own,
 * and replacing a group's glyphs with those of a revised text. The identifier tests use bare
 * shapes that carry metadata but no outlines, while the rebuild tests generate real glyphs and
 * often push them through one shared affine map first. Expected rebuilds come from sending freshly
 * generated text through that same map, so the code under test has to recover the placement from
 * the glyphs it is given. Refusals arrive as exceptions, which a helper turns into an optional
 * error kind that a table can compare.
 */
#include <gtest/gtest.h>

#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "Generators/LetteringGeometry.h"
#include "Generators/LetteringGroupEditor.h"
#include "Model/BezierGeometry.h"
#include "Model/GeometryTools.h"
#include "Support/ShapeOutlines.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace lettering_group_editor_tests {

namespace {

// The shapes share one group identifier and number their glyphs from 0, but have no outlines,
// since re-identification is judged by metadata here. With withCount false, glyphCount stays
// unset, so nothing in the group tells whether it is complete.
QList<EmbroideryShape> group(int count, bool withCount = true)
{
    const QUuid id = QUuid::createUuid();
    QList<EmbroideryShape> shapes;
    for (int i = 0; i < count; ++i) {
        EmbroideryShape s;
        s.name = QStringLiteral("G%1").arg(i);
        LetteringMetadata m;
        m.groupID = id;
        m.referenceWidthMM = 50;
        m.referenceHeightMM = 12;
        if (withCount)
            m.glyphCount = count;
        m.glyphIndex = i;
        m.geometryVersion = 1;
        s.lettering = m;
        shapes.append(s);
    }
    return shapes;
}

} // namespace

TEST(ReidentifyGroups, WholeGroupGetsOneNewIdentifier)
{
    const QList<EmbroideryShape> in = group(5);
    const QList<EmbroideryShape> out = LetteringGroupEditor::reidentifyGroups(in);
    ASSERT_EQ(out.size(), 5);
    const QUuid fresh = out[0].lettering->groupID;
    EXPECT_NE(fresh, in[0].lettering->groupID);
    // Shape ids, names and the other lettering fields checked here survive; the group identifier
    // is the value that differs. Comparing each glyph with the identifier taken from the first
    // shows that the group stays together.
    for (qsizetype i = 0; i < 5; ++i) {
        EXPECT_EQ(out[i].id, in[i].id);
        EXPECT_EQ(out[i].name, in[i].name);
        ASSERT_TRUE(out[i].lettering);
        EXPECT_EQ(out[i].lettering->groupID, fresh);
        EXPECT_EQ(out[i].lettering->glyphIndex, i);
        EXPECT_EQ(out[i].lettering->glyphCount, 5);
        EXPECT_EQ(out[i].lettering->geometryVersion, 1);
        EXPECT_EQ(out[i].lettering->referenceWidthMM, 50.0);
    }
    EXPECT_EQ(in[0].lettering->groupID, in[1].lettering->groupID) << "the input is left alone";
}

// Completeness is judged by comparing the number of copies with the recorded count. Two of five
// falls short, so both lose their metadata, yet they stay in the list, in order and with their own
// ids.
TEST(ReidentifyGroups, PartialCopiesLoseTheirLettering)
{
    const QList<EmbroideryShape> five = group(5);
    const QList<EmbroideryShape> out = LetteringGroupEditor::reidentifyGroups({five[1], five[3]});
    ASSERT_EQ(out.size(), 2);
    EXPECT_FALSE(out[0].lettering);
    EXPECT_FALSE(out[1].lettering);
    EXPECT_EQ(out[1].id, five[3].id);

    // A whole group listed twice counts twice its glyphs: no longer a group, plain shapes.
    const QList<EmbroideryShape> two = group(2);
    const QList<EmbroideryShape> doubled = LetteringGroupEditor::reidentifyGroups({two[0], two[1], two[0], two[1]});
    for (const EmbroideryShape& s : doubled)
        EXPECT_FALSE(s.lettering);

    // Without a recorded count the part is re-identified as a group of its own.
    const QList<EmbroideryShape> uncounted = group(5, false);
    // Glyphs 0 and 4 leave a gap in the indices, but with no count recorded that gap doesn't stop
    // them from forming a group.
    const QList<EmbroideryShape> part = LetteringGroupEditor::reidentifyGroups({uncounted[0], uncounted[4]});
    ASSERT_TRUE(part[0].lettering && part[1].lettering);
    EXPECT_EQ(part[0].lettering->groupID, part[1].lettering->groupID);
    EXPECT_NE(part[0].lettering->groupID, uncounted[0].lettering->groupID);
}

TEST(ReidentifyGroups, GroupsNeverMergeAndPlainShapesStay)
{
    const QList<EmbroideryShape> a = group(2);
    const QList<EmbroideryShape> b = group(3);
    EmbroideryShape plain;
    plain.name = QStringLiteral("Plain");
    // The two groups and the plain shape are interleaved, so grouping has to go by identifier and
    // not by adjacency: positions 0 and 3 belong to a, positions 1, 4 and 5 to b.
    const QList<EmbroideryShape> in = {a[0], b[0], plain, a[1], b[1], b[2]};
    const QList<EmbroideryShape> out = LetteringGroupEditor::reidentifyGroups(in);
    ASSERT_EQ(out.size(), 6);
    EXPECT_FALSE(out[2].lettering);
    EXPECT_EQ(out[2].id, plain.id);
    const QUuid na = out[0].lettering->groupID;
    const QUuid nb = out[1].lettering->groupID;
    EXPECT_NE(na, nb);
    EXPECT_EQ(out[3].lettering->groupID, na);
    EXPECT_EQ(out[4].lettering->groupID, nb);
    EXPECT_EQ(out[5].lettering->groupID, nb);
    // Two different identifiers aren't enough: reusing an old one would tie the copies to the
    // group they were copied from.
    const QSet<QUuid> old = {a[0].lettering->groupID, b[0].lettering->groupID};
    EXPECT_FALSE(old.contains(na) || old.contains(nb));
    EXPECT_TRUE(LetteringGroupEditor::reidentifyGroups({}).isEmpty());
}

namespace {

using Kind = LetteringEditError::Kind;
using ShapeOutlines::expectSameOutlines;

// Fixes the font by name so that outlines generated at separate points of a test can be compared;
// the remaining options keep their defaults.
LetteringOptions pinned(const QString& text)
{
    LetteringOptions o;
    o.text = text;
    o.fontName = QStringLiteral("LiberationSans-Bold");
    return o;
}

// The default version 1 is also what a rebuild records, so its results can be compared directly
// with these shapes. Version 0 is used by the placement test alone.
QList<EmbroideryShape> built(const QString& text, std::int64_t version = 1)
{
    return LetteringGeometry::shapes(pinned(text), version);
}

// A whole-group placement: turn, unequal scale and shear about the origin, then a move.
Point2D placeGroup(const Point2D& p)
{
    // Example: the origin goes to (10, -5), and (10, 0) is stretched to 15, turned by 30 degrees
    // and moved, ending near (22.99, 2.5). Because of the shear and the unequal scale, a rebuild
    // that recovered no more than a turn, a uniform scale and a move would miss the expected
    // points.
    const double a = 30.0 * std::numbers::pi / 180.0;
    const double sx = 1.5 * p.x + 0.2 * p.y; // scale 150 % horizontally with a shear
    const double sy = p.y;
    return Point2D{std::cos(a) * sx - std::sin(a) * sy + 10.0, std::sin(a) * sx + std::cos(a) * sy - 5.0};
}

// Sends all glyphs through one map, so they keep their relation to one another and still count as
// an unedited group. Moving a single glyph on its own is reported as customizedGeometry instead.
QList<EmbroideryShape> placed(const QList<EmbroideryShape>& shapes)
{
    QList<EmbroideryShape> out;
    for (const EmbroideryShape& s : shapes)
        out.append(GeometryTools::applying(placeGroup, s));
    return out;
}

// Returns the kind of refusal, or nullopt when the rebuild succeeds; the rebuilt glyphs themselves
// are dropped. An exception of another type isn't caught here and fails the test.
std::optional<Kind> editFailure(const LetteringOptions& options, const QList<EmbroideryShape>& members)
{
    try {
        LetteringGroupEditor::updatedGroup(options, members);
    } catch (const LetteringEditError& e) {
        // Each refusal that passes through this helper also checks that the exception carries the
        // sentence described for its kind.
        EXPECT_EQ(e.message(), LetteringEditError::description(e.kind()));
        return e.kind();
    }
    return std::nullopt;
}

} // namespace

// When a group has more than one problem, the kind reported depends on which check runs first. The
// row with one glyph removed and another locked pins this: incompleteGroup wins over locked.
// Reordering the checks in updatedGroup can therefore break this test even if each check is still
// right by itself.
TEST(UpdatedGroup, RefusesInTheOrderOfItsChecks)
{
    const QList<EmbroideryShape> five = placed(built(QStringLiteral("HELLO")));
    const LetteringOptions next = pinned(QStringLiteral("WORLD"));

    // These helpers take the list by value, so each row alters a copy and five stays intact for
    // the next one.
    const auto without = [](QList<EmbroideryShape> s, qsizetype i) {
        s.removeAt(i);
        return s;
    };
    const auto uncounted = [](QList<EmbroideryShape> s) {
        for (EmbroideryShape& g : s)
            g.lettering->glyphCount.reset();
        return s;
    };
    const auto edited = [](QList<EmbroideryShape> s, auto&& change) {
        change(s);
        return s;
    };
    // Spaces and line breaks draw nothing, so this counts as empty text although the string isn't
    // empty.
    LetteringOptions blank = pinned(QStringLiteral("  \n \r\n"));
    // Bad numbers in the new options are reported with the same kind as blank text.
    // invalidGeometry is kept for the dimensions of the existing group.
    LetteringOptions zeroHeight = next;
    zeroHeight.heightMM = 0;
    LetteringOptions nanTracking = next;
    nanTracking.trackingMM = std::numeric_limits<double>::quiet_NaN();
    // 200 letters, each carrying as many marks as a character keeps: 6,200 glyphs.
    const LetteringOptions markRun = pinned((QStringLiteral("A") + QString(31, QChar(0x0301))).repeated(200));

    struct Case {
        const char* label;
        QList<EmbroideryShape> members;
        LetteringOptions options;
        std::optional<Kind> expected;
    };
    // With a count of 5, the indices have to be 0 to 4, each used once. Changing the last one to 3
    // repeats 3 and loses 4, and changing it to 5 also loses 4, so both groups are incomplete
    // though five members are present. Without indices the list order is enough. Without a count,
    // a removed glyph is reported as customizedGeometry.
    const Case cases[] = {
        {"no members", {}, next, Kind::missingGroup},
        {"first member has no lettering",
         edited(five, [](auto& s) { s[0].lettering.reset(); }), next, Kind::missingGroup},
        {"a later member has no lettering",
         edited(five, [](auto& s) { s[3].lettering.reset(); }), next, Kind::missingGroup},
        {"a member of another group", edited(five, [](auto& s) { s[2].lettering->groupID = QUuid::createUuid(); }),
         next, Kind::missingGroup},
        {"a counted glyph removed", without(five, 1), next, Kind::incompleteGroup},
        {"a counted glyph removed and another locked",
         edited(without(five, 1), [](auto& s) { s[0].locked = true; }), next, Kind::incompleteGroup},
        {"two glyphs share an index", edited(five, [](auto& s) { s[4].lettering->glyphIndex = 3; }), next,
         Kind::incompleteGroup},
        {"an index outside the group", edited(five, [](auto& s) { s[4].lettering->glyphIndex = 5; }), next,
         Kind::incompleteGroup},
        {"one locked glyph", edited(five, [](auto& s) { s[2].locked = true; }), next, Kind::locked},
        {"reference height zero",
         edited(five, [](auto& s) { s[0].lettering->referenceHeightMM = 0; }), next, Kind::invalidGeometry},
        {"reference width infinite",
         edited(five, [](auto& s) { s[0].lettering->referenceWidthMM = std::numeric_limits<double>::infinity(); }),
         next, Kind::invalidGeometry},
        {"a glyph squashed flat", edited(five, [](auto& s) {
             // Each point lands on y = 3, so the group keeps a width but has no height left from
             // which a placement could be derived.
             for (EmbroideryShape& g : s)
                 g = GeometryTools::applying([](const Point2D& p) { return Point2D{p.x, 3.0}; }, g);
         }),
         next, Kind::invalidGeometry},
        {"an uncounted glyph removed", without(uncounted(five), 1), next, Kind::customizedGeometry},
        {"one glyph nudged 0.01 mm", edited(five, [](auto& s) { s[1].offsetX += 0.01; }), next,
         Kind::customizedGeometry},
        {"one outline point moved", edited(five, [](auto& s) {
             (*s[2].bezierContours)[0].nodes[0].anchor.y += 0.01;
         }),
         next, Kind::customizedGeometry},
        {"a glyph with other options",
         edited(five, [](auto& s) { s[3].lettering->options.trackingMM = 0.80000001; }), next,
         Kind::customizedGeometry},
        {"a glyph of another geometry version",
         edited(five, [](auto& s) { s[3].lettering->geometryVersion.reset(); }), next, Kind::customizedGeometry},
        {"a glyph turned into polygons", edited(five, [](auto& s) {
             // The polygons follow the curves closely, but the contours are now of another kind
             // than the curves they replace, and that alone counts as an edit.
             s[0].polygonContours = BezierGeometry::flatten(*s[0].bezierContours);
             s[0].bezierContours.reset();
         }),
         next, Kind::customizedGeometry},
        {"stored font differs from the outlines",
         edited(five, [](auto& s) {
             // All glyphs get the same other font, so they still agree with one another, and
             // comparing their options wouldn't reveal the change. It takes a comparison with the
             // outlines.
             for (EmbroideryShape& g : s)
                 g.lettering->options.fontName = QStringLiteral("LiberationSerif-Bold");
         }),
         next, Kind::customizedGeometry},
        {"blank new text", five, blank, Kind::emptyText},
        {"new height zero", five, zeroHeight, Kind::emptyText},
        {"new tracking NaN", five, nanTracking, Kind::emptyText},
        {"new text past the glyph limit", five, markRun, Kind::tooManyGlyphs},
        {"an untouched group", five, next, std::nullopt},
        {"an untouched group without indices", edited(five, [](auto& s) {
             for (EmbroideryShape& g : s)
                 g.lettering->glyphIndex.reset();
         }),
         next, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(editFailure(c.options, c.members), c.expected);
    }
}

TEST(UpdatedGroup, RebuildTakesTheGroupsPlacement)
{
    // A group of either geometry version can be the starting point, but the result is compared
    // with version 1 outlines both times, so editing a version 0 group also moves it to version 1.
    for (const std::int64_t version : {std::int64_t(0), std::int64_t(1)}) {
        SCOPED_TRACE(version);
        const QList<EmbroideryShape> original = built(QStringLiteral("Ace 1"), version);
        QList<EmbroideryShape> members = placed(original);
        std::reverse(members.begin(), members.end()); // glyph indices restore the order

        // The same text comes back exactly where the group stands (as Bézier outlines).
        const QList<EmbroideryShape> same = LetteringGroupEditor::updatedGroup(pinned(QStringLiteral("Ace 1")), members);
        expectSameOutlines(same, placed(built(QStringLiteral("Ace 1"), 1)), 1e-9);

        // New text lands on the image of the reference frame.
        const QList<EmbroideryShape> next = LetteringGroupEditor::updatedGroup(pinned(QStringLiteral("Best")), members);
        expectSameOutlines(next, placed(built(QStringLiteral("Best"), 1)), 1e-9);
        for (qsizetype i = 0; i < next.size(); ++i) {
            // Unlike re-identification, a rebuild keeps the group identifier. Count and indices
            // follow the new text: four glyphs for Best, numbered 0 to 3, whatever the old group
            // held.
            EXPECT_EQ(next[i].lettering->groupID, original[0].lettering->groupID);
            EXPECT_EQ(next[i].lettering->glyphCount, 4);
            EXPECT_EQ(next[i].lettering->glyphIndex, i);
            EXPECT_EQ(next[i].lettering->geometryVersion, 1);
            EXPECT_EQ(next[i].lettering->options.text, QStringLiteral("Best"));
        }
    }

    // A move applied through the placement fields of every glyph counts as a group move.
    QList<EmbroideryShape> moved = built(QStringLiteral("Move"));
    // The offset has to be the same for all glyphs; in the table above, 0.01 mm on a single glyph
    // is enough for a refusal.
    for (EmbroideryShape& g : moved) {
        g.offsetX = 12.5;
        g.offsetY = -3.0;
    }
    const QList<EmbroideryShape> rebuilt = LetteringGroupEditor::updatedGroup(pinned(QStringLiteral("Move")), moved);
    for (qsizetype i = 0; i < rebuilt.size(); ++i) {
        const Bounds2D a = rebuilt[i].bounds();
        const Bounds2D b = moved[i].bounds();
        EXPECT_NEAR(a.minX, b.minX, 1e-9);
        EXPECT_NEAR(a.maxY, b.maxY, 1e-9);
        // The move ends up in the outline coordinates: the bounds agree with those of the moved
        // glyphs while the offset field is back at 0. If the offset were kept as well, the move
        // would count twice.
        EXPECT_EQ(rebuilt[i].offsetX, 0.0);
    }
}

TEST(UpdatedGroup, ReplacementsKeepStitchingAndTakeNewColours)
{
    QList<EmbroideryShape> members = built(QStringLiteral("AB"));
    // The stitch values set on the first member have to reach all three new glyphs, although the
    // old group had two.
    StitchSettings custom;
    custom.pullCompensation = 0.3;
    custom.underlayStyle = StitchSettings::UnderlayStyle::both;
    members[0].spacing = 0.55;
    members[0].angle = 35;
    members[0].underlay = false;
    members[0].stitchSettings = custom;
    members[1].spacing = 0.3; // only the first member counts
    LetteringOptions next = pinned(QStringLiteral("XYZ"));
    // Colour and stitch type belong to the lettering options, so they come from the new request
    // and not from the first member.
    next.colorHex = QStringLiteral("#FF0000");
    next.stitchType = StitchType::fill;
    const QList<EmbroideryShape> glyphs = LetteringGroupEditor::updatedGroup(next, members);
    ASSERT_EQ(glyphs.size(), 3);
    for (const EmbroideryShape& g : glyphs) {
        EXPECT_EQ(g.spacing, 0.55);
        EXPECT_EQ(g.angle, 35);
        EXPECT_FALSE(g.underlay);
        EXPECT_EQ(g.stitchSettings, custom);
        EXPECT_EQ(g.colorHex, QStringLiteral("#FF0000"));
        EXPECT_EQ(g.stitchType, StitchType::fill);
        EXPECT_TRUE(g.visible && !g.locked);
        // A replacement is a new object and must not take over the id of the glyph whose stitching
        // it inherits.
        EXPECT_NE(g.id, members[0].id);
    }
    EXPECT_EQ(members[0].lettering->options.text, QStringLiteral("AB")) << "members are left alone";
}

TEST(UpdatedGroup, ErrorTextsAreTheUsersSentences)
{
    // The sentences are compared in full, so a change of wording has to be made in this table too.
    const std::pair<Kind, const char*> texts[] = {
        {Kind::missingGroup, "This lettering group is no longer available."},
        {Kind::incompleteGroup,
         "Some glyphs were removed from this group. Add the revised text as new lettering to preserve those edits."},
        {Kind::locked, "Unlock every glyph in this lettering group before replacing its outlines."},
        {Kind::invalidGeometry,
         "The lettering group has invalid dimensions. Add the revised text as new lettering instead."},
        {Kind::customizedGeometry, "Individual glyphs or outline points were changed, or their original font is "
                                   "unavailable. Add the revised text as new lettering to keep those edits."},
        {Kind::emptyText, "Type text that produces visible glyphs."},
        {Kind::tooManyGlyphs, "This text needs more than 5,000 glyphs. Shorten it, or remove repeated accents and marks."},
    };
    for (const auto& [kind, text] : texts)
        EXPECT_EQ(LetteringEditError(kind).message(), QString::fromUtf8(text));
}

// A group whose stored text holds lone surrogates (a project written by another program) still
// matches its rebuild, and a new text with them rebuilds as if they were not there.
TEST(UpdatedGroup, LoneSurrogatesNeverReachTheRebuild)
{
    // U+DBFF is the last high surrogate and U+DC00 the first low one, the edge where the two
    // ranges meet. A high one directly followed by a low one would form a valid pair, so the
    // strings below keep them apart or in the opposite order.
    const QChar high(char16_t(0xDBFF));
    const QChar low(char16_t(0xDC00));
    const QList<EmbroideryShape> group = placed(built(QStringLiteral("H") + high + QStringLiteral("I") + low));
    // Four UTF-16 units give two glyphs: the stray ones are dropped, not drawn as some substitute.
    ASSERT_EQ(group.size(), 2);
    const QList<EmbroideryShape> rebuilt = LetteringGroupEditor::updatedGroup(pinned(low + QStringLiteral("OK") + high), group);
    const QList<EmbroideryShape> expected = LetteringGroupEditor::updatedGroup(pinned(QStringLiteral("OK")), group);
    ASSERT_EQ(rebuilt.size(), 2);
    expectSameOutlines(rebuilt, expected);
    // Low before high is no pair, so all three units are dropped and nothing is left, which makes
    // this the same case as blank text.
    EXPECT_EQ(editFailure(pinned(QString(low) + high + high), group), Kind::emptyText);
}

} // namespace lettering_group_editor_tests
