#include <gtest/gtest.h>

#include "ProductionTestSupport.h"
#include "Engine/DST.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Threads/ParallelWork.h"
#include "Platform/Core/SettingsStatus.h"
#include "Production/PackageWriter.h"
#include "Platform/Core/MountTable.h"
#include "Production/SharedLibrary.h"
#include "Support/ByteNamedFiles.h"
#include "Support/Waiting.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ProductionTestSupport;

namespace {

QStringList palette4{QStringLiteral("#a1b2c3"), QStringLiteral("#00FF00")};

ProjectRevision revisionOf(ProjectFile project, const QString& approver = QStringLiteral("Ada"))
{
    if (!project.importedStitches)
        project.importedStitches = trimmedPlan();
    ProjectRevision r;
    r.title = QStringLiteral("Approved");
    r.createdAt = Timestamp::fromDateTime(QDateTime(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC));
    r.approvedBy = approver;
    r.projectData = project.encoded();
    r.contentHash = TextCodec::sha256Hex(r.projectData);
    return r;
}

ProjectFile project(const QString& name = QStringLiteral("Logo"))
{
    ProjectFile p;
    p.name = name;
    p.importedStitches = trimmedPlan();
    p.threadColors = palette4;
    return p;
}

QString failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        if (const auto* u = dynamic_cast<const UserFacingError*>(&error))
            return u->message();
        return QStringLiteral("(other) ") + QString::fromUtf8(error.what());
    }
    return QStringLiteral("(done)");
}

QUrl url(const QString& path) { return QUrl::fromLocalFile(path); }

const QSet<QString> trims{QStringLiteral("dst-trims")};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Replaces one listed file of a package and seals it in the manifest again, as someone
// editing a package by hand would.
void resealFile(const QString& package, const QString& name, const QByteArray& bytes)
{
    writeFile(package + QLatin1Char('/') + name, bytes);
    ExportPipeline::Manifest m = ExportPipeline::Manifest::decode(readAll(package + QStringLiteral("/manifest.json")));
    for (ExportPipeline::Manifest::FileDigest& f : m.files)
        if (f.name == name)
            f = ExportPipeline::Manifest::FileDigest::of(name, bytes);
    writeFile(package + QStringLiteral("/manifest.json"), m.encoded());
}

void editManifest(const QString& package, const std::function<void(ExportPipeline::Manifest&)>& edit)
{
    ExportPipeline::Manifest m = ExportPipeline::Manifest::decode(readAll(package + QStringLiteral("/manifest.json")));
    edit(m);
    writeFile(package + QStringLiteral("/manifest.json"), m.encoded());
}

SharedApprovalRecord approvalOf(const QString& package)
{
    return SharedApprovalRecord::decode(readAll(package + QStringLiteral("/approval.json")));
}

} // namespace

