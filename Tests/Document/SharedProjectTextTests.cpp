#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>
#include <limits>

#include "Document/ProjectFileAccess.h"
#include "Document/ProjectHistory.h"
#include "Document/ProjectValidation.h"
#include "Document/SharedProjectText.h"
#include "Document/ProjectTestSupport.h"
#include "Document/StitchDocument.h"
#include "EditingTestSupport.h"
#include "Platform/Json/JsonWriter.h"
#include "Model/VantorError.h"

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A design saved again and again in place, as its text is kept between the saves: every file
// written holds exactly the bytes of the project's full encoding, and the fingerprint reported
// is theirs, so the next save in place passes the comparison with the file on disk. 200,000
// commands make a text of several runs of pieces.
TEST(SharedProjectText, AStreamedSaveIsTheEncodingByteForByte)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Jacket.corvelloproject"));
    const struct Step {
        const char* name;
        std::function<void(ProjectFile&)> edit;
    } steps[] = {
        {"first save", [](ProjectFile&) {}},
        {"saved again unchanged", [](ProjectFile&) {}},
        {"one command moved",
         [](ProjectFile& p) {
             StitchPoint moved = p.importedStitches->at(123457);
             moved.x = -0.0;
             p.importedStitches->replace(123457, moved);
         }},
        {"commands removed", [](ProjectFile& p) { p.importedStitches->remove(1000, 5000); }},
        {"one outline edited", [](ProjectFile& p) { p.shapes.edit(5).rotation = 12.5; }},
        {"a revision added",
         [](ProjectFile& p) {
             ProjectRevision third = p.revisions->first();
             third.id = QUuid::createUuid();
             third.title = QStringLiteral("Third");
             p.revisions->append(third);
         }},
        {"the production job changed", [](ProjectFile& p) { p.productionJob->status = ProductionJob::Status::ready; }},
    };
    SharedProjectText text;
    ProjectFile project = ProjectTestSupport::everyPartProject(200000);
    std::optional<QString> fingerprint;
    std::optional<ProjectFileAccess::Device> device;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.edit(project);
        const QByteArray encoded = project.encoded();
        const SharedProjectText::Checked checked = text.checkedPieces(project);
        EXPECT_EQ(checked.size, encoded.size());
        const ProjectFileAccess::Written written = ProjectFileAccess::write(checked.pieces, file, fingerprint, device);
        ASSERT_EQ(contents(file), encoded);
        EXPECT_EQ(written.fingerprint, ProjectFingerprint::hash(encoded));
        fingerprint = written.fingerprint;
        device = written.device;
    }
}

