#include <gtest/gtest.h>

#include <QSet>

#include "Generators/LetteringGroupEditor.h"

namespace {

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

TEST(ReidentifyGroups, PartialCopiesLoseTheirLettering)
{
    const QList<EmbroideryShape> five = group(5);
    const QList<EmbroideryShape> out = LetteringGroupEditor::reidentifyGroups({five[1], five[3]});
    ASSERT_EQ(out.size(), 2);
    EXPECT_FALSE(out[0].lettering);
    EXPECT_FALSE(out[1].lettering);
    EXPECT_EQ(out[1].id, five[3].id);

    // Without a recorded count the part is re-identified as a group of its own.
    const QList<EmbroideryShape> uncounted = group(5, false);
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
    const QSet<QUuid> old = {a[0].lettering->groupID, b[0].lettering->groupID};
    EXPECT_FALSE(old.contains(na) || old.contains(nb));
    EXPECT_TRUE(LetteringGroupEditor::reidentifyGroups({}).isEmpty());
}