// A settings folder with a file in its place: the folders chosen stay listed for the session
// and the refusal is reported, naming the folder.
TEST(SharedLibraryPreferences, FoldersRememberedWhereSettingsCannotBeWrittenLastTheSession)
{
    QTemporaryDir dir;
    const QString blocked = dir.filePath(QStringLiteral("config"));
    QFile blocker(blocked);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QDir(dir.path()).mkpath(QStringLiteral("Libraries/Main"));
    QDir(dir.path()).mkpath(QStringLiteral("Libraries/Spare"));
    for (const char* folder : {"Libraries/Main", "Libraries/Spare"}) {
        QSettings defaults(blocked + QStringLiteral("/prefs.ini"), QSettings::IniFormat);
        SharedLibraryPreferences::remember(url(dir.filePath(QLatin1String(folder))), defaults);
    }
    QSettings defaults(blocked + QStringLiteral("/prefs.ini"), QSettings::IniFormat);
    const QList<SharedLibraryLocation> kept = SharedLibraryPreferences::load(defaults);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].name, QStringLiteral("Spare"));
    EXPECT_EQ(kept[1].name, QStringLiteral("Main"));
    const std::optional<QString> notice = SettingsStatus::shared().notice();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->startsWith(QStringLiteral("Settings could not be saved in \u201C%1\u201D: a file of that name is in the way.").arg(blocked)))
        << notice->toStdString();

    // Once the folder can be made, the next change writes both.
    ASSERT_TRUE(QFile::remove(blocked));
    SharedLibraryPreferences::remember(url(dir.filePath(QStringLiteral("Libraries/Main"))), defaults);
    EXPECT_FALSE(SettingsStatus::shared().notice());
    QFile written(blocked + QStringLiteral("/prefs.ini"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_TRUE(bytes.contains("Spare") && bytes.contains("Main")) << bytes.toStdString();
}

TEST(SharedLibraryPreferences, RemembersTwentyFoldersByResolvedPath)
{
    QTemporaryDir dir;
    QSettings defaults(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    const QString key = SharedLibraryPreferences::key;

    for (const QByteArray& corrupt : {QByteArray("not json"), QByteArray("{}"), QByteArray("[{\"path\":\"/a\",\"name\":\"a\"}]")}) {
        defaults.setValue(key, corrupt);
        EXPECT_TRUE(SharedLibraryPreferences::load(defaults).isEmpty()) << corrupt.toStdString();
        EXPECT_EQ(defaults.value(key).toByteArray(), corrupt);
    }
    QDir(dir.path()).mkpath(QStringLiteral("Libraries/Main"));
    const QString main = dir.filePath(QStringLiteral("Libraries/Main"));
    EXPECT_EQ(SharedLibraryPreferences::remember(url(main), defaults).size(), 1);

    // Twenty-five stored locations load as the first twenty.
    JsonWriter w;
    w.beginArray();
    for (int i = 0; i < 25; ++i) {
        SharedLibraryLocation l;
        l.path = QStringLiteral("/library/%1").arg(i, 2, 10, QLatin1Char('0'));
        l.name = QString::number(i);
        l.writeJson(w);
    }
    w.endArray();
    defaults.setValue(key, w.bytes());
    QList<SharedLibraryLocation> loaded = SharedLibraryPreferences::load(defaults);
    ASSERT_EQ(loaded.size(), 20);
    EXPECT_EQ(loaded.first().path, QStringLiteral("/library/00"));
    EXPECT_EQ(loaded.last().path, QStringLiteral("/library/19"));

    // A 21st folder drops the last one; the others keep their order.
    QList<SharedLibraryLocation> list = SharedLibraryPreferences::remember(url(main), defaults);
    ASSERT_EQ(list.size(), 20);
    EXPECT_EQ(list.first().path, QFileInfo(main).canonicalFilePath());
    EXPECT_EQ(list.first().name, QStringLiteral("Main"));
    EXPECT_FALSE(list.first().bookmark);
    EXPECT_EQ(list[1].path, QStringLiteral("/library/00"));
    EXPECT_EQ(list.last().path, QStringLiteral("/library/18"));
    const QUuid firstID = list.first().id;

    // The same folder through a link or through ".." stays one location, moved to the front.
    QFile::link(main, dir.filePath(QStringLiteral("Link")));
    list = SharedLibraryPreferences::remember(url(dir.filePath(QStringLiteral("Link"))), defaults);
    list = SharedLibraryPreferences::remember(url(dir.filePath(QStringLiteral("Libraries/../Libraries/Main/."))), defaults);
    list = SharedLibraryPreferences::remember(url(dir.filePath(QStringLiteral("Link"))), defaults);
    EXPECT_EQ(list.size(), 20);
    EXPECT_EQ(list.count(list.first()), 1);
    qsizetype same = 0;
    for (const SharedLibraryLocation& l : list)
        same += l.path == list.first().path ? 1 : 0;
    EXPECT_EQ(same, 1);
    EXPECT_EQ(list.first().name, QStringLiteral("Link"));
    EXPECT_NE(list.first().id, firstID);
    EXPECT_EQ(list[1].path, QStringLiteral("/library/00"));
    EXPECT_EQ(SharedLibraryPreferences::load(defaults), list);

    // Letter case makes another folder.
    QDir(dir.path()).mkpath(QStringLiteral("Libraries/main"));
    list = SharedLibraryPreferences::remember(url(dir.filePath(QStringLiteral("Libraries/main"))), defaults);
    EXPECT_EQ(list[0].name, QStringLiteral("main"));
    EXPECT_EQ(list[1].name, QStringLiteral("Link"));
}

TEST(SharedLibraryRecords, ApprovalRequiresEveryKeyAndLocationsCompareBookmarks)
{
    SharedApprovalRecord r;
    r.projectRevisionID = QUuid::createUuid();
    r.projectContentHash = QString(64, QLatin1Char('a'));
    r.title = QStringLiteral("Final");
    r.approvedBy = QStringLiteral("Ada");
    r.approvedAt = PackageDate::wholeSeconds(Timestamp::now());
    r.publishedAt = r.approvedAt;
    const QByteArray bytes = r.encoded();
    EXPECT_EQ(SharedApprovalRecord::decode(bytes), r);
    EXPECT_LT(bytes.indexOf("approvedAt"), bytes.indexOf("approvedBy"));
    EXPECT_LT(bytes.indexOf("publishedAt"), bytes.indexOf("title"));
    for (const char* key : {"approvedAt", "approvedBy", "formatVersion", "projectContentHash", "projectRevisionID",
                            "publishedAt", "title"}) {
        QByteArray without = bytes;
        without.replace(QByteArray("\"") + key + "\"", "\"other\"");
        EXPECT_THROW(SharedApprovalRecord::decode(without), JsonDecodingError) << key;
    }

    SharedLibraryLocation a;
    a.path = QStringLiteral("/l");
    a.name = QStringLiteral("l");
    SharedLibraryLocation b = a;
    EXPECT_EQ(a, b);
    b.bookmark = QByteArray("x");
    EXPECT_FALSE(a == b);
}

TEST(SharedLibraryPublish, RefusedRevisions)
{
    QTemporaryDir dir;
    const QString integrity = QStringLiteral("The approved revision failed its content integrity check.");
    const QString notApproved =
        QStringLiteral("Publish an approved project revision. Save an approved version in Project versions first.");
    ProjectRevision upper = revisionOf(project());
    upper.contentHash = upper.contentHash.toUpper();
    ProjectRevision spaces = revisionOf(project(), QStringLiteral(" \n\t "));
    ProjectRevision unapproved = revisionOf(project());
    unapproved.approvedBy.reset();
    ProjectFile unfrozen = project();
    unfrozen.importedStitches = QList<StitchPoint>{};
    ProjectFile threeChanges = project();
    threeChanges.importedStitches =
        QList<StitchPoint>{S(1, 0), C(1, 0, 1), S(2, 0, 1), C(2, 0, 2), S(3, 0, 2), C(3, 0, 3), S(4, 0, 3), E(4, 0, 3)};
    ProjectFile badSecond = threeChanges;
    badSecond.threadColors = QStringList{QStringLiteral("#111111"), QStringLiteral("green"), QStringLiteral("#333333"),
                                         QStringLiteral("#444444")};
    ProjectFile fifthIgnored = threeChanges;
    fifthIgnored.threadColors = QStringList{QStringLiteral("#111111"), QStringLiteral("#222222"), QStringLiteral("#333333"),
                                            QStringLiteral("#444444"), QStringLiteral("bad")};
    ProjectFile threeColors = threeChanges;
    threeColors.threadColors = QStringList{QStringLiteral("#111111"), QStringLiteral("#222222"), QStringLiteral("#333333")};
    const QString palette = ExportPipeline::Failure::incompletePalette().message();

    struct Case {
        const char* what;
        ProjectRevision revision;
        QString expected;
    };
    const QList<Case> cases{
        {"upper-case hash", upper, integrity},
        {"approver of spaces", spaces, notApproved},
        {"no approver", unapproved, notApproved},
        {"no frozen plan", revisionOf(unfrozen),
         QStringLiteral("This approval has no frozen stitch plan. Create a new approved version with the current app before "
                        "publishing it.")},
        {"malformed second colour", revisionOf(badSecond), palette},
        {"three colours for four blocks", revisionOf(threeColors), palette},
        {"fifth colour ignored", revisionOf(fifthIgnored), QStringLiteral("(done)")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureOf([&] { SharedLibraryService::review(c.revision); }), c.expected) << c.what;
        if (c.expected != QLatin1String("(done)")) {
            EXPECT_EQ(failureOf([&] { SharedLibraryService::publish(c.revision, url(dir.path()), {}); }), c.expected) << c.what;
        }
    }
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST(SharedLibraryPublish, PublishesTheSixFilePackage)
{
    QTemporaryDir dir;
    ProjectFile p = project();
    p.productionJob = ProductionJob{};
    p.productionJob->orderReference = QStringLiteral("PO-9");
    const ProjectRevision revision = revisionOf(p, QStringLiteral("  Ada Lovelace\n"));
    const QUrl published = SharedLibraryService::publish(revision, url(dir.path()), trims);
    const QString package = published.toLocalFile();
    EXPECT_EQ(package, dir.filePath(revision.contentHash + QStringLiteral(".corvelloexport")));
    EXPECT_EQ(entries(dir.path()), QStringList{revision.contentHash + QStringLiteral(".corvelloexport")});
    EXPECT_EQ(entries(package), (QStringList{QStringLiteral("approval.json"), QStringLiteral("design.corvelloproject"),
                                             QStringLiteral("design.dst"), QStringLiteral("manifest.json"),
                                             QStringLiteral("production.txt"), QStringLiteral("threads.txt")}));
    EXPECT_TRUE(packageVerifies(package));

    const ExportPipeline::Manifest m = ExportPipeline::Manifest::decode(readAll(package + QStringLiteral("/manifest.json")));
    QStringList listed;
    for (const auto& f : m.files)
        listed << f.name;
    EXPECT_EQ(listed, (QStringList{QStringLiteral("approval.json"), QStringLiteral("design.corvelloproject"),
                                   QStringLiteral("design.dst"), QStringLiteral("production.txt"), QStringLiteral("threads.txt")}));
    // Recorded with the defaults of a project that has none of its own.
    EXPECT_EQ(m.machineSettings, MachineSettings{});
    EXPECT_EQ(m.exportPolicy, ExportPolicy::documentDefault());
    EXPECT_EQ(m.revisionID, revision.contentHash);

    const SharedApprovalRecord approval = approvalOf(package);
    EXPECT_EQ(approval.approvedBy, QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(approval.projectRevisionID, revision.id);
    EXPECT_EQ(approval.projectContentHash, revision.contentHash);
    EXPECT_EQ(approval.approvedAt, revision.createdAt);

    const auto [entry, projectData] = SharedLibraryService::inspect(published);
    EXPECT_EQ(projectData, revision.projectData);
    EXPECT_EQ(entry.designName, QStringLiteral("Logo"));
    EXPECT_EQ(entry.jobSummary, QStringLiteral("PO-9"));
    EXPECT_GT(entry.stitchCount, 0);
    EXPECT_GT(entry.widthMM, 0);

    // Again, or another revision of the same bytes: the existing package stays.
    EXPECT_EQ(failureOf([&] { SharedLibraryService::publish(revision, url(dir.path()), trims); }),
              ExportPipeline::Failure::destinationExists().message());
    ProjectRevision same = revision;
    same.id = QUuid::createUuid();
    EXPECT_EQ(failureOf([&] { SharedLibraryService::publish(same, url(dir.path()), trims); }),
              ExportPipeline::Failure::destinationExists().message());
    EXPECT_EQ(failureOf([&] { SharedLibraryService::publish(revisionOf(project(QStringLiteral("Other"))), url(dir.path()), {}); }),
              ExportPipeline::Failure::unacknowledgedWarnings().message());
}

TEST(SharedLibraryPublish, LibraryFolderChecks)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("Real"));
    QFile::link(dir.filePath(QStringLiteral("Real")), dir.filePath(QStringLiteral("Linked")));
    writeFile(dir.filePath(QStringLiteral("File")), "x");
    const ProjectRevision revision = revisionOf(project());
    const QUrl published = SharedLibraryService::publish(revision, url(dir.filePath(QStringLiteral("Linked"))), trims);
    EXPECT_EQ(published.toLocalFile(), QFileInfo(dir.filePath(QStringLiteral("Real"))).canonicalFilePath() + QLatin1Char('/')
                                           + revision.contentHash + QStringLiteral(".corvelloexport"));
    EXPECT_EQ(entries(dir.filePath(QStringLiteral("Real"))).size(), 1);
    EXPECT_EQ(failureOf([&] { SharedLibraryService::publish(revision, url(dir.filePath(QStringLiteral("File"))), trims); }),
              QStringLiteral("The selected library is not an accessible folder."));
    EXPECT_EQ(failureOf([&] { SharedLibraryService::publish(revision, QUrl(QStringLiteral("https://host/lib")), trims); }),
              QStringLiteral("Choose a local or mounted shared folder."));
    EXPECT_EQ(failureOf([&] { SharedLibraryService::scan(url(dir.filePath(QStringLiteral("File")))); }),
              QStringLiteral("The selected library is not an accessible folder."));
}

// A library entry that a publication left unfinished (its name claimed but empty, or marked
// and part filled) is named unfinished by the scan, and publishing its revision again
// replaces it; while a running publication holds it, it is not touched.
// A folder under the revision's name that looks unfinished (empty, or marked) is named
// unfinished, or being published while a running write holds its marker; publishing the
// revision again never takes it for its own without the staging folder of the write that made
// it (see the folder-publication tests): it stays, and the revision is refused as already there.
TEST(SharedLibraryPublish, AnEntryThatLooksUnfinishedIsNamedSoAndNeverTakenOver)
{
    const ProjectRevision revision = revisionOf(project());
    const QString name = revision.contentHash + QStringLiteral(".corvelloexport");
    const QString unfinished = QStringLiteral("This package is unfinished: writing it ended before all of its files were in "
                                              "place. Publish its approved revision again to replace it.");
    const QString beingPublished =
        QStringLiteral("This package is being published now. Refresh the library when its publication has finished.");
    enum class Left { emptyFolder, markedFolder, markedFolderOfARunningWrite };
    for (const Left left : {Left::emptyFolder, Left::markedFolder, Left::markedFolderOfARunningWrite}) {
        SCOPED_TRACE(int(left));
        QTemporaryDir dir;
        const QString package = dir.filePath(name);
        ASSERT_TRUE(QDir(dir.path()).mkdir(name));
        QFile marker(package + QLatin1Char('/') + QString::fromLatin1(UnfinishedPackages::markerName));
        if (left != Left::emptyFolder) {
            ASSERT_TRUE(marker.open(QIODevice::ReadWrite));
            writeFile(package + QStringLiteral("/design.dst"), "partial");
        }
        if (left == Left::markedFolderOfARunningWrite) {
            ASSERT_EQ(::flock(marker.handle(), LOCK_EX), 0);
        }

        const SharedLibraryScan scan = SharedLibraryService::scan(url(dir.path()));
        EXPECT_TRUE(scan.entries.isEmpty());
        ASSERT_EQ(scan.rejected.size(), 1);
        EXPECT_EQ(scan.rejected.first().name, name);
        EXPECT_EQ(scan.rejected.first().reason, left == Left::markedFolderOfARunningWrite ? beingPublished : unfinished);

        EXPECT_EQ(failureOf([&] { SharedLibraryService::publish(revision, url(dir.path()), trims); }),
                  ExportPipeline::Failure::destinationExists().message());
        EXPECT_EQ(entries(dir.path()), QStringList{name});
        if (left != Left::emptyFolder) {
            EXPECT_EQ(readAll(package + QStringLiteral("/design.dst")), QByteArray("partial"));
        }
    }
}

// A library remembers where the medium it lies on was mounted; once its folder lies on another
// mount (a stick pulled leaves its bare mount point on the internal disk) it is named as gone,
// read as nothing and written nothing into. A folder remembered without a mount point, by an
// earlier version, is taken where it lies once it holds packages; empty, it may be a pulled
// stick's bare mount point, and is named so and written nothing into.
TEST(SharedLibraryPublish, ALibraryWhoseMediumIsGoneIsNamedSoAndReceivesNothing)
{
    QTemporaryDir dir;
    QSettings defaults(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Library")));
    const SharedLibraryLocation remembered =
        SharedLibraryPreferences::remember(url(dir.filePath(QStringLiteral("Library"))), defaults).first();
    const QString library = remembered.path;
    ASSERT_FALSE(remembered.mountPoint.isEmpty());
    EXPECT_EQ(remembered.mountPoint, MountTable::holding(library).point);
    EXPECT_EQ(SharedLibraryPreferences::load(defaults).first().mountPoint, remembered.mountPoint);
    const QString gone = QStringLiteral("\u201C%1\u201D is not available: the disk or share it is on is not connected. Connect it "
                                        "and try again.")
                             .arg(library);

    const QString unknown = QStringLiteral("\u201C%1\u201D holds no production packages, and which disk or share it is on was not "
                                           "recorded when it was chosen with an earlier version: it may be on a disk that is "
                                           "not connected. Connect the disk and press Refresh, or choose the folder again to "
                                           "publish into it.")
                                .arg(library);

    const ProjectRevision revision = revisionOf(project());
    const ProjectRevision earlier = revisionOf(project(QStringLiteral("Earlier")));
    struct Case {
        const char* what;
        QString mountPoint;
        bool holdsPackages;
        QString refusal; // empty: read and written
    };
    for (const Case& c : {Case{"the medium it was chosen on", remembered.mountPoint, false, {}},
                          Case{"remembered without a medium, holding packages", QString(), true, {}},
                          Case{"remembered without a medium, empty", QString(), false, unknown},
                          Case{"another medium mounted there then", QStringLiteral("/media/ada/STICK"), false, gone}}) {
        SCOPED_TRACE(c.what);
        ByteNamedFiles::clear(QFile::encodeName(library));
        if (c.holdsPackages)
            SharedLibraryService::publish(earlier, url(library), trims);
        const QStringList before = QDir(library).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(SharedLibraryService::publish(revision, url(library), trims, c.mountPoint).toLocalFile(),
                      library + QLatin1Char('/') + revision.contentHash + QStringLiteral(".corvelloexport"));
            EXPECT_EQ(SharedLibraryService::scan(url(library), c.mountPoint).entries.size(), before.size() + 1);
            continue;
        }
        EXPECT_EQ(failureOf([&] { SharedLibraryService::scan(url(library), c.mountPoint); }), c.refusal);
        EXPECT_EQ(failureOf([&] { SharedLibraryService::publish(revision, url(library), trims, c.mountPoint); }), c.refusal);
        EXPECT_EQ(QDir(library).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), before);
    }

    // Stored as "mountPoint"; a list written without it loads with none.
    JsonWriter w;
    w.array(QList<SharedLibraryLocation>{remembered});
    EXPECT_TRUE(w.bytes().contains("\"mountPoint\":")) << w.bytes().toStdString();
    defaults.setValue(SharedLibraryPreferences::key,
                      QByteArray(R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"Old","path":"/old"}])"));
    const QList<SharedLibraryLocation> old = SharedLibraryPreferences::load(defaults);
    ASSERT_EQ(old.size(), 1);
    EXPECT_TRUE(old.first().mountPoint.isEmpty());
}

