/*
 * Runs whole stitch plans through ExportPipeline::review and checks the assessment that comes
 * back: its findings, its figures, the encoded DST bytes and the review identifier. The cases
 * broadly follow the review's path, from setup, size limits and command count through the sequence
 * check and the record estimate to encoding and the identifier. A review that ends at one of the
 * early checks must carry a single error and nothing else, which one shared helper asserts. Later
 * problems, such as an exceeded size limit, leave the encoded file in place but block the export.
 * Plans are written as short command lists whose positions and block numbers must agree with each
 * other.
 */
#include <gtest/gtest.h>

#include "Platform/Core/Cancellation.h"
#include "Platform/Json/TextCodec.h"
#include "Platform/Core/UserFacingError.h"
#include "Engine/ExportPipeline.h"

#include <clocale>
#include <limits>
#include <string>

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace export_review_tests {

namespace {

// The block defaults to 0, so plans with one thread can leave it out. The colour change helper has
// no default, because a change has to name the block it enters: the first one in a plan carries 1,
// not 0.
StitchPoint S(double x, double y, std::int64_t block = 0) { return StitchPoint{x, y, StitchCommand::stitch, block}; }
StitchPoint J(double x, double y, std::int64_t block = 0) { return StitchPoint{x, y, StitchCommand::jump, block}; }
StitchPoint T(double x, double y, std::int64_t block = 0) { return StitchPoint{x, y, StitchCommand::trim, block}; }
StitchPoint C(double x, double y, std::int64_t block) { return StitchPoint{x, y, StitchCommand::color, block}; }
StitchPoint E(double x, double y, std::int64_t block = 0) { return StitchPoint{x, y, StitchCommand::end, block}; }

// Both serve as unusable positions and as unusable size limits. NaN is false in every ordered
// comparison, so a plain range test can miss it.
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// Keeps order and duplicates, so comparing the result with a list also checks the order in which
// findings are reported.
QStringList ids(const QList<MachineWarning>& findings)
{
    QStringList out;
    for (const MachineWarning& w : findings)
        out << w.id;
    return out;
}

// A small plan that sews, trims and changes thread inside the default hoop.
QList<StitchPoint> simplePlan()
{
    // The trim, the colour change and the End repeat the position before them, as the sequence
    // check demands; travel needs its own jump. The block switches to 1 on the colour change
    // itself. The plan has six stitches, one trim and one colour change, figures that other tests
    // rely on.
    return {S(1, 0), S(2, 0), S(2, 1), T(2, 1), J(5, 1), S(6, 1), C(6, 1, 1), S(6, 2, 1), S(5, 2, 1), E(5, 2, 1)};
}

// Asserts that a review ended early with exactly one finding and holds nothing else.
void expectStopped(const ExportAssessment& a, const char* id)
{
    // A failed ASSERT leaves only this helper, before findings[0] is read; the calling test
    // carries on.
    ASSERT_EQ(ids(a.findings), QStringList{QString::fromLatin1(id)});
    EXPECT_EQ(a.findings[0].severity, MachineWarning::Severity::error);
    EXPECT_FALSE(a.encodedDST);
    EXPECT_TRUE(a.exportedStitches.isEmpty());
    EXPECT_TRUE(a.reviewID.isEmpty());
    EXPECT_FALSE(a.canExport());
    EXPECT_EQ(a.analysis.stitchCount, 0);
    EXPECT_TRUE(a.analysis.warnings.isEmpty());
    EXPECT_FALSE(a.analysis.travelBounds);
}

// Reviews a plan that must fail the sequence check and returns the message, in which several
// problems are joined by line breaks. The default setup and an empty policy keep the earlier
// checks from ending the review first.
QString sequenceMessage(const QList<StitchPoint>& plan)
{
    const ExportAssessment a = ExportPipeline::review(QStringLiteral("Plan"), plan, MachineSettings{}, ExportPolicy{});
    expectStopped(a, "sequence");
    // Needed because expectStopped may have failed and returned with no findings at all.
    return a.findings.isEmpty() ? QString() : a.findings[0].message;
}

// Runs a block under a German locale (decimal comma) and restores the previous one.
class GermanLocale {
public:
    // Passing nullptr only queries the current locale, and this must happen before the switch. The
    // name is copied into a string because a later setlocale call may overwrite the returned
    // buffer. If the German locale is not installed, the second call returns null and changes
    // nothing.
    GermanLocale() : m_saved(std::setlocale(LC_ALL, nullptr)) { m_active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr; }
    // The locale is process-wide, so restoring it in the destructor protects later tests even when
    // a failed ASSERT leaves the test early.
    ~GermanLocale() { std::setlocale(LC_ALL, m_saved.c_str()); }
    bool active() const { return m_active; }

private:
    std::string m_saved;
    bool m_active = false;
};

} // namespace

TEST(ExportReview, EmptyAssessmentHoldsNothing)
{
    const ExportAssessment a;
    EXPECT_TRUE(a.findings.isEmpty());
    // Having no errors is not enough for an export: a default assessment has no findings and is
    // still refused.
    EXPECT_FALSE(a.canExport());
    EXPECT_TRUE(a.reviewID.isEmpty());
    EXPECT_FALSE(a.analysis.fitsHoop);
    EXPECT_TRUE(a.requiredAcknowledgments().isEmpty());
}

TEST(ExportReview, CleanPlanIsEncodedVerifiedAndAnalysed)
{
    const ExportAssessment a = ExportPipeline::review(QStringLiteral("Badge"), simplePlan(), MachineSettings{}, ExportPolicy{});
    ASSERT_TRUE(a.encodedDST);
    EXPECT_EQ(a.encodedDST->left(3), QByteArray("LA:"));
    // The label field is 16 characters wide and padded with spaces: 5 letters of "Badge" plus 11
    // spaces.
    EXPECT_EQ(a.encodedDST->mid(3, 16), QByteArray("Badge           "));
    EXPECT_EQ(a.exportedStitches.last().command, StitchCommand::end);
    EXPECT_EQ(a.analysis.stitchCount, 6);
    EXPECT_EQ(a.analysis.trimCount, 1);
    EXPECT_EQ(a.analysis.colorChangeCount, 1);
    // The only finding is the trim notice, which must be acknowledged.
    EXPECT_EQ(ids(a.findings), QStringList{"dst-trims"});
    EXPECT_EQ(a.findings[0].severity, MachineWarning::Severity::warning);
    EXPECT_EQ(a.findings[0].title, "Confirm machine trim support");
    EXPECT_EQ(a.findings[0].message, "DST uses three zero-motion jumps to request a trim. Trim recognition depends on the "
                                     "machine and its settings. Confirm trim behavior before production.");
    // A warning does not make canExport() false; it only adds its id to the required
    // acknowledgments.
    EXPECT_TRUE(a.canExport());
    EXPECT_EQ(a.requiredAcknowledgments(), QSet<QString>{"dst-trims"});
    EXPECT_TRUE(TextCodec::isSha256Hex(a.reviewID));
}

TEST(ExportReview, FiguresComeFromTheDecodedFile)
{
    // 10.04 mm lands on the 0.1 mm grid; a 20 mm stitch is written as two records.
    const ExportAssessment a =
        ExportPipeline::review(QStringLiteral("Grid"), {S(10.04, 0), S(30.04, 0), E(30.04, 0)}, MachineSettings{}, ExportPolicy{});
    ASSERT_TRUE(a.canExport());
    // The first stitch covers 10.0 mm from the origin in one record. The next covers 20.0 mm,
    // which is more than the 12.1 mm a DST record can hold, so two input stitches become three.
    // With the End, four commands are decoded.
    EXPECT_EQ(a.analysis.stitchCount, 3);
    ASSERT_TRUE(a.analysis.sewnBounds);
    EXPECT_DOUBLE_EQ(a.analysis.sewnBounds->maxX, 30.0);
    EXPECT_EQ(a.exportedStitches.size(), 4);
    // The analysis warnings lead the findings and need acknowledging.
    EXPECT_EQ(ids(a.findings), QStringList{"long"});
    EXPECT_EQ(a.findings[0].title, "3 long stitches");
    EXPECT_EQ(a.requiredAcknowledgments(), QSet<QString>{"long"});
    EXPECT_TRUE(a.errors().isEmpty());
    EXPECT_EQ(a.warnings().size(), 1);
}

TEST(ExportReview, SetupLimitsAndCountEndTheReview)
{
    MachineSettings badSetup;
    // This margin is larger than the whole default hoop height of 180.
    badSetup.margin = 200;
    const ExportAssessment setup = ExportPipeline::review(QStringLiteral("X"), simplePlan(), badSetup, ExportPolicy{});
    expectStopped(setup, "settings");
    EXPECT_EQ(setup.findings[0].title, "Invalid machine setup");
    EXPECT_EQ(setup.findings[0].message,
              "Correct the hoop dimensions, safety margin, speed, and stitch thresholds before exporting.");

    // Each value is tried as the width and then as the height with the other limit unset, so each
    // field must be checked on its own. Both ends of the range are exclusive: 0 and 9999 are
    // refused, while 9998.9 below is accepted.
    for (double limit : {0.0, 9999.0, -1.0, infinity, notANumber}) {
        SCOPED_TRACE(limit);
        for (const ExportPolicy& policy : {ExportPolicy{limit, std::nullopt}, ExportPolicy{std::nullopt, limit}}) {
            const ExportAssessment a = ExportPipeline::review(QStringLiteral("X"), simplePlan(), MachineSettings{}, policy);
            expectStopped(a, "limits");
            EXPECT_EQ(a.findings[0].title, "Invalid size limit");
            EXPECT_EQ(a.findings[0].message, "Maximum width and height must be positive finite measurements.");
        }
    }
    EXPECT_TRUE(ExportPipeline::review(QStringLiteral("X"), simplePlan(), MachineSettings{}, ExportPolicy{9998.9, 9998.9})
                    .canExport());

    const ExportAssessment empty = ExportPipeline::review(QStringLiteral("X"), {}, MachineSettings{}, ExportPolicy{});
    expectStopped(empty, "count");
    EXPECT_EQ(empty.findings[0].title, "Invalid command count");
    EXPECT_EQ(empty.findings[0].message, "A production plan must contain between 1 and 1,000,000 commands.");

    // A million commands pass the count (and fail later, on the missing End);
    // one more does not.
    QList<StitchPoint> plan(1'000'000, S(0, 0));
    EXPECT_EQ(ids(ExportPipeline::review(QStringLiteral("X"), plan, MachineSettings{}, ExportPolicy{}).findings),
              QStringList{"sequence"});
    // The plan now holds 1,000,001 commands, and the finding changes from "sequence" to "count",
    // which shows that the count is checked first.
    plan.append(S(0, 0));
    expectStopped(ExportPipeline::review(QStringLiteral("X"), plan, MachineSettings{}, ExportPolicy{}), "count");
}

TEST(ExportReview, SequenceProblems)
{
    struct Case {
        const char* name;
        QList<StitchPoint> plan;
        QString message;
    };
    // Command numbers in the messages start at 1. The cases also fix how the scan goes on after a
    // problem. A stitch with a wrong block does not change the expected block, but a colour change
    // advances it even when its own number is wrong, so the End in block 1 passes. A trim that
    // moves does not shift the position the End is compared with. The first command after an End
    // stops the scan, so neither a later command nor a second End adds a line.
    const std::vector<Case> cases = {
        {"no End", {S(1, 0), S(2, 0)}, "The sewing sequence must finish with exactly one End command."},
        {"commands after End", {S(1, 0), E(1, 0), S(2, 0), E(2, 0)}, "Command 3 occurs after End."},
        {"two Ends", {S(1, 0), E(1, 0), E(1, 0)}, "Command 3 occurs after End."},
        {"wrong thread block", {S(1, 0), S(2, 0, 1), E(2, 0)},
         "Command 2 has an inconsistent thread block. Color changes must advance one block in sewing order."},
        {"colour change keeps the old block", {S(1, 0), C(1, 0, 0), E(1, 0, 1)},
         "Command 2 has an inconsistent thread block. Color changes must advance one block in sewing order."},
        {"trim moves", {S(1, 0), T(1.01, 0), E(1, 0)},
         "Command 2 moves during a trim, thread change, or End. Add a separate jump for travel."},
        {"colour change moves", {S(1, 0), C(1, 0.01, 1), E(1, 0, 1)},
         "Command 2 moves during a trim, thread change, or End. Add a separate jump for travel."},
        {"End moves", {S(1, 0), E(2, 0)}, "Command 2 moves during a trim, thread change, or End. Add a separate jump for travel."},
        {"position too large", {S(1, 0), S(9999, 0), E(1, 0)}, "Command 2 has an invalid or unrepresentable position."},
        {"infinite position", {S(1, 0), S(1, -infinity), E(1, 0)}, "Command 2 has an invalid or unrepresentable position."},
        {"several problems", {S(1, 0, 2), T(3, 0), S(notANumber, 0)},
         "Command 1 has an inconsistent thread block. Color changes must advance one block in sewing order.\n"
         "Command 2 moves during a trim, thread change, or End. Add a separate jump for travel.\n"
         "Command 3 has an invalid or unrepresentable position.\n"
         "The sewing sequence must finish with exactly one End command."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sequenceMessage(c.plan), c.message);
    }
    // The loop above compares only messages, so the title is checked once here.
    const ExportAssessment a = ExportPipeline::review(QStringLiteral("X"), {S(1, 0)}, MachineSettings{}, ExportPolicy{});
    EXPECT_EQ(a.findings[0].title, "Repair the command sequence");
}

TEST(ExportReview, SequenceScanKeepsItsStateAcrossBrokenPositions)
{
    // The End at command 6 is measured from command 4, the last usable position.
    EXPECT_EQ(sequenceMessage({S(1, 0), S(2, 0), S(3, 0), S(4, 0), S(notANumber, 9), E(4, 0)}),
              "Command 5 has an invalid or unrepresentable position.");
    // A trim exactly where the needle is passes.
    EXPECT_TRUE(ExportPipeline::review(QStringLiteral("X"), {S(1, 0), T(1, 0), S(2, 0), E(2, 0)}, MachineSettings{},
                                       ExportPolicy{})
                    .canExport());
    // Only the first eight problems are kept.
    QList<StitchPoint> broken(12, S(notANumber, 0));
    // Twelve broken stitches give more problems than are kept; commands 9 to 12 leave no line.
    broken.append(E(0, 0));
    const QStringList lines = sequenceMessage(broken).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines.first(), "Command 1 has an invalid or unrepresentable position.");
    EXPECT_EQ(lines.last(), "Command 8 has an invalid or unrepresentable position.");
}

