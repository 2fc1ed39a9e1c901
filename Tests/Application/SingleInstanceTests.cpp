#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <csignal>
#include <memory>
#include <optional>

#include <signal.h>
#include <sys/stat.h>

#include "App/RecoveryStore.h"
#include "Application/SingleInstance.h"
#include "Document/ProjectFile.h"
#include "Platform/Files/FolderLock.h"
#include "Support/LockHolder.h"
#include "Support/Waiting.h"
#include "Support/RecoverySessions.h"
#include "Support/FolderContents.h"

namespace single_instance_tests {

// MARK: the hand-over's bytes

QByteArray number(quint32 value)
{
    const quint32 bigEndian = qToBigEndian(value);
    return QByteArray(reinterpret_cast<const char*>(&bigEndian), sizeof bigEndian);
}

// A hand-over made by hand: the magic, the length of the rest (or `length`), then the rest.
QByteArray message(const QByteArray& body, std::optional<quint32> length = std::nullopt)
{
    return QByteArrayLiteral("CVHO") + number(length.value_or(quint32(body.size()))) + body;
}

// Names are carried as the system's bytes, whatever they are; anything that is not exactly
// one hand-over reads as none.
TEST(SingleInstance, HandOversReadBackByteForByteAndDamagedOnesReadAsNone)
{
    const SingleInstance::HandOver handOver{
        {QByteArrayLiteral("a\xff\xfe.corvelloproject"), QByteArray(), QByteArrayLiteral("/work/Cap \xc3\xa9.corvelloproject")},
        QByteArrayLiteral("/home/\xff")};
    const QByteArray encoded = SingleInstance::encode(handOver);
    const std::optional<SingleInstance::HandOver> read = SingleInstance::decode(encoded);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->arguments, handOver.arguments);
    EXPECT_EQ(read->workingDirectory, handOver.workingDirectory);
    const std::optional<SingleInstance::HandOver> none = SingleInstance::decode(SingleInstance::encode({}));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->arguments.isEmpty());

    const QByteArray oneArgument = number(1) + "/" + number(1) + number(2) + "ab";
    const struct Damaged {
        const char* what;
        QByteArray bytes;
    } damaged[] = {
        {"cut short", encoded.chopped(1)},
        {"a byte too many", encoded + "x"},
        {"another magic", QByteArrayLiteral("CVHX") + encoded.mid(4)},
        {"a length past the end", message(oneArgument, quint32(oneArgument.size() + 1))},
        {"a length short of the end", message(oneArgument, quint32(oneArgument.size() - 1))},
        {"more arguments than bytes", message(number(1) + "/" + number(0xFFFFFFFF) + number(2) + "ab")},
        {"an argument past the end", message(number(1) + "/" + number(1) + number(3) + "ab")},
        {"a folder past the end", message(number(9) + "/" + number(0))},
        {"only the header", QByteArrayLiteral("CVHO")},
        {"nothing", QByteArray()},
    };
    ASSERT_TRUE(SingleInstance::decode(message(oneArgument)));
    for (const Damaged& d : damaged)
        EXPECT_FALSE(SingleInstance::decode(d.bytes)) << d.what;
}

// MARK: the owner's socket, in this process

// Sets an environment variable for as long as it lives.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

// A later start as the owner sees it: sends bytes and reads the answer, without blocking the
// event loop that serves the owner in this same process.
struct RawPeer {
    explicit RawPeer(const QString& path)
    {
        socket.connectToServer(path);
        connected = TestWaiting::runEventsUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }, 5000);
    }
    // The owner's answer, or 0 when it closed the connection without one.
    char answer(int timeoutMS)
    {
        TestWaiting::runEventsUntil(
            [&] { return socket.bytesAvailable() > 0 || socket.state() == QLocalSocket::UnconnectedState; }, timeoutMS);
        char reply = 0;
        socket.getChar(&reply);
        return reply;
    }
    bool closedByOwner(int timeoutMS)
    {
        return TestWaiting::runEventsUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, timeoutMS);
    }
    QLocalSocket socket;
    bool connected = false;
};

