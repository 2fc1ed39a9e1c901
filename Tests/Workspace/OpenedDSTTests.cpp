// A DST file opened in the window as a user opens it: the thread colours the window counts,
// and the message a damaged file gets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include "App/VantorStore.h"
#include "Document/ContentMeasures.h"
#include "Document/StitchDocument.h"
#include "Engine/DST.h"
#include "Engine/MachineAnalysis.h"
#include "Inspector/ProductionPanel.h"
#include "SharedViews/StitchPathCache.h"
#include "Workspace/CanvasController.h"
#include "Workspace/DesignCanvas.h"
#include "ProductionWindows/ExportReview.h"
#include "ProductionWindows/ProductionWorkspaceView.h"
#include "SharedViews/AlertText.h"
#include "SharedViews/MenuCommands.h"
#include "Support/CaseNames.h"
#include "Support/ColourChangeMoves.h"
#include "Support/LaunchedWindow.h"
#include "Support/ShownSheet.h"
#include "Support/ThemeGrabs.h"
#include "Support/Waiting.h"
#include "Workspace/EditorArea.h"
#include "Workspace/WorkspaceActions.h"
#include "Workspace/WorkspaceStrips.h"
#include "Workspace/WorkspaceWindow.h"

namespace opened_dst_tests {

// `blocks` thread blocks of a few stitches each, as a third-party program writes them.
QList<StitchPoint> blockPlan(int blocks)
{
    QList<StitchPoint> plan;
    for (int b = 0; b < blocks; ++b) {
        if (b > 0)
            plan.append(StitchPoint{b * 4.0, 0, StitchCommand::color, b});
        for (int i = 0; i < 6; ++i)
            plan.append(StitchPoint{b * 4.0 + (i % 2) * 2.0, i * 1.5, StitchCommand::stitch, b});
    }
    plan.append(StitchPoint{plan.last().x, plan.last().y, StitchCommand::end, blocks - 1});
    return plan;
}

class OpenedDST : public LaunchedWindow {
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(dir.path()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    StitchDocument* openDesign(const QString& path)
    {
        const qsizetype before = app->store()->documents().size();
        app->store()->open(QUrl::fromLocalFile(path));
        if (!QTest::qWaitFor([&] { return app->store()->documents().size() > before && window->document()
                                          && window->document()->rawStitches(); },
                             TestWaiting::generousMS))
            return nullptr;
        QCoreApplication::processEvents();
        return window->document();
    }

    QString statusText() const { return window->editorArea()->statusBar()->text(); }
};

// The status bar counts an imported design's thread blocks, as the export review and the
// thread sequence do, names them so, and follows its needle-command edits; an outline design
// keeps counting its outlines' colours.
TEST_F(OpenedDST, TheStatusBarCountsTheThreadBlocksOfADesignInStitchForm)
{
    window->resize(1366, 768);
    StitchDocument* doc = openDesign(write(QStringLiteral("goldfish.dst"), EmbroideryEngine::encodeDST(blockPlan(10), QStringLiteral("GOLDFISH"))));
    ASSERT_TRUE(doc);
    EXPECT_TRUE(statusText().contains(QStringLiteral(" | 10 thread blocks | "))) << statusText().toStdString();
    EXPECT_EQ(doc->measures().threadPalette().size(), 10); // the inspector's thread rows
    grabInBothThemes(app->store(), window, QStringLiteral("opened-dst-status"));

    // The export review says as many thread blocks.
    window->actions()->action(MenuCommand::exportDST)->trigger();
    ExportReview* review = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (review = window->findChild<ExportReview*>()) != nullptr; }, TestWaiting::generousMS));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !review->controller()->reviewing(); }, TestWaiting::generousMS));
    EXPECT_EQ(review->controller()->threadBlockCount(), 10);
    review->cancelButton()->click();
    QCoreApplication::processEvents();

    // A colour change added and taken back again.
    doc->insertNeedleCommand(StitchCommand::color, 3);
    QCoreApplication::processEvents();
    EXPECT_TRUE(statusText().contains(QStringLiteral(" | 11 thread blocks | "))) << statusText().toStdString();
    doc->undo();
    QCoreApplication::processEvents();
    EXPECT_TRUE(statusText().contains(QStringLiteral(" | 10 thread blocks | "))) << statusText().toStdString();

    // Colour changes after the end are not sewn.
    QList<StitchPoint> trailing = blockPlan(3);
    trailing.append(StitchPoint{0, 0, StitchCommand::color, 3});
    const ShapeList noShapes;
    const StitchList plan(trailing);
    const std::optional<StitchList> imported(plan);
    const QStringList noColors;
    EXPECT_EQ(ContentMeasures(noShapes, plan, imported, noColors).colorCount(), 3);

    // An outline design counts the colours of its visible outlines: a new one has none, and
    // the job sheet and the inspector's thread sequence say as much.
    app->store()->newDocument();
    QCoreApplication::processEvents();
    StitchDocument* outlines = window->document();
    ASSERT_TRUE(outlines && !outlines->rawStitches());
    EXPECT_TRUE(statusText().contains(QStringLiteral(" | 0 thread colors | "))) << statusText().toStdString();
    const auto shownLabel = [this](const QString& text) {
        for (QLabel* label : window->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == text)
                return true;
        return false;
    };
    EXPECT_TRUE(shownLabel(QStringLiteral("No thread layers yet")));
    outlines->setShowProductionJob(true);
    auto* job = shownSheet<ProductionWorkspaceView>(window);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->footer()->text(), QStringLiteral("0 recorded samples · 0 thread blocks"));
}

