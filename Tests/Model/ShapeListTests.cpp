// A list of shapes copies what is changed, one shape at a time, and a plain list kept beside
// it follows every kind of change.
#include <gtest/gtest.h>

#include <random>

#include "Model/ShapeList.h"

namespace shape_list_tests {

namespace {

EmbroideryShape named(int i)
{
    EmbroideryShape s;
    s.name = QStringLiteral("S%1").arg(i);
    s.polygonContours = {{{0, 0}, {double(i), 0}, {double(i), 1}}};
    return s;
}

ShapeList numbered(int count)
{
    ShapeList list;
    for (int i = 0; i < count; ++i)
        list.append(named(i));
    return list;
}

// Identity and every field a test changes, in order.
QStringList described(const QList<EmbroideryShape>& shapes)
{
    QStringList out;
    for (const EmbroideryShape& s : shapes)
        out << s.id.toString() + s.name + QString::number(s.offsetX) + QString::number(s.polygonContours.value(0).size());
    return out;
}

} // namespace

TEST(ShapeList, AnEditCopiesTheShapeItChangesAndSharesTheOthers)
{
    const ShapeList before = numbered(5);
    ShapeList after = before;
    ASSERT_TRUE(after.isSharedWith(before));

    after.edit(2).offsetX = 7;
    EXPECT_FALSE(after.isSharedWith(before));
    EXPECT_EQ(before[2].offsetX, 0.0) << "the copy changed, not the list it was copied from";
    EXPECT_EQ(after[2].offsetX, 7.0);
    for (qsizetype i = 0; i < 5; ++i)
        EXPECT_EQ(after.sharesShape(i, before, i), i != 2) << i;
    // The shape's own lists stay implicitly shared until they are changed themselves.
    EXPECT_TRUE(after[2].polygonContours.isSharedWith(before[2].polygonContours));

    // A shape not shared with any other list is changed where it is.
    const EmbroideryShape* edited = &after[2];
    after.edit(2).offsetX = 8;
    EXPECT_EQ(&after[2], edited);

    // Structural changes keep the untouched shapes shared.
    ShapeList reordered = before;
    reordered.move(0, 4);
    reordered.removeAt(1);
    reordered.insert(0, named(9));
    ASSERT_EQ(reordered.size(), 5);
    EXPECT_TRUE(reordered.sharesShape(4, before, 0));
    EXPECT_TRUE(reordered.sharesShape(1, before, 1));
    EXPECT_EQ(reordered.first().name, QStringLiteral("S9"));
    reordered.keepIf([](const EmbroideryShape& s) { return s.name != QStringLiteral("S3"); });
    EXPECT_EQ(reordered.size(), 4);
    EXPECT_TRUE(reordered.sharesShape(3, before, 0));
}

TEST(ShapeList, ReadsAsTheListOfItsShapes)
{
    const QList<EmbroideryShape> plain{named(0), named(1), named(2)};
    const ShapeList list(plain);
    EXPECT_EQ(described(list.toList()), described(plain));
    QStringList iterated;
    for (const EmbroideryShape& s : list)
        iterated << s.name;
    EXPECT_EQ(iterated, (QStringList{"S0", "S1", "S2"}));
    EXPECT_EQ(list.end() - list.begin(), 3);
    EXPECT_EQ(list.mid(1).first().name, QStringLiteral("S1"));
    EXPECT_TRUE(list.mid(1, 1).sharesShape(0, list, 1));
    EXPECT_EQ((list + list).size(), 6);
    EXPECT_TRUE(ShapeList().isEmpty());
}

} // namespace shape_list_tests
