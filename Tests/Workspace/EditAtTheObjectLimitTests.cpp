// Every way a panel, editor, sheet or job adds, changes or replaces shapes makes its edit
// through the document: at the object limit each one is refused with the limit's sentence and
// leaves the design, its undo and redo history and its dirty flag as they were, so the design
// can still be saved.
#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "AIRequests/AIAssistantController.h"
#include "AIRequests/AIFlowTestSupport.h"
#include "AIRequests/AICreationController.h"
#include "App/VantorStore.h"
#include "Document/ProjectValidation.h"
#include "Document/StitchDocument.h"
#include "Editors/LayoutToolsController.h"
#include "Editors/LetteringToolsController.h"
#include "Generators/LetteringGeometry.h"
#include "Inspector/InspectorController.h"
#include "Platform/Images/ImageCodec.h"
#include "Production/ProductionCorrection.h"
#include "Support/Waiting.h"
#include "Workspace/LayersController.h"

namespace edit_at_the_object_limit_tests {

namespace {

const QString kLimitSentence = QStringLiteral("The project exceeds the supported outline size.");

// Lays the squares out in rows of 100, 3 apart with sides of 2, so neighbours keep a gap of 1. For
// i = 205 the column is 5 and the row 2, which puts the corner at x = 5 * 3 - 150 = -135 and y = 2
// * 3 - 75 = -69.
EmbroideryShape square(int i)
{
    EmbroideryShape s;
    s.name = QStringLiteral("Square %1").arg(i);
    const double x = (i % 100) * 3.0 - 150, y = (i / 100) * 3.0 - 75;
    s.polygonContours = {{{x, y}, {x + 2, y}, {x + 2, y + 2}, {x, y + 2}}};
    return s;
}

QList<EmbroideryShape> squares(qsizetype count)
{
    QList<EmbroideryShape> shapes;
    shapes.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        shapes.append(square(int(i)));
    return shapes;
}

// A lettering group as the lettering sheet adds it.
QList<EmbroideryShape> letteringGroup(const QString& text)
{
    LetteringOptions o;
    o.text = text;
    o.fontName = QStringLiteral("LiberationSans-Bold");
    // The version comes from the controller's own constant, so the group stays in step with the
    // controller that later opens it for editing.
    return LetteringGeometry::shapes(o, LetteringToolsController::geometryVersion);
}

QByteArray pngBytes()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::white);
    // A red block 32 wide and 24 high in the middle of the white image, with 16 pixels of white
    // left and right and 12 above and below.
    for (int y = 12; y < 36; ++y)
        for (int x = 16; x < 48; ++x)
            image.setPixelColor(x, y, QColor(200, 20, 30));
    return ImageCodec::encodePng(image);
}

// An open design at the object limit in a store, with an undo and a redo step.
struct AtTheLimit {
    // The assistant is given both the store and the relay, so it is declared after them and
    // destroyed before them. The document is a plain pointer, null until open() has run.
    VantorStore store{std::nullopt};
    StitchDocument* doc = nullptr;
    AIFlowTest::ScriptedRelay relay;
    std::unique_ptr<AIAssistantController> assistant;

