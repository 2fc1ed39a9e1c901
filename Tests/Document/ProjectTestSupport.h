/*
 * Builds the sample projects and small parts that the document tests share. square and stitch make
 * single values, minimalProject gives a starting point for tests that change one thing, and
 * everyPartProject fills the optional parts using the same helpers. The functions are inline
 * because several test sources include this header. Values are fixed, with no clock or random
 * source for the members set here.
 */
#pragma once
#include "Document/ProjectFile.h"
#include "Engine/ExportPolicy.h"
#include "Platform/Json/TextCodec.h"

namespace ProjectTestSupport {

// The contour lists four corners and does not repeat the first at the end. The default size gives
// (0,0), (10,0), (10,10) and (0,10).
inline EmbroideryShape square(const QString& name, double size = 10.0)
{
    EmbroideryShape shape;
    shape.name = name;
    shape.polygonContours = {{{0, 0}, {size, 0}, {size, size}, {0, size}}};
    return shape;
}

inline ProjectFile minimalProject()
{
    ProjectFile p;
    p.name = QStringLiteral("Minimal");
    return p;
}

inline StitchPoint stitch(double x, double y, std::int64_t colorIndex = 0)
{
    return StitchPoint{x, y, StitchCommand::stitch, colorIndex};
}

// A project with every part a file can hold: `commands` imported needle commands in three
// colour blocks with coordinates of every text length, outlines, an image (whose Base64 writes
// "\/"), two revisions, preserved artwork and stitch edits, a production job with threads and
// a sew-out, and an AI task record; names and notes with quotes and text beyond ASCII.
inline ProjectFile everyPartProject(int commands)
{
    ProjectFile p;
    p.name = QStringLiteral("Jacket \"Nord\" \u00E9t\u00E9 / 2");
    for (int i = 0; i < 12; ++i)
        p.shapes.append(square(QStringLiteral("Region %1").arg(i), 4.0 + i * 0.37));
    // Three 0xFF bytes encode to four slashes, so every character of this Base64 text needs
    // escaping. 30000 divides by three and leaves no padding.
    p.imageData = QByteArray(30000, '\xFF');
    p.sourceName = QStringLiteral("jacket.png");
    // Minus zero compares equal to zero but has its own text, so a lost sign shows only in the
    // written form.
    p.sourceBounds = Bounds2D{-0.0, 1.5, 120.25, 80};
    QList<StitchPoint> plan;
    plan.reserve(commands);
    // Rows of 2000 run from x = -100 to about 99.9, and the 1e-7 term adds long decimals. The
    // colour is i * 3 / commands: with 9000 commands, 0 to 2999 give 0, 3000 to 5999 give 1, the
    // rest 2. Zero commands skip the loop and so the division.
    for (int i = 0; i < commands; ++i)
        plan.append(StitchPoint{(i % 2000) * 0.1 - 100 + (i % 7) * 1e-7, (i / 2000) * 0.3 - 75,
                                i % 500 == 0 ? StitchCommand::jump : StitchCommand::stitch, std::int64_t(i * 3 / commands)});
    p.importedStitches = StitchList(plan);
    p.threadColors = QStringList{QStringLiteral("#C8102E"), QStringLiteral("#1B5E20"), QStringLiteral("#0D47A1")};
    p.machineSettings = MachineSettings{};
    p.projectID = QUuid::fromString(QStringLiteral("{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}"));
    PreservedArtwork artwork;
    artwork.shapes = {square(QStringLiteral("Kept outline"), 30)};
    artwork.imageData = QByteArray(2000, '\x3E');
    p.retainedArtwork = artwork;
    PreservedStitchPlan edits;
    edits.stitches = {stitch(1, 2), stitch(3.25, -4, 1)};
    edits.threadColors = {QStringLiteral("#445566"), QStringLiteral("#778899")};
    // This has the form of a digest but is not computed from the shapes.
    edits.outlineFingerprint = QString(64, QLatin1Char('a'));
    // The fractions of the saved times are eighths, quarters or halves, which a double holds
    // exactly.
    edits.savedAt.secondsSinceReference = 788918400.125;
    p.retainedStitchEdits = edits;
    QList<ProjectRevision> revisions;
    for (const char* title : {"First proof", "Approved \u2713"}) {
        ProjectRevision revision;
        revision.title = QString::fromUtf8(title);
        revision.createdAt.secondsSinceReference = 788000000.5 + revisions.size();
        ProjectFile payload;
        payload.name = revision.title;
        payload.shapes = {square(QStringLiteral("Proof"))};
        revision.projectData = payload.encoded();
        // The hash covers the exact encoded bytes, so it must be taken after projectData is set.
        revision.contentHash = TextCodec::sha256Hex(revision.projectData);
        // Only the second revision is approved, so the sample holds the optional member both
        // present and absent.
        if (!revisions.isEmpty())
            revision.approvedBy = QStringLiteral("M\u00FCller");
        revisions.append(revision);
    }
    p.revisions = revisions;
    p.exportPolicy = ExportPolicy::documentDefault();
    ProductionJob job;
    job.jobNumber = QStringLiteral("J-1042");
    job.customer = QStringLiteral("Caf\u00E9 \"Nord\"");
    job.quantity = 24;
    job.status = ProductionJob::Status::sampling;
    job.notes = QStringLiteral("Back panel, centred 8 cm below the collar.\nTrim jumps over 2 mm.");
    for (int block = 0; block < 3; ++block) {
        ProductionThread thread;
        thread.blockIndex = block;
        // Reads the project's thread colours, which must already be set and hold at least three
        // entries.
        thread.colorHex = p.threadColors->at(block);
        thread.brand = QStringLiteral("Madeira");
        thread.weight = QStringLiteral("40 wt");
        job.threads.append(thread);
    }
    SewOutRecord sewOut;
    sewOut.date.secondsSinceReference = 788100000.25;
    sewOut.revisionLabel = QStringLiteral("First proof");
    sewOut.result = SewOutRecord::Result::revise;
    sewOut.measuredWidthMM = 120.5;
    job.sewOuts.append(sewOut);
    p.productionJob = job;
    VantorAITaskRecord task;
    task.createdAt.secondsSinceReference = 788200000.75;
    task.prompt = QStringLiteral("Make the lettering bolder");
    task.status = QStringLiteral("completed");
    task.summary = QStringLiteral("Raised the satin width");
    p.aiTasks = QList<VantorAITaskRecord>{task};
    return p;
}

} // namespace ProjectTestSupport