// Package folders are examined by the bytes of their names: one whose name is not UTF-8 is
// rejected for what it is, never as missing because Qt's text of its name names no folder,
// and listed in byte order with its name as LocalFileName shows it.
TEST(SharedLibraryScan, AFolderNamedInBytesThatAreNotUtf8IsExaminedByThem)
{
    QTemporaryDir source;
    const ProjectRevision revision = revisionOf(project());
    const QString original = SharedLibraryService::publish(revision, url(source.path()), trims).toLocalFile();
    ByteNamedFiles::Folder library;
    const QByteArray root = library.bytes() + '/';
    auto copyInto = [&](const QByteArray& name) {
        ASSERT_EQ(::mkdir((root + name).constData(), 0755), 0);
        for (const QString& f : entries(original))
            ASSERT_TRUE(ByteNamedFiles::write(root + name + '/' + QFile::encodeName(f), readAll(original + QLatin1Char('/') + f)));
    };
    copyInto(QFile::encodeName(revision.contentHash + QStringLiteral(".corvelloexport")));
    copyInto("\xff.corvelloexport");
    ASSERT_EQ(::mkdir((root + "B\xe9.corvelloexport").constData(), 0755), 0);
    ASSERT_TRUE(ByteNamedFiles::write(root + "B\xe9.corvelloexport/notes.txt", "x"));
    ASSERT_TRUE(ByteNamedFiles::write(root + "\xfe.corvelloexport", "x"));

    const SharedLibraryScan scan = SharedLibraryService::scan(url(library.dir.path()));
    ASSERT_EQ(scan.entries.size(), 1);
    EXPECT_EQ(scan.entries.first().approval.projectContentHash, revision.contentHash);
    struct Rejected {
        QString name;
        QString reason;
    };
    const QList<Rejected> expected{
        {QStringLiteral("B\\xE9.corvelloexport"),
         QStringLiteral("The package entry is unavailable or is a symbolic link: manifest.json")},
        {QStringLiteral("\\xFE.corvelloexport"), QStringLiteral("Production packages must be real folders, not symbolic links.")},
        {QStringLiteral("\\xFF.corvelloexport"), QStringLiteral("This folder is not a supported approved production package.")},
    };
    ASSERT_EQ(scan.rejected.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(scan.rejected[i].name, expected[i].name) << i;
        EXPECT_EQ(scan.rejected[i].reason, expected[i].reason) << i;
    }
}

