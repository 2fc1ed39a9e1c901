/*
 * Checks how a signed update goes from the feed through its tar archive into the installed folder,
 * and what is left when a step refuses or fails. The first tests call the feed, the archive and
 * the installer directly, while those on ComponentTest run a whole check against a loopback HTTPS
 * server. There a test publishes a feed and an archive, scripts the delegate's answers and the
 * relaunch, calls runCheck, and then reads the folders, the recorded requests and the delegate's
 * lists. The sync error and the file-size limit of the disk test act beyond a single call, so each
 * round takes them back. The last test checks the signed manifest beside a program on its own.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "Support/FileSizeLimit.h"
#include "Support/FsyncStandIn.h"
#include "Support/LoopbackHTTPSServer.h"
#include "Support/QtPrinters.h"
#include "UpdateTestSupport.h"
#include "Updates/ReleaseSignature.h"
#include "Updates/SignedUpdateComponent.h"
#include "Updates/UpdateArchive.h"
#include "Updates/UpdateFeed.h"

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

using namespace TestSupport;

namespace {

using FsyncStandIn::fileSyncError;

// A file that cannot be opened reads as "(missing)", which tells it apart from an empty one and
// shows up as such in a failed comparison. Two reads of an absent file are therefore equal.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Creates the parent folders as needed and replaces what the file held. The assertion leaves only
// this helper when the file cannot be opened: the failure is recorded, and the calling test goes
// on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A feed of two items, the given build and an older build 700, that share one address, digest and
// signature. A negative declaredLength stands for the archive's real size; a test passes another
// number to declare a length the archive does not have.
QByteArray feedJSON(const QString& url, const QByteArray& archive, const QByteArray& signature, const char* build = "813",
                    qint64 declaredLength = -1)
{
    // A place marker that occurs twice is filled in both places, so %2, %4 and %5 serve both
    // items. The length goes in by a call of its own because it is a number: by then %1 and %2 are
    // gone, and %3 is the lowest marker left.
    return QStringLiteral(R"({"items":[{"build":"%1","version":"2.5","url":"%2","length":%3,"sha256":"%4","signature":"%5"},)"
                          R"({"build":"700","version":"2.0","url":"%2","length":1,"sha256":"%4","signature":"%5"}]})")
        .arg(QLatin1String(build), url)
        .arg(declaredLength >= 0 ? declaredLength : archive.size())
        .arg(TextCodec::sha256Hex(archive), QString::fromLatin1(TextCodec::encodeBase64(signature)))
        .toUtf8();
}

TEST(UpdateFeed, OnlyAFeedSignedWithTheKeyIsRead)
{
    TestSigningKey key;
    TestSigningKey stranger;
    const QByteArray archive = TarBuilder().file("bin/corvello", "v2").bytes();
    const QByteArray feed = feedJSON("https://updates.tavolin.app/a.tar", archive, key.sign(archive));
    // The signature covers the exact bytes of the feed and travels as base64 text. The line break
    // after it, as a text file would end, must not make it invalid.
    const QByteArray signature = TextCodec::encodeBase64(key.sign(feed)) + "\n";

    const QList<UpdateFeedItem> items = UpdateFeed::verifiedItems(feed, signature, key.publicKeyBase64());
    ASSERT_EQ(items.size(), 2);
    // Of the two builds listed, 813 and 700, the newest is 813. Its length is the archive's size,
    // where the older item says 1, so the second check also shows that the fields come from the
    // right item.
    EXPECT_EQ(UpdateFeed::newest(items)->buildVersion, "813");
    EXPECT_EQ(UpdateFeed::newest(items)->length, quint64(archive.size()));

    // Only the version text changes, from 2.5 to 2.6: the feed is still well-formed JSON with the
    // same fields, so it is the signature that no longer fits.
    QByteArray tampered = feed;
    tampered.replace("2.5", "2.6");
    const struct {
        const char* name;
        QByteArray feed;
        QByteArray signature;
    } refused[] = {{"tampered", tampered, signature},
                   {"unsigned", feed, {}},
                   {"other key", feed, TextCodec::encodeBase64(stranger.sign(feed))},
                   {"signature not base64", feed, "!!!!"}};
    // Each row is read with the right public key, so the refusal comes from the feed or the
    // signature in that row.
    for (const auto& c : refused)
        EXPECT_THROW(UpdateFeed::verifiedItems(c.feed, c.signature, key.publicKeyBase64()), UserFacingError) << c.name;
    // The suffix belongs to the path, so it goes in before the query: feed.json?x=1 becomes
    // feed.json.sig?x=1, with the query kept.
    EXPECT_EQ(UpdateFeed::signatureURL(QUrl("https://u.tavolin.app/feed.json?x=1")).toString(),
              "https://u.tavolin.app/feed.json.sig?x=1");
}

TEST(UpdateArchive, ExtractsTheTreeAndRefusesUnsafeEntries)
{
    struct Case {
        const char* name;
        QByteArray archive;
        bool accepted;
    };
    // The tree every accepted row holds; the rows add links after it.
    const auto tree = [] {
        // Built anew on each call, so the links one row adds do not reach the next. The link
        // bin/a.txt climbs out of bin/ and back into share/, which stays inside the tree and has
        // to be accepted.
        TarBuilder tar;
        tar.folder("bin").file("bin/corvello", "v2").file("share/a.txt", "a").link("bin/a.txt", "../share/a.txt");
        return tar;
    };
    // A link target counts by where it leads on disk, step by step. With x/l pointing to "..",
    // which is the root of the tree, the target x/l/.. reads as x when taken as text but leads to
    // the folder above the root, so it is refused. In alias/d/../d the alias leads to x, x/d is a
    // real folder, its parent is x again, and the end is x/d, so it is accepted. The truncated row
    // keeps 600 bytes: the 512-byte tar header and only part of the block with the contents.
    const Case cases[] = {
        {"files, folders, inner link", tree().bytes(), true},
        {"link to a link inside", tree().folder("x").link("x/l", "..").link("y", "x/l").link("z", "y/share").bytes(), true},
        {"parent of a real folder reached through a link",
         tree().folder("x").folder("x/d").link("alias", "x").link("up", "alias/d/../d").bytes(), true},
        // Each target below reads as inside when taken as text, but climbs out through a
        // link the same archive made earlier, or steps up from a name that is not a folder yet.
        {"parent of a link to the parent", tree().folder("x").link("x/l", "..").link("y", "x/l/..").bytes(), false},
        {"parent of a link to a folder", tree().folder("x").link("x/l", "..").link("x/m", "l/../..").bytes(), false},
        {"parent of a chain of links",
         tree().folder("x").link("x/l", "..").link("a", "x/l").link("b", "a/..").bytes(), false},
        {"parent of a name made later", tree().link("a", "later/..").folder("later").bytes(), false},
        {"parent reached through a link to a link",
         tree().folder("x").folder("x/d").link("x/d/l", "../..").link("y", "x/d/l/../x").bytes(), false},
        {"absolute name", TarBuilder().file("/tmp/evil", "x").bytes(), false},
        {"parent folder", TarBuilder().file("bin/../../evil", "x").bytes(), false},
        {"link out of the tree", TarBuilder().link("bin", "../..").bytes(), false},
        {"absolute link", TarBuilder().link("etc", "/etc").bytes(), false},
        {"writing through a link", TarBuilder().folder("real").link("alias", "real").file("alias/x", "x").bytes(), false},
        {"hard link", TarBuilder().file("a", "x").hardLink("b", "a").bytes(), false},
        {"device", TarBuilder().device("dev").bytes(), false},
        {"truncated", TarBuilder().file("a", "x").bytes().left(600), false},
    };
    for (const Case& c : cases) {
        QTemporaryDir work;
        const QString archivePath = work.filePath("update.tar");
        writeFile(archivePath, c.archive);
        const QString destination = work.filePath("out");
        QDir().mkdir(destination);
        // Filled during the unpacking and read after a refusal too, so the entries made before the
        // exception have to be in it by then.
        QList<ReleaseFolder::MadeEntry> made;
        if (c.accepted) {
            EXPECT_NO_THROW(UpdateArchive::extract(archivePath, destination, &made)) << c.name;
            EXPECT_EQ(readAll(destination + "/bin/corvello"), "v2");
            EXPECT_EQ(readAll(destination + "/bin/a.txt"), "a");
        } else {
            EXPECT_THROW(UpdateArchive::extract(archivePath, destination, &made), UpdateInstallError) << c.name;
        }
        // This is where bin/../../evil would land: two steps up from out/bin is the work folder.
        EXPECT_FALSE(QFileInfo::exists(work.filePath("evil")));
        // What it noted as made is all it made, whole or refused part way: removing that
        // removes the folder, and nothing a link points to.
        writeFile(work.filePath("beside.txt"), "kept");
        EXPECT_TRUE(ReleaseFolder::removeMade(destination, made)) << c.name;
        // The folder "out" itself must be gone as well. Had the unpacking made an entry without
        // noting it, the folder would not be empty and would still be listed here. Hidden and
        // system entries are included, so a leftover dot file or a broken link shows up too.
        EXPECT_EQ(QDir(work.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  (QStringList{"beside.txt", "update.tar"}))
            << c.name;
    }
}

// The disk, not the archive, fails the unpacking: the sentence says what the disk did (no
// space left, a file-size limit) instead of refusing the archive, and no temporary file
// stays. A name the archive holds twice is still the archive's fault.
TEST(UpdateArchive, ADiskThatFailsTheWritingIsNamedAsSuch)
{
    // 262144 bytes, four times the 65536-byte limit of the file-size row, so the writing is bound
    // to cross the limit part way through the file.
    const QByteArray large(256 * 1024, 'c');
    const struct {
        const char* name;
        int syncError;
        rlim_t fileSizeLimit; // 0: none
        QByteArray archive;
        QString expected;
    } cases[] = {
        {"no space", ENOSPC, 0, TarBuilder().folder("bin").file("bin/corvello", large).bytes(),
         QStringLiteral("The update could not be unpacked: no space is left on the disk. Nothing was installed.")},
        {"quota", EDQUOT, 0, TarBuilder().folder("bin").file("bin/corvello", large).bytes(),
         QStringLiteral("The update could not be unpacked: no space is left on the disk. Nothing was installed.")},
        {"failing disk", EIO, 0, TarBuilder().folder("bin").file("bin/corvello", large).bytes(),
         QStringLiteral("The update could not be unpacked: input/output error. Nothing was installed.")},
        {"file-size limit", 0, 65536, TarBuilder().folder("bin").file("bin/corvello", large).bytes(),
         QStringLiteral("The update could not be unpacked: file too large. Nothing was installed.")},
        {"a name twice", 0, 0, TarBuilder().file("a", "x").file("a", "y").bytes(),
         QStringLiteral("The update archive was refused: a file could not be created. Nothing was installed.")},
    };
    // An extraction that reports nothing leaves the message empty, which matches none of the
    // expected sentences, so a failure that goes unnoticed fails the test as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir work;
        const QString archivePath = work.filePath("update.tar");
        writeFile(archivePath, c.archive);
        const QString destination = work.filePath("out");
        ASSERT_TRUE(QDir().mkdir(destination));
        QString message;
        std::optional<FileSizeLimit> limit;
        // The limit starts only after update.tar is written: the archive holds the large file and
        // would itself exceed 65536 bytes. What the limit stops is then the unpacked file alone.
        if (c.fileSizeLimit != 0) {
            limit.emplace(c.fileSizeLimit);
            ASSERT_TRUE(limit->applied());
        }
        fileSyncError = c.syncError;
        try {
            UpdateArchive::extract(archivePath, destination);
        } catch (const UpdateInstallError& e) {
            message = e.message();
        }
        fileSyncError = 0;
        // Ends before the results are looked at and before the next round writes its own large
        // archive.
        limit.reset();
        EXPECT_EQ(message, c.expected);
        // Looks through all subfolders and at hidden entries. Only names that begin with a dot
        // count as temporary files here; an entry such as the folder bin may remain after the
        // failure.
        QDirIterator it(destination, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString entry = it.next();
            EXPECT_FALSE(QFileInfo(entry).fileName().startsWith(u'.')) << entry.toStdString();
        }
    }
}

// Under a short install folder name and under the longest the file system holds, whose
// ".next" and ".previous" neighbours would not fit beside it whole.
TEST(UpdateInstaller, SwapsAndRollsBack)
{
    TestSigningKey key;
    // The character takes three bytes in UTF-8, so 85 of them make 255 bytes, the longest name
    // common Linux file systems take. Adding ".next" or ".previous" to the whole name would exceed
    // that.
    const QString longest = QStringLiteral("\u5F69").repeated(85);
    ASSERT_EQ(longest.toUtf8().size(), 255);
    for (const QString& name : {QStringLiteral("Corvello"), longest}) {
        QTemporaryDir work;
        const QString installDir = work.filePath(name);
        Release{{{"corvello", "v1"}}, 812}.install(installDir, key);
        // Puts the new release where an unpacked update would stand. The installer takes it from
        // there, so the staged folder has to be complete before install is called.
        Release{{{"corvello", "v2"}}, 813}.install(UpdateInstaller::stagingPath(installDir), key);
        UpdateInstaller::install(installDir, key.publicKeyBase64());
        EXPECT_EQ(readAll(installDir + "/bin/corvello"), "v2");
        EXPECT_EQ(readAll(UpdateInstaller::previousPath(installDir) + "/bin/corvello"), "v1");
        EXPECT_FALSE(QFileInfo::exists(UpdateInstaller::stagingPath(installDir)));
        // Brings the kept version back into the installed folder. The version taken out does not
        // return to the staging path, so the install that follows finds nothing to swap in and
        // throws.
        UpdateInstaller::rollBack(installDir);
        EXPECT_EQ(readAll(installDir + "/bin/corvello"), "v1");
        // Nothing staged: the installed version is left as it is.
        EXPECT_THROW(UpdateInstaller::install(installDir, key.publicKeyBase64()), UpdateInstallError);
        EXPECT_EQ(readAll(installDir + "/bin/corvello"), "v1");
        // The neighbours are siblings of the installed folder, apart from each other.
        EXPECT_EQ(QFileInfo(UpdateInstaller::stagingPath(installDir)).path(), work.path());
        // If both paths were cut to the same name for the longest folder name, the kept version
        // and the staged one would take each other's place.
        EXPECT_NE(UpdateInstaller::stagingPath(installDir), UpdateInstaller::previousPath(installDir));
    }
    // A slash at the end is dropped before the suffix is added; otherwise the staged version would
    // lie inside the installed folder as a hidden ".next".
    EXPECT_EQ(UpdateInstaller::stagingPath(QStringLiteral("/opt/Corvello/")), QStringLiteral("/opt/Corvello.next"));
}

// An update swaps and removes only folders that are wholly a release of the program, and
// never follows a link: a user's folder behind a link named like the program's neighbours,
// other programs' files in a shared prefix and a file the user added are all kept, and the
// installed version stays as it was when the update is refused.
TEST(UpdateInstaller, SwapsOnlyWholeReleasesAndNeverFollowsALink)
{
    TestSigningKey key;
    const Release v0{{{"corvello", "v0"}}, 811};
    const Release v1{{{"corvello", "v1"}}, 812};
    const Release v2{{{"corvello", "v2"}}, 813};
    // The paths of one round, all under a single temporary root, so that the files to keep can be
    // named relative to it.
    struct World {
        QString root;
        QString installDir;
        QString photos; // a folder of the user's
    };
    // The target comes first and the place of the link second, as in symlink itself. The call
    // fails if something already stands at that place, so the cases that put a link over an
    // existing entry remove that entry first.
    const auto link = [](const QString& target, const QString& at) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
    };
    // Each setUp changes a world in which build 812 is already installed and build 813 already
    // staged. Where installs is false, the installer has to refuse with an UpdateInstallError and
    // leave v1 in place.
    const struct Case {
        const char* what;
        std::function<void(World&)> setUp;
        bool installs;
        QStringList kept; // files (relative to the root) that stay as they were
    } cases[] = {
        {"the version kept by the last update goes",
         [&](World& w) { v0.install(UpdateInstaller::previousPath(w.installDir), key); }, true, {}},
        {"a kept version with a link among its files: the link goes, not what it points to",
         [&](World& w) {
             // The release is signed with bin/docs among its files, and only then is that file
             // exchanged for a link to the photos. The name is thus one the manifest lists, and
             // the old version may go; the photo is compared afterwards to show that the removal
             // did not go through the link.
             const QString previous = UpdateInstaller::previousPath(w.installDir);
             Release{{{"corvello", "v0"}, {"docs", "d"}}, 811}.install(previous, key);
             QFile::remove(previous + "/bin/docs");
             link(w.photos, previous + "/bin/docs");
         },
         true, {}},
        {"a link named like the kept version",
         [&](World& w) { link(w.photos, UpdateInstaller::previousPath(w.installDir)); }, false, {}},
        {"a kept version the user added a file to",
         [&](World& w) {
             // The signed manifest does not list notes.txt, so the folder is no longer wholly a
             // release. Both the note and the old program beside it have to stay.
             v0.install(UpdateInstaller::previousPath(w.installDir), key);
             writeFile(UpdateInstaller::previousPath(w.installDir) + "/bin/notes.txt", "mine");
         },
         false, {"Corvello.previous/bin/notes.txt", "Corvello.previous/bin/corvello"}},
        {"a link named like the staged version",
         [&](World& w) {
             // Takes the staged release away so that the link can have its name. The installer
             // then finds a folder of the user's behind the staging path.
             QDir(UpdateInstaller::stagingPath(w.installDir)).removeRecursively();
             link(w.photos, UpdateInstaller::stagingPath(w.installDir));
         },
         false, {}},
        {"another program's file beside the program in bin/",
         [&](World& w) { writeFile(w.installDir + "/bin/other-tool", "tool"); }, false, {"Corvello/bin/other-tool"}},
        {"other programs' data beside bin/, as in ~/.local",
         [&](World& w) { writeFile(w.installDir + "/share/other/data", "data"); }, false, {"Corvello/share/other/data"}},
        {"an installed folder with no signed manifest",
         [&](World& w) { QFile::remove(w.installDir + "/bin/release-manifest.json.sig"); }, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir work;
        World world{work.path(), work.filePath("Corvello"), work.filePath("Photos")};
        writeFile(world.photos + "/beach.jpg", "sand");
        v1.install(world.installDir, key);
        v2.install(UpdateInstaller::stagingPath(world.installDir), key);
        c.setUp(world);
        // Read after setUp, which is what creates most of these files, and before the install. The
        // photo is added in every case, even where the row lists nothing to keep.
        QMap<QString, QByteArray> before;
        for (const QString& file : c.kept + QStringList{"Photos/beach.jpg"})
            before.insert(file, readAll(work.filePath(file)));

        // Stays empty when install returns, so an empty text stands for success in the comparison
        // with c.installs.
        QString refusal;
        try {
            UpdateInstaller::install(world.installDir, key.publicKeyBase64());
        } catch (const UpdateInstallError& e) {
            refusal = e.message();
        }
        EXPECT_EQ(refusal.isEmpty(), c.installs) << refusal.toStdString();
        EXPECT_EQ(readAll(world.installDir + "/bin/corvello"), c.installs ? "v2" : "v1");
        if (c.installs) {
            EXPECT_EQ(readAll(UpdateInstaller::previousPath(world.installDir) + "/bin/corvello"), "v1");
        }
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            EXPECT_EQ(readAll(work.filePath(it.key())), it.value()) << it.key().toStdString();
    }
}

// Answers the component's questions the way the test scripts them.
struct ScriptedDelegate : UpdateComponentDelegate {
    // Lets a test choose the address the check starts from; ComponentWorld sets it to the feed on
    // its loopback server.
    std::optional<QString> feedURLString() const override { return feed; }
    QStringList allowedSystemProfileKeys() const override { return {}; }
    void mayPerformCheck() const override {}
    // Throwing is how the delegate refuses a candidate. The item is noted before that, so a
    // refused candidate is still in the list.
    void mayProceedWith(const UpdateItem& item) const override
    {
        proposed.append(item);
        if (refuseCandidates)
            throw UpdaterError::configuration("The update must have a newer build number than this app.");
    }
    void didFindValidUpdate(const UpdateItem&) override { ++found; }
    // With postpone set, the continuation is kept in held and the answer true makes the
    // installation wait until the test calls it. Otherwise the continuation is dropped, and false
    // lets the component go on by itself.
    bool shouldPostponeRelaunch(const UpdateItem&, std::function<void()> resume) override
    {
        ++relaunchQuestions;
        if (postpone)
            held = std::move(resume);
        return postpone;
    }
    void didAbort(const QString& description) override { aborts.append(description); }
    void didNotFindUpdate(const QString& description) override { upToDate.append(description); }

    QString feed;
    bool refuseCandidates = false;
    bool postpone = false;
    // Mutable because mayProceedWith is const and still has to note what it was asked.
    mutable QList<UpdateItem> proposed;
    int found = 0;
    int relaunchQuestions = 0;
    std::function<void()> held;
    QStringList aborts;
    QStringList upToDate;
};

// A whole update setting: a signed installed release of build 812, a server, a scripted delegate
// and the component under test. It is kept apart from the test fixture so that a test with many
// cases can make a fresh one for each.
struct ComponentWorld {
    ComponentWorld()
    {
        installDir = work.filePath("Corvello");
        Release{{{"corvello", "v1"}}, 812}.install(installDir, key);
        delegate.feed = server.baseURL() + "/feed.json";
    }

    // Serves the feed, its signature and the archive; returns the archive's address.
    void publish(const QByteArray& archive, const QByteArray& archiveSignature, qint64 declaredLength = -1,
                 const QByteArray& servedArchive = {})
    {
        const QString url = server.baseURL() + "/Corvello-813.tar";
        // Length, digest and signature in the feed describe `archive`, even when other bytes are
        // served at its address; that is how a test offers a download that differs from its
        // description.
        const QByteArray feed = feedJSON(url, archive, archiveSignature, "813", declaredLength);
        const QByteArray feedSignature = TextCodec::encodeBase64(key.sign(feed));
        // Null, not merely empty, means that nothing else was given, so a test could also serve an
        // archive of no bytes.
        const QByteArray body = servedArchive.isNull() ? archive : servedArchive;
        // Captures copies, because the server answers during runCheck, when the local values of
        // publish are gone.
        server.setHandler([=](const RecordedRequest& r) {
            if (r.path == "/feed.json")
                return ScriptedReply{200, {}, feed};
            if (r.path == "/feed.json.sig")
                return ScriptedReply{200, {}, feedSignature};
            if (r.path == "/Corvello-813.tar")
                return ScriptedReply{200, {}, body};
            return ScriptedReply{404, {}, {}};
        });
    }

    // Runs one check from start to end and returns once the component reports that it has
    // finished. Publish and the delegate's answers have to be set before it. Each call makes a new
    // component, while the server, the delegate and the lists keep what earlier calls left in
    // them.
    void runCheck()
    {
        SignedUpdateComponent::Options options;
        options.publicKey = key.publicKeyBase64();
        // The same build the constructor installs, so the published build 813 counts as newer and
        // a feed that offers 812 does not.
        options.currentBuild = 812;
        options.installDir = installDir;
        // Takes the place of starting a program: it notes the folder and answers as the test
        // chose. The folder is noted before the answer, so a start that fails is in the list too.
        options.relaunch = [this](const QString& dir) {
            relaunched.append(dir);
            return relaunchStarts;
        };
        component = std::make_unique<SignedUpdateComponent>(delegate, options);
        // The loopback server shows a certificate of its own, which has to be accepted before the
        // first request goes out.
        component->transport().trustCertificateForTesting(server.certificate());
        component->startUpdater();
        // The spy listens before the check is asked for, so a finish reported during the call
        // itself is counted as well.
        QSignalSpy done(component.get(), &SignedUpdateComponent::finished);
        component->checkForUpdates();
        ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    }
    // What the server was asked for. The tests use it to tell a refusal before the download from
    // one after it.
    QStringList paths() const
    {
        QStringList list;
        for (const RecordedRequest& r : server.requests())
            list.append(QString::fromUtf8(r.path));
        return list;
    }

    // Members are destroyed in reverse order: the component goes before the delegate it reports to
    // and before the server, and the temporary folder goes last. A new member the component uses
    // while it shuts down belongs above it.
    QTemporaryDir work;
    QString installDir;
    TestSigningKey key;
    LoopbackHTTPSServer server;
    ScriptedDelegate delegate;
    std::unique_ptr<SignedUpdateComponent> component;
    QStringList relaunched;
    bool relaunchStarts = true;
};

struct ComponentTest : ::testing::Test, ComponentWorld {};

// The program installed with bin/ in a shared prefix: the check names what else the prefix
// holds before anything is downloaded, and nothing of the prefix moves.
TEST_F(ComponentTest, AProgramInASharedPrefixIsNotUpdated)
{
    // Removes the release the constructor installed, so that the work folder holds nothing but the
    // prefix and the listing at the end can be exact.
    QDir(installDir).removeRecursively();
    installDir = work.filePath("local");
    Release{{{"corvello", "v1"}}, 812}.install(installDir, key);
    writeFile(installDir + "/share/Corvello/Recovery/session.json", "designs");
    writeFile(installDir + "/bin/other-tool", "tool");
    const QByteArray archive = Release{{{"corvello", "v2"}}}.archive(key);
    publish(archive, key.sign(archive));
    runCheck();
    ASSERT_EQ(delegate.aborts.size(), 1);
    EXPECT_TRUE(delegate.aborts.first().startsWith(QStringLiteral("The update cannot replace \u201C%1\u201D: that folder also holds ")
                                                      .arg(installDir)))
        << delegate.aborts.first().toStdString();
    // The archive is published and signed correctly, so its absence from the requests shows that
    // the refusal came first.
    EXPECT_FALSE(paths().contains("/Corvello-813.tar"));
    EXPECT_EQ(delegate.relaunchQuestions, 0);
    EXPECT_EQ(readAll(installDir + "/bin/corvello"), "v1");
    EXPECT_EQ(readAll(installDir + "/bin/other-tool"), "tool");
    EXPECT_EQ(readAll(installDir + "/share/Corvello/Recovery/session.json"), "designs");
    // Neither a staged nor a kept version appears beside the prefix.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"local"});
}

// What stands in the staged version's place and is not wholly a release (a link to the user's
// folder, a folder of the user's, a staged release the user put a file into) is not unpacked
// into nor removed: the update says what is in the way, and everything in it stays.
TEST_F(ComponentTest, WhatIsInTheWayWhereTheUpdateIsUnpackedIsLeftAlone)
{
    const QString staging = UpdateInstaller::stagingPath(installDir);
    const struct {
        const char* what;
        std::function<void()> put;
        QString kept; // a file of the user's, besides Photos/beach.jpg
    } cases[] = {
        {"a link to the user's folder",
         [&] {
             ASSERT_EQ(::symlink(QFile::encodeName(work.filePath("Photos")).constData(), QFile::encodeName(staging).constData()), 0);
         },
         {}},
        {"a folder of the user's", [&] { writeFile(staging + "/photo.jpg", "sun"); }, staging + "/photo.jpg"},
        {"a staged release the user put a file into",
         [&] {
             Release{{{"corvello", "v1.5"}}, 812}.install(staging, key);
             writeFile(staging + "/bin/notes.txt", "mine");
         },
         staging + "/bin/notes.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The delegate lives through all the cases, so the reports of the case before are cleared;
        // the comparison below expects exactly one.
        delegate.aborts.clear();
        // The order matters after the case with the link: remove takes away the link itself, while
        // removeRecursively on a link would empty the folder it points to and leave the link
        // standing. For a real folder the first call does nothing and the second clears it.
        QFile::remove(staging);
        QDir(staging).removeRecursively();
        QDir(work.filePath("Photos")).removeRecursively();
        writeFile(work.filePath("Photos/beach.jpg"), "sand");
        c.put();
        // Read after put, which writes the file, and before the check that must not change it.
        const QByteArray kept = c.kept.isEmpty() ? QByteArray() : readAll(c.kept);
        const QByteArray archive = Release{{{"corvello", "v2"}}}.archive(key);
        publish(archive, key.sign(archive));
        runCheck();
        EXPECT_EQ(delegate.aborts, QStringList{QStringLiteral("The update could not be unpacked: ") + UpdateInstaller::inTheWay(staging)});
        EXPECT_EQ(readAll(work.filePath("Photos/beach.jpg")), "sand");
        // The photo alone must be listed: a file unpacked through the link would appear here even
        // with the photo unharmed.
        EXPECT_EQ(QDir(work.filePath("Photos")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"beach.jpg"});
        if (!c.kept.isEmpty()) {
            EXPECT_EQ(readAll(c.kept), kept);
        }
        EXPECT_EQ(readAll(installDir + "/bin/corvello"), "v1");
    }
}

// A version an earlier check unpacked and never installed is the program's own: the next
// check replaces it with the new one, whatever it held.
TEST_F(ComponentTest, AVersionStagedByAnEarlierCheckIsReplaced)
{
    // The earlier version holds a plugin that the new one lacks, so a new version unpacked over
    // the old folder instead of replacing it would show by that file.
    Release{{{"corvello", "v1.5"}, {"plugins/old.so", "old"}}, 812}.install(UpdateInstaller::stagingPath(installDir), key);
    const QByteArray archive = Release{{{"corvello", "v2"}}}.archive(key);
    publish(archive, key.sign(archive));
    runCheck();
    EXPECT_TRUE(delegate.aborts.isEmpty()) << delegate.aborts.join(' ').toStdString();
    EXPECT_EQ(readAll(installDir + "/bin/corvello"), "v2");
    EXPECT_FALSE(QFileInfo::exists(installDir + "/bin/plugins")) << "nothing of the earlier staged version is installed";
    EXPECT_EQ(readAll(UpdateInstaller::previousPath(installDir) + "/bin/corvello"), "v1");
}

// The path without a refusal: the delegate is shown build 813 and lets it pass, the archive is
// fetched and unpacked, the relaunch question is answered with no delay, the folders are swapped,
// and the relaunch is given the installed folder. Each question is expected exactly once.
TEST_F(ComponentTest, ValidSignedUpdateIsInstalledAndRelaunched)
{
    const QByteArray archive = Release{{{"corvello", "v2"}}}.archive(key);
    publish(archive, key.sign(archive));
    runCheck();
    EXPECT_TRUE(delegate.aborts.isEmpty()) << delegate.aborts.join(' ').toStdString();
    ASSERT_EQ(delegate.proposed.size(), 1);
    EXPECT_EQ(delegate.proposed[0].buildVersion, "813");
    EXPECT_EQ(delegate.found, 1);
    EXPECT_EQ(delegate.relaunchQuestions, 1);
    EXPECT_EQ(relaunched, QStringList{installDir});
    EXPECT_EQ(readAll(installDir + "/bin/corvello"), "v2");
    EXPECT_EQ(readAll(UpdateInstaller::previousPath(installDir) + "/bin/corvello"), "v1");
    // The date is empty until a check has run, so a value here shows that this one was noted.
    EXPECT_TRUE(component->lastUpdateCheckDate());
}

// The new version is installed but does not start: it is swapped back out, the program
// keeps running (nothing quits it), and the failure is reported.
TEST_F(ComponentTest, FailedRelaunchRollsBackAndKeepsRunning)
{
    const QByteArray archive = Release{{{"corvello", "v2"}}}.archive(key);
    publish(archive, key.sign(archive));
    // The swap has already happened when the relaunch answers, so the component has to undo it
    // rather than merely stop.
    relaunchStarts = false;
    runCheck();
    EXPECT_EQ(relaunched, QStringList{installDir});
    EXPECT_EQ(readAll(installDir + "/bin/corvello"), "v1");
    // Rolling back exchanges the two folders: v1 returns to its place, and the version that did
    // not start is kept where v1 was.
    EXPECT_EQ(readAll(UpdateInstaller::previousPath(installDir) + "/bin/corvello"), "v2");
    EXPECT_EQ(delegate.aborts,
              QStringList{"The updated version could not be started. The previous version was restored and keeps running."});
    // The failed update must not leave the component busy, or the user could not try again.
    EXPECT_TRUE(component->canCheckForUpdates());
}

// The program's own relaunch reports a program that cannot be started instead of quitting.
TEST(SignedUpdateComponent, DefaultRelaunchOfAMissingProgramDoesNotQuit)
{
    QTemporaryDir empty;
    UpdaterConfiguration configuration;
    const SignedUpdateComponent::Options options = SignedUpdateComponent::defaultOptions(configuration);
    ASSERT_TRUE(options.relaunch);
    bool quitting = false;
    // Ties the connection to this test: it ends when scope is destroyed, before the variable the
    // lambda writes to goes away.
    QObject scope;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &scope, [&] { quitting = true; });
    // The folder is empty, so there is no program in it to start, and the answer has to be false.
    EXPECT_FALSE(options.relaunch(empty.path()));
    // Gives a quit that was only posted to the event queue its turn before the flag is read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(quitting);
}

// The check counts as finished while the installation still waits, which is why runCheck returns
// here with v1 in place and nothing relaunched.
TEST_F(ComponentTest, PostponedInstallationWaitsForTheContinuation)
{
    const QByteArray archive = Release{{{"corvello", "v2"}}}.archive(key);
    publish(archive, key.sign(archive));
    delegate.postpone = true;
    runCheck();
    EXPECT_TRUE(relaunched.isEmpty());
    EXPECT_EQ(readAll(installDir + "/bin/corvello"), "v1");
    ASSERT_TRUE(delegate.held);
    // Swaps and relaunches within the call: the results are read right after it, with no wait. The
    // component has to be alive at this point, and ComponentWorld keeps it until the test ends.
    delegate.held();
    EXPECT_EQ(readAll(installDir + "/bin/corvello"), "v2");
    EXPECT_EQ(relaunched.size(), 1);
}

TEST_F(ComponentTest, RefusedDamagedOrOversizedUpdatesInstallNothing)
{
    const QByteArray archive = TarBuilder().file("bin/corvello", "v2").bytes();
    TestSigningKey stranger;
    // setUp is given the world because each case has its own, with its own key; an archive meant
    // to pass the signature check must be signed with that key. downloads says whether the archive
    // is requested before the update is refused.
    struct Case {
        const char* name;
        std::function<void(ComponentWorld&)> setUp;
        bool downloads;
    };
    // Only the delegate's refusal comes before the download. In the longer row the feed declares
    // the true size and a valid signature, and the server sends 4096 bytes more. The last two
    // archives are signed with the right key, so a signature alone does not get them installed:
    // one lacks the signed manifest, the other names a file outside its folder.
    const Case cases[] = {
        {"candidate refused by the delegate",
         [&](ComponentWorld& t) {
             t.publish(archive, t.key.sign(archive));
             t.delegate.refuseCandidates = true;
         },
         false},
        {"wrong archive signature", [&](ComponentWorld& t) { t.publish(archive, stranger.sign(archive)); }, true},
        {"longer than declared",
         [&](ComponentWorld& t) { t.publish(archive, t.key.sign(archive), archive.size(), archive + QByteArray(4096, 'x')); },
         true},
        {"an archive that is not a whole release: no signed manifest lists its files",
         [&](ComponentWorld& t) { t.publish(archive, t.key.sign(archive)); }, true},
        {"traversal archive",
         [&](ComponentWorld& t) {
             const QByteArray evil = TarBuilder().file("../evil", "x").bytes();
             t.publish(evil, t.key.sign(evil));
         },
         true},
    };
    for (const Case& c : cases) {
        ComponentWorld t;
        c.setUp(t);
        t.runCheck();
        EXPECT_EQ(t.paths().contains("/Corvello-813.tar"), c.downloads) << c.name;
        EXPECT_EQ(t.delegate.aborts.size(), 1) << c.name;
        EXPECT_EQ(t.delegate.relaunchQuestions, 0) << c.name;
        EXPECT_EQ(readAll(t.installDir + "/bin/corvello"), "v1") << c.name;
        // What was downloaded or partly unpacked must not stay in the staged version's place,
        // where a later install would look for it.
        EXPECT_FALSE(QFileInfo::exists(UpdateInstaller::stagingPath(t.installDir))) << c.name;
        EXPECT_FALSE(QFileInfo::exists(t.work.filePath("evil"))) << c.name;
    }
}

TEST_F(ComponentTest, TamperedUnsignedOrOversizedFeedIsRefused)
{
    const QByteArray archive = TarBuilder().file("bin/corvello", "v2").bytes();
    const QByteArray feed = feedJSON(server.baseURL() + "/Corvello-813.tar", archive, key.sign(archive));
    const QByteArray signature = TextCodec::encodeBase64(key.sign(feed));
    QByteArray tampered = feed;
    tampered.replace("\"813\"", "\"913\"");
    struct Case {
        const char* name;
        QByteArray feed;
        int signatureStatus;
    };
    const Case cases[] = {{"tampered", tampered, 200},
                          {"unsigned", feed, 404},
                          {"oversized", feed + QByteArray(UpdateFeed::maximumFeedBytes, ' '), 200}};
    for (const Case& c : cases) {
        ComponentWorld t;
        // Captures references, unlike publish: the case and the signature both outlive this world,
        // which ends with the round. Every path but the feed's gets the signature reply, with the
        // status the case chose.
        t.server.setHandler([&](const RecordedRequest& r) {
            if (r.path == "/feed.json")
                return ScriptedReply{200, {}, c.feed};
            return ScriptedReply{c.signatureStatus, {}, signature};
        });
        t.runCheck();
        EXPECT_EQ(t.delegate.aborts.size(), 1) << c.name;
        EXPECT_TRUE(t.delegate.proposed.isEmpty()) << c.name;
        EXPECT_FALSE(t.paths().contains("/Corvello-813.tar")) << c.name;
    }
}

TEST_F(ComponentTest, NoNewerBuildIsUpToDate)
{
    const QByteArray archive = TarBuilder().file("bin/corvello", "v2").bytes();
    // The feed offers builds 812 and 700 while the program is build 812. An equal build is not
    // newer, so the check ends as up to date, and the delegate is not asked about any candidate.
    const QByteArray feed = feedJSON(server.baseURL() + "/a.tar", archive, key.sign(archive), "812");
    const QByteArray signature = TextCodec::encodeBase64(key.sign(feed));
    server.setHandler([&](const RecordedRequest& r) {
        return r.path == "/feed.json" ? ScriptedReply{200, {}, feed} : ScriptedReply{200, {}, signature};
    });
    runCheck();
    EXPECT_EQ(delegate.upToDate, QStringList{"Tavolin Vantor is up to date."});
    EXPECT_TRUE(delegate.proposed.isEmpty());
}

} // namespace

namespace {

TEST(ReleaseSignature, SignedManifestBesideTheProgram)
{
    TestSigningKey key;
    TestSigningKey stranger;
    // change may edit the files in the folder as well as the manifest and its signature, which are
    // written out after it returns.
    struct Case {
        const char* name;
        std::function<void(const QString& folder, QByteArray& manifest, QByteArray& signature)> change;
        bool signedRelease;
    };
    // The last two rows sign the manifest again after changing it, so the signature fits and the
    // refusal has to come from what the manifest says: build 813 in place of 812, or a file above
    // the folder. The changed file is the reverse: manifest and signature are untouched, but the
    // digest of "program" no longer fits the contents "patched".
    const Case cases[] = {
        {"valid", [](const QString&, QByteArray&, QByteArray&) {}, true},
        {"no manifest", [](const QString& folder, QByteArray&, QByteArray&) { QFile::remove(folder + "/release-manifest.json"); }, false},
        {"other key", [&](const QString&, QByteArray& m, QByteArray& s) { s = stranger.sign(m); }, false},
        {"changed file", [](const QString& folder, QByteArray&, QByteArray&) { writeFile(folder + "/corvello", "patched"); }, false},
        {"other build", [&](const QString&, QByteArray& m, QByteArray& s) {
             m.replace("\"build\":812", "\"build\":813");
             s = key.sign(m);
         }, false},
        {"path out of the folder", [&](const QString&, QByteArray& m, QByteArray& s) {
             m.replace("\"corvello\"", "\"../corvello\"");
             s = key.sign(m);
         }, false},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        writeFile(folder.filePath("corvello"), "program");
        QByteArray manifest = R"({"build":812,"files":{"corvello":")" + TextCodec::sha256Hex(QByteArray("program")).toLatin1() + "\"}}";
        QByteArray signature = key.sign(manifest);
        // Written before change runs, so that the row without a manifest has a file to remove.
        writeFile(folder.filePath("release-manifest.json"), manifest);
        c.change(folder.path(), manifest, signature);
        // Writes the manifest again, as change may have edited it, but only if it is still there:
        // writing it regardless would bring back the one a row removed.
        if (QFileInfo::exists(folder.filePath("release-manifest.json")))
            writeFile(folder.filePath("release-manifest.json"), manifest);
        // Holds the bytes of the signature as the key gives them, not base64 text as beside the
        // feed. It is written in every row, so the row without a manifest still has a signature.
        writeFile(folder.filePath("release-manifest.json.sig"), signature);
        EXPECT_EQ(ReleaseSignature::isSignedRelease(folder.path(), validUpdateSettings("https://updates.tavolin.app/f", key.publicKeyBase64())),
                  c.signedRelease)
            << c.name;
    }
}

} // namespace
