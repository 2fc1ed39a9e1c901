// A notice's change set tells the views what changed: the canvas repaints the area of the
// needle commands and objects it names, the layers list reports the rows it names, and a
// notice of the plan without one repaints the whole canvas.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QPaintEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "Document/StitchDocument.h"
#include "SharedViews/CanvasDesignLayer.h"
#include "SharedViews/StitchSegmentIndex.h"
#include "Workspace/DesignCanvas.h"
#include "Workspace/LayersModel.h"
#include "Support/SamePixels.h"
#include "Support/GeneratedPlan.h"
#include "Support/PaintLog.h"

namespace change_set_refresh_tests {
namespace {

using Field = StitchDocument::Field;
using ContentChange = StitchDocument::ContentChange;

void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

EmbroideryShape box(const QString& name, double x, double y, double size)
{
    EmbroideryShape s;
    s.name = name;
    s.polygonContours = {{{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}}};
    s.colorHex = QStringLiteral("#C8102E");
    return s;
}

// Zigzag rows in three colour blocks, a jump at each row's start, an end.
QList<StitchPoint> plan()
{
    QList<StitchPoint> commands;
    for (int b = 0; b < 3; ++b)
        for (int k = 0; k < 1500; ++k) {
            const StitchCommand c = k == 0 && b > 0 ? StitchCommand::color : k % 150 == 0 ? StitchCommand::jump : StitchCommand::stitch;
            commands.append(StitchPoint{-60 + (k % 150) * 0.8, -45 + b * 30 + (k / 150) * 2.0 + ((k & 1) ? 1.6 : 0), c, b});
        }
    commands.append(StitchPoint{commands.last().x, commands.last().y, StitchCommand::end, 2});
    return commands;
}

ContentChange commandsChange(const StitchList& before, StitchReplacement range)
{
    ContentChange change;
    change.stitches = ContentChange::Commands{before, {range}};
    return change;
}

ContentChange shapesChange(const ContentChange::Shapes& shapes)
{
    ContentChange change;
    change.shapes = shapes;
    return change;
}

ContentChange::Shapes named(QList<ContentChange::ShapeAt> inserted, QList<ContentChange::ShapeAt> removed,
                            QList<ContentChange::ShapeAt> changed, QList<ContentChange::ShapeMove> moved)
{
    return ContentChange::Shapes{ShapeList(), inserted, removed, changed, moved};
}

// Sends the notice the document sends for a change made by `change`, with `set` as its change
// set: the change itself is made without a notice.
void notify(StitchDocument& document, StitchDocument::Fields fields, const ContentChange& set, const std::function<void()>& change)
{
    {
        const QSignalBlocker quiet(&document);
        const StitchDocument::ChangeBatch batch(&document);
        change();
    }
    Q_EMIT document.objectDidChange(fields, set);
}

struct PlanCanvas : ::testing::Test {
    StitchDocument document{QUuid::createUuid(), QStringLiteral("Plan"), {}};
    std::unique_ptr<DesignCanvas> canvas;
    std::unique_ptr<PaintLog> log;