TEST(ExportReview, TheThousandthColorChangeIsRefused)
{
    QList<StitchPoint> plan{S(1, 0)};
    // Each block adds two commands to the first stitch, so 999 blocks end at command 1999 and the
    // End is command 2000.
    for (int block = 1; block <= 999; ++block)
        plan << C(1, 0, block) << S(1, 0, block);
    plan << E(1, 0, 999);
    EXPECT_TRUE(ExportPipeline::review(QStringLiteral("X"), plan, MachineSettings{}, ExportPolicy{}).canExport());
    // With the End removed, the thousandth change takes its place as command 2000, the number
    // expected in the first message.
    plan.removeLast();
    plan << C(1, 0, 1000) << S(1, 0, 1000) << E(1, 0, 1000);
    const QStringList lines = sequenceMessage(plan).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3); // the change, the stitch and the End all sit in block 1000
    EXPECT_EQ(lines[0], "Command 2000 has an inconsistent thread block. Color changes must advance one block in sewing order.");
}

TEST(ExportReview, RecordEstimateIsCappedBeforeEncoding)
{
    // Each jump across 18 m needs 1,488 records: 1,400 of them exceed 2,000,000.
    QList<StitchPoint> plan{S(1, 0)};
    // 18,000 mm is 180,000 units of 0.1 mm; divided by 121 units per record this gives 1,487.6,
    // rounded up to 1,488. The first jump starts near the origin and needs about half as many.
    for (int i = 0; i < 1400; ++i)
        plan << J(i % 2 == 0 ? 9000 : -9000, 0);
    plan << S(-9000, 1) << E(-9000, 1);
    EXPECT_EQ(sequenceMessage(plan), "The encoded sequence would exceed the production limit of 2,000,000 records.");
    // Leaves 1,300 jumps, about 1.93 million records and so under the cap. Removing an even number
    // from the front keeps the remaining jumps alternating between the two ends.
    plan.remove(1, 100);
    EXPECT_NE(ids(ExportPipeline::review(QStringLiteral("X"), plan, MachineSettings{}, ExportPolicy{}).findings).first(),
              "sequence");
}

