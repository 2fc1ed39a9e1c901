#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>

#include "Document/ProjectTextCache.h"
#include "Platform/Json/JsonWriter.h"
#include "Document/ProjectTestSupport.h"

namespace {

using ProjectTestSupport::square;
using ProjectTestSupport::stitch;

// 100,000 commands with coordinates of every text length, so that an edit shifts the text
// after it by any number of bytes; a few shapes, an image, a revision, preserved artwork and
// stitch edits: every part the cache keeps.
ProjectFile largeProject()
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> coordinate(-100.0, 100.0);
    QList<StitchPoint> commands;
    for (int i = 0; i < 100000; ++i)
        commands.append(stitch(i % 7 ? coordinate(random) : double(i % 100), coordinate(random), i / 30000));
    ProjectFile p = ProjectTestSupport::minimalProject();
    p.importedStitches = StitchList(commands);
    p.threadColors = QStringList{QStringLiteral("#112233")};
    for (int i = 0; i < 40; ++i)
        p.shapes.append(square(QStringLiteral("Square %1").arg(i), 5.0 + i));
    p.imageData = QByteArray(30000, '\xFF'); // "\/" throughout its string
    ProjectRevision revision;
    revision.title = QStringLiteral("First");
    revision.contentHash = QStringLiteral("abc");
    revision.projectData = QByteArray(5000, 'r');
    p.revisions = QList<ProjectRevision>{revision};
    PreservedArtwork artwork;
    artwork.shapes = {square(QStringLiteral("Kept"))};
    p.retainedArtwork = artwork;
    PreservedStitchPlan edits;
    edits.stitches = {stitch(1, 2), stitch(3, 4)};
    edits.threadColors = {QStringLiteral("#445566")};
    p.retainedStitchEdits = edits;
    return p;
}

StitchList& commandsOf(ProjectFile& p) { return *p.importedStitches; }

// After every edit in turn, the pieces join into exactly the project's full encoding, and
// the cache formats at most `mostChunks` chunks of commands and the parts the edit changed
// (given in bytes) beside the project's own members.
TEST(ProjectTextCache, PiecesAreTheFullEncodingAndOnlyChangedPartsAreFormatted)
{
    // A chunk holds at most twice chunkSize commands, each under 80 bytes of text.
    const qsizetype chunkBytes = 2 * StitchList::chunkSize * 80;
    const qsizetype ownMembers = 4096;
    const ProjectFile original = largeProject();
    const struct Step {
        const char* name;
        std::function<void(ProjectFile&)> edit;
        qsizetype mostChunks;
        qsizetype mostOtherBytes;
    } steps[] = {
        {"first write formats everything", [](ProjectFile&) {}, 1000, 1 << 24},
        {"nothing changed", [](ProjectFile&) {}, 0, 0},
        {"one command moved, its text longer",
         [](ProjectFile& p) {
             StitchPoint moved = commandsOf(p).at(50001);
             moved.x = 12.345678901;
             commandsOf(p).replace(50001, moved);
         },
         1, 0},
        {"one command moved, its text shorter",
         [](ProjectFile& p) {
             StitchPoint moved = commandsOf(p).at(70000);
             moved.y = 1;
             commandsOf(p).replace(70000, moved);
         },
         1, 0},
        {"commands inserted across a chunk boundary",
         [](ProjectFile& p) {
             const qsizetype at = commandsOf(p).chunkStart(5) - 2;
             const QList<StitchPoint> inserted(9, stitch(-0.0, 7.25, 1));
             commandsOf(p).splice(at, 0, std::span<const StitchPoint>(inserted.constData(), size_t(inserted.size())));
         },
         2, 0},
        {"commands removed across a chunk boundary",
         [](ProjectFile& p) { commandsOf(p).remove(commandsOf(p).chunkStart(9) - 100, 300); }, 3, 0},
        {"most of a chunk removed, what is left joined to a neighbour",
         [](ProjectFile& p) { commandsOf(p).remove(commandsOf(p).chunkStart(3) + 10, StitchList::chunkSize - 20); }, 3, 0},
        {"the last command removed", [](ProjectFile& p) { commandsOf(p).removeLast(); }, 1, 0},
        {"one shape edited", [](ProjectFile& p) { p.shapes.edit(17).offsetX = 3.5; }, 0, 1024},
        {"a shape inserted and another removed",
         [](ProjectFile& p) {
             p.shapes.insert(3, square(QStringLiteral("New")));
             p.shapes.removeAt(30);
         },
         0, 1024},
        {"a revision added",
         [](ProjectFile& p) {
             ProjectRevision second;
             second.title = QStringLiteral("Second");
             second.projectData = QByteArray(3000, 's');
             p.revisions->append(second);
         },
         0, 8192},
        {"the image replaced", [](ProjectFile& p) { p.imageData = QByteArray(3001, '\x01'); }, 0, 8192},
        {"preserved stitch edits changed", [](ProjectFile& p) { p.retainedStitchEdits->stitches.append(stitch(5, 6)); }, 0, 1024},
        {"a saved time of minus zero, equal to zero but written apart",
         [](ProjectFile& p) { p.retainedStitchEdits->savedAt.secondsSinceReference = -0.0; }, 0, 1024},
        {"artwork bounds given", [](ProjectFile& p) { p.retainedArtwork->sourceBounds = Bounds2D{0.0, 0, 1, 1}; }, 0, 1024},
        {"artwork bounds of minus zero, equal but written apart",
         [](ProjectFile& p) { p.retainedArtwork->sourceBounds = Bounds2D{-0.0, 0, 1, 1}; }, 0, 1024},
        {"the name changed", [](ProjectFile& p) { p.name = QStringLiteral("Renamed \"design\""); }, 0, 0},
        {"undone to the design as it was opened", [&original](ProjectFile& p) { p = original; }, 1000, 1 << 24},
    };
    ProjectTextCache cache;
    ProjectFile project = original;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const ProjectFile before = project; // kept, as an undo step keeps it
        step.edit(project);
        const QList<QByteArray> pieces = cache.encodedPieces(project);
        const QByteArray whole = project.encoded();
        ASSERT_EQ(pieces.join(), whole);
        EXPECT_LE(cache.formattedBytes(), step.mostChunks * chunkBytes + step.mostOtherBytes + ownMembers);
        EXPECT_GT(cache.formattedBytes(), 0);
    }
}

// A part the JSON cannot hold fails the call as the full encoding fails, and leaves the cache
// as it was: the next call formats nothing that did not change.
TEST(ProjectTextCache, AFailedCallKeepsTheCache)
{
    ProjectFile project = largeProject();
    ProjectTextCache cache;
    cache.encodedPieces(project);
    const qsizetype untouched = [&] {
        cache.encodedPieces(project);
        return cache.formattedBytes();
    }();
    ProjectFile broken = project;
    StitchPoint bad = commandsOf(broken).at(10);
    bad.x = std::numeric_limits<double>::infinity();
    commandsOf(broken).replace(10, bad);
    EXPECT_THROW(broken.encoded(), JsonEncodingError);
    EXPECT_THROW(cache.encodedPieces(broken), JsonEncodingError);
    EXPECT_EQ(cache.encodedPieces(project).join(), project.encoded());
    EXPECT_EQ(cache.formattedBytes(), untouched);
}

} // namespace
