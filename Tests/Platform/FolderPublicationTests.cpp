#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <csignal>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Files/FolderPublication.h"
#include "Platform/Core/MountTable.h"
#include "Support/FatMount.h"
#include "Support/PausedChild.h"
#include "Support/FolderStepStandIn.h"

namespace {

using Move = FolderPublication::Move;

// A medium of a kind users write to: the internal disk (ext4), a RAM disk (tmpfs) and a FAT
// stick through FUSE. Where this machine cannot give one, `whyNot` says why.
class Medium {
public:
    enum class Kind { ext4, tmpfs, fat };
    explicit Medium(Kind kind)
    {
        switch (kind) {
        case Kind::ext4: {
            struct statfs status {};
            constexpr unsigned long ext4Magic = 0xEF53;
            if (!m_dir.isValid() || ::statfs(QFile::encodeName(m_dir.path()).constData(), &status) != 0
                || static_cast<unsigned long>(status.f_type) != ext4Magic)
                m_whyNot = QStringLiteral("the temporary folder is not on ext4");
            m_path = m_dir.path();
            break;
        }
        case Kind::tmpfs:
            if (!m_dir.isValid()
                || ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                           "size=16m,mode=0755")
                       != 0)
                m_whyNot = QStringLiteral("no tmpfs can be mounted here");
            else
                m_mounted = true;
            m_path = m_dir.path();
            break;
        case Kind::fat:
            m_stick = std::make_unique<FatMount>();
            m_whyNot = m_stick->whyNot();
            m_path = m_stick->path();
            break;
        }
    }
    ~Medium()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    const QString& path() const { return m_path; }
    const QString& whyNot() const { return m_whyNot; }
    FatMount* stick() const { return m_stick.get(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<FatMount> m_stick;
    QString m_path;
    QString m_whyNot;
    bool m_mounted = false;
};

const char* kindName(Medium::Kind kind)
{
    return kind == Medium::Kind::ext4 ? "ext4" : kind == Medium::Kind::tmpfs ? "tmpfs" : "FAT";
}

// Writes records into a folder of the test's for as long as it lives.
struct RecordsIn {
    explicit RecordsIn(const QString& folder) { FolderPublication::setRecordFolder(folder); }
    ~RecordsIn() { FolderPublication::setRecordFolder(std::nullopt); }
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Everything below `folder`, hidden entries too, without following links: each file's path
// and bytes, each folder's path with "/".
QMap<QString, QByteArray> contents(const QString& folder)
{
    QMap<QString, QByteArray> all;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(folder.size() + 1);
        const QFileInfo info(path);
        if (info.isSymLink())
            all.insert(relative, "-> " + QFile::encodeName(info.symLinkTarget()));
        else if (info.isDir())
            all.insert(relative + QLatin1Char('/'), {});
        else {
            QFile file(path);
            all.insert(relative, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)"));
        }
    }
    return all;
}

// The user's own files beside the publication: a folder copied from a stick that carried an
// unfinished package (its marker with it), an empty folder and a photo.
void putTheUsersFiles(const QString& folder)
{
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("Holiday")));
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("Empty")));
    writeFile(folder + QStringLiteral("/Holiday/beach.jpg"), "sand");
    writeFile(folder + QStringLiteral("/Holiday/.corvello-unfinished"),
              QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '\0' + "beach.jpg" + '\0');
    writeFile(folder + QStringLiteral("/photo.jpg"), "sun");
}

// The folder every publication here puts in place: two files, a folder with a file (as a batch
// holds packages) and the seal, which moves last.
const QMap<QString, QByteArray> published{{QStringLiteral("a.txt"), "alpha"},
                                          {QStringLiteral("b.txt"), "beta"},
                                          {QStringLiteral("inner/"), {}},
                                          {QStringLiteral("inner/c.txt"), "gamma"},
                                          {QStringLiteral("z-seal.json"), "{}"}};

