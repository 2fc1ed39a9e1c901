#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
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

// A file the user saved in a folder a write left unfinished, under a name the write's marker
// lists, is the user's: clearing leaves it (and the folder holding it, named once); the write's
// own file of that name, as it was moved there, goes.
TEST(FolderPublication, AFileTheUserSavedUnderAListedNameStays)
{
    const struct {
        const char* what;
        bool saved; // the user saved their own a.txt over the write's
    } cases[] = {{"the user's own a.txt", true}, {"the write's a.txt as it was moved", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir parent;
        QTemporaryDir records;
        const RecordsIn recordsHere(records.path());
        const QString destination = parent.filePath(QStringLiteral("Order"));
        ASSERT_TRUE(killedAt(destination, Move::entryByEntry, [&](const char* call, const QString& f, const QByteArray& n) {
            return qstrcmp(call, "renameat") == 0 && f == destination && n == "z-seal.json";
        }));
        const QString file = destination + QStringLiteral("/a.txt");
        ASSERT_TRUE(QFileInfo::exists(file));
        if (c.saved) {
            QFile::remove(file);
            writeFile(file, "mine");
            // Saved a while after the write ended, as any file system's clock tells it.
            struct stat marker {};
            ASSERT_EQ(::stat(QFile::encodeName(destination + QStringLiteral("/") + FolderPublication::markerName).constData(),
                             &marker),
                      0);
            const struct timespec later[2] = {{marker.st_mtim.tv_sec + 4, 0}, {marker.st_mtim.tv_sec + 4, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), later, 0), 0);
        }
        const FolderPublication::Clearing clearing = FolderPublication::clear(FolderPublication::records());
        QMap<QString, QByteArray> expected;
        if (c.saved) {
            expected.insert(QStringLiteral("Order/"), {});
            expected.insert(QStringLiteral("Order/a.txt"), "mine");
        }
        EXPECT_EQ(contents(parent.path()), expected);
        EXPECT_EQ(clearing.left, c.saved ? QStringList{destination + QStringLiteral(": a.txt")} : QStringList());
        EXPECT_EQ(clearing.cleared, c.saved ? QStringList() : QStringList{destination});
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
        int ready[2], go[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t a = ::fork();
        ASSERT_GE(a, 0);
        if (a == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            FolderPublication::setRecordFolder(recordsA.path());
            FolderStepStandIn::before = [&](const char* call, int folder, const char* name) {
                if (qstrcmp(call, "renameat") == 0 && qstrcmp(name, "c.txt") == 0
                    && folderOf(folder) == destination + QStringLiteral("/inner")) {
                    char byte = 1;
                    if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1)
                        ::_exit(4);
                }
            };
            try {
                publishTheFolder(destination, Move::entryByEntry);
            } catch (const FolderPublicationError& error) {
                ::_exit(error.kind() == FolderPublicationError::Kind::destinationTaken ? 5 : 3);
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the write never reached its folder made anew";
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

        ASSERT_EQ(::write(go[1], &byte, 1), 1);
        int status = 0;
        ASSERT_EQ(::waitpid(a, &status, 0), a);
        ::close(ready[0]);
        ::close(go[1]);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not finish beside the stranger";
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