    void SetUp() override
    {
        document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); });
        document.edit(
            [](StitchDocument::Edit& starting) {
                starting.setRawStitches(plan());
                starting.setRawThreadColors({QStringLiteral("#C8102E"), QStringLiteral("#1B5E20"), QStringLiteral("#0D47A1")});
            },
            startingContent);
        document.regenerate();
        document.setMode(CanvasMode::stitches);
        document.setShowRulers(false);
        canvas = std::make_unique<DesignCanvas>(&document);
        canvas->resize(800, 500);
        canvas->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
        settle();
        log = std::make_unique<PaintLog>(canvas.get());
    }
    QRect viewBox(const QRectF& box, int margin) const
    {
        const CanvasTransform t = canvas->currentTransform();
        return QRectF(t.toView(Point2D{box.left(), box.top()}), t.toView(Point2D{box.right(), box.bottom()}))
            .normalized()
            .toAlignedRect()
            .adjusted(-margin, -margin, margin, margin);
    }
    QRegion paintedByTheCanvas() const
    {
        QRegion painted = log->region;
        for (const QWidget* child : canvas->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible())
                painted -= child->geometry();
        return painted;
    }
    QImage onScreen() const
    {
        return canvas->screen()->grabWindow(canvas->winId()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // The document drawn by a canvas of its own, from nothing.
    QImage drawnAfresh()
    {
        DesignCanvas other(&document);
        other.resize(canvas->size());
        other.show();
        settle();
        return other.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
};

// Moving, inserting and deleting needle commands, each notice naming the range replaced: the
// canvas repaints the area of the old and new segments there and nothing else, and shows what
// a canvas drawing the plan afresh shows.
TEST_F(PlanCanvas, ACommandRangeRepaintsTheAreaOfItsOldAndNewSegments)
{
    struct Case {
        const char* name;
        std::function<void(QList<StitchPoint>&)> edit;
        StitchReplacement range;
    };
    const Case cases[] = {
        {"a stitch moved", [](QList<StitchPoint>& c) { c[1210].x += 3, c[1210].y -= 2; }, {1210, 1, 1}},
        {"a trim inserted", [](QList<StitchPoint>& c) { c.insert(2000, StitchPoint{c[1999].x, c[1999].y, StitchCommand::trim, c[1999].colorIndex}); }, {2000, 0, 1}},
        {"a stitch deleted", [](QList<StitchPoint>& c) { c.remove(3333); }, {3333, 1, 0}},
    };
    const int margin = std::max(DesignCanvas::objectMargin, int(std::ceil(CanvasDesignLayer::strokeReach(canvas->currentTransform().scale())))) + 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StitchList before = document.stitches();
        QList<StitchPoint> after = before.toList();
        c.edit(after);
        log->region = QRegion();
        notify(document, {Field::stitches}, commandsChange(before, c.range),
               [&] { GeneratedPlan::arrive(document, after); });
        settle();
        const QRectF oldSegments = *StitchSegmentIndex::segmentsBox(before, c.range.start, c.range.start + c.range.removed);
        const QRectF newSegments = *StitchSegmentIndex::segmentsBox(after, c.range.start, c.range.start + c.range.inserted);
        const QRegion painted = paintedByTheCanvas();
        const QRegion allowed = QRegion(viewBox(oldSegments, margin)) + viewBox(newSegments, margin);
        EXPECT_FALSE(painted.isEmpty());
        EXPECT_TRUE((painted - allowed).isEmpty());
        EXPECT_TRUE((QRegion(viewBox(newSegments, 0)).intersected(canvas->rect()) - painted).isEmpty());
        EXPECT_TRUE((QRegion(viewBox(oldSegments, 0)).intersected(canvas->rect()) - painted).isEmpty());
        EXPECT_LT(painted.boundingRect().width() * painted.boundingRect().height(), canvas->width() * canvas->height() / 4);
        EXPECT_TRUE(samePixels(onScreen(), drawnAfresh()));
    }
}

// Selecting another needle command (a click in point editing) repaints the old and the new
// command's marks and nothing else, over the plan and over the artwork alike.
TEST_F(PlanCanvas, AnotherSelectedCommandRepaintsOnlyTheTwoMarks)
{
    struct Case {
        const char* name;
        CanvasMode mode;
        std::optional<qsizetype> from, to;
    };
    const Case cases[] = {
        {"one command for another", CanvasMode::stitches, 1210, 3333},
        {"the first selected", CanvasMode::stitches, std::nullopt, 2000},
        {"the selection cleared", CanvasMode::stitches, 700, std::nullopt},
        {"one for another over the artwork", CanvasMode::artwork, 40, 4400},
    };
    const int margin = DesignCanvas::objectMargin + 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        document.setMode(c.mode);
        document.setSelectedStitch(c.from);
        settle();
        log->region = QRegion();
        document.setSelectedStitch(c.to);
        settle();
        QRegion allowed;
        for (const std::optional<qsizetype>& index : {c.from, c.to})
            if (index) {
                const StitchPoint& p = document.stitches()[*index];
                allowed += viewBox(QRectF(p.x, p.y, 0, 0), margin);
            }
        const QRegion painted = paintedByTheCanvas();
        EXPECT_FALSE(painted.isEmpty());
        EXPECT_TRUE((painted - allowed).isEmpty());
        // Each mark is a few points across, wherever the two stand.
        qsizetype area = 0;
        for (const QRect& r : painted)
            area += qsizetype(r.width()) * r.height();
        EXPECT_LT(area, canvas->width() * canvas->height() / 100);
        EXPECT_TRUE(samePixels(onScreen(), drawnAfresh()));
    }
}

