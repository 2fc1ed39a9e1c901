/*
 * Checks how machine analysis data is turned into what the user reads: the badge, icons and
 * filters for findings, and the formatted figures for statistics. Results and issues are filled in
 * by hand, so no analysis runs here and each expected string can be worked out from the numbers
 * beside it. Texts are compared exactly, which means a changed label, separator or number of
 * decimals fails a test.
 */
#include <gtest/gtest.h>

#include "Inspector/MachineFindings.h"
#include "Inspector/MachineStatistics.h"

namespace {

using Kind = StitchInspectionIssue::Kind;
using Filter = MachineFindings::InspectionFilter;
using Severity = MachineWarning::Severity;

// Sets the stitch count and the warnings and leaves the rest of the result at its defaults. Title
// and message are the same for every finding, so differences between badge cases come from
// severity, number of findings and stitch count.
MachineAnalysis::Result withFindings(std::int64_t stitches, const QList<Severity>& severities)
{
    MachineAnalysis::Result r;
    r.stitchCount = stitches;
    for (Severity s : severities)
        r.warnings.append(MachineWarning{rawValue(s), QStringLiteral("Title"), QStringLiteral("Message"), s});
    return r;
}

TEST(MachineFindings, BadgeTextFollowsTheFirstRuleAndItsColourTheWarningsAlone)
{
    struct Case {
        bool updating;
        std::int64_t stitches;
        QList<Severity> findings;
        const char* text;
        bool orange;
    };
    // Infos neither count nor colour: the last row has three findings but reads "2", for the
    // warning and the error. Text and colour are independent, so EMPTY turns orange with an error
    // in the list, and UPDATING stays plain without one.
    const QList<Case> cases{
        {false, 0, {}, "EMPTY", false},
        {false, 0, {Severity::info}, "EMPTY", false},
        {false, 0, {Severity::error, Severity::info}, "EMPTY", true},
        {true, 10, {Severity::warning}, "UPDATING", true},
        {true, 10, {}, "UPDATING", false},
        {false, 10, {Severity::info, Severity::info}, "CLEAR", false},
        {false, 10, {Severity::warning, Severity::info, Severity::error}, "2", true},
    };
    for (const Case& k : cases) {
        const MachineFindings::Badge b = MachineFindings::badge(withFindings(k.stitches, k.findings), k.updating);
        EXPECT_EQ(b.text, QString::fromLatin1(k.text)) << k.text;
        EXPECT_EQ(b.warns, k.orange) << k.text;
    }
}

TEST(MachineFindings, SeverityIcons)
{
    EXPECT_EQ(MachineFindings::style(Severity::error).tone, MachineFindings::Tone::red);
    EXPECT_EQ(MachineFindings::style(Severity::warning).tone, MachineFindings::Tone::orange);
    // Errors and warnings share one symbol, so the tone is all that tells them apart.
    EXPECT_EQ(MachineFindings::style(Severity::error).symbol, MachineFindings::style(Severity::warning).symbol);
    EXPECT_EQ(MachineFindings::style(Severity::info).symbol, QStringLiteral("info.circle"));
    EXPECT_EQ(MachineFindings::style(Severity::info).tone, MachineFindings::Tone::secondary);
}

TEST(MachineFindings, FilterMembership)
{
    // Rows: the filters in picker order; columns: long, tiny, untrimmed jump, jump, outside.
    const QList<Kind> kinds{Kind::longStitch, Kind::tinyStitch, Kind::untrimmedJump, Kind::jump, Kind::outsideHoop};
    // The filters overlap and do not partition the kinds. An untrimmed jump appears under both
    // attention and travel, a plain jump under travel alone, and a tiny stitch is left out of
    // attention.
    const QList<std::pair<Filter, QList<bool>>> table{
        {Filter::attention, {true, false, true, false, true}},
        {Filter::travel, {false, false, true, true, false}},
        {Filter::shortStitch, {false, true, false, false, false}},
        {Filter::outside, {false, false, false, false, true}},
    };
    // Fatal because the loop indexes the filter list by table row, and a shorter list would be
    // read past its end.
    ASSERT_EQ(MachineFindings::allInspectionFilters().size(), table.size());
    for (qsizetype f = 0; f < table.size(); ++f) {
        EXPECT_EQ(MachineFindings::allInspectionFilters()[f], table[f].first);
        for (qsizetype k = 0; k < kinds.size(); ++k)
            EXPECT_EQ(MachineFindings::shows(table[f].first, kinds[k]), table[f].second[k])
                << MachineFindings::title(table[f].first).toStdString() << " / " << rawValue(kinds[k]).toStdString();
    }
    QStringList titles;
    for (Filter f : MachineFindings::allInspectionFilters())
        titles << MachineFindings::title(f);
    EXPECT_EQ(titles, (QStringList{"Needs review", "All jumps", "Short stitches", "Outside hoop"}));
}

TEST(MachineFindings, FilteringKeepsTheAnalysisOrder)
{
    // The indices are neither ascending nor descending, so a filter that sorted its output would
    // fail. Index 2 is a tiny stitch and drops out, which leaves 9, 4, 1.
    const QList<StitchInspectionIssue> issues{{9, Kind::outsideHoop, 1}, {2, Kind::tinyStitch, 0.1}, {4, Kind::longStitch, 8},
                                              {1, Kind::untrimmedJump, 3}};
    QList<std::int64_t> indices;
    for (const StitchInspectionIssue& i : MachineFindings::filtered(issues, Filter::attention))
        indices << i.index;
    EXPECT_EQ(indices, (QList<std::int64_t>{9, 4, 1}));
}

TEST(MachineFindings, RowsNumberCommandsFromOne)
{
    // The stored index counts from zero and the displayed number from one, so index 0 reads as
    // command 1. The length 7.456 is rounded to two decimals, not cut.
    const StitchInspectionIssue first{0, Kind::longStitch, 7.456};
    EXPECT_EQ(MachineFindings::commandNumber(first), QStringLiteral("1"));
    EXPECT_EQ(MachineFindings::tooltip(first), QStringLiteral("Select command 1 in the stitch preview"));
    EXPECT_EQ(MachineFindings::lengthText(first), QStringLiteral("7.46"));
}

TEST(MachineStatistics, GroupingIsTheSameInEveryLocale)
{
    struct Case {
        std::int64_t value;
        const char* text;
    };
    // 999 and 1000 lie on either side of the first separator. -123 has four characters but three
    // digits, so it catches grouping that counts the sign and would give "-,123".
    for (const Case& k : {Case{0, "0"}, Case{999, "999"}, Case{1000, "1,000"}, Case{12345, "12,345"}, Case{1234567, "1,234,567"},
                          Case{-1234, "-1,234"}, Case{-123, "-123"}})
        EXPECT_EQ(MachineStatistics::grouped(k.value), QString::fromLatin1(k.text));
}

TEST(MachineStatistics, GridAndEstimatesOfAnEmptyAndOfAMeasuredPlan)
{
    MachineAnalysis::Result empty;
    QStringList values;
    for (const MachineStatistics::Stat& s : MachineStatistics::cells(empty))
        values << s.value;
    // A default result must still give all six cells, with zeros in the same number of decimals as
    // real figures.
    EXPECT_EQ(values, (QStringList{"0", "0", "0", "0", "0.00 m", "0.00 mm"}));
    EXPECT_EQ(MachineStatistics::machineTime(empty), QStringLiteral("\u2248 0.0 min"));
    EXPECT_EQ(MachineStatistics::threadUsage(empty), QStringLiteral("\u2248 0.0 / 0.0 m"));

    MachineAnalysis::Result r;
    r.stitchCount = 12345;
    r.colorChangeCount = 3;
    r.trimCount = 1200;
    r.jumpCount = 45;
    r.sewingLengthMM = 12345.6;
    r.longestStitchMM = 6.999;
    r.topThreadMetersEstimate = 31.26;
    r.bobbinMetersEstimate = 9.94;
    QStringList labels;
    values.clear();
    for (const MachineStatistics::Stat& s : MachineStatistics::cells(r)) {
        labels << s.label;
        values << s.value;
    }
    EXPECT_EQ(labels, (QStringList{"Needle stitches", "Thread changes", "Trim commands", "Jump commands", "Sewn path", "Longest stitch"}));
    // The path is converted from millimetres to metres before rounding: 12345.6 mm is 12.3456 m,
    // shown as 12.35. The longest stitch stays in millimetres, and 6.999 rounds up to 7.00.
    EXPECT_EQ(values, (QStringList{"12,345", "3", "1,200", "45", "12.35 m", "7.00 mm"}));
    EXPECT_EQ(MachineStatistics::threadUsage(r), QStringLiteral("\u2248 31.3 / 9.9 m"));
}

} // namespace