void publishTheFolder(const QString& destination, Move move)
{
    FolderPublication publication(destination, ".corvello-export-", "z-seal.json");
    publication.writeVerified("a.txt", "alpha");
    publication.writeVerified("b.txt", "beta");
    {
        FolderPublication inner(publication.stagingPath() + QStringLiteral("/inner"), ".corvello-export-");
        inner.writeVerified("c.txt", "gamma");
        inner.publish();
    }
    publication.writeVerified("z-seal.json", "{}");
    publication.publish(move);
}

QString folderOf(int fd)
{
    return fd == AT_FDCWD ? QDir::currentPath() : QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
}

bool isStagingOf(const QString& folder, const QString& parent)
{
    return QFileInfo(folder).path() == parent && QFileInfo(folder).fileName().startsWith(QLatin1String(".corvello-export-"));
}

// Runs the publication of the folder at `destination` in a child process that is killed
// (SIGKILL) just before the first call `at` picks. True when it was killed there.
bool killedAt(const QString& destination, Move move,
              const std::function<bool(const char* call, const QString& folder, const QByteArray& name)>& at)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        FolderStepStandIn::before = [&](const char* call, int folder, const char* name) {
            if (at(call, folderOf(folder), QByteArray(name)))
                ::raise(SIGKILL);
        };
        try {
            publishTheFolder(destination, move);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace

// A publication ended (kill -9) at every step of its write, on every kind of medium, then
// cleared by the next write into the same folder or by the next start: what is left at the
// destination is the whole folder or nothing (or, where the user put a photo into a folder left
// unfinished, that photo in its folder, named once); no hidden folder of the write stays; and
// every file of the user's beside and inside survives every clearing.
TEST(FolderPublication, AWriteEndedAtAnyStepIsClearedOfItsOwnEntriesOnly)
{
    const QString marker = QString::fromLatin1(FolderPublication::markerName);
    enum class After { nothing, claim, marked, complete };
    struct Step {
        const char* what;
        Move move;
        After left; // what the write has made at the destination by then
        std::function<bool(const char*, const QString& folder, const QString& parent, const QByteArray& name)> at;
    };
    auto call = [](const char* a, const char* b) { return qstrcmp(a, b) == 0; };
    const QList<Step> steps{
        {"before the staging folder", Move::entryByEntry, After::nothing,
         [&](const char* c, const QString& f, const QString& p, const QByteArray& n) {
             return call(c, "mkdirat") && f == p && n.startsWith(".corvello-export-");
         }},
        {"a file in the staging folder", Move::entryByEntry, After::nothing,
         [&](const char* c, const QString& f, const QString& p, const QByteArray& n) {
             return call(c, "renameat") && isStagingOf(f, p) && n == "b.txt";
         }},
        {"before the claim", Move::entryByEntry, After::nothing,
         [&](const char* c, const QString& f, const QString& p, const QByteArray& n) {
             return call(c, "mkdirat") && f == p && n == "Order";
         }},
        {"the claim made, before its marker", Move::entryByEntry, After::claim,
         [&](const char* c, const QString& f, const QString& p, const QByteArray& n) {
             return call(c, "renameat") && f == p + QStringLiteral("/Order") && n == FolderPublication::markerName;
         }},
        {"the marker in, before the first entry", Move::entryByEntry, After::marked,
         [&](const char* c, const QString& f, const QString& p, const QByteArray& n) {
             return call(c, "renameat") && f == p + QStringLiteral("/Order") && n == "a.txt";
         }},
        {"inside a folder made anew", Move::entryByEntry, After::marked,
         [&](const char* c, const QString& f, const QString& p, const QByteArray& n) {
             return call(c, "renameat") && f == p + QStringLiteral("/Order/inner") && n == "c.txt";
         }},
        {"before the seal", Move::entryByEntry, After::marked,
         [&](const char* c, const QString& f, const QString& p, const QByteArray& n) {
             return call(c, "renameat") && f == p + QStringLiteral("/Order") && n == "z-seal.json";
         }},
        {"before the inner marker goes", Move::entryByEntry, After::marked,
         [&](const char* c, const QString& f, const QString& p, const QByteArray& n) {
             return call(c, "unlinkat") && f == p + QStringLiteral("/Order/inner") && n == FolderPublication::markerName;
         }},
        {"before the claim's marker goes", Move::entryByEntry, After::marked,
         [&](const char* c, const QString& f, const QString& p, const QByteArray& n) {
             return call(c, "unlinkat") && f == p + QStringLiteral("/Order") && n == FolderPublication::markerName;
         }},
        {"the marker gone, the staging folder not yet", Move::entryByEntry, After::complete,
         [&](const char* c, const QString& f, const QString& p, const QByteArray& n) {
             return call(c, "unlinkat") && isStagingOf(f, p) && n == FolderPublication::noteName;
         }},
        {"the claim made, before the rename over it", Move::claimedFolder, After::claim,
         [&](const char* c, const QString& f, const QString& p, const QByteArray& n) {
             return call(c, "renameat") && f == p && n == "Order";
         }},
    };
    enum class Clearing { byTheNextWrite, byTheNextStart };
    for (const Medium::Kind kind : {Medium::Kind::ext4, Medium::Kind::tmpfs, Medium::Kind::fat}) {
        const Medium medium(kind);
        if (!medium.whyNot().isEmpty()) {
            std::cout << "[   NOTE   ] " << kindName(kind) << " skipped: " << medium.whyNot().toStdString() << '\n';
            continue;
        }
        int row = 0;
        for (const Step& step : steps) {
            for (const Clearing clearing : {Clearing::byTheNextWrite, Clearing::byTheNextStart}) {
                for (const bool photo : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << kindName(kind) << ", " << step.what << ", "
                                                      << (clearing == Clearing::byTheNextWrite ? "next write" : "next start")
                                                      << (photo ? ", a photo put in" : ""));
                    const QString parent = medium.path() + QStringLiteral("/row%1").arg(row++);
                    ASSERT_TRUE(QDir().mkpath(parent));
                    QTemporaryDir records;
                    const RecordsIn recordsHere(records.path());
                    putTheUsersFiles(parent);
                    const QMap<QString, QByteArray> users = contents(parent);
                    const QString destination = parent + QStringLiteral("/Order");

                    ASSERT_TRUE(killedAt(destination, step.move, [&](const char* c, const QString& f, const QByteArray& n) {
                        return step.at(c, f, parent, n);
                    })) << "the write never reached the step";
                    const bool photoPut = photo && QFileInfo(destination).isDir();
                    if (photoPut)
                        writeFile(destination + QStringLiteral("/mine.jpg"), "mine");

                    if (clearing == Clearing::byTheNextWrite) {
                        FolderPublication next(parent + QStringLiteral("/Next"), ".corvello-export-");
                        next.writeVerified("n.txt", "next");
                        next.publish(step.move);
                    }
                    const FolderPublication::Clearing first = FolderPublication::clear(FolderPublication::records());
                    EXPECT_TRUE(FolderPublication::clear(FolderPublication::records()).isEmpty()) << "said twice";
                    EXPECT_TRUE(QDir(records.path()).isEmpty());

                    // The user's files, all of them, as they were.
                    QMap<QString, QByteArray> now = contents(parent);
                    // A write records itself once its staging folder is made: one that ended
                    // before left nothing to record.
                    const bool recorded = QString::fromLatin1(step.what) != QLatin1String("before the staging folder");
                    if (!recorded && clearing == Clearing::byTheNextStart) {
                        const QStringList staged = QDir(parent).entryList({QStringLiteral(".corvello-export-*")},
                                                                          QDir::Dirs | QDir::Hidden);
                        EXPECT_LE(staged.size(), 1);
                        for (auto it = now.begin(); it != now.end();)
                            it = it.key().startsWith(QLatin1String(".corvello-export-")) ? now.erase(it) : std::next(it);
                    }
                    for (auto it = users.cbegin(); it != users.cend(); ++it)
                        EXPECT_EQ(now.value(it.key(), "(gone)"), it.value()) << it.key().toStdString();
                    // No hidden folder of a write, and at the destination the whole folder or nothing.
                    QMap<QString, QByteArray> expected = users;
                    if (clearing == Clearing::byTheNextWrite) {
                        expected.insert(QStringLiteral("Next/"), {});
                        expected.insert(QStringLiteral("Next/n.txt"), "next");
                    }
                    if (step.left == After::complete || photoPut)
                        expected.insert(QStringLiteral("Order/"), {});
                    if (step.left == After::complete)
                        for (auto it = published.cbegin(); it != published.cend(); ++it)
                            expected.insert(QStringLiteral("Order/") + it.key(), it.value());
                    if (photoPut)
                        expected.insert(QStringLiteral("Order/mine.jpg"), "mine");
                    EXPECT_EQ(now, expected);

                    // The next start names what it cleared, or the folder it left for the photo, once.
                    const bool gone = step.left != After::complete && !photoPut;
                    EXPECT_EQ(first.cleared, recorded && gone ? QStringList{destination} : QStringList());
                    EXPECT_EQ(first.left, step.left == After::marked && photoPut
                                              ? QStringList{destination + QStringLiteral(": mine.jpg")}
                                              : QStringList());
                    EXPECT_TRUE(first.ignored.isEmpty());
                    EXPECT_FALSE(now.contains(QStringLiteral("Order/") + marker));
                }
            }
        }
    }
}

