#include <QApplication>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "App/VantorStore.h"
#include "Application/CorvelloApp.h"
#include "Platform/Files/AtomicFileWrite.h"
#include "Platform/Files/LocalFileName.h"
#include "Platform/Threads/BackgroundWork.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Theme.h"
#include "Workspace/WorkspaceController.h"
#include "Workspace/WorkspaceWindow.h"

int main(int argc, char** argv)
{
    // Under a file-size limit a save fails with its message instead of ending the program.
    AtomicFileWrite::failWritesPastTheFileSizeLimit();
    BackgroundWork::boundThreadStacks();
    QApplication app(argc, argv);
    // Before anything is painted: Qt's painting waits on threads that must exist.
    if (const BackgroundWork::PaintingThreads threads = BackgroundWork::keepPaintingThreads(); threads.started == 0) {
        std::fprintf(stderr, "%s\n", qPrintable(BackgroundWork::noPaintingThreadsMessage(threads)));
        return EXIT_FAILURE;
    }
    QApplication::setApplicationName(QStringLiteral("Corvello"));
    QApplication::setOrganizationName(QStringLiteral("Corvello"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tavolin Vantor"));
    QGuiApplication::setDesktopFileName(QStringLiteral("corvello"));
    QApplication::setWindowIcon(IconRegistry::icon(QStringLiteral("line.3.crossed.swirl.circle.fill"), Theme::accent()));

    // Before the first setting is read: settings never go to a folder other than the one the
    // environment names.
    const std::optional<QString> folderProblem = LocalFileName::holdSettingsToTheNamedFolder();

    CorvelloApp corvello;
    WorkspaceWindow* window = corvello.launch();
    if (folderProblem) {
        if (!LocalFileName::userFolderIsValid(LocalFileName::UserFolder::data)) {
            // No recovery folder: blocked, so that quitting asks to save unsaved designs.
            corvello.store()->setRecoveryBlocked(true);
            corvello.store()->setRecoveryError(folderProblem);
        } else {
            corvello.store()->setErrorMessage(folderProblem);
        }
    }
    // Files handed over by the desktop (the launcher's %F) open like any other file. They are
    // judged by argv's own bytes (QApplication has taken its options out of argv): Qt's text of
    // a name that is not UTF-8 names another file.
    const QByteArray workingDirectory = LocalFileName::currentDirectory();
    for (int i = 1; i < argc; ++i) {
        const LocalFileName::Checked checked = LocalFileName::fromArgument(QByteArray(argv[i]), workingDirectory);
        if (checked.path)
            window->controller()->openURL(QUrl::fromLocalFile(*checked.path));
        else if (!checked.refusal.isEmpty())
            corvello.store()->setErrorMessage(checked.refusal);
    }
    return QApplication::exec();
}
