// Each view refreshes for the document fields it shows and for nothing else: the canvas
// repaints the part of the picture a change moved, the layers list reports rows inserted,
// removed and moved, and a notice of a field a view does not show leaves it as it was.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPaintEvent>
#include <QRandomGenerator>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "Document/StitchDocument.h"
#include "Workspace/DesignCanvas.h"
#include "Workspace/LayersModel.h"
#include "Workspace/LayersPanel.h"
#include "Workspace/StitchSimulator.h"
#include "Workspace/WorkspaceStrips.h"
#include "Support/DocumentNotices.h"
#include "Support/LayoutRequestLog.h"
#include "Support/SamePixels.h"
#include "Support/PaintLog.h"

namespace view_refresh_tests {
namespace {

using Field = StitchDocument::Field;

EmbroideryShape box(const QString& name, double x, double y, double size)
{
    EmbroideryShape s;
    s.name = name;
    s.polygonContours = {{{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}}};
    s.colorHex = QStringLiteral("#C8102E");
    return s;
}

// Runs the notice and everything the views posted in answer, the repaints included.
void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// ---- Canvas ----------------------------------------------------------------------------

struct ShownCanvas : ::testing::Test {
    StitchDocument document{QUuid::createUuid(), QStringLiteral("Canvas"),
                            {box(QStringLiteral("Left"), -60, -20, 20), box(QStringLiteral("Middle"), -10, -10, 20),
                             box(QStringLiteral("Right"), 40, 0, 20)}};
    std::unique_ptr<DesignCanvas> canvas;
    std::unique_ptr<PaintLog> log;

    void SetUp() override
    {
        document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); });
        document.setMode(CanvasMode::artwork);
        document.setShowRulers(false);
        canvas = std::make_unique<DesignCanvas>(&document);
        canvas->resize(800, 500);
        canvas->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
        // The first plan repaints the canvas when it arrives, which may be late on a busy machine.
        waitForPlan();
        log = std::make_unique<PaintLog>(canvas.get());
    }
    // The view box of a shape as the canvas shows it now, `outset` millimetres wider on each side.
    QRect viewBox(const EmbroideryShape& shape, double outset = 0) const
    {
        const CanvasTransform t = canvas->currentTransform();
        const Bounds2D b = shape.bounds();
        return QRectF(t.toView(Point2D{b.minX - outset, b.minY - outset}), t.toView(Point2D{b.maxX + outset, b.maxY + outset}))
            .normalized()
            .toAlignedRect();
    }
    // The plan asked for by an edit has arrived and the views have taken it.
    void waitForPlan()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !document.isGenerating(); }, 10000));
        settle();
    }
    // What the canvas painted itself, without the parts under the overlay's cards that changed.
    QRegion paintedByTheCanvas() const
    {
        QRegion painted = log->region;
        for (const QWidget* child : canvas->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible())
                painted -= child->geometry();
        return painted;
    }
    // The pixels on screen (the backing store the repaints went to).
    QImage onScreen() const
    {
        return canvas->screen()->grabWindow(canvas->winId()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    QImage freshlyDrawn() const { return canvas->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); }
};

TEST_F(ShownCanvas, ANoticeOfAFieldItDoesNotDrawPaintsNothing)
{
    for (const Field field : {Field::lastRecoveryDate, Field::isDirty, Field::name, Field::inspectorTab,
                              Field::playbackSpeed, Field::showVersions, Field::canUndo, Field::options}) {
        ASSERT_FALSE(DesignCanvas::drawnFields.contains(field));
        log->clear();
        assignOnly(document, field);
        settle();
        EXPECT_EQ(log->paints, 0) << "field " << int(field);
    }
}

