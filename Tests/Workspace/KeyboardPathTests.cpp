// The main jobs with the keyboard alone, in the real window: Tab walks the window as it reads
// (toolbar, tab bar, layers, canvas column, inspector, status bar), the arrows select in the
// layers list, the inspector's tabs are chosen with Space and the arrows, the canvas keeps its
// keys, and the export starts from its menu key. Every key goes to the widget that has the
// focus, as the keyboard sends it.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "Document/ProjectFile.h"
#include "Inspector/InspectorPanel.h"
#include "Platform/UI/Theme.h"
#include "ProductionWindows/ExportReview.h"
#include "Support/LaunchedWindow.h"
#include "Support/ShownSheet.h"
#include "Support/SquareShape.h"
#include "Support/Waiting.h"
#include "Support/PaintLog.h"
#include "Workspace/DesignCanvas.h"
#include "Workspace/DocumentTabBar.h"
#include "Workspace/EditorArea.h"
#include "Workspace/LayersPanel.h"
#include "Workspace/WorkspaceActions.h"
#include "Workspace/WorkspaceStrips.h"
#include "Workspace/WorkspaceWindow.h"

namespace keyboard_path_tests {
namespace {

class KeyboardPath : public LaunchedWindow {
protected:
    std::shared_ptr<StoreClock> storeClock() const override { return std::make_shared<HeldClock>(); }
    void SetUp() override
    {
        LaunchedWindow::SetUp();
        if (HasFatalFailure())
            return;
        // A design of three squares in a row, opened from its file.
        const QString file = QDir(dir.path()).filePath(QStringLiteral("Three.corvelloproject"));
        ProjectFile project;
        project.name = QStringLiteral("Three");
        for (const auto& [name, x] : {std::pair{"Left", 0.0}, std::pair{"Middle", 15.0}, std::pair{"Right", 30.0}}) {
            EmbroideryShape shape = SquareShape::square(x, 0, 10);
            shape.name = QString::fromLatin1(name);
            project.shapes.append(shape);
        }
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(project.encoded()) > 0);
        f.close();
        VantorStore* store = app->store();
        store->open(QUrl::fromLocalFile(file));
        ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return !store->isOpening() && window->document() && window->document()->fileURL() == file; },
                                                TestWaiting::generousMS));
        doc = window->document();
        ASSERT_EQ(doc->shapes().size(), 3);
        ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return !doc->isGenerating() && !doc->stitches().isEmpty(); },
                                                TestWaiting::generousMS));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        editor = window->editorArea();
        layers = static_cast<LayersPanel*>(editor->layersColumn());
        inspector = static_cast<InspectorPanel*>(editor->inspectorColumn());
        ASSERT_TRUE(layers && inspector);
    }

    // The widget the keyboard types into: the focused one, else the window.
    QWidget* focused() const { return QApplication::focusWidget() ? QApplication::focusWidget() : window; }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(focused(), Qt::Key(key), modifiers);
        QCoreApplication::processEvents();
    }
    // Tab (or Shift+Tab) until `reached` holds for the focused widget; false after a whole
    // round of the window without it.
    bool tabTo(const std::function<bool(QWidget*)>& reached, bool forward = true)
    {
        for (int i = 0; i < 200; ++i) {
            press(forward ? Qt::Key_Tab : Qt::Key_Backtab);
            if (reached(QApplication::focusWidget()))
                return true;
        }
        return false;
    }
    bool tabTo(const QWidget* target, bool forward = true)
    {
        return tabTo([target](QWidget* w) { return w == target; }, forward);
    }
    // The segment of the Stitch tab's stitch type picker titled `title`.
    static bool isStitchSegment(QWidget* w, const QString& title)
    {
        auto* button = qobject_cast<QAbstractButton*>(w);
        return button && button->text() == title && button->parentWidget()
            && button->parentWidget()->accessibleName() == QStringLiteral("Stitch");
    }
    QList<QUuid> ids() const
    {
        QList<QUuid> list;
        for (const EmbroideryShape& s : doc->shapes())
            list << s.id;
        return list;
    }
    QList<double> lefts() const
    {
        QList<double> list;
        for (const EmbroideryShape& s : doc->shapes())
            list << s.bounds().minX;
        return list;
    }
    void screenshot(const QString& name) const
    {
        if (const QByteArray shots = qgetenv("CORVELLO_SCREENSHOTS"); !shots.isEmpty()) {
            (void)TestWaiting::finishBackgroundWork();
            window->grab().save(QString::fromLocal8Bit(shots) + u'/' + name + QStringLiteral(".png"));
        }
    }

    StitchDocument* doc = nullptr;
    EditorArea* editor = nullptr;
    LayersPanel* layers = nullptr;
    InspectorPanel* inspector = nullptr;
};