    // `shapes` and `artwork` (preserved outlines, which count toward the same limit) hold
    // ProjectValidation::maximumObjects objects together; `commands` make it a stitch version.
    void open(const QList<EmbroideryShape>& shapes, const QList<EmbroideryShape>& artwork = {},
              const std::optional<QList<StitchPoint>>& commands = std::nullopt)
    {
        // A failed ASSERT only returns from open(), so callers have to look at HasFatalFailure
        // before they go on.
        ASSERT_EQ(shapes.size() + artwork.size(), ProjectValidation::maximumObjects);
        doc = store.newDocument();
        // One fixed stitch stands in for real generation, which keeps a design with the maximum
        // number of objects quick to settle.
        doc->setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{{0, 0, StitchCommand::stitch, 0}}; });
        doc->edit([&](StitchDocument::Edit& edit) {
            edit.setShapes(shapes);
            if (!artwork.isEmpty())
                edit.setRetainedArtwork(PreservedArtwork{artwork, {}, std::nullopt, std::nullopt, std::nullopt});
            if (commands)
                edit.setRawStitches(commands);
        });
        // A second step that leaves the outlines alone; undoing it puts it on the redo side while
        // the first edit stays on the undo side. The object count is at the limit either way.
        doc->edit([](StitchDocument::Edit& edit) {
            ExportPolicy p = edit.exportPolicy();
            p.maximumWidthMM = 300;
            edit.setExportPolicy(p);
        });
        doc->undo();
        // Generation has to be over before the state is recorded, or a late result could pass for
        // a change made by the edit under test.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !doc->isGenerating(); }, TestWaiting::generousMS));
        // The list of shapes may be empty, as when preserved outlines alone fill the limit, and
        // first() must not be called on an empty list.
        if (!shapes.isEmpty())
            doc->setSelectedIDs({doc->shapes().first().id});
        store.setActiveID(doc->id());
        // Clears what the setup left behind: a message found later then comes from the tested
        // action, and the dirty flag, which a stored edit sets, starts out false.
        store.setErrorMessage(std::nullopt);
        doc->setIsDirty(false);
    }
};

// One way of editing: arrange brings the design to the limit, act tries the edit, and both get the
// same AtTheLimit. An empty reason is allowed and selects the store's message.
struct Case {
    const char* what;
    std::function<void(AtTheLimit&)> arrange;
    std::function<void(AtTheLimit&)> act;
    // Where the edit says why it was refused: the store's error message unless given.
    std::function<std::optional<QString>(AtTheLimit&)> reason;
};

} // namespace

