// With the main window open, every edit reaches the views as one change notice, sent when
// the edit is whole, and every view then shows its result.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "Application/CorvelloApp.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Inspector/InspectorPanel.h"
#include "Inspector/ThreadSequenceModel.h"
#include "Inspector/ThreadSequenceView.h"
#include "SharedViews/ValueField.h"
#include "Support/LaunchedWindow.h"
#include "Workspace/DesignCanvas.h"
#include "Workspace/EditorArea.h"
#include "Workspace/LayerRow.h"
#include "Workspace/LayersModel.h"
#include "Workspace/LayersPanel.h"
#include "Workspace/WorkspaceWindow.h"

namespace {

// What the views read of a document, cheap to take and to compare.
struct Seen {
    ShapeList shapes;
    StitchList stitches;
    QSet<QUuid> selection;
    bool canUndo = false;
    bool canRedo = false;
    bool isDirty = false;
    bool isGenerating = false;

    static Seen of(const StitchDocument& d)
    {
        return {d.shapes(), d.stitches(), d.selectedIDs(), d.canUndo(), d.canRedo(), d.isDirty(), d.isGenerating()};
    }
    friend bool operator==(const Seen& a, const Seen& b)
    {
        return a.shapes.isSharedWith(b.shapes) && a.shapes.size() == b.shapes.size() && a.stitches.isSharedWith(b.stitches)
               && a.stitches.size() == b.stitches.size() && a.selection == b.selection && a.canUndo == b.canUndo
               && a.canRedo == b.canRedo && a.isDirty == b.isDirty && a.isGenerating == b.isGenerating;
    }
};

// Every text and picture a column shows, in order: a view that took the document's state
// shows what a view built from that state shows.
QStringList shownTexts(const QWidget* root)
{
    QStringList texts;
    for (const QObject* child : root->findChildren<QObject*>()) {
        if (const auto* label = qobject_cast<const QLabel*>(child)) {
            texts << QStringLiteral("label:") + label->text();
            const QPixmap picture = label->pixmap();
            if (!picture.isNull())
                texts << QStringLiteral("picture:") + QString::number(qHashBits(picture.toImage().constBits(), picture.toImage().sizeInBytes()));
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(child)) {
            texts << QStringLiteral("field:") + edit->text();
        } else if (const auto* sequence = qobject_cast<const ThreadSequenceView*>(child)) {
            // The thread sequence paints its rows from its model.
            for (const InspectorController::ThreadEntry& row : sequence->model()->entries())
                texts << QStringLiteral("thread:") + row.number + u' ' + row.colorText + u' ' + row.colorHex;
        }
    }
    return texts;
}

QStringList layerRows(const QAbstractItemModel& model)
{
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex i = model.index(r, 0);
        rows << i.data(Qt::DisplayRole).toString() + u'|' + i.data(LayersModel::SelectedRole).toString();
    }
    return rows;
}

class EditNoticeTest : public LaunchedWindow {
public:
    using LaunchedWindow::window;

    void SetUp() override
    {
        LaunchedWindow::SetUp();
        if (HasFatalFailure())
            return;
        window->resize(1600, 1000);
        doc = app->store()->documents().value(0);
        ASSERT_NE(doc, nullptr);
        doc->setSelectedIDs({doc->shapes().first().id});
        waitForPlan();
        QObject::connect(doc, &StitchDocument::objectDidChange, [this](StitchDocument::Fields fields) {
            notices.append({fields, Seen::of(*doc)});
        });
    }
    void waitForPlan()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !doc->isGenerating() && !doc->stitches().isEmpty(); }, 20000));
        QCoreApplication::processEvents();
    }
    // The rest of the turn: the notice of the assignments outside an edit and the refreshes
    // the views post. Not the timers: the regeneration and the autosave they start are changes
    // of their own, and a plan arriving here would redraw the canvas in the edit's place.
    static void endTurn()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();
    }

    InspectorPanel* inspector() const
    {
        QWidget* column = window->editorArea()->inspectorColumn();
        auto* panel = qobject_cast<InspectorPanel*>(column);
        return panel ? panel : column->findChild<InspectorPanel*>();
    }
    LayersPanel* layers() const
    {
        QWidget* column = window->editorArea()->layersColumn();
        auto* panel = qobject_cast<LayersPanel*>(column);
        return panel ? panel : column->findChild<LayersPanel*>();
    }

    struct Notice {
        StitchDocument::Fields fields;
        Seen seen;
    };

    StitchDocument* doc = nullptr;
    QList<Notice> notices;
};

