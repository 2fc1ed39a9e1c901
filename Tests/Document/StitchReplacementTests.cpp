// Replacements of needle commands compose: the replacements of two edits in a row, composed,
// turn the list before the first into the list after the second, and name no command neither
// edit replaced.
#include <gtest/gtest.h>

#include <QList>
#include <random>

#include "Document/StitchReplacement.h"

namespace stitch_replacement_tests {
namespace {

// Random replacements of `list`, in ascending order and apart.
QList<StitchReplacement> randomReplacements(const QList<int>& list, std::mt19937& random)
{
    QList<StitchReplacement> replacements;
    qsizetype at = qsizetype(random() % 4); // in the list before
    qsizetype shift = 0;
    while (at <= list.size()) {
        const qsizetype removed = std::min<qsizetype>(qsizetype(random() % 4), list.size() - at);
        const qsizetype inserted = qsizetype(random() % 4);
        if (removed + inserted > 0) {
            replacements.append(StitchReplacement{at + shift, removed, inserted});
            shift += inserted - removed;
        }
        at += removed + 1 + qsizetype(random() % 6);
    }
    return replacements;
}

// `list` with the replacements applied, each command inserted a fresh value counted up from `next`.
QList<int> applied(QList<int> list, const QList<StitchReplacement>& replacements, int& next)
{
    for (const StitchReplacement& r : replacements) {
        list.remove(r.start, r.removed);
        for (qsizetype k = 0; k < r.inserted; ++k)
            list.insert(r.start + k, next++);
    }
    return list;
}

// `before` with the replacements applied, their commands taken from `after`.
QList<int> rebuilt(QList<int> before, const QList<StitchReplacement>& replacements, const QList<int>& after)
{
    for (const StitchReplacement& r : replacements) {
        before.remove(r.start, r.removed);
        for (qsizetype k = 0; k < r.inserted; ++k)
            before.insert(r.start + k, after[r.start + k]);
    }
    return before;
}

qsizetype removedIn(const QList<StitchReplacement>& replacements)
{
    qsizetype n = 0;
    for (const StitchReplacement& r : replacements)
        n += r.removed;
    return n;
}

TEST(StitchReplacement, TwoEditsComposeIntoTheReplacementsOfBoth)
{
    std::mt19937 random(41);
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE(round);
        QList<int> before;
        for (int i = 0, n = int(random() % 40); i < n; ++i)
            before.append(i);
        int next = 1000;
        const QList<StitchReplacement> first = randomReplacements(before, random);
        const QList<int> middle = applied(before, first, next);
        const QList<StitchReplacement> second = randomReplacements(middle, random);
        const QList<int> after = applied(middle, second, next);

        const QList<StitchReplacement> composed = StitchReplacement::composed(first, second);
        qsizetype reached = 0;
        for (const StitchReplacement& r : composed) {
            ASSERT_GE(r.start, reached);
            ASSERT_TRUE(r.removed >= 0 && r.inserted >= 0 && r.removed + r.inserted > 0);
            reached = r.afterEnd() + 1;
        }
        ASSERT_LE(reached, after.size() + 1);
        EXPECT_EQ(rebuilt(before, composed, after), after);
        // No command of the list before is named that neither edit took away.
        EXPECT_LE(removedIn(composed), removedIn(first) + removedIn(second));
        // The one covering replacement leads there too.
        if (!composed.isEmpty()) {
            EXPECT_EQ(rebuilt(before, {StitchReplacement::covering(composed)}, after), after);
        }
    }
}

} // namespace
} // namespace stitch_replacement_tests
