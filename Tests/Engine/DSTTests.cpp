#include <gtest/gtest.h>

#include <QFile>
#include <QSet>

#include <algorithm>

#include <cmath>
#include <limits>

#include "Engine/DST.h"
#include "Engine/DSTInspection.h"
#include "DSTTestSupport.h"

using EmbroideryEngine::EngineError;
using ErrorCase = EngineError::Case;

// Readable failure output for sentences.
#include "Support/QtPrinters.h"
#include "Support/RepeatableNoise.h"

using namespace DSTTestSupport;

namespace {

QByteArray records(const QByteArray& file) { return file.mid(512); }

// A file with a minimal valid label and the given records.
QByteArray dstWith(const QByteArray& recs)
{
    QByteArray header("LA:test");
    header.append(QByteArray(512 - header.size(), ' '));
    return header + recs;
}

QByteArray repeated(const QByteArray& record, qsizetype count)
{
    QByteArray out;
    out.reserve(record.size() * count);
    for (qsizetype i = 0; i < count; ++i)
        out.append(record);
    return out;
}

const QByteArray kZeroStitch = bytes({0x00, 0x00, 0x03});

ErrorCase encodeFailure(const QList<StitchPoint>& plan)
{
    try {
        EmbroideryEngine::encodeDST(plan, QStringLiteral("x"));
    } catch (const EngineError& e) {
        return e.errorCase();
    }
    ADD_FAILURE() << "encodeDST did not throw";
    return ErrorCase::invalidDST;
}

QString decodeFailure(const QByteArray& data)
{
    try {
        EmbroideryEngine::decodeDST(data);
    } catch (const EngineError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

QString sentence(ErrorCase c) { return EngineError::description(c); }

} // namespace

TEST(DSTError, Sentences)
{
    const std::pair<ErrorCase, const char*> table[] = {
        {ErrorCase::noStitches, "There are no stitches to export."},
        {ErrorCase::invalidCoordinate, "A stitch contains an invalid coordinate."},
        {ErrorCase::oversizedDesign, "The design exceeds the DST header size limit."},
        {ErrorCase::invalidDST, "This file is not a complete Tajima DST design."},
        {ErrorCase::unsupportedSequin, "Sequin DST commands are not supported."},
        {ErrorCase::tooManyCommands,
         "This DST file has more than 1,000,000 needle commands. Split the design into smaller files and open each one."},
        {ErrorCase::coordinateOutOfRange, "This DST file moves the needle more than 100,000 mm from the hoop center. Check "
                                     "the file, or export it again from the machine software."},
        {ErrorCase::tooManyColorChanges,
         "This DST file has more than 999 color changes. Reduce the thread changes and export the design again."},
    };
    for (const auto& [c, text] : table) {
        EngineError e(c);
        EXPECT_EQ(e.message(), QString::fromUtf8(text));
        EXPECT_STREQ(e.what(), text);
        EXPECT_TRUE(e == EngineError(c));
    }
    EXPECT_FALSE(EngineError(ErrorCase::invalidDST) == EngineError(ErrorCase::unsupportedSequin));
    // Hashed by case, so a set of errors holds each case once.
    QSet<EngineError> seen;
    for (const auto& [c, text] : table) {
        seen.insert(EngineError(c));
        seen.insert(EngineError(c));
    }
    EXPECT_EQ(seen.size(), qsizetype(std::size(table)));
    EXPECT_TRUE(seen.contains(EngineError(ErrorCase::oversizedDesign)));
}

TEST(DSTWriter, WorkedRecordsAndTheirReading)
{
    struct Row {
        StitchPoint target;
        QByteArray record;
    };
    const Row rows[] = {
        {at(0.5, -0.3), bytes({0x06, 0x82, 0x03})},
        {at(12.1, 0), bytes({0x05, 0x05, 0x07})},
        {at(0, 12.1, StitchCommand::jump), bytes({0x50, 0x50, 0x93})},
        {at(0, 0), bytes({0x00, 0x00, 0x03})},
        {at(-12.1, 12.1), bytes({0x5A, 0x5A, 0x1B})},
    };
    for (const Row& row : rows) {
        const QList<StitchPoint> plan{row.target, at(row.target.x, row.target.y)};
        const QByteArray file = EmbroideryEngine::encodeDST(plan, QStringLiteral("w"));
        EXPECT_EQ(records(file).left(3).toHex(), row.record.toHex()) << row.target.x << "," << row.target.y;

        const QList<StitchPoint> read = EmbroideryEngine::decodeDST(dstWith(row.record + kEnd));
        ASSERT_EQ(read.size(), 2);
        EXPECT_DOUBLE_EQ(read[0].x, row.target.x);
        EXPECT_DOUBLE_EQ(read[0].y, row.target.y);
        EXPECT_EQ(read[0].command, row.target.command);
        EXPECT_EQ(read[1].command, StitchCommand::end);
    }
}

TEST(DSTWriter, HeaderLayoutIsByteExact)
{
    const QList<StitchPoint> plan{at(2.0, -1.0), at(-3.2, 4.1), at(-1.5, 4.1, StitchCommand::color), at(-1.0, 4.1)};
    const QByteArray file = EmbroideryEngine::encodeDST(plan, QStringLiteral("Design"));
    QByteArray expected("LA:Design          \r"
                        "ST:      5\r"
                        "CO:  1\r"
                        "+X:   20\r"
                        "-X:   32\r"
                        "+Y:   10\r"
                        "-Y:   41\r"
                        "AX:-   10\r"
                        "AY:-   41\r"
                        "MX:+    0\r"
                        "MY:+    0\r"
                        "PD:******\r");
    ASSERT_EQ(expected.size(), 124);
    expected.append(char(0x1A));
    expected.append(QByteArray(512 - expected.size(), ' '));
    EXPECT_EQ(file.left(512), expected);
    // stitch, stitch, jump to the stop, stop, stitch, End
    EXPECT_EQ(file.size(), 512 + 6 * 3);
    EXPECT_EQ(file.mid(20, 11), QByteArray("ST:      5\r"));
    EXPECT_EQ(file.mid(74, 10), QByteArray("AX:-   10\r"));
    EXPECT_EQ(file.right(3), kEnd);
}

TEST(DSTWriter, IsDeterministic)
{
    const QList<StitchPoint> plan{at(1, 1), at(40, -30, StitchCommand::jump), at(41, -30), at(0, 0, StitchCommand::trim)};
    EXPECT_EQ(EmbroideryEngine::encodeDST(plan, QStringLiteral("A")), EmbroideryEngine::encodeDST(plan, QStringLiteral("A")));
}

TEST(DSTWriter, DesignLabel)
{
    const std::pair<QString, QByteArray> table[] = {
        {QStringLiteral("Caf\u00e8\tDesign"), "Caf__Design     "},
        {QStringLiteral("ABCDEFGHIJKLMNOPQRS"), "ABCDEFGHIJKLMNOP"},
        {QString(), "                "},
        {QStringLiteral("a\U0001F600b"), "a_b             "}, // one scalar outside the BMP
        {QStringLiteral("e\u0301!\r\n~"), "e_!__~          "}, // combining mark is its own scalar
    };
    for (const auto& [name, label] : table) {
        const QByteArray file = EmbroideryEngine::encodeDST({at(1, 1)}, name);
        EXPECT_EQ(file.mid(0, 20), QByteArray("LA:") + label + '\r') << name.toStdString();
    }
}

TEST(DSTWriter, Refusals)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        QList<StitchPoint> plan;
        ErrorCase expected;
    };
    const Row rows[] = {
        {{}, ErrorCase::noStitches},
        {{at(1, 1, StitchCommand::jump), at(0, 0, StitchCommand::trim), at(2, 2, StitchCommand::color)}, ErrorCase::noStitches},
        // no stitches is decided before any coordinate
        {{at(nan, 0, StitchCommand::jump)}, ErrorCase::noStitches},
        {{at(1, 1), at(9999, 0, StitchCommand::trim)}, ErrorCase::invalidCoordinate},
        {{at(1, 1), at(0, -9999, StitchCommand::end)}, ErrorCase::invalidCoordinate},
        {{at(inf, 1)}, ErrorCase::invalidCoordinate},
        {{at(1, nan)}, ErrorCase::invalidCoordinate},
        // commands after the end are still checked
        {{at(1, 1), at(0, 0, StitchCommand::end), at(-inf, 0)}, ErrorCase::invalidCoordinate},
    };
    for (const Row& row : rows)
        EXPECT_EQ(encodeFailure(row.plan), row.expected) << int(row.expected);
}

