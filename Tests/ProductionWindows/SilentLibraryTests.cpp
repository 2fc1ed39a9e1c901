#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QCheckBox>
#include <QTemporaryDir>
#include <QTest>
#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QThread>
#include <QElapsedTimer>
#include <QDeadlineTimer>

#include <atomic>
#include <functional>
#include <iostream>
#include <thread>
#include <memory>
#include <optional>

#include <sys/stat.h>

#include "App/VantorStore.h"
#include "Engine/ExportPipeline.h"
#include "Production/BatchExport.h"
#include "Production/SharedLibrary.h"
#include "Production/ValidatedExport.h"
#include "ProductionWindows/SharedLibraryView.h"
#include "SharedViews/QtDocumentFilePanel.h"
#include "SharedViews/QtFilePanel.h"
#include "Platform/Json/JsonWriter.h"
#include "Platform/Threads/MediaWork.h"
#include "Support/ByteNamedFiles.h"
#include "Support/FatMount.h"
#include "Support/StoppedStick.h"
#include "Support/ThrownMessage.h"
#include "Support/Waiting.h"
#include "Workspace/ProjectVersionsController.h"

// The shared library's folder on a stick that stopped answering: the sheet says what it waits
// for, and the user chooses another folder (also one on the silent stick, which never holds the
// window), leaves the sheet and finds the library where they moved it.
namespace silent_library_tests {

// A design "Hoodie" of one square with an approved version titled `title`, stitched and saved
// in `store`; null when it could not be made.
StitchDocument* approvedHoodie(VantorStore& store, const QString& title)
{
    StitchDocument* design = store.newDocument();
    design->setName(QStringLiteral("Hoodie"));
    EmbroideryShape square;
    square.polygonContours = {{{10, 10}, {30, 10}, {30, 30}, {10, 30}}};
    square.colorHex = QStringLiteral("#FF0000");
    design->edit([&](StitchDocument::Edit& starting) { starting.setShapes({square}); }, startingContent);
    design->regenerate();
    if (!QTest::qWaitFor([&] { return !design->isGenerating() && !design->stitches().isEmpty(); }, TestWaiting::generousMS))
        return nullptr;
    ProjectVersionsController versions(design, &store);
    versions.setTitle(title);
    versions.setApprove(true);
    versions.setApprover(QStringLiteral("Dana"));
    return versions.save() ? design : nullptr;
}

TEST(SilentLibrary, TheSheetSaysWhatItWaitsForAndTheLibraryCanBeMovedAway)
{
    FatMount stick;
    if (!stick.whyNot().isEmpty())
        GTEST_SKIP() << "No FAT file system to read from: " << stick.whyNot().toStdString();
    const QString team = stick.filePath(QStringLiteral("Team library"));
    const QString other = stick.filePath(QStringLiteral("Other library"));
    ASSERT_TRUE(QDir().mkpath(team) && QDir().mkpath(other));
    QTemporaryDir disk;
    ASSERT_TRUE(disk.isValid());
    const QString internal = QDir(disk.path()).filePath(QStringLiteral("Disk library"));
    ASSERT_TRUE(QDir().mkpath(internal));
    QSettings().clear();
    {
        QSettings defaults;
        SharedLibraryPreferences::remember(QUrl::fromLocalFile(team), defaults); // chosen while the stick answered
    }

    StitchDocument document(QUuid::createUuid(), QStringLiteral("Design"), {});
    QUrl chosen;
    SharedLibraryController::Services services = SharedLibraryController::Services::standard();
    services.chooseFolder = [&chosen] { return std::optional<QUrl>(chosen); };
    const pid_t daemon = stick.daemon();
    ASSERT_GT(daemon, 0);
    StoppedStick stopped(daemon);
    ASSERT_TRUE(stopped.stopped);
    {
        SharedLibraryView sheet(&document, nullptr, services);
        sheet.show();
        SharedLibraryController& c = *sheet.controller();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.waitingLabel()->isVisibleTo(&sheet); }, TestWaiting::generousMS));
        EXPECT_EQ(sheet.waitingLabel()->text(), QStringLiteral("Waiting for \u201CTeam library\u201D to answer: reading its packages\u2026"));
        for (QWidget* control : {static_cast<QWidget*>(sheet.libraryPicker()), static_cast<QWidget*>(sheet.refreshButton()),
                                 static_cast<QWidget*>(sheet.chooseButton()), static_cast<QWidget*>(sheet.doneButton())})
            EXPECT_TRUE(control->isEnabled()) << control->metaObject()->className();

        // Another folder on the same silent stick: its links are resolved beside the window.
        // The kernel answers a look-up from what it learned in the last second (the mount's
        // entry timeout); a user meets a stick that has been silent for longer.
        QTest::qWait(1500);
        chosen = QUrl::fromLocalFile(other);
        sheet.chooseButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.waitingLabel()->text().contains(QStringLiteral("Other library")); },
                                    TestWaiting::generousMS));
        EXPECT_TRUE(sheet.waitingLabel()->text().contains(
            QStringLiteral("Waiting for \u201COther library\u201D to answer: opening the folder\u2026")))
            << sheet.waitingLabel()->text().toStdString();

        // A folder on the internal disk takes the library's place at once.
        chosen = QUrl::fromLocalFile(internal);
        sheet.chooseButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !c.isLoading(); }, TestWaiting::generousMS));
        ASSERT_TRUE(c.location().has_value());
        EXPECT_EQ(c.location()->path, QDir(internal).canonicalPath());
        EXPECT_EQ(c.statusText(), QStringLiteral("0 verified approvals"));
        EXPECT_FALSE(c.issue().has_value()) << c.issue()->toStdString();
        EXPECT_FALSE(sheet.waitingLabel()->isVisibleTo(&sheet));
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_FALSE(sheet.isVisible());
    }
    {
        // Opened again, the sheet reads the folder the library moved to.
        SharedLibraryView again(&document, nullptr, services);
        again.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !again.controller()->isLoading(); }, TestWaiting::generousMS));
        EXPECT_EQ(again.libraryPicker()->currentText(), QStringLiteral("Disk library"));
        EXPECT_FALSE(again.controller()->issue().has_value());
    }
    EXPECT_FALSE(stopped.hadToResume) << "the window waited for the stick";
    stopped.resume();
    QSettings().clear();
}