// The owner opens a hand-over only when the later start confirms that it still waits; a
// damaged, oversized, unconfirmed or stalled one opens nothing, and the owner serves the
// next start as before.
TEST(SingleInstance, TheOwnerOpensOnlyConfirmedHandOvers)
{
    QTemporaryDir home;
    const QString runtime = QDir(home.path()).filePath(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkdir(runtime));
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    const ScopedEnvironment environment("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const QString recovery = QDir(home.path()).filePath(QStringLiteral("Recovery"));

    SingleInstance::Timing timing;
    timing.answerWaitMS = 1500;
    SingleInstance owner(recovery, timing);
    ASSERT_EQ(owner.start({}, QByteArray()), SingleInstance::Outcome::primary);
    owner.listen({QByteArrayLiteral("xcb"), QByteArrayLiteral(":7")});
    QList<SingleInstance::HandOver> received;
    QObject::connect(&owner, &SingleInstance::argumentsReceived, [&](const QList<QByteArray>& arguments, const QByteArray& folder) {
        received.append({arguments, folder});
    });
    const std::optional<QString> path = SingleInstance::socketPath(recovery);
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->startsWith(runtime));

    const SingleInstance::HandOver handOver{{QByteArrayLiteral("Jacket \xff.corvelloproject")}, QByteArrayLiteral("/work")};
    const QByteArray good = SingleInstance::encode(handOver);
    const auto confirmed = [&] {
        RawPeer peer(*path);
        ASSERT_TRUE(peer.connected);
        peer.socket.write(good);
        EXPECT_EQ(peer.answer(5000), 'A');
        peer.socket.putChar('K');
        // Then the owner says where it shows its window, and ends the connection.
        EXPECT_TRUE(peer.closedByOwner(5000));
        const SingleInstance::Display shown = SingleInstance::decodeDisplay(peer.socket.readAll());
        EXPECT_EQ(shown.platform, "xcb");
        EXPECT_EQ(shown.name, ":7");
        ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return !received.isEmpty(); }, 5000));
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(received.first().arguments, handOver.arguments);
        EXPECT_EQ(received.first().workingDirectory, handOver.workingDirectory);
        received.clear();
    };
    confirmed();

    {
        SCOPED_TRACE("answered but not confirmed: the later start gave up");
        RawPeer peer(*path);
        ASSERT_TRUE(peer.connected);
        peer.socket.write(good);
        EXPECT_EQ(peer.answer(5000), 'A');
        peer.socket.abort();
    }
    {
        SCOPED_TRACE("more than a hand-over may hold");
        RawPeer peer(*path);
        ASSERT_TRUE(peer.connected);
        peer.socket.write(message(QByteArray(), quint32(SingleInstance::maximumMessageBytes)));
        EXPECT_EQ(peer.answer(5000), 'R');
    }
    {
        SCOPED_TRACE("not a hand-over");
        RawPeer peer(*path);
        ASSERT_TRUE(peer.connected);
        peer.socket.write("GET / HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(peer.closedByOwner(5000));
    }
    {
        SCOPED_TRACE("damaged inside");
        RawPeer peer(*path);
        ASSERT_TRUE(peer.connected);
        peer.socket.write(message(number(5) + "/"));
        EXPECT_EQ(peer.answer(5000), 'R');
    }
    {
        SCOPED_TRACE("half a hand-over, then nothing");
        RawPeer peer(*path);
        ASSERT_TRUE(peer.connected);
        peer.socket.write(good.left(good.size() / 2));
        EXPECT_TRUE(peer.closedByOwner(timing.answerWaitMS + 5000)) << "a stalled peer was kept";
    }
    TestWaiting::runEventsUntil([] { return false; }, 200);
    EXPECT_TRUE(received.isEmpty());
    confirmed();
}

// MARK: two real copies in one home folder

// One home folder for the copies a test starts: settings, data, caches and the runtime
// folder all inside it.
class Home {
public:
    Home()
    {
        QDir().mkpath(runtime());
        ::chmod(QFile::encodeName(runtime()).constData(), 0700);
        QDir().mkpath(projects());
    }

    QString root() const { return m_root.path(); }
    QString path(const QString& name) const { return QDir(m_root.path()).filePath(name); }
    QString runtime() const { return path(QStringLiteral("run")); }
    QString projects() const { return path(QStringLiteral("projects")); }
    // The program's data folder (XDG_DATA_HOME, its organisation and name), then recovery's own.
    QString recovery() const { return path(QStringLiteral("data/Corvello/Corvello/BREVANT Corvello/Recovery")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_root.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral("state")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return environment;
    }

    // A project file in the projects folder; its path.
    QString project(const QString& name) const
    {
        ProjectFile project;
        project.name = name;
        const QString file = QDir(projects()).filePath(name + QStringLiteral(".corvelloproject"));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(project.encoded());
        return file;
    }

    // The session the owner of the folder last wrote: the designs it had open.
    std::optional<RecoverySession> session() const
    {
        try {
            return RecoverySession::decode(RecoveryStore::readSnapshot(QDir(recovery()).filePath(RecoveryStore::sessionFileName)));
        } catch (...) {
            return std::nullopt;
        }
    }

private:
    QTemporaryDir m_root;
};

// The designs of a session: name, and the canonical path of the file it is tied to.
struct Design {
    QString name;
    QString file;
    bool dirty = false;
    friend bool operator==(const Design&, const Design&) = default;
};

QList<Design> designsOf(const RecoverySession& session)
{
    QList<Design> designs;
    for (const RecoveryDocument& document : session.documents)
        designs.append({ProjectFile::decode(document.projectData).name,
                        document.filePath ? QFileInfo(*document.filePath).canonicalFilePath() : QString(), document.wasDirty});
    return designs;
}

std::ostream& operator<<(std::ostream& out, const Design& design)
{
    return out << design.name.toStdString() << " (" << design.file.toStdString() << (design.dirty ? ", unsaved)" : ")");
}

// Waits until the owner has written a session newer than `sequence`; that session.
std::optional<RecoverySession> newerSession(const Home& home, std::int64_t sequence, const std::function<bool(const RecoverySession&)>& also = {})
{
    std::optional<RecoverySession> found;
    const bool written = QTest::qWaitFor(
        [&] {
            found = home.session();
            return found && found->sequence > sequence && (!also || also(*found));
        },
        TestWaiting::generousMS);
    return written ? found : std::nullopt;
}

// A copy of the program started in the home folder, from a shell with `environment`.
std::unique_ptr<QProcess> startCopy(const QProcessEnvironment& environment, const QStringList& arguments,
                                    const QString& workingDirectory)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(workingDirectory);
    process->start(QStringLiteral(CORVELLO_EXECUTABLE), arguments);
    return process;
}

std::unique_ptr<QProcess> startCopy(const Home& home, const QStringList& arguments, const QString& workingDirectory)
{
    return startCopy(home.environment(), arguments, workingDirectory);
}

struct Ended {
    bool finished = false;
    int exitCode = -1;
    QString errors;
    QString output;
};

Ended waitForEnd(QProcess& process)
{
    Ended ended;
    ended.finished = process.waitForFinished(TestWaiting::generousMS);
    if (!ended.finished) {
        process.kill();
        process.waitForFinished();
    }
    ended.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ended.errors = QString::fromLocal8Bit(process.readAllStandardError());
    ended.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    return ended;
}

