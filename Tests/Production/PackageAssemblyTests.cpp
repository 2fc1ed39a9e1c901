/*
 * Checks what ExportPipeline::prepare makes of a stitch plan, machine settings, thread colours and
 * the project's bytes: either a refusal with one message, or a set of named files held in memory.
 * Helpers at the top supply inputs that pass, or turn a refusal into its message so that it can be
 * compared as text. The tests then compare the files with text and digests worked out afresh from
 * the same result, its assessment above all, so a file that disagrees with its neighbours fails.
 * Further tests read the manifest and the DST back through the program's own decoders, and one
 * checks the date format by itself.
 */
#include <gtest/gtest.h>

#include "ProductionTestSupport.h"
#include "Model/VantorError.h"
#include "Production/ProductionReportJobSheet.h"
#include "Production/PackageAssembly.h"
#include "Engine/DST.h"

#include <algorithm>

#include "Support/JsonTestSupport.h"

using namespace ProductionTestSupport;
using ExportPipeline::Failure;

namespace {

// One colour for each of the two blocks in trimmedPlan(). The first is in lower case, so that a
// file which prints it in upper case can be told from one that copies it.
const QStringList twoColors{QStringLiteral("#a1b2c3"), QStringLiteral("#00FF00")};

// Passes the acknowledgement "dst-trims", which trimmedPlan() needs: with an empty set the same
// plan is refused. Tests that call this with its defaults get the same files each time, apart from
// the manifest's date.
ExportPipeline::PreparedExport prepareTrimmed(const QStringList& colors = twoColors,
                                              const std::optional<ProductionJob>& job = std::nullopt)
{
    return ExportPipeline::prepare(QStringLiteral("Logo"), trimmedPlan(), MachineSettings{}, ExportPolicy{}, colors,
                                   projectBytes(), {QStringLiteral("dst-trims")}, job);
}

// Well-formed project bytes whose version is too high for the editor. They get past the check that
// stops undecodable bytes and are refused with a message of their own.
QByteArray newerProject()
{
    ProjectFile p;
    p.name = QStringLiteral("Logo");
    p.version = 99;
    return p.encoded();
}

// Gives success a text too, "(prepared)", so one table can hold refusals and passes alike. Only
// UserFacingError is caught; an exception of another type escapes and fails the test.
QString failureOf(const QList<StitchPoint>& plan, const ExportPolicy& policy, const QSet<QString>& acknowledged,
                  const QStringList& colors, const QByteArray& project)
{
    try {
        ExportPipeline::prepare(QStringLiteral("Logo"), plan, MachineSettings{}, policy, colors, project, acknowledged,
                                std::nullopt);
    } catch (const UserFacingError& error) {
        return error.message();
    }
    return QStringLiteral("(prepared)");
}

} // namespace