// "Open working copy" of a package whose stick stops answering: once the sheet has said what it
// waits for, it can be left, and the copy that answers too late opens nothing.
TEST(SilentLibrary, AnOpeningThatWaitsOnItsStickCanBeLeft)
{
    FatMount stick;
    if (!stick.whyNot().isEmpty())
        GTEST_SKIP() << "No FAT file system to read from: " << stick.whyNot().toStdString();
    const QString team = stick.filePath(QStringLiteral("Team library"));
    ASSERT_TRUE(QDir().mkpath(team));
    VantorStore store(std::nullopt);
    StitchDocument* design = approvedHoodie(store, QStringLiteral("Spring order"));
    ASSERT_NE(design, nullptr);
    const ProjectRevision approved = design->revisions().last();
    SharedLibraryService::publish(approved, QUrl::fromLocalFile(team),
                                  SharedLibraryService::review(approved).requiredAcknowledgments());

    SharedLibraryController::Services services = SharedLibraryController::Services::standard();
    SharedLibraryLocation location;
    location.path = team;
    location.name = QStringLiteral("Team library");
    services.loadLocations = [location] { return QList<SharedLibraryLocation>{location}; };
    SharedLibraryView sheet(design, &store, services);
    sheet.show();
    SharedLibraryController& c = *sheet.controller();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.isLoading(); }, TestWaiting::generousMS));
    ASSERT_EQ(c.result().entries.size(), 1) << c.issue().value_or(QString()).toStdString();
    c.setSelectedEntryID(c.result().entries.first().id());
    const qsizetype documents = store.documents().size();

    const pid_t daemon = stick.daemon();
    ASSERT_GT(daemon, 0);
    StoppedStick stopped(daemon);
    ASSERT_TRUE(stopped.stopped);
    QTest::qWait(1500); // past what the kernel still answers from its cache (see above)
    sheet.openButton()->click();
    EXPECT_FALSE(sheet.doneButton()->isEnabled()); // an opening holds the sheet for a moment
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.waitingLabel()->isVisibleTo(&sheet); }, TestWaiting::generousMS));
    EXPECT_EQ(sheet.waitingLabel()->text(), QStringLiteral("Waiting for \u201CTeam library\u201D to answer: opening \u201CHoodie\u201D\u2026"));
    EXPECT_TRUE(sheet.doneButton()->isEnabled());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(stopped.hadToResume) << "the window waited for the stick";

    stopped.resume();
    ASSERT_TRUE(TestWaiting::finishBackgroundWork());
    EXPECT_EQ(store.documents().size(), documents) << "a copy opened after the sheet was left";
}

