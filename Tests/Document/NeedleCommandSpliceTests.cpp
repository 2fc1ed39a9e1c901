// A one-command edit of a long plan is normalised from the commands around it and admitted by
// the chunks it changed: the results are exactly those of normalising and checking the whole
// list, and the chunks the edit did not reach stay shared with the plan before it.
#include <gtest/gtest.h>

#include <QSet>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "Document/NeedleCommandEditing.h"
#include "Document/ProjectValidation.h"
#include "Engine/DST.h"
#include "Model/VantorError.h"
#include "Support/CaseNames.h"

namespace needle_command_splice_tests {

namespace {

constexpr qsizetype chunk = StitchList::chunkSize;

// A normalised plan over several chunks: stitches with a jump, trim and colour change now
// and then, ending in End.
QList<StitchPoint> longPlan(qsizetype n = 3 * chunk + 100, int colorEvery = 1500)
{
    QList<StitchPoint> plan;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        StitchCommand c = StitchCommand::stitch;
        if (i % colorEvery == colorEvery - 1)
            c = StitchCommand::color;
        else if (i % 50 == 49)
            c = StitchCommand::trim;
        else if (i % 7 == 6)
            c = StitchCommand::jump;
        plan.append(StitchPoint{double(i) * 0.01, std::sin(double(i)) * 40, c, 0});
    }
    plan.append(StitchPoint{0, 0, StitchCommand::end, 0});
    return *NeedleCommandEditing::normalized(plan);
}

// The whole-list reference: the first `count` commands spliced, then normalised.
std::optional<QList<StitchPoint>> wholeResult(QList<StitchPoint> commands, qsizetype count, qsizetype at,
                                              qsizetype removing, const std::optional<StitchPoint>& inserting)
{
    commands.resize(count);
    commands.remove(at, removing);
    if (inserting)
        commands.insert(at, *inserting);
    return NeedleCommandEditing::normalized(commands);
}

bool sameBits(const QList<StitchPoint>& a, const QList<StitchPoint>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (std::bit_cast<quint64>(a[i].x) != std::bit_cast<quint64>(b[i].x)
            || std::bit_cast<quint64>(a[i].y) != std::bit_cast<quint64>(b[i].y) || a[i].command != b[i].command
            || a[i].colorIndex != b[i].colorIndex)
            return false;
    return true;
}

struct Splice {
    qsizetype at = 0;
    qsizetype removing = 0;
    std::optional<StitchPoint> inserting;
};

StitchPoint with(StitchPoint p, StitchCommand command)
{
    p.command = command;
    return p;
}

struct SpliceCase {
    const char* name;
    std::function<QList<StitchPoint>()> plan;
    std::function<Splice(const QList<StitchPoint>&)> edit;
    // The edit renumbers no colour block: every chunk it did not reach stays shared.
    bool local;
};

void PrintTo(const SpliceCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

QList<StitchPoint> plain() { return longPlan(); }

// 999 colour changes over two chunks: one more is refused.
QList<StitchPoint> fullOfColours() { return longPlan(999 * 5 + 3, 5); }

// A trim away from the needle: not normalised, so the edit is normalised in one pass.
QList<StitchPoint> strayTrim()
{
    QList<StitchPoint> plan = longPlan();
    plan[49].x += 3;
    return plan;
}

// Colour changes that move the needle, as other programs write DST files: each one at the next
// stitch's place, a trim after some of them.
QList<StitchPoint> movingColours()
{
    QList<StitchPoint> plan = longPlan();
    for (qsizetype i = 0; i + 2 < plan.size(); ++i)
        if (plan[i].command == StitchCommand::color) {
            plan[i].x = plan[i + 1].x;
            plan[i].y = plan[i + 1].y;
            if (i % 3000 == 2999)
                plan[i + 1] = StitchPoint{plan[i].x, plan[i].y, StitchCommand::trim, plan[i].colorIndex};
        }
    return plan;
}

// Colour changes at the needle, as the program's own writer leaves them.
QList<StitchPoint> coloursAtTheNeedle()
{
    QList<StitchPoint> plan = longPlan();
    for (qsizetype i = 1; i < plan.size(); ++i)
        if (plan[i].command == StitchCommand::color) {
            plan[i].x = plan[i - 1].x;
            plan[i].y = plan[i - 1].y;
        }
    return plan;
}

Splice insert(const QList<StitchPoint>& plan, qsizetype before, StitchCommand command)
{
    const StitchPoint previous = before > 0 ? plan[before - 1] : StitchPoint{};
    return Splice{before, 0, StitchPoint{previous.x, previous.y, command, previous.colorIndex}};
}

Splice moved(const QList<StitchPoint>& plan, qsizetype index, double dx, double dy)
{
    StitchPoint p = plan[index];
    p.x += dx;
    p.y += dy;
    return Splice{index, 1, p};
}

const qsizetype planEnd = 3 * chunk + 99;

// A normalised plan of `n` commands whose last stitch is at (lastX, lastY), then the end.
QList<StitchPoint> endingAt(qsizetype n, double lastX, double lastY)
{
    QList<StitchPoint> plan = longPlan(n - 1);
    plan.insert(n - 2, StitchPoint{lastX, lastY, StitchCommand::stitch, 0});
    return *NeedleCommandEditing::normalized(plan);
}

const SpliceCase spliceCases[] = {
    {"TrimFirst", plain, [](const auto& p) { return insert(p, 0, StitchCommand::trim); }, true},
    {"TrimAtAChunkBorder", plain, [](const auto& p) { return insert(p, chunk, StitchCommand::trim); }, true},
    {"TrimBeforeAChunkBorder", plain, [](const auto& p) { return insert(p, chunk - 1, StitchCommand::trim); }, true},
    {"TrimBeforeTheEnd", plain, [](const auto& p) { return insert(p, planEnd, StitchCommand::trim); }, true},
    {"ColourFirst", plain, [](const auto& p) { return insert(p, 0, StitchCommand::color); }, false},
    {"ColourMidChunk", plain, [](const auto& p) { return insert(p, 5000, StitchCommand::color); }, false},
    {"ColourBeforeTheEnd", plain, [](const auto& p) { return insert(p, planEnd, StitchCommand::color); }, false},
    {"DeleteTheFirstCommand", plain, [](const auto&) { return Splice{0, 1, {}}; }, true},
    {"DeleteTheLastOfAChunk", plain, [](const auto&) { return Splice{chunk - 1, 1, {}}; }, true},
    {"DeleteTheFirstOfAChunk", plain, [](const auto&) { return Splice{chunk, 1, {}}; }, true},
    {"DeleteATrim", plain, [](const auto&) { return Splice{49, 1, {}}; }, true},
    {"DeleteAColourChange", plain, [](const auto&) { return Splice{1499, 1, {}}; }, false},
    {"DeleteTheEnd", plain, [](const auto&) { return Splice{planEnd, 1, {}}; }, true},
    {"DeleteAcrossChunks", plain, [](const auto&) { return Splice{2000, 9000, {}}; }, false},
    {"StitchToJump", plain,
     [](const auto& p) { return Splice{chunk, 1, with(p[chunk], StitchCommand::jump)}; }, true},
    {"JumpToStitch", plain, [](const auto& p) { return Splice{6, 1, with(p[6], StitchCommand::stitch)}; }, true},
    {"MoveAStitch", plain, [](const auto& p) { return moved(p, chunk, 0.5, -0.25); }, true},
    {"MoveTheStitchBeforeATrim", plain, [](const auto& p) { return moved(p, 48, 1, 1); }, true},
    {"MoveTheLastStitch", plain, [](const auto& p) { return moved(p, planEnd - 1, -2, 0); }, true},
    {"MoveToNegativeZero", plain,
     [](const auto& p) {
         StitchPoint q = p[0];
         q.x = -0.0;
         return Splice{0, 1, q};
     },
     true},
    {"AnEndCutsThePlan", plain, [](const auto& p) { return insert(p, 5000, StitchCommand::end); }, true},
    {"APositionNotANumberIsRefused", plain,
     [](const auto& p) { return moved(p, 5000, std::numeric_limits<double>::quiet_NaN(), 0); }, true},
    {"TheThousandthColourChangeIsRefused", fullOfColours,
     [](const auto& p) { return insert(p, 3000, StitchCommand::color); }, false},
    {"AColourChangeForOneTakenOut", fullOfColours,
     [](const auto& p) { return Splice{4, 1, insert(p, 4000, StitchCommand::color).inserting}; }, true},
    {"ATrimAmongAThousandColours", fullOfColours, [](const auto& p) { return insert(p, 3000, StitchCommand::trim); },
     true},
    {"AListNotNormalised", strayTrim, [](const auto& p) { return moved(p, 5000, 1, 1); }, true},
    {"AListNotNormalisedFarFromTheEdit", strayTrim, [](const auto& p) { return moved(p, 3 * chunk + 50, 1, 1); }, true},
    {"ACommandTakenFromAListNotNormalised", strayTrim, [](const auto&) { return Splice{2 * chunk + 49, 1, {}}; }, true},
    {"AnEndInsertedIntoAListNotNormalised", strayTrim, [](const auto& p) { return insert(p, 5000, StitchCommand::end); }, false},
    {"TheEndTakenFromAListNotNormalised", strayTrim, [](const auto& p) { return Splice{p.size() - 1, 1, {}}; }, false},
    {"AColourInsertedIntoAListNotNormalised", strayTrim, [](const auto& p) { return insert(p, 6000, StitchCommand::color); }, false},
    {"MoveTheStitchBeforeAColourChange", plain, [](const auto& p) { return moved(p, 1498, 1, 1); }, true},
    {"DeleteTheStitchBeforeAColourChange", plain, [](const auto&) { return Splice{1498, 1, {}}; }, true},
    {"MoveTheStitchBeforeAMovingColourChange", movingColours, [](const auto& p) { return moved(p, 1498, 1, 1); }, true},
    {"MoveTheStitchAfterAMovingColourChange", movingColours, [](const auto& p) { return moved(p, 1500, 1, 1); }, true},
    {"MoveTheStitchBeforeAMovingColourChangeAndATrim", movingColours, [](const auto& p) { return moved(p, 2998, 1, 1); }, true},
    {"DeleteAMovingColourChange", movingColours, [](const auto&) { return Splice{1499, 1, {}}; }, false},
    {"DeleteTheStitchBeforeAMovingColourChange", movingColours, [](const auto&) { return Splice{1498, 1, {}}; }, true},
    {"ATrimBeforeAMovingColourChange", movingColours, [](const auto& p) { return insert(p, 1499, StitchCommand::trim); }, true},
    {"AColourChangeBeforeAMovingOne", movingColours, [](const auto& p) { return insert(p, 1499, StitchCommand::color); }, false},
    {"AMovingColourChangeAmongCommandsNotNormalised",
     [] {
         QList<StitchPoint> plan = movingColours();
         plan[49].x += 3;
         return plan;
     },
     [](const auto& p) { return moved(p, 1498, 1, 1); }, true},
    // A colour change put in away from the needle keeps its place, as normalising the list does.
    {"AColourChangeAwayFromTheNeedleBeforeTheEnd", [] { return endingAt(210, -3, 2); },
     [](const auto& p) { return Splice{p.size() - 1, 0, StitchPoint{3, -3, StitchCommand::color, 0}}; }, false},
    {"TheEndReplacedByAColourChangeAwayFromTheNeedle", [] { return endingAt(4, -2, -2); },
     [](const auto& p) { return Splice{p.size() - 1, 1, StitchPoint{3, 3, StitchCommand::color, 0}}; }, true},
    {"AColourChangeAwayFromTheNeedleAcrossAChunkBorder", plain,
     [](const auto&) { return Splice{chunk, 0, StitchPoint{-7, 5, StitchCommand::color, 0}}; }, false},
    {"AColourChangeReplacedByOneElsewhere", plain,
     [](const auto&) { return Splice{1499, 1, StitchPoint{12, -4, StitchCommand::color, 0}}; }, true},
    // A stitch moved leaves the colour change that sat at it where it was: the needle moves
    // back there during the colour stop.
    {"MoveTheStitchBeforeAColourChangeAtTheNeedle", coloursAtTheNeedle, [](const auto& p) { return moved(p, 1498, 1, 1); }, true},
    {"ATrimPutInAwayFromTheNeedle", plain,
     [](const auto&) { return Splice{chunk + 3, 0, StitchPoint{9, 9, StitchCommand::trim, 0}}; }, true},
};

class NeedleCommandSplices : public ::testing::TestWithParam<SpliceCase> {};

TEST_P(NeedleCommandSplices, EqualNormalisingTheWholeList)
{
    const SpliceCase& c = GetParam();
    const QList<StitchPoint> plan = c.plan();
    const StitchList list(plan);
    const Splice s = c.edit(plan);
    const qsizetype count = NeedleCommandEditing::reachableCount(list);

    const std::optional<StitchList> result = NeedleCommandEditing::normalizedSplice(
        list, count, s.at, s.removing, s.inserting ? &*s.inserting : nullptr);
    const std::optional<QList<StitchPoint>> expected = wholeResult(plan, count, s.at, s.removing, s.inserting);
    ASSERT_EQ(result.has_value(), expected.has_value());
    if (!result)
        return;
    EXPECT_TRUE(sameBits(result->toList(), *expected));
    EXPECT_TRUE(NeedleCommandEditing::isNormalized(*result));
    EXPECT_TRUE(sameBits(list.toList(), plan)) << "the plan edited is left as it was";
    if (c.local) {
        QSet<const void*> before;
        for (qsizetype k = 0; k < list.chunkCount(); ++k)
            before.insert(list.chunkIdentity(k));
        qsizetype fresh = 0;
        for (qsizetype k = 0; k < result->chunkCount(); ++k)
            fresh += !before.contains(result->chunkIdentity(k));
        EXPECT_LE(fresh, 2) << "of " << result->chunkCount();
    }
}

INSTANTIATE_TEST_SUITE_P(Document, NeedleCommandSplices, ::testing::ValuesIn(spliceCases), CaseNames::byName);

// Colour changes that move the needle, and the trims at their places, are a list's own form:
// an edit keeps them and works where it is made.
TEST(NeedleCommandSplice, ColourChangesThatMoveTheNeedleAreNormal)
{
    const QList<StitchPoint> plan = movingColours();
    EXPECT_TRUE(sameBits(*NeedleCommandEditing::normalized(plan), plan));
    EXPECT_TRUE(NeedleCommandEditing::isNormalized(StitchList(plan)));
    // A trim after one sits at its place, not at the stitch before it.
    QList<StitchPoint> strayTrim = plan;
    strayTrim[3000].x = strayTrim[2998].x;
    strayTrim[3000].y = strayTrim[2998].y;
    EXPECT_FALSE(NeedleCommandEditing::isNormalized(StitchList(strayTrim)));
}

struct ReadCase {
    const char* name;
    QByteArray records;
};

void PrintTo(const ReadCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

// Records the program's writer never makes but the reader takes: a colour change moving 0.1 mm
// in x, three jumps read as a trim, an End record with move bits.
const QByteArray stitchRecord("\x01\x00\x03", 3), colourMoving("\x01\x00\xC3", 3), endRecord("\x00\x00\xF3", 3);
const QByteArray trimRecords("\x42\x81\x83\x42\x42\x83\x42\x81\x83", 9);

const ReadCase readCases[] = {
    {"AColourChangeThatMovesFirst", colourMoving + stitchRecord + endRecord},
    {"AColourChangeThatMovesLast", stitchRecord + colourMoving + endRecord},
    {"ATrimAfterAColourChangeThatMoves", stitchRecord + colourMoving + trimRecords + stitchRecord + endRecord},
    {"TwoColourChangesThatMove", stitchRecord + colourMoving + colourMoving + stitchRecord + endRecord},
    {"AnEndWithMoveBits", stitchRecord + colourMoving + QByteArray("\x00\x00\xF7", 3)},
};

class DSTReads : public ::testing::TestWithParam<ReadCase> {};

// Whatever the reader takes is in the form edits keep, so no edit of an opened file changes a
// command it did not reach.
TEST_P(DSTReads, AreNormal)
{
    QByteArray file("LA:");
    file.append(512 - file.size(), ' ');
    const QList<StitchPoint> read = EmbroideryEngine::decodeDST(file + GetParam().records);
    EXPECT_TRUE(NeedleCommandEditing::isNormalized(StitchList(read)));
    EXPECT_TRUE(sameBits(*NeedleCommandEditing::normalized(read), read));
}

INSTANTIATE_TEST_SUITE_P(Document, DSTReads, ::testing::ValuesIn(readCases), CaseNames::byName);

// A run of edits, each on the result of the one before, as a user makes them.
TEST(NeedleCommandSplice, EditAfterEditStaysEqualToTheWholeList)
{
    QList<StitchPoint> plan = longPlan();
    StitchList list(plan);
    for (int step = 0; step < 60; ++step) {
        const qsizetype count = list.size();
        const qsizetype at = qsizetype((step * 2654435761u) % quint64(count - 1));
        Splice s;
        switch (step % 4) {
        case 0: s = insert(plan, at, step % 8 ? StitchCommand::trim : StitchCommand::color); break;
        case 1: s = Splice{at, 1, {}}; break;
        case 2: s = moved(plan, at, 0.3, -0.1); break;
        default: s = Splice{at, 1, with(plan[at], plan[at].command == StitchCommand::jump ? StitchCommand::stitch
                                                                                          : StitchCommand::jump)};
        }
        const std::optional<StitchList> next =
            NeedleCommandEditing::normalizedSplice(list, count, s.at, s.removing, s.inserting ? &*s.inserting : nullptr);
        const std::optional<QList<StitchPoint>> expected = wholeResult(plan, count, s.at, s.removing, s.inserting);
        ASSERT_EQ(next.has_value(), expected.has_value()) << step;
        ASSERT_TRUE(sameBits(next->toList(), *expected)) << step;
        list = *next;
        plan = *expected;
    }
}

// Random splices, each on the result of the one before, against normalising the whole list:
// inserts, removals and replacements of every command kind, at random places, at the end and
// beside colour changes and chunk borders, with positions at the needle and away from it, over
// a plan that crosses chunk borders; now and then on a list not normalised.
// A stitch moved by a drag or a key takes the colour changes that sat at its place along, so the
// machine stops where the needle is instead of travelling back during the stop; a colour change
// that moved the needle itself stays, and so does everything after it. The result is what
// normalising the list with those commands moved gives.
TEST(NeedleCommandSplice, AMovedStitchTakesTheColourChangesAtItsPlaceAlong)
{
    using C = StitchCommand;
    struct Row {
        const char* name;
        QList<StitchPoint> plan;
        qsizetype index;
        QList<qsizetype> following; // the commands that end up at the new place
    };
    const QList<Row> rows = {
        {"AColourChangeAtTheStitch", {{1, 1, C::stitch, 0}, {2, 2, C::stitch, 0}, {2, 2, C::color, 0}, {4, 4, C::stitch, 0}}, 1, {1, 2}},
        {"ATrimThenTwoColourChanges",
         {{1, 1, C::stitch, 0}, {2, 2, C::stitch, 0}, {2, 2, C::trim, 0}, {2, 2, C::color, 0}, {2, 2, C::color, 0}, {4, 4, C::stitch, 0}},
         1, {1, 2, 3, 4}},
        {"AColourChangeAwayStaysAndEndsIt",
         {{1, 1, C::stitch, 0}, {2, 2, C::stitch, 0}, {3, 3, C::color, 0}, {3, 3, C::trim, 0}, {4, 4, C::stitch, 0}}, 1, {1}},
        {"TheEndFollowsTheLastStitch", {{1, 1, C::stitch, 0}, {2, 2, C::stitch, 0}, {2, 2, C::color, 0}}, 1, {1, 2, 3}},
        {"AJumpMoved", {{1, 1, C::jump, 0}, {1, 1, C::color, 0}, {5, 5, C::stitch, 0}}, 0, {0, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const StitchList plan(*NeedleCommandEditing::normalized(row.plan));
        const std::optional<StitchList> moved =
            NeedleCommandEditing::movedNeedleSplice(plan, plan.size(), row.index, -7, 9);
        ASSERT_TRUE(moved);
        QList<StitchPoint> expected = plan.toList();
        for (qsizetype i : row.following) {
            expected[i].x = -7;
            expected[i].y = 9;
        }
        EXPECT_TRUE(sameBits(moved->toList(), *NeedleCommandEditing::normalized(expected)));
        for (qsizetype i = 0; i < moved->size(); ++i) {
            const bool follows = row.following.contains(i);
            EXPECT_EQ(follows, (*moved)[i].x == -7 && (*moved)[i].y == 9) << i;
        }
    }
    // Only a stitch or a jump moves.
    const StitchList plan(*NeedleCommandEditing::normalized({{1, 1, C::stitch, 0}, {1, 1, C::trim, 0}, {2, 2, C::stitch, 0}}));
    EXPECT_FALSE(NeedleCommandEditing::movedNeedleSplice(plan, plan.size(), 1, 5, 5));
}

TEST(NeedleCommandSplice, RandomSplicesEqualNormalisingTheWholeList)
{
    std::mt19937 random(1087);
    const auto below = [&random](qsizetype n) { return qsizetype(std::uniform_int_distribution<qsizetype>(0, n - 1)(random)); };
    const StitchCommand kinds[] = {StitchCommand::stitch, StitchCommand::jump, StitchCommand::trim, StitchCommand::color,
                                   StitchCommand::end};
    QList<StitchPoint> plan = longPlan(2 * chunk + 300, 300);
    StitchList list(plan);
    for (int step = 0; step < 600; ++step) {
        const qsizetype count = NeedleCommandEditing::reachableCount(list);
        // Where: anywhere, at the end, beside a colour change, or at a chunk border.
        qsizetype at = below(count);
        switch (below(4)) {
        case 0: at = count - 1 - below(3); break;
        case 1:
            while (at < count - 1 && plan[at].command != StitchCommand::color)
                ++at;
            at += below(3) - 1;
            break;
        case 2: at = list.chunkStart(below(list.chunkCount())) + below(3) - 1; break;
        default: break;
        }
        at = std::clamp<qsizetype>(at, 0, count - 1);
        // What: put in, taken out or replaced; a command at the needle, near it or far away.
        const StitchPoint near = plan[std::max<qsizetype>(0, at - 1)];
        std::optional<StitchPoint> inserting;
        if (below(3) != 0) {
            StitchPoint p{near.x, near.y, kinds[below(5)], near.colorIndex};
            if (below(2) == 0) {
                p.x += double(below(13) - 6);
                p.y += double(below(13) - 6);
            }
            if (below(150) == 0)
                p.y = std::numeric_limits<double>::quiet_NaN();
            inserting = p;
        }
        const qsizetype removing = inserting && below(2) == 0 ? 0 : std::min(count - at, 1 + (below(8) == 0 ? below(300) : 0));
        SCOPED_TRACE(::testing::Message() << "step " << step << ": at " << at << " of " << count << ", removing " << removing
                                          << ", inserting " << (inserting ? int(inserting->command) : -1));
        const std::optional<StitchList> next = NeedleCommandEditing::normalizedSplice(
            list, count, at, removing, inserting ? &*inserting : nullptr);
        const std::optional<QList<StitchPoint>> expected = wholeResult(plan, count, at, removing, inserting);
        ASSERT_EQ(next.has_value(), expected.has_value());
        if (!next)
            continue;
        ASSERT_TRUE(sameBits(next->toList(), *expected));
        ASSERT_TRUE(NeedleCommandEditing::isNormalized(StitchList(*expected)));
        plan = *expected;
        // Long enough to cross chunk borders; now and then a trim away from the needle makes it a
        // list not normalised.
        if (plan.size() < chunk + 500)
            plan = longPlan(2 * chunk + 300, 300);
        if (below(20) == 0) {
            const qsizetype i = below(plan.size() - 1);
            if (plan[i].command == StitchCommand::trim)
                plan[i].x += 1;
        }
        // The edit's own result, with its chunks and its known form, unless the plan was changed.
        list = sameBits(plan, *expected) ? *next : StitchList(plan);
    }
}

QString verdictOf(const std::function<void()>& check)
{
    try {
        check();
        return QString();
    } catch (const UserFacingError& e) {
        return e.message() + (ProjectValidation::isCoordinateFailure(e) ? QStringLiteral(" [coordinate]") : QString());
    }
}

enum class Verdict { admitted, coordinate, refused };

struct AdmissionCase {
    const char* name;
    std::function<void(StitchList&)> change;
    Verdict verdict;
};

void PrintTo(const AdmissionCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

void setAt(StitchList& list, qsizetype i, const std::function<void(StitchPoint&)>& change)
{
    StitchPoint p = list[i];
    change(p);
    list.replace(i, p);
}

const AdmissionCase admissionCases[] = {
    {"AMoveWithinTheLimits", [](StitchList& l) { setAt(l, chunk + 5, [](StitchPoint& p) { p.x = 99999; }); }, Verdict::admitted},
    {"BeyondTheCoordinateLimit", [](StitchList& l) { setAt(l, chunk + 5, [](StitchPoint& p) { p.x = 100001; }); }, Verdict::coordinate},
    {"NotANumber",
     [](StitchList& l) { setAt(l, 7, [](StitchPoint& p) { p.y = std::numeric_limits<double>::quiet_NaN(); }); }, Verdict::coordinate},
    {"ANegativeColourIndex", [](StitchList& l) { setAt(l, 2 * chunk, [](StitchPoint& p) { p.colorIndex = -1; }); }, Verdict::refused},
    {"TheLastColourIndex", [](StitchList& l) { setAt(l, 2 * chunk, [](StitchPoint& p) { p.colorIndex = 1000; }); }, Verdict::admitted},
    {"BeyondTheLastColourIndex", [](StitchList& l) { setAt(l, 2 * chunk, [](StitchPoint& p) { p.colorIndex = 1001; }); }, Verdict::refused},
    {"AColourFaultBeforeACoordinateFault",
     [](StitchList& l) {
         setAt(l, 100, [](StitchPoint& p) { p.colorIndex = -1; });
         setAt(l, 2 * chunk, [](StitchPoint& p) { p.x = -1e6; });
     }, Verdict::refused},
    {"ACoordinateFaultBeforeAColourFault",
     [](StitchList& l) {
         setAt(l, 100, [](StitchPoint& p) { p.x = 1e6; });
         setAt(l, 2 * chunk, [](StitchPoint& p) { p.colorIndex = 5000; });
     }, Verdict::coordinate},
    {"BothFaultsInOneCommand",
     [](StitchList& l) {
         setAt(l, 3000, [](StitchPoint& p) {
             p.colorIndex = -1;
             p.y = 1e9;
         });
     }, Verdict::coordinate},
    {"InsertedCommands",
     [](StitchList& l) {
         const QList<StitchPoint> more(5000, StitchPoint{1, 1, StitchCommand::stitch, 0});
         l.splice(chunk - 3, 0, std::span<const StitchPoint>(more.constData(), size_t(more.size())));
     }, Verdict::admitted},
    {"OneCommandPastTheSizeLimit",
     [](StitchList& l) {
         const QList<StitchPoint> more(ProjectValidation::maximumStitchPoints + 1 - l.size(), StitchPoint{});
         l.append(std::span<const StitchPoint>(more.constData(), size_t(more.size())));
     }, Verdict::refused},
};

class NeedleCommandAdmission : public ::testing::TestWithParam<AdmissionCase> {};

// The check that remembers verdicts by chunk, asked about the content and then the edit's
// candidate (and then the content again, as a refused edit does), agrees with the full check.
TEST_P(NeedleCommandAdmission, EqualsTheFullCheck)
{
    const StitchList content(longPlan());
    StitchList candidate = content;
    GetParam().change(candidate);
    ProjectValidation::ContentCheck check;
    const auto remembered = [&check](const StitchList& commands) {
        const std::optional<StitchList> checked = commands;
        return verdictOf([&] { check.validate(ShapeList(), std::nullopt, checked); });
    };
    const auto full = [](const StitchList& commands) {
        const std::optional<QList<StitchPoint>> checked = commands.toList();
        return verdictOf([&] { ProjectValidation::validateContent(QList<EmbroideryShape>(), std::nullopt, checked); });
    };
    const QString verdict = full(candidate);
    switch (GetParam().verdict) {
    case Verdict::admitted: EXPECT_TRUE(verdict.isEmpty()) << verdict.toStdString(); break;
    case Verdict::coordinate: EXPECT_TRUE(verdict.endsWith(QStringLiteral("[coordinate]"))) << verdict.toStdString(); break;
    case Verdict::refused:
        EXPECT_FALSE(verdict.isEmpty());
        EXPECT_FALSE(verdict.endsWith(QStringLiteral("[coordinate]"))) << verdict.toStdString();
        break;
    }
    EXPECT_EQ(remembered(content), full(content));
    EXPECT_EQ(remembered(candidate), verdict);
    EXPECT_EQ(remembered(content), full(content));
    EXPECT_EQ(remembered(candidate), verdict);
}

INSTANTIATE_TEST_SUITE_P(Document, NeedleCommandAdmission, ::testing::ValuesIn(admissionCases), CaseNames::byName);

} // namespace

} // namespace needle_command_splice_tests
