#include <gtest/gtest.h>

#include <functional>

#include "Engine/DST.h"
#include "Engine/DSTInspection.h"
#include "Engine/ExportPipeline.h"
#include "Engine/StitchBufferReserve.h"
#include "Model/StitchList.h"

namespace stitch_buffer_reserve_tests {

namespace {

// Rows of short stitches with a trim and a jump between rows, a colour change halfway, one
// end: `count` commands that read back as themselves.
QList<StitchPoint> rows(qsizetype count, double shift = 0.0)
{
    QList<StitchPoint> plan;
    plan.reserve(count);
    std::int64_t block = 0;
    double x = shift;
    double y = 0;
    for (qsizetype i = 0; i + 1 < count; ++i) {
        StitchCommand c = StitchCommand::stitch;
        if (i == count / 2) {
            c = StitchCommand::color;
            ++block;
        } else if (i % 400 == 399) {
            c = StitchCommand::trim;
        } else if (i % 400 == 0 && i > 0) {
            c = StitchCommand::jump;
            y += 0.4;
            if (y > 80)
                y = 0;
        } else {
            x += (i / 400) % 2 ? -0.5 : 0.5;
        }
        plan.append(StitchPoint{x, y, c, block});
    }
    plan.append(StitchPoint{x, y, StitchCommand::end, block});
    return plan;
}

using Read = std::function<QList<StitchPoint>(const QByteArray&)>;

struct Reader {
    const char* name;
    Read read;
};

const Reader readers[] = {
    {"decodeDST", [](const QByteArray& file) { return EmbroideryEngine::decodeDST(file); }},
    {"inspect", [](const QByteArray& file) { return DSTExportInspector::inspect(file); }},
};

} // namespace

// Every test starts and ends with an empty reserve: it is the process's.
class StitchBufferReserveTest : public ::testing::Test {
protected:
    void SetUp() override { StitchBufferReserve::setLimit(0); }
    void TearDown() override { StitchBufferReserve::setLimit(0); }
};

// A file read again takes the room the last read of it left, once its holders let it go; a
// read while the last result is still held never writes into that result.
TEST_F(StitchBufferReserveTest, AReadTakesTheRoomTheLastOneLeftAndNeverAListStillHeld)
{
    const QList<StitchPoint> planA = rows(60'000);
    const QList<StitchPoint> planB = rows(60'000, 3.0);
    const QByteArray fileA = EmbroideryEngine::encodeDST(planA, QStringLiteral("A"));
    const QByteArray fileB = EmbroideryEngine::encodeDST(planB, QStringLiteral("B"));
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        // Read with nothing open: nothing is kept.
        const QList<StitchPoint> expectedA = reader.read(fileA);
        const QList<StitchPoint> expectedB = reader.read(fileB);
        ASSERT_EQ(StitchBufferReserve::keptBytes(), 0);
        ASSERT_EQ(expectedA.size(), planA.size());
        ASSERT_NE(expectedA, expectedB);

        StitchBufferReserve::setLimit(planA.size());
        QList<StitchPoint> first = reader.read(fileA);
        const StitchPoint* room = first.constData();
        first = QList<StitchPoint>();
        // The reserve holds the room, so no other block can have taken its place.
        ASSERT_GT(StitchBufferReserve::keptBytes(), 0);
        QList<StitchPoint> again = reader.read(fileA);
        EXPECT_EQ(again.constData(), room);
        EXPECT_EQ(again, expectedA);

        // `again` is still held: the next read writes elsewhere and leaves it whole.
        const QList<StitchPoint> other = reader.read(fileB);
        EXPECT_NE(other.constData(), again.constData());
        EXPECT_EQ(other, expectedB);
        EXPECT_EQ(again, expectedA);

        // No design open: nothing is kept, and what is held stays as it is.
        StitchBufferReserve::setLimit(0);
        EXPECT_EQ(StitchBufferReserve::keptBytes(), 0);
        EXPECT_EQ(again, expectedA);
        EXPECT_EQ(other, expectedB);
    }
}

// What the reserve keeps: lists within an eighth over the limit and at least smallestKept,
// at most two; and what it hands out: room enough and at most an eighth more.
TEST_F(StitchBufferReserveTest, KeepsAtMostTwoListsWithinTheLimitAndHandsOutOnlyAFittingOne)
{
    constexpr qsizetype smallest = StitchBufferReserve::smallestKept;
    struct Case {
        const char* name;
        qsizetype limit;
        qsizetype room;
        qsizetype asked; // the next request
        bool kept;
        bool handedOut;
    };
    const Case cases[] = {
        {"same size", 100'000, 100'000, 100'000, true, true},
        {"an eighth over the limit", 100'000, 112'500, 112'500, true, true},
        {"more than an eighth over the limit", 100'000, 112'501, 112'501, false, false},
        {"too small to keep", 100'000, smallest - 1, smallest - 1, false, false},
        {"smallest kept", smallest, smallest, smallest, true, true},
        {"request an eighth smaller", 100'000, 100'000, 88'889, true, true},
        {"request much smaller", 100'000, 100'000, 80'000, true, false},
        {"request larger", 100'000, 100'000, 100'001, true, false},
        {"no design open", 0, 100'000, 100'000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StitchBufferReserve::setLimit(c.limit);
        QList<StitchPoint> list = StitchBufferReserve::take(c.room);
        ASSERT_GE(list.capacity(), c.room);
        const StitchPoint* room = list.constData();
        list = StitchBufferReserve::kept(std::move(list));
        EXPECT_EQ(StitchBufferReserve::keptBytes() > 0, c.kept);
        list = QList<StitchPoint>();
        const QList<StitchPoint> next = StitchBufferReserve::take(c.asked);
        EXPECT_TRUE(next.isEmpty());
        EXPECT_GE(next.capacity(), c.asked);
        if (c.kept) {
            // Kept, the room stays alive until it is handed out: the same block is the reserve's.
            EXPECT_EQ(next.constData() == room, c.handedOut);
            EXPECT_EQ(StitchBufferReserve::keptBytes() == 0, c.handedOut);
        }
        StitchBufferReserve::setLimit(0);
    }

    // Two places: a third list held elsewhere is not kept; once one of the two is let go,
    // the newer list takes its place; a lower limit lets the larger go.
    StitchBufferReserve::setLimit(100'000);
    QList<StitchPoint> a = StitchBufferReserve::kept(StitchBufferReserve::take(100'000));
    QList<StitchPoint> b = StitchBufferReserve::kept(StitchBufferReserve::take(90'000));
    QList<StitchPoint> c = StitchBufferReserve::kept(StitchBufferReserve::take(100'000));
    const qsizetype bytesOf = qsizetype(sizeof(StitchPoint));
    EXPECT_EQ(StitchBufferReserve::keptBytes(), (a.capacity() + b.capacity()) * bytesOf);
    a = QList<StitchPoint>();
    c = StitchBufferReserve::kept(c);
    EXPECT_EQ(StitchBufferReserve::keptBytes(), (b.capacity() + c.capacity()) * bytesOf);
    StitchBufferReserve::setLimit(85'000);
    EXPECT_EQ(StitchBufferReserve::keptBytes(), b.capacity() * bytesOf);
}

// A design's plan held in chunks is reviewed and written exactly as the same plan held whole.
TEST_F(StitchBufferReserveTest, APlanInChunksIsWrittenAndReviewedAsThePlanWhole)
{
    QList<StitchPoint> moving = rows(9'000);
    moving[4'000].command = StitchCommand::trim; // a trim that moves: a sequence problem
    const QList<StitchPoint> plans[] = {rows(3), rows(50'000), moving, {}};
    for (const QList<StitchPoint>& plan : plans) {
        SCOPED_TRACE(plan.size());
        const StitchList chunks(plan);
        if (plan.size() > StitchList::chunkSize) {
            ASSERT_GT(chunks.chunkCount(), 1);
        }
        const ExportAssessment whole = ExportPipeline::review(QStringLiteral("Plan"), plan, MachineSettings{}, ExportPolicy{});
        const ExportAssessment chunked = ExportPipeline::review(QStringLiteral("Plan"), chunks, MachineSettings{}, ExportPolicy{});
        EXPECT_EQ(chunked.reviewID, whole.reviewID);
        EXPECT_EQ(chunked.encodedDST, whole.encodedDST);
        EXPECT_EQ(chunked.exportedStitches, whole.exportedStitches);
        ASSERT_EQ(chunked.findings.size(), whole.findings.size());
        for (qsizetype i = 0; i < whole.findings.size(); ++i) {
            EXPECT_EQ(chunked.findings[i].id, whole.findings[i].id);
            EXPECT_EQ(chunked.findings[i].message, whole.findings[i].message);
        }
        EXPECT_EQ(chunked.analysis.stitchCount, whole.analysis.stitchCount);
        if (whole.encodedDST) {
            EXPECT_EQ(EmbroideryEngine::encodeDST(chunks, QStringLiteral("Plan")), *whole.encodedDST);
        }
    }
}

} // namespace stitch_buffer_reserve_tests
