// Undo steps that change something: an edit whose result equals the content takes no step,
// changes no flag and asks for no plan; undo and redo assign and report only what differs.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <atomic>

#include "Document/ProjectValidation.h"
#include "EditingTestSupport.h"
#include "Support/DocumentNotices.h"

namespace edit_step_tests {

using namespace EditingTestSupport;
using Field = StitchDocument::Field;

// Every undone content field, from the table.
QList<Field> undoneFields()
{
// The undo column of each table row is pasted onto the macro name, so the row's own entry selects
// which expansion receives Field::name and the empty second argument. The list follows the table
// and needs no upkeep here.
#define EDIT_STEP_UNDONE(Type, name, setter, saved, undo) CORVELLO_CONTENT_IF_##undo(Field::name, )
    return {CORVELLO_CONTENT_FIELDS(EDIT_STEP_UNDONE)};
#undef EDIT_STEP_UNDONE
}

// A design of an unlocked and a locked square whose plan is made, counting the plans asked for.
struct QuietDesign {
    // The counting generator goes in only after outlineDocument has waited for the document to be
    // idle. The regenerate call then makes a first plan with it, and endTurn runs before a test
    // attaches its listeners. Tests start from a design at rest and compare plan counts as
    // differences, not with zero.
    QuietDesign()
    {
        EmbroideryShape locked = square(20, 0, 10);
        locked.locked = true;
        document = outlineDocument({square(0, 0, 10), locked});
        // The lambda holds the address of this struct, so a QuietDesign has to stay where it was
        // built. Its atomic member already rules out copying. An empty plan is enough, because the
        // tests look at how often the generator runs and not at its stitches.
        document->setGenerator([this](const QList<EmbroideryShape>&) {
            ++plans;
            return QList<StitchPoint>{};
        });
        document->regenerate();
        if (!waitForPlan(*document))
            ADD_FAILURE() << "no plan";
        endTurn(*document);
    }
    const EmbroideryShape& unlocked() const { return document->shapes()[0]; }
    const EmbroideryShape& locked() const { return document->shapes()[1]; }