TEST(ExportReview, EncoderRefusalBecomesAFinding)
{
    // Positions, blocks and the End are all in order, so the sequence check passes and the refusal
    // comes from the encoder.
    const ExportAssessment a =
        ExportPipeline::review(QStringLiteral("X"), {J(1, 0), T(1, 0), E(1, 0)}, MachineSettings{}, ExportPolicy{});
    expectStopped(a, "encoding");
    EXPECT_EQ(a.findings[0].title, "DST verification failed");
    EXPECT_EQ(a.findings[0].message, "There are no stitches to export.");
}

TEST(ExportReview, SizeLimitsApplyToTheTravelFootprint)
{
    // Must stay a named variable so that the German locale lasts for the whole test. The expected
    // messages keep a decimal point, so number formatting must not follow the C locale.
    const GermanLocale german;
    // Without the locale the message checks would pass without proving anything, so the test fails
    // instead.
    ASSERT_TRUE(german.active()) << "run scripts/install-deps for the de_DE locale";
    // Travel reaches from x -50 to 50 and from y 0 (the start at the origin) to 10.
    const QList<StitchPoint> plan{J(-50, 0), S(-49, 0), T(-49, 0), J(50, 10), S(49, 10), E(49, 10)};
    auto review = [&plan](ExportPolicy policy) {
        return ExportPipeline::review(QStringLiteral("X"), plan, MachineSettings{}, policy);
    };
    // The footprint is exactly 100 by 10 mm, so a limit equal to the size is still allowed.
    EXPECT_TRUE(review(ExportPolicy{100.0, 10.0}).canExport());

    // Both limits are exceeded by 0.01 mm. For the width, 100 and 99.99 mm both round to 3.937 in,
    // so only the millimetre figures in the message show the difference.
    const ExportAssessment wide = review(ExportPolicy{99.99, 9.99});
    EXPECT_FALSE(wide.canExport());
    EXPECT_EQ(ids(wide.findings), (QStringList{"width", "height", "dst-trims"}));
    EXPECT_EQ(wide.findings[0].title, "Maximum width exceeded");
    EXPECT_EQ(wide.findings[0].message, "The exported travel footprint is 3.937 in (100.0 mm). The saved limit is 3.937 in "
                                        "(99.99 mm). Resize the design or change its production limit.");
    EXPECT_EQ(wide.findings[1].title, "Maximum height exceeded");
    // Unlike the width message, this one ends after the limit, without the advice to resize.
    EXPECT_EQ(wide.findings[1].message,
              "The exported travel footprint is 0.394 in (10.0 mm). The saved limit is 0.393 in (9.99 mm).");
    EXPECT_EQ(ids(wide.errors()), (QStringList{"width", "height"}));
    EXPECT_TRUE(wide.encodedDST); // the file was made; the limits forbid it
    // An unset width limit is not checked, although the plan is 100 mm wide.
    EXPECT_EQ(ids(review(ExportPolicy{std::nullopt, 9.99}).findings), (QStringList{"height", "dst-trims"}));
}