TEST(EditAtTheObjectLimit, EveryOutsideEditIsRefusedWithTheLimitsSentenceAndChangesNothing)
{
    const auto atTheLimit = [](AtTheLimit& t) { t.open(squares(ProjectValidation::maximumObjects)); };
    // Carries a controller's own error from act to reason. The creation controller lives only
    // inside its act, so its error has to be copied out before it is gone.
    std::optional<QString> sheetError;
    const QList<Case> cases{
        {"layers panel: add object", atTheLimit,
         [](AtTheLimit& t) { LayersController(t.doc, &t.store, {}).addPrimitive(ShapePrimitive::rectangle); }, {}},
        {"layers panel: border ring", atTheLimit,
         [](AtTheLimit& t) { LayersController(t.doc, &t.store, {}).addBorderRing(); }, {}},
        {"layout tools: add shape", atTheLimit, [](AtTheLimit& t) { LayoutToolsController(t.doc).addShape(); }, {}},
        {"inspector: duplicate", atTheLimit, [](AtTheLimit& t) { InspectorController(t.doc, &t.store).duplicate(); }, {}},
        {"lettering: add", atTheLimit,
         [](AtTheLimit& t) {
             LetteringToolsController c(t.doc, LetteringFonts::installed());
             c.setText(QStringLiteral("AB"));
             // Shows that there are outlines to add, so the false from addLettering is not merely
             // the answer to an empty preview.
             ASSERT_FALSE(c.preview().isEmpty());
             EXPECT_FALSE(c.addLettering());
         },
         {}},
        {"lettering: update a group to more glyphs",
         [](AtTheLimit& t) {
             const QList<EmbroideryShape> glyphs = letteringGroup(QStringLiteral("AB"));
             // The squares make room for exactly the group's shapes, so the sum is the limit. If
             // AB takes 2 shapes and ABC takes 3, the update would come to the limit - 2 + 3, one
             // too many.
             t.open(squares(ProjectValidation::maximumObjects - glyphs.size()) + glyphs);
             // One selected glyph is enough for the controller to open on the whole group, which
             // act checks with isEditing.
             t.doc->setSelectedIDs({glyphs.first().id});
         },
         [](AtTheLimit& t) {
             LetteringToolsController c(t.doc, LetteringFonts::installed());
             ASSERT_TRUE(c.isEditing());
             c.setText(QStringLiteral("ABC"));
             // The new text's preview is made in the background, so the update waits until it is
             // no longer pending.
             ASSERT_TRUE(QTest::qWaitFor([&] { return !c.previewPending(); }, TestWaiting::generousMS));
             EXPECT_FALSE(c.updateLettering());
         },
         {}},
        {"production correction",
         atTheLimit,
         [](AtTheLimit& t) {
             ProductionCorrection::Proposal proposal;
             // The proposal replaces the whole list of shapes, here with the present ones and one
             // more, which makes the limit + 1.
             proposal.shapes = (t.doc->shapes() + ShapeList{square(0)}).toList();
             proposal.changed = true;
             EXPECT_FALSE(applyProductionCorrection(*t.doc, proposal));
         },
         {}},
        {"traced import into a stitch version of a design at the limit",
         [](AtTheLimit& t) {
             // No shapes at all: the preserved outlines fill the limit alone and the two commands
             // make it a stitch version, so a single traced shape is already too many.
             t.open({}, squares(ProjectValidation::maximumObjects),
                    QList<StitchPoint>{{0, 0, StitchCommand::stitch, 0}, {5, 5, StitchCommand::stitch, 0}});
         },
         [](AtTheLimit& t) {
             t.store.importImage(pngBytes(), QStringLiteral("art.png"), t.doc);
             ASSERT_TRUE(QTest::qWaitFor([&] { return !t.store.isImporting(); }, TestWaiting::generousMS));
         },
         {}},
        {"AI plan applied to a design with preserved outlines",
         [](AtTheLimit& t) {
             // Two live shapes and the limit - 2 preserved ones fill the design, so duplicating
             // even one of the two goes over.
             t.open({AIFlowTest::square(QStringLiteral("Left"), 0, 20), AIFlowTest::square(QStringLiteral("Right"), 30, 20)},
                    squares(ProjectValidation::maximumObjects - 2));
             // Made here rather than with the fixture because it needs the document, which exists
             // only after open().
             t.assistant = std::make_unique<AIAssistantController>(&t.store, t.relay.relay(), t.doc);
             VantorAIOperation duplicate;
             duplicate.kind = QStringLiteral("duplicate");
             duplicate.label = QStringLiteral("Duplicate");
             duplicate.target = QStringLiteral("design");
             duplicate.parameters.dxMM = 40;
             // The answer is queued before run(), so the request finds it waiting.
             t.relay.answers.push_back(AIFlowTest::reply(AIFlowTest::workflow("edit", {duplicate})));
             t.assistant->prompt = QStringLiteral("Twice, please");
             t.assistant->run();
             ASSERT_TRUE(AIFlowTest::settle([&] { return !t.assistant->busy; }));
             // The plan has to arrive without an error; the refusal is expected only when it is
             // applied.
             ASSERT_TRUE(t.assistant->pending) << t.assistant->error.value_or(QString()).toStdString();
             t.doc->setIsDirty(false); // the request's task record is the source's own change
         },
         [&sheetError](AtTheLimit& t) {
             // Dereferencing is allowed because arrange asserted that a plan is pending, and the
             // loop stops before act if that failed.
             t.assistant->apply(*t.assistant->pending);
             ASSERT_TRUE(AIFlowTest::settle([&] { return !t.assistant->busy; }));
             sheetError = t.assistant->error;
         },
         [&sheetError](AtTheLimit&) { return sheetError; }},
        {"AI creation digitized into a new design", atTheLimit,
         [&sheetError](AtTheLimit& t) {
             AICreationController c(&t.store, t.relay.relay());
             // The shapes alone exceed the limit by one, whatever the open design holds, since
             // they are meant for a new design. The document count compared in the loop shows that
             // none is left behind.
             c.shapes = squares(ProjectValidation::maximumObjects + 1);
             c.artwork = pngBytes();
             c.apply();
             sheetError = c.error;
         },
         [&sheetError](AtTheLimit&) { return sheetError; }},
    };
    for (const Case& c : cases) {
        AtTheLimit t;
        // Without the reset, the sentence from an earlier case could make a later one pass.
        sheetError.reset();
        c.arrange(t);
        // An ASSERT inside a lambda leaves only that lambda, so the test has to stop itself here.
        ASSERT_FALSE(testing::Test::HasFatalFailure()) << c.what;
        // Recorded after arrange and before act, so the comparisons below cover the tested edit
        // alone.
        const QByteArray content = t.doc->projectFile(false).encoded();
        const qsizetype undo = t.doc->undoDepthUsed(), redo = t.doc->redoDepthUsed();
        const qsizetype revisions = t.doc->revisions().size(), documents = t.store.documents().size();
        // With nothing to redo, the later check that the redo history survived would prove
        // nothing.
        ASSERT_EQ(redo, 1) << c.what;

        c.act(t);
        ASSERT_FALSE(testing::Test::HasFatalFailure()) << c.what;
        const std::optional<QString> reason = c.reason ? c.reason(t) : t.store.errorMessage();
        // An optional without a value is unequal to any string, so an edit that is refused
        // silently fails here too.
        EXPECT_EQ(reason, kLimitSentence) << c.what;
        EXPECT_EQ(t.doc->projectFile(false).encoded(), content) << c.what;
        EXPECT_EQ(t.doc->undoDepthUsed(), undo) << c.what;
        EXPECT_EQ(t.doc->redoDepthUsed(), redo) << c.what;
        EXPECT_EQ(t.doc->revisions().size(), revisions) << c.what;
        EXPECT_FALSE(t.doc->isDirty()) << c.what;
        EXPECT_EQ(t.store.documents().size(), documents) << c.what;
    }
}