// An early case also carries the faults that later checks look for, so the message that comes back
// shows which check ran first. The first case has no commands, no acknowledgement, too few colours
// and an unreadable project, and must still report the command count.
TEST(PackageAssembly, RefusalsComeInOrder)
{
    const QSet<QString> acknowledged{QStringLiteral("dst-trims")};
    // A valid colour, but only one for a plan of two blocks, so it is the number of colours that
    // is refused.
    const QStringList badColors{QStringLiteral("#a1b2c3")};
    const QByteArray notAProject("not json");
    // An error's title and message joined by a colon and a space. An empty plan has 0 commands,
    // below the minimum of 1.
    const QString countError =
        QStringLiteral("Invalid command count: A production plan must contain between 1 and 1,000,000 commands.");
    struct Case {
        const char* what;
        QList<StitchPoint> plan;
        QSet<QString> acknowledged;
        QStringList colors;
        QByteArray project;
        QString expected;
    };
    // The malformed colour case has enough entries, but "00FF00" lacks its "#", and that counts as
    // an incomplete palette. The last case shows that the acknowledgements must cover the required
    // ones and may hold more.
    const QList<Case> cases{
        {"blocked before all else", {}, {}, badColors, notAProject, countError},
        {"unacknowledged before palette", trimmedPlan(), {}, badColors, notAProject,
         Failure::unacknowledgedWarnings().message()},
        {"palette before project", trimmedPlan(), acknowledged, badColors, notAProject, Failure::incompletePalette().message()},
        {"malformed colour", trimmedPlan(), acknowledged, {QStringLiteral("#a1b2c3"), QStringLiteral("00FF00")}, notAProject,
         Failure::incompletePalette().message()},
        {"undecodable project", trimmedPlan(), acknowledged, twoColors, notAProject, Failure::invalidProject().message()},
        {"project the editor refuses", trimmedPlan(), acknowledged, twoColors, newerProject(),
         QStringLiteral("This project requires a newer version of Tavolin Vantor.")},
        {"extra acknowledgements pass", trimmedPlan(), acknowledged + QSet<QString>{QStringLiteral("other")}, twoColors,
         projectBytes(), QStringLiteral("(prepared)")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf(c.plan, ExportPolicy{}, c.acknowledged, c.colors, c.project), c.expected) << c.what;
}

TEST(PackageAssembly, BlockedListsEveryErrorSeparatedByABlankLine)
{
    const ExportPolicy tiny{0.5, 0.5};
    const ExportAssessment reviewed = ExportPipeline::review(QStringLiteral("Logo"), plainPlan(), MachineSettings{}, tiny);
    // Must stop the test when it fails, because both entries are indexed below.
    ASSERT_EQ(reviewed.errors().size(), 2);
    const QString expected = reviewed.errors()[0].title + QStringLiteral(": ") + reviewed.errors()[0].message
        + QStringLiteral("\n\n") + reviewed.errors()[1].title + QStringLiteral(": ") + reviewed.errors()[1].message;
    // No acknowledgements and no colours are given: the blocking errors are reported before either
    // is looked at.
    EXPECT_EQ(failureOf(plainPlan(), tiny, {}, {}, projectBytes()), expected);
}

TEST(PackageAssembly, ThreadGuideListsTheBlocksInUpperCase)
{
    // The third entry is no colour, yet the export succeeds: entries beyond the plan's two blocks
    // are neither checked nor listed in the guide.
    const ExportPipeline::PreparedExport p = prepareTrimmed(twoColors + QStringList{QStringLiteral("not a colour")});
    const QString dst = TextCodec::sha256Hex(p.files.value(QStringLiteral("design.dst")));
    const QString expected = QStringLiteral("TAVOLIN VANTOR \u00B7 THREAD GUIDE\nLogo\nProject revision SHA-256: ") + p.revisionID
        + QStringLiteral("\nDST SHA-256: ") + dst
        + QStringLiteral("\n\nBlock 1: #A1B2C3\nBlock 2: #00FF00\n\nDST contains no thread RGB colors. Assign the blocks above "
                         "in order.\nDST uses three zero-motion jumps to request a trim. Trim recognition depends on the "
                         "machine and its settings. Confirm trim behavior before production.\n");
    EXPECT_EQ(QString::fromUtf8(p.files.value(QStringLiteral("threads.txt"))), expected);
}

TEST(PackageAssembly, OperatorReport)
{
    const ExportPipeline::PreparedExport p = prepareTrimmed();
    const ExportAssessment& a = p.assessment;
    const QString dst = TextCodec::sha256Hex(*a.encodedDST);
    const QString head = QStringLiteral("Project revision SHA-256: ") + p.revisionID + QStringLiteral("\nDST SHA-256: ") + dst
        + QStringLiteral("\nMeasurements below are from the encoded DST payload.\n\n");
    // Measured from the stitches the assessment says are exported, not from trimmedPlan(), which
    // is what the line about the encoded DST payload promises the reader.
    const QString plain = ProductionReport::text(QStringLiteral("Logo"), a.exportedStitches, MachineSettings{});
    QStringList warnings;
    for (const MachineWarning& w : a.warnings())
        warnings << w.title + QStringLiteral(": ") + w.message;
    // The expected ending below is built from the assessment's own warnings and would agree with
    // any wording, so the trim warning's text is pinned here.
    ASSERT_TRUE(warnings.contains(QStringLiteral("Confirm machine trim support: DST uses three zero-motion jumps to request a "
                                                 "trim. Trim recognition depends on the machine and its settings. Confirm trim "
                                                 "behavior before production.")));
    const QString tail = QStringLiteral("\nEXPORT LIMITS\nMaximum width: No additional limit; hoop fit still required\n"
                                        "Maximum height: No additional limit; hoop fit still required\n\nACKNOWLEDGED WARNINGS\n")
        + warnings.join(QLatin1Char('\n')) + QLatin1Char('\n');
    EXPECT_EQ(QString::fromUtf8(p.files.value(QStringLiteral("production.txt"))), head + plain + tail);

    // With a job, the sheet follows the plain report, labelled with the project digest.
    ProductionJob job;
    job.jobNumber = QStringLiteral("J-7");
    // A second export of the same plan and project has the same two digests, so the head and tail
    // built from the first still apply and only the middle of the report changes.
    const QString withJob = QString::fromUtf8(prepareTrimmed(twoColors, job).files.value(QStringLiteral("production.txt")));
    EXPECT_EQ(withJob,
              head + ProductionReport::text(QStringLiteral("Logo"), a.exportedStitches, MachineSettings{}, job, p.revisionID, twoColors)
                  + tail);
}

TEST(PackageAssembly, WithoutWarningsTheAcknowledgementsAreEmpty)
{
    // The width limit is given in millimetres and printed in both units: 302.26 / 25.4 = 11.900
    // inches. The absent height limit prints as a sentence instead.
    const ExportPipeline::PreparedExport p = ExportPipeline::prepare(
        QStringLiteral("Logo"), plainPlan(), MachineSettings{}, ExportPolicy{302.26, std::nullopt}, {QStringLiteral("#123456")},
        projectBytes(), {}, std::nullopt);
    const QString report = QString::fromUtf8(p.files.value(QStringLiteral("production.txt")));
    // The heading stays even with nothing to list. Joining no warnings gives an empty text, and
    // the newline after it leaves the report ending in a blank line.
    EXPECT_TRUE(report.endsWith(QStringLiteral("\nMaximum width: 11.900 in / 302.26 mm\nMaximum height: No additional limit; "
                                               "hoop fit still required\n\nACKNOWLEDGED WARNINGS\n\n")));
    EXPECT_TRUE(ExportPipeline::Manifest::decode(p.files.value(QStringLiteral("manifest.json"))).acknowledgedWarnings.isEmpty());
}

TEST(PackageAssembly, ManifestDescribesTheFiles)
{
    const ExportPipeline::PreparedExport p = prepareTrimmed();
    // The revision is the digest of the project bytes alone, so settings, colours or a job do not
    // alter it.
    EXPECT_EQ(p.revisionID, TextCodec::sha256Hex(projectBytes()));
    EXPECT_EQ(p.files.keys(), (QStringList{QStringLiteral("design.corvelloproject"), QStringLiteral("design.dst"),
                                           QStringLiteral("manifest.json"), QStringLiteral("production.txt"),
                                           QStringLiteral("threads.txt")}));
    EXPECT_EQ(p.files.value(QStringLiteral("design.dst")), *p.assessment.encodedDST);
    EXPECT_EQ(p.files.value(QStringLiteral("design.corvelloproject")), projectBytes());

    const QByteArray bytes = p.files.value(QStringLiteral("manifest.json"));
    EXPECT_TRUE(bytes.contains("\n  \"acknowledgedWarnings\""));
    const ExportPipeline::Manifest m = ExportPipeline::Manifest::decode(bytes);
    EXPECT_EQ(m.formatVersion, 1);
    EXPECT_EQ(m.designName, QStringLiteral("Logo"));
    EXPECT_EQ(m.revisionID, p.revisionID);
    QStringList names;
    for (const ExportPipeline::Manifest::FileDigest& f : m.files) {
        names << f.name;
        EXPECT_EQ(f.bytes, p.files.value(f.name).size()) << f.name.toStdString();
        EXPECT_EQ(f.sha256, TextCodec::sha256Hex(p.files.value(f.name))) << f.name.toStdString();
    }
    // Four of the five files: the manifest leaves itself out, since it could not contain the
    // digest of its own final bytes.
    EXPECT_EQ(names, (QStringList{QStringLiteral("design.corvelloproject"), QStringLiteral("design.dst"),
                                  QStringLiteral("production.txt"), QStringLiteral("threads.txt")}));
    QStringList required(p.assessment.requiredAcknowledgments().cbegin(), p.assessment.requiredAcknowledgments().cend());
    // A set has no fixed order, while the manifest lists the identifiers sorted, so the expected
    // list has to be sorted before the two are compared.
    required.sort();
    EXPECT_EQ(m.acknowledgedWarnings, required);
    // Both bounds are optional values and are dereferenced on the next line, so a missing one must
    // end the test here.
    ASSERT_TRUE(m.sewnBounds && p.assessment.analysis.sewnBounds);
    EXPECT_EQ(m.sewnBounds->maxX, p.assessment.analysis.sewnBounds->maxX);
    EXPECT_TRUE(m.travelBounds);
    EXPECT_EQ(m.machineSettings, MachineSettings{});
    EXPECT_EQ(m.exportPolicy, ExportPolicy{});
    EXPECT_EQ(m.trimEncoding, ExportPipeline::trimEncodingNote());
    // Decoding and encoding again gives identical bytes, so no key, number or date is lost or
    // reformatted on the way through.
    EXPECT_EQ(m.encoded(), bytes);
}

TEST(PackageAssembly, TwoRunsDifferOnlyInTheCreationDate)
{
    const ExportPipeline::PreparedExport a = prepareTrimmed();
    const ExportPipeline::PreparedExport b = prepareTrimmed();
    for (const QString& name : a.files.keys()) {
        if (name == QLatin1String("manifest.json"))
            continue;
        EXPECT_EQ(a.files.value(name), b.files.value(name)) << name.toStdString();
    }
    ExportPipeline::Manifest ma = ExportPipeline::Manifest::decode(a.files.value(QStringLiteral("manifest.json")));
    const ExportPipeline::Manifest mb = ExportPipeline::Manifest::decode(b.files.value(QStringLiteral("manifest.json")));
    // With the date copied across, the encodings must match byte for byte, which shows that no
    // other field varies between runs.
    ma.createdAt = mb.createdAt;
    EXPECT_EQ(ma.encoded(), mb.encoded());
}

TEST(PackageAssembly, ManifestDecodingRequiresEveryKeyButTheBounds)
{
    const QByteArray bytes = prepareTrimmed().files.value(QStringLiteral("manifest.json"));
    const JsonDocument parsed = JsonDocument::parse(bytes, kTestJsonBounds);
    // Builds one document per key, each lacking just that key, and decodes it. The sample manifest
    // has both bounds, so leaving them out is tried as well.
    for (const auto& member : parsed.root().GetObject()) {
        // Held as a std::string so that the comparison in the inner loop is by text; two char
        // pointers would be compared by address.
        const std::string key = member.name.GetString();
        JsonWriter w;
        w.beginObject();
        for (const auto& other : parsed.root().GetObject()) {
            if (other.name.GetString() == key)
                continue;
            // Re-encode each remaining member from the pretty original by slicing it out.
            w.key(other.name.GetString());
            w.rawValue(QByteArray::fromStdString(jsonText(other.value)));
        }
        w.endObject();
        // The bounds are optional in the manifest's type, so their absence is a valid state and
        // not a damaged file.
        const bool optional = key == "sewnBounds" || key == "travelBounds";
        if (optional)
            EXPECT_NO_THROW(ExportPipeline::Manifest::decode(w.bytes())) << key;
        else
            EXPECT_THROW(ExportPipeline::Manifest::decode(w.bytes()), JsonDecodingError) << key;
    }
}

TEST(PackageAssembly, DatesAreWholeSecondsInUtc)
{
    const std::optional<Timestamp> t = PackageDate::parse(QStringLiteral("2026-12-14T13:08:04Z"));
    ASSERT_TRUE(t);
    EXPECT_EQ(PackageDate::text(*t), QStringLiteral("2026-12-14T13:08:04Z"));
    // The fraction is dropped, not rounded: 4.75 seconds is still written as 04.
    EXPECT_EQ(PackageDate::text(Timestamp{t->secondsSinceReference + 0.75}), QStringLiteral("2026-12-14T13:08:04Z"));
    // In turn: no zone, a fraction, a space for the T, month 13, and an offset in place of Z. Only
    // the form that text() writes is accepted, even where the offset names a real moment.
    for (const char* bad : {"2026-12-14T13:08:04", "2026-12-14T13:08:04.5Z", "2026-12-14 13:08:04Z", "2026-13-14T13:08:04Z",
                            "2026-12-14T13:08:04+01:00"})
        EXPECT_FALSE(PackageDate::parse(QString::fromLatin1(bad))) << bad;
}

// A third-party design whose trim code is three jumps too long for the trim rule, scaled to 0.8
// (as the batch sizing sheet does): the package's report counts the trims that the program's
// own reader finds in the package's design.dst.
TEST(PackageAssembly, TheReportCountsTheTrimsTheReaderFindsInTheDST)
{
    QFile fixture(QStringLiteral(CORVELLO_FIXTURES "/DST/third-party-trim-code.dst"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    QList<StitchPoint> plan = EmbroideryEngine::decodeDST(fixture.readAll());
    // Only the positions shrink; the commands stay as they were read, so any trim in the new DST
    // comes from how the scaled jumps are encoded and read back.
    for (StitchPoint& p : plan) {
        p.x *= 0.8;
        p.y *= 0.8;
    }
    const QString name = QStringLiteral("fit for a king");
    // The review comes first to learn which acknowledgements this design needs; prepare below is
    // given exactly those, or it would refuse.
    const ExportAssessment reviewed = ExportPipeline::review(name, plan, MachineSettings{}, ExportPolicy{});
    const ExportPipeline::PreparedExport p =
        ExportPipeline::prepare(name, plan, MachineSettings{}, ExportPolicy{}, {QStringLiteral("#112233")}, projectBytes(name),
                                reviewed.requiredAcknowledgments(), std::nullopt);
    const QList<StitchPoint> read = EmbroideryEngine::decodeDST(p.files.value(QStringLiteral("design.dst")));
    const auto trims = std::count_if(read.cbegin(), read.cend(), [](const StitchPoint& s) { return s.command == StitchCommand::trim; });
    const QString report = QString::fromUtf8(p.files.value(QStringLiteral("production.txt")));
    // The newlines on both sides make the number match whole: a count of 1 is not found in "Trims:
    // 10".
    EXPECT_TRUE(report.contains(QStringLiteral("\nTrims: %1\n").arg(trims))) << report.toStdString();
    // Without this, report and reader could agree on the same wrong count and the test would still
    // pass.
    EXPECT_EQ(trims, 0) << "the design's jumps stay jumps";
}
