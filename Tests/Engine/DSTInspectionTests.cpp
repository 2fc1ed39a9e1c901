/*
 * Feeds DST bytes to the inspector, which returns the plan or throws when the length, label,
 * records or header totals do not hold together. header() and fields() build headers by hand,
 * short constants supply the records, and refusal() folds the outcome into one string, so accepted
 * and refused input are compared alike. Files from the encoder go through the inspector too and
 * are matched against the decoder. One separate test pins the sentences of the export failures.
 */
#include <gtest/gtest.h>

#include "Engine/DST.h"
#include "Engine/DSTInspection.h"
#include "Engine/ExportPipelineFailure.h"
#include "DSTTestSupport.h"

// Readable failure output for sentences.
#include "Support/QtPrinters.h"
#include "Support/RepeatableNoise.h"

using namespace DSTTestSupport;

namespace {

// A header made of the given lines (each ended by a carriage return), 0x1A and space fill.
QByteArray header(const QList<QByteArray>& lines)
{
    // The result is 512 bytes, where the records begin. The lines with their carriage returns may
    // take up to 511 of them, since 0x1A needs one and spaces fill the rest.
    QByteArray text;
    for (const QByteArray& line : lines)
        text += line + '\r';
    text.append(char(0x1A));
    text.append(QByteArray(512 - text.size(), ' '));
    return text;
}

QList<QByteArray> fields(int st, int co, int px, int mx, int py, int my)
{
    // The order matters to callers that replace entries by index: 1 is ST, 2 is CO and the last is
    // -Y. Extents to the negative side are passed as positive magnitudes, such as 32 for -3.2.
    auto f = [](const char* key, int v) { return QByteArray(key) + ':' + QByteArray::number(v); };
    return {"LA:test            ", f("ST", st), f("CO", co), f("+X", px), f("-X", mx), f("+Y", py), f("-Y", my)};
}

// A mixed plan: short and split moves, trims and colour stops anywhere.
QList<StitchPoint> generatedPlan(int count)
{
    QList<StitchPoint> plan;
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    RepeatableNoise noise(777);
    // Stitch fills four of the seven places, so it is drawn more often than the others. The factor
    // 7 below has to match this list's length.
    const StitchCommand kinds[] = {StitchCommand::stitch, StitchCommand::stitch, StitchCommand::stitch,
                                   StitchCommand::stitch, StitchCommand::jump,   StitchCommand::trim,
                                   StitchCommand::color};
    for (int i = 0; i < count; ++i) {
        // One move in 40 is spread over 3000, up to 1500 either way, and the rest over 30. A DST
        // record covers at most 12.1 per axis, so the wide ones must be split over many records.
        const double spread = i % 40 == 0 ? 3000.0 : 30.0;
        plan.append(at((noise.fraction() - 0.5) * spread, (noise.fraction() - 0.5) * spread, kinds[int(noise.fraction() * 7)]));
    }
    return plan;
}


// Returns the failure's message, or a marker when the data is accepted. It also checks the failure
// case, so callers compare text alone. An exception of another type is not caught here and fails
// the test.
QString refusal(const QByteArray& data)
{
    try {
        DSTExportInspector::inspect(data);
    } catch (const ExportPipeline::Failure& f) {
        EXPECT_EQ(f.failureCase(), ExportPipeline::Failure::Case::blocked);
        return f.message();
    }
    return QStringLiteral("<passed>");
}

QString payload(const char* reason) { return QStringLiteral("Invalid DST payload: ") + QLatin1String(reason); }

} // namespace

