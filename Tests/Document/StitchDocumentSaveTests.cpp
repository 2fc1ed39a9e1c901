/*
 * Saves documents and reads the bytes back, either as raw top-level keys or through ProjectFile,
 * to pin down what a project holds. The cases cover which keys appear, when the version rises, how
 * many AI tasks are kept and the largest size that may be written. Content is put in place with
 * startingContent edits before saving. One case also checks that a project taken from the document
 * shares its needle commands and encodes them like a plain list.
 */
#include <gtest/gtest.h>

#include "Document/ProjectFile.h"
#include "Document/StitchDocument.h"
#include "Model/StitchList.h"
#include "Model/VantorError.h"
#include "Support/JsonTestSupport.h"

namespace {

// Returns the keys in the order they were written, so comparing against a list checks their order
// as well as their presence.
QStringList topLevelKeys(const QByteArray& bytes)
{
    JsonDocument doc = JsonDocument::parse(bytes, kTestJsonBounds);
    QStringList keys;
    for (const JsonMember member : doc.root().GetObject())
        keys.append(QString::fromUtf8(member.name.GetString()));
    return keys;
}

// A shape whose settings ask for adaptive satin, the one feature here that raises the file
// version.
EmbroideryShape adaptiveSatin()
{
    EmbroideryShape s;
    s.name = QStringLiteral("Satin");
    s.stitchType = StitchType::satin;
    s.polygonContours = {{{0, 0}, {10, 0}, {10, 2}, {0, 2}}};
    StitchSettings settings;
    settings.satinMode = StitchSettings::SatinMode::adaptive;
    s.stitchSettings = settings;
    return s;
}

} // namespace

// The argument of saveData decides whether "revisions" is written and changes no other key. Keys
// come out in alphabetical order, and a document without imported stitches or thread colours
// leaves those keys out. Such a plain project is version 3.
TEST(StitchDocumentSave, NewDocumentKeySet)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("New"), {});
    EXPECT_EQ(topLevelKeys(doc.saveData(false)),
              (QStringList{"aiTasks", "exportPolicy", "machineSettings", "name", "options", "productionJob", "projectID",
                           "shapes", "version"}));
    EXPECT_EQ(topLevelKeys(doc.saveData(true)),
              (QStringList{"aiTasks", "exportPolicy", "machineSettings", "name", "options", "productionJob", "projectID",
                           "revisions", "shapes", "version"}));
    const ProjectFile file = ProjectFile::decode(doc.saveData(true));
    EXPECT_EQ(file.version, 3);
    EXPECT_EQ(file.projectID, doc.id());
}

// Thread colours are written only beside imported stitches. Colours alone leave no key; once there
// are stitches, even an empty list is written, so the reader gets a present but empty value and
// not a missing one.
TEST(StitchDocumentSave, ImportedStitchesCarryThreadColoursEvenWhenEmpty)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Imported"), {});
    doc.edit([&](StitchDocument::Edit& starting) { starting.setRawThreadColors({QStringLiteral("#112233")}); }, startingContent);
    EXPECT_FALSE(topLevelKeys(doc.saveData(true)).contains(QStringLiteral("threadColors")));
    doc.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(QList<StitchPoint>{StitchPoint{1, 2, StitchCommand::stitch, 0}}); }, startingContent);
    doc.edit([&](StitchDocument::Edit& starting) { starting.setRawThreadColors({}); }, startingContent);
    const ProjectFile file = ProjectFile::decode(doc.saveData(true));
    ASSERT_TRUE(file.importedStitches.has_value());
    ASSERT_TRUE(file.threadColors.has_value());
    EXPECT_TRUE(file.threadColors->isEmpty());
}