// A DST whose last record is cut by one byte is refused naming the file, under a title shown
// whole.
TEST_F(OpenedDST, ADamagedFileIsNamedUnderATitleShownWhole)
{
    window->resize(1366, 768);
    const QByteArray whole = EmbroideryEngine::encodeDST(blockPlan(2), QStringLiteral("SHORT"));
    app->store()->open(QUrl::fromLocalFile(write(QStringLiteral("Short.dst"), whole.chopped(1))));
    QMessageBox* alert = shownSheet<QMessageBox>(window);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Couldn\u2019t complete that action"));
    EXPECT_EQ(alert->text(), QStringLiteral("Short.dst: This file is not a complete Tajima DST design."));
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    EXPECT_GE(alert->width(), AlertText::titleWidth(alert));
    grabInBothThemes(app->store(), alert, QStringLiteral("opened-dst-damaged"));
    alert->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app->store()->errorMessage(); }, TestWaiting::generousMS));
}

// Zigzags of stitches 8 mm across and 8 mm up or down, each crossing some twenty cells, in
// rows that go back and forth, a new thread every 60,000 stitches: the density walk stops at
// its work budget some way before the end.
QList<StitchPoint> overBudgetPlan()
{
    QList<StitchPoint> plan;
    std::int64_t block = 0;
    for (int i = 0; i < 300000; ++i) {
        const int column = i % 16, row = i / 16;
        const double x = row % 2 == 0 ? -60 + column * 8.0 : 60 - column * 8.0;
        const double y = -60 + (row % 100) * 1.2 + (row / 100) * 0.05 + ((i & 1) ? 8 : 0);
        if (i > 0 && i % 60000 == 0)
            plan.append(StitchPoint{plan.last().x, plan.last().y, StitchCommand::color, ++block});
        plan.append(StitchPoint{x, y, StitchCommand::stitch, block});
    }
    plan.append(StitchPoint{plan.last().x, plan.last().y, StitchCommand::end, block});
    return plan;
}

// The file's commands as the program's writer sends them to the machine: each colour change
// that moves the needle reached with a jump before the stop.
QList<StitchPoint> asWritten(const QList<StitchPoint>& commands)
{
    QList<StitchPoint> written;
    for (const StitchPoint& p : commands) {
        const StitchPoint needle = written.isEmpty() ? StitchPoint{} : written.last();
        if (p.command == StitchCommand::color && (p.x != needle.x || p.y != needle.y))
            written.append(StitchPoint{p.x, p.y, StitchCommand::jump, needle.colorIndex});
        written.append(p);
    }
    return written;
}

struct WriterCase {
    const char* name;
    QByteArray (*bytes)(const QByteArray& own);
};

