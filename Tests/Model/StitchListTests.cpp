// A chunked list of needle commands follows a plain QList under random changes, shares every
// chunk an edit did not touch with the copy made before it, and finds the stretch an edit
// changed.
#include <gtest/gtest.h>

#include <QSet>
#include <random>

#include "Model/StitchList.h"
#include "Support/CaseNames.h"

namespace stitch_list_tests {

namespace {

// Sizes below are written as multiples of the real chunk size, so the border cases stay on borders
// if that constant changes.
constexpr qsizetype chunk = StitchList::chunkSize;

// Commands told apart by their x; one in `endEvery` is an end command.
struct Source {
    // Grows by one per command and is not reset, so no two commands from the same source are equal
    // and a misplaced one is noticed.
    double serial = 0;
    StitchPoint next(std::mt19937& random, int endEvery)
    {
        serial += 1;
        // With endEvery at 0 the condition stops before drawing a random number, which also avoids
        // a remainder by zero.
        const bool isEnd = endEvery > 0 && int(random() % unsigned(endEvery)) == 0;
        return StitchPoint{serial, -serial, isEnd ? StitchCommand::end : StitchCommand::stitch, qint64(serial) % 7};
    }
    QList<StitchPoint> many(std::mt19937& random, qsizetype n, int endEvery)
    {
        QList<StitchPoint> out;
        for (qsizetype i = 0; i < n; ++i)
            out.append(next(random, endEvery));
        return out;
    }
};

// Returns the size when there is no end command, a convention firstEndIndex has to share.
qsizetype modelFirstEnd(const QList<StitchPoint>& model)
{
    for (qsizetype i = 0; i < model.size(); ++i)
        if (model[i].command == StitchCommand::end)
            return i;
    return model.size();
}

// Counts equal commands from the front first and only then from the back, limiting the tail to
// what the head left of the shorter list. For equal lists the head takes everything and the tail
// is 0; without the limit a command could be counted twice.
StitchList::SharedEnds modelEnds(const QList<StitchPoint>& now, const QList<StitchPoint>& was)
{
    const qsizetype most = std::min(now.size(), was.size());
    StitchList::SharedEnds ends;
    while (ends.head < most && now[ends.head] == was[ends.head])
        ++ends.head;
    while (ends.tail < most - ends.head && now[now.size() - 1 - ends.tail] == was[was.size() - 1 - ends.tail])
        ++ends.tail;
    return ends;
}

// Every way of reading the list gives the model's commands.
void expectSame(const StitchList& list, const QList<StitchPoint>& model)
{
    // The lengths must agree before the loop below indexes both lists. A failed ASSERT returns
    // only from this function, so a caller that must stop as well wraps the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(list.size(), model.size());
    EXPECT_TRUE(list.toList() == model);
    EXPECT_TRUE(list == model);
    EXPECT_TRUE(std::equal(list.begin(), list.end(), model.begin(), model.end()));
    for (qsizetype i = 0; i < model.size(); i += 97)
        ASSERT_EQ(list.at(i), model.at(i)) << i;
    if (!model.isEmpty()) {
        EXPECT_EQ(list.first(), model.first());
        EXPECT_EQ(list.last(), model.last());
    }
    // Spans must arrive in order, without gaps or overlap: each start equals the number of
    // commands seen so far.
    qsizetype covered = 0;
    list.forEachSpan([&](std::span<const StitchPoint> span, qsizetype start) {
        EXPECT_EQ(start, covered);
        covered += qsizetype(span.size());
    });
    EXPECT_EQ(covered, model.size());
    EXPECT_EQ(list.firstEndIndex(), modelFirstEnd(model));
    // No chunk may be empty, and edits may let one grow to at most twice the nominal size.
    for (qsizetype k = 0; k < list.chunkCount(); ++k) {
        EXPECT_GT(list.chunk(k).size(), 0u);
        EXPECT_LE(qsizetype(list.chunk(k).size()), 2 * chunk);
    }
}

// One starting state for the random test: initial is the number of commands before the first edit,
// and an endEvery of 0 means that no end commands are made.
struct RandomCase {
    const char* name;
    unsigned seed;
    qsizetype initial;
    int endEvery;
};

void PrintTo(const RandomCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class StitchListFollowsAPlainList : public ::testing::TestWithParam<RandomCase> {};

TEST_P(StitchListFollowsAPlainList, UnderRandomSplicesAndReplaces)
{
    const RandomCase c = GetParam();
    // A fixed seed and plain remainders make the run repeatable, so a reported step number leads
    // back to the same edit.
    std::mt19937 random(c.seed);
    Source source;
    QList<StitchPoint> model = source.many(random, c.initial, c.endEvery);
    StitchList list(model);
    expectSame(list, model);

    for (int step = 0; step < 120; ++step) {
        // Both states are kept from before the edit. The copy shares chunks with the list, so an
        // edit that wrote into shared storage would show when the copy is compared with its own
        // model.
        const QList<StitchPoint> modelBefore = model;
        const StitchList before = list;
        const qsizetype n = model.size();
        // Kind 0 replaces one command, 4 appends, and the rest splice. On an empty list kind 0
        // goes to the splice, since there is no index to draw.
        const unsigned kind = random() % 5;
        if (kind == 0 && n > 0) {
            const qsizetype i = qsizetype(random() % quint64(n));
            const StitchPoint value = source.next(random, c.endEvery > 0 ? 3 : 0);
            list.replace(i, value);
            model.replace(i, value);
        } else if (kind == 4) {
            const QList<StitchPoint> tail = source.many(random, qsizetype(random() % 300), c.endEvery);
            list.append(std::span<const StitchPoint>(tail.constData(), size_t(tail.size())));
            model.append(tail);
        } else {
            // Small edits mostly, now and then one across several chunks.
            const bool wide = random() % 6 == 0;
            // The position may equal n, which inserts at the end, and the removal is cut to the n
            // - at commands that remain. Narrow edits remove and insert 0 to 2 commands, wide ones
            // up to 3 * chunk - 1.
            const qsizetype at = qsizetype(random() % quint64(n + 1));
            const qsizetype removing =
                std::min(n - at, qsizetype(random() % quint64(wide ? 3 * chunk : 3)));
            const QList<StitchPoint> inserting =
                source.many(random, qsizetype(random() % quint64(wide ? 3 * chunk : 3)), c.endEvery);
            list.splice(at, removing, std::span<const StitchPoint>(inserting.constData(), size_t(inserting.size())));
            model.remove(at, removing);
            // Opens a gap of default commands and then overwrites it; begin() is taken after the
            // insert because the insert may reallocate.
            model.insert(at, inserting.size(), StitchPoint());
            std::copy(inserting.begin(), inserting.end(), model.begin() + at);
        }
        ASSERT_NO_FATAL_FAILURE(expectSame(list, model)) << "step " << step;
        ASSERT_NO_FATAL_FAILURE(expectSame(before, modelBefore)) << "the copy changed at step " << step;
        EXPECT_EQ(list.sharedEnds(before), modelEnds(model, modelBefore)) << "step " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Model, StitchListFollowsAPlainList,
    ::testing::Values(RandomCase{"empty", 1, 0, 0}, RandomCase{"withinOneChunk", 2, 100, 0},
                      RandomCase{"severalChunks", 3, 5 * chunk + 17, 0},
                      RandomCase{"severalChunksWithEnds", 4, 4 * chunk + 3, 2000},
                      RandomCase{"chunkBorders", 5, 8 * chunk, 0}),
    CaseNames::byName);

TEST(StitchList, AnEditOfACopySharesEveryChunkItDoesNotTouch)
{
    std::mt19937 random(11);
    Source source;
    const StitchList before(source.many(random, 60 * chunk, 0));
    // The original list lives to the end of the test, so its chunks stay alive and a new chunk
    // cannot take over a remembered identity.
    QSet<const void*> kept;
    for (qsizetype k = 0; k < before.chunkCount(); ++k)
        kept.insert(before.chunkIdentity(k));

    const auto newChunks = [&kept](const StitchList& list) {
        qsizetype fresh = 0;
        for (qsizetype k = 0; k < list.chunkCount(); ++k)
            fresh += !kept.contains(list.chunkIdentity(k));
        return fresh;
    };
    // The source makes only stitch commands here, so this jump equals none of them and the shared
    // head and tail have exact lengths.
    const StitchPoint moved{1e6, 1e6, StitchCommand::jump, 0};
    // At a chunk border, inside a chunk, at both ends.
    for (const qsizetype at : {qsizetype(0), 30 * chunk, 30 * chunk + 1, 30 * chunk - 1, 60 * chunk - 1}) {
        StitchList replaced = before;
        replaced.replace(at, moved);
        EXPECT_EQ(newChunks(replaced), 1) << at;
        // Only the replaced command lies between the ends: for at = 30 * chunk the head is 30 *
        // chunk and the tail 30 * chunk - 1.
        EXPECT_EQ(replaced.sharedEnds(before), (StitchList::SharedEnds{at, 60 * chunk - at - 1})) << at;

        StitchList inserted = before;
        inserted.insert(at, moved);
        EXPECT_LE(newChunks(inserted), 1) << at;
        // The command formerly at this index moves behind the new one and joins the tail, which is
        // therefore one longer than after a replace.
        EXPECT_EQ(inserted.sharedEnds(before), (StitchList::SharedEnds{at, 60 * chunk - at})) << at;

        StitchList removed = before;
        removed.removeAt(at);
        EXPECT_LE(newChunks(removed), 1) << at;
        // Nothing new lies between the ends after a removal, so head and tail together cover the
        // whole shorter list.
        EXPECT_EQ(removed.sharedEnds(before), (StitchList::SharedEnds{at, 60 * chunk - at - 1})) << at;
    }
    EXPECT_EQ(newChunks(before), 0) << "the copy kept every chunk";
}

TEST(StitchList, EqualListsMadeApartShareNoChunkAndStillCompareEqual)
{
    std::mt19937 random(5);
    Source source;
    const QList<StitchPoint> plain = source.many(random, 3 * chunk + 5, 0);
    // The two lists are built separately, so equality and sharedEnds have to compare values and
    // cannot rely on common chunks.
    const StitchList a(plain), b(plain);
    EXPECT_FALSE(a.isSharedWith(b));
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.sharedEnds(b), (StitchList::SharedEnds{plain.size(), 0}));
    StitchList c = b;
    c.replace(chunk + 3, StitchPoint{-1, -1, StitchCommand::trim, 0});
    EXPECT_FALSE(a == c);
    // The changed index is chunk + 3, so size - (chunk + 3) - 1 = size - chunk - 4 commands follow
    // it unchanged.
    EXPECT_EQ(c.sharedEnds(a), (StitchList::SharedEnds{chunk + 3, plain.size() - chunk - 4}));
}

TEST(StitchList, APartSharesTheWholeChunksItSpans)
{
    std::mt19937 random(9);
    Source source;
    const QList<StitchPoint> plain = source.many(random, 6 * chunk, 0);
    const StitchList list(plain);
    // A length of -1 means up to the end, as in QList::mid, and 0 gives an empty part.
    for (const auto& [from, length] : {std::pair<qsizetype, qsizetype>{0, 6 * chunk}, {chunk - 1, 2 * chunk + 2},
                                       {2 * chunk, chunk}, {5, 7}, {6 * chunk - 1, -1}, {3 * chunk, 0}}) {
        const StitchList part = list.mid(from, length);
        EXPECT_TRUE(part.toList() == plain.mid(from, length)) << from << " " << length;
    }
    // This part takes the last command of chunk 0, all of chunks 1 and 2 and the first command of
    // chunk 3. Only the two whole chunks can be shared.
    const StitchList middle = list.mid(chunk - 1, 2 * chunk + 2);
    qsizetype shared = 0;
    for (qsizetype k = 0; k < middle.chunkCount(); ++k)
        for (qsizetype j = 0; j < list.chunkCount(); ++j)
            shared += middle.chunkIdentity(k) == list.chunkIdentity(j);
    EXPECT_EQ(shared, 2);
}

} // namespace

} // namespace stitch_list_tests
