#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "App/RecoveryStore.h"
#include "App/VantorStore.h"
#include "Application/CorvelloApp.h"
#include "Application/SingleInstance.h"
#include "Application/TerminationSignals.h"
#include "Platform/Core/MemoryAdvice.h"
#include "Platform/Files/AtomicFileWrite.h"
#include "Platform/Files/LocalFileName.h"
#include "Platform/Threads/BackgroundWork.h"
#include "Platform/Threads/MediaWork.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Theme.h"
#include "Production/PackageWriter.h"
#include "Updates/AppInfo.h"

namespace {

// Where the display goes away (the X server ends, the remote shell that carried it drops),
// Qt's display connection ends the process at once with exit(1), without a return to the
// event loop: the recovery write still waiting for its second would be lost. The store's
// recovery is written once, synchronously, before the process ends: when Qt reports the
// broken connection, which it does just before it exits, and otherwise from exit itself.
class ExitFlush {
public:
    explicit ExitFlush(VantorStore* store)
    {
        s_store = store;
        s_previousHandler = qInstallMessageHandler(&ExitFlush::onMessage);
        static const bool registered = std::atexit(&ExitFlush::flush) == 0;
        Q_UNUSED(registered);
    }
    // The store goes with the application: from here on nothing is flushed.
    ~ExitFlush()
    {
        s_store = nullptr;
        qInstallMessageHandler(s_previousHandler);
    }
    ExitFlush(const ExitFlush&) = delete;
    ExitFlush& operator=(const ExitFlush&) = delete;

private:
    static void flush()
    {
        VantorStore* store = s_store;
        if (!store || s_flushed.exchange(true) || QThread::currentThread() != store->thread())
            return;
        store->flushRecoveryBeforeEnding();
    }

    static void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (s_previousHandler)
            s_previousHandler(type, context, message);
        if (type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke")))
            flush();
    }

    static inline VantorStore* s_store = nullptr;
    static inline std::atomic<bool> s_flushed = false;
    static inline QtMessageHandler s_previousHandler = nullptr;
};

// The event loop has ended, with recovery written by the quit guard (or, on a signal from the
// system, without its question). A save, an export or a library read onto a medium that
// stopped answering may still wait in the kernel on its own thread (MediaWork): the program
// does not wait for it. Termination signals end the program at once from here on, since
// nothing reads them any more. Once the windows, the store and the application are gone, and
// such a thread still waits, the program ends without taking down the statics and libraries
// that the thread would use should its medium answer in that moment. What it leaves
// unfinished was being written beside its place, never over the user's file, so the user's
// files stay as they were.
int exitStatus = 0;

void endWithoutWaitingForMedia(int status)
{
    TerminationSignals::restoreDefaults();
    exitStatus = status;
    // Registered now, so it runs when main returns, before the statics made so far go.
    std::atexit([] {
        if (MediaWork::pending() == 0)
            return;
        std::fflush(nullptr);
        ::_exit(exitStatus);
    });
}

// The program's own options, as a desktop program takes them; anything else that begins with
// "-" is refused rather than opened as a file, unless it follows "--".
enum class Request { run, help, version, refused };

struct CommandLine {
    Request request = Request::run;
    QList<QByteArray> files; // the system's bytes
    QByteArray refusedOption;
};

CommandLine readCommandLine(int argc, char** argv)
{
    CommandLine line;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (options && argument == "--") {
            options = false;
        } else if (options && argument.startsWith('-')) {
            if (argument == "--help" || argument == "-h")
                return {Request::help, {}, {}};
            if (argument == "--version" || argument == "-v")
                return {Request::version, {}, {}};
            if (line.request == Request::run) {
                line.request = Request::refused;
                line.refusedOption = argument;
            }
        } else {
            line.files.append(argument);
        }
    }
    return line;
}