TEST(DSTWriter, LargestCoordinate)
{
    const QByteArray file = EmbroideryEngine::encodeDST({at(9998.95, -9998.95)}, QStringLiteral("edge"));
    EXPECT_EQ(file.mid(38, 9), QByteArray("+X:99990\r"));
    EXPECT_EQ(file.mid(56, 9), QByteArray("+Y:99990\r"));
    const QList<StitchPoint> read = EmbroideryEngine::decodeDST(file);
    EXPECT_DOUBLE_EQ(read[read.size() - 2].x, 9999.0);
    EXPECT_DOUBLE_EQ(read[read.size() - 2].y, -9999.0);
}

// Halves go away from zero, both for a target's own grid position and for the intermediate
// points of a split move (rounding to even would give 12, 62 and 2 where these give 13, 63, 3).
TEST(DSTWriter, RoundsHalvesAwayFromZero)
{
    struct Row {
        StitchPoint target;
        QList<double> readX; // plan x of each written record
        QList<double> readY;
    };
    const Row rows[] = {
        {at(0.25, 0), {0.3}, {0.0}},
        {at(-0.25, 0), {-0.3}, {0.0}},
        {at(1.25, -1.25), {1.3}, {-1.3}},
        {at(0, 0.75), {0.0}, {0.8}},
        {at(12.5, 0), {6.3, 12.5}, {0.0, 0.0}},  // 125 units in two: 62.5 -> 63, then 62
        {at(-12.5, 0), {-6.3, -12.5}, {0.0, 0.0}},
        {at(0, -12.5), {0.0, 0.0}, {-6.3, -12.5}},
        {at(0, 12.5, StitchCommand::jump), {0.0, 0.0}, {6.3, 12.5}},
    };
    for (const Row& row : rows) {
        const QList<StitchPoint> read = EmbroideryEngine::decodeDST(EmbroideryEngine::encodeDST({at(0, 0), row.target, at(row.target.x, row.target.y)}, {}));
        // the origin stitch, the records of the move, the closing stitch, end
        ASSERT_EQ(read.size(), row.readX.size() + 3) << row.target.x << "," << row.target.y;
        for (qsizetype i = 0; i < row.readX.size(); ++i) {
            EXPECT_EQ(read[i + 1].command, row.target.command);
            EXPECT_DOUBLE_EQ(read[i + 1].x, row.readX[i]) << row.target.x << "," << row.target.y << " #" << i;
            EXPECT_DOUBLE_EQ(read[i + 1].y, row.readY[i]) << row.target.x << "," << row.target.y << " #" << i;
        }
    }
}