TEST_F(ShownCanvas, AMovedSelectionRepaintsItsOldAndNewBoxesAndTheViewFieldsTheWholeView)
{
    document.setSelectedIDs({document.shapes()[1].id});
    settle();
    // The selection outline stands 0.7 mm outside the shape; handles and strokes reach a few
    // points further.
    const QRect before = viewBox(document.shapes()[1]);
    const QRect reachBefore = viewBox(document.shapes()[1], 0.7);
    log->clear();
    document.nudge(12, 4);
    settle();
    const QRect after = viewBox(document.shapes()[1]);
    const QRect reachAfter = viewBox(document.shapes()[1], 0.7);
    ASSERT_NE(before, after);
    const QRegion painted = paintedByTheCanvas();
    // Both boxes, and nothing beyond them but the margin for outlines and handles.
    const int margin = DesignCanvas::objectMargin + 1;
    const QRegion allowed = QRegion(reachBefore.adjusted(-margin, -margin, margin, margin))
        + reachAfter.adjusted(-margin, -margin, margin, margin);
    EXPECT_TRUE((painted - allowed).isEmpty()) << [&] {
        QString text;
        for (const QRect& r : painted)
            text += QStringLiteral("(%1,%2 %3x%4) ").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        for (const QRect& r : allowed)
            text += QStringLiteral("[%1,%2 %3x%4] ").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        return text.toStdString();
    }();
    EXPECT_TRUE((QRegion(before) - painted).isEmpty());
    EXPECT_TRUE((QRegion(after) - painted).isEmpty());
    // The neighbours were not painted.
    EXPECT_FALSE(painted.intersects(viewBox(document.shapes()[0])));
    EXPECT_FALSE(painted.intersects(viewBox(document.shapes()[2])));
    // The screen shows what a whole repaint shows.
    EXPECT_TRUE(samePixels(onScreen(), freshlyDrawn()));

    // A selection that changes repaints the boxes of the shapes it takes and leaves.
    waitForPlan();
    log->clear();
    document.setSelectedIDs({document.shapes()[2].id});
    endTurn(document);
    settle();
    const QRegion selected = paintedByTheCanvas();
    EXPECT_TRUE((QRegion(viewBox(document.shapes()[2])) - selected).isEmpty());
    EXPECT_TRUE((QRegion(after) - selected).isEmpty());
    EXPECT_FALSE(selected.intersects(viewBox(document.shapes()[0]))) << [&] {
        QString text;
        for (const QRect& r : selected)
            text += QStringLiteral("(%1,%2 %3x%4) ").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        const QRect b = viewBox(document.shapes()[0]);
        text += QStringLiteral("[%1,%2 %3x%4] ").arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height());
        return text.toStdString();
    }();
    EXPECT_TRUE(samePixels(onScreen(), freshlyDrawn()));

    // The grid and the zoom change every pixel of the view.
    for (const Field field : {Field::showGrid, Field::zoom}) {
        log->clear();
        assignOnly(document, field);
        settle();
        EXPECT_TRUE((QRegion(canvas->rect()) - log->region).isEmpty()) << "field " << int(field);
        EXPECT_TRUE(samePixels(onScreen(), freshlyDrawn())) << "field " << int(field);
    }
}

TEST_F(ShownCanvas, AMarqueeRepaintsWhatItCoveredAndCovers)
{
    const CanvasTransform t = canvas->currentTransform();
    CanvasController& c = *canvas->controller();
    const QPointF start = t.toView(Point2D{-70, -35});
    c.dragChanged(start, QPointF(0, 0), false, t);
    settle();
    for (const QPointF step : {QPointF(60, 40), QPointF(120, 70), QPointF(40, 20)}) {
        log->clear();
        c.dragChanged(start + step, step, false, t);
        settle();
        const QRect reach = QRectF(start, start + QPointF(120, 70)).toAlignedRect();
        const int margin = DesignCanvas::objectMargin + 1;
        EXPECT_GT(log->paints, 0);
        EXPECT_TRUE((paintedByTheCanvas() - reach.adjusted(-margin, -margin, margin, margin)).isEmpty());
        EXPECT_TRUE(samePixels(onScreen(), freshlyDrawn()));
    }
    c.finishDrag(false);
    settle();
    EXPECT_TRUE(samePixels(onScreen(), freshlyDrawn()));
}