// Starts a copy that owns the folder: it has written its first session, so it listens and serves.
std::unique_ptr<QProcess> startOwner(const Home& home, std::int64_t after, const QProcessEnvironment& environment)
{
    std::unique_ptr<QProcess> owner = startCopy(environment, {}, home.root());
    if (!owner->waitForStarted() || !newerSession(home, after))
        return nullptr;
    return owner;
}

std::unique_ptr<QProcess> startOwner(const Home& home, std::int64_t after)
{
    return startOwner(home, after, home.environment());
}

// A second start hands its project to the running copy and ends; the running copy opens it
// beside its own unsaved design. Its work is in the session it leaves when it quits, and
// when it is killed: the next start offers all of it.
TEST(SingleInstanceLaunch, ASecondStartHandsItsFilesToTheFirstAndNothingOfTheFirstIsLost)
{
    Home home;
    RecoveryStore(home.recovery()).saveSynchronously(unsavedSessionNamed(QStringLiteral("Untitled 3"), 7)); // an earlier run's unsaved design
    const QString jacket = home.project(QStringLiteral("Jacket"));
    const QString cap = home.project(QStringLiteral("Cap"));
    const Design untitled{QStringLiteral("Untitled 3"), QString(), true};
    const Design jacketDesign{QStringLiteral("Jacket"), QFileInfo(jacket).canonicalFilePath(), false};
    const Design capDesign{QStringLiteral("Cap"), QFileInfo(cap).canonicalFilePath(), false};

    std::unique_ptr<QProcess> first = startOwner(home, 7);
    ASSERT_TRUE(first) << "the first copy did not start";
    ASSERT_EQ(designsOf(*home.session()), QList<Design>{untitled});

    // From the projects folder, by a relative name, as a file manager starts it.
    std::unique_ptr<QProcess> second = startCopy(home, {QStringLiteral("Jacket.corvelloproject")}, home.projects());
    const Ended handed = waitForEnd(*second);
    ASSERT_TRUE(handed.finished) << "the second start did not end";
    EXPECT_EQ(handed.exitCode, 0) << handed.errors.toStdString();
    const std::optional<RecoverySession> opened =
        newerSession(home, 7, [](const RecoverySession& s) { return s.documents.size() == 2; });
    ASSERT_TRUE(opened) << "the first copy did not open the handed file";
    EXPECT_EQ(designsOf(*opened), (QList<Design>{untitled, jacketDesign}));
    EXPECT_EQ(first->state(), QProcess::Running);

    // Quitting as the system asks (SIGTERM) writes the session before the program ends.
    first->terminate();
    const Ended quit = waitForEnd(*first);
    ASSERT_TRUE(quit.finished);
    EXPECT_EQ(quit.exitCode, 0) << quit.errors.toStdString();
    const std::optional<RecoverySession> left = home.session();
    ASSERT_TRUE(left);
    EXPECT_EQ(designsOf(*left), (QList<Design>{untitled, jacketDesign}));

    // The next start offers it; a file handed to it joins them; a kill -9 loses nothing.
    std::unique_ptr<QProcess> next = startOwner(home, left->sequence);
    ASSERT_TRUE(next) << "the next start did not restore the session";
    EXPECT_EQ(designsOf(*home.session()), (QList<Design>{untitled, jacketDesign}));
    std::unique_ptr<QProcess> third = startCopy(home, {cap}, home.root());
    const Ended handedAgain = waitForEnd(*third);
    EXPECT_EQ(handedAgain.exitCode, 0) << handedAgain.errors.toStdString();
    const std::optional<RecoverySession> three =
        newerSession(home, left->sequence, [](const RecoverySession& s) { return s.documents.size() == 3; });
    ASSERT_TRUE(three) << "the handed file was not opened";
    next->kill();
    next->waitForFinished();

    std::unique_ptr<QProcess> afterKill = startOwner(home, three->sequence);
    ASSERT_TRUE(afterKill) << "the start after a kill did not take the folder over";
    EXPECT_EQ(designsOf(*home.session()), (QList<Design>{untitled, jacketDesign, capDesign}));
    afterKill->terminate();
    EXPECT_EQ(waitForEnd(*afterKill).exitCode, 0);
}