// Select an object, give it satin stitches on the Stitch tab, nudge it and export it, with
// nothing but keys.
TEST_F(KeyboardPath, SelectChangeTheStitchTypeNudgeAndExportWithKeysAlone)
{
    const QList<QUuid> objects = ids();
    const QList<double> start = lefts();
    ASSERT_TRUE(doc->selectedIDs().isEmpty());

    // Tab from the window to the layers list; the arrows select one object after another.
    ASSERT_TRUE(tabTo(layers->list()));
    press(Qt::Key_Down);
    EXPECT_EQ(doc->selectedIDs(), QSet<QUuid>{objects[0]});
    press(Qt::Key_Down);
    EXPECT_EQ(doc->selectedIDs(), QSet<QUuid>{objects[1]});
    press(Qt::Key_End);
    EXPECT_EQ(doc->selectedIDs(), QSet<QUuid>{objects[2]});
    press(Qt::Key_Up);
    EXPECT_EQ(doc->selectedIDs(), QSet<QUuid>{objects[1]});
    // The list keeps its arrows: the object stays where it was.
    press(Qt::Key_Left);
    press(Qt::Key_Right);
    EXPECT_EQ(lefts(), start);
    EXPECT_EQ(layers->list(), QApplication::focusWidget());
    screenshot(QStringLiteral("keyboard-layers-list"));

    // On to the Stitch tab's button; Space chooses it, the arrows choose its neighbours.
    ASSERT_EQ(doc->inspectorTab(), QStringLiteral("Design"));
    ASSERT_TRUE(tabTo(inspector->tabButton(1)));
    EXPECT_EQ(doc->inspectorTab(), QStringLiteral("Design")) << "reaching a tab does not choose it";
    press(Qt::Key_Space);
    EXPECT_EQ(doc->inspectorTab(), QStringLiteral("Stitch"));
    press(Qt::Key_Right);
    EXPECT_EQ(doc->inspectorTab(), QStringLiteral("Layout"));
    EXPECT_EQ(QApplication::focusWidget(), inspector->tabButton(2));
    press(Qt::Key_Left);
    EXPECT_EQ(doc->inspectorTab(), QStringLiteral("Stitch"));
    EXPECT_EQ(QApplication::focusWidget(), inspector->tabButton(1));
    screenshot(QStringLiteral("keyboard-stitch-tab"));

    // The Stitch tab's stitch type: Tab stops once at the picker, on its chosen type, and
    // Right chooses the next one. The column is built anew for the new type (and again for
    // the new plan), and the focus stays on Satin.
    ASSERT_EQ(doc->shapes()[1].stitchType, StitchType::fill);
    ASSERT_TRUE(tabTo([](QWidget* w) { return isStitchSegment(w, QStringLiteral("Fill")); }));
    press(Qt::Key_Right);
    EXPECT_EQ(doc->shapes()[1].stitchType, StitchType::satin);
    EXPECT_EQ(doc->shapes()[0].stitchType, StitchType::fill);
    EXPECT_EQ(doc->shapes()[2].stitchType, StitchType::fill);
    ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return !doc->isGenerating(); }, TestWaiting::generousMS));
    QCoreApplication::processEvents();
    EXPECT_TRUE(isStitchSegment(QApplication::focusWidget(), QStringLiteral("Satin")));
    screenshot(QStringLiteral("keyboard-satin"));
    press(Qt::Key_Tab);
    EXPECT_FALSE(isStitchSegment(QApplication::focusWidget(), QStringLiteral("Running"))) << "one stop for the picker";
    press(Qt::Key_Backtab);
    EXPECT_TRUE(isStitchSegment(QApplication::focusWidget(), QStringLiteral("Satin")));

    // Back to the canvas, whose keys work there: P and V choose tools, the arrows nudge.
    ASSERT_TRUE(tabTo(editor->canvas(), false));
    screenshot(QStringLiteral("keyboard-canvas"));
    press(Qt::Key_P);
    EXPECT_EQ(doc->tool(), EditorTool::nodes);
    press(Qt::Key_V);
    EXPECT_EQ(doc->tool(), EditorTool::select);
    press(Qt::Key_Right);
    press(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_NEAR(doc->shapes()[1].bounds().minX, start[1] + 0.1, 1e-9);
    EXPECT_NEAR(doc->shapes()[1].bounds().minY, 1.0, 1e-9);
    EXPECT_EQ(doc->shapes()[0].bounds().minX, start[0]);
    EXPECT_EQ(doc->shapes()[1].stitchType, StitchType::satin);

    // The export starts from the File menu's key: the review opens for this design.
    ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return !doc->isGenerating(); }, TestWaiting::generousMS));
    press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(doc->showExportReview());
    QDialog* sheet = shownSheet(window);
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(qobject_cast<ExportReview*>(sheet), nullptr);
}

