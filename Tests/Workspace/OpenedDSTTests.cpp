// A DST file opened in the window as a user opens it: the thread colours the window counts,
// and the message a damaged file gets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "App/VantorStore.h"
#include "Document/ContentMeasures.h"
#include "Document/StitchDocument.h"
#include "Engine/DST.h"
#include "ProductionWindows/ExportReview.h"
#include "ProductionWindows/ProductionWorkspaceView.h"
#include "SharedViews/AlertText.h"
#include "SharedViews/MenuCommands.h"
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

} // namespace opened_dst_tests