// Where the copy that owns the folder cannot take the files (it is stopped, or it runs on
// another machine that shares the home folder: it holds the lock and has no socket here),
// a second start says so in a sentence and ends with failure; no file of the folder
// changes, and the owner does not open the files later either. "Another computer" is said
// only when the owner's record names one.
TEST(SingleInstanceLaunch, AnOwnerThatCannotBeReachedGetsNothingAndLosesNothing)
{
    enum class Owner { stopped, recordedElsewhere, unrecorded };
    for (const Owner kind : {Owner::stopped, Owner::recordedElsewhere, Owner::unrecorded}) {
        SCOPED_TRACE(kind == Owner::stopped ? "a stopped copy"
                     : kind == Owner::recordedElsewhere ? "a copy on another machine"
                                                         : "a copy that left no record");
        Home home;
        RecoveryStore(home.recovery()).saveSynchronously(unsavedSessionNamed(QStringLiteral("Untitled 3"), 7));
        const QString jacket = home.project(QStringLiteral("Jacket"));
        std::unique_ptr<QProcess> owner;
        LockHolder holder;
        if (kind == Owner::stopped) {
            owner = startOwner(home, 7);
            ASSERT_TRUE(owner) << "the first copy did not start";
            // Stopped once it listens: its session may come before the record of where it listens.
            ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(QDir(home.recovery()).filePath(SingleInstance::listenerFileName)); },
                                        TestWaiting::generousMS));
            ASSERT_EQ(::kill(pid_t(owner->processId()), SIGSTOP), 0);
        } else {
            QString why;
            if (!holder.start(home.recovery(), RecoveryStore::lockFileName, &why))
                GTEST_SKIP() << why.toStdString();
        }
        if (kind == Owner::recordedElsewhere) {
            FolderLock::Process elsewhere = FolderLock::Process::current();
            elsewhere.host = "embroidery-2";
            elsewhere.machine = "0123456789abcdef0123456789abcdef";
            QFile record(QDir(home.recovery()).filePath(SingleInstance::listenerFileName));
            ASSERT_TRUE(record.open(QIODevice::WriteOnly));
            record.write(elsewhere.encoded() + "socket=/run/user/1000/corvello-0123456789abcdef.socket\n");
        }
        const QMap<QString, QByteArray> before = contentsOf(home.recovery());
        const QMap<QString, QByteArray> runtimeBefore = contentsOf(home.runtime());

        std::unique_ptr<QProcess> second = startCopy(home, {jacket}, home.root());
        const Ended refused = waitForEnd(*second);
        ASSERT_TRUE(refused.finished) << "the second start did not end";
        EXPECT_EQ(refused.exitCode, EXIT_FAILURE);
        const QString sentence =
            kind == Owner::stopped
                ? QStringLiteral("Tavolin Vantor is already running but did not answer within 10 seconds: it may be busy or "
                                 "not responding. Nothing was opened, and its recovery folder \u201C%1\u201D was left "
                                 "untouched. Wait for it or close it, then try again.")
            : kind == Owner::recordedElsewhere
                ? QStringLiteral("Another copy of Tavolin Vantor is using the recovery folder \u201C%1\u201D on the computer "
                                 "\u201Cembroidery-2\u201D, which shares this home folder, and cannot be reached from here. "
                                 "Nothing was opened, and its recovery data was left untouched. Close that copy, then try again.")
                : QStringLiteral("Another copy of Tavolin Vantor is using the recovery folder \u201C%1\u201D but cannot be "
                                 "reached from here. Nothing was opened, and its recovery data was left untouched. Close "
                                 "that copy, then try again.");
        EXPECT_TRUE(refused.errors.contains(sentence.arg(home.recovery()))) << refused.errors.toStdString();
        EXPECT_EQ(contentsOf(home.recovery()), before);
        EXPECT_EQ(contentsOf(home.runtime()), runtimeBefore);

        if (owner) {
            // Resumed, the owner finds the given-up hand-over in its queue and leaves it.
            ASSERT_EQ(::kill(pid_t(owner->processId()), SIGCONT), 0);
            QTest::qWait(1500);
            owner->terminate();
            const Ended quit = waitForEnd(*owner);
            EXPECT_EQ(quit.exitCode, 0) << quit.errors.toStdString();
            const std::optional<RecoverySession> left = home.session();
            ASSERT_TRUE(left);
            EXPECT_EQ(designsOf(*left), (QList<Design>{{QStringLiteral("Untitled 3"), QString(), true}}));
        }
    }
}

// MARK: from any shell

// Makes a folder only this user may enter, with `mode`.
bool privateFolder(const QString& path, mode_t mode)
{
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// A later start finds the running copy wherever each was started from: without
// XDG_RUNTIME_DIR (su, a service, a terminal started differently), with another runtime
// folder (ssh), and where the owner's runtime folder cannot take its socket (no permission
// to write there, or a path longer than a socket name may be). The running copy opens the
// file, and nothing of either is lost.
TEST(SingleInstanceLaunch, ALaterStartFromAnyShellReachesTheRunningCopy)
{
    enum class Owner { usual, readOnlyRuntime, longRuntime };
    enum class Later { usual, noRuntime, otherRuntime };
    const struct Case {
        const char* what;
        Owner owner;
        Later later;
    } cases[] = {
        {"the later start without XDG_RUNTIME_DIR", Owner::usual, Later::noRuntime},
        {"the later start with a runtime folder of its own", Owner::usual, Later::otherRuntime},
        {"the owner's runtime folder read-only", Owner::readOnlyRuntime, Later::usual},
        {"the owner's runtime folder too deep for a socket name", Owner::longRuntime, Later::noRuntime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Home home;
        RecoveryStore(home.recovery()).saveSynchronously(unsavedSessionNamed(QStringLiteral("Untitled 3"), 7));
        const QString jacket = home.project(QStringLiteral("Jacket"));
        QProcessEnvironment ownerEnvironment = home.environment();
        if (c.owner == Owner::readOnlyRuntime) {
            ASSERT_TRUE(privateFolder(home.runtime(), 0500));
        }
        if (c.owner == Owner::longRuntime) {
            const QString deep = home.path(QStringLiteral("run-") + QString(120, QLatin1Char('x')));
            ASSERT_TRUE(privateFolder(deep, 0700));
            ownerEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), deep);
        }
        std::unique_ptr<QProcess> owner = startOwner(home, 7, ownerEnvironment);
        ASSERT_TRUE(owner) << "the first copy did not start";

        QProcessEnvironment laterEnvironment = home.environment();
        if (c.later == Later::noRuntime)
            laterEnvironment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        if (c.later == Later::otherRuntime) {
            ASSERT_TRUE(privateFolder(home.path(QStringLiteral("run-ssh")), 0700));
            laterEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path(QStringLiteral("run-ssh")));
        }
        std::unique_ptr<QProcess> later = startCopy(laterEnvironment, {jacket}, home.root());
        const Ended handed = waitForEnd(*later);
        ASSERT_TRUE(handed.finished) << "the later start did not end";
        EXPECT_EQ(handed.exitCode, 0) << handed.errors.toStdString();
        const std::optional<RecoverySession> opened =
            newerSession(home, 7, [](const RecoverySession& s) { return s.documents.size() == 2; });
        ASSERT_TRUE(opened) << "the running copy did not open the handed file";
        EXPECT_EQ(designsOf(*opened), (QList<Design>{{QStringLiteral("Untitled 3"), QString(), true},
                                                     {QStringLiteral("Jacket"), QFileInfo(jacket).canonicalFilePath(), false}}));
        owner->terminate();
        const Ended quit = waitForEnd(*owner);
        EXPECT_EQ(quit.exitCode, 0) << quit.errors.toStdString();
        EXPECT_FALSE(quit.errors.contains(QStringLiteral("could not listen"))) << quit.errors.toStdString();
        ::chmod(QFile::encodeName(home.runtime()).constData(), 0700);
    }
}

