#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "App/RecoveryStore.h"
#include "App/VantorStore.h"
#include "Application/CorvelloApp.h"
#include "Application/SingleInstance.h"
#include "Platform/Files/AtomicFileWrite.h"
#include "Platform/Files/LocalFileName.h"
#include "Platform/Threads/BackgroundWork.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Theme.h"

namespace {

// The write end of the pipe on which a termination signal wakes the event loop.
int terminationPipe = -1;

void noteTermination(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(terminationPipe, &byte, 1);
    errno = saved;
}

// The system asks the program to quit with SIGTERM (the session ends, the machine shuts
// down, a task manager ends it), SIGINT (Ctrl+C in the terminal that started it) or SIGHUP
// (that terminal closes): each goes through the quit guard, like Quit in the menu, so the
// open designs are written to recovery first.
void quitOnTerminationSignals(CorvelloApp& corvello)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    terminationPipe = ends[1];
    auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, &corvello);
    QObject::connect(notifier, &QSocketNotifier::activated, &corvello, [&corvello, fd = ends[0]] {
        char bytes[16];
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        static bool asking = false;
        if (asking)
            return; // the guard's question is already open
        asking = true;
        corvello.requestQuit();
        asking = false;
    });
    struct sigaction action {};
    action.sa_handler = noteTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

// A message box needs a screen a user looks at.
bool hasDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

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

    // Before the first setting is read: settings never go to a folder other than the one the
    // environment names.
    const std::optional<QString> folderProblem = LocalFileName::holdSettingsToTheNamedFolder();

    // Files handed over by the desktop (the launcher's %F), as the system's bytes; Qt has
    // taken its own options out of argv. They are judged by these bytes: Qt's text of a name
    // that is not UTF-8 names another file.
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));

    // One copy per user's recovery folder: a later start gives its files to the running copy.
    // Without a recovery folder that can be named there is nothing to own and nothing to find.
    std::optional<SingleInstance> instance;
    if (const std::optional<QString> recoveryDirectory = RecoveryStore::defaultDirectory()) {
        instance.emplace(*recoveryDirectory);
        switch (instance->start(arguments, SingleInstance::currentWorkingDirectory())) {
        case SingleInstance::Outcome::handedOver:
            return EXIT_SUCCESS;
        case SingleInstance::Outcome::unreachable:
            std::fprintf(stderr, "%s\n", qPrintable(instance->message()));
            if (hasDisplay()) {
                QMessageBox box(QMessageBox::Warning, QStringLiteral("Tavolin Vantor is already running"),
                                instance->message(), QMessageBox::Ok);
                box.setTextFormat(Qt::PlainText);
                box.exec();
            }
            return EXIT_FAILURE;
        case SingleInstance::Outcome::primary:
            break;
        }
    }

    QApplication::setWindowIcon(IconRegistry::icon(QStringLiteral("line.3.crossed.swirl.circle.fill"), Theme::accent()));
    CorvelloApp corvello;
    corvello.launch();
    if (folderProblem) {
        if (!LocalFileName::userFolderIsValid(LocalFileName::UserFolder::data)) {
            // No recovery folder: blocked, so that quitting asks to save unsaved designs.
            corvello.store()->setRecoveryBlocked(true);
            corvello.store()->setRecoveryError(folderProblem);
        } else {
            corvello.store()->setErrorMessage(folderProblem);
        }
    }
    if (instance)
        QObject::connect(&*instance, &SingleInstance::argumentsReceived, &corvello,
                         [&corvello](const QList<QByteArray>& handed, const QByteArray& workingDirectory) {
                             corvello.comeToFront();
                             corvello.openArguments(handed, workingDirectory);
                         });
    corvello.openArguments(arguments, LocalFileName::currentDirectory());
    quitOnTerminationSignals(corvello);
    return QApplication::exec();
}
