#include <gtest/gtest.h>

#include "ProductionTestSupport.h"
#include "Production/ProductionReportJobSheet.h"

#include <QDateTime>

using namespace ProductionTestSupport;

namespace {

Timestamp at(int day, int hour, int minute)
{
    return Timestamp::fromDateTime(QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::UTC));
}

// The sheet part of the report: what follows the plain report and its separating line break.
QStringList sheetOf(const QList<StitchPoint>& stitches, const ProductionJob& job, const std::optional<QString>& label,
                    const QStringList& colors)
{
    const QString plain = ProductionReport::text(QStringLiteral("Logo"), stitches, MachineSettings{});
    const QString full = ProductionReport::text(QStringLiteral("Logo"), stitches, MachineSettings{}, job, label, colors);
    EXPECT_TRUE(full.startsWith(plain + QLatin1Char('\n')));
    EXPECT_TRUE(full.endsWith(QLatin1Char('\n')) && !full.endsWith(QStringLiteral("\n\n")));
    QString sheet = full.mid(plain.size() + 1);
    sheet.chop(1);
    return sheet.split(QLatin1Char('\n'));
}

const QList<StitchPoint> threeBlocks{S(1, 0), S(2, 0), C(2, 0, 1), S(3, 0, 1), C(3, 0, 2), S(4, 0, 2), E(4, 0, 2)};
const QList<StitchPoint> oneBlock{S(1, 0), S(2, 0), E(2, 0)};

ProductionThread thread(std::int64_t block, const char* color, const char* brand = "", const char* number = "",
                        const char* description = "", const char* weight = "")
{
    ProductionThread t;
    t.blockIndex = block;
    t.colorHex = QString::fromUtf8(color);
    t.brand = QString::fromUtf8(brand);
    t.colorNumber = QString::fromUtf8(number);
    t.description = QString::fromUtf8(description);
    t.weight = QString::fromUtf8(weight);
    return t;
}

} // namespace

TEST(ProductionReportJobSheet, DefaultJobWithoutStitchesGivesSixLines)
{
    const QStringList expected{QStringLiteral("JOB & OPERATOR SHEET"), QStringLiteral("Job status: Planning"),
                               QStringLiteral("Quantity: 1"), QStringLiteral("Material: Cotton hoodie"), QString(),
                               QStringLiteral("THREAD SPECIFICATIONS (sewing order)")};
    EXPECT_EQ(sheetOf({}, ProductionJob{}, std::nullopt, {}), expected);
}

TEST(ProductionReportJobSheet, FullSheet)
{
    ProductionJob job;
    job.jobNumber = QStringLiteral("J-100");
    job.customer = QStringLiteral("  Acme \n");
    job.orderReference = QStringLiteral("   ");
    job.garment = QStringLiteral("Cap");
    job.material = QStringLiteral("Twill");
    job.stabilizer = QStringLiteral("Cutaway 2.5 oz");
    job.needle = QStringLiteral("75/11 ballpoint");
    job.operatorName = QStringLiteral("Mia");
    job.quantity = 0;
    job.status = ProductionJob::Status::running;
    job.notes = QStringLiteral("Line one\nLine two ");
    job.threads = {thread(0, "#A1B2C3", "Madeira", "1147"), thread(1, "#000000", "", "", "", "40 wt"), thread(-1, "#111111"),
                   thread(5, "#222222"), thread(0, "#333333", "Other", "9")};
    SewOutRecord later;
    later.date = at(2, 10, 0);
    later.result = SewOutRecord::Result::revise;
    later.operatorName = QStringLiteral("Mia");
    later.machine = QStringLiteral("Tajima");
    later.material = QStringLiteral("Twill");
    later.stabilizer = QStringLiteral("Cutaway");
    later.measuredWidthMM = 0.0;
    later.measuredHeightMM = 45.678;
    later.notes = QStringLiteral("Pucker at left");
    SewOutRecord earlier;
    earlier.date = at(1, 9, 30);
    earlier.revisionLabel = QStringLiteral("r1");
    earlier.measuredWidthMM = 80.0;
    job.sewOuts = {later, earlier};

    const QString dot = QStringLiteral(" \u00B7 ");
    const QStringList expected{
        QStringLiteral("JOB & OPERATOR SHEET"),
        QStringLiteral("Project revision: abc123"),
        QStringLiteral("Job: J-100"),
        QStringLiteral("Customer: Acme"),
        QStringLiteral("Job status: In production"),
        QStringLiteral("Quantity: 1"),
        QStringLiteral("Garment / product: Cap"),
        QStringLiteral("Material: Twill"),
        QStringLiteral("Stabilizer: Cutaway 2.5 oz"),
        QStringLiteral("Needle: 75/11 ballpoint"),
        QStringLiteral("Operator: Mia"),
        QString(),
        QStringLiteral("JOB INSTRUCTIONS"),
        QStringLiteral("Line one"),
        QStringLiteral("Line two "),
        QString(),
        QStringLiteral("THREAD SPECIFICATIONS (sewing order)"),
        QStringLiteral("1. #a1b2c3") + dot + QStringLiteral("Madeira") + dot + QStringLiteral("1147"),
        QStringLiteral("2. #FFFFFF") + dot
            + QStringLiteral("40 wt [RECONFIRM: thread details were recorded for #000000] [brand / color number incomplete]"),
        QStringLiteral("3. Color not specified") + dot + QStringLiteral("Assign brand and color number on the machine."),
        QStringLiteral("Previous assignments for removed thread blocks remain in the editable project; they are not active "
                       "in this export."),
        QString(),
        QStringLiteral("SEW-OUT HISTORY"),
        QStringLiteral("2026-03-01T09:30:00Z") + dot + QStringLiteral("Sample passed") + dot + QStringLiteral("Revision: r1"),
        QStringLiteral("Operator: ") + dot + QStringLiteral("Machine: ") + dot + QStringLiteral("Material: ") + dot
            + QStringLiteral("Stabilizer: "),
        QStringLiteral("Measured width: 80.00 mm"),
        QStringLiteral("2026-03-02T10:00:00Z") + dot + QStringLiteral("Needs revision") + dot
            + QStringLiteral("Revision: Not recorded"),
        QStringLiteral("Operator: Mia") + dot + QStringLiteral("Machine: Tajima") + dot + QStringLiteral("Material: Twill") + dot
            + QStringLiteral("Stabilizer: Cutaway"),
        QStringLiteral("Measured height: 45.68 mm"),
        QStringLiteral("Pucker at left"),
    };
    EXPECT_EQ(sheetOf(threeBlocks, job, QStringLiteral("abc123"), {QStringLiteral("#a1b2c3"), QStringLiteral("#FFFFFF")}),
              expected);
}