void PrintTo(const WriterCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

const WriterCase writerCases[] = {
    {"OwnWriter", [](const QByteArray& own) { return own; }},
    // Another program's: its colour changes move the needle to the next block.
    {"ColourChangesThatMove", [](const QByteArray& own) { return ColourChangeMoves::movedIntoColourChanges(own); }},
};

class OpenedDSTDrag : public OpenedDST, public ::testing::WithParamInterface<WriterCase> {};

// The first drag of a needle command on a design just opened, with the Machine tab shown, and
// a drag after undoing back to the opened content: each step's notice names only the commands
// it replaced, the commands it left share every other chunk with the file's, the tab's analysis
// is the fresh one, and the commands saved and exported are the file's own but the one dragged.
TEST_P(OpenedDSTDrag, ReplacesOnlyTheDraggedCommand)
{
    window->resize(1366, 768);
    const QByteArray file = GetParam().bytes(EmbroideryEngine::encodeDST(overBudgetPlan(), QStringLiteral("ZIGZAG")));
    const QList<StitchPoint> own = EmbroideryEngine::decodeDST(file);
    StitchDocument* doc = openDesign(write(QStringLiteral("zigzag.dst"), file));
    ASSERT_TRUE(doc);
    const StitchList opened = *doc->rawStitches();
    ASSERT_EQ(opened.toList(), own);
    // Found by the thread that read the file: no edit walks the commands to learn it.
    EXPECT_EQ(opened.form(), StitchList::Form::normalized);
    doc->setTool(EditorTool::nodes);
    doc->setInspectorTab(QStringLiteral("Machine"));
    ProductionPanel* panel = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = window->findChild<ProductionPanel*>()) && panel->isVisible(); },
                                TestWaiting::generousMS));
    ProductionPanelController& tab = panel->controller();
    const auto settled = [&tab] { return !tab.analysisPending() && !tab.analysisRunning(); };
    ASSERT_TRUE(QTest::qWaitFor(settled, TestWaiting::generousMS));
    ASSERT_FALSE(tab.analysis().density.complete);

    DesignCanvas* canvas = window->editorArea()->canvas();
    CanvasController& pointer = *canvas->controller();
    if (const StitchPathCache* drawn = pointer.drawnStitches)
        drawn->waitForSegmentIndex();
    const CanvasTransform frame = canvas->currentTransform();
    const StitchPoint grabbed = opened.at(30001);
    const QPointF start = frame.toView(Point2D{grabbed.x, grabbed.y});
    QList<StitchDocument::ContentChange> changes;
    QObject::connect(doc, &StitchDocument::objectDidChange,
                     [&changes](StitchDocument::Fields fields, const StitchDocument::ContentChange& change) {
                         if (fields.contains(StitchDocument::Field::rawStitches))
                             changes.append(change);
                     });
    qsizetype dragged = -1;
    const auto drag = [&](int steps) {
        pointer.dragChanged(start, QPointF(0, 0), false, frame);
        QCoreApplication::processEvents();
        ASSERT_TRUE(doc->selectedStitch());
        dragged = *doc->selectedStitch();
        changes.clear();
        for (int step = 1; step <= steps; ++step) {
            const QPointF offset(2.0 + step, 1.0);
            pointer.dragChanged(start + offset, offset, false, frame);
            QCoreApplication::processEvents();
        }
        pointer.finishDrag(false);
        ASSERT_TRUE(QTest::qWaitFor(settled, TestWaiting::generousMS));
        ASSERT_EQ(changes.size(), steps);
        for (const StitchDocument::ContentChange& change : changes) {
            EXPECT_FALSE(change.isWhole(StitchDocument::Field::rawStitches));
            ASSERT_TRUE(change.rawStitches);
            EXPECT_EQ(change.rawStitches->ranges, (QList<StitchReplacement>{{dragged, 1, 1}}));
        }
    };
    drag(4);

    const StitchList& left = *doc->rawStitches();
    QSet<const void*> openedChunks;
    for (qsizetype k = 0; k < opened.chunkCount(); ++k)
        openedChunks.insert(opened.chunkIdentity(k));
    qsizetype shared = 0;
    for (qsizetype k = 0; k < left.chunkCount(); ++k)
        shared += openedChunks.contains(left.chunkIdentity(k)) ? 1 : 0;
    EXPECT_EQ(shared, opened.chunkCount() - 1);

    EXPECT_EQ(tab.analysis(), MachineAnalysis::analyze(doc->stitches(), doc->machineSettings()));

    // Saved as it stands, exported as the file's records but the dragged stitch's.
    QList<StitchPoint> expected = own;
    expected[dragged] = left.at(dragged);
    EXPECT_NE(expected[dragged], own[dragged]);
    EXPECT_EQ(left.toList(), expected);
    const QList<StitchPoint> exported = EmbroideryEngine::decodeDST(EmbroideryEngine::encodeDST(left.toList(), doc->name()));
    const QList<StitchPoint> ownWritten = asWritten(own), draggedWritten = asWritten(expected);
    ASSERT_EQ(exported.size(), ownWritten.size());
    for (qsizetype i = 0; i < exported.size(); ++i) {
        if (draggedWritten[i] == ownWritten[i]) {
            ASSERT_EQ(exported[i], ownWritten[i]) << i;
        }
    }

    // Back to the file's commands, a drag replaces only its command again.
    while (doc->canUndo())
        doc->undo();
    ASSERT_TRUE(doc->rawStitches()->isSharedWith(opened));
    drag(2);
    EXPECT_EQ(tab.analysis(), MachineAnalysis::analyze(doc->stitches(), doc->machineSettings()));
}

INSTANTIATE_TEST_SUITE_P(OpenedDST, OpenedDSTDrag, ::testing::ValuesIn(writerCases), CaseNames::byName);

} // namespace opened_dst_tests
