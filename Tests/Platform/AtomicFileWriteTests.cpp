#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/AtomicFileWrite.h"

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

// Every write below runs under this umask, so that a new file's permissions are known.
struct UmaskScope {
    mode_t previous = ::umask(022);
    ~UmaskScope() { ::umask(previous); }
};

// Caps the size of any file this process writes, so that a write fails part-way as on a full
// disk (EFBIG instead of a signal).
struct FileSizeLimit {
    rlimit previous {};
    void (*previousHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &previous);
        const rlimit capped{bytes, previous.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
};

} // namespace

// Each row writes "design" into a folder as it finds it and checks what stands at the name
// afterwards, the error and its stage, the file's permissions, what a link there pointed to,
// and that no temporary file is left behind, on success and on failure alike.
TEST(AtomicFileWrite, PutsTheWholeFileInPlaceOrLeavesTheNameAsItWas)
{
    const QByteArray fresh(200000, 'n'); // several pages, so a capped write stops part-way
    const QByteArray old("old content");
    const auto none = [](const QDir&) {};
    const auto writeFresh = [&](AtomicFileWrite& file) { file.append(fresh); };
    const auto existing = [&](const QDir& dir) { put(dir.filePath("design"), old, 0604); };
    // The link's target lies outside the folder, with content of its own.
    const auto linkTo = [&](const QDir& dir) {
        put(dir.filePath("../outside"), "outside");
        ASSERT_EQ(::symlink("../outside", QFile::encodeName(dir.filePath("design")).constData()), 0);
    };
    const auto danglingLink = [](const QDir& dir) {
        ASSERT_EQ(::symlink("../nowhere", QFile::encodeName(dir.filePath("design")).constData()), 0);
    };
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
    };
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
        {"folder at the name", [](const QDir& dir) { ASSERT_TRUE(dir.mkdir("design")); }, Existing::replace, 0666,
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
        {"write fails part-way", existing, Existing::replace, 0666,
         [&](AtomicFileWrite& file) {
             const FileSizeLimit limit(65536);
             file.append(fresh);
         },
         none, true, EFBIG, Stage::write, old, 0604},
        {"abandoned part-way", existing, Existing::replace, 0666,
         [&](AtomicFileWrite& file) { file.append(QByteArrayView(fresh).first(1000)); }, none, false, 0, Stage::create, old,
         0604},
    };
    const UmaskScope umaskScope;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error == EACCES && ::geteuid() == 0)
            continue; // permissions do not hold back the superuser
        QTemporaryDir work;
        const QDir dir(work.filePath("folder"));
        ASSERT_TRUE(QDir(work.path()).mkdir("folder"));
        c.before(dir);
        int error = 0;
        Stage stage = Stage::create;
        try {
            AtomicFileWrite file(dir.path(), QStringLiteral("design"), {c.existingPolicy, c.newFileMode});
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
        const QString target = dir.filePath("design");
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
            const QStringList left = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            EXPECT_TRUE(left.filter(QStringLiteral(".tmp")).isEmpty()) << left.join(u' ').toStdString();
        }
    }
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