// An owner that can listen nowhere (its runtime folder's path is longer than a socket name
// may be, and its other name is taken) says so once, and a later start says exactly that
// instead of blaming another computer; the later start opens nothing and changes nothing in
// the folder.
TEST(SingleInstanceLaunch, AnOwnerThatCannotListenSaysSoAndALaterStartSaysTheSame)
{
    Home home;
    RecoveryStore(home.recovery()).saveSynchronously(unsavedSessionNamed(QStringLiteral("Untitled 3"), 7));
    const QString jacket = home.project(QStringLiteral("Jacket"));
    const QString deep = home.path(QStringLiteral("run-") + QString(120, QLatin1Char('x')));
    ASSERT_TRUE(privateFolder(deep, 0700));
    QProcessEnvironment ownerEnvironment = home.environment();
    ownerEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), deep);
    QLocalServer squatter;
    squatter.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    ASSERT_TRUE(squatter.listen(SingleInstance::abstractSocketName(home.recovery()))) << squatter.errorString().toStdString();
    std::unique_ptr<QProcess> owner = startOwner(home, 7, ownerEnvironment);
    ASSERT_TRUE(owner) << "the first copy did not start";
    QFile recordFile(QDir(home.recovery()).filePath(SingleInstance::listenerFileName));
    ASSERT_TRUE(recordFile.open(QIODevice::ReadOnly));
    const QByteArray record = recordFile.readAll();
    const std::optional<QByteArray> recorded = FolderLock::Process::field(record, "problem");
    ASSERT_TRUE(recorded) << record.toStdString();
    const QString problem = QString::fromUtf8(*recorded);
    EXPECT_TRUE(problem.startsWith(QStringLiteral("Files opened from another start of Tavolin Vantor cannot reach it: it "
                                                  "could not listen at \u201C%1/")
                                       .arg(deep)))
        << problem.toStdString();
    EXPECT_TRUE(problem.endsWith(QStringLiteral("(the path is longer than a socket name may be)."))) << problem.toStdString();
    const QMap<QString, QByteArray> before = contentsOf(home.recovery());

    std::unique_ptr<QProcess> later = startCopy(home, {jacket}, home.root());
    const Ended refused = waitForEnd(*later);
    ASSERT_TRUE(refused.finished) << "the later start did not end";
    EXPECT_EQ(refused.exitCode, EXIT_FAILURE);
    EXPECT_TRUE(refused.errors.contains(problem)) << refused.errors.toStdString();
    EXPECT_FALSE(refused.errors.contains(QStringLiteral("another computer"))) << refused.errors.toStdString();
    EXPECT_EQ(contentsOf(home.recovery()), before);

    owner->terminate();
    const Ended quit = waitForEnd(*owner);
    EXPECT_EQ(quit.exitCode, 0) << quit.errors.toStdString();
    EXPECT_EQ(quit.errors.count(problem), 1) << quit.errors.toStdString();
}

// MARK: a home folder without locks

// The environment of a copy whose file system keeps no locks: every flock fails.
QProcessEnvironment withoutLocks(QProcessEnvironment environment)
{
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CORVELLO_REFUSE_FLOCK));
    // A sanitizer's runtime must come first; the preloaded library is what comes first here.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0"));
    return environment;
}

QStringList sortedNames(const RecoverySession& session)
{
    QStringList names;
    for (const Design& design : designsOf(session))
        names.append(design.name);
    names.sort();
    return names;
}