// A notice naming the plan marked whole (a plan generated, a design opened) repaints the whole
// view.
TEST_F(PlanCanvas, ThePlanMarkedWholeRepaintsTheWholeView)
{
    QList<StitchPoint> after = document.stitches().toList();
    after[1500].x += 1;
    log->region = QRegion();
    ContentChange whole;
    whole.whole = Field::stitches;
    notify(document, {Field::stitches}, whole, [&] { GeneratedPlan::arrive(document, after); });
    settle();
    EXPECT_TRUE((QRegion(canvas->rect()) - log->region).isEmpty());
    EXPECT_TRUE(samePixels(onScreen(), drawnAfresh()));
}

// ---- Objects ---------------------------------------------------------------------------

struct Objects : ::testing::Test {
    StitchDocument document{QUuid::createUuid(), QStringLiteral("Objects"),
                            {box(QStringLiteral("A"), -60, -20, 20), box(QStringLiteral("B"), -10, -10, 20),
                             box(QStringLiteral("C"), 40, 0, 20)}};
    void SetUp() override { document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); }); }
    // The shapes become `shapes` in one edit; the notice carries `set` (its `before` filled in).
    void replaceShapes(const ShapeList& shapes, ContentChange::Shapes set)
    {
        set.before = document.shapes();
        notify(document, {Field::shapes}, shapesChange(set), [&] {
            document.edit([&](StitchDocument::Edit& edit) { edit.setShapes(shapes); });
        });
    }
    ShapeList shapesWith(const std::function<void(QList<EmbroideryShape>&)>& change) const
    {
        QList<EmbroideryShape> list;
        for (const EmbroideryShape& s : document.shapes())
            list.append(s);
        change(list);
        return ShapeList(list);
    }
};

// The canvas repaints the boxes of the shapes the change set names: here it names a shape
// that did not change as well, and leaves out the moved shape's neighbours that a comparison
// of the lists would repaint.
TEST_F(Objects, TheCanvasRepaintsTheShapesTheChangeSetNames)
{
    document.setMode(CanvasMode::artwork);
    document.setShowRulers(false);
    DesignCanvas canvas(&document);
    canvas.resize(800, 500);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    settle();
    PaintLog log(&canvas);
    const auto viewOf = [&canvas](const EmbroideryShape& s) {
        const CanvasTransform t = canvas.currentTransform();
        const Bounds2D b = s.bounds();
        return QRectF(t.toView(Point2D{b.minX, b.minY}), t.toView(Point2D{b.maxX, b.maxY})).normalized().toAlignedRect();
    };
    const QList<EmbroideryShape> shown{document.shapes()[0], document.shapes()[1], document.shapes()[2]};

    // B changed (moved right); the set names C too.
    replaceShapes(shapesWith([](QList<EmbroideryShape>& s) { s[1].polygonContours[0][0].x += 4; }),
                  named({}, {}, {{shown[1].id, 1}, {shown[2].id, 2}}, {}));
    settle();
    EXPECT_TRUE((QRegion(viewOf(shown[2])) - log.region).isEmpty());
    EXPECT_TRUE((QRegion(viewOf(document.shapes()[1])) - log.region).isEmpty());
    EXPECT_FALSE(log.region.intersects(viewOf(shown[0])));

    // A moved to the top: only its own box.
    log.region = QRegion();
    replaceShapes(shapesWith([](QList<EmbroideryShape>& s) { s.move(0, 2); }), named({}, {}, {}, {{shown[0].id, 0, 2}}));
    settle();
    EXPECT_TRUE((QRegion(viewOf(shown[0])) - log.region).isEmpty());
    EXPECT_FALSE(log.region.intersects(viewOf(document.shapes()[0])));
    EXPECT_FALSE(log.region.intersects(viewOf(document.shapes()[1])));
}