// Every displacement one record can hold is written as one record and read back unchanged,
// by the reader and by the export inspector alike.
TEST(DSTWriter, EveryOneRecordDisplacementRoundTrips)
{
    QList<StitchPoint> plan;
    for (int dx = -121; dx <= 121; ++dx) {
        for (int dy = -121; dy <= 121; ++dy) {
            plan.append(at(dx / 10.0, dy / 10.0));
            plan.append(at(0, 0, StitchCommand::jump));
        }
    }
    const QByteArray file = EmbroideryEngine::encodeDST(plan, {});
    ASSERT_EQ(file.size(), 512 + 3 * (plan.size() + 1));
    const QList<StitchPoint> read = EmbroideryEngine::decodeDST(file);
    const QList<StitchPoint> inspected = DSTExportInspector::inspect(file);
    ASSERT_EQ(read.size(), plan.size() + 1);
    ASSERT_EQ(inspected.size(), plan.size() + 1);
    for (qsizetype i = 0; i < plan.size(); ++i) {
        EXPECT_EQ(read[i].command, plan[i].command) << i;
        EXPECT_NEAR(read[i].x, plan[i].x, 1e-9) << i;
        EXPECT_NEAR(read[i].y, plan[i].y, 1e-9) << i;
        EXPECT_EQ(inspected[i].command, plan[i].command) << i;
        EXPECT_NEAR(inspected[i].x, plan[i].x, 1e-9) << i;
        EXPECT_NEAR(inspected[i].y, plan[i].y, 1e-9) << i;
    }
    EXPECT_EQ(file.mid(38, 36), QByteArray("+X:  121\r-X:  121\r+Y:  121\r-Y:  121\r"));
}