// Where flock is refused, two copies started at the same instant and a third started from a
// shell without XDG_RUNTIME_DIR leave one owner, which opens every file; ended, it leaves
// them all for the next start. An owner file from another computer, whose copy cannot be
// seen from here, keeps the folder: a start then says why and touches nothing.
TEST(SingleInstanceLaunch, WhereLocksAreRefusedOneCopyOwnsTheFolderAndNothingIsLost)
{
    Home home;
    RecoveryStore(home.recovery()).saveSynchronously(unsavedSessionNamed(QStringLiteral("Untitled 3"), 7));
    const QProcessEnvironment environment = withoutLocks(home.environment());
    const QString cap = home.project(QStringLiteral("Cap")), jacket = home.project(QStringLiteral("Jacket")),
                  scarf = home.project(QStringLiteral("Scarf"));
    std::unique_ptr<QProcess> first = startCopy(environment, {cap}, home.root());
    std::unique_ptr<QProcess> second = startCopy(environment, {jacket}, home.root());
    ASSERT_TRUE(first->waitForStarted() && second->waitForStarted());
    const std::optional<RecoverySession> both =
        newerSession(home, 7, [](const RecoverySession& s) { return s.documents.size() == 3; });
    ASSERT_TRUE(both) << "the two files did not reach one copy\n"
                      << first->readAllStandardError().toStdString() << second->readAllStandardError().toStdString();
    // One of them handed its file over and ended; the other owns the folder.
    QProcess* handed = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->state() == QProcess::NotRunning || second->state() == QProcess::NotRunning; },
                                TestWaiting::generousMS));
    handed = first->state() == QProcess::NotRunning ? first.get() : second.get();
    QProcess* owner = handed == first.get() ? second.get() : first.get();
    EXPECT_EQ(handed->exitCode(), 0) << handed->readAllStandardError().toStdString();
    EXPECT_EQ(owner->state(), QProcess::Running);
    const QString ownerFile = QDir(home.recovery()).filePath(RecoveryStore::lockFileName + QStringLiteral(".owner-1"));
    QFile claim(ownerFile);
    ASSERT_TRUE(claim.open(QIODevice::ReadOnly));
    const std::optional<FolderLock::Process> claimed = FolderLock::Process::decode(claim.readAll());
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->pid, owner->processId());

    QProcessEnvironment noRuntime = environment;
    noRuntime.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    std::unique_ptr<QProcess> third = startCopy(noRuntime, {scarf}, home.root());
    const Ended thirdEnded = waitForEnd(*third);
    EXPECT_EQ(thirdEnded.exitCode, 0) << thirdEnded.errors.toStdString();
    ASSERT_TRUE(newerSession(home, both->sequence, [](const RecoverySession& s) { return s.documents.size() == 4; }))
        << "the third file did not reach the owner";

    owner->terminate();
    const Ended quit = waitForEnd(*owner);
    EXPECT_EQ(quit.exitCode, 0) << quit.errors.toStdString();
    const std::optional<RecoverySession> left = home.session();
    ASSERT_TRUE(left);
    EXPECT_EQ(sortedNames(*left), (QStringList{QStringLiteral("Cap"), QStringLiteral("Jacket"), QStringLiteral("Scarf"),
                                               QStringLiteral("Untitled 3")}));

    // A copy on another computer claims the folder after it.
    FolderLock::Process elsewhere = FolderLock::Process::current();
    elsewhere.host = "embroidery-2";
    elsewhere.machine = "0123456789abcdef0123456789abcdef";
    const QString foreignClaim = QDir(home.recovery()).filePath(RecoveryStore::lockFileName + QStringLiteral(".owner-2"));
    {
        QFile file(foreignClaim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(elsewhere.encoded());
    }
    const QMap<QString, QByteArray> before = contentsOf(home.recovery());
    std::unique_ptr<QProcess> undecided = startCopy(environment, {cap}, home.root());
    const Ended refused = waitForEnd(*undecided);
    ASSERT_TRUE(refused.finished);
    EXPECT_EQ(refused.exitCode, EXIT_FAILURE);
    EXPECT_TRUE(refused.errors.contains(
        QStringLiteral("The recovery folder \u201C%1\u201D is claimed by a copy of Tavolin Vantor on \u201Cembroidery-2\u201D, "
                       "and its file system keeps no locks, so whether that copy still runs cannot be told from here. Its "
                       "recovery data was left untouched. If that copy no longer runs, start Tavolin Vantor once on "
                       "\u201Cembroidery-2\u201D, or remove \u201C%2\u201D. Nothing was opened.")
            .arg(home.recovery(), foreignClaim)))
        << refused.errors.toStdString();
    EXPECT_EQ(contentsOf(home.recovery()), before);
}

// MARK: the end of the process

// A virtual X server for one test; ended, it takes its clients' connections with it.
class XServer {
public:
    // False when Xvfb is not installed or did not start.
    bool start()
    {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (tool.isEmpty())
            return false;
        // -displayfd: the server picks a free display and writes its number once it is ready.
        m_process.start(tool, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("1280x1024x24")});
        if (!m_process.waitForStarted()
            || !QTest::qWaitFor([&] { return m_process.canReadLine() || m_process.state() != QProcess::Running; },
                                TestWaiting::generousMS))
            return false;
        m_display = QStringLiteral(":") + QString::fromLatin1(m_process.readLine().trimmed());
        return m_display.size() > 1;
    }
    const QString& display() const { return m_display; }
    void end()
    {
        m_process.terminate();
        m_process.waitForFinished();
    }
    ~XServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QProcess m_process;
    QString m_display;
};

