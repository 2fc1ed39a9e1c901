#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <optional>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include "App/VantorStore.h"
#include "Application/CorvelloApp.h"
#include "Document/StitchDocument.h"
#include "Platform/Threads/BackgroundWork.h"
#include "Platform/Images/ImageCodec.h"
#include "Platform/Threads/RefuseThreads.h"
#include "SharedViews/WorkspaceSettings.h"
#include "Support/AddressSanitizer.h"
#include "Support/Waiting.h"
#include "Workspace/WorkspaceWindow.h"

namespace refused_threads_launch_tests {

// Set in the child run: the threads the test hook grants, or "system" for no hook; the
// child bounds the stacks of its threads as main() does unless "system-stacks" keeps the
// system's own.
const char* const kChild = "CORVELLO_REFUSED_THREADS_CHILD";

constexpr rlim_t GiB = rlim_t(1) << 30;

// Where a launch is tried: the system's limits (0: as inherited) and the test hook's grant.
struct Refusal {
    const char* name;
    rlim_t stackBytes;        // the default stack of a thread follows this limit
    rlim_t addressSpaceBytes;
    const char* mode;         // kChild's value
};

// Between fork and exec, so only calls that are safe there: lowers the soft limit, never
// past the hard one.
void lowerLimit(int resource, rlim_t bytes)
{
    rlimit limit{};
    if (bytes == 0 || ::getrlimit(resource, &limit) != 0)
        return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? bytes : std::min(bytes, limit.rlim_max);
    ::setrlimit(resource, &limit);
}

// Two colours on white, for the tracer.
QByteArray artwork()
{
    QImage image(240, 160, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xC0, 0x39, 0x2B));
    painter.drawEllipse(QRect(20, 20, 110, 110));
    painter.setBrush(QColor(0x2E, 0x86, 0xC1));
    painter.drawRect(QRect(140, 40, 80, 90));
    painter.end();
    return ImageCodec::encodePng(image);
}

// The child run: starts as main() does, opens the window, regenerates the design and imports
// an image, each within the bound of a wait.
TEST(RefusedThreadsChild, OpensRegeneratesAndImports)
{
    const QByteArray mode = qgetenv(kChild);
    if (mode.isEmpty())
        GTEST_SKIP() << "run by TheProgramWorksWhereThreadsAreRefused";
    std::optional<ParallelWork::RefuseThreads> hook;
    if (!mode.startsWith("system"))
        hook.emplace(mode.toInt());
    if (mode != "system-stacks")
        BackgroundWork::boundThreadStacks();
    const BackgroundWork::PaintingThreads painting = BackgroundWork::keepPaintingThreads();
    ASSERT_GT(painting.started, 0) << painting.refusal.toStdString();
    if (hook) {
        EXPECT_EQ(QThreadPool::globalInstance()->maxThreadCount(), mode.toInt());
    }

    QTemporaryDir dir;
    QSettings().clear();
    WorkspaceSettings::shared().reload();
    CorvelloApp app(dir.path());
    WorkspaceWindow* window = app.launch();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    StitchDocument* document = app.store()->active();
    ASSERT_TRUE(document);
    const auto generated = [&] {
        return QTest::qWaitFor([&] { return !document->isGenerating(); }, TestWaiting::generousMS)
               && !document->stitches().isEmpty();
    };

    document->regenerate();
    ASSERT_TRUE(generated()) << document->generationError().value_or(QString()).toStdString();
    EXPECT_FALSE(window->grab().isNull());

    app.store()->importImage(artwork(), QStringLiteral("artwork.png"), document);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.store()->isImporting(); }, TestWaiting::generousMS));
    ASSERT_FALSE(app.store()->errorMessage()) << app.store()->errorMessage()->toStdString();
    EXPECT_EQ(document->sourceName().value_or(QString()), QStringLiteral("artwork.png"));
    ASSERT_TRUE(generated()) << document->generationError().value_or(QString()).toStdString();
    EXPECT_FALSE(window->grab().isNull());
    QSettings().clear();
}

// Where the system refuses threads (a gigabyte of default stack per thread in an address
// space of a few, or a grant of one thread), the program still opens its window, regenerates
// and imports: nothing waits for ever on a thread that never started. With the system's
// gigabyte stacks kept, only two or three threads start: Qt's painting gets what there is
// and the program's tasks run on the main thread.
TEST(RefusedThreads, TheProgramWorksWhereThreadsAreRefused)
{
    const Refusal cases[] = {
        {"1 GiB thread stacks in 3 GiB of address space", GiB, 3 * GiB, "system"},
        {"1 GiB thread stacks in 8 GiB of address space", GiB, 8 * GiB, "system"},
        {"1 GiB thread stacks kept, in 3 GiB of address space", GiB, 3 * GiB, "system-stacks"},
        {"one thread granted", 0, 0, "1"},
    };
    for (const Refusal& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        if (kAddressSanitizer && refusal.addressSpaceBytes != 0)
            continue;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChild), QString::fromLatin1(refusal.mode));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.setChildProcessModifier([refusal] {
            lowerLimit(RLIMIT_STACK, refusal.stackBytes);
            lowerLimit(RLIMIT_AS, refusal.addressSpaceBytes);
        });
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=RefusedThreadsChild.*"), QStringLiteral("--gtest_brief=1")});
        const bool finished = child.waitForFinished(TestWaiting::generousMS);
        if (!finished) {
            child.kill();
            child.waitForFinished();
        }
        const QByteArray output = child.readAll();
        ASSERT_TRUE(finished) << "the program hung\n" << output.toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("PASSED")) << output.toStdString();
        EXPECT_FALSE(output.contains("SKIPPED")) << output.toStdString();
    }
}

#if defined(__x86_64__)
// Between fork and exec: from here on the system refuses every new thread of the process
// (clone with CLONE_THREAD fails with EAGAIN, as at the system's thread limit; clone3, which
// a filter cannot look into, answers that it does not exist, so the C library falls back to
// clone), while the process itself runs on.
void refuseEveryThread()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])), // the flags' low half
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        ::_exit(101); // the filter could not be set: no fault of the program
}

// Where not one thread can start, nothing can be painted: the program says why and ends at
// once instead of waiting for ever behind a window that never shows.
TEST(RefusedThreads, WithoutASingleThreadTheProgramSaysWhyAndEnds)
{
    QProcess program;
    program.setChildProcessModifier(refuseEveryThread);
    program.start(QStringLiteral(CORVELLO_EXECUTABLE), {});
    const bool finished = program.waitForFinished(TestWaiting::generousMS);
    if (!finished) {
        program.kill();
        program.waitForFinished();
    }
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    ASSERT_TRUE(finished) << "the program hung\n" << errors.toStdString();
    if (program.exitStatus() == QProcess::NormalExit && program.exitCode() == 101)
        GTEST_SKIP() << "this system lets no process filter its own calls";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(program.exitCode(), EXIT_FAILURE) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("The program cannot start: the system refuses to start the threads it "
                                               "draws its windows with (Resource temporarily unavailable).")))
        << errors.toStdString();
}
#endif

} // namespace refused_threads_launch_tests
