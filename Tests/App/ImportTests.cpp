/*
 * Checks how a store traces images into embroidery shapes in the background: how many traces may
 * run together, what becomes of a document edited or closed meanwhile, and what a retrace keeps,
 * replaces or restores. The tests start work with importImage() or retrace(), look at the state
 * while it is pending, then call drain() so that results reach the documents before the outcome is
 * checked. Messages stay in the store between steps, so tests clear them before a step that must
 * show its own.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "Platform/Threads/BackgroundWork.h"
#include "Platform/Images/ImageCodec.h"
#include "StoreTestSupport.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace import_tests {

namespace {

// A refused import puts the file name and a colon before this sentence; a refused retrace reports
// it alone.
const QString kCapacity = QStringLiteral("Wait for the current images to finish tracing before importing more.");
const QString kChanged =
    QStringLiteral("The design changed while tracing. Your edits were kept; retrace again to apply the new artwork.");

// The block covers x 16 to 47 and y 12 to 35, so it is 32 by 24 pixels with white on every side:
// one plain outline for the tracer to find.
QByteArray pngBytes(QColor colour = QColor(200, 20, 30))
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 12; y < 36; ++y)
        for (int x = 16; x < 48; ++x)
            image.setPixelColor(x, y, colour);
    return ImageCodec::encodePng(image);
}

// Lets every background trace finish and its result come back.
void drain()
{
    // The order matters: the workers must end first, because a result posted after the events were
    // delivered would still be waiting when the test looks. The two calls below then deliver what
    // was queued for this thread.
    BackgroundWork::waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

class ImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With no recovery folder, the store has no place to keep a session, so nothing carries
        // over between tests. The manual clock moves only when a test advances it.
        store = std::make_unique<VantorStore>(std::nullopt, VantorStore::defaultProjectReader(), clock);
        store->setAlertPresenter(alerts);
    }
    // Puts the image in by an edit instead of importImage(), so no trace has started and the
    // document has no shapes until a test retraces it. The dirty mark is cleared last, after the
    // name and the image have been set.
    StitchDocument* documentWithImage(const QString& name)
    {
        StitchDocument* document = store->newDocument();
        document->setName(name);
        document->edit([&](StitchDocument::Edit& starting) { starting.setImageData(pngBytes()); }, startingContent);
        document->setIsDirty(false);
        return document;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ScriptedAlerts> alerts = std::make_shared<ScriptedAlerts>();
    std::unique_ptr<VantorStore> store;
};

// Five imports are started with no drain() between them. The first four each get a document; the
// fifth is refused before one is made, so the count rises by four and the last name is "art.4".
// Only the final extension is dropped from "art.4.png".
TEST_F(ImportTest, AtMostFourTracesAtOnce)
{
    const qsizetype before = store->documents().size();
    for (int i = 1; i <= 5; ++i) {
        store->importImage(pngBytes(), QStringLiteral("art.%1.png").arg(i));
    }
    ASSERT_EQ(store->documents().size(), before + 4);
    EXPECT_EQ(store->errorMessage(), QStringLiteral("art.5.png: ") + kCapacity);
    EXPECT_EQ(store->documents().last()->name(), QStringLiteral("art.4"));
    EXPECT_EQ(store->importProgress(), QStringLiteral("Tracing art.4.png\u2026"));
    EXPECT_TRUE(store->isImporting());
    drain();
    EXPECT_FALSE(store->isImporting());
    for (qsizetype i = before; i < store->documents().size(); ++i) {
        const StitchDocument* traced = store->documents()[i];
        EXPECT_FALSE(traced->shapes().isEmpty());
        EXPECT_TRUE(traced->imageData());
        EXPECT_FALSE(traced->sourcePreview().isNull());
        EXPECT_TRUE(traced->isDirty());
    }
}

// The limit counts documents being traced, not requests: with four running, a second retrace of
// the first takes over its own place, while a fifth document is turned away.
TEST_F(ImportTest, RetraceReplacesItsOwnJobButNotAFifth)
{
    QList<StitchDocument*> traced;
    for (int i = 0; i < 4; ++i) {
        traced.append(documentWithImage(QStringLiteral("D%1").arg(i)));
        store->retrace(traced.last());
    }
    StitchDocument* fifth = documentWithImage(QStringLiteral("Fifth"));
    store->setErrorMessage(std::nullopt);

    store->retrace(traced[0]); // already tracing: replaces its job
    EXPECT_FALSE(store->errorMessage());
    store->retrace(fifth);
    EXPECT_EQ(store->errorMessage(), kCapacity);
    ASSERT_EQ(fifth->revisions().size(), 1); // the safety revision is recorded first
    EXPECT_EQ(fifth->revisions().first().title, QStringLiteral("Before retracing artwork"));
    // One safety revision for each of its two retraces, the replaced one included.
    EXPECT_EQ(traced[0]->revisions().size(), 2);

    store->setErrorMessage(std::nullopt);
    drain();
    EXPECT_FALSE(store->errorMessage()) << "a superseded job ends silently";
    for (StitchDocument* d : traced)
        EXPECT_FALSE(d->shapes().isEmpty());
    EXPECT_TRUE(fifth->shapes().isEmpty());
}

// Each case starts an import into a new document, changes something before the result arrives, and
// states whether the shapes are applied and which message is left. A rename counts as a change to
// the design and the result is dropped; zoom, pan and selection do not. Closing or cancelling
// drops it without a message.
TEST_F(ImportTest, WhatHappensToTheDocumentWhileItIsTraced)
{
    const struct Case {
        const char* what;
        std::function<void(VantorStore&, StitchDocument&)> meanwhile;
        bool applied;
        std::optional<QString> message;
    } cases[] = {
        {"nothing", [](VantorStore&, StitchDocument&) {}, true, std::nullopt},
        {"renamed", [](VantorStore&, StitchDocument& d) { d.setName(QStringLiteral("Renamed")); }, false, kChanged},
        {"zoomed, panned and selected",
         [](VantorStore&, StitchDocument& d) {
             d.setZoom(3);
             d.setPan(QSizeF(5, 5));
             d.setSelectedIDs({});
         },
         true, std::nullopt},
        {"closed", [](VantorStore& s, StitchDocument& d) { s.close(&d); }, false, std::nullopt},
        {"all imports cancelled", [](VantorStore& s, StitchDocument&) { s.cancelImport(); }, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store->setErrorMessage(std::nullopt);
        // Closing may delete the document, so a guarded pointer is used: it turns null then, and
        // the checks on the document are skipped.
        QPointer<StitchDocument> document = store->newDocument();
        const QString nameBefore = document->name();
        store->importImage(pngBytes(), QStringLiteral("logo.png"), document);
        ASSERT_TRUE(store->isImporting());
        c.meanwhile(*store, *document);
        drain();
        EXPECT_FALSE(store->isImporting());
        EXPECT_EQ(store->errorMessage(), c.message);
        if (!document)
            continue;
        EXPECT_EQ(!document->shapes().isEmpty(), c.applied);
        if (c.applied) {
            EXPECT_EQ(document->sourceName(), QStringLiteral("logo.png"));
            EXPECT_EQ(document->name(), nameBefore) << "tracing never renames";
        }
    }
}

// A retrace clears the raw stitches and moves them, with their thread colours, into the retained
// edits. There the three new stitches replace the single older one, but the older outline
// fingerprint stays. One undo restores both sides: three raw stitches, and the older plan with its
// one.
TEST_F(ImportTest, RetraceKeepsDirectStitchEditsAndOneUndoBringsThemBack)
{
    StitchDocument* document = documentWithImage(QStringLiteral("Edited"));
    const QList<StitchPoint> edits{{0, 0, StitchCommand::stitch, 0}, {2, 1, StitchCommand::stitch, 0}, {2, 1, StitchCommand::end, 0}};
    document->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(edits); }, startingContent);
    document->edit([&](StitchDocument::Edit& starting) { starting.setRawThreadColors({QStringLiteral("#123456")}); }, startingContent);
    PreservedStitchPlan older;
    older.stitches = {{1, 1, StitchCommand::stitch, 0}};
    older.outlineFingerprint = QStringLiteral("older");
    document->edit([&](StitchDocument::Edit& starting) { starting.setRetainedStitchEdits(older); }, startingContent);
    // Moves time past the edits, so that savedAt matching the clock shows a stamp taken during the
    // retrace.
    clock->advance(60000);

    store->retrace(document);
    drain();
    ASSERT_FALSE(document->shapes().isEmpty());
    EXPECT_FALSE(document->rawStitches());
    ASSERT_TRUE(document->retainedStitchEdits());
    EXPECT_EQ(document->retainedStitchEdits()->stitches.size(), edits.size());
    EXPECT_EQ(document->retainedStitchEdits()->threadColors, QStringList{QStringLiteral("#123456")});
    EXPECT_EQ(document->retainedStitchEdits()->outlineFingerprint, QStringLiteral("older"));
    EXPECT_EQ(document->retainedStitchEdits()->savedAt, clock->now());

    document->undo();
    ASSERT_TRUE(document->rawStitches());
    EXPECT_EQ(document->rawStitches()->size(), edits.size());
    EXPECT_TRUE(document->shapes().isEmpty());
    ASSERT_TRUE(document->retainedStitchEdits());
    EXPECT_EQ(document->retainedStitchEdits()->stitches.size(), 1);
}

TEST_F(ImportTest, FailedTracesReportTheTracerAndKeepTheirDocument)
{
    StitchDocument* document = store->newDocument();
    // Given no document, the import makes its own and activates it. That document stays open after
    // the trace fails, named after the file.
    store->importImage(QByteArray("not an image"), QStringLiteral("scan.png"), nullptr);
    StitchDocument* created = store->active();
    EXPECT_NE(created, document);
    EXPECT_EQ(created->name(), QStringLiteral("scan"));
    drain();
    EXPECT_EQ(store->errorMessage(), QStringLiteral("scan.png: The image could not be opened. Choose a PNG, JPEG, TIFF, or HEIC image."));
    EXPECT_TRUE(store->documents().contains(created));
    EXPECT_FALSE(store->isImporting());

    store->setErrorMessage(std::nullopt);
    StitchDocument* noImage = store->newDocument();
    // Without an image there is nothing to trace: the call returns with no message and records no
    // safety revision.
    store->retrace(noImage);
    EXPECT_FALSE(store->errorMessage());
    EXPECT_TRUE(noImage->revisions().isEmpty());
}

// A retrace that fails leaves the design as it was traced, and the tracing settings shown
// beside it go back to those it was traced with; a retrace that works keeps the new ones.
TEST_F(ImportTest, AFailedRetraceKeepsTheSettingsOfTheDesignItLeaves)
{
    StitchDocument* document = documentWithImage(QStringLiteral("Logo"));
    store->retrace(document);
    drain();
    ASSERT_FALSE(document->shapes().isEmpty());
    const DigitizationOptions traced = document->options();
    const QList<EmbroideryShape> outlines = document->shapes().toList();

    // The image can no longer be traced, and the user asks for five colours.
    document->edit([&](StitchDocument::Edit& e) { e.setImageData(QByteArray("not an image")); }, startingContent);
    document->edit([&](StitchDocument::Edit& e) {
        DigitizationOptions five = e.options();
        five.colorCount = 5;
        e.setOptions(five);
    });
    // Makes sure the new setting was really in place before the retrace, or its return to the old
    // value would prove nothing.
    ASSERT_EQ(document->options().colorCount, 5);
    store->setErrorMessage(std::nullopt);
    store->retrace(document);
    drain();
    EXPECT_TRUE(store->errorMessage().has_value());
    EXPECT_EQ(document->shapes().toList(), outlines);
    EXPECT_EQ(document->options(), traced);
    EXPECT_EQ(document->options().colorCount, traced.colorCount);

    // Traced again from a good image at three colours, the design keeps three.
    document->edit([&](StitchDocument::Edit& e) { e.setImageData(pngBytes()); }, startingContent);
    // Here the options go in as an argument of retrace(), not by an edit beforehand, and must
    // still be the document's own once the trace succeeds.
    DigitizationOptions three = document->options();
    three.colorCount = 3;
    store->retrace(document, three);
    drain();
    EXPECT_EQ(document->options().colorCount, 3);
}

} // namespace

} // namespace import_tests