// A file the user put into a folder a write left unfinished (the write killed once its marker
// and its first file had moved in), under a name the write's marker lists, is the user's
// whatever its time and however the medium folds its name: clearing, by the next write into the
// folder and then by the next start, leaves it (and the folder holding it, named once), and
// takes the write's own files as they were moved there. A marker of an earlier version, which
// names no digests, proves no file.
TEST(FolderPublication, AFileTheUserPutUnderAListedNameStays)
{
    // FAT keeps no permissions: cp -p copies the file and its time there and says it could not
    // keep its permissions, which fails the command as the user meets it.
    auto run = [](const QString& tool, const QStringList& arguments) {
        return QProcess::execute(tool, arguments) == 0 || QFileInfo::exists(arguments.last());
    };
    using Put = std::function<bool(const QString& order, const QString& mine)>; // the user's action
    auto copiedAs = [&](const QString& name) -> Put {
        return [=](const QString& order, const QString& mine) {
            return run(QStringLiteral("cp"), {QStringLiteral("-p"), mine, order + QLatin1Char('/') + name});
        };
    };
    auto savedOverTheWrites = [&](const char* when) -> Put {
        return [=](const QString& order, const QString& mine) {
            const QString file = order + QStringLiteral("/a.txt");
            return QFile::remove(file) && QFile::copy(mine, file)
                && (!when || run(QStringLiteral("touch"), {QStringLiteral("-d"), QString::fromLatin1(when), file}));
        };
    };
    const Put nothing = [](const QString&, const QString&) { return true; };
    const struct {
        const char* what;
        Medium::Kind medium;
        Put put;
        QStringList kept; // what the folder holds after clearing
        bool earlierMarker = false;
    } cases[] = {
        {"cp -p of the user's file onto the name not yet moved in", Medium::Kind::ext4, copiedAs(QStringLiteral("b.txt")),
         {QStringLiteral("b.txt")}},
        {"the write's own file replaced by one saved with a clock 3 days behind", Medium::Kind::ext4,
         savedOverTheWrites("3 days ago"), {QStringLiteral("a.txt")}},
        {"the user's file saved later over the write's own", Medium::Kind::ext4, savedOverTheWrites(nullptr),
         {QStringLiteral("a.txt")}},
        {"nothing of the user's", Medium::Kind::ext4, nothing, {}},
        {"a marker of an earlier version", Medium::Kind::ext4, nothing, {QStringLiteral("a.txt")}, true},
        {"cp -p of the user's file onto the name not yet moved in", Medium::Kind::fat, copiedAs(QStringLiteral("b.txt")),
         {QStringLiteral("b.txt")}},
        {"cp -p as machines name files, B.TXT, which FAT takes for b.txt", Medium::Kind::fat,
         copiedAs(QStringLiteral("B.TXT")), {QStringLiteral("B.TXT")}},
        {"the write's own file replaced by one saved with a clock 3 days behind", Medium::Kind::fat,
         savedOverTheWrites("3 days ago"), {QStringLiteral("a.txt")}},
        {"nothing of the user's", Medium::Kind::fat, nothing, {}},
    };
    QTemporaryDir home;
    const QString mine = home.filePath(QStringLiteral("mine.dst"));
    writeFile(mine, "the user's own stitches");
    ASSERT_TRUE(run(QStringLiteral("touch"), {QStringLiteral("-d"), QStringLiteral("2 years ago"), mine}));
    for (const auto& c : cases) {
        const Medium medium(c.medium);
        if (!medium.whyNot().isEmpty()) {
            std::cout << "[   NOTE   ] " << kindName(c.medium) << " skipped: " << medium.whyNot().toStdString() << '\n';
            continue;
        }
        SCOPED_TRACE(::testing::Message() << kindName(c.medium) << ", " << c.what);
        QTemporaryDir records;
        const RecordsIn recordsHere(records.path());
        const QString order = medium.path() + QStringLiteral("/Order");
        ASSERT_TRUE(killedAt(order, Move::entryByEntry, [&](const char* call, const QString& f, const QByteArray& n) {
            return qstrcmp(call, "renameat") == 0 && f == order && n == "b.txt";
        }));
        const QString marker = order + QLatin1Char('/') + QString::fromLatin1(FolderPublication::markerName);
        if (c.earlierMarker) {
            QFile read(marker);
            ASSERT_TRUE(read.open(QIODevice::ReadOnly));
            const QByteArray id = read.readAll().left(36);
            read.close();
            ASSERT_TRUE(QFile::remove(marker));
            writeFile(marker, id + '\0' + "a.txt" + '\0' + "b.txt" + '\0' + "inner" + '\0' + "inner/c.txt" + '\0'
                                  + "z-seal.json" + '\0');
        }
        ASSERT_TRUE(c.put(order, mine));
        QMap<QString, QByteArray> users = contents(order);
        users.remove(QString::fromLatin1(FolderPublication::markerName));
        for (const QString& name : QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")})
            if (!c.kept.contains(name, Qt::CaseInsensitive))
                users.remove(name);

        {
            FolderPublication next(medium.path() + QStringLiteral("/Next"), ".corvello-export-");
            next.writeVerified("n.txt", "next");
            next.publish(Move::entryByEntry);
        }
        const FolderPublication::Clearing clearing = FolderPublication::clear(FolderPublication::records());
        EXPECT_TRUE(FolderPublication::clear(FolderPublication::records()).isEmpty()) << "said twice";
        if (c.kept.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(order));
            EXPECT_EQ(clearing.cleared, QStringList{order});
            EXPECT_TRUE(clearing.left.isEmpty());
            continue;
        }
        // A folder of an earlier version's write whose files nothing proves stays marked, so
        // that it is named unfinished rather than taken for a whole package.
        QMap<QString, QByteArray> now = contents(order);
        EXPECT_EQ(now.remove(QString::fromLatin1(FolderPublication::markerName)), c.earlierMarker ? 1 : 0);
        EXPECT_EQ(now, users);
        EXPECT_EQ(now.keys(), c.kept);
        EXPECT_EQ(clearing.left, QStringList{order + QStringLiteral(": ") + c.kept.join(QStringLiteral(", "))});
        EXPECT_TRUE(clearing.cleared.isEmpty());
        QFile kept(order + QLatin1Char('/') + c.kept.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.earlierMarker ? QByteArray("alpha") : QByteArray("the user's own stitches"));
    }
}