// The recovery write that still waits for its second is done before the process ends: when
// the terminal it was started from closes (SIGHUP; the program then ends normally) and
// when its display goes away (the X server ends, and Qt ends the process at once with exit
// code 1). The edit is a file handed over by a later start, and the end comes before the
// autosave could write it; the next start offers it.
TEST(SingleInstanceLaunch, APendingRecoveryWriteIsDoneWhenTheTerminalClosesOrTheDisplayGoes)
{
    enum class End { hangUp, displayGone };
    for (const End end : {End::hangUp, End::displayGone}) {
        SCOPED_TRACE(end == End::hangUp ? "SIGHUP" : "the X server ends");
        // An attempt proves nothing when the autosave has written the file before the end
        // came (a machine too busy to end the process within the second): it is tried again.
        bool proven = false;
        for (int attempt = 0; attempt < 3 && !proven; ++attempt) {
            Home home;
            RecoveryStore(home.recovery()).saveSynchronously(unsavedSessionNamed(QStringLiteral("Untitled 3"), 7));
            const QString jacket = home.project(QStringLiteral("Jacket"));
            QProcessEnvironment ownerEnvironment = home.environment();
            XServer xserver;
            if (end == End::displayGone) {
                ASSERT_TRUE(xserver.start()) << "Xvfb did not start (the setup installs package xvfb)";
                ownerEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
                ownerEnvironment.insert(QStringLiteral("DISPLAY"), xserver.display());
            }
            std::unique_ptr<QProcess> owner = startOwner(home, 7, ownerEnvironment);
            ASSERT_TRUE(owner) << "the first copy did not start";
            const std::int64_t first = home.session()->sequence;
            std::unique_ptr<QProcess> later = startCopy(home, {jacket}, home.root());
            const Ended handed = waitForEnd(*later);
            ASSERT_EQ(handed.exitCode, 0) << handed.errors.toStdString();
            const std::optional<RecoverySession> beforeEnd = home.session();
            if (end == End::hangUp)
                ASSERT_EQ(::kill(pid_t(owner->processId()), SIGHUP), 0);
            else
                xserver.end();
            const Ended ended = waitForEnd(*owner);
            ASSERT_TRUE(ended.finished);
            EXPECT_EQ(ended.exitCode, end == End::hangUp ? 0 : 1) << ended.errors.toStdString();
            if (!beforeEnd || beforeEnd->sequence != first)
                continue;
            proven = true;
            const std::optional<RecoverySession> left = home.session();
            ASSERT_TRUE(left);
            EXPECT_EQ(designsOf(*left), (QList<Design>{{QStringLiteral("Untitled 3"), QString(), true},
                                                       {QStringLiteral("Jacket"), QFileInfo(jacket).canonicalFilePath(), false}}))
                << ended.errors.toStdString();
        }
        EXPECT_TRUE(proven) << "the autosave came first in every attempt";
    }
}

// MARK: without a display, or on another

// A shell without a display: what a plain ssh shell has.
QProcessEnvironment withoutDisplay(QProcessEnvironment environment)
{
    for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(variable));
    return environment;
}

// A later start hands its files over before it looks for a display: from a shell without one
// and from another display, it ends with success and says where they went, the running
// copy's display and process; the running copy opens them.
TEST(SingleInstanceLaunch, ALaterStartWithoutADisplayOrFromAnotherHandsItsFilesOverAndSaysWhereTheyWent)
{
    enum class Owner { firstDisplay, offscreenByOption };
    enum class Later { noDisplay, secondDisplay, secondDisplayOwnRuntime };
    const struct Case {
        const char* what;
        Owner owner;
        Later later;
        bool withFile;
    } cases[] = {
        {"from a shell without a display", Owner::firstDisplay, Later::noDisplay, true},
        {"from another display", Owner::firstDisplay, Later::secondDisplay, true},
        {"from another display, without a file", Owner::firstDisplay, Later::secondDisplay, false},
        {"from another display with a runtime folder of its own", Owner::firstDisplay, Later::secondDisplayOwnRuntime, true},
        {"to a copy on the offscreen platform, asked for on its command line", Owner::offscreenByOption, Later::noDisplay, true},
    };
    XServer first, second;
    ASSERT_TRUE(first.start() && second.start()) << "Xvfb did not start (the setup installs package xvfb)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Home home;
        RecoveryStore(home.recovery()).saveSynchronously(unsavedSessionNamed(QStringLiteral("Untitled 3"), 7));
        const QString jacket = home.project(QStringLiteral("Jacket"));
        QProcessEnvironment ownerEnvironment = withoutDisplay(home.environment());
        QStringList ownerArguments;
        if (c.owner == Owner::firstDisplay) {
            ownerEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            ownerEnvironment.insert(QStringLiteral("DISPLAY"), first.display());
        } else {
            ownerArguments = {QStringLiteral("-platform"), QStringLiteral("offscreen")};
        }
        std::unique_ptr<QProcess> owner = startCopy(ownerEnvironment, ownerArguments, home.root());
        ASSERT_TRUE(owner->waitForStarted() && newerSession(home, 7))
            << "the first copy did not start: " << owner->readAllStandardError().toStdString();

        QProcessEnvironment laterEnvironment = withoutDisplay(home.environment());
        if (c.later != Later::noDisplay)
            laterEnvironment.insert(QStringLiteral("DISPLAY"), second.display());
        if (c.later == Later::secondDisplayOwnRuntime) {
            ASSERT_TRUE(privateFolder(home.path(QStringLiteral("run-2")), 0700));
            laterEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path(QStringLiteral("run-2")));
        }
        std::unique_ptr<QProcess> later = startCopy(laterEnvironment, c.withFile ? QStringList{jacket} : QStringList(), home.root());
        const Ended handed = waitForEnd(*later);
        ASSERT_TRUE(handed.finished) << "the later start did not end";
        EXPECT_EQ(handed.exitCode, 0) << handed.errors.toStdString();
        EXPECT_FALSE(handed.errors.contains(QStringLiteral("platform plugin"))) << handed.errors.toStdString();
        const QString process = QString::number(owner->processId());
        const QString where = c.owner == Owner::firstDisplay
                                  ? QStringLiteral("on display %1 (process %2)").arg(first.display(), process)
                                  : QStringLiteral("without a window on any display (platform \u201Coffscreen\u201D, process %1)").arg(process);
        EXPECT_EQ(handed.output,
                  c.withFile ? QStringLiteral("\u201C%1\u201D was handed over to Tavolin Vantor, which is already running %2; it "
                                                 "shows there whether it could open it.\n")
                                   .arg(jacket, where)
                             : QStringLiteral("Tavolin Vantor is already running %1 and was asked to show its window.\n").arg(where));
        if (c.withFile) {
            const std::optional<RecoverySession> opened =
                newerSession(home, 7, [](const RecoverySession& s) { return s.documents.size() == 2; });
            ASSERT_TRUE(opened) << "the running copy did not open the handed file";
            EXPECT_EQ(designsOf(*opened), (QList<Design>{{QStringLiteral("Untitled 3"), QString(), true},
                                                         {QStringLiteral("Jacket"), QFileInfo(jacket).canonicalFilePath(), false}}));
        }
        EXPECT_EQ(owner->state(), QProcess::Running);
        owner->terminate();
        const Ended quit = waitForEnd(*owner);
        EXPECT_EQ(quit.exitCode, 0) << quit.errors.toStdString();
    }
}