// Edits in one notice repaint the boxes their composed change set names; objects marked
// whole repaint the whole view, never a comparison of the lists.
TEST_F(Objects, TheCanvasRepaintsComposedEditsByTheirBoxesAndObjectsMarkedWholeWhole)
{
    document.setMode(CanvasMode::artwork);
    document.setShowRulers(false);
    DesignCanvas canvas(&document);
    canvas.resize(800, 500);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    document.setSelectedIDs({document.shapes()[1].id});
    settle();
    PaintLog log(&canvas);
    const auto viewOf = [&canvas](const EmbroideryShape& s) {
        const CanvasTransform t = canvas.currentTransform();
        const Bounds2D b = s.bounds();
        return QRectF(t.toView(Point2D{b.minX, b.minY}), t.toView(Point2D{b.maxX, b.maxY})).normalized().toAlignedRect();
    };
    const EmbroideryShape b = document.shapes()[1];
    {
        const StitchDocument::ChangeBatch batch(&document);
        document.nudge(4, 0);
        document.nudge(0, 3);
    }
    settle();
    EXPECT_TRUE((QRegion(viewOf(b)) - log.region).isEmpty());
    EXPECT_TRUE((QRegion(viewOf(document.shapes()[1])) - log.region).isEmpty());
    EXPECT_FALSE(log.region.intersects(viewOf(document.shapes()[0])));
    EXPECT_FALSE(log.region.intersects(viewOf(document.shapes()[2])));

    log.region = QRegion();
    ContentChange whole;
    whole.whole = Field::shapes;
    notify(document, {Field::shapes}, whole, [this] {
        document.edit([this](StitchDocument::Edit& edit) {
            edit.setShapes(shapesWith([](QList<EmbroideryShape>& s) { s[0].polygonContours[0][0].x -= 2; }));
        });
    });
    settle();
    EXPECT_TRUE((QRegion(canvas.rect()) - log.region).isEmpty());
}

// The layers list reports exactly the rows the change set names: inserted, removed, moved and
// changed, with no reset.
TEST_F(Objects, TheLayersListReportsTheRowsTheChangeSetNames)
{
    LayersModel model(&document);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    const auto names = [&model] {
        QStringList list;
        for (int r = 0; r < model.rowCount(); ++r)
            list << model.index(r).data().toString();
        return list;
    };
    const auto clear = [&] {
        for (QSignalSpy* spy : {&inserted, &removed, &moved, &changed})
            spy->clear();
    };
    const auto rowsOf = [](const QSignalSpy& spy, int first, int last) {
        std::set<int> rows;
        for (const QList<QVariant>& s : spy)
            for (int r = s[first].toInt(); r <= s[last].toInt(); ++r)
                rows.insert(r);
        return rows;
    };
    const auto changedRows = [&changed] {
        std::set<int> rows;
        for (const QList<QVariant>& s : changed)
            for (int r = s[0].toModelIndex().row(); r <= s[1].toModelIndex().row(); ++r)
                rows.insert(r);
        return rows;
    };

    // Inserted at 1.
    const EmbroideryShape added = box(QStringLiteral("N"), 0, 30, 5);
    replaceShapes(shapesWith([&](QList<EmbroideryShape>& s) { s.insert(1, added); }), named({{added.id, 1}}, {}, {}, {}));
    EXPECT_EQ(names(), (QStringList{"A", "N", "B", "C"}));
    EXPECT_EQ(rowsOf(inserted, 1, 2), std::set<int>{1});
    EXPECT_TRUE(removed.isEmpty() && moved.isEmpty() && changed.isEmpty());

    // Moved: C to the front.
    clear();
    const QUuid c = document.shapes()[3].id;
    replaceShapes(shapesWith([](QList<EmbroideryShape>& s) { s.move(3, 0); }), named({}, {}, {}, {{c, 3, 0}}));
    EXPECT_EQ(names(), (QStringList{"C", "A", "N", "B"}));
    EXPECT_EQ(moved.count(), 1);
    EXPECT_TRUE(inserted.isEmpty() && removed.isEmpty() && changed.isEmpty());

    // Changed: B renamed; the set names A as well.
    clear();
    const QUuid a = document.shapes()[1].id;
    const QUuid b = document.shapes()[3].id;
    replaceShapes(shapesWith([](QList<EmbroideryShape>& s) { s[3].name = QStringLiteral("B2"); }), named({}, {}, {{a, 1}, {b, 3}}, {}));
    EXPECT_EQ(names(), (QStringList{"C", "A", "N", "B2"}));
    EXPECT_EQ(changedRows(), (std::set<int>{1, 3}));
    EXPECT_TRUE(inserted.isEmpty() && removed.isEmpty() && moved.isEmpty());

    // Removed: N.
    clear();
    replaceShapes(shapesWith([](QList<EmbroideryShape>& s) { s.removeAt(2); }), named({}, {{added.id, 2}}, {}, {}));
    EXPECT_EQ(names(), (QStringList{"C", "A", "B2"}));
    EXPECT_EQ(rowsOf(removed, 1, 2), std::set<int>{2});
    EXPECT_TRUE(inserted.isEmpty() && moved.isEmpty() && changed.isEmpty());

    // Changed where they stand while the list is searched: an object still found changes its
    // row, with the row of an object selected in the same notice; a renamed object the search
    // now finds comes in as a row.
    model.setSearch(QStringLiteral("B"));
    EXPECT_EQ(names(), (QStringList{"B2"}));
    clear();
    const QUuid b2 = document.shapes()[2].id;
    {
        ContentChange::Shapes set = named({}, {}, {{b2, 2}}, {});
        set.before = document.shapes();
        notify(document, {Field::shapes, Field::selectedIDs}, shapesChange(set), [&] {
            document.edit([&](StitchDocument::Edit& edit) {
                edit.setShapes(shapesWith([](QList<EmbroideryShape>& s) { s[2].name = QStringLiteral("B3"); }));
            });
            document.setSelectedIDs({b2});
        });
    }
    EXPECT_EQ(names(), (QStringList{"B3"}));
    EXPECT_EQ(changedRows(), (std::set<int>{0}));
    EXPECT_TRUE(model.index(0).data(LayersModel::SelectedRole).toBool());
    EXPECT_TRUE(inserted.isEmpty() && removed.isEmpty() && moved.isEmpty());
    clear();
    replaceShapes(shapesWith([](QList<EmbroideryShape>& s) { s[1].name = QStringLiteral("AB"); }), named({}, {}, {{a, 1}}, {}));
    EXPECT_EQ(names(), (QStringList{"AB", "B3"}));
    EXPECT_EQ(rowsOf(inserted, 1, 2), std::set<int>{0});
    EXPECT_TRUE(removed.isEmpty() && moved.isEmpty());
    EXPECT_EQ(reset.count(), 0);
}