// One round of Tab stops in the window's reading order, every control of the main jobs among
// them; Shift+Tab walks the same round backwards; and the canvas repaints no more than its
// frame's edge while the focus passes through it.
TEST_F(KeyboardPath, TabVisitsTheRegionsInReadingOrder)
{
    doc->setSelectedIDs({doc->shapes()[0].id}); // the layer buttons that need a selection
    QCoreApplication::processEvents();
    const QList<QWidget*> regions{window->actions()->toolbar(), window->tabBar(), layers, editor->centreColumn(), inspector,
                                  editor->statusBar()};
    const auto regionOf = [&](const QWidget* w) -> qsizetype {
        for (qsizetype r = 0; r < regions.size(); ++r)
            if (regions[r] == w || regions[r]->isAncestorOf(w))
                return r;
        return -1;
    };
    PaintLog canvasPaints(editor->canvas());

    QList<QWidget*> round;
    press(Qt::Key_Tab);
    QWidget* first = QApplication::focusWidget();
    ASSERT_NE(first, nullptr);
    for (QWidget* w = first; round.size() < 300;) {
        round << w;
        press(Qt::Key_Tab);
        w = QApplication::focusWidget();
        if (w == first)
            break;
    }
    ASSERT_LT(round.size(), 300) << "Tab comes back to where it started";
    // The round as read from the toolbar on (the window gave the focus to some stop first).
    for (qsizetype i = 1; i < round.size(); ++i)
        if (regionOf(round[i]) == 0 && regionOf(round[i - 1]) != 0) {
            std::rotate(round.begin(), round.begin() + i, round.end());
            break;
        }

    qsizetype previous = 0;
    for (QWidget* w : std::as_const(round)) {
        const qsizetype region = regionOf(w);
        ASSERT_GE(region, 0) << w->metaObject()->className() << " " << w->accessibleName().toStdString();
        EXPECT_GE(region, previous) << w->metaObject()->className() << " comes after region " << previous;
        previous = region;
    }
    EXPECT_EQ(regionOf(round.first()), 0) << "the toolbar first";
    EXPECT_EQ(regionOf(round.last()), regions.size() - 1) << "the status bar last";

    // What each region must offer, in its own order.
    const auto at = [&](const QWidget* w) { return round.indexOf(w); };
    const QList<QWidget*> inOrder{layers->searchField(), layers->list(), layers->addButton(), layers->duplicateButton(),
                                  layers->deleteButton(), layers->openWindowButton(), editor->canvas(),
                                  inspector->tabButton(0), inspector->tabButton(1), inspector->tabButton(2),
                                  inspector->tabButton(3), editor->statusBar()->unitButton()};
    for (qsizetype i = 0; i < inOrder.size(); ++i) {
        ASSERT_GE(at(inOrder[i]), 0) << "stop " << i << " is reached";
        if (i > 0) {
            EXPECT_GT(at(inOrder[i]), at(inOrder[i - 1])) << "stop " << i;
        }
    }
    const qsizetype toolbarStops = std::count_if(round.begin(), round.end(), [&](QWidget* w) { return regionOf(w) == 0; });
    EXPECT_GE(toolbarStops, 8) << "Import, Undo, Redo, Project, Create, Vantor AI, Match Sizes, Appearance, Save, Export";
    for (QWidget* w : std::as_const(round)) {
        EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(w) && !qobject_cast<QAbstractItemView*>(w), false)
            << "a scroll area would take the focus without showing it";
        if (inspector->content()->isAncestorOf(w)) {
            EXPECT_GT(at(w), at(inspector->tabButton(3))) << "the tab buttons come before the tab's fields";
        }
    }

    // Backwards, the same stops in the opposite order.
    QList<QWidget*> back;
    for (qsizetype i = 0; i < round.size(); ++i) {
        press(Qt::Key_Backtab);
        back.prepend(QApplication::focusWidget());
    }
    std::rotate(back.begin(), back.begin() + back.indexOf(round.first()), back.end());
    EXPECT_EQ(back, round);

    // The focus went into the canvas and out of it, each way: only the frame repainted, and
    // what lies under the overlay's buttons as they took the focus in turn.
    const QRect edge = editor->canvas()->rect();
    QRegion beyond = canvasPaints.region - (QRegion(edge) - QRegion(edge.adjusted(4, 4, -4, -4)));
    for (const QWidget* child : editor->canvas()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            beyond -= child->geometry();
    EXPECT_FALSE(canvasPaints.region.isEmpty()) << "the frame shows and goes";
    EXPECT_TRUE(beyond.isEmpty()) << "painted beyond the frame: " << beyond.boundingRect().width() << " × "
                                  << beyond.boundingRect().height();
}