TEST_F(EditNoticeTest, EachEditNotifiesOnceWhenWholeAndEveryViewShowsIt)
{
    using Field = StitchDocument::Field;
    struct Case {
        const char* what;
        std::function<void(EditNoticeTest&)> prepare;
        std::function<void(EditNoticeTest&)> act;
        // Only the notices carrying one of these count (the generation result arrives among
        // a recovery save's and the like); empty: every notice counts.
        StitchDocument::Fields counted;
        // Assignments outside any edit: reported once, at the end of the turn, with these fields.
        bool afterTurn = false;
        StitchDocument::Fields carries{};
    };
    auto typeX = [](EditNoticeTest& t, const QString& text) {
        QLineEdit* edit = t.inspector()->valueField(QStringLiteral("X"))->lineEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    };
    auto selectFirst = [](EditNoticeTest& t) { t.doc->setSelectedIDs({t.doc->shapes().first().id}); };
    const QList<Case> cases{
        {"inspector value", selectFirst, [&](EditNoticeTest& t) { typeX(t, QStringLiteral("12.5")); }, {}},
        {"nudge", selectFirst,
         [](EditNoticeTest& t) {
             t.window->editorArea()->canvas()->setFocus();
             QTest::keyClick(t.window->editorArea()->canvas(), Qt::Key_Right);
         },
         {}},
        {"escape on the canvas", [](EditNoticeTest& t) { t.doc->setSelectedIDs({t.doc->shapes().last().id}); },
         [](EditNoticeTest& t) {
             t.window->editorArea()->canvas()->setFocus();
             QTest::keyClick(t.window->editorArea()->canvas(), Qt::Key_Escape);
         },
         {}},
        {"thread colour", selectFirst,
         [](EditNoticeTest& t) { t.doc->editSelected([](EmbroideryShape& s) { s.colorHex = QStringLiteral("#1B5E20"); }); }, {}},
        {"add shape", [](EditNoticeTest&) {},
         [](EditNoticeTest& t) { t.doc->addDrawnShape({{-20, -20}, {-10, -20}, {-10, -10}, {-20, -10}}, QStringLiteral("Drawn square")); },
         {}},
        {"delete", selectFirst, [](EditNoticeTest& t) { t.doc->deleteSelection(); }, {}},
        {"undo", [](EditNoticeTest&) {}, [](EditNoticeTest& t) { t.doc->undo(); }, {}},
        {"redo", [](EditNoticeTest&) {}, [](EditNoticeTest& t) { t.doc->redo(); }, {}},
        {"selection", [](EditNoticeTest&) {}, [](EditNoticeTest& t) { t.doc->setSelectedIDs({t.doc->shapes().last().id}); }, {}},
        {"generation result", [](EditNoticeTest& t) { t.doc->nudge(0, 1); },
         [](EditNoticeTest& t) { t.waitForPlan(); }, {Field::stitches}},
        {"layer visibility", [](EditNoticeTest&) {},
         [](EditNoticeTest& t) { LayerRow(t.doc, t.doc->shapes().first()).toggleVisibility(); }, {}},
        {"assignments outside an edit", [](EditNoticeTest& t) { t.doc->setIsDirty(false); },
         [](EditNoticeTest& t) {
             t.doc->setShowGrid(!t.doc->showGrid());
             t.doc->setZoom(t.doc->zoom() * 1.5);
             t.doc->setName(QStringLiteral("Renamed outside an edit"));
         },
         {}, true, {Field::showGrid, Field::zoom, Field::name, Field::isDirty}},
    };
    for (const Case& c : cases) {
        c.prepare(*this);
        endTurn();
        // The plan of what came before is in place, so that it does not arrive during the edit
        // (the generation case waits for it as its action).
        if (c.counted.isEmpty())
            waitForPlan();
        const QImage canvasBefore = window->editorArea()->canvas()->grab().toImage();
        notices.clear();

        // The regeneration an edit schedules and the autosave that records the recovery date run
        // on their own timers and are changes of their own: on a busy machine either may land
        // while the rest of the turn runs, so a notice that only reports them is not the edit's.
        const StitchDocument::Fields background{Field::isGenerating, Field::stitches, Field::generationError,
                                                Field::lastRecoveryDate};
        const auto edits = [&](const Notice& n) {
            return c.counted.isEmpty() ? !n.fields.within(background) : n.fields.intersects(c.counted);
        };
        c.act(*this);
        const Seen whole = Seen::of(*doc);
        const qsizetype sentDuringAct = std::count_if(notices.cbegin(), notices.cend(), edits);
        endTurn();
        if (c.afterTurn) {
            EXPECT_EQ(sentDuringAct, 0) << c.what;
        } else if (c.counted.isEmpty()) {
            EXPECT_EQ(sentDuringAct, std::count_if(notices.cbegin(), notices.cend(), edits)) << c.what;
        }

        QList<Notice> counted;
        for (const Notice& n : std::as_const(notices))
            if (edits(n))
                counted.append(n);
        ASSERT_EQ(counted.size(), 1) << c.what;
        // Sent once the edit was whole: the views read what the edit left.
        EXPECT_TRUE(counted.first().seen == whole) << c.what;
        EXPECT_TRUE(c.carries.within(counted.first().fields)) << c.what;

        // Every view shows the result: the columns as freshly built ones show it, the canvas redrawn.
        InspectorPanel fresh(doc, app->store());
        EXPECT_EQ(shownTexts(inspector()->content()), shownTexts(fresh.content())) << c.what;
        LayersModel freshLayers(doc);
        EXPECT_EQ(layerRows(*layers()->model()), layerRows(freshLayers)) << c.what;
        EXPECT_NE(window->editorArea()->canvas()->grab().toImage(), canvasBefore) << c.what;
    }
}

