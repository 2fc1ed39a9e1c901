#include <gtest/gtest.h>

#include "Production/ProductionReport.h"

#include <clocale>
#include <cstdio>
#include <string>

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace production_report_tests {

namespace {

StitchPoint S(double x, double y) { return StitchPoint{x, y, StitchCommand::stitch, 0}; }

// Reports are written under a German locale, whose decimal separator is a comma, to prove
// that no number follows the process locale.
class ProductionReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = std::setlocale(LC_ALL, nullptr);
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "run scripts/install-deps for the de_DE locale";
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        ASSERT_STREQ(probe, "1,5");
    }
    void TearDown() override { std::setlocale(LC_ALL, m_saved.c_str()); }

private:
    std::string m_saved;
};

const char* const reportHead = "TAVOLIN VANTOR \u00B7 PRODUCTION REPORT\n";
const char* const reportModels =
    "Time model: 15% sewing allowance, 2 seconds/trim, 8 seconds/thread change, 500 mm/min jump travel.\n"
    "Thread model: sewn path plus penetration and trim-tail allowances. Actual consumption and timing vary.\n"
    "\n"
    "REVIEW\n"
    "Density grid: 1 \u00D7 1 mm at machine origin; includes ties and underlay, excludes jumps.\n";
const char* const reportClosing =
    "\n"
    "DST stores stitches and thread-change commands; choose thread colors on your machine.\n"
    "Test-sew on the intended fabric and stabilizer before production.\n";

TEST_F(ProductionReportTest, EmptyPlan)
{
    const QString expected = QString::fromUtf8(reportHead) + QStringLiteral("Empty\n\n")
        + QString::fromUtf8("Hoop: 310.0 \u00D7 180.0 mm \u00B7 safety margin 3.0 mm\n"
                            "Hoop origin: centered at X 0 / Y 0\n"
                            "Fit: Needs review\n"
                            "Fabric: Cotton hoodie\n"
                            "\n"
                            "Needle stitches: 0\n"
                            "Jump commands: 0\n"
                            "Trims: 0\n"
                            "Thread changes: 0\n"
                            "Sewn path: 0.00 m \u00B7 jump travel: 0.00 m\n"
                            "\n"
                            "Estimated machine time: 0.0 minutes at 650 stitches/minute\n"
                            "Estimated top thread: 0.00 m \u00B7 bobbin: 0.00 m\n")
        + QString::fromUtf8(reportModels)
        + QString::fromUtf8("Peak needle penetrations/mm\u00B2: 0\n"
                            "Peak sewn thread mm/mm\u00B2: 0.00\n"
                            "Density hotspots: 0 \u00B7 analysis complete\n"
                            "Density thresholds are advisory and must be calibrated to the fabric, thread and machine.\n"
                            "\n"
                            "[INFO] No stitches to sew: Add or show an object, or wait for digitization to finish.\n")
        + QString::fromUtf8(reportClosing);
    EXPECT_EQ(ProductionReport::text(QStringLiteral("Empty"), {}, MachineSettings{}), expected);
}

TEST_F(ProductionReportTest, OneLongStitchWithNotesAndATwoLineName)
{
    MachineSettings settings;
    settings.fabric = FabricType::denim;
    settings.hoopWidth = 240.5;
    settings.margin = 2.25;
    settings.speedSPM = 812.6;
    settings.operatorNotes = QStringLiteral("  Use a 75/11 needle.\nHoop with tear-away.\n");
    const QString expected = QString::fromUtf8(reportHead) + QStringLiteral("Logo\nFront\n\n")
        + QString::fromUtf8("Sewn footprint: 10.0 \u00D7 5.0 mm (0.394 \u00D7 0.197 in)\n"
                            "Hoop: 240.5 \u00D7 180.0 mm \u00B7 safety margin 2.2 mm\n"
                            "Hoop origin: centered at X 0 / Y 0\n"
                            "Fit: Inside safe area\n"
                            "Fabric: Denim\n"
                            "\n"
                            "Needle stitches: 1\n"
                            "Jump commands: 0\n"
                            "Trims: 0\n"
                            "Thread changes: 0\n"
                            "Sewn path: 0.01 m \u00B7 jump travel: 0.00 m\n"
                            "\n"
                            "Estimated machine time: 0.0 minutes at 813 stitches/minute\n"
                            "Estimated top thread: 0.01 m \u00B7 bobbin: 0.01 m\n")
        + QString::fromUtf8(reportModels)
        + QString::fromUtf8("Peak needle penetrations/mm\u00B2: 1\n"
                            "Peak sewn thread mm/mm\u00B2: 1.12\n"
                            "Density hotspots: 0 \u00B7 analysis complete\n"
                            "Density thresholds are advisory and must be calibrated to the fabric, thread and machine.\n"
                            "\n"
                            "[WARNING] 1 long stitch: Sewn segments exceed 7.0 mm. Adjust stitch type or angle, divide "
                            "the object, or edit the stitch positions.\n")
        + QString::fromUtf8(reportClosing)
        + QStringLiteral("\nOPERATOR NOTES\n  Use a 75/11 needle.\nHoop with tear-away.\n\n");
    EXPECT_EQ(ProductionReport::text(QStringLiteral("Logo\nFront"), {S(10, 5)}, settings), expected);
}

