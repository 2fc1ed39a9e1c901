#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <limits>

#include "Document/ProjectFileAccess.h"
#include "Document/ProjectHistory.h"
#include "Document/ProjectValidation.h"
#include "Document/SharedProjectText.h"
#include "Document/ProjectTestSupport.h"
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

} // namespace