// The library is the top folder of a stick, chosen in this version (its medium recorded) or
// remembered by an earlier one (the settings entry as that version wrote it, without a medium).
// Published into while the stick is in, the package is listed; the earlier version's library,
// read on the stick, now has the stick recorded as its medium. Once the stick is pulled its
// mount point is left as an empty folder on the internal disk: Refresh names the library as
// gone rather than as an empty one, the earlier "Published" line goes, and Publish is disabled,
// so nothing is written there. Plugged in again, the stick's package is listed.
TEST(SilentLibrary, ALibraryOnAPulledStickIsNamedAsGoneAndReceivesNothing)
{
    FatMount stick;
    if (!stick.whyNot().isEmpty())
        GTEST_SKIP() << "No FAT file system to pull: " << stick.whyNot().toStdString();
    VantorStore store(std::nullopt);
    StitchDocument* design = approvedHoodie(store, QStringLiteral("Approved"));
    ASSERT_NE(design, nullptr);
    const QString gone = QStringLiteral("\u201C%1\u201D is not available: the disk or share it is on is not connected. Connect it and "
                                        "try again.")
                             .arg(stick.path());
    const QByteArray earlierEntry = QByteArray(R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"stick","path":")")
        + QFile::encodeName(stick.path()) + QByteArray(R"("}])");
    struct Case {
        const char* what;
        bool recorded;
    };
    for (const Case& k : {Case{"chosen in this version", true}, Case{"remembered by an earlier version", false}}) {
        SCOPED_TRACE(k.what);
        QSettings().clear();
        {
            QSettings defaults;
            if (k.recorded)
                SharedLibraryPreferences::remember(QUrl::fromLocalFile(stick.path()), defaults);
            else
                defaults.setValue(SharedLibraryPreferences::key, earlierEntry);
        }
        SharedLibraryView sheet(design, &store, SharedLibraryController::Services::standard());
        sheet.show();
        SharedLibraryController& c = *sheet.controller();
        const auto settled = [&] { return QTest::qWaitFor([&] { return !c.isLoading() && !c.isReviewing(); }, TestWaiting::generousMS); };
        ASSERT_TRUE(settled());
        ASSERT_TRUE(c.location().has_value());
        EXPECT_EQ(c.location()->mountPoint.isEmpty(), !k.recorded);
        if (sheet.acknowledgeBox()->isVisibleTo(&sheet))
            sheet.acknowledgeBox()->click();
        ASSERT_TRUE(sheet.publishButton()->isEnabled()) << c.reviewError().value_or(c.issue().value_or(QString())).toStdString();
        sheet.publishButton()->click();
        ASSERT_TRUE(settled());
        ASSERT_EQ(c.result().entries.size(), 1) << c.issue().value_or(QString()).toStdString();
        EXPECT_TRUE(sheet.messageLabel()->isVisibleTo(&sheet));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                QSettings defaults;
                return SharedLibraryPreferences::load(defaults).value(0).mountPoint == stick.path();
            },
            TestWaiting::generousMS));

        ASSERT_TRUE(stick.pull());
        sheet.refreshButton()->click();
        ASSERT_TRUE(settled());
        EXPECT_EQ(sheet.issueLabel()->text(), gone);
        EXPECT_TRUE(sheet.issueLabel()->isVisibleTo(&sheet));
        EXPECT_FALSE(sheet.messageLabel()->isVisibleTo(&sheet));
        EXPECT_FALSE(c.message().has_value());
        EXPECT_TRUE(c.result().entries.isEmpty());
        EXPECT_FALSE(sheet.publishButton()->isEnabled());
        c.publish(); // what a press would do, were it offered
        ASSERT_TRUE(settled());
        EXPECT_EQ(sheet.issueLabel()->text(), gone);
        EXPECT_TRUE(QDir(stick.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
            << "written under the bare mount point";

        ASSERT_TRUE(stick.plugIn());
        sheet.refreshButton()->click();
        ASSERT_TRUE(settled());
        EXPECT_FALSE(c.issue().has_value()) << c.issue()->toStdString();
        EXPECT_EQ(c.result().entries.size(), 1);
        // The version is listed now; the next case publishes it again into an empty stick.
        ByteNamedFiles::clear(QFile::encodeName(stick.path()));
    }
    QSettings().clear();
}

// Answers the save panel with one location, and says whether it was asked.
class AnsweringPanel : public FilePanel {
public:
    explicit AnsweringPanel(QUrl answer) : m_answer(std::move(answer)) {}
    std::optional<QUrl> chooseSaveDestination(const SavePanelRequest&) override
    {
        asked = true;
        return m_answer;
    }
    bool asked = false;

private:
    QUrl m_answer;
};