// One edit is one undo step whatever it assigns; a refused one reports once and takes none.
TEST(EditAtTheObjectLimit, AnEditStoresWhatItAssignedAsOneStepOrNothing)
{
    AtTheLimit t;
    t.open(squares(ProjectValidation::maximumObjects));
    // Attached after open(), so it counts only refusals from the edits below.
    QSignalSpy refusals(t.doc, &StitchDocument::editRefused);
    const qsizetype undo = t.doc->undoDepthUsed();

    // The notes alone would be acceptable; the shapes, at the limit + 1, are not. Both belong to
    // one edit, so the notes must be dropped as well.
    EXPECT_EQ(t.doc->edit([](StitchDocument::Edit& edit) {
        ProductionJob job = edit.productionJob();
        job.notes = QStringLiteral("Refused with the outlines");
        edit.setProductionJob(job);
        edit.setShapes(edit.shapes() + QList<EmbroideryShape>{square(1)});
    }),
              EditResult::refused);
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals.first().first().toString(), kLimitSentence);
    EXPECT_TRUE(t.doc->productionJob().notes.isEmpty());
    EXPECT_EQ(t.doc->redoDepthUsed(), 1);

    ASSERT_EQ(t.doc->edit([](StitchDocument::Edit& edit) {
        ProductionJob job = edit.productionJob();
        job.notes = QStringLiteral("Stored with the outlines");
        edit.setProductionJob(job);
        // Taking one shape away gives the limit - 1, so this time the notes and the shapes are
        // stored together.
        ShapeList shapes = edit.shapes();
        shapes.removeFirst();
        edit.setShapes(shapes);
    }),
              EditResult::stored);
    EXPECT_EQ(refusals.size(), 1);
    EXPECT_EQ(t.doc->undoDepthUsed(), undo + 1);
    // Unlike the refused edit, a stored one discards the step that could be redone.
    EXPECT_EQ(t.doc->redoDepthUsed(), 0);
    EXPECT_EQ(t.doc->shapes().size(), ProjectValidation::maximumObjects - 1);
    EXPECT_EQ(t.doc->productionJob().notes, QStringLiteral("Stored with the outlines"));
    EXPECT_TRUE(t.doc->isDirty());
    // Read straight after the edit with no wait between, while the stitches for the new shapes are
    // still being made.
    EXPECT_TRUE(t.doc->isGenerating());
    // A single undo has to bring back both the removed shape and the empty notes, which shows that
    // they were one step.
    t.doc->undo();
    EXPECT_EQ(t.doc->shapes().size(), ProjectValidation::maximumObjects);
    EXPECT_TRUE(t.doc->productionJob().notes.isEmpty());
}

} // namespace edit_at_the_object_limit_tests