TEST(DSTExportInspector, EveryWrittenFilePasses)
{
    // Covers a single point, a plan that goes on behind its End, a move from one far corner to the
    // other with two trims in a row, and a long mixed plan.
    const QList<QList<StitchPoint>> plans{
        {at(0, 0)},
        {at(0.5, -0.3), at(12.2, 0), at(30, -5), at(0, 0, StitchCommand::trim), at(-40, 60, StitchCommand::jump),
         at(-39, 60), at(-10, -10, StitchCommand::color), at(-9, -9), at(0, 0, StitchCommand::trim),
         at(0, 0, StitchCommand::color), at(1, 1), at(0, 0, StitchCommand::end), at(5, 5)},
        {at(9998.9, -9998.9, StitchCommand::jump), at(-9998.9, 9998.9), at(0, 0, StitchCommand::trim),
         at(0, 0, StitchCommand::trim)},
        generatedPlan(5'000),
    };
    for (const QList<StitchPoint>& plan : plans) {
        const QByteArray file = EmbroideryEngine::encodeDST(plan, QStringLiteral("Inspected 12345678"));
        const QList<StitchPoint> inspected = DSTExportInspector::inspect(file);
        const QList<StitchPoint> decoded = EmbroideryEngine::decodeDST(file);
        // A written trim is one trim, every other record one command: the same plan the reader sees.
        ASSERT_EQ(inspected.size(), decoded.size());
        qsizetype trims = 0;
        for (qsizetype i = 0; i < inspected.size(); ++i) {
            EXPECT_EQ(inspected[i].command, decoded[i].command) << i;
            EXPECT_DOUBLE_EQ(inspected[i].x, decoded[i].x) << i;
            EXPECT_DOUBLE_EQ(inspected[i].y, decoded[i].y) << i;
            EXPECT_EQ(inspected[i].colorIndex, decoded[i].colorIndex) << i;
            trims += inspected[i].command == StitchCommand::trim;
        }
        // A trim is written as three records but read as one command, so each adds two to the
        // count. Five commands with one trim are seven records, or 512 + 21 = 533 bytes.
        EXPECT_EQ(inspected.size() + 2 * trims, (file.size() - 512) / 3);
    }
}

TEST(DSTExportInspector, SmallestFileAndLoneJump)
{
    // A header and a lone End make 515 bytes. ST is 0 here, so the End is not counted in it.
    const QList<StitchPoint> only = DSTExportInspector::inspect(header(fields(0, 0, 0, 0, 0, 0)) + kEnd);
    ASSERT_EQ(only.size(), 1);
    EXPECT_EQ(only[0].command, StitchCommand::end);
    EXPECT_EQ(only[0].x, 0.0);
    EXPECT_EQ(only[0].y, 0.0);

    // A zero jump alone is a jump; values are trimmed of spaces and tabs and may carry "+".
    QList<QByteArray> lines = fields(2, 1, 0, 0, 0, 0);
    // ST 2 counts the jump and the colour stop. The value must still read as 2 with the blanks and
    // the sign around it.
    lines[1] = "ST: \t+2 ";
    const QList<StitchPoint> jump = DSTExportInspector::inspect(header(lines) + kZeroJump + kColor + kEnd);
    ASSERT_EQ(jump.size(), 3);
    EXPECT_EQ(jump[0].command, StitchCommand::jump);
    EXPECT_EQ(jump[1].command, StitchCommand::color);
    EXPECT_EQ(jump[1].colorIndex, 1);
    EXPECT_EQ(jump[2].colorIndex, 1);

    // One record moving (+5, DST Y +3): y comes back in plan orientation.
    const QList<StitchPoint> moved =
        DSTExportInspector::inspect(header(fields(1, 0, 5, 0, 3, 0)) + bytes({0x06, 0x82, 0x03}) + kEnd);
    // DST counts in tenths of the plan's unit and its Y axis points the other way, so +5 becomes
    // 0.5 and +3 becomes -0.3.
    EXPECT_DOUBLE_EQ(moved[0].x, 0.5);
    EXPECT_DOUBLE_EQ(moved[0].y, -0.3);
}

TEST(DSTExportInspector, Refusals)
{
    // h0 announces no record before the End and h1 announces one. Where the header matches the
    // records, the reason named must come from the records themselves.
    const QByteArray h0 = header(fields(0, 0, 0, 0, 0, 0));
    const QByteArray h1 = header(fields(1, 0, 0, 0, 0, 0));
    QByteArray wrongLabel = h0 + kEnd;
    wrongLabel[1] = 'B';
    struct Row {
        const char* what;
        QByteArray data;
        const char* reason;
    };
    const Row rows[] = {
        {"514 bytes", h0.left(512) + kEnd.left(2), "header or record length"},
        {"516 bytes", h0 + kEnd + QByteArray(1, 0), "header or record length"},
        {"wrong label", wrongLabel, "header or record length"},
        {"marker", h1 + bytes({0x00, 0x00, 0x02}) + kEnd, "record marker"},
        {"moving End", h0 + bytes({0x01, 0x00, 0xF3}), "End must be the last record"},
        {"End then record", h1 + kEnd + kEnd, "End must be the last record"},
        {"End with X+81", h0 + bytes({0x00, 0x00, 0xF7}), "unsupported command"},
        {"End with X-81", h0 + bytes({0x00, 0x00, 0xFB}), "unsupported command"},
        {"sequin", h1 + bytes({0x00, 0x00, 0x43}) + kEnd, "unsupported command"},
        {"moving colour stop", h1 + bytes({0x01, 0x00, 0xC3}) + kEnd, "moving color stop"},
        {"ends on a stitch", h1 + bytes({0x00, 0x00, 0x03}), "missing End"},
        {"ends on a trim", h1 + kZeroJump + kZeroJump + kZeroJump, "missing End"},
        {"ST off by one", h0 + bytes({0x00, 0x00, 0x03}) + kEnd, "header counts or extents disagree with the encoded movements"},
        {"no header fields", header({"LA:x"}) + kEnd, "header counts or extents disagree with the encoded movements"},
    };
    // The full sentence is compared, so a file refused for a different reason than the listed one
    // also fails.
    for (const Row& row : rows)
        EXPECT_EQ(refusal(row.data), payload(row.reason)) << row.what;

    // Every truncation of a written file is refused, never returned as a shorter plan: a cut
    // inside a record breaks the length, a cut between records loses the End.
    const QByteArray file = EmbroideryEngine::encodeDST(
        {at(1, 1), at(30, -20), at(0, 0, StitchCommand::trim), at(3, 3, StitchCommand::color), at(4, 4)}, QStringLiteral("t"));
    for (qsizetype cut = 0; cut < file.size(); ++cut) {
        // 515 bytes are a header and one whole record, so the End is missed; 516 cut into a
        // record. A cut at 512 leaves no record at all and counts as a wrong length.
        const bool betweenRecords = cut >= 515 && (cut - 512) % 3 == 0;
        EXPECT_EQ(refusal(file.left(cut)), payload(betweenRecords ? "missing End" : "header or record length")) << cut;
    }
}

TEST(DSTExportInspector, HeaderMustAgreeWithRecords)
{
    // x reaches 2 and -3.2, hence +X 20 and -X 32. Y is flipped, so -1 gives +Y 10 and 4.1 gives
    // -Y 41. Four points need five records, because a colour stop may not move and the way to it
    // takes a record of its own.
    const QList<StitchPoint> plan{at(2, -1), at(-3.2, 4.1), at(-1.5, 4.1, StitchCommand::color), at(-1, 4.1)};
    const QByteArray file = EmbroideryEngine::encodeDST(plan, QStringLiteral("H"));
    const QByteArray records = file.mid(512);
    // The writer's header: ST 5, CO 1, +X 20, -X 32, +Y 10, -Y 41.
    EXPECT_EQ(refusal(header(fields(5, 1, 20, 32, 10, 41)) + records), QStringLiteral("<passed>"));

    const QString disagree = payload("header counts or extents disagree with the encoded movements");
    QList<QByteArray> missingMinusY = fields(5, 1, 20, 32, 10, 41);
    missingMinusY.removeLast();
    // Each header differs from the right one in a single field, so every refusal rests on that
    // field alone.
    const QList<QList<QByteArray>> wrong{
        fields(5, 2, 20, 32, 10, 41), fields(5, 0, 20, 32, 10, 41), fields(5, 1, 20, 32, 10, 40),
        fields(5, 1, 21, 32, 10, 41), fields(4, 1, 20, 32, 10, 41), missingMinusY,
    };
    for (const QList<QByteArray>& lines : wrong)
        EXPECT_EQ(refusal(header(lines) + records), disagree) << lines.join('|').toStdString();

    // A repeated key is judged by its first occurrence.
    QList<QByteArray> firstRight = fields(5, 1, 20, 32, 10, 41);
    firstRight.append("ST:9");
    EXPECT_EQ(refusal(header(firstRight) + records), QStringLiteral("<passed>"));
    QList<QByteArray> firstWrong = fields(5, 1, 20, 32, 10, 41);
    // Index 1 puts the wrong ST ahead of the right one, while the append above put it behind.
    firstWrong.insert(1, "ST:9");
    EXPECT_EQ(refusal(header(firstWrong) + records), disagree);

    // Values that do not read as plain integers count as missing.
    for (const QByteArray& bad : {QByteArray("CO:1 1"), QByteArray("CO:1.0"), QByteArray("CO:+-1"), QByteArray("CO:"),
                                  QByteArray("CO:99999999999999999999")}) {
        QList<QByteArray> lines = fields(5, 1, 20, 32, 10, 41);
        // Entry 2 is the CO line; the others stay right, so the unreadable value alone causes the
        // refusal.
        lines[2] = bad;
        EXPECT_EQ(refusal(header(lines) + records), disagree) << bad.toStdString();
    }
}

TEST(ExportPipelineFailure, Sentences)
{
    using ExportPipeline::Failure;
    const std::pair<Failure, const char*> table[] = {
        {Failure::blocked(QStringLiteral("Stitch count: Too many.")), "Stitch count: Too many."},
        {Failure::unacknowledgedWarnings(),
         "Review and acknowledge the export warnings before creating the production package."},
        {Failure::incompletePalette(), "The thread guide does not match the sewing sequence. Assign a valid thread "
                                       "color to every block before exporting."},
        {Failure::invalidProject(), "The editable project could not be included in the production package. Save a "
                                    "valid project before exporting."},
        {Failure::destinationExists(), "A production package already exists at this location. Choose a new name to "
                                       "preserve the existing revision."},
        {Failure::invalidDestination(), "Choose a new production package in an existing folder."},
        {Failure::changedPackage(), "The staged production files failed verification. No production package was "
                                    "published."},
    };
    for (const auto& [failure, text] : table) {
        EXPECT_EQ(failure.message(), QString::fromUtf8(text));
        EXPECT_STREQ(failure.what(), text);
        // Read through a base reference, the message must be the same, since code that handles the
        // base type shows it from there.
        const UserFacingError& asBase = failure;
        EXPECT_EQ(asBase.message(), QString::fromUtf8(text));
    }
    EXPECT_EQ(table[0].first.failureCase(), Failure::Case::blocked);
    // Equality takes the message into account: two blocked failures with different reasons are not
    // equal.
    EXPECT_FALSE(Failure::blocked(QStringLiteral("a")) == Failure::blocked(QStringLiteral("b")));
    EXPECT_TRUE(Failure::changedPackage() == Failure::changedPackage());
}

// Noise in the records is refused with one of the payload sentences (or, when it happens to
// agree with its header, read), never a crash.
TEST(DSTExportInspector, NoiseIsRefused)
{
    RepeatableNoise noise(4242);
    int refused = 0;
    for (int i = 0; i < 3000; ++i) {
        // Between 0 and 19 whole records, so the length is never the reason for a refusal. The
        // bytes start uninitialized and are filled by the loop below.
        QByteArray recs(qsizetype(noise.next() % 20) * 3, Qt::Uninitialized);
        for (char& b : recs)
            b = char(noise.next() & 0xFF);
        // Setting the two low bits of each third byte gives every record a valid marker. Otherwise
        // most files would be refused for that, and the later checks would see little noise.
        for (qsizetype k = 2; k < recs.size(); k += 3)
            recs[k] = char(recs[k] | 0x03);
        if (noise.next() % 2 == 0)
            recs += kEnd;
        // ST fits the record count when the End was appended, as that one is left out. Without any
        // record it is -1.
        const QString message = refusal(header(fields(int(recs.size() / 3) - 1, 0, 0, 0, 0, 0)) + recs);
        const bool passed = message == QStringLiteral("<passed>");
        EXPECT_TRUE(passed || message.startsWith(QStringLiteral("Invalid DST payload: "))) << message.toStdString();
        refused += !passed;
    }
    // A few files may agree with their header by chance, so the bound is 2000 of the 3000 rather
    // than all of them.
    EXPECT_GT(refused, 2000);
}