// A staging folder an ended write left is hidden, but a stick opened on another system shows
// it, and the user may put a photo or a folder of their own into it. Clearing, by the next write
// into the folder and by the next start, takes only what the write made there (its files, its
// note, its temporary files, the package it had put inside): what the user put stays in the
// staging folder, which the next start names once.
TEST(FolderPublication, AStagingFolderLosesOnlyWhatItsWriteMade)
{
    auto call = [](const char* a, const char* b) { return qstrcmp(a, b) == 0; };
    const struct {
        const char* what;
        std::function<bool(const char*, const QString& folder, const QString& parent, const QByteArray& name)> at;
    } steps[] = {
        {"a file being written", [&](const char* c, const QString& f, const QString& p, const QByteArray& n) {
             return call(c, "renameat") && isStagingOf(f, p) && n == "b.txt";
         }},
        {"the folder inside it written, before the seal", [&](const char* c, const QString& f, const QString& p, const QByteArray& n) {
             return call(c, "renameat") && isStagingOf(f, p) && n == "z-seal.json";
         }},
        {"before the claim", [&](const char* c, const QString& f, const QString& p, const QByteArray& n) {
             return call(c, "mkdirat") && f == p && n == "Order";
         }},
    };
    for (const Medium::Kind kind : {Medium::Kind::ext4, Medium::Kind::fat}) {
        const Medium medium(kind);
        if (!medium.whyNot().isEmpty()) {
            std::cout << "[   NOTE   ] " << kindName(kind) << " skipped: " << medium.whyNot().toStdString() << '\n';
            continue;
        }
        int row = 0;
        for (const auto& step : steps) {
            for (const bool byTheNextWrite : {true, false}) {
                SCOPED_TRACE(::testing::Message() << kindName(kind) << ", " << step.what
                                                  << (byTheNextWrite ? ", next write" : ", next start"));
                const QString parent = medium.path() + QStringLiteral("/row%1").arg(row++);
                ASSERT_TRUE(QDir().mkpath(parent));
                QTemporaryDir records;
                const RecordsIn recordsHere(records.path());
                ASSERT_TRUE(killedAt(parent + QStringLiteral("/Order"), Move::entryByEntry,
                                     [&](const char* c, const QString& f, const QByteArray& n) { return step.at(c, f, parent, n); }));
                const QStringList staged = QDir(parent).entryList({QStringLiteral(".corvello-export-*")}, QDir::Dirs | QDir::Hidden);
                ASSERT_EQ(staged.size(), 1);
                const QString staging = parent + QLatin1Char('/') + staged.first();
                writeFile(staging + QStringLiteral("/photo.jpg"), "sun");
                ASSERT_TRUE(QDir(staging).mkpath(QStringLiteral("Trip")));
                writeFile(staging + QStringLiteral("/Trip/beach.jpg"), "sand");

                if (byTheNextWrite) {
                    FolderPublication next(parent + QStringLiteral("/Next"), ".corvello-export-");
                    next.writeVerified("n.txt", "next");
                    next.publish(Move::entryByEntry);
                }
                const FolderPublication::Clearing clearing = FolderPublication::clear(FolderPublication::records());
                EXPECT_TRUE(FolderPublication::clear(FolderPublication::records()).isEmpty()) << "said twice";
                QMap<QString, QByteArray> expected{{staged.first() + QStringLiteral("/"), {}},
                                                   {staged.first() + QStringLiteral("/Trip/"), {}},
                                                   {staged.first() + QStringLiteral("/Trip/beach.jpg"), "sand"},
                                                   {staged.first() + QStringLiteral("/photo.jpg"), "sun"}};
                if (byTheNextWrite) {
                    expected.insert(QStringLiteral("Next/"), {});
                    expected.insert(QStringLiteral("Next/n.txt"), "next");
                }
                EXPECT_EQ(contents(parent), expected);
                EXPECT_EQ(clearing.left, QStringList{staging + QStringLiteral(": Trip, photo.jpg")});
                EXPECT_TRUE(clearing.cleared.isEmpty());
                EXPECT_TRUE(QDir(records.path()).isEmpty());
            }
        }
    }
}

