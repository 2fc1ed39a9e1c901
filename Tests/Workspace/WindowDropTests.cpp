/*
 * Plays file drags against a launched window by sending hand-made enter, move and drop events
 * straight to its widgets, then checks what the events, the canvas controller and the store
 * report. The first test drops a fresh project on one place after another in the same window, so
 * documents pile up in the store and the first tab is selected again after each drop. The second
 * sends a web address and plain text, which must not count as files.
 */
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QTest>
#include <QToolBar>
#include <functional>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "SharedViews/ValueField.h"
#include "Support/LaunchedWindow.h"
#include "Support/SquareProject.h"
#include "Support/Waiting.h"
#include "Workspace/DesignCanvas.h"
#include "Workspace/DocumentTabBar.h"
#include "Workspace/EditorArea.h"
#include "Workspace/LayersPanel.h"
#include "Workspace/StitchSimulator.h"
#include "Workspace/WorkspaceActions.h"
#include "Workspace/WorkspaceStrips.h"
#include "Workspace/WorkspaceWindow.h"

// Files dragged from a file manager and let go over any part of the window open as they do
// over the canvas.
namespace {

class WindowDrop : public LaunchedWindow {
protected:
    std::shared_ptr<StoreClock> storeClock() const override { return std::make_shared<HeldClock>(); }

    // A project of two squares named after `name`, in the test's folder.
    QString project(const QString& name)
    {
        // Opening for writing truncates a file left under the same name. The file closes when `f`
        // goes out of scope, so its bytes are on disk before the caller gets the path.
        const QString path = dir.filePath(name + QStringLiteral(".corvelloproject"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(SquareProject::bytes(2)) > 0);
        return path;
    }
    bool isOpen(const QString& path) const
    {
        for (const StitchDocument* d : app->store()->documents())
            if (d->fileURL() == path)
                return true;
        return false;
    }
    DesignCanvas* canvas() const { return window->editorArea()->canvas(); }
    QLineEdit* fieldIn(QWidget* w) const
    {
        // The search covers nested children, and a field inside a hidden panel counts as not
        // visible. Null means no field is showing yet; callers wait for or assert a result before
        // using it.
        for (QLineEdit* edit : w->findChildren<QLineEdit*>())
            if (edit->isVisible())
                return edit;
        return nullptr;
    }
};

TEST_F(WindowDrop, FilesDroppedOnAnyPanelOpenAsOnTheCanvas)
{
    // Lookups rather than stored pointers, because the widgets are found anew on each turn, after
    // the previous drop has changed the selected design. The layer list gives its viewport, since
    // that is where a Qt item view receives drag events.
    const std::pair<const char*, std::function<QWidget*()>> places[] = {
        {"tab bar", [&]() -> QWidget* { return window->tabBar(); }},
        {"main toolbar", [&]() -> QWidget* { return window->actions()->toolbar(); }},
        {"layer list", [&]() -> QWidget* { return static_cast<LayersPanel*>(window->editorArea()->layersColumn())->list()->viewport(); }},
        {"layer search field", [&]() -> QWidget* { return fieldIn(window->editorArea()->layersColumn()); }},
        {"version bar", [&]() -> QWidget* { return window->editorArea()->versionBar(); }},
        {"canvas toolbar", [&]() -> QWidget* { return window->editorArea()->canvasToolbar(); }},
        {"stitch simulator", [&]() -> QWidget* { return window->editorArea()->simulator(); }},
        {"inspector", [&]() -> QWidget* { return window->editorArea()->inspectorColumn(); }},
        {"inspector number field", [&]() -> QWidget* { return window->editorArea()->inspectorColumn()->findChild<ValueField*>()->lineEdit(); }},
        {"status bar", [&]() -> QWidget* { return window->editorArea()->statusBar(); }},
        {"canvas", [&]() -> QWidget* { return canvas(); }},
    };
    int n = 0;
    for (const auto& [place, widget] : places) {
        // The editor area is tested first because many of the lookups go through it. A failed wait
        // ends the test, as the target is dereferenced next.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->editorArea() && widget(); })) << place;
        QWidget* target = widget();
        // The counter gives each place its own file, from "Dropped 1" to "Dropped 11", so a design
        // opened by an earlier drop can't satisfy `isOpen`.
        const QString path = project(QStringLiteral("Dropped %1").arg(++n));
        // The events keep only a pointer to this data, so it has to outlive all three of them.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        // File managers offer the names as text too, which a text field would take.
        data.setText(path);
        const QPoint at = target->rect().center();
        // Both copy and move are offered, which gives the window a real choice for the drop action
        // check below.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted()) << place;
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction) << place << ": the file stays where it is";
        EXPECT_TRUE(canvas()->controller()->dropTarget) << place << ": the canvas's ring says the files will be taken";
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        EXPECT_TRUE(move.isAccepted()) << place;
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        EXPECT_TRUE(drop.isAccepted()) << place;
        EXPECT_FALSE(canvas()->controller()->dropTarget) << place;
        // The cast is null for places that aren't line edits, so this applies to the search field
        // and the number field. The text offered is the path, so any insertion would bring
        // "Dropped" with it.
        if (auto* field = qobject_cast<QLineEdit*>(target)) {
            EXPECT_FALSE(field->text().contains(QStringLiteral("Dropped"))) << place << ": no file name typed into the field";
        }
        // The opened design takes the window (and the panels with it).
        EXPECT_TRUE(TestWaiting::runEventsUntil([&] { return isOpen(path) && !app->store()->isOpening(); }, TestWaiting::generousMS))
            << place;
        EXPECT_FALSE(app->store()->errorMessage()) << place;
        // Back to the design the places belong to.
        window->controller()->selectTab(app->store()->documents().first());
    }
}

TEST_F(WindowDrop, ADragWithoutFilesIsLeftToThePanels)
{
    // A web address is no file here: the window does not take it, and shows no ring.
    QMimeData web;
    // The data does carry a URL, so a check for the presence of URLs alone would wrongly accept
    // this drag.
    web.setUrls({QUrl(QStringLiteral("https://example.com/logo.png"))});
    QWidget* inspector = window->editorArea()->inspectorColumn();
    QDragEnterEvent enter(inspector->rect().center(), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(inspector, &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_FALSE(canvas()->controller()->dropTarget);

    // Text typed elsewhere and dragged into a field is still the field's to take.
    QLineEdit* search = fieldIn(window->editorArea()->layersColumn());
    ASSERT_TRUE(search);
    QMimeData text;
    text.setText(QStringLiteral("Star"));
    QDragEnterEvent intoField(search->rect().center(), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(search, &intoField);
    EXPECT_TRUE(intoField.isAccepted());
    QDropEvent dropped(QPointF(search->rect().center()), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(search, &dropped);
    // An exact match, so the field must start empty and take the text once.
    EXPECT_EQ(search->text(), QStringLiteral("Star"));
    EXPECT_FALSE(canvas()->controller()->dropTarget);
}

} // namespace