TEST(DSTWriter, SplitsLongMoves)
{
    // 121 units: one record; 122 units: two of 61.
    EXPECT_EQ(records(EmbroideryEngine::encodeDST({at(12.1, 0)}, {})).size(), 2 * 3);
    const QByteArray two = records(EmbroideryEngine::encodeDST({at(12.2, 0)}, {}));
    ASSERT_EQ(two.size(), 3 * 3);
    const QList<StitchPoint> twoRead = EmbroideryEngine::decodeDST(dstWith(two));
    EXPECT_DOUBLE_EQ(twoRead[0].x, 6.1);
    EXPECT_DOUBLE_EQ(twoRead[1].x, 12.2);

    // (30, -5) mm: three records reaching X 100, 200, 300 and plan y -17, -33, -50 units.
    const QByteArray file = EmbroideryEngine::encodeDST({at(30.0, -5.0)}, {});
    ASSERT_EQ(records(file).size(), 4 * 3);
    const QList<StitchPoint> read = EmbroideryEngine::decodeDST(file);
    ASSERT_EQ(read.size(), 4);
    const double expected[3][2] = {{10.0, -1.7}, {20.0, -3.3}, {30.0, -5.0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(read[i].x, expected[i][0]);
        EXPECT_DOUBLE_EQ(read[i].y, expected[i][1]);
        EXPECT_EQ(read[i].command, StitchCommand::stitch);
    }
    EXPECT_EQ(file.mid(56, 9), QByteArray("+Y:   50\r"));
}

TEST(DSTWriter, TrimsColorsAndEnd)
{
    // A trim writes three zero jumps; the next stitch moves from the previous stitch.
    const QByteArray trim = records(EmbroideryEngine::encodeDST({at(1, 0), at(50, 50, StitchCommand::trim), at(2, 0)}, {}));
    EXPECT_EQ(trim.toHex(), (bytes({0x05, 0x00, 0x03}) + repeated(kZeroJump, 3) + bytes({0x05, 0x00, 0x03}) + kEnd).toHex());

    // A colour change at the needle is one stop record; elsewhere, jumps reach it first.
    const QByteArray color = records(EmbroideryEngine::encodeDST({at(1, 0), at(1, 0, StitchCommand::color), at(1.1, 0, StitchCommand::color)}, {}));
    EXPECT_EQ(color.toHex(), (bytes({0x05, 0x00, 0x03}) + kColor + bytes({0x01, 0x00, 0x83}) + kColor + kEnd).toHex());

    // Commands after the first end are ignored and the header counts only what was written.
    const QByteArray cut = EmbroideryEngine::encodeDST({at(1, 0), at(9, 9, StitchCommand::end), at(5, 5)}, {});
    EXPECT_EQ(records(cut).toHex(), (bytes({0x05, 0x00, 0x03}) + kEnd).toHex());
    EXPECT_EQ(cut.mid(20, 11), QByteArray("ST:      1\r"));
    EXPECT_EQ(cut.mid(74, 20), QByteArray("AX:+   10\rAY:+    0\r"));
}

TEST(DSTWriter, FileHoldsNoUnusedRoom)
{
    // Commands after an early end were counted when the buffer was sized; long moves make it grow.
    QList<StitchPoint> cut{at(1, 0), at(1, 0, StitchCommand::end)};
    cut.append(QList<StitchPoint>(300'000, at(2, 0)));
    const QByteArray early = EmbroideryEngine::encodeDST(cut, {});
    EXPECT_EQ(early.size(), 512 + 2 * 3);
    EXPECT_LT(early.capacity(), 1024);

    QList<StitchPoint> travel;
    for (int i = 0; i < 20'000; ++i)
        travel.append(at(i % 2 == 0 ? 1000.0 : -1000.0, 0, i % 2 == 0 ? StitchCommand::stitch : StitchCommand::jump));
    const QByteArray grown = EmbroideryEngine::encodeDST(travel, {});
    EXPECT_LE(grown.capacity(), grown.size() + grown.size() / 8);
}

TEST(DSTWriter, ColorChangeLimit)
{
    QList<StitchPoint> plan{at(1, 1)};
    for (int i = 0; i < 999; ++i)
        plan.append(at(1, 1, StitchCommand::color));
    const QByteArray file = EmbroideryEngine::encodeDST(plan, {});
    EXPECT_EQ(file.mid(31, 7), QByteArray("CO:999\r"));
    plan.append(at(1, 1, StitchCommand::color));
    EXPECT_EQ(encodeFailure(plan), ErrorCase::oversizedDesign);
}

TEST(DSTWriter, RecordLimit)
{
    // Jumps across the whole coordinate range split into many records; zero stitches then
    // fill up to exactly 9,999,998 records before the End.
    QList<StitchPoint> plan{at(0, 0)};
    qsizetype recordCount = 1;
    for (int i = 0; i < 6049; ++i)
        plan.append(at(i % 2 == 0 ? 9998.0 : -9998.0, 0, StitchCommand::jump));
    recordCount += 827 + 6048 * 1653;
    while (recordCount < 9'999'998) {
        plan.append(at(plan.last().x, 0));
        ++recordCount;
    }
    const QByteArray file = EmbroideryEngine::encodeDST(plan, {});
    EXPECT_EQ(file.size(), 512 + 9'999'999 * 3);
    EXPECT_EQ(file.mid(20, 11), QByteArray("ST:9999998\r"));
    plan.append(plan.last());
    EXPECT_EQ(encodeFailure(plan), ErrorCase::oversizedDesign);
}

// Every command comes back at its position (to the 0.1 mm grid): a split move as commands of
// its own kind ending on the target, a trim as one trim, a colour change as the jumps that
// reach it and one colour change, and one final end.
TEST(DSTRoundTrip, PositionsWithinATenthOfAMillimetre)
{
    QList<StitchPoint> plan;
    RepeatableNoise noise(12345);
    for (int i = 0; i < 4000; ++i) {
        const double r = noise.fraction();
        const double x = (noise.fraction() - 0.5) * (i % 50 == 0 ? 600.0 : 40.0);
        const double y = (noise.fraction() - 0.5) * (i % 70 == 0 ? 600.0 : 40.0);
        StitchCommand c = StitchCommand::stitch;
        if (r < 0.05)
            c = StitchCommand::jump;
        else if (r < 0.07)
            c = StitchCommand::trim;
        else if (r < 0.09)
            c = StitchCommand::color;
        plan.append(at(x, y, c));
    }
    const QList<StitchPoint> read = EmbroideryEngine::decodeDST(EmbroideryEngine::encodeDST(plan, QStringLiteral("rt")));

    qsizetype k = 0;
    std::int64_t colorIndex = 0;
    auto near = [](const StitchPoint& a, double x, double y) {
        return std::fabs(a.x - x) <= 0.05 + 1e-9 && std::fabs(a.y - y) <= 0.05 + 1e-9;
    };
    double curX = 0, curY = 0;
    for (const StitchPoint& s : plan) {
        ASSERT_LT(k, read.size());
        switch (s.command) {
        case StitchCommand::stitch:
        case StitchCommand::jump:
            while (k < read.size() && read[k].command == s.command && !near(read[k], s.x, s.y)) {
                EXPECT_EQ(read[k].colorIndex, colorIndex);
                ++k;
            }
            ASSERT_LT(k, read.size());
            EXPECT_EQ(read[k].command, s.command);
            EXPECT_EQ(read[k].colorIndex, colorIndex);
            EXPECT_TRUE(near(read[k], s.x, s.y));
            curX = read[k].x;
            curY = read[k].y;
            ++k;
            break;
        case StitchCommand::trim:
            EXPECT_EQ(read[k].command, StitchCommand::trim);
            EXPECT_EQ(read[k].colorIndex, colorIndex);
            EXPECT_DOUBLE_EQ(read[k].x, curX);
            EXPECT_DOUBLE_EQ(read[k].y, curY);
            ++k;
            break;
        case StitchCommand::color:
            while (k < read.size() && read[k].command == StitchCommand::jump)
                ++k;
            ASSERT_LT(k, read.size());
            EXPECT_EQ(read[k].command, StitchCommand::color);
            EXPECT_TRUE(near(read[k], s.x, s.y));
            EXPECT_EQ(read[k].colorIndex, ++colorIndex);
            curX = read[k].x;
            curY = read[k].y;
            ++k;
            break;
        case StitchCommand::end:
            break;
        }
    }
    ASSERT_EQ(k, read.size() - 1);
    EXPECT_EQ(read.last().command, StitchCommand::end);
    EXPECT_EQ(read.last().colorIndex, colorIndex);
}

TEST(DSTReader, RefusesBrokenFiles)
{
    const QByteArray valid = dstWith(bytes({0x06, 0x82, 0x03}) + kEnd);
    const QString invalid = sentence(ErrorCase::invalidDST);
    struct Row {
        const char* what;
        QByteArray data;
        QString message;
    };
    QByteArray wrongLabel = valid;
    wrongLabel[0] = 'l';
    const Row rows[] = {
        {"514 bytes", QByteArray("LA:") + QByteArray(511, ' '), invalid},
        {"empty", QByteArray(), invalid},
        {"wrong label", wrongLabel, invalid},
        {"label later", QByteArray(" LA:") + valid.mid(4), invalid},
        {"no End", dstWith(kZeroStitch + kZeroStitch), invalid},
        {"record without marker bits", dstWith(bytes({0x00, 0x00, 0x01}) + kEnd), invalid},
        {"marker bit 1 missing", dstWith(bytes({0x00, 0x00, 0x81}) + kEnd), invalid},
        {"sequin", dstWith(kZeroStitch + bytes({0x00, 0x00, 0x43}) + kEnd), sentence(ErrorCase::unsupportedSequin)},
        {"moving sequin", dstWith(bytes({0x01, 0x00, 0x47}) + kEnd), sentence(ErrorCase::unsupportedSequin)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(decodeFailure(row.data), row.message) << row.what;

    // Every truncation of a valid file is refused, never read as a shorter plan.
    const QByteArray file = EmbroideryEngine::encodeDST({at(1, 1), at(30, -20), at(0, 0, StitchCommand::trim),
                                                         at(3, 3, StitchCommand::color), at(4, 4)},
                                                        QStringLiteral("t"));
    for (qsizetype cut = 0; cut < file.size(); ++cut)
        EXPECT_EQ(decodeFailure(file.left(cut)), invalid) << cut;
}

TEST(DSTReader, ReadsRecords)
{
    // Nothing after the End record is read; the End's own bits do not move the needle.
    const QList<StitchPoint> tail = EmbroideryEngine::decodeDST(
        dstWith(bytes({0x01, 0x00, 0x03}) + bytes({0x01, 0x00, 0xF7}) + bytes({0x00, 0x00, 0x43, 0x00})));
    ASSERT_EQ(tail.size(), 2);
    EXPECT_EQ(tail[1].command, StitchCommand::end);
    EXPECT_DOUBLE_EQ(tail[1].x, 0.1);

    // Three small jumps that come back are one trim; a 9-unit jump is not small.
    // (+2, +2), (-4, -4), (+2, +2) in DST units
    const QList<StitchPoint> trim = EmbroideryEngine::decodeDST(
        dstWith(bytes({0x01, 0x00, 0x03}) + bytes({0x42, 0x81, 0x83}) + bytes({0x42, 0x42, 0x83})
                + bytes({0x42, 0x81, 0x83}) + kEnd));
    ASSERT_EQ(trim.size(), 3);
    EXPECT_EQ(trim[1].command, StitchCommand::trim);
    EXPECT_DOUBLE_EQ(trim[1].x, 0.1);
    EXPECT_DOUBLE_EQ(trim[1].y, 0.0);

    const QList<StitchPoint> jumps =
        EmbroideryEngine::decodeDST(dstWith(bytes({0x04, 0x00, 0x83}) + bytes({0x08, 0x00, 0x83}) + kZeroJump + kEnd));
    ASSERT_EQ(jumps.size(), 4);
    EXPECT_EQ(jumps[0].command, StitchCommand::jump);
    EXPECT_DOUBLE_EQ(jumps[0].x, 0.9);
    EXPECT_DOUBLE_EQ(jumps[1].x, 0.0);
    EXPECT_EQ(jumps[2].command, StitchCommand::jump);

    // Fewer than nine bytes left: a zero jump before the End is a jump.
    const QList<StitchPoint> lone = EmbroideryEngine::decodeDST(dstWith(kZeroJump + kZeroJump + kEnd));
    ASSERT_EQ(lone.size(), 3);
    EXPECT_EQ(lone[0].command, StitchCommand::jump);

    // A moving colour change moves first; colour indices count the changes.
    const QList<StitchPoint> colors =
        EmbroideryEngine::decodeDST(dstWith(kZeroStitch + bytes({0x01, 0x00, 0xC3}) + kZeroStitch + kColor + kEnd));
    ASSERT_EQ(colors.size(), 5);
    EXPECT_EQ(colors[0].colorIndex, 0);
    EXPECT_EQ(colors[1].command, StitchCommand::color);
    EXPECT_DOUBLE_EQ(colors[1].x, 0.1);
    EXPECT_EQ(colors[1].colorIndex, 1);
    EXPECT_EQ(colors[2].colorIndex, 1);
    EXPECT_EQ(colors[3].colorIndex, 2);
    EXPECT_EQ(colors[4].colorIndex, 2);
    EXPECT_EQ(colors[4].command, StitchCommand::end);
}

// A read plan must stay within what a project may hold: at most 1,000,000 commands (the final
// end included), coordinates within ±100,000 mm, at most 999 colour changes.
TEST(DSTReader, ReadingLimits)
{
    const QList<StitchPoint> most = EmbroideryEngine::decodeDST(dstWith(repeated(kZeroStitch, 999'999) + kEnd));
    EXPECT_EQ(most.size(), 1'000'000);
    EXPECT_EQ(decodeFailure(dstWith(repeated(kZeroStitch, 1'000'000) + kEnd)), sentence(ErrorCase::tooManyCommands));
    // Trims count as one command each.
    EXPECT_EQ(decodeFailure(dstWith(repeated(repeated(kZeroJump, 3), 1'000'000) + kEnd)), sentence(ErrorCase::tooManyCommands));
    // A long file without End is refused at the limit, without reading on.
    EXPECT_EQ(decodeFailure(dstWith(repeated(kZeroStitch, 1'500'000))), sentence(ErrorCase::tooManyCommands));

    // 8,264 moves of +121 units and one of +56 reach exactly 1,000,000 units (100,000 mm).
    const QByteArray plusX121 = bytes({0x05, 0x05, 0x07});
    QByteArray far = repeated(plusX121, 8264);
    // +56 = +81 -27 +3 -1: byte2 X+81, byte1 X-27 | X+3, byte0 X-1
    far.append(bytes({0x02, 0x09, 0x07}));
    const QList<StitchPoint> edge = EmbroideryEngine::decodeDST(dstWith(far + kEnd));
    EXPECT_DOUBLE_EQ(edge[edge.size() - 2].x, 100000.0);
    EXPECT_EQ(decodeFailure(dstWith(far + bytes({0x01, 0x00, 0x03}) + kEnd)), sentence(ErrorCase::coordinateOutOfRange));
    // Downward in plan y: DST Y -121 per record.
    const QByteArray down = repeated(bytes({0x50, 0x50, 0x13}), 8265);
    EXPECT_EQ(decodeFailure(dstWith(down + kEnd)), sentence(ErrorCase::coordinateOutOfRange));

    const QList<StitchPoint> colors = EmbroideryEngine::decodeDST(dstWith(repeated(kColor, 999) + kEnd));
    EXPECT_EQ(colors.last().colorIndex, 999);
    EXPECT_EQ(decodeFailure(dstWith(repeated(kColor, 1000) + kEnd)), sentence(ErrorCase::tooManyColorChanges));
}

TEST(DSTReader, BytesAfterEndCostNoMemory)
{
    // Reading stops at the End; the plan keeps no room reserved for the ignored records.
    const QList<StitchPoint> read = EmbroideryEngine::decodeDST(dstWith(kZeroStitch + kEnd + repeated(kZeroStitch, 300'000)));
    ASSERT_EQ(read.size(), 2);
    EXPECT_LT(read.capacity(), 64);
}

// Noise after a valid label: either a plan ending in one end, or a refusal; never a crash
// or a partial plan.
TEST(DSTReader, NoiseIsReadOrRefused)
{
    RepeatableNoise noise(99);
    int read = 0;
    for (int i = 0; i < 3000; ++i) {
        QByteArray recs(qsizetype(noise.next() % 60), Qt::Uninitialized);
        for (char& b : recs) {
            // Mostly well-marked records so that reading gets past the first one.
            const std::uint32_t r = noise.next();
            b = char(r & 0xFF);
        }
        for (qsizetype k = 2; k < recs.size(); k += 3)
            if (noise.next() % 4 != 0)
                recs[k] = char(recs[k] | 0x03);
        try {
            const QList<StitchPoint> plan = EmbroideryEngine::decodeDST(dstWith(recs));
            ASSERT_FALSE(plan.isEmpty());
            EXPECT_EQ(plan.last().command, StitchCommand::end);
            for (qsizetype k = 0; k + 1 < plan.size(); ++k)
                EXPECT_NE(plan[k].command, StitchCommand::end);
            ++read;
        } catch (const EngineError& e) {
            EXPECT_TRUE(e.errorCase() == ErrorCase::invalidDST || e.errorCase() == ErrorCase::unsupportedSequin);
        }
    }
    EXPECT_GT(read, 0);
}

namespace {

qsizetype countOf(const QList<StitchPoint>& plan, StitchCommand command)
{
    return std::count_if(plan.cbegin(), plan.cend(), [command](const StitchPoint& p) { return p.command == command; });
}

QList<StitchPoint> stitchesOf(const QList<StitchPoint>& plan)
{
    QList<StitchPoint> out;
    for (const StitchPoint& p : plan)
        if (p.command == StitchCommand::stitch)
            out.append(p);
    return out;
}

} // namespace

// Plain jumps that happen to form three small moves back to their start are what readers and
// machines take for a trim. The written file keeps them jumps: the program's reader, the export
// inspection and the plan agree on the trims, and every stitch lands where the plan puts it.
TEST(DSTWriter, JumpsNeverReadAsTrimsUnlessThePlanTrims)
{
    const StitchCommand J = StitchCommand::jump;
    const StitchCommand T = StitchCommand::trim;
    const struct Case {
        const char* what;
        QList<StitchPoint> plan;
    } cases[] = {
        {"a scaled-down trim code of three jumps",
         {at(0, 0), at(0.8, 0, J), at(0.4, -0.8, J), at(0, 0, J), at(1, 0)}},
        {"three jumps to where the needle is", {at(0, 0), at(0, 0, J), at(0, 0, J), at(0, 0, J), at(1, 0)}},
        {"a jump to where the needle is, before a trim", {at(0, 0), at(0, 0, J), at(0, 0, T), at(1, 0)}},
        {"out and back, then a trim", {at(0, 0), at(0.2, 0, J), at(0, 0, J), at(0, 0, T), at(1, 0)}},
        {"a trim, then three jumps to the same place", {at(0, 0), at(0, 0, T), at(0, 0, J), at(0, 0, J), at(0, 0, J), at(1, 0)}},
        {"trims one after another stay trims", {at(0, 0), at(0, 0, T), at(0, 0, T), at(1, 0)}},
        {"a small move out and back with stitches between", {at(0, 0), at(0.3, 0.3, J), at(0.3, 0.3), at(0, 0, J), at(0.1, 0)}},
    };
    for (const Case& c : cases) {
        const QByteArray file = EmbroideryEngine::encodeDST(c.plan, QStringLiteral("x"));
        const QList<StitchPoint> read = EmbroideryEngine::decodeDST(file);
        const QList<StitchPoint> inspected = DSTExportInspector::inspect(file);
        EXPECT_EQ(countOf(read, StitchCommand::trim), countOf(c.plan, T)) << c.what;
        EXPECT_EQ(countOf(inspected, StitchCommand::trim), countOf(c.plan, T)) << c.what;
        const QList<StitchPoint> stitches = stitchesOf(read);
        const QList<StitchPoint> planned = stitchesOf(c.plan);
        ASSERT_EQ(stitches.size(), planned.size()) << c.what;
        for (qsizetype i = 0; i < planned.size(); ++i) {
            EXPECT_NEAR(stitches[i].x, planned[i].x, 1e-9) << c.what << " stitch " << i;
            EXPECT_NEAR(stitches[i].y, planned[i].y, 1e-9) << c.what << " stitch " << i;
        }
    }
}

// A third-party file whose trim code is three jumps too long for the trim rule reads as jumps;
// scaled to 0.8 the jumps shrink into the rule's reach, and still the written file reads with
// no trim, in the program's reader as in the export inspection.
TEST(DSTWriter, AThirdPartyTrimCodeScaledDownStaysJumps)
{
    QFile fixture(QStringLiteral(CORVELLO_FIXTURES "/DST/third-party-trim-code.dst"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QList<StitchPoint> opened = EmbroideryEngine::decodeDST(fixture.readAll());
    EXPECT_EQ(countOf(opened, StitchCommand::trim), 0);
    EXPECT_EQ(countOf(opened, StitchCommand::jump), 40);

    QList<StitchPoint> scaled = opened;
    for (StitchPoint& p : scaled) {
        p.x *= 0.8;
        p.y *= 0.8;
    }
    const QByteArray file = EmbroideryEngine::encodeDST(scaled, QStringLiteral("fit for a king"));
    const QList<StitchPoint> read = EmbroideryEngine::decodeDST(file);
    EXPECT_EQ(countOf(read, StitchCommand::trim), 0);
    EXPECT_EQ(countOf(DSTExportInspector::inspect(file), StitchCommand::trim), 0);
    EXPECT_EQ(stitchesOf(read).size(), stitchesOf(scaled).size());
    EXPECT_NEAR(read.last().x, scaled.last().x, 0.05);
    EXPECT_NEAR(read.last().y, scaled.last().y, 0.05);
}