TEST(SharedLibraryScan, VerifiesEveryPackageFromItsOwnBytes)
{
    QTemporaryDir source;
    const ProjectRevision revision = revisionOf(project());
    const QString original = SharedLibraryService::publish(revision, url(source.path()), trims).toLocalFile();
    const QString hashName = revision.contentHash + QStringLiteral(".corvelloexport");
    const QString unexpected = QStringLiteral("The package contains unexpected or missing files.");
    const QString notReal = QStringLiteral("Production packages must be real folders, not symbolic links.");
    const QString unsupported = QStringLiteral("This folder is not a supported approved production package.");
    const QString tooBig = QStringLiteral("A package entry is not a regular file or exceeds its supported size: ");
    const QString checksum = QStringLiteral("Checksum verification failed for threads.txt. The package was changed or is still "
                                            "syncing.");
    const QString validation = QStringLiteral("The approved package does not pass production validation or is missing warning "
                                              "acknowledgments.");

    struct Case {
        const char* what;
        std::function<QString(const QString& library)> make; // returns the name the scan lists
        QString expected; // empty: accepted
    };
    auto copy = [&](const QString& library, const QString& name) {
        const QString target = library + QLatin1Char('/') + name;
        QDir().mkpath(target);
        for (const QString& f : entries(original))
            QFile::copy(original + QLatin1Char('/') + f, target + QLatin1Char('/') + f);
        return target;
    };
    const QList<Case> cases{
        {"untouched", [&](const QString& l) { copy(l, hashName); return hashName; }, QString()},
        {"symlinked package",
         [&](const QString& l) {
             QFile::link(original, l + QLatin1Char('/') + hashName);
             return hashName;
         },
         notReal},
        {"file named like a package",
         [&](const QString& l) {
             writeFile(l + QStringLiteral("/x.corvelloexport"), "x");
             return QStringLiteral("x.corvelloexport");
         },
         notReal},
        {"upper-case extension",
         [&](const QString& l) {
             const QString name = revision.contentHash + QStringLiteral(".CORVELLOEXPORT");
             copy(l, name);
             return name;
         },
         unsupported},
        {"renamed folder", [&](const QString& l) { copy(l, QStringLiteral("Logo.corvelloexport")); return QStringLiteral("Logo.corvelloexport"); },
         unsupported},
        {"extra file",
         [&](const QString& l) {
             writeFile(copy(l, hashName) + QStringLiteral("/notes.txt"), "x");
             return hashName;
         },
         unexpected},
        {"dot-file",
         [&](const QString& l) {
             writeFile(copy(l, hashName) + QStringLiteral("/.DS_Store"), "x");
             return hashName;
         },
         QString()},
        {"missing file",
         [&](const QString& l) {
             QFile::remove(copy(l, hashName) + QStringLiteral("/production.txt"));
             return hashName;
         },
         unexpected},
        {"oversized manifest",
         [&](const QString& l) {
             const QString p = copy(l, hashName);
             writeFile(p + QStringLiteral("/manifest.json"), readAll(p + QStringLiteral("/manifest.json")) + QByteArray(1048576, ' '));
             return hashName;
         },
         tooBig + QStringLiteral("manifest.json")},
        {"manifest is a link",
         [&](const QString& l) {
             const QString p = copy(l, hashName);
             QFile::rename(p + QStringLiteral("/manifest.json"), l + QStringLiteral("/m.json"));
             QFile::link(l + QStringLiteral("/m.json"), p + QStringLiteral("/manifest.json"));
             return hashName;
         },
         QStringLiteral("The package entry is unavailable or is a symbolic link: manifest.json")},
        {"short file",
         [&](const QString& l) {
             const QString p = copy(l, hashName);
             writeFile(p + QStringLiteral("/threads.txt"), readAll(p + QStringLiteral("/threads.txt")).chopped(1));
             return hashName;
         },
         checksum},
        {"long file",
         [&](const QString& l) {
             const QString p = copy(l, hashName);
             writeFile(p + QStringLiteral("/threads.txt"), readAll(p + QStringLiteral("/threads.txt")) + "x");
             return hashName;
         },
         tooBig + QStringLiteral("threads.txt")},
        {"edited thread guide",
         [&](const QString& l) {
             const QString p = copy(l, hashName);
             QByteArray guide = readAll(p + QStringLiteral("/threads.txt"));
             guide.replace("#A1B2C3", "#FF0000");
             writeFile(p + QStringLiteral("/threads.txt"), guide);
             return hashName;
         },
         checksum},
        {"a FIFO in place of a file",
         [&](const QString& l) {
             const QString p = copy(l, hashName);
             QFile::remove(p + QStringLiteral("/threads.txt"));
             ::mkfifo(QFile::encodeName(p + QStringLiteral("/threads.txt")).constData(), 0600);
             return hashName;
         },
         tooBig + QStringLiteral("threads.txt")},
        {"fewer acknowledgements",
         [&](const QString& l) {
             editManifest(copy(l, hashName), [](ExportPipeline::Manifest& m) { m.acknowledgedWarnings.clear(); });
             return hashName;
         },
         validation},
        {"more acknowledgements",
         [&](const QString& l) {
             editManifest(copy(l, hashName), [](ExportPipeline::Manifest& m) { m.acknowledgedWarnings << QStringLiteral("zz"); });
             return hashName;
         },
         QString()},
        {"approval of another revision",
         [&](const QString& l) {
             const QString p = copy(l, hashName);
             SharedApprovalRecord a = approvalOf(p);
             a.projectContentHash = QString(64, QLatin1Char('0'));
             resealFile(p, QStringLiteral("approval.json"), a.encoded());
             return hashName;
         },
         QStringLiteral("The approval does not match the packaged project revision.")},
        // A record read from a package is held to the size its content can have before it is
        // read or parsed: an approval of 100 MB, deeply nested or a flat array, sealed into
        // a valid manifest, is refused from its size alone.
        {"approval of 100 MB, deeply nested",
         [&](const QString& l) {
             resealFile(copy(l, hashName), QStringLiteral("approval.json"),
                        QByteArray(50 * 1024 * 1024, '[') + QByteArray(50 * 1024 * 1024, ']'));
             return hashName;
         },
         tooBig + QStringLiteral("approval.json")},
        {"approval of 100 MB, a flat array",
         [&](const QString& l) {
             resealFile(copy(l, hashName), QStringLiteral("approval.json"), "[" + QByteArray("0,").repeated(50 * 1024 * 1024) + "0]");
             return hashName;
         },
         tooBig + QStringLiteral("approval.json")},
        {"approval just over its cap",
         [&](const QString& l) {
             const QString p = copy(l, hashName);
             SharedApprovalRecord a = approvalOf(p);
             a.title = QString(int(SharedLibraryService::maximumApprovalBytes), QLatin1Char('x'));
             resealFile(p, QStringLiteral("approval.json"), a.encoded());
             return hashName;
         },
         tooBig + QStringLiteral("approval.json")},
        {"long approval title within the cap",
         [&](const QString& l) {
             const QString p = copy(l, hashName);
             SharedApprovalRecord a = approvalOf(p);
             a.title = QString(20000, QChar(0x00E9));
             resealFile(p, QStringLiteral("approval.json"), a.encoded());
             return hashName;
         },
         QString()},
        // Five entries of 50 MiB each: the total is refused before the first entry (the
        // approval, with its far smaller cap) is opened.
        {"oversized total, approval first",
         [&](const QString& l) {
             const QString p = copy(l, hashName);
             QFile approval(p + QStringLiteral("/approval.json"));
             approval.resize(qint64(50) << 20);
             editManifest(p, [](ExportPipeline::Manifest& m) {
                 EXPECT_EQ(m.files.first().name, QStringLiteral("approval.json"));
                 for (ExportPipeline::Manifest::FileDigest& f : m.files)
                     f.bytes = qint64(50) << 20;
             });
             return hashName;
         },
         QStringLiteral("The package exceeds the supported 192 MB size.")},
        {"DST beyond the production record limit",
         [&](const QString& l) {
             resealFile(copy(l, hashName), QStringLiteral("design.dst"), QByteArray(512 + 3 * 2'000'000 + 3, '\0'));
             return hashName;
         },
         tooBig + QStringLiteral("design.dst")},
        {"resealed DST of another plan",
         [&](const QString& l) {
             const QString p = copy(l, hashName);
             resealFile(p, QStringLiteral("design.dst"), EmbroideryEngine::encodeDST(plainPlan(), QStringLiteral("Logo")));
             return hashName;
         },
         QStringLiteral("The packaged DST or production settings do not match the approved project.")},
    };
    for (const Case& c : cases) {
        QTemporaryDir library;
        const QString name = c.make(library.path());
        QElapsedTimer clock;
        clock.start();
        const SharedLibraryScan scan = SharedLibraryService::scan(url(library.path()));
        EXPECT_LT(clock.elapsed(), TestWaiting::generousMS) << c.what; // a FIFO must not block the scan
        if (c.expected.isEmpty()) {
            ASSERT_EQ(scan.entries.size(), 1) << c.what << " " << (scan.rejected.isEmpty() ? std::string() : scan.rejected[0].reason.toStdString());
            EXPECT_TRUE(scan.rejected.isEmpty()) << c.what;
        } else {
            EXPECT_TRUE(scan.entries.isEmpty()) << c.what;
            ASSERT_EQ(scan.rejected.size(), 1) << c.what;
            EXPECT_EQ(scan.rejected[0].name, name) << c.what;
            EXPECT_EQ(scan.rejected[0].reason, c.expected) << c.what;
        }
        EXPECT_FALSE(scan.truncated);
    }
}