// ---- Layers ----------------------------------------------------------------------------

QList<EmbroideryShape> sixBoxes()
{
    QList<EmbroideryShape> shapes;
    for (const char* name : {"A", "B", "C", "D", "E", "F"})
        shapes.append(box(QString::fromLatin1(name), double(shapes.size()) * 12.0, 0, 10));
    return shapes;
}

struct LayersFixture : ::testing::Test {
    StitchDocument document{QUuid::createUuid(), QStringLiteral("Layers"), sixBoxes()};
    void SetUp() override
    {
        document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); });
    }
    QUuid id(const QString& name) const
    {
        for (const EmbroideryShape& s : document.shapes())
            if (s.name == name)
                return s.id;
        return {};
    }
    void replaceShapes(const std::function<void(ShapeList&)>& change)
    {
        document.edit([&change](StitchDocument::Edit& edit) {
            ShapeList shapes = edit.shapes();
            change(shapes);
            edit.setShapes(std::move(shapes));
        });
    }
    static QStringList rows(const QAbstractItemModel& model)
    {
        QStringList names;
        for (int r = 0; r < model.rowCount(); ++r)
            names << model.index(r, 0).data().toString();
        return names;
    }
    QStringList documentNames() const
    {
        QStringList names;
        for (const EmbroideryShape& s : document.shapes())
            names << s.name;
        return names;
    }
};

// An object changed where it stands repaints its own row and no other, and the list keeps
// its rows where they were.
TEST_F(LayersFixture, AChangedObjectRepaintsItsOwnRow)
{
    LayersPanel panel(&document, nullptr, {});
    panel.resize(240, 500);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    settle();
    QAbstractItemView* list = panel.list();
    LayersModel* model = panel.model();
    const QRect rowB = list->visualRect(model->index(model->rowOf(id(QStringLiteral("B")))));
    const QRect rowD = list->visualRect(model->index(model->rowOf(id(QStringLiteral("D")))));
    PaintLog log(list->viewport());
    document.setSelectedIDs({id(QStringLiteral("B"))});
    document.editSelected([](EmbroideryShape& s) { s.name = QStringLiteral("B2"); });
    settle();
    EXPECT_EQ(rows(*model), (QStringList{"A", "B2", "C", "D", "E", "F"}));
    EXPECT_TRUE((QRegion(rowB) - log.region).isEmpty());
    EXPECT_FALSE(log.region.intersects(rowD));
    EXPECT_EQ(list->visualRect(model->index(1)), rowB);
}