// The layers list takes the objects whole only when the notice marks them whole: edits in one
// notice, composed, keep every row where it is and report the rows they name.
TEST_F(Objects, TheLayersListResetsOnlyForObjectsMarkedWhole)
{
    LayersModel model(&document);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    const auto names = [&model] {
        QStringList list;
        for (int r = 0; r < model.rowCount(); ++r)
            list << model.index(r).data().toString();
        return list;
    };
    const auto documentNames = [this] {
        QStringList list;
        for (const EmbroideryShape& s : document.shapes())
            list << s.name;
        return list;
    };
    struct Case {
        const char* name;
        std::function<void()> act;
        int resets;
    };
    const QList<Case> cases{
        {"two nudges in one notice",
         [this] {
             const StitchDocument::ChangeBatch batch(&document);
             document.setSelectedIDs({document.shapes()[1].id});
             document.nudge(1, 0);
             document.nudge(0, 1);
         },
         0},
        {"an object added, renamed and moved to the bottom in one notice",
         [this] {
             const StitchDocument::ChangeBatch batch(&document);
             document.addCentred(box(QStringLiteral("N"), 0, 30, 5));
             document.editSelected([](EmbroideryShape& s) { s.name = QStringLiteral("N2"); });
             document.reorderLayer(document.shapes().last().id, document.shapes().first().id);
         },
         0},
        {"an object deleted and the deletion undone",
         [this] {
             const StitchDocument::ChangeBatch batch(&document);
             document.setSelectedIDs({document.shapes()[2].id});
             document.deleteSelection();
             document.undo();
         },
         0},
        {"the same objects, marked whole",
         [this] {
             ContentChange whole;
             whole.whole = Field::shapes;
             notify(document, {Field::shapes}, whole, [this] {
                 document.edit([this](StitchDocument::Edit& edit) {
                     edit.setShapes(shapesWith([](QList<EmbroideryShape>& s) { s[0].name = QStringLiteral("A2"); }));
                 });
             });
         },
         1},
        {"a project applied", [this] {
             ProjectFile project = document.projectFile(false);
             project.shapes = ShapeList{box(QStringLiteral("P"), 0, 0, 5)};
             document.applyProject(project, false);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset.clear();
        c.act();
        settle();
        EXPECT_EQ(reset.count(), c.resets);
        EXPECT_EQ(names(), documentNames());
    }
}

} // namespace
} // namespace change_set_refresh_tests