// The focus is framed where the list and the tab buttons have it, in the light and the dark theme.
TEST_F(KeyboardPath, TheFocusIsFramedInBothThemes)
{
    const auto framed = [](QWidget* w, QPoint at, const QWidget* panel) {
        const QColor want = Theme::focusFrame(panel->palette());
        const QColor got = w->grab().toImage().pixelColor(at * w->devicePixelRatioF());
        return std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) + std::abs(got.blue() - want.blue()) < 40;
    };
    for (const AppTheme theme : {AppTheme::light, AppTheme::dark}) {
        const QString name = QString::fromLatin1(theme == AppTheme::light ? "light" : "dark");
        app->store()->setTheme(theme);
        QCoreApplication::processEvents();
        QWidget* list = layers->list()->viewport();
        const QPoint listEdge(4, list->height() / 2);
        QWidget* stitchTab = inspector->tabButton(1);
        const QPoint tabEdge(1, stitchTab->height() / 2);
        ASSERT_TRUE(tabTo(layers->list()));
        EXPECT_TRUE(framed(list, listEdge, layers)) << name.toStdString();
        EXPECT_FALSE(framed(stitchTab, tabEdge, inspector)) << name.toStdString();
        screenshot(QStringLiteral("focus-list-") + name);
        ASSERT_TRUE(tabTo(stitchTab));
        EXPECT_TRUE(framed(stitchTab, tabEdge, inspector)) << name.toStdString();
        EXPECT_FALSE(framed(list, listEdge, layers)) << name.toStdString();
        screenshot(QStringLiteral("focus-tab-") + name);
    }
}

} // namespace
} // namespace keyboard_path_tests
