#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMap>
#include <QProcess>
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

// A copy of the program started in the home folder.
std::unique_ptr<QProcess> startCopy(const Home& home, const QStringList& arguments, const QString& workingDirectory)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(home.environment());
    process->setWorkingDirectory(workingDirectory);
    process->start(QStringLiteral(CORVELLO_EXECUTABLE), arguments);
    return process;
}

struct Ended {
    bool finished = false;
    int exitCode = -1;
    QString errors;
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
    return ended;
}

// Starts a copy that owns the folder: it has written its first session, so it listens and serves.
std::unique_ptr<QProcess> startOwner(const Home& home, std::int64_t after)
{
    std::unique_ptr<QProcess> owner = startCopy(home, {}, home.root());
    if (!owner->waitForStarted() || !newerSession(home, after))
        return nullptr;
    return owner;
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

    // Quitting as the system asks (SIGTERM) writes the session through the quit guard.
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
// changes, and the owner does not open the files later either.
TEST(SingleInstanceLaunch, AnOwnerThatCannotBeReachedGetsNothingAndLosesNothing)
{
    enum class Owner { stopped, elsewhere };
    for (const Owner kind : {Owner::stopped, Owner::elsewhere}) {
        SCOPED_TRACE(kind == Owner::stopped ? "a stopped copy" : "a copy on another machine");
        Home home;
        RecoveryStore(home.recovery()).saveSynchronously(unsavedSessionNamed(QStringLiteral("Untitled 3"), 7));
        const QString jacket = home.project(QStringLiteral("Jacket"));
        std::unique_ptr<QProcess> owner;
        LockHolder holder;
        if (kind == Owner::stopped) {
            owner = startOwner(home, 7);
            ASSERT_TRUE(owner) << "the first copy did not start";
            ASSERT_EQ(::kill(pid_t(owner->processId()), SIGSTOP), 0);
        } else {
            QString why;
            if (!holder.start(home.recovery(), RecoveryStore::lockFileName, &why))
                GTEST_SKIP() << why.toStdString();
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
                : QStringLiteral("Another copy of Tavolin Vantor is using the recovery folder \u201C%1\u201D but cannot be "
                                 "reached from here: it may be running on another computer that shares this home folder. "
                                 "Nothing was opened, and its recovery data was left untouched. Close that copy, then try again.");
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

} // namespace single_instance_tests