// The records of unfinished writes are input like any other: one that does not match the
// program's own naming (its staging folder's name, its medium, its id against its file name, the
// file name itself) is put aside, said once and never followed; one that matches names only
// what its own write made. The user's folders they name survive.
TEST(FolderPublication, RecordsThatDoNotMatchAreIgnoredAndSaidOnce)
{
    QTemporaryDir home;
    QTemporaryDir records;
    const RecordsIn recordsHere(records.path());
    putTheUsersFiles(home.path());
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Documents")));
    writeFile(home.filePath(QStringLiteral("Documents/letter.txt")), "Dear");
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("Empty")), home.filePath(QStringLiteral("To empty"))));
    const QMap<QString, QByteArray> users = contents(home.path());
    const QByteArray medium = QFile::encodeName(MountTable::holding(home.path()).point);
    auto at = [&](const char* name) { return QFile::encodeName(home.filePath(QString::fromLatin1(name))); };
    const struct {
        const char* what;
        bool ignored;
        std::function<QByteArray(const QByteArray& id)> record; // written under the id's name
        QByteArray fileName; // instead of the id, when set
        bool stagingLinked = false; // a link to "Documents" stands at the record's staging folder
    } cases[] = {
        {"a staging folder named \"Documents\"", true,
         [&](const QByteArray& id) { return id + '\0' + at("Order") + '\0' + "Documents" + '\0' + medium + '\0' + "claimed"; }, {}},
        {"a staging folder of another write", true,
         [&](const QByteArray& id) {
             return id + '\0' + at("Documents") + '\0' + ".corvello-export-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces)
                 + '\0' + medium;
         }, {}},
        {"an empty medium", true,
         [&](const QByteArray& id) { return id + '\0' + at("Empty") + '\0' + ".corvello-export-" + id + '\0' + "" + '\0' + "claimed"; }, {}},
        {"an id that is not its file name", true,
         [&](const QByteArray&) {
             const QByteArray other = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
             return other + '\0' + at("Empty") + '\0' + ".corvello-export-" + other + '\0' + medium + '\0' + "claimed";
         }, {}},
        {"a file name that is no write's id", true,
         [&](const QByteArray& id) { return id + '\0' + at("Empty") + '\0' + ".corvello-export-" + id + '\0' + medium; },
         "notes.txt"},
        {"a way up out of the folder", true,
         [&](const QByteArray& id) {
             return id + '\0' + at("Holiday") + "/../Empty" + '\0' + ".corvello-export-" + id + '\0' + medium + '\0' + "claimed";
         }, {}},
        // Well formed, but naming what its write never made: nothing of it is touched.
        {"an empty folder of the user's", false,
         [&](const QByteArray& id) { return id + '\0' + at("Empty") + '\0' + ".corvello-export-" + id + '\0' + medium; }, {}},
        {"a folder with a marker copied from elsewhere", false,
         [&](const QByteArray& id) {
             return id + '\0' + at("Holiday") + '\0' + ".corvello-export-" + id + '\0' + medium + '\0' + "claimed";
         }, {}},
        {"a folder of the user's that holds files", false,
         [&](const QByteArray& id) {
             return id + '\0' + at("Documents") + '\0' + ".corvello-export-" + id + '\0' + medium + '\0' + "claimed";
         }, {}},
        {"a claim that is a link to the user's empty folder", false,
         [&](const QByteArray& id) {
             return id + '\0' + at("To empty") + '\0' + ".corvello-export-" + id + '\0' + medium + '\0' + "claimed";
         }, {}},
        {"a staging folder that is a link to the user's folder", false,
         [&](const QByteArray& id) {
             return id + '\0' + at("Documents") + '\0' + ".corvello-export-" + id + '\0' + medium + '\0' + "claimed";
         }, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        const QString file = records.filePath(QFile::decodeName(c.fileName.isEmpty() ? id : c.fileName));
        writeFile(file, c.record(id));
        const QString staging = home.filePath(QStringLiteral(".corvello-export-") + QString::fromLatin1(id));
        QMap<QString, QByteArray> expected = users;
        if (c.stagingLinked) {
            ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("Documents")), staging));
            expected = contents(home.path());
        }
        const FolderPublication::Clearing clearing = FolderPublication::clear(FolderPublication::records());
        EXPECT_TRUE(clearing.cleared.isEmpty());
        EXPECT_TRUE(clearing.left.isEmpty());
        EXPECT_EQ(clearing.ignored, c.ignored ? QStringList{file} : QStringList());
        EXPECT_TRUE(FolderPublication::clear(FolderPublication::records()).isEmpty()) << "said twice";
        EXPECT_EQ(contents(home.path()), expected);
        EXPECT_EQ(QFileInfo::exists(file + QStringLiteral(".ignored")), c.ignored);
        EXPECT_FALSE(QFileInfo::exists(file));
        QFile::remove(staging);
    }
}

