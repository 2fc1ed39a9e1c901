#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Files/AtomicFileWrite.h"
#include "Platform/Files/FileDescriptor.h"
#include "Support/FileSizeLimit.h"
#include "Support/ModeAndLockStandIn.h"

namespace {

using Stage = AtomicFileWriteError::Stage;
using Existing = AtomicFileWrite::Existing;

void put(const QString& path, const QByteArray& bytes, mode_t permissions = 0644)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), permissions), 0);
}

// The bytes of a regular file, never through a link; null when there is none.
QByteArray regularFile(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return bytes.isNull() ? QByteArray("") : bytes;
}

mode_t permissionsOf(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

bool isLink(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

// The wait status of a child process that runs `body` and exits with what it returns; nothing
// when no child could be made. A write the test kills or caps then ends only the child.
std::optional<int> statusOfChild(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        // An exception the body lets out ends the child too: the test never runs on in it.
        try {
            ::_exit(body());
        } catch (...) {
            ::_exit(125);
        }
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return std::nullopt;
    return status;
}

// Every write below runs under this umask, so that a new file's permissions are known.
struct UmaskScope {
    mode_t previous = ::umask(022);
    ~UmaskScope() { ::umask(previous); }
};

// A project file name of exactly `bytes` UTF-8 bytes: Chinese characters (three bytes each)
// or Latin letters, padded with Latin letters, then the project extension.
QString projectName(qsizetype bytes, bool chinese)
{
    const QString extension = QStringLiteral(".corvelloproject");
    QString name;
    while (name.toUtf8().size() + extension.size() + (chinese ? 3 : 1) <= bytes)
        name += chinese ? QStringLiteral("\u5F69") : QStringLiteral("a");
    while (name.toUtf8().size() + extension.size() < bytes)
        name += QLatin1Char('b');
    return name + extension;
}

// Every entry of a folder, hidden ones too.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Each row writes a file (named "design" unless the row names it) into a folder as it finds
// it and checks what stands at the name afterwards, the error and its stage, the file's
// permissions, what a link there pointed to, and that no temporary file is left behind, on
// success and on failure alike.
TEST(AtomicFileWrite, PutsTheWholeFileInPlaceOrLeavesTheNameAsItWas)
{
    const QByteArray fresh(200000, 'n'); // several pages, so a capped write stops part-way
    const QByteArray old("old content");
    QString name; // of the row being run
    const auto none = [](const QDir&) {};
    const auto writeFresh = [&](AtomicFileWrite& file) { file.append(fresh); };
    const auto existing = [&](const QDir& dir) { put(dir.filePath(name), old, 0604); };
    // The link's target lies outside the folder, with content of its own.
    const auto linkTo = [&](const QDir& dir) {
        put(dir.filePath("../outside"), "outside");
        ASSERT_EQ(::symlink("../outside", QFile::encodeName(dir.filePath(name)).constData()), 0);
    };
    const auto danglingLink = [&](const QDir& dir) {
        ASSERT_EQ(::symlink("../nowhere", QFile::encodeName(dir.filePath(name)).constData()), 0);
    };
    const auto writeFailsPartWay = [&](AtomicFileWrite& file) {
        const FileSizeLimit limit(65536);
        file.append(fresh);
    };
    const QString longest = projectName(255, true);
    struct Case {
        const char* name;
        std::function<void(const QDir&)> before;
        Existing existingPolicy;
        mode_t newFileMode;
        std::function<void(AtomicFileWrite&)> fill;
        std::function<void(const QDir&)> meanwhile; // between the bytes and commit()
        bool commit;
        int error; // 0: the write succeeds
        Stage stage;
        QByteArray expected; // the regular file at the name afterwards (null: none)
        mode_t permissions;  // of that file
        QString fileName = QStringLiteral("design");
        int modeError = 0; // what every fchmod fails with during the write (0: none)
        int lockError = 0; // the same for flock
    };
    const QString design = QStringLiteral("design");
    // The temporary name does not grow with the name: every name up to the 255 bytes the
    // file system holds is written, one byte more is the file system's own refusal.
    const Case cases[] = {
        {"new file", none, Existing::replace, 0666, writeFresh, none, true, 0, Stage::create, fresh, 0644},
        {"new file with its own mode", none, Existing::replace, 0600, writeFresh, none, true, 0, Stage::create, fresh, 0600},
        {"pieces", none, Existing::replace, 0666,
         [](AtomicFileWrite& file) { file.append(QList<QByteArray>{"a", {}, "bc", "def"}); }, none, true, 0, Stage::create,
         "abcdef", 0644},
        {"empty file", none, Existing::replace, 0666, [](AtomicFileWrite&) {}, none, true, 0, Stage::create, "", 0644},
        {"replace keeps the permissions", existing, Existing::replace, 0666, writeFresh, none, true, 0, Stage::create, fresh,
         0604},
        {"link to a file", linkTo, Existing::replace, 0666, writeFresh, none, true, ELOOP, Stage::create, {}, 0},
        {"dangling link", danglingLink, Existing::replace, 0666, writeFresh, none, true, ELOOP, Stage::create, {}, 0},
        {"link appears before the commit", none, Existing::replace, 0666, writeFresh, linkTo, true, ELOOP, Stage::write, {},
         0},
        {"folder at the name", [&](const QDir& dir) { ASSERT_TRUE(dir.mkdir(name)); }, Existing::replace, 0666,
         writeFresh, none, true, EISDIR, Stage::create, {}, 0},
        {"folder missing", [](const QDir& dir) { ASSERT_TRUE(QDir(dir.filePath("..")).rmdir("folder")); },
         Existing::replace, 0666, writeFresh, none, true, ENOENT, Stage::create, {}, 0},
        {"folder not writable", [&](const QDir& dir) { ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0); },
         Existing::replace, 0666, writeFresh, none, true, EACCES, Stage::create, {}, 0},
        {"refused over a file", existing, Existing::refuse, 0666, writeFresh, none, true, EEXIST, Stage::create, old, 0604},
        {"refused over a link", linkTo, Existing::refuse, 0666, writeFresh, none, true, EEXIST, Stage::create, {}, 0},
        {"refusing, the name taken before the commit", none, Existing::refuse, 0666, writeFresh,
         [&](const QDir& dir) { put(dir.filePath("design"), old, 0604); }, true, EEXIST, Stage::create, old, 0604},
        {"refusing, the name free", none, Existing::refuse, 0640, writeFresh, none, true, 0, Stage::create, fresh, 0640},
        {"write fails part-way", existing, Existing::replace, 0666, writeFailsPartWay, none, true, EFBIG, Stage::write, old,
         0604},
        {"abandoned part-way", existing, Existing::replace, 0666,
         [&](AtomicFileWrite& file) { file.append(QByteArrayView(fresh).first(1000)); }, none, false, 0, Stage::create, old,
         0604},
        {"200-byte Chinese name", none, Existing::replace, 0666, writeFresh, none, true, 0, Stage::create, fresh, 0644,
         projectName(200, true)},
        {"240-byte Chinese name", none, Existing::replace, 0666, writeFresh, none, true, 0, Stage::create, fresh, 0644,
         projectName(240, true)},
        {"255-byte Chinese name", none, Existing::replace, 0666, writeFresh, none, true, 0, Stage::create, fresh, 0644,
         longest},
        {"200-byte Latin name", none, Existing::replace, 0666, writeFresh, none, true, 0, Stage::create, fresh, 0644,
         projectName(200, false)},
        {"240-byte Latin name", none, Existing::replace, 0666, writeFresh, none, true, 0, Stage::create, fresh, 0644,
         projectName(240, false)},
        {"255-byte Latin name", none, Existing::replace, 0666, writeFresh, none, true, 0, Stage::create, fresh, 0644,
         projectName(255, false)},
        {"255-byte name replaced", existing, Existing::replace, 0666, writeFresh, none, true, 0, Stage::create, fresh, 0604,
         longest},
        {"255-byte name refused over a file", existing, Existing::refuse, 0666, writeFresh, none, true, EEXIST,
         Stage::create, old, 0604, longest},
        {"255-byte name, refusing, the name free", none, Existing::refuse, 0640, writeFresh, none, true, 0, Stage::create,
         fresh, 0640, longest},
        {"255-byte name, write fails part-way", existing, Existing::replace, 0666, writeFailsPartWay, none, true, EFBIG,
         Stage::write, old, 0604, longest},
        {"256-byte name", none, Existing::replace, 0666, writeFresh, none, true, ENAMETOOLONG, Stage::create, {}, 0,
         projectName(256, false)},
        // A file system that stores no permissions: FUSE file systems that leave the call
        // out, those that do not support it, FAT and exFAT refusing a mode they cannot hold.
        // The file is replaced all the same, with what the file system gives a new file.
        {"replaced, permissions not implemented", existing, Existing::replace, 0666, writeFresh, none, true, 0,
         Stage::create, fresh, 0644, design, ENOSYS},
        {"replaced, permissions not supported", existing, Existing::replace, 0666, writeFresh, none, true, 0,
         Stage::create, fresh, 0644, design, EOPNOTSUPP},
        {"replaced, the mode refused", existing, Existing::replace, 0666, writeFresh, none, true, 0, Stage::create,
         fresh, 0644, design, EPERM},
        {"replaced, the permissions failing otherwise", existing, Existing::replace, 0666, writeFresh, none, true, EIO,
         Stage::create, old, 0604, design, EIO},
        // A file system that keeps no locks: NFS without its lock service, those without
        // locks, FUSE file systems that leave the call out. The write goes on unlocked.
        {"replaced, no lock service", existing, Existing::replace, 0666, writeFresh, none, true, 0, Stage::create, fresh,
         0604, design, 0, ENOLCK},
        {"replaced, locks not supported", existing, Existing::replace, 0666, writeFresh, none, true, 0, Stage::create,
         fresh, 0604, design, 0, EOPNOTSUPP},
        {"replaced, locks not implemented", existing, Existing::replace, 0666, writeFresh, none, true, 0, Stage::create,
         fresh, 0604, design, 0, ENOSYS},
        {"refusing, no lock service, the name free", none, Existing::refuse, 0640, writeFresh, none, true, 0,
         Stage::create, fresh, 0640, design, 0, ENOLCK},
        {"replaced, the lock failing otherwise", existing, Existing::replace, 0666, writeFresh, none, true, ENOMEM,
         Stage::create, old, 0604, design, 0, ENOMEM},
        {"replaced, neither permissions nor locks", existing, Existing::replace, 0666, writeFresh, none, true, 0,
         Stage::create, fresh, 0644, design, ENOSYS, ENOSYS},
    };
    const UmaskScope umaskScope;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        name = c.fileName;
        if (c.error == EACCES && ::geteuid() == 0)
            continue; // permissions do not hold back the superuser
        QTemporaryDir work;
        const QDir dir(work.filePath("folder"));
        ASSERT_TRUE(QDir(work.path()).mkdir("folder"));
        c.before(dir);
        int error = 0;
        Stage stage = Stage::create;
        try {
            const ModeAndLockStandIn::Scope refusals(c.modeError, c.lockError);
            AtomicFileWrite file(dir.path(), c.fileName, {c.existingPolicy, c.newFileMode});
            c.fill(file);
            c.meanwhile(dir);
            if (c.commit)
                file.commit();
        } catch (const AtomicFileWriteError& e) {
            error = e.errorCode();
            stage = e.stage();
        }
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        EXPECT_EQ(error, c.error) << std::strerror(error);
        if (c.error != 0) {
            EXPECT_EQ(stage, c.stage);
        }
        const QString target = dir.filePath(c.fileName);
        EXPECT_EQ(regularFile(target), c.expected);
        if (!c.expected.isNull()) {
            EXPECT_EQ(permissionsOf(target), c.permissions);
        }
        // A link at the name stays a link, and what it points to is untouched.
        if (QFileInfo::exists(work.filePath("outside"))) {
            EXPECT_TRUE(isLink(target));
            EXPECT_EQ(regularFile(work.filePath("outside")), QByteArray("outside"));
        }
        EXPECT_FALSE(QFileInfo::exists(work.filePath("nowhere")));
        if (dir.exists()) {
            const QStringList left = entriesOf(dir.path());
            EXPECT_TRUE(left.filter(QStringLiteral(".tmp")).isEmpty()) << left.join(u' ').toStdString();
            // Nothing but the name itself.
            EXPECT_LE(left.size(), 1) << left.join(u' ').toStdString();
        }
    }
}

