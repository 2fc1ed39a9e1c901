#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <functional>
#include <span>

#include "Model/StitchList.h"
#include "SharedViews/StitchSegmentIndex.h"

namespace stitch_segment_index_tests {
namespace {

// The field of the largest hoop, millimetres, centred on the origin.
constexpr double fieldWidth = 240;
constexpr double fieldHeight = 160;

StitchPoint anywhere(QRandomGenerator& random, StitchCommand command = StitchCommand::jump)
{
    return StitchPoint{random.bounded(fieldWidth) - fieldWidth / 2, random.bounded(fieldHeight) - fieldHeight / 2, command, 0};
}

// Moves from anywhere in the field to anywhere: most segments cross a large part of it.
StitchList longMoves(qsizetype count)
{
    QRandomGenerator random(11);
    QList<StitchPoint> commands;
    commands.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        commands.append(anywhere(random, i % 2 ? StitchCommand::stitch : StitchCommand::jump));
    return StitchList(commands);
}

// A dense fill of short stitches in one corner, with a long move across the field every
// fiftieth command and back.
StitchList fillWithLongMoves()
{
    QRandomGenerator random(5);
    QList<StitchPoint> commands;
    for (int k = 0; k < 20000; ++k) {
        if (k % 50 == 25) {
            commands.append(anywhere(random));
            continue;
        }
        commands.append(StitchPoint{-100 + (k % 200) * 0.3 + random.bounded(0.2), -60 + (k / 200) * 0.4, StitchCommand::stitch, k / 5000});
    }
    return StitchList(commands);
}

QList<qsizetype> meetingByWalk(const StitchList& commands, const QRectF& area)
{
    QList<qsizetype> found;
    for (qsizetype i = 0; i < commands.size(); ++i) {
        const QRectF box = StitchSegmentIndex::segmentBox(commands, i);
        if (box.left() <= area.right() && box.right() >= area.left() && box.top() <= area.bottom() && box.bottom() >= area.top())
            found.append(i);
    }
    return found;
}

struct Area {
    const char* name;
    QRectF rect;
};

const QList<Area>& areas()
{
    static const QList<Area> all{
        {"a small area in the fill", QRectF(-90, -55, 1.5, 1.2)},
        {"a small area away from the fill", QRectF(60, 40, 2, 2)},
        {"a thin strip across the field", QRectF(-120, 10, 240, 0.1)},
        {"a thin column across the field", QRectF(-3, -80, 0.05, 160)},
        {"the whole field", QRectF(-120, -80, 240, 160)},
        {"touching the fill's edge", QRectF(-100 - 2, -60 - 2, 2, 2)},
        {"beyond the field, where a command is moved", QRectF(490, 490, 20, 20)},
        {"far beyond everything", QRectF(-5000, -5000, 10, 10)},
    };
    return all;
}

void expectSameAsWalk(const StitchSegmentIndex& index, const StitchList& commands)
{
    for (const Area& area : areas()) {
        SCOPED_TRACE(area.name);
        EXPECT_EQ(index.segmentsMeeting(commands, area.rect), meetingByWalk(commands, area.rect));
    }
}

// However long the moves, each segment is filed in a few cells: before, a segment was filed
// in every cell its box crossed, and a design of long moves grew the index by the square of
// their length until the machine ran out of memory.
TEST(StitchSegmentIndex, LongMovesTakeAFewEntriesEach)
{
    const StitchList commands = longMoves(200000);
    const StitchSegmentIndex index(commands);
    EXPECT_EQ(index.size(), commands.size());
    EXPECT_LE(index.entryCount(), 4 * commands.size());
    const QRectF area(10, 5, 0.5, 0.5);
    EXPECT_EQ(index.segmentsMeeting(commands, area), meetingByWalk(commands, area));
}

TEST(StitchSegmentIndex, FindsWhatAWalkFinds)
{
    const StitchList commands = fillWithLongMoves();
    const StitchSegmentIndex index(commands);
    EXPECT_LE(index.entryCount(), 4 * commands.size());
    expectSameAsWalk(index, commands);
}

// One edit of the list, and the index told the stretch it replaced.
void apply(StitchList& commands, StitchSegmentIndex& index, const std::function<void(StitchList&)>& edit)
{
    const StitchList before = commands;
    edit(commands);
    const StitchList::SharedEnds same = commands.sharedEnds(before);
    index.replace(before, commands, same.head, before.size() - same.tail, commands.size() - same.tail);
}

// Through edits of each kind, some of them long enough to merge the waiting segments back
// into the grids, the index finds what a walk over the edited list finds and stays a few
// entries per command.
TEST(StitchSegmentIndex, FollowsReplacements)
{
    StitchList commands = fillWithLongMoves();
    StitchSegmentIndex index(commands);
    QRandomGenerator random(9);
    struct Step {
        const char* name;
        std::function<void(StitchList&, StitchSegmentIndex&)> edit;
    };
    // A step that is one edit of the list.
    const auto one = [](std::function<void(StitchList&)> edit) {
        return [edit](StitchList& c, StitchSegmentIndex& i) { apply(c, i, edit); };
    };
    const QList<Step> steps{
        {"move a long move's end beyond the field", one([](StitchList& c) { c.replace(1025, StitchPoint{500, 500, StitchCommand::jump, 0}); })},
        {"insert ten long moves",
         one([&random](StitchList& c) {
             QList<StitchPoint> inserted;
             for (int k = 0; k < 10; ++k)
                 inserted.append(anywhere(random));
             c.splice(3000, 0, std::span<const StitchPoint>(inserted.constData(), std::size_t(inserted.size())));
         })},
        {"delete five commands", one([](StitchList& c) { c.remove(700, 5); })},
        {"replace six thousand commands by five thousand long moves",
         one([&random](StitchList& c) {
             QList<StitchPoint> inserted;
             for (int k = 0; k < 5000; ++k)
                 inserted.append(anywhere(random));
             c.splice(8000, 6000, std::span<const StitchPoint>(inserted.constData(), std::size_t(inserted.size())));
         })},
        {"move the first command", one([](StitchList& c) { c.replace(0, StitchPoint{30, 30, StitchCommand::stitch, 0}); })},
        {"move the last command", one([](StitchList& c) { c.replace(c.size() - 1, StitchPoint{-30, 70, StitchCommand::stitch, 3}); })},
        {"three thousand single moves",
         [&random](StitchList& c, StitchSegmentIndex& i) {
             for (int k = 0; k < 3000; ++k) {
                 const qsizetype at = random.bounded(int(c.size()));
                 const StitchPoint to = anywhere(random);
                 apply(c, i, [at, to](StitchList& list) { list.replace(at, to); });
             }
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.edit(commands, index);
        EXPECT_EQ(index.size(), commands.size());
        // The live entries, the ones left empty (at most a quarter) and the waiting segments.
        EXPECT_LE(index.entryCount(), 6 * commands.size() + 4096);
        expectSameAsWalk(index, commands);
    }
}

} // namespace
} // namespace stitch_segment_index_tests