// A running write holds every folder it makes: while one moves its entries into its claim,
// inside a folder it made anew there (as a batch moves its packages in), another copy of the
// program that writes into that claim, and one that reads it, find both held as being written;
// the other's write takes nothing of the running one's. The running write then finishes its own
// entries beside the stranger's, which stays.
TEST(FolderPublication, ARunningWriteHoldsEveryFolderItMakes)
{
    for (const Medium::Kind kind : {Medium::Kind::ext4, Medium::Kind::fat}) {
        const Medium medium(kind);
        if (!medium.whyNot().isEmpty()) {
            std::cout << "[   NOTE   ] " << kindName(kind) << " skipped: " << medium.whyNot().toStdString() << '\n';
            continue;
        }
        SCOPED_TRACE(kindName(kind));
        QTemporaryDir recordsA, recordsB;
        const QString destination = medium.path() + QStringLiteral("/Production batch");
        PausedChild a([&](const std::function<void()>& pause) {
            FolderPublication::setRecordFolder(recordsA.path());
            FolderStepStandIn::before = [&](const char* call, int folder, const char* name) {
                if (qstrcmp(call, "renameat") == 0 && qstrcmp(name, "c.txt") == 0
                    && folderOf(folder) == destination + QStringLiteral("/inner"))
                    pause();
            };
            publishTheFolder(destination, Move::entryByEntry);
        });
        ASSERT_TRUE(a.paused()) << "the write never reached its folder made anew";
        const QMap<QString, QByteArray> running = contents(destination);
        {
            const RecordsIn recordsHere(recordsB.path());
            FolderPublication other(destination + QStringLiteral("/Other"), ".corvello-batch-");
            other.writeVerified("o.txt", "other");
            other.publish(Move::entryByEntry);
            EXPECT_TRUE(FolderPublication::clear(FolderPublication::records()).isEmpty());
        }
        for (const QString& folder : {destination, destination + QStringLiteral("/inner")}) {
            const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(FolderPublication::stateOf(fd), FolderPublication::State::beingWritten) << folder.toStdString();
            ::close(fd);
        }
        QMap<QString, QByteArray> withTheOther = running;
        withTheOther.insert(QStringLiteral("Other/"), {});
        withTheOther.insert(QStringLiteral("Other/o.txt"), "other");
        EXPECT_EQ(contents(destination), withTheOther);

        EXPECT_EQ(a.resumedToItsEnd(), 0) << "the write did not finish beside the stranger";
        QMap<QString, QByteArray> both = published;
        both.insert(QStringLiteral("Other/"), {});
        both.insert(QStringLiteral("Other/o.txt"), "other");
        EXPECT_EQ(contents(destination), both);
        // Both writes finished: the next start finds nothing of either.
        const RecordsIn recordsHere(recordsA.path());
        EXPECT_TRUE(FolderPublication::clear(FolderPublication::records()).isEmpty());
        EXPECT_EQ(contents(destination), both);
        EXPECT_EQ(contents(medium.path()).keys().filter(QStringLiteral(".corvello")), QStringList());
    }
}