    std::unique_ptr<StitchDocument> document;
    std::atomic<int> plans = 0;
};

// Each case gets a fresh design, is prepared, and then acts once. The checks look for every trace
// a real edit would leave: an undo step, the dirty flag, a running plan, a new shape list or a
// notice.
TEST(EditSteps, AnEditThatChangesNothingTakesNoStepNoFlagAndNoPlan)
{
    // An empty prepare means the case starts from the design as built. For operations that return
    // nothing, act returns false itself and the state checks decide the case.
    struct Case {
        const char* name;
        std::function<void(StitchDocument&)> prepare;
        // Whether the operation reported a change (an edit: anything but unchanged).
        std::function<bool(StitchDocument&)> act;
    };
    const QList<Case> cases{
        {"the same options committed again", {},
         [](StitchDocument& d) {
             return d.edit([](StitchDocument::Edit& e) {
                 DigitizationOptions options = e.options();
                 e.setOptions(options);
             }) != EditResult::unchanged;
         }},
        {"a shape edited to the value it had", {},
         [](StitchDocument& d) {
             return d.edit([](StitchDocument::Edit& e) {
                 // Asking this list for a writable shape parts it from the document's storage, so
                 // the edit hands over a different list with equal values. Only a comparison by
                 // value can recognise it as unchanged.
                 ShapeList shapes = e.shapes();
                 shapes.edit(0).offsetX += 0.0; // a copy of the shape, equal by value
                 e.setShapes(shapes);
             }) != EditResult::unchanged;
         }},
        {"the same colour on the selection",
         [](StitchDocument& d) { d.setSelectedIDs({d.shapes()[0].id}); },
         [](StitchDocument& d) {
             const QString colour = d.shapes()[0].colorHex;
             return d.editSelected([colour](EmbroideryShape& s) { s.colorHex = colour; });
         }},
        {"a nudge of locked shapes",
         [](StitchDocument& d) { d.setSelectedIDs({d.shapes()[1].id}); },
         [](StitchDocument& d) {
             // nudge gives no result to pass on. The selected shape is the locked one at index 1,
             // so a nudge that moved it would show up in the undo depth and the shared list
             // checked below.
             d.nudge(1, 1);
             return false;
         }},
        {"an edit of an empty selection", [](StitchDocument& d) { d.setSelectedIDs({}); },
         [](StitchDocument& d) { return d.editSelected([](EmbroideryShape& s) { s.offsetX += 5; }); }},
        {"a resize of an empty selection", [](StitchDocument& d) { d.setSelectedIDs({}); },
         [](StitchDocument& d) { return d.resizeSelected(40.0, std::nullopt, true); }},
        {"a layer moved back to its place", {},
         [](StitchDocument& d) {
             return d.edit([](StitchDocument::Edit& e) {
                 ShapeList shapes = e.shapes();
                 // The second swap cancels the first: the order goes from 0, 1 to 1, 0 and back.
                 // The list has been written to twice, yet it equals the content.
                 shapes.swapItemsAt(0, 1);
                 shapes.swapItemsAt(0, 1);
                 e.setShapes(shapes);
             }) != EditResult::unchanged;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuietDesign design;
        StitchDocument& d = *design.document;
        // Calling an empty std::function throws std::bad_function_call, so cases without
        // preparation must skip this.
        if (c.prepare) {
            c.prepare(d);
            // The turn is ended before the listener is connected, so notices about the prepared
            // selection are not taken for notices of the act.
            endTurn(d);
        }
        const ShapeList before = d.shapes();
        const int plans = design.plans;
        QList<StitchDocument::Fields> notices;
        QObject::connect(&d, &StitchDocument::objectDidChange, &d,
                         [&notices](StitchDocument::Fields fields) { notices.append(fields); });

        EXPECT_FALSE(c.act(d));
        endTurn(d);
        EXPECT_EQ(d.undoDepthUsed(), 0);
        EXPECT_FALSE(d.canUndo());
        EXPECT_FALSE(d.isDirty());
        EXPECT_FALSE(d.isGenerating());
        // Sharing is stricter than equality: a list replaced by an equal copy would fail here.
        EXPECT_TRUE(d.shapes().isSharedWith(before));
        EXPECT_TRUE(notices.isEmpty());
        // If a plan had been started, its generator has to finish before the count is read, or the
        // comparison below could pass too early.
        EXPECT_TRUE(waitForPlan(d));
        EXPECT_EQ(design.plans, plans);
    }
}

TEST(EditSteps, AnEditStoresAndReportsOnlyTheFieldsThatDiffer)
{
    QuietDesign design;
    StitchDocument& d = *design.document;
    QList<StitchDocument::Fields> notices;
    QObject::connect(&d, &StitchDocument::objectDidChange, &d,
                     [&notices](StitchDocument::Fields fields) { notices.append(fields); });
    const ShapeList shapes = d.shapes();
    ASSERT_EQ(d.edit(
                  [](StitchDocument::Edit& e) {
                      // One edit assigns two fields and only one of them differs, so the result is
                      // a single step and a single notice that leaves out the shapes.
                      e.setShapes(e.shapes()); // assigned, unchanged
                      ProductionJob job = e.productionJob();
                      job.material = QStringLiteral("Fleece");
                      e.setProductionJob(job);
                  },
                  {EditEnd::markDirty}),
              EditResult::stored);
    // There is no endTurn before this check, so the notice has to arrive by the time edit returns.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(Field::productionJob));
    EXPECT_FALSE(notices[0].contains(Field::shapes));
    EXPECT_TRUE(d.shapes().isSharedWith(shapes));
    EXPECT_EQ(d.undoDepthUsed(), 1);
}

TEST(EditSteps, UndoAndRedoNameOnlyTheFieldsThatDiffer)
{
    QuietDesign design;
    StitchDocument& d = *design.document;
    d.setSelectedIDs({d.shapes()[0].id});
    // The two steps touch different fields, shapes first and options second. That lets each undo
    // or redo below be recognised by the one field it names.
    ASSERT_TRUE(d.editSelected([](EmbroideryShape& s) { s.offsetX += 2; }));
    ASSERT_EQ(d.edit(
                  [](StitchDocument::Edit& e) {
                      DigitizationOptions options = e.options();
                      options.widthMM = 55;
                      e.setOptions(options);
                  },
                  {EditEnd::markDirty}),
              EditResult::stored);
    endTurn(d);

    QList<StitchDocument::Fields> notices;
    QObject::connect(&d, &StitchDocument::objectDidChange, &d,
                     [&notices](StitchDocument::Fields fields) { notices.append(fields); });
    // Looks only at the latest notice and keeps only undone content fields, so other fields
    // reported in the same notice do not disturb the comparison. With no notice yet, the list is
    // empty.
    const auto namedContent = [&notices] {
        QList<Field> named;
        for (Field field : undoneFields())
            if (!notices.isEmpty() && notices.last().contains(field))
                named.append(field);
        return named;
    };

    // Undo runs backwards, so the options step goes first and the shapes step second. Redo then
    // replays them in the order they were made.
    d.undo();
    EXPECT_EQ(namedContent(), QList<Field>{Field::options});
    EXPECT_NE(d.options().widthMM, 55);
    d.undo();
    EXPECT_EQ(namedContent(), QList<Field>{Field::shapes});
    EXPECT_EQ(d.shapes()[0].offsetX, 0);
    d.redo();
    EXPECT_EQ(namedContent(), QList<Field>{Field::shapes});
    d.redo();
    EXPECT_EQ(namedContent(), QList<Field>{Field::options});
    EXPECT_EQ(d.options().widthMM, 55);
    EXPECT_EQ(d.shapes()[0].offsetX, 2);
    // The selected shape still exists: the selection is not assigned again.
    EXPECT_FALSE(notices.last().contains(Field::selectedIDs));
}

// A gesture whose later step comes back to the content still ends (its first step changed
// the design), without a step of its own.
TEST(EditSteps, ALaterStepOfAGestureThatChangesNothingStillEndsIt)
{
    QuietDesign design;
    StitchDocument& d = *design.document;
    // This copy is changed outside the document; nothing reaches the design until setShapes hands
    // it over and the edit is committed.
    ShapeList moved = d.shapes();
    moved.edit(0).offsetX = 4;
    ASSERT_EQ(d.edit([&moved](StitchDocument::Edit& e) { e.setShapes(moved); }, {EditEnd::markDirty}),
              EditResult::stored);
    // Read between the two commits. The first passes only markDirty, so the one extra plan
    // expected below comes from the regenerate of the second.
    const int plans = design.plans;
    // This Edit changes nothing, yet the result is stored and not unchanged, because it joins the
    // step before it. The undo depth stays at 1, so one undo still takes back the whole gesture.
    EXPECT_EQ(StitchDocument::Edit(d).commit({EditEnd::regenerate, EditStep::join}), EditResult::stored);
    EXPECT_EQ(d.undoDepthUsed(), 1);
    EXPECT_TRUE(waitForPlan(d));
    EXPECT_EQ(design.plans, plans + 1);
}

// A caller tells a result the document refused (and reported) from one that changed nothing.
TEST(EditSteps, ACommitTellsWhetherItStoredChangedNothingOrWasRefused)
{
    // The last two members are the expected undo depth and the expected number of editRefused
    // signals. Together they keep the three results apart: 1 and 0 when stored, 0 and 0 when
    // unchanged, 0 and 1 when refused.
    struct Case {
        const char* name;
        std::function<void(StitchDocument::Edit&)> change;
        EditResult result;
        qsizetype undoSteps;
        qsizetype refusals;
    };
    const auto material = [](const QString& text) {
        // The text is captured by value because the returned function is kept in the table and
        // runs after the argument is gone.
        return [text](StitchDocument::Edit& e) {
            ProductionJob job = e.productionJob();
            job.material = text;
            e.setProductionJob(job);
        };
    };
    // The design never sets a job of its own, so the material of a default ProductionJob is the
    // one it already has.
    const QList<Case> cases{
        {"a new material", material(QStringLiteral("Fleece")), EditResult::stored, 1, 0},
        {"the material it had", material(ProductionJob().material), EditResult::unchanged, 0, 0},
        {"an outline moved beyond the coordinate limit",
         [](StitchDocument::Edit& e) {
             ShapeList shapes = e.shapes();
             // The square's own points stay between 0 and 10; the offset alone carries the placed
             // outline past the limit.
             shapes.edit(0).offsetX = 2 * ProjectValidation::maximumCoordinateMM;
             e.setShapes(shapes);
         },
         EditResult::refused, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuietDesign design;
        StitchDocument& d = *design.document;
        const ShapeList before = d.shapes();
        // The spy must be connected before the commit, since it records only signals sent after it
        // was made.
        QSignalSpy refusals(&d, &StitchDocument::editRefused);
        StitchDocument::Edit edit(d);
        c.change(edit);
        EXPECT_EQ(edit.commit(), c.result);
        EXPECT_EQ(d.undoDepthUsed(), c.undoSteps);
        // commit is called without arguments here, and a stored change still has to leave the
        // design dirty.
        EXPECT_EQ(d.isDirty(), c.result == EditResult::stored);
        EXPECT_EQ(refusals.size(), c.refusals);
        // None of the cases may replace the shape list: two of them deal only with the material,
        // and the refused one must leave the old list in place.
        EXPECT_TRUE(d.shapes().isSharedWith(before));
    }
}

} // namespace edit_step_tests