// A flow started into a chosen folder: whether the folder has been chosen, and, once the flow
// has ended, the sentence it showed (empty: written).
struct Flow {
    std::function<bool()> chosen;
    std::function<std::optional<QString>()> ended;
};

// The user chooses a folder on the stick, on it or through a link in the home folder (`~/stick`
// leading to its mount point), while the stick is there. The write waits behind other work of
// the disk it was chosen on, and the stick is pulled meanwhile: the link then leads to the bare
// mount point on the internal disk, or nowhere once the desktop has removed that folder. Neither
// a package, a batch nor a library (chosen, then published into) lands there or beside the
// link; each says the stick is not connected. Plugged in again, the same choice writes onto it.
TEST(PulledStick, AFolderChosenBeforeTheStickWentReceivesNothing)
{
    FatMount stick;
    if (!stick.whyNot().isEmpty())
        GTEST_SKIP() << "No FAT file system to pull: " << stick.whyNot().toStdString();
    const LinkToStick linked(stick);
    ASSERT_TRUE(linked.made);
    const QString& link = linked.link;
    const QTemporaryDir& home = linked.home;
    QSettings().clear();
    VantorStore store(std::nullopt);
    StitchDocument* design = approvedHoodie(store, QStringLiteral("Approved"));
    ASSERT_NE(design, nullptr);
    const QSet<QString> acknowledged = ExportPipeline::review(design->name(), design->stitches().toList(),
                                                              design->machineSettings(), design->exportPolicy())
                                           .requiredAcknowledgments();
    QUrl libraryFolder;
    SharedLibraryController::Services services = SharedLibraryController::Services::standard();
    services.chooseFolder = [&libraryFolder] { return std::optional<QUrl>(libraryFolder); };
    SharedLibraryController library(design, &store, services);
    library.appear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !library.isLoading() && !library.isReviewing(); }, TestWaiting::generousMS));
    ASSERT_TRUE(library.revision().has_value());

    QObject context;
    const auto exported = [](const std::shared_ptr<AnsweringPanel>& panel) {
        auto outcome = std::make_shared<std::optional<ExportOutcome>>();
        ExportCompletion done = [outcome](const ExportOutcome& o) { *outcome = o; };
        Flow flow{[panel] { return panel->asked; },
                  [outcome]() -> std::optional<QString> {
                      if (!*outcome)
                          return std::nullopt;
                      return (*outcome)->errorMessage.value_or(QString());
                  }};
        return std::make_pair(std::move(done), std::move(flow));
    };
    struct Case {
        const char* what;
        std::function<Flow(const QString& folder)> start;
        QString written; // its entry on the stick
    };
    const QList<Case> cases{
        {"a package",
         [&](const QString& folder) {
             auto panel = std::make_shared<AnsweringPanel>(QUrl::fromLocalFile(folder + QStringLiteral("/Hoodie.corvelloexport")));
             auto [done, flow] = exported(panel);
             ValidatedExport::perform(*design, acknowledged, panel, &context, std::move(done));
             return flow;
         },
         QStringLiteral("Hoodie.corvelloexport")},
        {"a batch",
         [&](const QString& folder) {
             auto panel = std::make_shared<AnsweringPanel>(QUrl::fromLocalFile(folder + QStringLiteral("/Production batch")));
             auto [done, flow] = exported(panel);
             BatchExportPipeline::performBatchValidatedExport({BatchProductionSnapshot::capture(*design)}, true, panel, &context,
                                                              std::move(done));
             return flow;
         },
         QStringLiteral("Production batch")},
        {"a library",
         [&](const QString& folder) {
             libraryFolder = QUrl::fromLocalFile(folder);
             library.chooseFolder();
             return Flow{[] { return true; }, [&library]() -> std::optional<QString> {
                             if (library.isLoading() || library.isReviewing())
                                 return std::nullopt;
                             if (library.issue())
                                 return *library.issue();
                             if (library.message())
                                 return QString();
                             library.setAcknowledged(true);
                             library.publish(); // into the folder chosen
                             return std::nullopt;
                         }};
         },
         library.revision()->contentHash + QStringLiteral(".corvelloexport")},
    };
    const QString gone = QStringLiteral("\u201C%1\u201D is not available: the disk or share it is on is not connected. "
                                        "Connect it and try again.")
                             .arg(stick.path());
    for (const Case& c : cases) {
        for (const QString& chosen : {link, stick.path()}) {
            for (const bool removed : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + " in " + chosen.toStdString() + (removed ? ", mount point removed" : ""));
                // The disk's threads are busy with other work until the stick has gone.
                QSemaphore diskBusy;
                for (int i = 0; i < MediaWork::threadsPerMedium; ++i)
                    MediaWork::start(chosen, [&diskBusy] { diskBusy.acquire(); });
                const Flow flow = c.start(chosen);
                const bool wasChosen = QTest::qWaitFor(flow.chosen, TestWaiting::generousMS);
                const bool pulled = stick.pull();
                const bool mountPointRemoved = pulled && removed && QDir().rmdir(stick.path());
                diskBusy.release(MediaWork::threadsPerMedium);
                ASSERT_TRUE(wasChosen && pulled && mountPointRemoved == removed);
                ASSERT_TRUE(QTest::qWaitFor([&] { return flow.ended().has_value(); }, TestWaiting::generousMS));
                EXPECT_EQ(flow.ended().value_or(QString()).toStdString(), gone.toStdString());
                EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                          QStringList{QStringLiteral("stick")});
                EXPECT_EQ(QDir(stick.path()).exists(), !removed);
                EXPECT_TRUE(QDir(stick.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
                    << "written under the bare mount point";
                if (removed) {
                    ASSERT_TRUE(QDir().mkdir(stick.path()));
                }
                ASSERT_TRUE(stick.plugIn());
            }
        }
        EXPECT_FALSE(QFileInfo::exists(stick.filePath(c.written)));
        const Flow flow = c.start(link);
        ASSERT_TRUE(QTest::qWaitFor([&] { return flow.ended().has_value(); }, TestWaiting::generousMS));
        EXPECT_EQ(flow.ended().value_or(QString()).toStdString(), "");
        EXPECT_TRUE(QFileInfo(stick.filePath(c.written)).isDir());
    }
    QSettings().clear();
}