// The recovery draft takes a project after every change: it must share the document's needle
// commands, not copy them, and write them as a plain list of the same commands is written, on
// the parallel path, across chunks an edit left uneven.
TEST(StitchDocumentSave, ProjectFileSharesTheNeedleCommandsAndWritesTheSameBytes)
{
    QList<StitchPoint> plain;
    // Every 997th command is a colour change, the first included, and the block number i / 997
    // rises with it, from 0 to 40.
    for (int i = 0; i < 40000; ++i)
        plain.append(StitchPoint{i * 0.1, -i * 0.25, i % 997 == 0 ? StitchCommand::color : StitchCommand::stitch, i / 997});
    StitchList commands(plain);
    const StitchPoint inserted[] = {{1.5, 2.5, StitchCommand::jump, 3}, {2.5, 3.5, StitchCommand::trim, 3}};
    // Replaces three commands with two inside the list, leaving 39,999 and chunks of unequal
    // length.
    commands.splice(5000, 3, inserted);
    plain.remove(5000, 3);
    // Both go in at the same index, so the second is inserted first to end up behind the other.
    plain.insert(5000, inserted[1]);
    plain.insert(5000, inserted[0]);
    // Stops here if the two lists differ, since the byte comparison below would then say nothing
    // about the writer.
    ASSERT_EQ(commands, plain);

    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Imported"), {});
    doc.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(commands); }, startingContent);
    ASSERT_TRUE(doc.rawStitches().has_value());
    const ProjectFile file = doc.projectFile(false);
    ASSERT_TRUE(file.importedStitches.has_value());
    EXPECT_TRUE(file.importedStitches->isSharedWith(*doc.rawStitches()));

    JsonWriter w;
    ModelJson::writeStitches(w, plain);
    const QByteArray bytes = file.encoded();
    // Including the key that follows proves that the array ends where the plain one does, with
    // nothing added after it.
    EXPECT_TRUE(bytes.contains("\"importedStitches\":" + w.take() + ",\"machineSettings\":"));
    const ProjectFile back = ProjectFile::decode(bytes);
    ASSERT_TRUE(back.importedStitches.has_value());
    EXPECT_EQ(*back.importedStitches, plain);
    // The decoded list was built anew from the file, without the spliced chunks, and must still
    // encode to the same bytes.
    EXPECT_EQ(back.encoded(), bytes);
}

// Of the prompts "0" to "149" the first 50 are dropped from the front, and the rest keep their
// order: "50" comes first and "149" last.
TEST(StitchDocumentSave, KeepsTheNewestHundredAITasks)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("AI"), {});
    QList<VantorAITaskRecord> tasks;
    for (int i = 0; i < 150; ++i) {
        VantorAITaskRecord t;
        t.prompt = QString::number(i);
        t.status = QStringLiteral("completed");
        tasks.append(t);
    }
    doc.setAiTasks(tasks);
    const ProjectFile file = ProjectFile::decode(doc.saveData(false));
    ASSERT_EQ(file.aiTasks->size(), 100);
    EXPECT_EQ(file.aiTasks->first().prompt, QStringLiteral("50"));
    EXPECT_EQ(file.aiTasks->last().prompt, QStringLiteral("149"));
}

// The version follows from the content. Adaptive satin raises it to 4 among the shapes and also in
// the retained artwork, where the document's own shape list is empty.
TEST(StitchDocumentSave, AdaptiveSatinAnywhereWritesVersionFour)
{
    StitchDocument inShapes(QUuid::createUuid(), QStringLiteral("A"), {adaptiveSatin()});
    EXPECT_EQ(ProjectFile::decode(inShapes.saveData(true)).version, 4);

    StitchDocument inArtwork(QUuid::createUuid(), QStringLiteral("B"), {});
    PreservedArtwork artwork;
    artwork.shapes = {adaptiveSatin()};
    inArtwork.edit([&](StitchDocument::Edit& starting) { starting.setRetainedArtwork(artwork); }, startingContent);
    EXPECT_EQ(ProjectFile::decode(inArtwork.saveData(true)).version, 4);
}

TEST(StitchDocumentSave, RefusesMoreThan128MB)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Big"), {});
    // An empty image is set before measuring, so that the base already counts what the image field
    // costs apart from its data.
    doc.edit([&](StitchDocument::Edit& starting) { starting.setImageData(QByteArray()); }, startingContent);
    const qsizetype base = doc.saveData(false).size();
    const qsizetype extra = StitchDocument::maximumProjectBytes - base;
    // Base64 turns 3 bytes into 4 characters, so the image can only grow the file in steps of 4.
    // The name takes the remainder, one byte per letter. With 1003 bytes to fill, the name gets 3
    // and the image 1000 / 4 * 3 = 750 bytes, which encode to 1000 characters without padding.
    const qsizetype nameExtra = extra % 4;
    doc.setName(QStringLiteral("Big") + QString(nameExtra, QLatin1Char('x')));
    doc.edit([&](StitchDocument::Edit& starting) { starting.setImageData(QByteArray((extra - nameExtra) / 4 * 3, 'a')); }, startingContent);
    // A project of exactly the maximum size is still written; one more letter in the name below is
    // refused.
    EXPECT_EQ(doc.saveData(false).size(), StitchDocument::maximumProjectBytes);

    doc.setName(doc.name() + QLatin1Char('x'));
    // Caught by hand and not with EXPECT_THROW, because the text of the message is checked too.
    try {
        doc.saveData(false);
        FAIL() << "a project over 128 MB was written";
    } catch (const VantorError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("This project exceeds 128 MB. Save some revisions as separate projects."));
    }
}