QByteArray versionText()
{
    const QVariantMap info = AppInfo::bundleSettings();
    return "Tavolin Vantor " + info.value(QStringLiteral("CFBundleShortVersionString")).toString().toUtf8() + " (build "
           + info.value(QStringLiteral("CFBundleVersion")).toString().toUtf8() + ")\n";
}

const char* const kUsage =
    "Usage: corvello [options] [--] [file ...]\n"
    "Tavolin Vantor: embroidery design, stitching and production.\n"
    "\n"
    "Opens the given project files, DST files and images; where a copy already runs, they are\n"
    "handed to it.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Show this help and end.\n"
    "  -v, --version  Show the version and end.\n"
    "  --             Take every later argument as a file, also one that begins with \"-\".\n"
    "\n"
    "The display options of Qt (-platform, -display, -style, ...) are taken as well.\n";

// The exit code of a start whose command line has an option that is not the program's.
int refuseOption(const QByteArray& option)
{
    std::fprintf(stderr, "corvello: unknown option \u201C%s\u201D. To open a file whose name begins with \"-\", "
                         "give it after \"--\". See corvello --help.\n",
                 option.constData());
    return 2;
}

// A message box needs a screen a user looks at.
bool hasDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// The command line without the options Qt takes out of it when it starts (with one dash or
// two, wherever they stand), and the two of them that say where the window goes. A later
// start hands its files over before Qt starts, so they are told apart here; an option not
// known here is left in, and the command line then goes to Qt first.
struct ToolkitOptions {
    std::vector<char*> rest; // argv[0] and what is not Qt's
    QByteArray platform;     // -platform
    QByteArray display;      // -display
};

ToolkitOptions takeToolkitOptions(int argc, char** argv)
{
    static constexpr std::string_view withValue[] = {
        "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowtitle", "qwindowicon",
        "session",  "style",              "stylesheet",    "display", "geometry",       "title",        "icon"};
    static constexpr std::string_view alone[] = {"reverse", "testability", "widgetcount"};
    static constexpr std::string_view withEquals[] = {"style=", "stylesheet=", "qmljsdebugger="};
    ToolkitOptions options;
    options.rest.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        // An empty argument is a name like any other (and has no option to take apart).
        const std::string_view option = argument.starts_with('-') ? argument.substr(argument.starts_with("--") ? 2 : 1)
                                                                  : std::string_view();
        if (option.empty()) {
            options.rest.push_back(argv[i]);
        } else if (std::ranges::find(withValue, option) != std::end(withValue)) {
            if (i + 1 < argc) {
                const QByteArray value(argv[++i]);
                if (option == "platform")
                    options.platform = value;
                else if (option == "display")
                    options.display = value;
            }
        } else if (std::ranges::find(alone, option) == std::end(alone)
                   && std::ranges::none_of(withEquals, [option](std::string_view prefix) { return option.starts_with(prefix); })) {
            options.rest.push_back(argv[i]);
        }
    }
    options.rest.push_back(nullptr);
    return options;
}

// Why Qt would find no display for the window, as far as the environment tells before Qt
// looks (where Qt finds none it ends the process with a message about its plugins); none
// when there is one, or when the platform asked for needs none (offscreen, a framebuffer).
std::optional<QString> missingDisplay(const ToolkitOptions& options, bool withFiles)
{
    const QByteArray asked = !options.platform.isEmpty() ? options.platform : qgetenv("QT_QPA_PLATFORM");
    const bool x11 = !options.display.isEmpty() || !qgetenv("DISPLAY").isEmpty();
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // Wayland's library connects to "wayland-0" where WAYLAND_DISPLAY names none.
    const bool wayland = !qgetenv("WAYLAND_DISPLAY").isEmpty()
                         || (runtime.startsWith('/') && ::access((runtime + "/wayland-0").constData(), F_OK) == 0);
    QString why;
    if (asked.isEmpty()) {
        if (x11 || !qgetenv("WAYLAND_DISPLAY").isEmpty())
            return std::nullopt;
        why = QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
    } else {
        for (const QByteArray& entry : asked.split(';')) {
            const qsizetype colon = entry.indexOf(':');
            const QByteArray platform = (colon < 0 ? entry : entry.left(colon)).trimmed();
            if (platform.isEmpty())
                continue;
            if (platform == "xcb" ? x11 : platform.startsWith("wayland") ? wayland : true)
                return std::nullopt;
        }
        why = QStringLiteral("no display is set for the platform \u201C%1\u201D").arg(QString::fromLocal8Bit(asked));
    }
    return QStringLiteral("Tavolin Vantor cannot start here: there is no display to show its window on (%1)%2. Start it "
                          "from the desktop, or set DISPLAY to the display it should use.")
        .arg(why, withFiles ? QStringLiteral(", and no copy of it runs to take the files, so nothing was opened")
                            : QString());
}

