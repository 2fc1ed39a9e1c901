/*
 * Checks the layers list from the logic of one row up to the shown widget, each time against a
 * StitchDocument, mostly one held by a Fixture. LayerRow and LayersController change the document;
 * LayersModel and LayersPanel are built on the same document and follow it. Most tests act through
 * one of them and read the outcome from the document as order of names, selection and undo depth.
 * Two tests call endTurn between a document edit and the look at what was reported or shown.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "Document/StitchDocument.h"
#include "Model/DemoDesign.h"
#include "Workspace/LayerRow.h"
#include "Workspace/LayersController.h"
#include "Workspace/LayersModel.h"
#include "Workspace/LayersPanel.h"
#include "Support/DocumentNotices.h"
#include "Support/EncodedImage.h"

namespace {

// The point (x0, y0) is the lowest corner, not the middle: x0 = 20 with size 10 spans 20 to 30.
// Expected positions further down are worked out from this.
EmbroideryShape square(const QString& name, double x0, double y0, double size)
{
    EmbroideryShape s;
    s.name = name;
    s.polygonContours = {{{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}}};
    return s;
}

// Owns the document that rows, controllers, models and panels point to, so a test declares it
// before them and it is destroyed after them. Shapes passed in are starting content: the undo
// depth is still 0.
struct Fixture {
    explicit Fixture(QList<EmbroideryShape> shapes = {})
        : doc(QUuid::createUuid(), QStringLiteral("Test"), shapes)
    {
        // Regeneration runs on a timer; the tests only look at the outlines.
        doc.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{}; });
    }
    QList<QString> names() const
    {
        QList<QString> out;
        for (const auto& s : doc.shapes())
            out.append(s.name);
        return out;
    }
    // Looks up by present position, so after a move the same index gives another object. The index
    // must be in range.
    QUuid id(qsizetype i) const { return doc.shapes().at(i).id; }
    StitchDocument doc;
};

QList<EmbroideryShape> abc()
{
    return {square(QStringLiteral("A"), 0, 0, 10), square(QStringLiteral("B"), 20, 0, 10),
            square(QStringLiteral("C"), 40, 0, 10)};
}

// ---- Rows ----

TEST(LayerRowTest, ClickSelectsAloneAndShiftToggles)
{
    // The numbers are positions in abc(), turned into identifiers for each case because the
    // selection is kept by identifier.
    struct Case {
        const char* name;
        QList<int> selectedBefore;
        int clicked;
        bool shift;
        QList<int> selectedAfter;
    };
    const Case cases[] = {
        {"plain click selects alone", {0, 2}, 1, false, {1}},
        {"shift adds and keeps the others", {0}, 2, true, {0, 2}},
        {"shift on the only selected row empties", {1}, 1, true, {}},
        {"plain click on a selected row keeps it alone", {0, 1}, 1, false, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(abc());
        QSet<QUuid> before;
        for (int i : c.selectedBefore)
            before.insert(f.id(i));
        f.doc.setSelectedIDs(before);
        // The row is a temporary that lives for this one statement. What it does stays in the
        // document, which is where the result is read.
        LayerRow(&f.doc, f.doc.shapes()[c.clicked]).click(c.shift);
        QSet<QUuid> after;
        for (int i : c.selectedAfter)
            after.insert(f.id(i));
        EXPECT_EQ(f.doc.selectedIDs(), after);
        // Selecting is not an edit, so Undo must not have a step for it.
        EXPECT_EQ(f.doc.undoDepthUsed(), 0);
    }
}

TEST(LayerRowTest, ClickClearsSelectedNodeAndCommand)
{
    Fixture f(abc());
    // The node belongs to object 0 while the click goes to object 1, so the click has to clear a
    // node selection that lies outside its own row.
    f.doc.setSelectedNode(OutlineNode{f.id(0), 0, 1});
    f.doc.setSelectedStitch(qsizetype(3));
    LayerRow(&f.doc, f.doc.shapes()[1]).click(false);
    EXPECT_FALSE(f.doc.selectedNode());
    EXPECT_FALSE(f.doc.selectedStitch());
}

TEST(LayerRowTest, MenuActionsAreOneUndoStepOrNone)
{
    // The number of undo steps also decides the other expectations: 1 means the document is dirty
    // and playback has stopped, 0 means the document is still unchanged.
    struct Case {
        const char* name;
        int row;
        LayerRow::Action action;
        QList<QString> order;
        int undoSteps;
    };
    const Case cases[] = {
        {"move earlier", 1, LayerRow::Action::moveEarlier, {"B", "A", "C"}, 1},
        {"move later", 1, LayerRow::Action::moveLater, {"A", "C", "B"}, 1},
        {"move earlier on the first row", 0, LayerRow::Action::moveEarlier, {"A", "B", "C"}, 0},
        {"move later on the last row", 2, LayerRow::Action::moveLater, {"A", "B", "C"}, 0},
        {"hide", 1, LayerRow::Action::toggleVisibility, {"A", "B", "C"}, 1},
        {"lock", 1, LayerRow::Action::toggleLock, {"A", "B", "C"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(abc());
        // Playback is started first so that a real change can be seen to stop it. For the moves
        // past either end nothing is asserted about playback.
        f.doc.setIsPlaying(true);
        LayerRow(&f.doc, f.doc.shapes()[c.row]).perform(c.action);
        EXPECT_EQ(f.names(), c.order);
        EXPECT_EQ(f.doc.undoDepthUsed(), c.undoSteps);
        EXPECT_EQ(f.doc.isDirty(), c.undoSteps > 0);
        if (c.undoSteps > 0) {
            EXPECT_FALSE(f.doc.isPlaying());
        }
    }
}

TEST(LayerRowTest, VisibilityAndLockFlipTheCurrentObjectAndUndo)
{
    Fixture f(abc());
    // Taken before any toggle, so after the first one it still says visible while the document
    // says hidden.
    const EmbroideryShape stale = f.doc.shapes()[1];
    LayerRow(&f.doc, stale).toggleVisibility();
    EXPECT_FALSE(f.doc.shapes()[1].visible);
    LayerRow(&f.doc, stale).toggleLock(); // the stale copy still finds the object by identifier
    EXPECT_TRUE(f.doc.shapes()[1].locked);
    // Writing the whole old copy back would have made the object visible again. The toggle may
    // flip only the lock of the object now in the document.
    EXPECT_FALSE(f.doc.shapes()[1].visible);
    EXPECT_EQ(f.doc.undoDepthUsed(), 2);
    // Undo runs backwards: the lock goes first, then the visibility.
    f.doc.undo();
    EXPECT_FALSE(f.doc.shapes()[1].locked);
    f.doc.undo();
    EXPECT_TRUE(f.doc.shapes()[1].visible);
}

TEST(LayerRowTest, AnObjectNoLongerInTheDocumentIgnoresToggles)
{
    Fixture f(abc());
    // This shape was never added to the document, so its identifier finds nothing there. Both
    // toggles must then leave no undo step and no dirty mark.
    const EmbroideryShape gone = square(QStringLiteral("Gone"), 0, 0, 1);
    for (auto action : {LayerRow::Action::toggleVisibility, LayerRow::Action::toggleLock})
        LayerRow(&f.doc, gone).perform(action);
    EXPECT_EQ(f.doc.undoDepthUsed(), 0);
    EXPECT_FALSE(f.doc.isDirty());
}

TEST(LayerRowTest, ShowsEyeAndLockByState)
{
    struct Case {
        bool visible;
        bool locked;
        bool hover;
        bool eye;
        const char* icon;
        const char* firstItem;
        const char* secondItem;
    };
    // The eye shows when the pointer is on the row or the object is hidden, so a hidden object can
    // be spotted without hovering. The icon shows the present state, while the menu title names
    // what choosing it will do.
    const Case cases[] = {
        {true, false, false, false, "eye", "Hide", "Lock"},
        {true, false, true, true, "eye", "Hide", "Lock"},
        {false, false, false, true, "eye.slash", "Show", "Lock"},
        {true, true, false, false, "eye", "Hide", "Unlock"},
    };
    for (const Case& c : cases) {
        EmbroideryShape s = square(QStringLiteral("X"), 0, 0, 1);
        s.visible = c.visible;
        s.locked = c.locked;
        // No document is given: what is asked below comes from the shape alone.
        const LayerRow row(nullptr, s);
        EXPECT_EQ(row.showsVisibilityButton(c.hover), c.eye);
        EXPECT_EQ(row.visibilityIcon(), QString::fromUtf8(c.icon));
        EXPECT_EQ(row.showsLockBadge(), c.locked);
        const auto items = row.menuItems();
        EXPECT_EQ(items[0].title, QString::fromUtf8(c.firstItem));
        EXPECT_EQ(items[1].title, QString::fromUtf8(c.secondItem));
    }
    EXPECT_EQ(LayerRow::stitchTypeText(StitchType::running), QStringLiteral("Running"));
}

// ---- Panel controller ----

TEST(LayersControllerTest, SearchMatchesNamesIgnoringCase)
{
    // The search is one unbroken piece of the name, spaces included. " rec" fails because
    // Rectangle has no space before it, while "r r" matches across the gap in "Border ring". An
    // empty search matches, and case is ignored beyond ASCII too, as in Élan.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"Rectangle", "REC", true}, {"Rectangle", "", true},    {"Rectangle", "x", false},
        {"Rectangle", " rec", false}, {"Élan", "élan", true}, {"Border ring", "r r", true},
    };
    for (auto [name, search, match] : cases)
        EXPECT_EQ(LayersController::matches(QString::fromUtf8(name), QString::fromUtf8(search)), match) << name << search;
}

TEST(LayersControllerTest, AddingAPrimitiveIsOneUndoStep)
{
    struct Case {
        const char* name;
        ShapePrimitive kind;
        QList<EmbroideryShape> shapes;
        double width, height, offsetX, offsetY;
    };
    // A new primitive lands on the middle of the design, or on the origin if there is none. The
    // squares span x 10 to 50 and y 0 to 20, which gives the offset (30, 10).
    const Case cases[] = {
        {"rectangle in an empty design", ShapePrimitive::rectangle, {}, 30, 20, 0, 0},
        {"ellipse in an empty design", ShapePrimitive::ellipse, {}, 30, 20, 0, 0},
        {"polygon over the design's middle",
         ShapePrimitive::polygon,
         {square(QStringLiteral("L"), 10, 0, 20), square(QStringLiteral("R"), 30, 0, 20)},
         30, 30, 30, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.shapes);
        LayersController panel(&f.doc, nullptr, {});
        const std::int64_t fits = f.doc.fitRequest();
        panel.addPrimitive(c.kind);
        ASSERT_EQ(f.doc.shapes().size(), c.shapes.size() + 1);
        // Refers to an entry of the document's list, so it must not be read after the undo below,
        // which removes that object.
        const EmbroideryShape& added = f.doc.shapes().last();
        EXPECT_EQ(f.doc.selectedIDs(), QSet<QUuid>{added.id});
        EXPECT_EQ(added.offsetX, c.offsetX);
        EXPECT_EQ(added.offsetY, c.offsetY);
        const Bounds2D b = added.baseBounds();
        EXPECT_NEAR(b.maxX - b.minX, c.width, 0.01);
        // For the polygon only the width is compared; the height in its table row is not used.
        if (c.kind != ShapePrimitive::polygon) {
            EXPECT_NEAR(b.maxY - b.minY, c.height, 0.01);
        }
        EXPECT_TRUE(f.doc.isDirty());
        // Only a change of the request's value counts, so it is compared with the one read before
        // adding.
        EXPECT_NE(f.doc.fitRequest(), fits);
        EXPECT_EQ(f.doc.undoDepthUsed(), 1);
        f.doc.undo();
        EXPECT_EQ(f.doc.shapes().size(), c.shapes.size());
    }
}

TEST(LayersControllerTest, BorderRingFollowsTheDesignSize)
{
    struct Case {
        const char* name;
        QList<EmbroideryShape> shapes;
        double width, height;
    };
    const Case cases[] = {
        {"no shapes, no stitches: the default bounds", {}, 109.6, 58.8},
        {"around a 10 × 5 mm design", {[] {
             // square() makes equal sides, so its outline is replaced by one of 10 × 5. With
             // unequal sides, width and height swapped by mistake would show.
             EmbroideryShape s = square(QStringLiteral("S"), 0, 0, 10);
             s.polygonContours = {{{0, 0}, {10, 0}, {10, 5}, {0, 5}}};
             return s;
         }()},
         30, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.shapes);
        LayersController panel(&f.doc, nullptr, {});
        const std::int64_t fits = f.doc.fitRequest();
        panel.addBorderRing();
        const EmbroideryShape& ring = f.doc.shapes().last();
        EXPECT_EQ(ring.name, QStringLiteral("Border ring"));
        EXPECT_EQ(ring.stitchType, StitchType::satin);
        // Two contours make the ring: the outer edge and the hole.
        ASSERT_EQ(ring.polygonContours.size(), 2);
        const Bounds2D b = ring.bounds();
        EXPECT_NEAR(b.maxX - b.minX, c.width, 0.01);
        EXPECT_NEAR(b.maxY - b.minY, c.height, 0.01);
        // The ring is centred on x = 0, not on the design. The 10 mm design has its middle at x =
        // 5, and a ring 30 wide around 0 spans -15 to 15. addPrimitive, by contrast, follows the
        // design's middle.
        EXPECT_NEAR((b.minX + b.maxX) / 2, 0, 1e-9);
        EXPECT_EQ(f.doc.selectedIDs(), QSet<QUuid>{ring.id});
        // Unlike addPrimitive, adding the ring leaves the fit request as it was.
        EXPECT_EQ(f.doc.fitRequest(), fits);
        EXPECT_EQ(f.doc.undoDepthUsed(), 1);
    }
}

TEST(LayersControllerTest, StitchVersionRefusesNewObjects)
{
    Fixture f;
    // Raw stitches make the document a stitch version. Set as starting content they take no undo
    // step, so the depth of 0 below speaks for the two add calls alone.
    f.doc.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(QList<StitchPoint>{StitchPoint{0, 0, StitchCommand::stitch, 0}}); }, startingContent);
    LayersController panel(&f.doc, nullptr, {});
    panel.addPrimitive(ShapePrimitive::rectangle);
    panel.addBorderRing();
    EXPECT_TRUE(f.doc.shapes().isEmpty());
    EXPECT_EQ(f.doc.undoDepthUsed(), 0);
    EXPECT_FALSE(panel.canAddObjects());
    EXPECT_EQ(panel.addHelp(), QStringLiteral("Point editing is available for imported DST; add objects in an image project"));
    EXPECT_EQ(panel.listNote(), LayersController::ListNote::stitchVersion);
    EXPECT_FALSE(panel.canDuplicate());
    EXPECT_FALSE(panel.canDelete());
}

TEST(LayersControllerTest, DropsMoveTheNamedObjectBeforeTheTarget)
{
    struct Case {
        const char* name;
        int dragged; // -1: the text is not an identifier of this document
        int target;
        QList<QString> order;
        int undoSteps;
    };
    // The dragged object is taken out and put directly before the target. A dropped on C therefore
    // gives B, A, C: it does not become the last.
    const Case cases[] = {
        {"last before first", 2, 0, {"C", "A", "B"}, 1},
        {"first before last", 0, 2, {"B", "A", "C"}, 1},
        {"onto itself", 1, 1, {"A", "B", "C"}, 0},
        {"not an identifier", -1, 0, {"A", "B", "C"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(abc());
        LayersController panel(&f.doc, nullptr, {});
        // The drop receives plain text, so any text may arrive. What does not name an object of
        // this document must change nothing.
        const QString text = c.dragged < 0 ? QStringLiteral("hello") : f.id(c.dragged).toString(QUuid::WithoutBraces);
        panel.drop(text, f.id(c.target));
        EXPECT_EQ(f.names(), c.order);
        EXPECT_EQ(f.doc.undoDepthUsed(), c.undoSteps);
    }
}

TEST(LayersControllerTest, SourceSectionFollowsTheImage)
{
    Fixture f;
    LayersController panel(&f.doc, nullptr, {});
    EXPECT_EQ(panel.sourceHeading(), QStringLiteral("DESIGN"));
    EXPECT_TRUE(panel.sourceImage().isNull());
    // The unequal sides let the size check below notice a swap of width and height. The pixels of
    // a new QImage are undefined until it is filled.
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    f.doc.edit([&](StitchDocument::Edit& starting) { starting.setImageData(encodedImage(image, "PNG")); }, startingContent);
    // An image alone changes only the caption and the picture; the heading follows once a source
    // name is set.
    EXPECT_EQ(panel.sourceHeading(), QStringLiteral("DESIGN"));
    EXPECT_EQ(panel.sourceCaption(), QStringLiteral("Original image"));
    EXPECT_EQ(panel.sourceImage().size(), QSize(8, 4));
    f.doc.edit([&](StitchDocument::Edit& starting) { starting.setSourceName(QStringLiteral("logo.png")); }, startingContent);
    EXPECT_EQ(panel.sourceHeading(), QStringLiteral("SOURCE ARTWORK"));
    EXPECT_EQ(panel.sourceCaption(), QStringLiteral("logo.png"));
    // Bytes that cannot be decoded give a null image, the same as having none.
    f.doc.edit([&](StitchDocument::Edit& starting) { starting.setImageData(QByteArray("not an image")); }, startingContent);
    EXPECT_TRUE(panel.sourceImage().isNull());
}

// ---- Model ----

TEST(LayersModelTest, RowsFollowSearchAsRowsRemovedAndInsertedNeverAReset)
{
    Fixture f({square(QStringLiteral("Rectangle"), 0, 0, 1), square(QStringLiteral("Ellipse"), 0, 0, 1)});
    LayersModel model(&f.doc);
    int resets = 0;
    int removed = 0;
    // A reset would make an attached view drop its current item and selection, so the search must
    // report the rows that go and come instead.
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    EXPECT_EQ(model.rowCount(), 2);
    model.setSearch(QStringLiteral("REC"));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("Rectangle"));
    EXPECT_EQ(removed, 1);
    f.doc.setSelectedIDs({f.id(0)});
    EXPECT_TRUE(model.index(0).data(LayersModel::SelectedRole).toBool());
    LayerRow(&f.doc, f.doc.shapes()[0]).toggleVisibility(); // same rows, new data
    EXPECT_FALSE(model.index(0).data(LayersModel::VisibleRole).toBool());
    // Still 1 from the search: hiding an object changes the data of its row and must not take the
    // row out and put it back.
    EXPECT_EQ(removed, 1);
    model.setSearch(QStringLiteral("zzz"));
    EXPECT_EQ(model.rowCount(), 0);
    model.setSearch(QString());
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(resets, 0);
}

// An edit reports the rows of the objects its change set names as changed, and of the objects
// whose selection changed; the list stays as it is.
TEST(LayersModelTest, AnEditReportsTheRowsOfTheObjectsItChanged)
{
    // The reported rows are compared as a list, so their order counts and a row reported twice
    // fails the case.
    struct Case {
        const char* name;
        std::function<void(Fixture&)> edit;
        QList<int> rows; // reported as changed
    };
    const QList<Case> cases{
        {"rename", [](Fixture& f) {
             ShapeList shapes = f.doc.shapes();
             // Works on a copy of the list; the document changes only when setShapes hands it back
             // inside an edit.
             shapes.edit(1).name = QStringLiteral("Bee");
             f.doc.edit([&](StitchDocument::Edit& edit) { edit.setShapes(shapes); });
         }, {1}},
        {"move one", [](Fixture& f) {
             ShapeList shapes = f.doc.shapes();
             shapes.edit(2).offsetX += 3;
             f.doc.edit([&](StitchDocument::Edit& edit) { edit.setShapes(shapes); });
         }, {2}},
        {"colour and lock", [](Fixture& f) {
             ShapeList shapes = f.doc.shapes();
             shapes.edit(0).colorHex = QStringLiteral("#123456");
             shapes.edit(1).locked = true;
             f.doc.edit([&](StitchDocument::Edit& edit) { edit.setShapes(shapes); });
         }, {0, 1}},
        {"stitch settings only", [](Fixture& f) {
             ShapeList shapes = f.doc.shapes();
             shapes.edit(0).spacing = 0.6; // not drawn in the row, but changed
             f.doc.edit([&](StitchDocument::Edit& edit) { edit.setShapes(shapes); });
         }, {0}},
        {"selection with an edit", [](Fixture& f) {
             // The batch lives until the end of this lambda and so spans both the edit and the
             // selection. Row 0 is reported for its spacing and row 2 for being selected.
             const StitchDocument::ChangeBatch batch(&f.doc);
             ShapeList shapes = f.doc.shapes();
             shapes.edit(0).spacing = 0.6;
             f.doc.edit([&](StitchDocument::Edit& edit) { edit.setShapes(shapes); });
             f.doc.setSelectedIDs({f.id(2)});
         }, {0, 2}},
    };
    for (const Case& c : cases) {
        Fixture f(abc());
        LayersModel model(&f.doc);
        QList<int> reported;
        int resets = 0;
        QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
            // dataChanged names a range with both ends included, so it is spread out into single
            // rows.
            for (int r = from.row(); r <= to.row(); ++r)
                reported.append(r);
        });
        c.edit(f);
        endTurn(f.doc);
        EXPECT_EQ(reported, c.rows) << c.name;
        EXPECT_EQ(resets, 0) << c.name;
        for (int r = 0; r < model.rowCount(); ++r)
            EXPECT_EQ(model.index(r).data().toString(), f.doc.shapes()[r].name) << c.name;
    }
}

TEST(LayersModelTest, DragCarriesTheIdentifierAndDropsOnlyOntoRows)
{
    Fixture f(abc());
    LayersModel model(&f.doc);
    // mimeData gives a new object that belongs to the caller, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(model.mimeData({model.index(2)}));
    EXPECT_EQ(QUuid::fromString(data->text()), f.id(2));
    // Row 0 with no parent means the gap above the first row, which is refused. Row and column -1
    // with a valid index mean directly onto that row.
    EXPECT_FALSE(model.canDropMimeData(data.get(), Qt::CopyAction, 0, 0, {}));
    EXPECT_TRUE(model.canDropMimeData(data.get(), Qt::CopyAction, -1, -1, model.index(0)));
    QString text;
    QUuid target;
    // The model only passes on the text and the target's identifier; moving the object is up to
    // the handler. This one just records them, so the order stays.
    model.onDrop = [&](const QString& t, const QUuid& id) {
        text = t;
        target = id;
    };
    model.dropMimeData(data.get(), Qt::CopyAction, -1, -1, model.index(0));
    EXPECT_EQ(text, data->text());
    EXPECT_EQ(target, f.id(0));
    EXPECT_EQ(model.rowCount(), 3); // the drop itself removes nothing
}

// ---- Panel widget ----

class LayersPanelTest : public ::testing::Test {
protected:
    // The panel must be on screen first, since isVisible() is false for the children of a window
    // that is not shown. A failed ASSERT here leaves only this helper, not the test that called
    // it.
    void show(LayersPanel& panel)
    {
        panel.resize(225, 640);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    }
};

TEST_F(LayersPanelTest, SearchCountAndClearButton)
{
    Fixture f({square(QStringLiteral("Rectangle"), 0, 0, 10), square(QStringLiteral("Ellipse"), 20, 0, 10)});
    LayersPanel panel(&f.doc, nullptr, {});
    show(panel);
    EXPECT_EQ(panel.countLabel()->text(), QStringLiteral("2"));
    EXPECT_FALSE(panel.clearSearchButton()->isVisible());
    QTest::keyClicks(panel.searchField(), QStringLiteral("REC"));
    EXPECT_EQ(panel.model()->rowCount(), 1);
    // The count is of the objects in the design, not of the matches: one row is listed and the
    // label still says 2.
    EXPECT_EQ(panel.countLabel()->text(), QStringLiteral("2"));
    EXPECT_TRUE(panel.clearSearchButton()->isVisible());
    panel.searchField()->setText(QStringLiteral("nothing"));
    EXPECT_EQ(panel.model()->rowCount(), 0);
    // The empty text is for a design without objects, not for a search that finds none.
    EXPECT_FALSE(panel.emptyText()->isVisible());
    QTest::mouseClick(panel.clearSearchButton(), Qt::LeftButton);
    EXPECT_EQ(panel.model()->rowCount(), 2);
    EXPECT_TRUE(panel.searchField()->text().isEmpty());
    EXPECT_FALSE(panel.clearSearchButton()->isVisible());
}

TEST_F(LayersPanelTest, StatesOfTheListAndActionBar)
{
    Fixture f;
    bool opened = false;
    // The flag turns true only if the button passes on this document's own identifier.
    LayersPanel panel(&f.doc, nullptr, {[&](const QUuid& id) { opened = id == f.doc.id(); }, {}});
    show(panel);
    EXPECT_TRUE(panel.emptyText()->isVisible());
    EXPECT_FALSE(panel.stitchVersionNotice()->isVisible());
    EXPECT_TRUE(panel.addButton()->isEnabled());
    EXPECT_FALSE(panel.duplicateButton()->isEnabled());
    EXPECT_FALSE(panel.deleteButton()->isEnabled());
    EXPECT_TRUE(panel.openWindowButton()->isEnabled());
    EXPECT_TRUE(panel.editableBlock()->isVisible());
    EXPECT_EQ(panel.sourceHeading()->text(), QStringLiteral("DESIGN"));
    QTest::mouseClick(panel.openWindowButton(), Qt::LeftButton);
    EXPECT_TRUE(opened);

    // Even an empty list of raw stitches makes this a stitch version. Its notice then takes the
    // place of the empty text, though the design still has no objects.
    f.doc.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(QList<StitchPoint>{}); }, startingContent);
    endTurn(f.doc);
    EXPECT_TRUE(panel.stitchVersionNotice()->isVisible());
    EXPECT_FALSE(panel.emptyText()->isVisible());
    EXPECT_FALSE(panel.addButton()->isEnabled());
}

TEST_F(LayersPanelTest, ClickingRowsSelectsAndTheEyeHides)
{
    Fixture f(abc());
    LayersPanel panel(&f.doc, nullptr, {});
    show(panel);
    QListView* list = panel.list();
    // visualRect is in viewport coordinates, so the clicks go to the viewport and not to the list
    // itself.
    const QRect second = list->visualRect(panel.model()->index(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(f.doc.selectedIDs(), QSet<QUuid>{f.id(1)});
    const QRect third = list->visualRect(panel.model()->index(2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, third.center());
    EXPECT_EQ(f.doc.selectedIDs(), (QSet<QUuid>{f.id(1), f.id(2)}));

    // The eye shows under the pointer; clicking it hides the object.
    QMouseEvent move(QEvent::MouseMove, QPointF(second.center()), list->viewport()->mapToGlobal(QPointF(second.center())),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // The eye of a visible object appears only under the pointer, so a move comes before the
    // click. sendEvent delivers at once and leaves the event with the caller, so one on the stack
    // will do.
    QCoreApplication::sendEvent(list->viewport(), &move);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, LayerRowDelegate::eyeRect(second, false).center());
    EXPECT_FALSE(f.doc.shapes()[1].visible);
    // The one step is the hiding; the two selecting clicks before it added none.
    EXPECT_EQ(f.doc.undoDepthUsed(), 1);

    // Without a parent nothing else deletes the menu, so the test owns it. It is built after the
    // hiding, which is why its first title is Show.
    std::unique_ptr<QMenu> menu(static_cast<LayersListView*>(list)->menuFor(1, nullptr));
    EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("Show"));
    // The position counts the menu's actions, and separators are actions too. A new entry further
    // up would shift it.
    menu->actions().at(3)->trigger(); // Move earlier
    EXPECT_EQ(f.names(), (QList<QString>{"B", "A", "C"}));
}

} // namespace
