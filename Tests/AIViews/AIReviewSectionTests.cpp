/*
 * Checks the plan review and quality review sections by building each from a hand-made plan or
 * report and reading its labels, buttons and colours. The wording functions behind them are also
 * called directly where numbers are derived. Optional parts, such as the locked notice, the
 * findings group and the incomplete-density line, are null when they do not apply, so the tests
 * check for their presence before reading them.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include "AIViews/AIPanelWidgets.h"
#include "AIViews/AIPlanReviewSection.h"
#include "AIViews/AIPlanReviewText.h"
#include "AIViews/AIQualityReviewSection.h"
#include "AIViews/AIQualityReviewText.h"
#include "Platform/UI/Theme.h"
#include "Support/LabelTexts.h"
#include "Support/QtPrinters.h"

namespace {

// Lockedness and export permission are set directly, independent of the steps, so each case can
// vary one of them alone.
AIPendingWorkflow plan(int steps, bool locked, bool canExport)
{
    AIPendingWorkflow p;
    p.response.workflow.summary = QStringLiteral("Recolour the badge.");
    for (int i = 0; i < steps; ++i)
        p.built.stepSummaries << QStringLiteral("Recolour the artwork."); // identical sentences stay apart
    p.built.warnings = {QStringLiteral("One object was hidden.")};
    p.locked = locked;
    p.quality.canExport = canExport;
    return p;
}

// The identifier is repeated in title and message, so a displayed line shows which finding it came
// from.
MachineWarning finding(const QString& id, MachineWarning::Severity severity)
{
    return MachineWarning{id, QStringLiteral("Title ") + id, QStringLiteral("Message ") + id, severity};
}

} // namespace

// Apply needs a plan that can be exported and a section that is not busy; discard needs only the
// latter, so a blocked plan can still be thrown away. Locked regions change the button's wording
// but not whether it is enabled.
TEST(AIPlanReview, SectionTextsAndEnabling)
{
    struct Case {
        const char* name;
        int steps;
        bool locked;
        bool canExport;
        bool busy;
        QString count;
        QString applyTitle;
        bool applyEnabled;
        bool discardEnabled;
    };
    const QString asNew = QStringLiteral("Apply as new version");
    const QString withLocked = QStringLiteral("Apply to copy, including locked regions");
    const QList<Case> cases{
        {"no steps", 0, false, true, false, QStringLiteral("0 steps"), asNew, true, true},
        {"one step", 1, false, true, false, QStringLiteral("1 step"), asNew, true, true},
        {"eight steps", 8, false, true, false, QStringLiteral("8 steps"), asNew, true, true},
        {"locked", 1, true, true, false, QStringLiteral("1 step"), withLocked, true, true},
        {"export blocked", 2, false, false, false, QStringLiteral("2 steps"), asNew, false, true},
        {"busy", 2, false, true, true, QStringLiteral("2 steps"), asNew, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AIPlanReviewSection section(plan(c.steps, c.locked, c.canExport));
        section.setBusy(c.busy);
        EXPECT_EQ(section.stepCount()->text(), c.count);
        QStringList badges;
        // Badges count from 1, so three steps would read 1, 2, 3.
        for (int i = 1; i <= c.steps; ++i)
            badges << QString::number(i);
        EXPECT_EQ(labelTexts(section.stepBadges()), badges);
        EXPECT_EQ(section.stepTexts().size(), c.steps);
        EXPECT_EQ(section.lockedNotice() != nullptr, c.locked);
        // The notice is null for an unlocked plan, so its text may be read only in this branch.
        if (c.locked) {
            EXPECT_EQ(AIPanelText::textOf(section.lockedNotice())->text(), AIPlanReviewText::lockedNotice());
        }
        EXPECT_EQ(section.applyButton()->text(), c.applyTitle);
        EXPECT_EQ(section.applyButton()->objectName(), QStringLiteral("ai-apply-plan"));
        EXPECT_EQ(section.applyButton()->isEnabled(), c.applyEnabled);
        EXPECT_EQ(section.discardButton()->isEnabled(), c.discardEnabled);
    }
}

// The two titles depend on different facts: the first on whether there is a second image, the
// second on whether the plan is still pending. In the first case the sheet hides the after card,
// so its title is not seen.
TEST(AIPlanReview, PreviewCardTitles)
{
    struct Case {
        bool hasAfter;
        bool pending;
        QString before;
        QString after;
    };
    const QList<Case> cases{
        {false, false, QStringLiteral("Current design"), QStringLiteral("Applied version")},
        {true, true, QStringLiteral("Before"), QStringLiteral("Proposed result")},
        {true, false, QStringLiteral("Before"), QStringLiteral("Applied version")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AIPlanReviewText::beforeTitle(c.hasAfter), c.before);
        EXPECT_EQ(AIPlanReviewText::afterTitle(c.pending), c.after);
    }
}

TEST(AIQualityReview, FinishedSizeAndThreadBlocks)
{
    MachineAnalysis::Result none;
    MachineAnalysis::Result sized;
    // The bounds span 101.6 by 50.8 units; divided by 25.4 that gives 4.000 by 2.000 inches. A
    // result without bounds reads as zero instead of failing.
    sized.sewnBounds = Bounds2D{-50.8, -25.4, 50.8, 25.4};
    EXPECT_EQ(AIQualityReviewText::finishedSize(none), QStringLiteral("0.000 × 0.000 in"));
    EXPECT_EQ(AIQualityReviewText::finishedSize(sized), QStringLiteral("4.000 × 2.000 in"));

    struct Case {
        std::int64_t stitches;
        std::int64_t colorChanges;
        std::int64_t blocks;
    };
    // Blocks are colour changes plus one, so 2 changes give 3 blocks. Without stitches there is no
    // block at all, even when 3 changes are recorded.
    for (const Case& c : QList<Case>{{0, 3, 0}, {1, 0, 1}, {500, 2, 3}}) {
        MachineAnalysis::Result r;
        r.stitchCount = c.stitches;
        r.colorChangeCount = c.colorChanges;
        EXPECT_EQ(AIQualityReviewText::threadBlocks(r), c.blocks) << c.stitches << " stitches";
    }
}

TEST(AIQualityReview, MetricsGroupDigitsAndTheDensityLineDoesNot)
{
    // A default-constructed QLocale captures the current default. The default is shared by the
    // whole process, so it is put back at the end; the checks between are non-fatal and cannot
    // skip that step.
    const QLocale saved;
    // German groups digits with dots, so the commas expected below show that the metrics ignore
    // the default locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    VantorAIQualityReport report;
    report.before.stitchCount = 1234;
    report.after.stitchCount = 12345678;
    report.before.trimCount = 7;
    report.after.trimCount = 999;
    report.before.colorChangeCount = 1;
    report.after.colorChangeCount = 1000;
    report.before.tinyStitchCount = 0;
    report.after.tinyStitchCount = 1000;
    report.before.density.hotspotCount = 1500;
    report.after.density.hotspotCount = 2;
    report.before.density.peakPenetrations = 12000;
    report.after.density.peakPenetrations = 30;

    AIQualityReviewSection section(report);

    // The values come in the order stitches, trims, thread blocks, tiny stitches. The third is
    // derived: 1 and 1000 colour changes become 2 and 1,001 blocks.
    EXPECT_EQ(labelTexts(section.metricValues()),
              (QStringList{QStringLiteral("1,234 → 12,345,678"), QStringLiteral("7 → 999"), QStringLiteral("2 → 1,001"),
                           QStringLiteral("0 → 1,000")}));
    EXPECT_EQ(section.density()->text(), QStringLiteral("Density hotspots: 1500 → 2 · peak penetrations/mm²: 12000 → 30"));
    // The sign is not counted as a digit, so no comma follows it.
    EXPECT_EQ(AIQualityReviewText::grouped(-1234567), QStringLiteral("-1,234,567"));
    QLocale::setDefault(saved);
}

// The verdict comes from the report's own canExport and is not worked out from the findings.
TEST(AIQualityReview, FindingsIncompleteDensityAndVerdict)
{
    using S = MachineWarning::Severity;
    struct Case {
        const char* name;
        QList<MachineWarning> findings;
        bool beforeComplete;
        bool afterComplete;
        bool canExport;
        QString findingsTitle; // empty: no disclosure group
    };
    // Two findings with the same identifier are counted and listed twice, not merged. That case
    // also has an incomplete density before the change only, which must not bring up the notice:
    // only the density after it counts.
    const QList<Case> cases{
        {"nothing found", {}, true, true, true, QString()},
        {"one of each", {finding("a", S::error), finding("b", S::warning), finding("c", S::info)}, true, true, false,
         QStringLiteral("1 error · 1 warning · 1 note")},
        {"a repeated identifier", {finding("x", S::warning), finding("x", S::warning)}, false, true, true,
         QStringLiteral("0 errors · 2 warnings · 0 notes")},
        {"incomplete density", {}, true, false, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VantorAIQualityReport report;
        report.findings = c.findings;
        report.before.density.complete = c.beforeComplete;
        report.after.density.complete = c.afterComplete;
        report.canExport = c.canExport;
        AIQualityReviewSection section(report);

        EXPECT_EQ(section.objectName(), QStringLiteral("ai-quality-report"));
        EXPECT_EQ(section.findings() != nullptr, !c.findingsTitle.isEmpty());
        if (section.findings()) {
            EXPECT_EQ(section.findings()->title(), c.findingsTitle);
            EXPECT_FALSE(section.findings()->isExpanded());
            // A fatal check, because the loop indexes the lines by the number of findings.
            ASSERT_EQ(section.findingLines().size(), c.findings.size());
            for (qsizetype i = 0; i < c.findings.size(); ++i) {
                QLabel* line = section.findingLines()[i];
                EXPECT_EQ(line->text(), c.findings[i].title + QStringLiteral(": ") + c.findings[i].message);
                // The expected red is worked out from the line's own palette, so the comparison
                // holds in light and dark themes alike. Warnings and notes must not be red.
                const bool red = line->palette().color(QPalette::WindowText) == Theme::redText(line->palette());
                EXPECT_EQ(red, c.findings[i].severity == S::error);
            }
        }
        EXPECT_EQ(section.incompleteDensity() != nullptr, !c.afterComplete);
        EXPECT_EQ(section.exportStatus()->text(), AIQualityReviewText::exportStatus(c.canExport));
        // The status is orange exactly when export is blocked.
        EXPECT_EQ(section.exportStatus()->palette().color(QPalette::WindowText) == Theme::orangeText(section.exportStatus()->palette()), !c.canExport);
        // No text is smaller than the smallest text style, and the finished size reads as the
        // caption it is, digits and all.
        const qreal smallest = AIPanelText::font(section.font(), AIPanelText::Style::caption2).pointSizeF();
        for (const QLabel* l : section.findChildren<QLabel*>())
            if (!l->text().isEmpty()) {
                // The small tolerance absorbs floating-point rounding in point sizes.
                EXPECT_GE(l->font().pointSizeF(), smallest - 1e-6) << l->text().toStdString();
            }
        EXPECT_DOUBLE_EQ(section.size()->font().pointSizeF(),
                         AIPanelText::font(section.font(), AIPanelText::Style::caption).pointSizeF());
        // The symbol's name is kept as a property on the widget around the header label, so it is
        // read from the parent.
        const QWidget* header = section.header()->parentWidget();
        EXPECT_EQ(header->property("symbol").toString(),
                  c.canExport ? QStringLiteral("checkmark.shield") : QStringLiteral("exclamationmark.shield"));
    }
}