// Without a running copy to take the files and without a display, a start says so in a
// sentence and ends with failure, as a program does, instead of being aborted by Qt; the
// earlier session is kept whole for the next start.
TEST(SingleInstanceLaunch, WithoutADisplayAndWithoutARunningCopyAStartSaysSoAndLosesNothing)
{
    enum class Asked { nothing, x11ByEnvironment, x11ByOption };
    const struct Case {
        const char* what;
        Asked asked;
        bool withFile;
    } cases[] = {
        {"no platform asked for", Asked::nothing, true},
        {"no platform asked for, without a file", Asked::nothing, false},
        {"X11 asked for in the environment", Asked::x11ByEnvironment, true},
        {"X11 asked for on the command line", Asked::x11ByOption, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Home home;
        RecoveryStore(home.recovery()).saveSynchronously(unsavedSessionNamed(QStringLiteral("Untitled 3"), 7));
        const QString jacket = home.project(QStringLiteral("Jacket"));
        QProcessEnvironment environment = withoutDisplay(home.environment());
        QStringList arguments;
        if (c.asked == Asked::x11ByEnvironment)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (c.asked == Asked::x11ByOption)
            arguments = {QStringLiteral("-platform"), QStringLiteral("xcb")};
        if (c.withFile)
            arguments.append(jacket);
        std::unique_ptr<QProcess> start = startCopy(environment, arguments, home.root());
        const Ended ended = waitForEnd(*start);
        ASSERT_TRUE(ended.finished) << "the start did not end";
        EXPECT_EQ(start->exitStatus(), QProcess::NormalExit) << "ended by a signal: " << ended.errors.toStdString();
        EXPECT_EQ(ended.exitCode, EXIT_FAILURE);
        const QString why = c.asked == Asked::nothing ? QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set")
                                                      : QStringLiteral("no display is set for the platform \u201Cxcb\u201D");
        EXPECT_EQ(ended.errors,
                  QStringLiteral("Tavolin Vantor cannot start here: there is no display to show its window on (%1)%2. Start "
                                 "it from the desktop, or set DISPLAY to the display it should use.\n")
                      .arg(why, c.withFile ? QStringLiteral(", and no copy of it runs to take the files, so nothing was opened")
                                           : QString()));
        const std::optional<RecoverySession> left = home.session();
        ASSERT_TRUE(left);
        EXPECT_EQ(left->sequence, 7);
        EXPECT_EQ(designsOf(*left), (QList<Design>{{QStringLiteral("Untitled 3"), QString(), true}}));

        // The next start with a display takes the folder and offers the design.
        std::unique_ptr<QProcess> next = startOwner(home, 7);
        ASSERT_TRUE(next) << "the next start did not restore the session";
        EXPECT_EQ(designsOf(*home.session()), (QList<Design>{{QStringLiteral("Untitled 3"), QString(), true}}));
        next->terminate();
        EXPECT_EQ(waitForEnd(*next).exitCode, 0);
    }
}

// A running copy of an earlier version says nothing after a confirmed hand-over; the later
// start then names it by its process alone and still ends with success.
TEST(SingleInstanceLaunch, ALaterStartNamesAnOwnerThatDoesNotSayItsDisplayByItsProcess)
{
    Home home;
    const QString jacket = home.project(QStringLiteral("Jacket"));
    ASSERT_TRUE(QDir().mkpath(home.recovery()));
    LockHolder holder;
    QString why;
    if (!holder.start(home.recovery(), RecoveryStore::lockFileName, &why))
        GTEST_SKIP() << why.toStdString();
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", QFile::encodeName(home.runtime()));
    const std::optional<QString> path = SingleInstance::socketPath(home.recovery());
    ASSERT_TRUE(path);
    // The earlier owner: it answers a hand-over and drops the connection once it is confirmed.
    QLocalServer earlier;
    ASSERT_TRUE(earlier.listen(*path)) << earlier.errorString().toStdString();
    QByteArray received;
    QObject::connect(&earlier, &QLocalServer::newConnection, [&] {
        QLocalSocket* socket = earlier.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [&received, socket] {
            const QByteArray bytes = socket->readAll();
            if (bytes == "K") {
                socket->abort();
                return;
            }
            received += bytes;
            if (SingleInstance::decode(received))
                socket->putChar('A');
        });
    });

    std::unique_ptr<QProcess> later = startCopy(withoutDisplay(home.environment()), {jacket}, home.root());
    ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return later->state() == QProcess::NotRunning; }, TestWaiting::generousMS));
    const Ended handed = waitForEnd(*later);
    EXPECT_EQ(handed.exitCode, 0) << handed.errors.toStdString();
    const std::optional<SingleInstance::HandOver> handOver = SingleInstance::decode(received);
    ASSERT_TRUE(handOver);
    EXPECT_EQ(handOver->arguments, QList<QByteArray>{QFile::encodeName(jacket)});
    EXPECT_EQ(handed.output, QStringLiteral("\u201C%1\u201D was handed over to Tavolin Vantor, which is already running (process %2); "
                                            "it shows there whether it could open it.\n")
                                 .arg(jacket, QString::number(QCoreApplication::applicationPid())));
}

} // namespace single_instance_tests