TEST_F(LayersFixture, TheListKeepsItsCurrentRowAndSelectionAcrossAddsRemovesAndMoves)
{
    LayersPanel panel(&document, nullptr, {});
    panel.resize(240, 500);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QAbstractItemView* list = panel.list();
    LayersModel* model = panel.model();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    int resets = 0;
    QObject::connect(model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    // The current row, and a row held as Qt holds a view's selection (a persistent index).
    const QUuid current = id(QStringLiteral("C"));
    list->setCurrentIndex(model->index(model->rowOf(current)));
    const QPersistentModelIndex held(model->index(model->rowOf(id(QStringLiteral("E")))));
    document.setSelectedIDs({current, id(QStringLiteral("E"))});
    endTurn(document);
    const auto shownCurrent = [&] { return list->currentIndex().data(LayersModel::IdRole).toUuid(); };
    const auto shownSelection = [&] {
        QSet<QUuid> ids;
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r).data(LayersModel::SelectedRole).toBool())
                ids.insert(model->index(r).data(LayersModel::IdRole).toUuid());
        return ids;
    };
    const QSet<QUuid> selection{current, id(QStringLiteral("E"))};
    ASSERT_EQ(shownSelection(), selection);

    struct Change {
        const char* name;
        std::function<void()> make;
    };
    const QList<Change> changes{
        {"an object added above", [this] { replaceShapes([](ShapeList& s) { s.insert(0, box(QStringLiteral("New"), 0, 20, 5)); }); }},
        {"an object added at the end", [this] { document.addCentred(box(QStringLiteral("Last"), 0, 30, 5)); }},
        {"another row removed", [this] { replaceShapes([this](ShapeList& s) { s.removeAt(documentNames().indexOf(QStringLiteral("A"))); }); }},
        {"the current row moved up", [this, current] { document.moveLayer(current, -1); }},
        {"another row moved past it", [this] { document.reorderLayer(id(QStringLiteral("F")), id(QStringLiteral("B"))); }},
        {"a row moved to the end",
         [this] { replaceShapes([this](ShapeList& s) { s.move(documentNames().indexOf(QStringLiteral("B")), s.size() - 1); }); }},
    };
    for (const Change& change : changes) {
        change.make();
        settle();
        EXPECT_EQ(rows(*model), documentNames()) << change.name;
        EXPECT_EQ(shownCurrent(), current) << change.name;
        EXPECT_EQ(shownSelection(), document.selectedIDs()) << change.name;
        EXPECT_EQ(held.data(LayersModel::IdRole).toUuid(), id(QStringLiteral("E"))) << change.name;
    }
    EXPECT_EQ(resets, 0);
}

TEST_F(LayersFixture, RowSignalsFollowAnyEditAndAWholeNewListResets)
{
    LayersModel model(&document);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    // Random insertions, removals and moves of a few rows at once, with and without a search;
    // every other round as several edits in one notice.
    QRandomGenerator random(67);
    int added = 0;
    for (int round = 0; round < 120; ++round) {
        if (round == 60)
            model.setSearch(QStringLiteral("1"));
        const auto change = [&](ShapeList& s) {
            const int kind = int(random.bounded(3));
            if (kind == 0 || s.size() < 3)
                s.insert(random.bounded(int(s.size()) + 1), box(QStringLiteral("N%1").arg(++added), 0, 0, 4));
            else if (kind == 1)
                s.removeAt(random.bounded(int(s.size())));
            else
                s.move(random.bounded(int(s.size())), random.bounded(int(s.size())));
        };
        const int edits = 1 + int(random.bounded(4));
        if (round % 2 == 0) {
            replaceShapes([&](ShapeList& s) {
                for (int e = 0; e < edits; ++e)
                    change(s);
            });
        } else {
            const StitchDocument::ChangeBatch batch(&document);
            for (int e = 0; e < edits; ++e)
                replaceShapes(change);
        }
        QStringList expected;
        for (const QString& name : documentNames())
            if (model.search().isEmpty() || name.contains(model.search()))
                expected << name;
        ASSERT_EQ(rows(model), expected) << "round " << round;
    }
    EXPECT_EQ(resets, 0);

    // A design of other objects altogether: the old rows go and the new ones come, in one run each.
    QList<EmbroideryShape> other;
    for (int i = 0; i < 4 * LayersModel::maximumRowSignals; ++i)
        other.append(box(QStringLiteral("O1-%1").arg(i), 0, 0, 4));
    replaceShapes([&other](ShapeList& s) { s = ShapeList(other); });
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(rows(model).size(), other.size());
    // Every other row removed is more runs than signals are worth: the list resets.
    replaceShapes([](ShapeList& s) {
        for (qsizetype i = s.size() - 1; i >= 0; i -= 2)
            s.removeAt(i);
    });
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(rows(model), documentNames());
}