// A write killed part-way leaves its temporary file, short whatever the name it was writing;
// the next clean-up of the folder removes it and what an earlier version's killed writes of
// the name left, but never the file of a write still running, nor anything that merely
// looks alike.
TEST(AtomicFileWrite, RemovesTheTemporaryFilesOfKilledWritesOnly)
{
    QTemporaryDir work;
    const QDir dir(work.path());
    const QString longest = projectName(255, true);
    put(dir.filePath(longest), "old");
    const std::optional<int> status = statusOfChild([&] {
        try {
            AtomicFileWrite file(dir.path(), longest);
            file.append(QByteArray(100000, 'k'));
            ::kill(::getpid(), SIGKILL);
        } catch (...) {
        }
        return 1;
    });
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << "the write did not begin";
    QStringList left = entriesOf(dir.path());
    left.removeOne(longest);
    ASSERT_EQ(left.size(), 1) << left.join(u' ').toStdString();
    const QString killed = left.first();
    EXPECT_TRUE(AtomicFileWrite::isTemporaryName(QFile::encodeName(killed))) << killed.toStdString();
    EXPECT_EQ(QFile::encodeName(killed).size(), 30);

    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString earlier = QStringLiteral(".design.") + uuid + QStringLiteral(".tmp");
    const QString earlierOfAnother = QStringLiteral(".other.") + uuid + QStringLiteral(".tmp");
    // Look-alikes: upper-case digits, one digit short, a letter that is no digit, not hidden,
    // something after ".tmp".
    const QStringList lookAlikes{QStringLiteral(".corvello-0123456789ABCDEF.tmp"), QStringLiteral(".corvello-0123456789abcde.tmp"),
                                 QStringLiteral(".corvello-0123456789abcdeg.tmp"), QStringLiteral("corvello-0123456789abcdef.tmp"),
                                 QStringLiteral(".corvello-0123456789abcdef.tmp.x")};
    for (const QString& file : QStringList{earlier, earlierOfAnother} + lookAlikes)
        put(dir.filePath(file), "x");
    const QByteArray linkName = QFile::encodeName(dir.filePath(".corvello-1111111111111111.tmp"));
    ASSERT_EQ(::symlink(QFile::encodeName(longest).constData(), linkName.constData()), 0);
    ASSERT_TRUE(dir.mkdir(".corvello-2222222222222222.tmp"));

    AtomicFileWrite running(dir.path(), QStringLiteral("design"));
    running.append("running");
    const QStringList before = entriesOf(dir.path());
    const FileDescriptor folder(::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    AtomicFileWrite::removeAbandonedTemporaryFiles(folder.fd, "design");
    QStringList removed = before;
    for (const QString& entry : entriesOf(dir.path()))
        removed.removeOne(entry);
    removed.sort();
    QStringList expected{killed, earlier};
    expected.sort();
    EXPECT_EQ(removed, expected);
    EXPECT_EQ(regularFile(dir.filePath(longest)), QByteArray("old"));

    running.commit();
    EXPECT_EQ(regularFile(dir.filePath("design")), QByteArray("running"));
    EXPECT_EQ(entriesOf(dir.path()).size(), before.size() - 2);
}

// Where the file system keeps no locks, a write goes on unlocked; no clean-up can take a lock
// there either, so none removes the temporary file of a write still running (and none removes
// a killed write's file: it stays until locks can be had).
TEST(AtomicFileWrite, WithoutLocksNoCleanUpRemovesARunningWrite)
{
    QTemporaryDir work;
    const QDir dir(work.path());
    put(dir.filePath("design"), "old");
    const ModeAndLockStandIn::Scope noLocks(0, ENOLCK);
    AtomicFileWrite running(dir.path(), QStringLiteral("design"));
    running.append("running");
    const QStringList before = entriesOf(dir.path());
    ASSERT_EQ(before.size(), 2) << before.join(u' ').toStdString();
    const FileDescriptor folder(::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    AtomicFileWrite::removeAbandonedTemporaryFiles(folder.fd, "design");
    EXPECT_EQ(entriesOf(dir.path()), before);
    running.commit();
    EXPECT_EQ(regularFile(dir.filePath("design")), QByteArray("running"));
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("design")});
}