// A lone assignment outside any edit: the store marks the design changed in answer, and the
// views hear of both in one notice at the end of the turn, once the answer is in place.
TEST_F(EditNoticeTest, ALoneAssignmentAndWhatItsObserversChangeInAnswerAreOneNotice)
{
    waitForPlan();
    doc->setIsDirty(false);
    endTurn();
    notices.clear();
    doc->setName(QStringLiteral("Renamed"));
    EXPECT_TRUE(notices.isEmpty());
    endTurn();
    // The autosave's recovery date, on its own timer, may be reported beside it.
    QList<Notice> reported;
    for (const Notice& n : std::as_const(notices))
        if (n.fields.intersects({StitchDocument::Field::name, StitchDocument::Field::isDirty}))
            reported.append(n);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported.first().fields.contains(StitchDocument::Field::name));
    EXPECT_TRUE(reported.first().fields.contains(StitchDocument::Field::isDirty));
    EXPECT_TRUE(reported.first().seen == Seen::of(*doc));
    EXPECT_TRUE(doc->isDirty());
}

// A batch that ends while the end-of-turn delivery is pending reports the assignments made
// before it in its own notice; the end of the turn then has nothing left to report.
TEST_F(EditNoticeTest, ABatchEndingBeforeTheTurnDoesReportsThePendingFieldsOnce)
{
    using Field = StitchDocument::Field;
    endTurn();
    notices.clear();
    doc->setZoom(doc->zoom() * 2);
    {
        const StitchDocument::ChangeBatch batch(doc);
        doc->setShowGrid(!doc->showGrid());
        EXPECT_TRUE(notices.isEmpty());
    }
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE((StitchDocument::Fields{Field::zoom, Field::showGrid}).within(notices.first().fields));
    endTurn();
    for (const Notice& n : std::as_const(notices).sliced(1))
        EXPECT_FALSE(n.fields.intersects({Field::zoom, Field::showGrid}));
}

// A document closed before the end of the turn takes its pending notice with it.
TEST(EditNotice, ADocumentGoneBeforeTheEndOfTheTurnSendsNothing)
{
    int sent = 0;
    auto doc = std::make_unique<StitchDocument>(QUuid::createUuid(), QStringLiteral("Gone"), QList<EmbroideryShape>{});
    QObject::connect(doc.get(), &StitchDocument::objectDidChange, [&sent] { ++sent; });
    QCoreApplication::processEvents();
    sent = 0;
    doc->setZoom(2);
    doc.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(sent, 0);
}

} // namespace