// Where this copy shows its window, for a later start to tell its user.
SingleInstance::Display shownOn(const ToolkitOptions& options)
{
    const QByteArray platform = QGuiApplication::platformName().toUtf8();
    QByteArray name;
    if (platform == "xcb")
        name = !options.display.isEmpty() ? options.display : qgetenv("DISPLAY");
    else if (platform.startsWith("wayland"))
        name = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? QByteArrayLiteral("wayland-0") : qgetenv("WAYLAND_DISPLAY");
    return {platform, name};
}

// Takes the recovery folder for this copy, or hands `files` to the copy that owns it; the exit
// code when this start ends here. Without a recovery folder that can be named there is
// nothing to own and nothing to find.
std::optional<int> takeFolderOrHandOver(std::optional<SingleInstance>& instance, const QList<QByteArray>& files)
{
    const std::optional<QString> recoveryDirectory = RecoveryStore::defaultDirectory();
    if (!recoveryDirectory)
        return std::nullopt;
    instance.emplace(*recoveryDirectory);
    switch (instance->start(files, SingleInstance::currentWorkingDirectory())) {
    case SingleInstance::Outcome::handedOver:
        std::fprintf(stdout, "%s\n", qPrintable(instance->message()));
        return EXIT_SUCCESS;
    case SingleInstance::Outcome::unreachable:
        std::fprintf(stderr, "%s\n", qPrintable(instance->message()));
        return EXIT_FAILURE;
    case SingleInstance::Outcome::primary:
        break;
    }
    return std::nullopt;
}

