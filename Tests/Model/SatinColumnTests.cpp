/*
 * Checks the sections of a satin column: their defaults, the mapping of their rail points, and
 * their JSON form. One helper builds sections with known rails, and the tests map, encode or
 * damage these and compare the result with the untouched original.
 */
#include <gtest/gtest.h>

#include "Model/SatinColumn.h"
#include "Support/JsonTestSupport.h"

namespace {

// Both rails have three points, and dx shifts them so that sections can be told apart.
// reverseDirection is set against its default, so a copy that loses it is noticed.
SatinSection section(double dx)
{
    SatinSection s;
    s.name = QStringLiteral("Stroke");
    s.left = {{dx, 0}, {dx + 1, 0}, {dx + 2, 0}};
    s.right = {{dx, 1}, {dx + 1, 1}, {dx + 2, 1}};
    s.reverseDirection = true;
    return s;
}

} // namespace

TEST(SatinColumn, FreshSectionDefaults)
{
    const SatinSection s;
    EXPECT_EQ(s.name, QStringLiteral("Column"));
    EXPECT_TRUE(s.left.isEmpty() && s.right.isEmpty());
    EXPECT_FALSE(s.reverseDirection || s.startOnRight);
    EXPECT_FALSE(s.id.isNull());
    // Every new section gets its own id; a shared default would make sections indistinguishable.
    EXPECT_NE(SatinSection().id, s.id);
}

TEST(SatinColumn, MappedMovesEveryRailPointAndKeepsTheRest)
{
    const SatinColumn column{{section(0), section(10)}};
    // Moves x and y by different amounts, so swapped coordinates would show: (10, 0) must become
    // (11, 2).
    const SatinColumn moved = column.mapped([](const Point2D& p) { return Point2D{p.x + 1, p.y + 2}; });
    ASSERT_EQ(moved.sections.size(), 2);
    for (qsizetype i = 0; i < 2; ++i) {
        const SatinSection& a = column.sections[i];
        const SatinSection& b = moved.sections[i];
        EXPECT_EQ(b.id, a.id);
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.reverseDirection, a.reverseDirection);
        EXPECT_EQ(b.startOnRight, a.startOnRight);
        ASSERT_EQ(b.left.size(), a.left.size());
        ASSERT_EQ(b.right.size(), a.right.size());
        for (qsizetype j = 0; j < a.left.size(); ++j) {
            EXPECT_EQ(b.left[j], (Point2D{a.left[j].x + 1, a.left[j].y + 2}));
            EXPECT_EQ(b.right[j], (Point2D{a.right[j].x + 1, a.right[j].y + 2}));
        }
    }
    EXPECT_TRUE(SatinColumn{}.mapped([](const Point2D& p) { return p; }).sections.isEmpty());
}

TEST(SatinColumn, JsonRoundTripsAndEquality)
{
    SatinColumn column{{section(0), section(5)}};
    // Only the second section gets this flag, so mixed-up sections would not compare equal.
    column.sections[1].startOnRight = true;
    const QByteArray json = encoded(column);
    EXPECT_TRUE(json.startsWith(R"({"sections":[{"id":")"));
    JsonDocument doc = JsonDocument::parse(json, kTestJsonBounds);
    const SatinColumn back = SatinColumn::fromJson(doc.root());
    EXPECT_EQ(back, column);
    // The text contains the ids, so this also proves that reading keeps them instead of creating
    // new ones.
    EXPECT_EQ(encoded(back), json);
    SatinColumn changed = back;
    // Changes one coordinate of one middle point, to show that equality reaches down to single
    // rail points.
    changed.sections[0].left[1].y = 0.5;
    EXPECT_FALSE(changed == column);
}

TEST(SatinColumn, EverySectionKeyIsRequired)
{
    const QByteArray json = encoded(SatinColumn{{section(0)}});
    for (const char* key : {"\"id\"", "\"name\"", "\"left\"", "\"right\"", "\"reverseDirection\"", "\"startOnRight\""}) {
        QByteArray broken = json;
        // Renaming a key removes it while the document stays valid JSON, so the error must come
        // from decoding the section, not from the parser.
        broken.replace(key, "\"other\"");
        JsonDocument doc = JsonDocument::parse(broken, kTestJsonBounds);
        EXPECT_THROW(SatinColumn::fromJson(doc.root()), JsonDecodingError) << key;
    }
    JsonDocument noSections = JsonDocument::parse("{}", kTestJsonBounds);
    EXPECT_THROW(SatinColumn::fromJson(noSections.root()), JsonDecodingError);
    QByteArray wrongType = json;
    // Matches only because the helper sets the flag to true. If the pattern stopped matching, the
    // text would stay valid and the test would fail for lack of an exception. The number 1 is not
    // accepted as true.
    wrongType.replace("\"reverseDirection\":true", "\"reverseDirection\":1");
    JsonDocument doc = JsonDocument::parse(wrongType, kTestJsonBounds);
    EXPECT_THROW(SatinColumn::fromJson(doc.root()), JsonDecodingError);
}