TEST_F(LayersFixture, ANoticeOfAFieldTheListDoesNotShowChangesNoRow)
{
    LayersModel model(&document);
    int reports = 0;
    const auto count = [&reports] { ++reports; };
    QObject::connect(&model, &QAbstractItemModel::dataChanged, count);
    QObject::connect(&model, &QAbstractItemModel::modelReset, count);
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, count);
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, count);
    QObject::connect(&model, &QAbstractItemModel::rowsMoved, count);
    for (const Field field : {Field::lastRecoveryDate, Field::zoom, Field::isDirty, Field::options})
        assignOnly(document, field);
    EXPECT_EQ(reports, 0);
    // Only the rows whose selection changed are reported.
    QList<int> reported;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&reported](const QModelIndex& from, const QModelIndex& to) {
        for (int r = from.row(); r <= to.row(); ++r)
            reported << r;
    });
    document.setSelectedIDs({id(QStringLiteral("B")), id(QStringLiteral("E"))});
    endTurn(document);
    EXPECT_EQ(reported, (QList<int>{1, 4}));
}

// ---- Playback bar and version bar -------------------------------------------------------

// A label left showing a stale text shows it until a field the view shows changes: the
// notices of the other fields never reach the view's refresh.
TEST(ViewNotices, BarsRefreshOnlyForTheFieldsTheyShow)
{
    StitchDocument document(QUuid::createUuid(), QStringLiteral("Bars"), {box(QStringLiteral("A"), 0, 0, 10)});
    document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); });
    QTimer timer;
    StitchSimulator simulator(&document, &timer);
    VersionBarView versions(&document);
    struct Case {
        const char* view;
        QLabel* label;
        StitchDocument::Fields shown;
        std::function<void()> assignShown;
    };
    const QList<Case> cases{
        {"playback bar", simulator.counter(), StitchSimulator::shownFields,
         [&document] {
             document.setStitchProgress(0.5);
             endTurn(document);
         }},
        {"version bar", versions.modeLabel(), VersionBarView::shownFields,
         [&document] {
             document.setLastRecoveryDate(Timestamp::now());
             endTurn(document);
         }},
    };
    for (const Case& c : cases) {
        const QString shown = c.label->text();
        c.label->setText(QStringLiteral("stale"));
        for (const Field field : {Field::zoom, Field::showGrid, Field::inspectorTab, Field::isDirty, Field::options}) {
            ASSERT_FALSE(c.shown.contains(field)) << c.view;
            assignOnly(document, field);
        }
        EXPECT_EQ(c.label->text(), QStringLiteral("stale")) << c.view;
        c.assignShown();
        EXPECT_EQ(c.label->text(), shown) << c.view;
    }
}

// Every edit turns the status bar's state to updating and its plan back to ready: the bar
// shows each state without a new layout of what holds it, and the counts beside the state
// stay where they were.
TEST(ViewNotices, TheStatusBarsStateChangesLayOutNothingAroundIt)
{
    StitchDocument document(QUuid::createUuid(), QStringLiteral("Bar"), {box(QStringLiteral("A"), 0, 0, 10)});
    document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); });
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->addStretch(1);
    auto* bar = new StatusBarView(&document, &window);
    column->addWidget(bar);
    window.resize(900, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    LayoutRequestLog log;
    window.installEventFilter(&log);
    bar->installEventFilter(&log);
    const auto places = [bar] {
        QList<QRect> rects;
        for (const QLabel* label : bar->findChildren<QLabel*>())
            rects << label->geometry();
        return rects;
    };
    const QList<QRect> before = places();
    const QList<std::pair<const char*, std::function<void()>>> states{
        {"Updating", [&] { document.setIsGenerating(true); }},
        {"Needs attention", [&] { document.setGenerationError(QStringLiteral("Too dense")); }},
        {"Ready",
         [&] {
             document.setGenerationError(std::nullopt);
             document.setIsGenerating(false);
         }},
    };
    for (const auto& [text, change] : states) {
        change();
        endTurn(document);
        settle();
        EXPECT_TRUE(bar->text().startsWith(QString::fromUtf8(text))) << bar->text().toStdString();
        EXPECT_EQ(log.requests, 0) << text;
        EXPECT_EQ(places(), before) << text;
    }
}

} // namespace
} // namespace view_refresh_tests