// A project the program would refuse to open is refused with the sentence of opening's check,
// before anything is encoded or written; the same text then saves the project once mended.
TEST(SharedProjectText, AProjectThatWouldNotOpenIsRefusedAsOpeningRefusesIt)
{
    const struct Case {
        const char* name;
        std::function<void(ProjectFile&)> spoil;
    } cases[] = {
        {"a needle command beyond the coordinate limit",
         [](ProjectFile& p) { p.importedStitches->replace(70000, ProjectTestSupport::stitch(250000, 0)); }},
        {"an outline placed at a coordinate that is not a number",
         [](ProjectFile& p) { p.shapes.edit(2).offsetX = std::numeric_limits<double>::quiet_NaN(); }},
        {"too many AI task records",
         [](ProjectFile& p) { p.aiTasks = QList<VantorAITaskRecord>(ProjectValidation::maximumAITasks + 1, p.aiTasks->first()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedProjectText text;
        const ProjectFile sound = ProjectTestSupport::everyPartProject(100000);
        text.checkedPieces(sound);
        ProjectFile spoilt = sound;
        c.spoil(spoilt);
        QString expected;
        try {
            ProjectValidation::validate(spoilt);
        } catch (const UserFacingError& error) {
            expected = error.message();
        }
        ASSERT_FALSE(expected.isEmpty());
        try {
            text.checkedPieces(spoilt);
            ADD_FAILURE() << "the project was encoded";
        } catch (const UserFacingError& error) {
            EXPECT_EQ(error.message(), expected);
        }
        const SharedProjectText::Checked mended = text.checkedPieces(sound);
        EXPECT_EQ(mended.pieces.join(), sound.encoded());
    }
}

// A revision recorded between recovery drafts, as a user saves one while working: its bytes are
// the design's own encoding without revisions, exactly as before the text was kept, and the
// draft that follows still writes the whole project byte for byte while formatting only the new
// revision, not again those it had already written.
TEST(SharedProjectText, ARevisionIsTheContentsEncodingAndTheNextDraftFormatsOnlyIt)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Jacket"), QList<EmbroideryShape>{});
    doc.applyProject(ProjectTestSupport::everyPartProject(200000), true);
    ASSERT_TRUE(EditingTestSupport::waitForPlan(doc));
    // The draft's text, kept from one draft to the next as the recovery store keeps it.
    const std::shared_ptr<SharedProjectText> text = doc.projectText();
    text->checkedPieces(doc.projectFile(true));
    const struct Step {
        const char* name;
        std::function<void(StitchDocument&)> edit;
    } steps[] = {
        {"unchanged", [](StitchDocument&) {}},
        {"one command moved",
         [](StitchDocument& d) {
             d.edit([&](StitchDocument::Edit& edit) {
                 StitchList commands = *d.rawStitches();
                 StitchPoint moved = commands.at(123457);
                 moved.x += 0.5;
                 commands.replace(123457, moved);
                 edit.setRawStitches(commands);
             });
         }},
        {"one outline moved", [](StitchDocument& d) { d.edit([&](StitchDocument::Edit& edit) {
             ShapeList shapes = d.shapes();
             shapes.edit(3).offsetX += 2;
             edit.setShapes(shapes);
         }); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.edit(doc);
        const ProjectRevision revision = doc.recordRevision(QStringLiteral("Proof"));
        const QByteArray content = doc.saveData(false);
        EXPECT_TRUE(revision.projectData == content);
        EXPECT_EQ(revision.contentHash, ProjectFingerprint::hash(content));

        const SharedProjectText::Checked draft = text->checkedPieces(doc.projectFile(true));
        EXPECT_TRUE(draft.pieces.join() == doc.saveData(true));
        JsonWriter revisionText;
        revision.writeJson(revisionText);
        EXPECT_LT(draft.formattedBytes, revisionText.take().size() + 65536);
    }
    EXPECT_EQ(doc.revisions().size(), 2 + 3);
}

// Revisions of a design traced from a large image, as a user records them between edits: each
// is byte for byte the design's plain encoding without revisions, sealed with the hash of those
// bytes, whether the edit changed what comes after the image in the text, what comes before it,
// or the image itself; whether a writer keeps the design's text between them (as the recovery
// draft does) or none has written the design yet. The image spans several of the blocks the
// text is copied in.
TEST(SharedProjectText, ARevisionOfADesignWithALargeImageIsItsPlainEncoding)
{
    const auto image = [](quint32 seed) {
        QByteArray bytes(5 * 1024 * 1024 + 2, Qt::Uninitialized);
        QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        return bytes;
    };
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "a writer keeps the text" : "no writer keeps the text");
        StitchDocument doc(QUuid::createUuid(), QStringLiteral("Badge"), QList<EmbroideryShape>{});
        ProjectFile traced = ProjectTestSupport::everyPartProject(0);
        traced.importedStitches.reset();
        traced.retainedStitchEdits.reset();
        traced.revisions.reset();
        traced.imageData = image(1);
        doc.applyProject(traced, true);
        const std::shared_ptr<SharedProjectText> writer = kept ? doc.projectText() : nullptr;
        const struct Step {
            const char* name;
            std::function<void(StitchDocument::Edit&)> edit;
        } steps[] = {
            {"as opened", [](StitchDocument::Edit&) {}},
            {"recorded again unchanged", [](StitchDocument::Edit&) {}},
            {"one outline moved, after the image",
             [&](StitchDocument::Edit& edit) {
                 ShapeList shapes = doc.shapes();
                 shapes.edit(3).offsetX += 2;
                 edit.setShapes(shapes);
             }},
            {"the export policy changed, before the image",
             [](StitchDocument::Edit& edit) { edit.setExportPolicy(ExportPolicy{280.0, 200.0}); }},
            {"another image", [&](StitchDocument::Edit& edit) { edit.setImageData(image(2)); }},
            {"the image removed", [](StitchDocument::Edit& edit) { edit.setImageData(std::nullopt); }},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            doc.edit(step.edit);
            const ProjectRevision revision = doc.recordRevision(QStringLiteral("Proof"));
            const QByteArray plain = doc.projectFile(false).encoded();
            EXPECT_TRUE(revision.projectData == plain);
            EXPECT_EQ(revision.contentHash, ProjectFingerprint::hash(plain));
            EXPECT_TRUE(doc.revisions().last().projectData == plain);
        }
        EXPECT_EQ(doc.revisions().size(), 6);
    }
}

} // namespace