// Under a file-size limit (`ulimit -f`) the write past it fails with EFBIG, as the program
// arranges at its start, instead of ending the process; the temporary file goes and the
// old file stays. Run in a child process, which starts with the signal's default action.
TEST(AtomicFileWrite, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheProcess)
{
    QTemporaryDir work;
    const QDir dir(work.path());
    const QString longest = projectName(255, false);
    put(dir.filePath(longest), "old");
    const std::optional<int> status = statusOfChild([&] {
        std::signal(SIGXFSZ, SIG_DFL);
        AtomicFileWrite::failWritesPastTheFileSizeLimit();
        if (!capFileSize(65536))
            return 4;
        try {
            AtomicFileWrite file(dir.path(), longest);
            file.append(QByteArray(1 << 20, 'x'));
            file.commit();
            return 2;
        } catch (const AtomicFileWriteError& e) {
            return e.errorCode() == EFBIG && e.stage() == Stage::write ? 0 : 3;
        }
    });
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by " << (WIFSIGNALED(*status) ? ::strsignal(WTERMSIG(*status)) : "?");
    EXPECT_EQ(WEXITSTATUS(*status), 0) << "1: no error, 2: written whole, 3: another error";
    EXPECT_EQ(entriesOf(dir.path()), QStringList{longest});
    EXPECT_EQ(regularFile(dir.filePath(longest)), QByteArray("old"));
}

// A swap puts each entry at the other's name in one step; a failed one changes nothing.
TEST(AtomicFileWrite, ExchangesTwoEntries)
{
    QTemporaryDir work;
    const QDir dir(work.path());
    ASSERT_TRUE(dir.mkdir("installed"));
    ASSERT_TRUE(dir.mkdir("next"));
    put(dir.filePath("installed/version"), "1");
    put(dir.filePath("next/version"), "2");
    AtomicFileWrite::exchange(dir.filePath("next"), dir.filePath("installed"));
    EXPECT_EQ(regularFile(dir.filePath("installed/version")), QByteArray("2"));
    EXPECT_EQ(regularFile(dir.filePath("next/version")), QByteArray("1"));

    try {
        AtomicFileWrite::exchange(dir.filePath("missing"), dir.filePath("installed"));
        ADD_FAILURE() << "swapped with nothing";
    } catch (const AtomicFileWriteError& e) {
        EXPECT_EQ(e.errorCode(), ENOENT);
        EXPECT_EQ(e.stage(), Stage::write);
    }
    EXPECT_EQ(regularFile(dir.filePath("installed/version")), QByteArray("2"));
}