TEST_F(ProductionReportTest, FiguresAndFindingsUseAPeriodAndUpperCaseTags)
{
    MachineSettings settings;
    settings.speedSPM = 2; // one stitch: 0.575 minutes
    QList<StitchPoint> plan{S(40, 30), S(40.1, 30), StitchPoint{0, 0, StitchCommand::trim, 0},
                            StitchPoint{45, 30, StitchCommand::jump, 0}, StitchPoint{200, 30, StitchCommand::stitch, 0}};
    const QStringList lines = ProductionReport::text(QStringLiteral("Mixed"), plan, settings).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QString::fromUtf8("Sewn footprint: 200.0 \u00D7 30.0 mm (7.874 \u00D7 1.181 in)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Fit: Needs review")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Needle stitches: 3")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Jump commands: 1")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Trims: 1")));
    // 50 + 0.1 + 155 mm sewn, 4.9 mm of travel
    EXPECT_TRUE(lines.contains(QString::fromUtf8("Sewn path: 0.21 m \u00B7 jump travel: 0.00 m")));
    // 3 / 2 x 1.15 + 2 / 60 + 4.9 / 500 = 1.768
    EXPECT_TRUE(lines.contains(QStringLiteral("Estimated machine time: 1.8 minutes at 2 stitches/minute")));
    EXPECT_TRUE(lines.contains(
        QString::fromUtf8("[ERROR] Design exceeds the safe hoop area: 1 needle or travel position is outside the centered "
                          "304.0 \u00D7 174.0 mm safe area. Recenter, resize, or select a larger hoop.")));
    EXPECT_TRUE(lines.contains(QString::fromUtf8(
        "[INFO] 1 short stitch: Segments under 0.3 mm may be intentional tie stitches. Inspect clusters before removing them.")));
    EXPECT_FALSE(lines.contains(QStringLiteral("No issues detected by the current checks.")));
}

// The plan's report carries the same figures under its own title and says what it measured, so
// it is never taken for a package's report, which is measured on the DST file.
TEST_F(ProductionReportTest, ThePlanReportIsTitledAsSuchAndOtherwiseTheSame)
{
    const QList<StitchPoint> plan{S(0, 0), S(10, 5), S(10, 0)};
    const QString report = ProductionReport::text(QStringLiteral("Crest"), plan, MachineSettings{});
    const QString planReport = ProductionReport::planText(QStringLiteral("Crest"), StitchList(plan), MachineSettings{});
    const QString head = QString::fromUtf8(reportHead) + QStringLiteral("Crest\n");
    ASSERT_TRUE(report.startsWith(head));
    EXPECT_EQ(planReport,
              QString::fromUtf8("TAVOLIN VANTOR \u00B7 STITCH PLAN REPORT\nCrest\n")
                  + QStringLiteral("Measured on the stitch plan in the editor. A production package's report is measured on its "
                                   "DST file and can differ.\n")
                  + report.mid(head.size()));
}

TEST_F(ProductionReportTest, CleanPlanAndBlankNotes)
{
    MachineSettings settings;
    settings.operatorNotes = QStringLiteral("   \n\t\r\n");
    const QString text = ProductionReport::text(QStringLiteral("Clean"), {S(1, 0), S(2, 0)}, settings);
    EXPECT_TRUE(text.contains(QStringLiteral("\n\nNo issues detected by the current checks.\n\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("Test-sew on the intended fabric and stabilizer before production.\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("OPERATOR NOTES")));
}

} // namespace

} // namespace production_report_tests
