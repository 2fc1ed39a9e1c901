/*
 * Checks what a save panel returns and which folder it opens in, using real file dialogs and the
 * application's settings. An answer is queued before each blocking panel call and runs inside the
 * dialog's event loop, where it notes the opening folder and then accepts or cancels. The folder
 * rules are also tested directly, without a dialog, as a table of remembered folder, design file
 * and preference. Remembered folders outlast a single panel call, so the tests clear the settings
 * around their work.
 */
#include <gtest/gtest.h>

#include "SharedViews/PanelFolders.h"
#include "SharedViews/QtFilePanel.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include "Support/QtPrinters.h"
#include "Support/Waiting.h"

namespace {

// Answers the next file dialog that opens: accepts `name` in `folder`, or cancels. `opened`, when
// given, gets the folder the dialog opened in.
void answerNextDialog(const QString& folder, const std::optional<QString>& name, QString* opened = nullptr)
{
    // Folder and name are captured by value because the caller's temporaries are gone when this
    // runs. `opened` is a bare pointer, so its target has to outlive the dialog.
    QTimer::singleShot(0, [folder, name, opened]() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            // Read before setDirectory below, which would overwrite the folder the panel itself
            // picked.
            if (opened)
                *opened = dialog->directory().absolutePath();
            if (!name) {
                dialog->reject();
                return;
            }
            dialog->setDirectory(folder);
            dialog->selectFile(*name);
            // accept is a protected slot of QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
            return;
        }
        // No dialog is visible yet, so the same answer is queued again for the next pass of the
        // event loop.
        answerNextDialog(folder, name, opened);
    });
}

// The folders of these tests lie on a disk that answers, however busy the machine: a panel
// waits for them as long as it takes.
struct FoldersAnswer {
    FoldersAnswer() { PanelFolders::setAnswerMS(TestWaiting::generousMS); }
    ~FoldersAnswer() { PanelFolders::setAnswerMS(before); }
    // A member initializer runs before the constructor's body, so this holds the old limit by the
    // time the body changes it, and the destructor can put it back.
    const int before = PanelFolders::answerMS();
};

} // namespace

TEST(QtFilePanel, ReturnsTheChosenLocationOrNothing)
{
    QTemporaryDir dir;
    QtFilePanel panel;
    const SavePanelRequest request{QStringLiteral("Export production package"), QStringLiteral("Cap.corvelloexport"), {}, true, {}};

    // Queued first, since the call after it returns only when the dialog has closed.
    answerNextDialog(dir.path(), QStringLiteral("Cap.corvelloexport"));
    const std::optional<QUrl> chosen = panel.chooseSaveDestination(request);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->toLocalFile(), dir.filePath(QStringLiteral("Cap.corvelloexport")));

    answerNextDialog(dir.path(), std::nullopt);
    EXPECT_FALSE(panel.chooseSaveDestination(request));
}

// A panel opens where the user last chose in it, or beside the design's own file, and only
// then in the home folder; a project is saved again beside itself first.
TEST(PanelFolders, StartWhereTheUserLastChoseOrBesideTheDesign)
{
    const FoldersAnswer answer;
    QTemporaryDir root;
    const QString last = root.filePath(QStringLiteral("stick")), designs = root.filePath(QStringLiteral("designs"));
    ASSERT_TRUE(QDir().mkpath(last) && QDir().mkpath(designs));
    const QString design = QDir(designs).filePath(QStringLiteral("Crest.corvelloproject"));
    // Never created, so it stands for a remembered folder that no longer exists.
    const QString gone = root.filePath(QStringLiteral("pulled"));
    // The same remembered folder and design give different starts depending on besideFirst: false
    // opens in "stick", true in "designs". A folder that is gone falls through to the design's
    // folder, and without a design to the home folder.
    const struct Case {
        const char* what;
        QString remembered; // empty: nothing chosen yet
        QString besideFile;
        bool besideFirst;
        QString start;
    } cases[] = {
        {"nothing chosen, no file", {}, {}, false, QDir::homePath()},
        {"nothing chosen: beside the design", {}, design, false, designs},
        {"the folder last chosen", last, design, false, last},
        {"a project beside itself first", last, design, true, designs},
        {"a project without a file: the folder last chosen", last, {}, true, last},
        {"the folder last chosen is gone", gone, design, false, designs},
        {"gone, and no file", gone, {}, false, QDir::homePath()},
    };
    for (const Case& c : cases) {
        // Keeps a folder remembered by one case from deciding the start of the next.
        QSettings().clear();
        // What is remembered is a chosen file, and start gives back its folder: choosing
        // stick/Cap.corvelloexport leads to "stick".
        if (!c.remembered.isEmpty())
            PanelFolders::remember(QStringLiteral("Export"), QDir(c.remembered).filePath(QStringLiteral("Cap.corvelloexport")));
        EXPECT_EQ(PanelFolders::start(QStringLiteral("Export"), c.besideFile, c.besideFirst).folder, c.start) << c.what;
    }
    EXPECT_EQ(PanelFolders::start(QStringLiteral("Another panel"), {}, false).folder, QDir::homePath()) << "each panel remembers its own";
    QSettings().clear();
}

TEST(QtFilePanel, OpensWhereTheUserLastChose)
{
    const FoldersAnswer answer;
    // The first dialog is expected in the home folder, which holds only while nothing is
    // remembered.
    QSettings().clear();
    QTemporaryDir first, second;
    QtFilePanel panel;
    const SavePanelRequest request{QStringLiteral("Export production batch"), QStringLiteral("Production batch"), {}, true, {}};
    QString opened;
    answerNextDialog(first.path(), QStringLiteral("Production batch"), &opened);
    ASSERT_TRUE(panel.chooseSaveDestination(request));
    EXPECT_EQ(opened, QDir::homePath());
    // Each dialog should open where the one before it was accepted: this one opens in `first` and
    // is accepted in `second`, so the third opens in `second`.
    answerNextDialog(second.path(), QStringLiteral("Production batch"), &opened);
    ASSERT_TRUE(panel.chooseSaveDestination(request));
    EXPECT_EQ(opened, QDir(first.path()).absolutePath());
    answerNextDialog(second.path(), std::nullopt, &opened);
    EXPECT_FALSE(panel.chooseSaveDestination(request));
    EXPECT_EQ(opened, QDir(second.path()).absolutePath());
    // Leaves no remembered folder behind for tests that run later.
    QSettings().clear();
}
