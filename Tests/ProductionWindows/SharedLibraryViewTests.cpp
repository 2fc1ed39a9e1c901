/*
 * Tests the shared library sheet: how its controller lists, filters, publishes to and opens
 * packages from a library folder, and how the view shows the outcome. The tests build a document,
 * often give it approved revisions, and hand a controller or view a set of service callbacks,
 * mostly fakes whose results are set per folder path or revision title. Each step starts work that
 * finishes later, so a test acts, waits until loading and reviewing have ended, then checks state.
 * Semaphores hold chosen callbacks back to test overlapping work. One test runs the standard
 * services on a temporary folder, and another checks the layout at several text scales.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Model/VantorError.h"
#include "Platform/Core/MountTable.h"
#include "ProductionWindows/SharedLibraryView.h"
#include "SharedViews/QtThemeApplier.h"
#include "Workspace/ProjectVersionsController.h"
#include "SharedViews/SheetFit.h"
#include "Support/OpenedRevisions.h"
#include "Support/TextScales.h"
#include "Support/ThemeGrabs.h"
#include "Support/Waiting.h"
#include "Support/WholeControls.h"

namespace {

// The package address is built from the name, so entries with different names have different
// addresses. The content hash is 64 times "a" while approvedRevision() uses "b", so such an entry
// does not count as a listing of a test revision unless the test overwrites the hash.
SharedLibraryEntry entry(const QString& name, const QString& job, const QString& approver, const QString& title = QStringLiteral("Sample"))
{
    SharedLibraryEntry e;
    e.packageURL = QUrl::fromLocalFile(QStringLiteral("/library/") + name + QStringLiteral(".corvelloexport"));
    e.designName = name;
    e.jobSummary = job;
    e.approval.title = title;
    e.approval.approvedBy = approver;
    e.approval.projectContentHash = QString(64, QLatin1Char('a'));
    e.stitchCount = 12345;
    e.widthMM = 25.4;
    e.heightMM = 50.8;
    return e;
}

// The name is the last part of the path: "/team/lib" gives "lib". A path ending in a slash would
// give an empty name.
SharedLibraryLocation folder(const QString& path)
{
    SharedLibraryLocation l;
    l.path = path;
    l.name = path.section(QLatin1Char('/'), -1);
    return l;
}

// Title and message are derived from the id, so a test can tell which finding is shown:
// "dst-trims" gives "dst-trims title" and "dst-trims message".
MachineWarning finding(const QString& id, MachineWarning::Severity severity)
{
    return MachineWarning{id, id + QStringLiteral(" title"), id + QStringLiteral(" message"), severity};
}

// An assessment that can be exported, with the findings given.
ExportAssessment exportable(QList<MachineWarning> findings = {})
{
    ExportAssessment a;
    a.encodedDST = QByteArray("dst");
    a.analysis.stitchCount = 10;
    a.findings = std::move(findings);
    // A new id on every call, so two assessments built from the same findings still count as
    // separate reviews.
    a.reviewID = QUuid::createUuid().toString();
    return a;
}

// Passing std::nullopt as approver makes a revision that is saved but not approved. The content
// hash is the same whatever the title, so all revisions made here count as the same content when
// compared with a library listing.
ProjectRevision approvedRevision(const QString& title, std::optional<QString> approver = QStringLiteral("Ada"))
{
    ProjectRevision r;
    r.title = title;
    r.approvedBy = std::move(approver);
    r.contentHash = QString(64, QLatin1Char('b'));
    return r;
}

// Fake services: one scan per folder path, reviews by revision title, recorded calls.
struct Fakes {
    QList<SharedLibraryLocation> locations;
    // Keyed by the folder's path. A path without a scan stands for a folder that cannot be read,
    // which differs from a path with an empty scan.
    QHash<QString, SharedLibraryScan> scans;
    // Keyed by revision title. A title without a review stands for a review that fails.
    QHash<QString, ExportAssessment> reviews;
    // While set, inspecting a package throws this text; while empty, inspecting returns the bytes
    // below.
    std::optional<QString> inspectFailure;
    QByteArray inspected = QByteArray("not a project");
    // One set of acknowledged finding ids for each publication that went through, in order.
    QList<QSet<QString>> published;
    std::optional<QString> publishFailure;

    // The callbacks capture this object, so it must outlive the controller and any work still
    // running, and a change to its fields is seen by the next call without building new services.
    // The scan can run beside the test's own thread, so the tests change these fields only once
    // earlier work has settled.
    SharedLibraryController::Services services()
    {
        SharedLibraryController::Services s;
        s.loadLocations = [this] { return locations; };
        s.remember = [this](const QUrl& url, const ChosenFolder::Resolved&) {
            // The newest folder goes to the front, and the whole list is returned because the
            // controller takes it as its new list of locations.
            locations.prepend(folder(url.toLocalFile()));
            return locations;
        };
        s.scan = [this](const SharedLibraryLocation& folder, const SharedLibraryService::ScanProgress&) {
            // QHash::value() would return an empty scan for an unknown path, which would look like
            // a readable library without packages; the throw keeps the two cases apart.
            if (!scans.contains(folder.path))
                throw VantorError(QStringLiteral("The selected library is not an accessible folder."));
            return scans.value(folder.path);
        };
        s.inspect = [this](const QUrl&) {
            if (inspectFailure)
                throw VantorError(*inspectFailure);
            return inspected;
        };
        s.review = [this](const ProjectRevision& r) {
            // The same distinction as for scans: an unknown title has to fail the review rather
            // than yield an empty assessment.
            if (!reviews.contains(r.title))
                throw VantorError(QStringLiteral("This approval has no frozen stitch plan."));
            return reviews.value(r.title);
        };
        s.publish = [this](const ProjectRevision&, const SharedLibraryLocation& folder, const QSet<QString>& acknowledged) {
            if (publishFailure)
                throw VantorError(*publishFailure);
            published.append(acknowledged);
            return QUrl::fromLocalFile(folder.path);
        };
        return s;
    }
};

// Saves the sheet in both themes where CORVELLO_GRAB_DIR asks for it.
void grabSheet(QWidget* sheet, const QString& name)
{
    // A store of its own switches the themes, so a grab works in tests whose view was given no
    // store.
    VantorStore themes(std::nullopt);
    themes.setThemeApplier(std::make_shared<QtThemeApplier>());
    grabInBothThemes(&themes, sheet, name);
}

// Runs the event loop until neither a load nor a review is under way, and returns false if that
// takes too long, so callers assert on it. The tests also call it straight after publish(),
// openCopy() and a folder or version change, and so rely on these raising one of the two flags
// before they return.
bool settle(SharedLibraryController& c)
{
    return QTest::qWaitFor([&] { return !c.isLoading() && !c.isReviewing(); }, TestWaiting::generousMS);
}

} // namespace

// First checks the wording for none, one and several entries, then the search. The status
// describes the folder, so it must stay the same whatever the search leaves over.
TEST(SharedLibraryWindow, StatusCountsEveryScannedEntryAndTheFilterMatchesCaseIgnored)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {});
    Fakes fakes;
    fakes.locations = {folder(QStringLiteral("/lib"))};
    SharedLibraryController c(&doc, nullptr, fakes.services());
    struct Case {
        qsizetype entries;
        QString status;
    };
    // One controller serves all three counts: appear() is called again each time and has to read
    // the folder afresh, or the second count would still show the first result.
    for (const Case& k : {Case{0, "0 verified approvals"}, Case{1, "1 verified approval"}, Case{2, "2 verified approvals"}}) {
        SharedLibraryScan scan;
        for (qsizetype i = 0; i < k.entries; ++i)
            scan.entries.append(entry(QStringLiteral("Design %1").arg(i), {}, QStringLiteral("Ana")));
        fakes.scans[QStringLiteral("/lib")] = scan;
        c.appear();
        ASSERT_TRUE(settle(c));
        EXPECT_EQ(c.statusText(), k.status);
        EXPECT_EQ(c.showsEmptyState(), k.entries == 0);
        // Holds for every count, because the title depends on a folder being connected and not on
        // whether the empty state is showing.
        EXPECT_EQ(c.emptyTitle(), QStringLiteral("No matching approved packages"));
    }

    SharedLibraryScan scan;
    // The three entries differ in the fields the search reads. Crest and Patch share an approver,
    // only Crest has a job number starting with 4, and only Patch has an approval title other than
    // the default "Sample".
    scan.entries = {entry(QStringLiteral("Crest"), QStringLiteral("Acme · Job 41"), QStringLiteral("Dana Ruiz")),
                    entry(QStringLiteral("Badge"), QStringLiteral("Borealis · Job 7"), QStringLiteral("Li Wei")),
                    entry(QStringLiteral("Patch"), {}, QStringLiteral("Dana Ruiz"), QStringLiteral("Spring order"))};
    fakes.scans[QStringLiteral("/lib")] = scan;
    c.reload();
    ASSERT_TRUE(settle(c));
    struct Filter {
        QString search;
        QStringList names;
    };
    // Each row gives the names expected in scan order. "JOB 4" finds "Job 41" because case is
    // ignored and part of a number is enough, while Borealis with "Job 7" drops out.
    const QList<Filter> filters{
        {QString(), {"Crest", "Badge", "Patch"}},
        {QStringLiteral("dana ruiz"), {"Crest", "Patch"}},
        {QStringLiteral("JOB 4"), {"Crest"}},
        {QStringLiteral("spring"), {"Patch"}},
        {QStringLiteral(" "), {"Crest", "Badge", "Patch"}}, // every joined text holds a space
        {QStringLiteral("  "), {"Patch"}}, // its empty job summary leaves two spaces
        {QStringLiteral("nothing"), {}},
    };
    for (const Filter& f : filters) {
        c.setSearch(f.search);
        QStringList names;
        for (const SharedLibraryEntry& e : c.filtered())
            names.append(e.designName);
        EXPECT_EQ(names, f.names) << f.search.toStdString();
        // Still three even for the search "nothing", which leaves no row.
        EXPECT_EQ(c.statusText(), QStringLiteral("3 verified approvals"));
    }
}

// Uses two views: one without any folder, and one whose folder panel returns a path, so that the
// controls can be compared before and after a library is connected.
TEST(SharedLibraryWindow, NoFolderTruncationAndRejectedFolders)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {});
    Fakes fakes;
    SharedLibraryView view(&doc, nullptr, fakes.services());
    view.show();
    SharedLibraryController& c = *view.controller();
    ASSERT_TRUE(settle(c));
    // isVisibleTo() asks whether the picker would show if the view did, so the check does not
    // depend on the window actually being on screen.
    EXPECT_EQ(view.libraryPicker()->isVisibleTo(&view), false);
    EXPECT_FALSE(view.refreshButton()->isEnabled());
    EXPECT_EQ(view.emptyTitle()->text(), QStringLiteral("Connect a production folder"));

    SharedLibraryScan scan;
    // One usable package, three refused ones and the truncated mark in the same scan, so that the
    // list, the counter and the note have to appear together.
    scan.entries = {entry(QStringLiteral("Crest"), {}, QStringLiteral("Ana"))};
    scan.rejected = {{QStringLiteral("a.corvelloexport"), QStringLiteral("The package contains unexpected or missing files.")},
                     {QStringLiteral("b.corvelloexport"), QStringLiteral("Reason b.")},
                     {QStringLiteral("c.corvelloexport"), QStringLiteral("Reason c.")}};
    scan.truncated = true;
    fakes.scans[QStringLiteral("/team/lib")] = scan;
    // Choosing a folder through the panel remembers it and scans it.
    SharedLibraryController::Services services = fakes.services();
    services.chooseFolder = [] { return std::optional<QUrl>(QUrl::fromLocalFile(QStringLiteral("/team/lib"))); };
    // The services are handed over at construction, so a panel answer added to them needs a new
    // view. Both views share the same fakes.
    SharedLibraryView chosen(&doc, nullptr, services);
    chosen.show();
    // Wait for the start with no folder to finish, so that the next settle() covers only the work
    // begun by the button.
    ASSERT_TRUE(settle(*chosen.controller()));
    chosen.chooseButton()->click();
    ASSERT_TRUE(settle(*chosen.controller()));
    EXPECT_TRUE(chosen.libraryPicker()->isVisibleTo(&chosen));
    // The picker shows the folder's name, not its path: "/team/lib" appears as "lib".
    EXPECT_EQ(chosen.libraryPicker()->currentText(), QStringLiteral("lib"));
    EXPECT_TRUE(chosen.truncationNote()->isVisibleTo(&chosen));
    EXPECT_EQ(chosen.rejectedButton()->text(), QStringLiteral("3 unavailable"));
    // Only the usable entry becomes a row; the three refused packages are counted on their own
    // button.
    EXPECT_EQ(chosen.list()->model()->rowCount(), 1);
    chosen.rejectedButton()->click();
    EXPECT_TRUE(chosen.controller()->showRejected());
}

// The two ways an opening can fail end differently. If the package cannot be inspected, the sheet
// stays and shows the reason; if the store refuses the bytes, the sheet closes and the store holds
// the error.
TEST(SharedLibraryWindow, OpeningFailureKeepsTheSheetAndAStoreRefusalClosesIt)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {});
    VantorStore store(std::nullopt);
    Fakes fakes;
    fakes.locations = {folder(QStringLiteral("/lib"))};
    SharedLibraryScan scan;
    scan.entries = {entry(QStringLiteral("Crest"), {}, QStringLiteral("Ana"))};
    fakes.scans[QStringLiteral("/lib")] = scan;
    fakes.inspectFailure = QStringLiteral("The package contains unexpected or missing files.");
    SharedLibraryView view(&doc, &store, fakes.services());
    view.open();
    SharedLibraryController& c = *view.controller();
    ASSERT_TRUE(settle(c));
    // A folder with an entry is not enough: the button needs a selected one.
    EXPECT_FALSE(view.openButton()->isEnabled());
    c.setSelectedEntryID(scan.entries.first().id());
    EXPECT_TRUE(view.openButton()->isEnabled());
    view.openButton()->click();
    EXPECT_FALSE(view.doneButton()->isEnabled()); // an opening holds the sheet
    ASSERT_TRUE(settle(c));
    EXPECT_TRUE(view.isVisible());
    // The text thrown by the fake is shown unchanged.
    EXPECT_EQ(view.issueLabel()->text(), *fakes.inspectFailure);
    EXPECT_TRUE(view.issueLabel()->isVisibleTo(&view));

    fakes.inspectFailure.reset(); // verified, but the bytes are not a project the store accepts
    // Counted before the click so that the refusal can be shown to have added no document.
    const qsizetype documentsBefore = store.documents().size();
    view.openButton()->click();
    // Waits for the sheet to close rather than for the controller to settle, because closing is
    // the outcome under test here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isVisible(); }, TestWaiting::generousMS));
    EXPECT_EQ(store.documents().size(), documentsBefore);
    EXPECT_TRUE(store.errorMessage().has_value());
}

TEST(SharedLibraryWindow, ChangingFolderClearsSelectionAndIssueButNotMessage)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {});
    openWithRevisions(doc, {approvedRevision(QStringLiteral("Spring order"))});
    Fakes fakes;
    // Both folders return the same scan, so the selected entry also exists in the second one. The
    // selection is therefore lost because the folder changed and not because the entry
    // disappeared.
    fakes.locations = {folder(QStringLiteral("/a")), folder(QStringLiteral("/b"))};
    SharedLibraryScan scan;
    scan.entries = {entry(QStringLiteral("Crest"), {}, QStringLiteral("Ana"))};
    fakes.scans[QStringLiteral("/a")] = scan;
    fakes.scans[QStringLiteral("/b")] = scan;
    fakes.reviews[QStringLiteral("Spring order")] = exportable();
    SharedLibraryController c(&doc, nullptr, fakes.services());
    c.appear();
    ASSERT_TRUE(settle(c));
    // Creates the message that has to survive the folder change.
    c.publish();
    ASSERT_TRUE(settle(c));
    EXPECT_EQ(c.message(), QStringLiteral("Published \u201CSpring order\u201D as a new approved package."));
    c.setSelectedEntryID(scan.entries.first().id());
    // The selected package now fails to open, which creates the issue that has to go.
    fakes.inspectFailure = QStringLiteral("Changed on disk.");
    c.openCopy();
    ASSERT_TRUE(settle(c));
    ASSERT_EQ(c.issue(), QStringLiteral("Changed on disk."));

    // The ids are made by folder() and the controller's locations are copies of the fakes' ones,
    // so an id from the fakes selects the same folder in the controller.
    c.setSelectedLocationID(fakes.locations.at(1).id);
    // Checked before settle(): selection and issue are cleared as the folder is set, not when the
    // new scan returns.
    EXPECT_FALSE(c.selectedEntryID().has_value());
    EXPECT_FALSE(c.issue().has_value());
    EXPECT_TRUE(c.message().has_value());
    ASSERT_TRUE(settle(c));
    EXPECT_EQ(c.result().entries.size(), 1);
}

// A library that is not available (its stick pulled) takes no publication: once a scan has said
// so, the earlier "Published" line goes with what it spoke of and Publish is disabled; once a
// publication has said so, Publish is disabled too. A publication that failed for another
// reason (a full disk) may be tried again. A scan that reads the folder again offers it again.
TEST(SharedLibraryPublishing, ALibraryThatIsNotAvailableTakesNoPublication)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {});
    openWithRevisions(doc, {approvedRevision(QStringLiteral("Spring order"))});
    // Taken from the error itself, so the test follows its wording and checks only that the sheet
    // passes it on.
    const QString gone = MountTable::MediumGoneError(QStringLiteral("/media/ada/STICK")).message();
    const QString full = QStringLiteral("Nothing more can be written in the folder \u201C/media/ada/STICK\u201D: the disk it is on "
                                        "is full. Free some space on it or choose another folder, and try again.");
    Fakes fakes;
    fakes.locations = {folder(QStringLiteral("/media/ada/STICK"))};
    fakes.reviews[QStringLiteral("Spring order")] = exportable();
    // Captured by reference by the scan below. It is changed only between settled steps, so no
    // scan is running when it flips.
    bool connected = true;
    SharedLibraryController::Services services = fakes.services();
    services.scan = [&connected](const SharedLibraryLocation&, const SharedLibraryService::ScanProgress&) {
        if (!connected)
            throw MountTable::MediumGoneError(QStringLiteral("/media/ada/STICK"));
        // An empty scan also keeps the revision from being listed, so it can be published again in
        // every case below.
        return SharedLibraryScan{};
    };
    // Empty means the publication goes through. When set, the function is called first and its
    // exception becomes the outcome of the publication.
    std::optional<std::function<void()>> publishing;
    services.publish = [&](const ProjectRevision&, const SharedLibraryLocation& location, const QSet<QString>&) {
        if (publishing)
            (*publishing)();
        return QUrl::fromLocalFile(location.path);
    };
    SharedLibraryView view(&doc, nullptr, services);
    view.show();
    SharedLibraryController& c = *view.controller();
    ASSERT_TRUE(settle(c));
    // Shows that publishing works with the stick connected, so a later refusal has to come from
    // the case and not from the setup.
    c.publish();
    ASSERT_TRUE(settle(c));
    ASSERT_TRUE(c.message().has_value());
    ASSERT_TRUE(c.canPublish());

    struct Case {
        const char* what;
        const char* grab;
        bool scanFails;                 // pulled, then Refresh
        std::function<void()> publish;  // what the publication meets
        QString issue;
        bool canPublish;
        bool keepsMessage;
    };
    // In the first row the publish function stays empty, because a row whose scan fails never uses
    // it. Only the full disk leaves publishing possible, and no row keeps the message.
    const QList<Case> cases{
        {"a refresh with the stick pulled", "library-not-available", true, {}, gone, false, false},
        {"a publication that finds the stick pulled", "library-gone-while-publishing", false, [] { throw MountTable::MediumGoneError(QStringLiteral("/media/ada/STICK")); },
         gone, false, false},
        {"a publication onto a full disk", "library-disk-full", false, [&full] { throw VantorError(full); }, full, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case starts from a connected folder that has just been scanned, since the case
        // before may have left publishing disabled.
        connected = true;
        c.reload();
        ASSERT_TRUE(settle(c));
        // Lets the next publication succeed and so puts a message there. Without it, the check
        // that the message goes would pass with nothing to remove.
        publishing.reset();
        c.publish();
        ASSERT_TRUE(settle(c));
        ASSERT_TRUE(c.message().has_value());
        if (k.scanFails) {
            connected = false;
            c.reload();
        } else {
            publishing = k.publish;
            c.publish();
        }
        ASSERT_TRUE(settle(c));
        EXPECT_EQ(c.issue(), k.issue);
        EXPECT_EQ(c.canPublish(), k.canPublish);
        EXPECT_EQ(c.message().has_value(), k.keepsMessage);
        // The button must agree with the controller; checking the controller alone would not
        // notice a view that failed to update.
        EXPECT_EQ(view.publishButton()->isEnabled(), k.canPublish);
        grabSheet(&view, QString::fromLatin1(k.grab));
    }
    // The last case left the full-disk issue behind; one good scan has to clear it as well.
    connected = true;
    c.reload();
    ASSERT_TRUE(settle(c));
    EXPECT_FALSE(c.issue().has_value());
    EXPECT_TRUE(c.canPublish());
}

// A folder whose name is not UTF-8 reaches the controller as an address with its bytes; the
// folder Qt's text of it names ("/team/l\uFFFD") is never remembered or scanned.
TEST(SharedLibraryWindow, AFolderNameThatIsNotUtf8IsRefusedWithItsSentence)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {});
    Fakes fakes;
    // A scan is set up under the text with the replacement character, so a controller that went by
    // that text would find a readable folder and connect it. The empty lists below show that it
    // does not.
    fakes.scans[QStringLiteral("/team/l\uFFFD")] = SharedLibraryScan{};
    SharedLibraryController::Services services = fakes.services();
    // The byte FF cannot occur in valid UTF-8, and the encoded address carries it unchanged.
    services.chooseFolder = [] { return std::optional<QUrl>(QUrl::fromEncoded("file:///team/l%FF")); };
    SharedLibraryController c(&doc, nullptr, services);
    c.appear();
    ASSERT_TRUE(settle(c));
    c.chooseFolder();
    // Read without waiting: the refusal is given before chooseFolder() returns. The byte is
    // written out as \xFF so that the name can be recognised.
    EXPECT_EQ(c.issue(), QStringLiteral("\u201C/team/l\\xFF\u201D is not a valid UTF-8 file name; rename it to open it."));
    EXPECT_TRUE(fakes.locations.isEmpty());
    EXPECT_TRUE(c.locations().isEmpty());
}

TEST(SharedLibraryWindow, ANewerScanDropsTheOlderOneAndAClosedSheetDropsBoth)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {});
    Fakes fakes;
    fakes.locations = {folder(QStringLiteral("/slow")), folder(QStringLiteral("/fast"))};
    // Starts with no permits, so the scan of "/slow" blocks until the test releases one. Each
    // block below releases exactly one, for its own slow scan.
    QSemaphore release;
    SharedLibraryController::Services services = fakes.services();
    services.scan = [&](const SharedLibraryLocation& folder, const SharedLibraryService::ScanProgress&) {
        SharedLibraryScan scan;
        // The entry is named after its folder, "/slow" giving "slow", so the result tells which
        // scan it came from.
        scan.entries = {entry(folder.path.mid(1), {}, QStringLiteral("Ana"))};
        if (folder.path == QStringLiteral("/slow"))
            release.acquire();
        return scan;
    };
    {
        SharedLibraryController c(&doc, nullptr, services);
        c.appear(); // scans "/slow", which waits
        EXPECT_TRUE(c.isLoading());
        EXPECT_FALSE(c.showsEmptyState()); // a running scan shows an empty list, not the empty state
        // Starts a second scan while the first still waits. settle() can then succeed only if the
        // state follows the newer scan.
        c.setSelectedLocationID(fakes.locations.at(1).id);
        ASSERT_TRUE(settle(c));
        // Released only after the newer result is in, which fixes the order the test is about: the
        // older scan ends last.
        release.release();
        ASSERT_TRUE(TestWaiting::finishBackgroundWork()); // the slow scan's result comes too late
        ASSERT_EQ(c.result().entries.size(), 1);
        EXPECT_EQ(c.result().entries.first().designName, QStringLiteral("fast"));
    }
    {
        SharedLibraryController c(&doc, nullptr, services);
        c.appear();
        // Closes the sheet while its only scan is held, so whatever the scan returns afterwards
        // must be dropped.
        c.disappear();
        release.release();
        ASSERT_TRUE(TestWaiting::finishBackgroundWork());
        EXPECT_TRUE(c.result().entries.isEmpty());
    }
}

// A chosen folder is resolved on its medium; a folder picked or chosen while that medium keeps
// it waiting wins, and the late answer changes nothing.
TEST(SharedLibraryWindow, AFolderPickedOrChosenWhileAChosenOneWaitsWins)
{
    // Plays two rounds with the same held folder: in the first an already known folder is picked,
    // in the second another one is chosen through the panel. Each time the late answer is released
    // only after the other folder has won.
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {});
    Fakes fakes;
    fakes.locations = {folder(QStringLiteral("/a")), folder(QStringLiteral("/b"))};
    // "/stick/lib" gets no scan, so if its late answer were taken up, the scan would fail as well
    // as the path checks.
    for (const char* path : {"/a", "/b", "/disk/lib"})
        fakes.scans[QString::fromLatin1(path)] = SharedLibraryScan{};
    QSemaphore stickAnswers;
    // The panel callback holds a reference to this address, so a new value here is what the next
    // chooseFolder() returns.
    QUrl chosen = QUrl::fromLocalFile(QStringLiteral("/stick/lib"));
    SharedLibraryController::Services services = fakes.services();
    services.chooseFolder = [&chosen] { return std::optional<QUrl>(chosen); };
    // Only folders on the stick wait; others resolve at once to their own path. The wait happens
    // here, before the folder is remembered.
    services.resolve = [&stickAnswers](const QUrl& url, const MountTable::Table&) {
        if (url.toLocalFile().startsWith(QLatin1String("/stick/")))
            stickAnswers.acquire();
        return ChosenFolder::Resolved{url.toLocalFile(), {}};
    };
    SharedLibraryController c(&doc, nullptr, services);
    c.appear();
    ASSERT_TRUE(settle(c));

    c.chooseFolder();
    // The sheet counts as loading while the folder is resolved, yet choosing stays possible, so a
    // medium that does not answer cannot lock the user in.
    EXPECT_TRUE(c.isLoading());
    EXPECT_TRUE(c.canChooseFolder());
    c.setSelectedLocationID(c.locations().at(1).id); // picked meanwhile
    // Settles although the stick has still not answered, because the picked folder has replaced
    // the choice that was waiting.
    ASSERT_TRUE(settle(c));
    EXPECT_EQ(c.location()->path, QStringLiteral("/b"));
    stickAnswers.release();
    ASSERT_TRUE(TestWaiting::finishBackgroundWork());
    EXPECT_EQ(c.location()->path, QStringLiteral("/b"));

    // The panel still returns the stick here, so this starts a second wait, and the release
    // further down belongs to it.
    c.chooseFolder();
    chosen = QUrl::fromLocalFile(QStringLiteral("/disk/lib")); // chosen meanwhile
    c.chooseFolder();
    ASSERT_TRUE(settle(c));
    EXPECT_EQ(c.location()->path, QStringLiteral("/disk/lib"));

    stickAnswers.release();
    ASSERT_TRUE(TestWaiting::finishBackgroundWork());
    EXPECT_EQ(c.location()->path, QStringLiteral("/disk/lib"));
    QStringList paths;
    for (const SharedLibraryLocation& l : c.locations())
        paths.append(l.path);
    // The folder that was taken stands first. "/stick/lib" is absent although it was chosen twice
    // and answered twice: an answer that comes too late is not even remembered.
    EXPECT_EQ(paths, QStringList({QStringLiteral("/disk/lib"), QStringLiteral("/a"), QStringLiteral("/b")}));
}

// Changes folder, version and tick row by row on one controller. "Broken" has a revision but no
// review in the fakes, so its review fails.
TEST(SharedLibraryPublishing, PublishButtonNeedsEveryCondition)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {});
    openWithRevisions(doc, {approvedRevision(QStringLiteral("Clean")), approvedRevision(QStringLiteral("Unapproved"), std::nullopt),
                            approvedRevision(QStringLiteral("Warned")), approvedRevision(QStringLiteral("Broken")),
                            approvedRevision(QStringLiteral("Info"))});
    Fakes fakes;
    fakes.locations = {folder(QStringLiteral("/lib"))};
    fakes.scans[QStringLiteral("/lib")] = SharedLibraryScan{};
    fakes.reviews[QStringLiteral("Clean")] = exportable();
    fakes.reviews[QStringLiteral("Warned")] = exportable({finding(QStringLiteral("w1"), MachineWarning::Severity::warning)});
    fakes.reviews[QStringLiteral("Info")] = exportable({finding(QStringLiteral("i1"), MachineWarning::Severity::info)});
    ExportAssessment errors = exportable({finding(QStringLiteral("e1"), MachineWarning::Severity::error)});
    fakes.reviews[QStringLiteral("Errors")] = errors;
    SharedLibraryController c(&doc, nullptr, fakes.services());
    c.appear();
    ASSERT_TRUE(settle(c));
    QStringList titles;
    for (const ProjectRevision& r : c.approvedRevisions())
        titles.append(r.title);
    // The reverse of the order in which the revisions were given, with the unapproved one left
    // out.
    EXPECT_EQ(titles, (QStringList{"Info", "Broken", "Warned", "Clean"}));
    EXPECT_EQ(c.revision()->title, QStringLiteral("Info")); // the newest approved version

    // Selects an approved revision by title and waits for its review, because canPublish() is only
    // meaningful once that has arrived.
    const auto choose = [&](const QString& title) {
        for (const ProjectRevision& r : c.approvedRevisions())
            if (r.title == title)
                c.setSelectedRevisionID(r.id);
        EXPECT_TRUE(settle(c));
    };
    struct Case {
        const char* what;
        QString revision;
        bool folder;
        bool acknowledge;
        bool enabled;
    };
    const QList<Case> cases{
        {"clean review", "Clean", true, false, true},
        {"no folder", "Clean", false, false, false},
        {"info findings only", "Info", true, false, true},
        {"warnings not acknowledged", "Warned", true, false, false},
        {"warnings acknowledged", "Warned", true, true, true},
        {"review failed", "Broken", true, true, false},
    };
    for (const Case& k : cases) {
        // Setting no folder is undone by the next row, which starts a new scan; choose() waits for
        // that scan too.
        c.setSelectedLocationID(k.folder ? std::optional<QUuid>(fakes.locations.first().id) : std::nullopt);
        choose(k.revision);
        // Set after the version, because switching versions clears the tick.
        c.setAcknowledged(k.acknowledge);
        EXPECT_EQ(c.canPublish(), k.enabled) << k.what;
    }
    choose(QStringLiteral("Broken"));
    EXPECT_EQ(c.reviewError(), QStringLiteral("This approval has no frozen stitch plan."));

    // A review that cannot be exported, and a running scan, each disable publishing.
    fakes.reviews[QStringLiteral("Clean")] = errors;
    // An error finding blocks the export itself, unlike a warning, which only asks for the tick.
    choose(QStringLiteral("Clean"));
    EXPECT_FALSE(c.assessment()->canExport());
    EXPECT_FALSE(c.canPublish());
    fakes.reviews[QStringLiteral("Clean")] = exportable();
    // Going to another version and back makes the return to "Clean" a real change, so its replaced
    // review is fetched instead of the refused one being kept.
    choose(QStringLiteral("Info"));
    choose(QStringLiteral("Clean"));
    ASSERT_TRUE(c.canPublish());
    c.setSelectedRevisionID(std::nullopt);
    EXPECT_FALSE(c.canPublish()); // no version chosen
}

// Follows the tick through the view: it enables publishing, is lost on switching versions even
// when the same version is chosen again, and decides what is handed to the publish service.
TEST(SharedLibraryPublishing, WarningsNeedTheTickAndSwitchingVersionsClearsIt)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {});
    openWithRevisions(doc, {approvedRevision(QStringLiteral("Clean")), approvedRevision(QStringLiteral("Warned"))});
    Fakes fakes;
    fakes.locations = {folder(QStringLiteral("/lib"))};
    fakes.scans[QStringLiteral("/lib")] = SharedLibraryScan{};
    fakes.reviews[QStringLiteral("Clean")] = exportable();
    fakes.reviews[QStringLiteral("Warned")] =
        exportable({finding(QStringLiteral("dst-trims"), MachineWarning::Severity::warning),
                    finding(QStringLiteral("note"), MachineWarning::Severity::info)});
    SharedLibraryView view(&doc, nullptr, fakes.services());
    view.show();
    SharedLibraryController& c = *view.controller();
    ASSERT_TRUE(settle(c));
    // The version added last comes first in the picker, so index 0 is "Warned" and index 1 is
    // "Clean".
    EXPECT_EQ(view.versionPicker()->currentText(), QStringLiteral("Warned"));
    EXPECT_TRUE(view.acknowledgeBox()->isVisibleTo(&view));
    EXPECT_FALSE(view.publishButton()->isEnabled());
    // Both findings are shown, title before message, although only the warning asks for the tick.
    EXPECT_EQ(view.findingTexts(), (QStringList{"dst-trims title", "dst-trims message", "note title", "note message"}));
    view.acknowledgeBox()->click();
    EXPECT_TRUE(view.publishButton()->isEnabled());

    view.versionPicker()->setCurrentIndex(1);
    // QComboBox emits activated() only for a choice made by the user, so setting the index in code
    // has to be followed by the signal.
    Q_EMIT view.versionPicker()->activated(1);
    ASSERT_TRUE(settle(c));
    // A review without findings shows one line saying so instead of an empty area.
    EXPECT_EQ(view.findingTexts(), QStringList{"Production checks passed"});
    EXPECT_FALSE(view.acknowledgeBox()->isVisibleTo(&view));
    view.versionPicker()->setCurrentIndex(0);
    Q_EMIT view.versionPicker()->activated(0);
    ASSERT_TRUE(settle(c));
    // "Warned" was ticked before the switch, so coming back shows that the tick belongs to one
    // visit and not to the version.
    EXPECT_FALSE(c.acknowledged());
    EXPECT_FALSE(view.acknowledgeBox()->isChecked());
    EXPECT_FALSE(view.publishButton()->isEnabled());

    view.acknowledgeBox()->click();
    view.publishButton()->click();
    ASSERT_TRUE(settle(c));
    ASSERT_EQ(fakes.published.size(), 1);
    // Only the warning's id is passed on. The info finding "note" needs no acknowledgement and
    // stays out.
    EXPECT_EQ(fakes.published.first(), QSet<QString>{QStringLiteral("dst-trims")});
    EXPECT_EQ(view.messageLabel()->text(), QStringLiteral("Published \u201CWarned\u201D as a new approved package."));
}

// A package is named by its version's content hash: a version the list shows is not offered
// for publishing, and one found there when publishing (another workstation was first) is said
// to be in the library, not to need another name. Other refusals are shown as they come.
TEST(SharedLibraryPublishing, AVersionInTheLibraryIsNotOfferedAndARaceLostSaysItIsThere)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {});
    openWithRevisions(doc, {approvedRevision(QStringLiteral("Spring order"))});
    Fakes fakes;
    fakes.locations = {folder(QStringLiteral("/listed")), folder(QStringLiteral("/other"))};
    SharedLibraryScan listed;
    listed.entries = {entry(QStringLiteral("Crest"), {}, QStringLiteral("Ana"))};
    // Replaces the default hash with the revision's, which is what makes the entry count as that
    // version. The names differ, "Crest" against "Spring order", so the match cannot come from a
    // name.
    listed.entries.first().approval.projectContentHash = approvedRevision(QString()).contentHash;
    fakes.scans[QStringLiteral("/listed")] = listed;
    fakes.scans[QStringLiteral("/other")] = SharedLibraryScan{};
    fakes.reviews[QStringLiteral("Spring order")] = exportable();
    // Called by every publication in this test, so it has to be set before the button is clicked;
    // calling an empty std::function throws an error of its own.
    std::function<void()> refusal;
    SharedLibraryController::Services services = fakes.services();
    services.publish = [&refusal](const ProjectRevision&, const SharedLibraryLocation& folder, const QSet<QString>&) {
        refusal();
        return QUrl::fromLocalFile(folder.path);
    };
    SharedLibraryView view(&doc, nullptr, services);
    view.show();
    SharedLibraryController& c = *view.controller();
    ASSERT_TRUE(settle(c));
    // True as soon as the first folder has been scanned, with nothing published by this sheet.
    EXPECT_TRUE(c.revisionIsListed());
    EXPECT_FALSE(view.publishButton()->isEnabled());
    EXPECT_TRUE(view.listedNote()->isVisibleTo(&view));
    grabSheet(&view, QStringLiteral("library-version-listed"));

    // The second folder is empty, so the same version is offered there: being listed depends on
    // the folder, not on the version alone.
    c.setSelectedLocationID(fakes.locations.at(1).id);
    ASSERT_TRUE(settle(c));
    EXPECT_FALSE(view.listedNote()->isVisibleTo(&view));
    ASSERT_TRUE(view.publishButton()->isEnabled());
    struct Case {
        const char* what;
        std::function<void()> refusal;
        QString shown;
    };
    // The first refusal is replaced by a sentence naming the version; the second has to appear in
    // the error's own words.
    const QList<Case> cases{
        {"the package is there", [] { throw ExportPipeline::Failure::destinationExists(); },
         QStringLiteral("\u201CSpring order\u201D is already in this library. Press Refresh to list it.")},
        {"another refusal", [] { throw ExportPipeline::Failure::changedPackage(); },
         ExportPipeline::Failure::changedPackage().message()},
    };
    for (const Case& k : cases) {
        refusal = k.refusal;
        // A click on a disabled button does nothing, so the second row also relies on the button
        // staying enabled after the first refusal.
        view.publishButton()->click();
        ASSERT_TRUE(settle(c));
        EXPECT_EQ(view.issueLabel()->text(), k.shown) << k.what;
        EXPECT_FALSE(c.message().has_value()) << k.what;
    }
    // Brings back the first refusal, because the loop ended with the other one and the picture is
    // meant to show the lost race.
    refusal = cases.first().refusal;
    view.publishButton()->click();
    ASSERT_TRUE(settle(c));
    grabSheet(&view, QStringLiteral("library-race-lost"));
}

// 500 unusable package folders are a list whose rows are made when shown: each the folder's
// name over its reason, the list as high as its rows up to 135 points, Copy taking a row's
// texts. A scan without rejected folders hides the button and leaves the list open and empty.
TEST(SharedLibraryWindow, FiveHundredUnavailableFoldersAreListedRowByRow)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {});
    Fakes fakes;
    fakes.locations = {folder(QStringLiteral("/lib"))};
    SharedLibraryScan scan;
    // The number is padded to three digits, so row 7 is "007.corvelloexport" and a row's index can
    // be read from its name.
    for (int i = 0; i < 500; ++i)
        scan.rejected.append({QStringLiteral("%1.corvelloexport").arg(i, 3, 10, QLatin1Char('0')),
                              QStringLiteral("The package contains unexpected or missing files.")});
    fakes.scans[QStringLiteral("/lib")] = scan;
    SharedLibraryView view(&doc, nullptr, fakes.services());
    view.show();
    SharedLibraryController& c = *view.controller();
    ASSERT_TRUE(settle(c));
    EXPECT_EQ(view.rejectedButton()->text(), QStringLiteral("500 unavailable"));
    // The rejected folders are only counted at first; the list opens on the click.
    EXPECT_FALSE(view.rejectedList()->isVisibleTo(&view));
    view.rejectedButton()->click();
    QListView* list = view.rejectedList();
    ASSERT_TRUE(list->isVisibleTo(&view));
    ASSERT_EQ(list->model()->rowCount(), 500);
    // A row is one text with a line break between name and reason, and the same text is what Copy
    // puts on the clipboard.
    EXPECT_EQ(list->model()->index(7, 0).data().toString(),
              QStringLiteral("007.corvelloexport\nThe package contains unexpected or missing files."));
    EXPECT_LE(list->height(), 135);
    // The lower bound keeps the limit above from being met by a list squeezed to a row or two.
    EXPECT_GT(list->height(), 2 * list->sizeHintForRow(0));
    grabSheet(&view, QStringLiteral("library-unavailable"));

    list->setCurrentIndex(list->model()->index(42, 0));
    // The copy shortcut is handled by the list, so the list needs the focus and a current row
    // first.
    list->setFocus();
    QTest::keySequence(list, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("042.corvelloexport\nThe package contains unexpected or missing files."));

    // The same folder now has nothing to refuse. The list was opened by the user, so the refresh
    // must not close it.
    fakes.scans[QStringLiteral("/lib")] = SharedLibraryScan{};
    view.refreshButton()->click();
    ASSERT_TRUE(settle(c));
    EXPECT_FALSE(view.rejectedButton()->isVisibleTo(&view));
    EXPECT_TRUE(list->isVisibleTo(&view));
    EXPECT_EQ(list->model()->rowCount(), 0);
}

// A scan that waits on its folder says, once it has listed the package folders, how many of
// them it has examined.
TEST(SharedLibraryWindow, AScanThatKeepsTheSheetWaitingSaysHowFarItIs)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {});
    Fakes fakes;
    fakes.locations = {folder(QStringLiteral("/media/ada/lib"))};
    QSemaphore answer;
    SharedLibraryController::Services services = fakes.services();
    // Reports twice and then blocks, so 120 of 500 stays the latest figure for as long as the test
    // needs to look at it.
    services.scan = [&answer](const SharedLibraryLocation&, const SharedLibraryService::ScanProgress& progress) {
        progress(0, 500);
        progress(120, 500);
        answer.acquire();
        progress(500, 500);
        return SharedLibraryScan{};
    };
    SharedLibraryView view(&doc, nullptr, services);
    view.show();
    SharedLibraryController& c = *view.controller();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.waitingLabel()->isVisibleTo(&view); }, TestWaiting::generousMS));
    // Polled, because the reports are made while the scan runs and may reach the controller after
    // the label has appeared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.scanProgress() == std::pair<qsizetype, qsizetype>(120, 500); },
                                TestWaiting::generousMS));
    // The folder goes by its name "lib", and the two figures are those of the latest report.
    EXPECT_EQ(view.waitingLabel()->text(),
              QStringLiteral("Waiting for \u201Clib\u201D to answer: reading its packages (120 of 500 examined)\u2026"));
    grabSheet(&view, QStringLiteral("library-scan-progress"));
    answer.release();
    ASSERT_TRUE(settle(c));
    // The scan's last report was 500 of 500; the end of the scan has to remove it, or the sheet
    // would go on showing progress.
    EXPECT_FALSE(c.scanProgress().has_value());
    EXPECT_FALSE(view.waitingLabel()->isVisibleTo(&view));
}

// The only revision has no approver, so there is nothing to publish and the sheet offers the way
// to the versions instead.
TEST(SharedLibraryPublishing, WithoutApprovedVersionsTheButtonOpensProjectVersionsLater)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {});
    openWithRevisions(doc, {approvedRevision(QStringLiteral("Draft"), std::nullopt)});
    Fakes fakes;
    SharedLibraryView view(&doc, nullptr, fakes.services());
    view.open();
    ASSERT_TRUE(settle(*view.controller()));
    ASSERT_TRUE(view.openVersionsButton()->isVisibleTo(&view));
    view.openVersionsButton()->click();
    EXPECT_FALSE(view.isVisible());
    // Still false straight after the click, with the sheet already closed. The versions are shown
    // from the event loop, so the two sheets are not up at once.
    EXPECT_FALSE(doc.showVersions());
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc.showVersions(); }, TestWaiting::generousMS));
}

// A version approved in the versions sheet is published into a real folder, listed after
// the rescan, refused a second time with the service's sentence, and opened as a copy.
TEST(SharedLibraryEndToEnd, ApprovedVersionIsPublishedListedAndOpened)
{
    // The folder is removed with this object, so it is declared first and outlives the view and
    // the store that use it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    VantorStore store(std::nullopt);
    StitchDocument* doc = store.newDocument();
    doc->setName(QStringLiteral("Hoodie"));
    EmbroideryShape square;
    square.name = QStringLiteral("Square");
    square.polygonContours = {{{10, 10}, {30, 10}, {30, 30}, {10, 30}}};
    square.colorHex = QStringLiteral("#FF0000");
    doc->edit([&](StitchDocument::Edit& starting) { starting.setShapes({square}); }, startingContent);
    doc->regenerate();
    // Stitches are generated in the background. The version is saved only once there are some,
    // since its review works on stitches.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc->isGenerating() && !doc->stitches().isEmpty(); }, TestWaiting::generousMS));
    ProjectVersionsController versions(doc, &store);
    versions.setTitle(QStringLiteral("Spring order"));
    versions.setApprove(true);
    versions.setApprover(QStringLiteral("Dana"));
    ASSERT_TRUE(versions.save()) << store.errorMessage().value_or(QString()).toStdString();

    // The standard services do the scanning, reviewing, publishing and inspecting; only the list
    // of remembered folders is replaced, so that the sheet starts with the temporary one.
    SharedLibraryController::Services services = SharedLibraryController::Services::standard();
    // The canonical path has symbolic links resolved, which matters where the temporary folder is
    // reached through one.
    QList<SharedLibraryLocation> locations{folder(QDir(dir.path()).canonicalPath())};
    locations.first().mountPoint = MountTable::holding(locations.first().path).point; // as chosen
    services.loadLocations = [&] { return locations; };
    SharedLibraryView view(doc, &store, services);
    view.open();
    SharedLibraryController& c = *view.controller();
    ASSERT_TRUE(settle(c));
    EXPECT_EQ(c.statusText(), QStringLiteral("0 verified approvals"));
    ASSERT_TRUE(c.assessment().has_value()) << c.reviewError().value_or(QString()).toStdString();
    // Whether the generated stitches raise warnings is left open: the box is ticked only if there
    // are any, since publishing would otherwise stay disabled.
    if (!c.assessment()->warnings().isEmpty())
        view.acknowledgeBox()->click();
    ASSERT_TRUE(view.publishButton()->isEnabled());
    view.publishButton()->click();
    ASSERT_TRUE(settle(c));
    EXPECT_EQ(view.messageLabel()->text(), QStringLiteral("Published \u201CSpring order\u201D as a new approved package."));
    // The package is listed without a press on Refresh, so a publication is followed by a new scan
    // of the folder.
    ASSERT_EQ(c.result().entries.size(), 1) << c.issue().value_or(QString()).toStdString();
    EXPECT_EQ(c.result().entries.first().approval.approvedBy, QStringLiteral("Dana"));
    EXPECT_EQ(view.list()->model()->rowCount(), 1);

    // Listed now, it is not offered again; a publication started from a list that did not
    // show it yet is told that it is there.
    EXPECT_FALSE(view.publishButton()->isEnabled());
    EXPECT_TRUE(view.listedNote()->isVisibleTo(&view));
    // Called on the controller because the button is disabled. The refusal then comes from the
    // publish service, which finds the package in the folder.
    c.publish();
    ASSERT_TRUE(settle(c));
    EXPECT_EQ(view.issueLabel()->text(), SharedLibraryController::alreadyPublishedSentence(QStringLiteral("Spring order")));
    // The refused attempt must leave the folder as it was, with the one package.
    EXPECT_EQ(c.result().entries.size(), 1);

    // Making the row current is enough to select the entry, which enables the open button.
    view.list()->setCurrentIndex(view.list()->model()->index(0, 0));
    ASSERT_TRUE(view.openButton()->isEnabled());
    const qsizetype before = store.documents().size();
    view.openButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isVisible(); }, TestWaiting::generousMS));
    // Exactly one document more: the copy opens beside the original, and its name carries a suffix
    // that tells the two apart.
    ASSERT_EQ(store.documents().size(), before + 1) << store.errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(store.documents().last()->name(), QStringLiteral("Hoodie \u00B7 working copy"));
}

// On a laptop screen at 100, 125 and 150 % text (the window has fewer pixels the larger the
// text), with an approved version whose review asks for the tick: every text of the publish
// column keeps its height, the tick box and the buttons their size, what does not fit scrolls,
// and the publish button stays in view.
TEST(SharedLibraryPublishing, ThePublishColumnIsWholeAtEveryTextScale)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Hoodie"), {});
    openWithRevisions(doc, {approvedRevision(QStringLiteral("Spring order"), QStringLiteral("Dana"))});
    Fakes fakes;
    fakes.locations = {folder(QStringLiteral("/lib"))};
    fakes.scans[QStringLiteral("/lib")] = SharedLibraryScan{};
    // Two warnings and a note fill the column with more text than a single finding would, and the
    // warnings bring up the tick box.
    fakes.reviews[QStringLiteral("Spring order")] =
        exportable({finding(QStringLiteral("dst-trims"), MachineWarning::Severity::warning),
                    finding(QStringLiteral("dense-fill"), MachineWarning::Severity::warning),
                    finding(QStringLiteral("note"), MachineWarning::Severity::info)});
    for (const TextScales::Scale& scale : TextScales::scales) {
        SCOPED_TRACE(scale.name);
        // Declared before the view, so the view is destroyed first. The other way round, the host
        // would try to delete a child that lives on the stack.
        QWidget host;
        host.resize(scale.window());
        SharedLibraryView view(&doc, nullptr, fakes.services(), &host);
        // Fitted before it is shown, so the first layout already uses the limited height.
        SheetFit::fitToHost(&view, &host);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        ASSERT_TRUE(settle(*view.controller()));
        // The review can change the column after the window is exposed; this lets the pending
        // layout work finish before anything is measured.
        QCoreApplication::processEvents();
        ASSERT_TRUE(view.acknowledgeBox()->isVisibleTo(&view));
        // The sheet has to stay within the host's room, so text that does not fit must scroll
        // instead of making the sheet taller.
        EXPECT_LE(view.height(), SheetFit::room(&host).height());
        const QStringList cut = WholeControls::cut(view.publishingColumn(), &view);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
        // Measures the whole view as well, so the publish column cannot be made to fit by
        // squeezing something beside it.
        const QStringList elsewhere = WholeControls::cut(&view, &view);
        EXPECT_TRUE(elsewhere.isEmpty()) << "nor anything else in the window:\n" << elsewhere.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(WholeControls::scrolls(view.publishButton(), &view)) << "Publish is always in view";
        grabSheet(&view, QStringLiteral("library-publish-%1").arg(QLatin1String(scale.name)));
    }
}
