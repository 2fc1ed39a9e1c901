#include <QApplication>
#include <QDir>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

#include "Application/CorvelloApp.h"
#include "Platform/Files/AtomicFileWrite.h"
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

    CorvelloApp corvello;
    WorkspaceWindow* window = corvello.launch();
    // Files handed over by the desktop (the launcher's %F) open like any other file.
    const QStringList arguments = QApplication::arguments().mid(1);
    for (const QString& argument : arguments)
        window->controller()->openURL(QUrl::fromUserInput(argument, QDir::currentPath(), QUrl::AssumeLocalFile));
    return QApplication::exec();
}