TEST(SharedLibraryScan, OrderTruncationAndCancellation)
{
    QTemporaryDir library;
    EXPECT_TRUE(SharedLibraryService::scan(url(library.path())).entries.isEmpty());

    // Three packages: two published in one second keep their name order; the newest comes first.
    QStringList packages;
    for (const char* name : {"A", "B", "C"})
        packages << SharedLibraryService::publish(revisionOf(project(QString::fromLatin1(name))), url(library.path()), trims)
                        .toLocalFile();
    const Timestamp second = PackageDate::wholeSeconds(Timestamp::now());
    QStringList byName = packages;
    std::sort(byName.begin(), byName.end());
    for (qsizetype i = 0; i < 3; ++i) {
        SharedApprovalRecord a = approvalOf(byName[i]);
        a.publishedAt = Timestamp{second.secondsSinceReference + (i == 2 ? 60 : 0)};
        resealFile(byName[i], QStringLiteral("approval.json"), a.encoded());
    }
    writeFile(library.filePath(QStringLiteral(".hidden.corvelloexport")), "x");
    SharedLibraryScan scan = SharedLibraryService::scan(url(library.path()));
    ASSERT_EQ(scan.entries.size(), 3);
    EXPECT_TRUE(scan.rejected.isEmpty());
    EXPECT_EQ(scan.entries[0].packageURL.toLocalFile(), byName[2]);
    EXPECT_EQ(scan.entries[1].packageURL.toLocalFile(), byName[0]);
    EXPECT_EQ(scan.entries[2].packageURL.toLocalFile(), byName[1]);

    // 501 more: only the first 500 by name are examined.
    for (int i = 0; i < 501; ++i)
        QDir(library.path()).mkdir(QStringLiteral("z%1.corvelloexport").arg(i, 3, 10, QLatin1Char('0')));
    std::mutex toldLock;
    QList<std::pair<qsizetype, qsizetype>> told;
    scan = SharedLibraryService::scan(url(library.path()), {}, [&](qsizetype examined, qsizetype total) {
        const std::lock_guard lock(toldLock);
        told.append({examined, total});
    });
    EXPECT_TRUE(scan.truncated);
    EXPECT_EQ(scan.entries.size() + scan.rejected.size(), 500);
    EXPECT_EQ(scan.rejected.last().name, QStringLiteral("z496.corvelloexport"));

    // It tells how far it is: none of the 500 it examines once they are listed, then each one.
    ASSERT_EQ(told.size(), 501);
    EXPECT_EQ(told.first(), (std::pair<qsizetype, qsizetype>(0, 500)));
    QList<qsizetype> examined;
    for (const auto& [done, total] : told) {
        examined.append(done);
        EXPECT_EQ(total, 500);
    }
    std::sort(examined.begin(), examined.end());
    for (qsizetype i = 0; i <= 500; ++i)
        ASSERT_EQ(examined[i], i);

    // Cancelled: nothing of a partial result comes back.
    CancellationToken token;
    token.cancel();
    Cancellation::Scope scope(token);
    EXPECT_THROW(SharedLibraryService::scan(url(library.path())), CancellationError);
}

