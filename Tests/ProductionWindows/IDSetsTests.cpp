/*
 * Checks IDSets::setMember over the four pairings of an id present or absent with one wanted or
 * not, testing both the returned flag and the resulting set.
 */
#include "ProductionWindows/IDSets.h"

#include <gtest/gtest.h>

// The set changes, and says so, only when the id's membership changes.
TEST(IDSets, ReportsAChangeOnlyWhenMembershipChanges)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    struct Case {
        const char* name;
        QSet<QUuid> before;
        bool member;
        bool changed;
        QSet<QUuid> after;
    };
    const QList<Case> cases{
        {"adds a missing id", {b}, true, true, {a, b}},
        {"keeps a present id", {a, b}, true, false, {a, b}},
        {"removes a present id", {a, b}, false, true, {b}},
        {"leaves a missing id out", {b}, false, false, {b}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Works on a copy, because setMember edits its argument in place and the case is const.
        QSet<QUuid> ids = test.before;
        EXPECT_EQ(IDSets::setMember(ids, a, test.member), test.changed);
        EXPECT_EQ(ids, test.after);
    }
}