// Runs an export flow with Qt's own save panel to its end: what it came to.
ExportOutcome exportedThroughThePanel(const std::function<void(std::shared_ptr<FilePanel>, ExportCompletion)>& start)
{
    std::optional<ExportOutcome> outcome;
    start(std::make_shared<QtFilePanel>(), [&outcome](const ExportOutcome& o) { outcome = o; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, TestWaiting::generousMS));
    return outcome.value_or(ExportOutcome{false, QStringLiteral("(no end)"), std::nullopt});
}

// Saves the design as a new file (Save As) through the store's panel, to its end: the sentence
// the store showed, empty when it was saved.
QString savedAs(VantorStore& store, StitchDocument* design)
{
    store.setErrorMessage(std::nullopt);
    store.save(design, true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !store.isSaving(design); }, TestWaiting::generousMS));
    return store.errorMessage().value_or(QString());
}

// Runs `answer` on the next file dialog once it shows.
void answerNextDialog(const std::function<void(QFileDialog*)>& answer)
{
    QTimer::singleShot(10, [answer] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible())
                return answer(dialog);
        answerNextDialog(answer);
    });
}

// Answers the next file dialog as a user does: goes into `folder` while the stick is there,
// sees it pulled while the dialog is still open (its mount point stays, a bare folder), and
// presses Save with `name`. `plugInFirst`: the stick comes only while the dialog is open.
void chooseWhileTheStickGoes(FatMount& stick, const QString& folder, const QString& name, bool plugInFirst, bool* pulled)
{
    answerNextDialog([&stick, folder, name, plugInFirst, pulled](QFileDialog* dialog) {
        if (plugInFirst && !stick.plugIn())
            return dialog->reject();
        dialog->setDirectory(folder);
        QCoreApplication::processEvents();
        *pulled = stick.pull();
        dialog->selectFile(name);
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

// The user goes into the stick in the save panel, directly or through `~/stick`, and the stick
// is pulled while the panel is still open; its mount point stays as a bare folder (a mount point
// of fstab, a folder the user made to mount into), and the user presses Save. Neither a package,
// a batch nor a Save As lands on the disk beneath; each says the stick is not connected. The
// same when the stick was plugged in only after the panel opened.
TEST(PulledStick, AStickPulledWithThePanelOpenReceivesNothing)
{
    FatMount stick;
    if (!stick.whyNot().isEmpty())
        GTEST_SKIP() << "No FAT file system to pull: " << stick.whyNot().toStdString();
    const LinkToStick linked(stick);
    ASSERT_TRUE(linked.made);
    QSettings().clear();
    VantorStore store(std::nullopt);
    store.setFilePanel(std::make_shared<QtDocumentFilePanel>());
    StitchDocument* design = approvedHoodie(store, QStringLiteral("Approved"));
    ASSERT_NE(design, nullptr);
    const QSet<QString> acknowledged = ExportPipeline::review(design->name(), design->stitches().toList(),
                                                              design->machineSettings(), design->exportPolicy())
                                           .requiredAcknowledgments();
    const QString gone = QStringLiteral("\u201C%1\u201D is not available: the disk or share it is on is not connected. "
                                        "Connect it and try again.")
                             .arg(stick.path());
    QObject context;
    // Each flow runs to its end and gives the sentence it showed (empty: written).
    const auto exported = [](const std::function<void(std::shared_ptr<FilePanel>, ExportCompletion)>& start) {
        return exportedThroughThePanel(start).errorMessage.value_or(QString());
    };
    struct Case {
        const char* what;
        QString name;
        std::function<QString()> run;
        QString refusal;
    };
    const QList<Case> cases{
        {"a package", QStringLiteral("Hoodie.corvelloexport"),
         [&] {
             return exported([&](std::shared_ptr<FilePanel> panel, ExportCompletion done) {
                 ValidatedExport::perform(*design, acknowledged, std::move(panel), &context, std::move(done));
             });
         },
         gone},
        {"a batch", QStringLiteral("Production batch"),
         [&] {
             return exported([&](std::shared_ptr<FilePanel> panel, ExportCompletion done) {
                 BatchExportPipeline::performBatchValidatedExport({BatchProductionSnapshot::capture(*design)}, true,
                                                                  std::move(panel), &context, std::move(done));
             });
         },
         gone},
        {"a Save As", QStringLiteral("Hoodie.corvelloproject"),
         [&] { return savedAs(store, design); },
         QStringLiteral("\u201CHoodie.corvelloproject\u201D could not be saved: its drive or folder is no longer available. "
                        "Connect the drive again, or use Save As to keep your edits elsewhere.")},
    };
    for (const Case& c : cases) {
        for (const QString& folder : {linked.link, stick.path()}) {
            for (const bool plugInFirst : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + " in " + folder.toStdString() + (plugInFirst ? ", plugged in with the panel open" : ""));
                if (plugInFirst) {
                    ASSERT_TRUE(stick.pull());
                }
                bool pulled = false;
                chooseWhileTheStickGoes(stick, folder, c.name, plugInFirst, &pulled);
                const QString said = c.run();
                ASSERT_TRUE(pulled);
                EXPECT_EQ(said.toStdString(), c.refusal.toStdString());
                EXPECT_TRUE(QDir(stick.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
                    << "written under the bare mount point";
                EXPECT_EQ(QDir(linked.home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                          QStringList{QStringLiteral("stick")});
                ASSERT_TRUE(stick.plugIn());
            }
        }
    }
    // With the stick there all along, the panel's choice is written onto it.
    answerNextDialog([&linked](QFileDialog* dialog) {
        dialog->setDirectory(linked.link);
        dialog->selectFile(QStringLiteral("Hoodie.corvelloexport"));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    EXPECT_EQ(cases.first().run().toStdString(), "");
    EXPECT_TRUE(QFileInfo(stick.filePath(QStringLiteral("Hoodie.corvelloexport"))).isDir());
    QSettings().clear();
}

// The user goes into the stick in the library's folder chooser, directly or through `~/stick`,
// and the stick is pulled while the chooser is still open; its mount point stays as a bare
// folder (a mount point of fstab, a folder the user made to mount into), and the user accepts
// it. The library is not remembered on the disk beneath: the sheet says the stick is not
// connected. Chosen with the stick there, the library is remembered on the stick.
TEST(PulledStick, ALibraryChosenWhileItsStickIsPulledIsRefused)
{
    FatMount stick;
    if (!stick.whyNot().isEmpty())
        GTEST_SKIP() << "No FAT file system to pull: " << stick.whyNot().toStdString();
    const LinkToStick linked(stick);
    ASSERT_TRUE(linked.made);
    QSettings().clear();
    StitchDocument document(QUuid::createUuid(), QStringLiteral("Design"), {});
    SharedLibraryView sheet(&document, nullptr);
    sheet.show();
    SharedLibraryController& c = *sheet.controller();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.isLoading(); }, TestWaiting::generousMS));
    const QString gone = MountTable::MediumGoneError(stick.path()).message();
    const auto choose = [&](const QString& folder, bool pullWhileOpen) {
        bool pulled = false;
        answerNextDialog([&stick, folder, pullWhileOpen, &pulled](QFileDialog* dialog) {
            dialog->setDirectory(folder);
            QCoreApplication::processEvents();
            if (pullWhileOpen)
                pulled = stick.pull();
            QMetaObject::invokeMethod(dialog, "accept");
        });
        sheet.chooseButton()->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !c.isLoading(); }, TestWaiting::generousMS));
        return pulled == pullWhileOpen;
    };
    for (const QString& folder : {linked.link, stick.path()}) {
        SCOPED_TRACE(folder.toStdString());
        ASSERT_TRUE(choose(folder, true));
        EXPECT_EQ(c.issue().value_or(QString()).toStdString(), gone.toStdString());
        EXPECT_TRUE(c.locations().isEmpty());
        QSettings defaults;
        EXPECT_TRUE(SharedLibraryPreferences::load(defaults).isEmpty());
        ASSERT_TRUE(stick.plugIn());
    }
    // With the stick there all along, the library is remembered on it.
    ASSERT_TRUE(choose(linked.link, false));
    EXPECT_FALSE(c.issue().has_value()) << c.issue()->toStdString();
    ASSERT_EQ(c.locations().size(), 1);
    EXPECT_EQ(c.locations().first().path, stick.path());
    EXPECT_EQ(c.locations().first().mountPoint, stick.path());
    QSettings().clear();
}

// A library the previous version remembered (no medium recorded) at a folder where a stick is
// mounted by hand or by a FUSE tool (no line in fstab, outside the removable-media folders).
// The first scan or publication that reads it on the stick records the stick as its medium;
// once the stick is pulled, and the previous version has put a package on the bare mount point
// meanwhile, neither a scan nor a publication takes the bare folder: each names the stick as not
// connected, and nothing is written there.
TEST(PulledStick, ALibraryOfThePreviousVersionFoundOnItsStickIsHeldToIt)
{
    FatMount stick;
    if (!stick.whyNot().isEmpty())
        GTEST_SKIP() << "No FAT file system to pull: " << stick.whyNot().toStdString();
    VantorStore store(std::nullopt);
    StitchDocument* design = approvedHoodie(store, QStringLiteral("Approved"));
    ASSERT_NE(design, nullptr);
    const ProjectRevision approved = design->revisions().last();
    const QSet<QString> acknowledged = SharedLibraryService::review(approved).requiredAcknowledgments();
    const SharedLibraryController::Services services = SharedLibraryController::Services::standard();
    const QString gone = MountTable::MediumGoneError(stick.path()).message();
    const QString planted = stick.filePath(QString(64, QLatin1Char('0')) + QStringLiteral(".corvelloexport"));
    const auto stickEntries = [&] {
        return QDir(stick.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    for (const bool publishedFirst : {true, false}) {
        SCOPED_TRACE(publishedFirst ? "published to first" : "scanned first");
        SharedLibraryLocation previous;
        previous.path = stick.path();
        previous.name = QStringLiteral("stick");
        {
            JsonWriter w;
            w.array(QList<SharedLibraryLocation>{previous});
            QSettings().setValue(SharedLibraryPreferences::key, w.bytes());
        }
        if (publishedFirst)
            services.publish(approved, previous, acknowledged);
        else
            EXPECT_TRUE(services.scan(previous, {}).entries.isEmpty());
        // Recorded on the main thread, once it gets to it.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                QSettings defaults;
                return SharedLibraryPreferences::load(defaults).value(0).mountPoint == stick.path();
            },
            TestWaiting::generousMS));

        ASSERT_TRUE(stick.pull());
        ASSERT_TRUE(QDir().mkdir(planted));
        // The location as the window loaded it before the medium was recorded.
        EXPECT_EQ(thrownMessage([&] { services.scan(previous, {}); }).toStdString(), gone.toStdString());
        EXPECT_EQ(thrownMessage([&] { services.publish(approved, previous, acknowledged); }).toStdString(), gone.toStdString());
        EXPECT_EQ(stickEntries(), QStringList{QFileInfo(planted).fileName()}) << "published onto the disk beneath the stick";
        ASSERT_TRUE(QDir().rmdir(planted));
        ASSERT_TRUE(stick.plugIn());
        for (const QString& entry : stickEntries())
            ASSERT_TRUE(QDir(stick.filePath(entry)).removeRecursively());
    }
    QSettings().clear();
}