// A start from the desktop has no terminal: it says why it ends in a box as well.
void showUnreachable(const SingleInstance& instance)
{
    if (!hasDisplay())
        return;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tavolin Vantor is already running"), instance.message(),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

int main(int argc, char** argv)
{
    ToolkitOptions toolkit = takeToolkitOptions(argc, argv);
    const CommandLine early = readCommandLine(int(toolkit.rest.size()) - 1, toolkit.rest.data());
    // Help and the version need no display: answered before the toolkit looks for one.
    if (early.request == Request::help) {
        std::fputs(kUsage, stdout);
        return EXIT_SUCCESS;
    } else if (early.request == Request::version) {
        std::fputs(versionText().constData(), stdout);
        return EXIT_SUCCESS;
    }
    // Under a file-size limit a save fails with its message instead of ending the program.
    AtomicFileWrite::failWritesPastTheFileSizeLimit();
    BackgroundWork::boundThreadStacks();
    // Before the first thread allocates: the heap keeps what the work frees until it is idle.
    MemoryAdvice::holdHeapThresholds();
    // The recovery folder is named after these.
    QCoreApplication::setApplicationName(QStringLiteral("Corvello"));
    QCoreApplication::setOrganizationName(QStringLiteral("Corvello"));

    // One copy per user's recovery folder: a later start gives its files to the running copy,
    // before it looks for a display of its own, so a start from a shell without one (ssh) or
    // from another display hands them over all the same and says where they went. A command
    // line with an option not known here goes to Qt first, which takes its own out of it.
    std::optional<SingleInstance> instance;
    const bool handedEarly = early.request == Request::run;
    const std::optional<QString> noDisplay = missingDisplay(toolkit, !early.files.isEmpty());
    // Without a display Qt would end the process over an option that is not its own either.
    if (!handedEarly && noDisplay)
        return refuseOption(early.refusedOption);
    if (handedEarly) {
        if (const std::optional<int> end = takeFolderOrHandOver(instance, early.files)) {
            if (*end != EXIT_SUCCESS && !noDisplay) {
                const QApplication app(argc, argv);
                showUnreachable(*instance);
            }
            return *end;
        }
        if (noDisplay) {
            std::fprintf(stderr, "%s\n", qPrintable(*noDisplay));
            return EXIT_FAILURE;
        }
    }
    QApplication app(argc, argv);
    // Qt has taken its own options out of argv; what begins with "-" now is no option of ours.
    const CommandLine commandLine = readCommandLine(argc, argv);
    if (commandLine.request == Request::refused)
        return refuseOption(commandLine.refusedOption);
    // Files handed over by the desktop (the launcher's %F), as the system's bytes. They are
    // judged by these bytes: Qt's text of a name that is not UTF-8 names another file.
    const QList<QByteArray>& arguments = commandLine.files;
    if (!handedEarly) {
        if (const std::optional<int> end = takeFolderOrHandOver(instance, arguments)) {
            if (*end != EXIT_SUCCESS)
                showUnreachable(*instance);
            return *end;
        }
    }
    // As soon as the event loop can serve it: a later start waits for this copy meanwhile.
    if (instance)
        instance->listen(shownOn(toolkit));
    // Before anything is painted: Qt's painting waits on threads that must exist.
    if (const BackgroundWork::PaintingThreads threads = BackgroundWork::keepPaintingThreads(); threads.started == 0) {
        std::fprintf(stderr, "%s\n", qPrintable(BackgroundWork::noPaintingThreadsMessage(threads)));
        return EXIT_FAILURE;
    }
    QApplication::setApplicationDisplayName(QStringLiteral("Tavolin Vantor"));
    QGuiApplication::setDesktopFileName(QStringLiteral("corvello"));

    // Before the first setting is read: settings never go to a folder other than the one the
    // environment names.
    const std::optional<QString> folderProblem = LocalFileName::holdSettingsToTheNamedFolder();

    // This copy runs on: from here on, a signal from the system writes recovery before the
    // program ends. A later start that waits for the running copy keeps the system's own
    // answer to Ctrl+C.
    TerminationSignals::note();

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
    // Said once, in the window: files opened from another start cannot reach this copy.
    if (instance && instance->listenProblem()) {
        const std::optional<QString> shown = corvello.store()->errorMessage();
        corvello.store()->setErrorMessage(shown ? *shown + QStringLiteral("\n\n") + *instance->listenProblem()
                                                : *instance->listenProblem());
    }
    // Said once, in the window: where package writes that ended unfinished left something,
    // cleared meanwhile in the background.
    UnfinishedPackages::clearAtStart([&corvello](const QString& message) {
        const std::optional<QString> shown = corvello.store()->errorMessage();
        corvello.store()->setErrorMessage(shown ? *shown + QStringLiteral("\n\n") + message : message);
    });
    if (instance)
        QObject::connect(&*instance, &SingleInstance::argumentsReceived, &corvello,
                         [&corvello](const QList<QByteArray>& handed, const QByteArray& workingDirectory) {
                             corvello.comeToFront();
                             corvello.openArguments(handed, workingDirectory);
                         });
    corvello.openArguments(arguments, LocalFileName::currentDirectory());
    TerminationSignals::endOnSignal(corvello);
    const ExitFlush exitFlush(corvello.store());
    const int status = QApplication::exec();
    endWithoutWaitingForMedia(status);
    return status;
}