TEST(ProductionReportJobSheet, BlockLines)
{
    const QString dot = QStringLiteral(" \u00B7 ");
    struct Case {
        const char* what;
        QList<ProductionThread> threads;
        QStringList colors;
        QString expected;
    };
    const QList<Case> cases{
        {"no assignment", {}, {QStringLiteral("#112233")},
         QStringLiteral("1. #112233") + dot + QStringLiteral("Assign brand and color number on the machine.")},
        {"only a weight", {thread(0, "#112233", "", "", "", "40 wt")}, {QStringLiteral("#112233")},
         QStringLiteral("1. #112233") + dot + QStringLiteral("40 wt [brand / color number incomplete]")},
        {"brand and number", {thread(0, "#112233", "Madeira", "1147")}, {QStringLiteral("#112233")},
         QStringLiteral("1. #112233") + dot + QStringLiteral("Madeira") + dot + QStringLiteral("1147")},
        {"all four", {thread(0, "#112233", "Madeira", "1147", "Red", "40 wt")}, {QStringLiteral("#112233")},
         QStringLiteral("1. #112233") + dot + QStringLiteral("Madeira") + dot + QStringLiteral("1147") + dot
             + QStringLiteral("Red") + dot + QStringLiteral("40 wt")},
        {"nothing filled", {thread(0, "#112233")}, {QStringLiteral("#112233")},
         QStringLiteral("1. #112233 [brand / color number incomplete]")},
        {"lower-case palette", {thread(0, "#ABCDEF", "M", "1")}, {QStringLiteral("#abcdef")},
         QStringLiteral("1. #abcdef") + dot + QStringLiteral("M") + dot + QStringLiteral("1")},
        {"palette too short", {thread(0, "#ABCDEF", "M", "1")}, {},
         QStringLiteral("1. #ABCDEF") + dot + QStringLiteral("M") + dot + QStringLiteral("1")},
        {"first assignment counts", {thread(0, "#112233", "First", "1"), thread(0, "#112233", "Second", "2")},
         {QStringLiteral("#112233")}, QStringLiteral("1. #112233") + dot + QStringLiteral("First") + dot + QStringLiteral("1")},
    };
    for (const Case& c : cases) {
        ProductionJob job;
        job.threads = c.threads;
        const QStringList sheet = sheetOf(oneBlock, job, std::nullopt, c.colors);
        EXPECT_EQ(sheet.last(), c.expected) << c.what;
    }
}

TEST(ProductionReportJobSheet, RetiredAssignmentsLine)
{
    const QString retired = QStringLiteral("Previous assignments for removed thread blocks remain in the editable project; "
                                           "they are not active in this export.");
    struct Case {
        QList<StitchPoint> stitches;
        QList<std::int64_t> blocks;
        bool expected;
    };
    const QList<Case> cases{
        {threeBlocks, {0, 1, 2}, false}, {threeBlocks, {3}, true},  {threeBlocks, {-1}, false},
        {{}, {0}, true},                 {{}, {}, false},           {threeBlocks, {7, 9}, true},
    };
    for (const Case& c : cases) {
        ProductionJob job;
        for (std::int64_t block : c.blocks)
            job.threads << thread(block, "#112233", "M", "1");
        const QStringList sheet = sheetOf(c.stitches, job, std::nullopt, {});
        EXPECT_EQ(sheet.count(retired), c.expected ? 1 : 0) << c.blocks.size();
    }
}

TEST(ProductionReportJobSheet, QuantityBelowOnePrintsOne)
{
    for (auto [quantity, text] : {std::pair{0, "Quantity: 1"}, {-5, "Quantity: 1"}, {12, "Quantity: 12"}}) {
        ProductionJob job;
        job.quantity = quantity;
        EXPECT_TRUE(sheetOf({}, job, std::nullopt, {}).contains(QString::fromLatin1(text))) << quantity;
    }
}

TEST(ProductionReportJobSheet, NotesOfSpacesStillMakeTheInstructions)
{
    ProductionJob job;
    job.notes = QStringLiteral("   ");
    const QStringList sheet = sheetOf({}, job, std::nullopt, {});
    const qsizetype heading = sheet.indexOf(QStringLiteral("JOB INSTRUCTIONS"));
    ASSERT_GT(heading, 0);
    EXPECT_EQ(sheet[heading + 1], QStringLiteral("   "));
    EXPECT_EQ(sheet[heading - 1], QString());
}