// Whether a look at `path` now waits on its medium, rather than being answered from what the
// kernel remembers of it (a FUSE mount answers a look-up from what it learned in the last
// second). The look that waits is left to end once the medium answers.
bool looksWait(const QString& path)
{
    const auto done = std::make_shared<std::atomic_bool>(false);
    std::thread([done, bytes = QFile::encodeName(path)] {
        struct stat status {};
        ::stat(bytes.constData(), &status);
        *done = true;
    }).detach();
    QDeadlineTimer waiting(200);
    while (!*done && !waiting.hasExpired())
        QThread::msleep(5);
    return !*done;
}

// A design saved onto a stick and exported there: both panels remember the stick. The stick
// then stops answering (its driver stopped, not gone). The export panel and Save As each open at
// once in the next folder that answers (beside the design is on the stick too: the home folder),
// with the stick's folder in the panel's list to go back to; the window never waits for the
// stick (which the stopped stick's watchdog would have to resume).
TEST(HungStick, APanelWhoseFolderIsOnAStoppedStickOpensAtOnceElsewhere)
{
    FatMount stick;
    if (!stick.whyNot().isEmpty())
        GTEST_SKIP() << "No FAT file system to stop: " << stick.whyNot().toStdString();
    QSettings().clear();
    VantorStore store(std::nullopt);
    store.setFilePanel(std::make_shared<QtDocumentFilePanel>());
    StitchDocument* design = approvedHoodie(store, QStringLiteral("Approved"));
    ASSERT_NE(design, nullptr);
    const QSet<QString> acknowledged = ExportPipeline::review(design->name(), design->stitches().toList(),
                                                              design->machineSettings(), design->exportPolicy())
                                           .requiredAcknowledgments();
    QObject context;
    const auto exportOnce = [&] {
        return exportedThroughThePanel([&](std::shared_ptr<FilePanel> panel, ExportCompletion done) {
            ValidatedExport::perform(*design, acknowledged, std::move(panel), &context, std::move(done));
        });
    };
    const auto saveAs = [&] { return savedAs(store, design); };
    const auto answerOnTheStick = [&stick](const QString& name) {
        answerNextDialog([&stick, name](QFileDialog* dialog) {
            dialog->setDirectory(stick.path());
            dialog->selectFile(name);
            QMetaObject::invokeMethod(dialog, "accept");
        });
    };
    answerOnTheStick(QStringLiteral("Hoodie.corvelloproject"));
    ASSERT_EQ(saveAs().toStdString(), "");
    answerOnTheStick(QStringLiteral("Hoodie.corvelloexport"));
    ASSERT_TRUE(exportOnce().written);
    ASSERT_TRUE(QFileInfo(stick.filePath(QStringLiteral("Hoodie.corvelloproject"))).isFile());

    const pid_t daemon = stick.daemon();
    ASSERT_GT(daemon, 0);
    StoppedStick stopped(daemon);
    ASSERT_TRUE(stopped.stopped);
    ASSERT_TRUE(QTest::qWaitFor([&] { return looksWait(stick.path()); }, TestWaiting::generousMS));
    struct Shown {
        QString folder;
        QStringList offered;
    };
    const auto openAndLeave = [](Shown* shown) {
        answerNextDialog([shown](QFileDialog* dialog) {
            shown->folder = dialog->directory().absolutePath();
            shown->offered = dialog->history();
            dialog->reject();
        });
    };
    // How long the window's event loop went without turning, for the report; no time is asserted.
    QElapsedTimer sinceTick;
    qint64 longestGapMS = 0;
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] { longestGapMS = std::max(longestGapMS, sinceTick.restart()); });
    sinceTick.start();
    ticks.start();
    Shown exportPanel;
    Shown saveAsPanel;
    openAndLeave(&exportPanel);
    EXPECT_FALSE(exportOnce().errorMessage.has_value());
    openAndLeave(&saveAsPanel);
    EXPECT_EQ(saveAs().toStdString(), "");
    ticks.stop();
    EXPECT_FALSE(stopped.hadToResume) << "the window waited for the stick";
    for (const Shown* shown : {&exportPanel, &saveAsPanel}) {
        EXPECT_EQ(shown->folder, QDir::homePath());
        EXPECT_TRUE(shown->offered.contains(stick.path())) << shown->offered.join(QLatin1Char(' ')).toStdString();
    }
    std::cout << "The window's longest wait while the panels opened: " << longestGapMS << " ms\n";
    stopped.resume();
    QSettings().clear();
}

} // namespace silent_library_tests