TEST(ExportReview, IdentifierCoversTheFileTheSettingsAndThePolicy)
{
    const ExportPolicy policy{120.0, std::nullopt};
    const ExportAssessment a = ExportPipeline::review(QStringLiteral("Badge"), simplePlan(), MachineSettings{}, policy);
    const ExportAssessment again = ExportPipeline::review(QStringLiteral("Badge"), simplePlan(), MachineSettings{}, policy);
    EXPECT_EQ(a.reviewID, again.reviewID);
    EXPECT_EQ(a.encodedDST, again.encodedDST);

    // The exact text hashed for default settings: compact JSON with its keys in alphabetical order
    // and whole numbers without decimals. A changed default, a new field or another number format
    // changes every identifier.
    const QByteArray settingsJson = "{\"fabric\":\"Cotton hoodie\",\"hoopHeight\":180,\"hoopWidth\":310,"
                                    "\"longStitchThreshold\":7,\"margin\":3,\"operatorNotes\":\"\",\"presetID\":\"rectangle310\","
                                    "\"shortStitchThreshold\":0.3,\"speedSPM\":650}";
    // The three parts are joined without separators in this order: file, settings, policy. The
    // unset height limit is left out of the policy text rather than written as null.
    EXPECT_EQ(a.reviewID, TextCodec::sha256Hex(*a.encodedDST + settingsJson + "{\"maximumWidthMM\":120}"));

    MachineSettings noted;
    noted.operatorNotes = QStringLiteral("Use tear-away.");
    // Each variant changes one input against the first review: the design name, which is part of
    // the DST header, the operator notes, the width limit, and the presence of a limit.
    const QStringList variants{
        ExportPipeline::review(QStringLiteral("Badge 2"), simplePlan(), MachineSettings{}, policy).reviewID,
        ExportPipeline::review(QStringLiteral("Badge"), simplePlan(), noted, policy).reviewID,
        ExportPipeline::review(QStringLiteral("Badge"), simplePlan(), MachineSettings{}, ExportPolicy{120.5, std::nullopt}).reviewID,
        ExportPipeline::review(QStringLiteral("Badge"), simplePlan(), MachineSettings{}, ExportPolicy{}).reviewID,
    };
    for (const QString& id : variants) {
        EXPECT_TRUE(TextCodec::isSha256Hex(id));
        EXPECT_NE(id, a.reviewID);
    }
}