// Cancelled while the tenth of forty packages is read: the scan stops before the next one
// that it reaches and returns nothing of what it verified so far. The packages are verified
// one after another, in name order. The thirty after the tenth carry 4 MB of artwork each,
// so that reading and hashing them takes far longer than a busy machine may take to run
// the watcher that cancels.
TEST(SharedLibraryScan, CancelledPartWayReturnsNothing)
{
    QTemporaryDir library;
    QByteArray artwork(4 * 1024 * 1024, '\0');
    QRandomGenerator noise(7);
    noise.fillRange(reinterpret_cast<quint32*>(artwork.data()), artwork.size() / 4);
    QStringList packages;
    for (int i = 0; i < 40; ++i) {
        ProjectFile p = project(QStringLiteral("D%1").arg(i, 2, 10, QLatin1Char('0')));
        p.importedStitches = plainPlan();
        if (i >= 10)
            p.imageData = artwork;
        packages << SharedLibraryService::publish(revisionOf(p), url(library.path()), {}).toLocalFile();
    }
    std::sort(packages.begin(), packages.end());

    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(events, 0);
    const int tenth = ::inotify_add_watch(events, QFile::encodeName(packages[9]).constData(), IN_OPEN);
    const int last = ::inotify_add_watch(events, QFile::encodeName(packages[39]).constData(), IN_OPEN);
    CancellationToken token;
    std::atomic_bool lastOpened = false;
    std::atomic_bool stop = false;
    std::thread watcher([&] {
        alignas(inotify_event) char buffer[4096];
        while (!stop) {
            pollfd p{events, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::read(events, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->wd == tenth)
                    token.cancel();
                if (e->wd == last)
                    lastOpened = true;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    });
    {
        const ParallelWork::Limit oneThread(1);
        Cancellation::Scope scope(token);
        EXPECT_THROW(SharedLibraryService::scan(url(library.path())), CancellationError);
    }
    stop = true;
    watcher.join();
    ::close(events);
    EXPECT_TRUE(token.isCancelled());
    EXPECT_FALSE(lastOpened);
}

// A cancellation while one package is inspected stops that inspection: the scan does not
// wait for the package's files to be read, hashed and decoded to the end.
TEST(SharedLibraryScan, CancelledWhileAPackageIsInspected)
{
    QTemporaryDir library;
    ProjectFile p = project();
    QByteArray image(48 * 1024 * 1024, '\0');
    QRandomGenerator noise(3);
    noise.fillRange(reinterpret_cast<quint32*>(image.data()), image.size() / 4);
    p.imageData = image;
    const QString package = SharedLibraryService::publish(revisionOf(p), url(library.path()), trims).toLocalFile();
    ASSERT_EQ(SharedLibraryService::scan(url(library.path())).entries.size(), 1);

    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(events, 0);
    const int project = ::inotify_add_watch(
        events, QFile::encodeName(package + QStringLiteral("/design.corvelloproject")).constData(), IN_OPEN);
    ASSERT_GE(project, 0);
    CancellationToken token;
    std::atomic_bool stop = false;
    std::thread watcher([&] {
        alignas(inotify_event) char buffer[4096];
        while (!stop && !token.isCancelled()) {
            pollfd fd{events, POLLIN, 0};
            if (::poll(&fd, 1, 5) > 0 && ::read(events, buffer, sizeof buffer) > 0)
                token.cancel();
        }
    });
    {
        Cancellation::Scope scope(token);
        EXPECT_THROW(SharedLibraryService::inspect(url(package)), CancellationError);
        EXPECT_TRUE(token.isCancelled());
    }
    stop = true;
    watcher.join();
    ::close(events);
}
