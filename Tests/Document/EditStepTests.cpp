// Undo steps that change something: an edit whose result equals the content takes no step,
// changes no flag and asks for no plan; undo and redo assign and report only what differs.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <atomic>

#include "EditingTestSupport.h"
#include "Support/DocumentNotices.h"

namespace edit_step_tests {

using namespace EditingTestSupport;
using Field = StitchDocument::Field;

// Every undone content field, from the table.
QList<Field> undoneFields()
{
#define EDIT_STEP_UNDONE(Type, name, setter, saved, undo) CORVELLO_CONTENT_IF_##undo(Field::name, )
    return {CORVELLO_CONTENT_FIELDS(EDIT_STEP_UNDONE)};
#undef EDIT_STEP_UNDONE
}

// A design of an unlocked and a locked square whose plan is made, counting the plans asked for.
struct QuietDesign {
    QuietDesign()
    {
        EmbroideryShape locked = square(20, 0, 10);
        locked.locked = true;
        document = outlineDocument({square(0, 0, 10), locked});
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

TEST(EditSteps, AnEditThatChangesNothingTakesNoStepNoFlagAndNoPlan)
{
    struct Case {
        const char* name;
        std::function<void(StitchDocument&)> prepare;
        std::function<bool(StitchDocument&)> act;
    };
    const QList<Case> cases{
        {"the same options committed again", {},
         [](StitchDocument& d) {
             return d.edit([](StitchDocument::Edit& e) {
                 DigitizationOptions options = e.options();
                 e.setOptions(options);
             });
         }},
        {"a shape edited to the value it had", {},
         [](StitchDocument& d) {
             return d.edit([](StitchDocument::Edit& e) {
                 ShapeList shapes = e.shapes();
                 shapes.edit(0).offsetX += 0.0; // a copy of the shape, equal by value
                 e.setShapes(shapes);
             });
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
                 shapes.swapItemsAt(0, 1);
                 shapes.swapItemsAt(0, 1);
                 e.setShapes(shapes);
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuietDesign design;
        StitchDocument& d = *design.document;
        if (c.prepare) {
            c.prepare(d);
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
        EXPECT_TRUE(d.shapes().isSharedWith(before));
        EXPECT_TRUE(notices.isEmpty());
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
    ASSERT_TRUE(d.edit(
        [](StitchDocument::Edit& e) {
            e.setShapes(e.shapes()); // assigned, unchanged
            ProductionJob job = e.productionJob();
            job.material = QStringLiteral("Fleece");
            e.setProductionJob(job);
        },
        {EditEnd::markDirty}));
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
    ASSERT_TRUE(d.editSelected([](EmbroideryShape& s) { s.offsetX += 2; }));
    ASSERT_TRUE(d.edit(
        [](StitchDocument::Edit& e) {
            DigitizationOptions options = e.options();
            options.widthMM = 55;
            e.setOptions(options);
        },
        {EditEnd::markDirty}));
    endTurn(d);

    QList<StitchDocument::Fields> notices;
    QObject::connect(&d, &StitchDocument::objectDidChange, &d,
                     [&notices](StitchDocument::Fields fields) { notices.append(fields); });
    const auto namedContent = [&notices] {
        QList<Field> named;
        for (Field field : undoneFields())
            if (!notices.isEmpty() && notices.last().contains(field))
                named.append(field);
        return named;
    };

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
    ShapeList moved = d.shapes();
    moved.edit(0).offsetX = 4;
    ASSERT_TRUE(d.edit([&moved](StitchDocument::Edit& e) { e.setShapes(moved); }, {EditEnd::markDirty}));
    const int plans = design.plans;
    EXPECT_TRUE(StitchDocument::Edit(d).commit({EditEnd::regenerate, EditStep::join}));
    EXPECT_EQ(d.undoDepthUsed(), 1);
    EXPECT_TRUE(waitForPlan(d));
    EXPECT_EQ(design.plans, plans + 1);
}

} // namespace edit_step_tests