TEST(ExportReview, LimitLabel)
{
    EXPECT_EQ(ExportPipeline::limitLabel(std::nullopt), "No additional limit; hoop fit still required");
    // 302.26 / 25.4 is 11.9, shown with three decimals for inches and two for millimetres.
    EXPECT_EQ(ExportPipeline::limitLabel(302.26), "11.900 in / 302.26 mm");
    EXPECT_EQ(ExportPipeline::limitLabel(100.0), "3.937 in / 100.00 mm");
}

TEST(ExportReview, EqualSettingsGiveTheSameIdentifier)
{
    // Settings that compare equal but are spelled differently: a negative zero margin and
    // short threshold, and notes with a precomposed or a combining accent.
    MachineSettings plain;
    plain.margin = 0.0;
    plain.shortStitchThreshold = 0.0;
    plain.operatorNotes = QString::fromUtf8("Caf\u00E9 logo");
    MachineSettings spelled = plain;
    spelled.margin = -0.0;
    spelled.shortStitchThreshold = -0.0;
    spelled.operatorNotes = QString::fromUtf8("Cafe\u0301 logo");
    // The test rests on this: the two settings must compare equal although a negative zero and a
    // combining accent would give different JSON if written as they stand.
    ASSERT_EQ(plain, spelled);
    const ExportPolicy policy{120.0, std::nullopt};
    const ExportAssessment a = ExportPipeline::review(QStringLiteral("Badge"), simplePlan(), plain, policy);
    const ExportAssessment b = ExportPipeline::review(QStringLiteral("Badge"), simplePlan(), spelled, policy);
    // A stopped review has an empty identifier, and two empty ones would match, so the review must
    // first be shown to have finished.
    ASSERT_TRUE(a.canExport());
    EXPECT_EQ(a.reviewID, b.reviewID);

    // Notes that differ as text still change it.
    spelled.operatorNotes = QStringLiteral("Cafe logo");
    EXPECT_NE(ExportPipeline::review(QStringLiteral("Badge"), simplePlan(), spelled, policy).reviewID, a.reviewID);
}

// A superseded review stops at its next step: under a cancelled task it throws the
// cancellation instead of handing back an assessment, for a short plan and for one long
// enough to be polled inside the sequence check; without cancellation it runs as before.
TEST(ExportReview, ACancelledReviewStops)
{
    QList<StitchPoint> longPlan;
    // Rows of 100 stitches, 0.3 mm apart. The integer division keeps y constant within a row and
    // raises it by 0.01 mm per row, so the plan stays within 29.7 by 19.99 mm and fits the hoop.
    for (int i = 0; i < 200'000; ++i)
        longPlan.append(S((i % 100) * 0.3, (i / 100) * 0.01));
    // The End copies the last position; anywhere else it would count as moving and fail the
    // sequence check.
    longPlan.append(E(longPlan.last().x, longPlan.last().y));
    for (const QList<StitchPoint>& plan : {simplePlan(), longPlan}) {
        CancellationToken token;
        // review() takes no token and finds it through this scope. Declared after the token, the
        // scope is destroyed first, so it never outlives the token it refers to.
        Cancellation::Scope scope(token);
        EXPECT_TRUE(ExportPipeline::review(QStringLiteral("Cap"), plan, MachineSettings{}, ExportPolicy{}).canExport());
        token.cancel();
        // Same plan and same scope as the call above; only the cancelled token makes the outcome
        // differ.
        const ExportAssessment stopped = ExportPipeline::review(QStringLiteral("Cap"), plan, MachineSettings{}, ExportPolicy{});
        EXPECT_FALSE(stopped.canExport());
        EXPECT_EQ(stopped.analysis.stitchCount, 0);
    }
}

} // namespace export_review_tests
