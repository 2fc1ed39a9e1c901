#include <gtest/gtest.h>

#include <deque>

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QSettings>
#include <QTemporaryDir>

#include "App/AlertPresenter.h"
#include "App/RecoveryStore.h"
#include "App/VantorStore.h"
#include "Application/QuitGuard.h"
#include "Document/StitchDocument.h"
#include "Support/LockHolder.h"
#include "ProductionWindows/ProductionWorkspaceView.h"
#include "SharedViews/SheetPresenter.h"
#include "Support/QtPrinters.h"

namespace {

// One scripted design. The tables fill it by position, in the order dirty, hasFile, saveSucceeds,
// saves, so a field added or moved here silently changes the meaning of the rows below.
struct FakeDocument {
    bool dirty = false;
    bool hasFile = true;
    bool saveSucceeds = true;
    int saves = 0;
};

// Stands in for the open designs. Flushing and saving touch no disk: they return the scripted
// result and count the calls, which is how a test sees what the guard did besides its reply.
class FakeDocuments : public QuitGuard::Documents {
public:
    bool flushRecovery() override
    {
        // Counted before the result is known, so a failed flush counts as well.
        ++flushes;
        return flushSucceeds;
    }
    std::optional<QString> recoveryError() const override { return error; }
    qsizetype count() const override { return qsizetype(docs.size()); }
    // A design without a file needs saving even when it is not dirty: one with dirty false and
    // hasFile false gives true.
    bool needsSaving(qsizetype i) const override { return docs[size_t(i)].dirty || !docs[size_t(i)].hasFile; }
    bool save(qsizetype i) override
    {
        FakeDocument& d = docs[size_t(i)];
        ++d.saves;
        // A failed save leaves the design dirty. A successful one does not set hasFile, so a
        // design without a file still reports that it needs saving; the guard has to go by the
        // value returned here.
        if (d.saveSucceeds)
            d.dirty = false;
        return d.saveSucceeds;
    }

    // A settled sheet has closed and is no longer listed.
    QList<SheetWork*> openSheets() override { return sheets; }

    bool flushSucceeds = true;
    int flushes = 0;
    // Not owned; listed with the sheet on top first. openSheets returns the list by value, so a
    // sheet removing itself while it is settled does not disturb a copy the guard may be walking.
    QList<SheetWork*> sheets;
    // No value and an empty string are different cases: the first gives the guard's own wording,
    // the second is shown as an empty text.
    std::optional<QString> error;
    std::vector<FakeDocument> docs;
};

// Answers alerts without showing them. An answer is the index of a button in the alert, or -1 for
// an alert closed without choosing one.
class FakePrompt : public AlertPresenter {
public:
    int run(const Alert& alert) override
    {
        alerts.push_back(alert);
        // Scripted answers are used up first; after that the fixed answer is given as often as
        // asked, so a question too many still gets a reply and shows up in the count of alerts.
        if (!answers.empty()) {
            const int next = answers.front();
            answers.pop_front();
            return next;
        }
        return answer;
    }
    int answer = 0;
    std::deque<int> answers; // answered in turn before `answer`
    std::vector<Alert> alerts;
};

} // namespace

// Each row runs the guard on fresh fakes with no sheets and no packages, so the one question
// possible here is the one about a failed flush.
TEST(QuitGuard, DecisionTable)
{
    using R = QuitGuard::Reply;
    struct Case {
        const char* what;
        bool flushSucceeds;
        int answer;                          // 0 "Save All and Quit", 1 "Cancel", -1 dismissed
        std::vector<FakeDocument> docs;
        R reply;
        std::vector<int> savesAfter;         // saves per document
        bool asked;
    };
    const FakeDocument dirty{true, true, true, 0};
    const FakeDocument clean{false, true, true, 0};
    const FakeDocument neverSaved{false, false, true, 0};
    // Its save returns false, as when the user cancels the panel that asks for a file name.
    const FakeDocument cancelledPanel{false, false, false, 0};
    // In the last row the first design is saved, the second is tried and fails, and the third is
    // not reached: saves are 1, 1, 0 and the reply is cancel. Saving goes in list order and stops
    // at the first failure.
    const Case cases[] = {
        {"flushed: quits without a question, unsaved or not", true, 0, {dirty, neverSaved}, R::terminateNow, {0, 0}, false},
        {"flush failed, user cancels: nothing saved", false, 1, {dirty}, R::cancel, {0}, true},
        {"flush failed, alert dismissed otherwise", false, -1, {dirty}, R::cancel, {0}, true},
        {"save all with only clean filed documents saves nothing", false, 0, {clean, clean}, R::terminateNow, {0, 0}, true},
        {"save all saves dirty and never-saved documents", false, 0, {dirty, clean, neverSaved}, R::terminateNow, {1, 0, 1}, true},
        {"a cancelled panel stops and keeps earlier saves", false, 0, {dirty, cancelledPanel, dirty}, R::cancel, {1, 1, 0}, true},
    };
    for (const Case& c : cases) {
        FakeDocuments docs;
        docs.flushSucceeds = c.flushSucceeds;
        docs.docs = c.docs;
        FakePrompt prompt;
        prompt.answer = c.answer;
        EXPECT_EQ(QuitGuard::decide(&docs, prompt), c.reply) << c.what;
        // One flush in every row: saving the designs after a failed flush does not lead to another
        // attempt.
        EXPECT_EQ(docs.flushes, 1) << c.what;
        EXPECT_EQ(prompt.alerts.size(), c.asked ? 1u : 0u) << c.what;
        // The loop runs over the expected counts, so a row must give one number per design or the
        // remaining designs go unchecked.
        for (size_t i = 0; i < c.savesAfter.size(); ++i)
            EXPECT_EQ(docs.docs[i].saves, c.savesAfter[i]) << c.what << " document " << i;
    }
}

// A package being written is asked about once the designs are safe in recovery: turned down,
// the program goes on; agreed, quitting goes on as without it.
TEST(QuitGuard, PackagesBeingWrittenAreAskedAboutFirst)
{
    using R = QuitGuard::Reply;
    const QList<PackageWritesUnderWay::Write> writes{{QStringLiteral("Hoodie"), QStringLiteral("/media/stick/Hoodie.corvelloexport")}};
    const struct Case {
        const char* what;
        int answer;
        R reply;
    } cases[] = {
        {"Quit Anyway", 0, R::terminateNow},
        {"Cancel", 1, R::cancel},
        {"dismissed otherwise", -1, R::cancel},
    };
    for (const Case& c : cases) {
        FakeDocuments docs;
        // The design is dirty on purpose: with the flush successful it raises no question of its
        // own, so the single alert must be the one about the package.
        docs.docs = {FakeDocument{true, true, true, 0}};
        FakePrompt prompt;
        prompt.answer = c.answer;
        EXPECT_EQ(QuitGuard::decide(&docs, prompt, writes), c.reply) << c.what;
        EXPECT_EQ(docs.flushes, 1) << c.what;
        // Must stop the test when it fails, as the next check reads the first alert.
        ASSERT_EQ(prompt.alerts.size(), 1u) << c.what;
        EXPECT_EQ(prompt.alerts[0].messageText, QStringLiteral("A production package is still being written"));
    }
    FakePrompt none;
    EXPECT_EQ(QuitGuard::decide(nullptr, none, writes), R::terminateNow) << "no window shown yet: nothing to ask";
    EXPECT_TRUE(none.alerts.empty());
}

TEST(QuitGuard, PackagesBeingWrittenAlertTexts)
{
    // One write gives the singular heading and "it"; two or more put the number in the heading and
    // say "them". Each write takes a line with its name and destination, and a blank line sets off
    // the advice.
    const Alert one = QuitGuard::unfinishedPackagesAlert({{QStringLiteral("Hoodie"), QStringLiteral("/media/stick/Hoodie.corvelloexport")}});
    EXPECT_EQ(one.messageText, QStringLiteral("A production package is still being written"));
    EXPECT_EQ(one.informativeText,
              QStringLiteral("\u201CHoodie\u201D to /media/stick/Hoodie.corvelloexport\n\nQuitting now leaves it unfinished: export or "
                             "publish it again later.\nYour open designs are kept and open again at the next start."));
    EXPECT_EQ(one.buttons, QStringList({"Quit Anyway", "Cancel"}));
    const Alert two = QuitGuard::unfinishedPackagesAlert(
        {{QStringLiteral("Hoodie"), QStringLiteral("/media/stick/Hoodie.corvelloexport")},
         {QStringLiteral("Spring order"), QStringLiteral("/media/stick/Library")}});
    EXPECT_EQ(two.messageText, QStringLiteral("2 production packages are still being written"));
    EXPECT_TRUE(two.informativeText.startsWith(
        QStringLiteral("\u201CHoodie\u201D to /media/stick/Hoodie.corvelloexport\n\u201CSpring order\u201D to /media/stick/Library\n\n"
                       "Quitting now leaves them unfinished")))
        << two.informativeText.toStdString();
}

TEST(QuitGuard, NoStoreQuitsAtOnce)
{
    FakePrompt prompt;
    // A null pointer is a valid argument and means there is nothing to keep; the guard returns
    // before it reaches the prompt.
    EXPECT_EQ(QuitGuard::decide(nullptr, prompt), QuitGuard::Reply::terminateNow);
    EXPECT_TRUE(prompt.alerts.empty());
}

TEST(QuitGuard, AlertTexts)
{
    // There are no designs in this fake, yet a failed flush still asks. The same prompt serves
    // three runs, so its alerts add up: index 0 is without an error, 1 with an empty one, 2 with a
    // text.
    FakeDocuments docs;
    docs.flushSucceeds = false;
    FakePrompt prompt;
    prompt.answer = 1;
    QuitGuard::decide(&docs, prompt);
    docs.error = QString();
    QuitGuard::decide(&docs, prompt);
    docs.error = QStringLiteral("Autosave could not complete: disk full.");
    QuitGuard::decide(&docs, prompt);
    ASSERT_EQ(prompt.alerts.size(), 3u);
    EXPECT_EQ(prompt.alerts[0].messageText, QStringLiteral("Recovery could not be saved"));
    EXPECT_EQ(prompt.alerts[0].informativeText, QStringLiteral("Save open designs before quitting."));
    EXPECT_EQ(prompt.alerts[1].informativeText, QString()) << "an empty error is still shown as it is";
    EXPECT_EQ(prompt.alerts[2].informativeText, QStringLiteral("Autosave could not complete: disk full."));
    EXPECT_EQ(prompt.alerts[0].buttons, QStringList({"Save All and Quit", "Cancel"}));
}

// A recovery folder another process owns holds none of this store's work: quitting does not
// take it for safe, but asks, naming the folder's owner, and "Cancel" keeps every design.
TEST(QuitGuard, ASessionOwnedByAnotherProcessIsNotTrusted)
{
    // Declared before the holder and the store, so the folder is removed after both are gone.
    QTemporaryDir folder;
    LockHolder holder;
    QString why;
    // Without a second process holding the lock there is nothing to test, so the test is skipped
    // with the reason instead of failing.
    if (!holder.start(folder.path(), RecoveryStore::lockFileName, &why))
        GTEST_SKIP() << why.toStdString();
    // Cleared here as well as at the end, because a failed assertion returns early and would leave
    // its settings to the next test.
    QSettings().clear();
    VantorStore store(folder.path());
    StitchDocument* unsaved = store.newDocument();
    QuitGuard::StoreDocuments documents(store);
    FakePrompt prompt;
    prompt.answer = 1;
    EXPECT_EQ(QuitGuard::decide(&documents, prompt), QuitGuard::Reply::cancel);
    ASSERT_EQ(prompt.alerts.size(), 1u);
    EXPECT_EQ(prompt.alerts[0].messageText, QStringLiteral("Recovery could not be saved"));
    EXPECT_TRUE(prompt.alerts[0].informativeText.contains(RecoveryStore::ownedElsewhereMessage(folder.path())))
        << prompt.alerts[0].informativeText.toStdString();
    // The new design and the one the store already held: cancelling closes neither.
    EXPECT_EQ(store.documents().size(), 2);
    EXPECT_TRUE(unsaved->isDirty() || !unsaved->fileURL());
    // The folder must hold the other process's lock file and nothing more, so the store wrote
    // nothing into it. Hidden entries are listed too, or a file with a dot name would go
    // unnoticed.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{RecoveryStore::lockFileName});
    QSettings().clear();
}

namespace {

// A sheet as the guard sees it: work held, the question its Escape asks, and what became of
// each answer. Applying may hand work to the sheet under it, as a sew-out entry does.
class FakeSheet : public SheetWork {
public:
    FakeSheet(FakeDocuments& docs, QString title, bool work) : m_docs(docs), name(std::move(title)), holdsWork(work) {}

    std::optional<Alert> unappliedWork() const override
    {
        if (!holdsWork)
            return std::nullopt;
        // The order of the buttons fixes the numbers used in the tables: 0 Apply, 1 Cancel, 2
        // Discard.
        return Alert{QStringLiteral("Apply the work of %1?").arg(name), QString(),
                     {QStringLiteral("Apply"), QStringLiteral("Cancel"), QStringLiteral("Discard")}};
    }
    // Receives the text of the chosen button, not its index. Any text other than Apply or Discard
    // keeps the sheet open with its work.
    Outcome settle(const QString& choice) override
    {
        choices.append(choice);
        if (choice != QLatin1String("Apply") && choice != QLatin1String("Discard"))
            return Outcome::kept;
        m_docs.sheets.removeAll(this);
        if (choice == QLatin1String("Discard"))
            return Outcome::dropped;
        // The sheet below gains work at this moment, so whether it holds any can be known only
        // after the one above has been settled.
        if (under)
            under->holdsWork = true;
        return Outcome::applied;
    }
    void keepForEnding() override {}

private:
    // A reference, so the documents must outlive the sheet; the test declares them first.
    FakeDocuments& m_docs;

public:
    QString name;
    bool holdsWork;
    FakeSheet* under = nullptr;
    QStringList choices;
};

// Work held in an open sheet lives in no design, so recovery cannot keep it: each sheet that
// holds some is asked its own question, the last shown first, what it applied is made safe in
// recovery again, and Cancel keeps the program running.
TEST(QuitGuard, OpenSheetsHoldingWorkAreAskedAbout)
{
    using R = QuitGuard::Reply;
    // Flushes tell whether applied work was made safe: 1 is the flush at the start, 2 means one
    // more after something was applied. Applying both sheets still gives 2, so the second flush
    // comes once, not per sheet.
    const struct Case {
        const char* what;
        bool overHoldsWork, underHoldsWork;
        std::deque<int> answers; // in turn: 0 Apply, 1 Cancel, 2 Discard, -1 dismissed
        R reply;
        QStringList asked;       // the sheets asked, in order
        int flushes;
    } cases[] = {
        {"both applied: flushed again with the work in", true, true, {0, 0}, R::terminateNow, {"over", "under"}, 2},
        {"applied over, discarded under", true, true, {0, 2}, R::terminateNow, {"over", "under"}, 2},
        {"both discarded: nothing new to keep", true, true, {2, 2}, R::terminateNow, {"over", "under"}, 1},
        {"cancel at the second keeps the program running", true, true, {2, 1}, R::cancel, {"over", "under"}, 1},
        {"dismissed counts as cancel", true, true, {-1}, R::cancel, {"over"}, 1},
        {"a sheet without work is not asked", false, true, {0}, R::terminateNow, {"under"}, 2},
        {"work applied from the sheet over gives the one under work to ask about", true, false, {0, 2}, R::terminateNow,
         {"over", "under"}, 2},
        {"nothing held: nothing asked", false, false, {}, R::terminateNow, {}, 1},
    };
    for (const Case& c : cases) {
        FakeDocuments docs;
        docs.docs = {FakeDocument{true, true, true, 0}};
        FakeSheet under(docs, QStringLiteral("under"), c.underHoldsWork);
        FakeSheet over(docs, QStringLiteral("over"), c.overHoldsWork);
        over.under = &under;
        // Top sheet first, the order in which the guard is expected to ask.
        docs.sheets = {&over, &under};
        FakePrompt prompt;
        prompt.answers = c.answers;
        // Cancel once the script is used up: an unexpected question then turns the reply to
        // cancel, and a row expecting to quit fails.
        prompt.answer = 1;
        EXPECT_EQ(QuitGuard::decide(&docs, prompt), c.reply) << c.what;
        QStringList asked, expected;
        for (const Alert& alert : prompt.alerts)
            asked.append(alert.messageText);
        for (const QString& name : c.asked)
            expected.append(QStringLiteral("Apply the work of %1?").arg(name));
        EXPECT_EQ(asked, expected) << c.what;
        EXPECT_EQ(docs.flushes, c.flushes) << c.what;
    }
}

} // namespace

// The real store and sheets, shown as the window shows them: a sew-out recorded in an open
// production workspace reaches the design (and so the recovery session) when the user answers
// "Save" to the question at quitting; a sheet without edits is not asked about.
TEST(QuitGuard, ASewOutInAnOpenJobSheetIsSavedIntoItsDesign)
{
    QSettings().clear();
    // No recovery folder is given, so this test checks the design itself and leaves nothing on
    // disk to restore.
    VantorStore store(std::nullopt);
    store.setDocuments({});
    StitchDocument* design = store.newDocument();
    design->setName(QStringLiteral("Crest"));
    // Declared after the store, so the window and the sheets it owns are destroyed before the
    // design they work on.
    QWidget window;
    window.show();
    // A guarded pointer, since closing may delete the sheet; the check at the end accepts a
    // deleted sheet as well as a hidden one.
    QPointer<ProductionWorkspaceView> sheet = new ProductionWorkspaceView(design, &window);
    SheetPresenter::present(sheet, &window);
    SewOutRecord record;
    record.revisionLabel = QStringLiteral("r2");
    // Goes into the sheet's own copy of the job. The design receives it when the question is
    // answered with the first button.
    sheet->controller()->addSewOut(record);
    QWidget other;
    other.show();
    // A second sheet on the same design, left unedited: it must add no alert.
    SheetPresenter::present(new ProductionWorkspaceView(design, &other), &other);

    QuitGuard::StoreDocuments documents(store);
    FakePrompt prompt;
    prompt.answer = 0;
    EXPECT_EQ(QuitGuard::decide(&documents, prompt), QuitGuard::Reply::terminateNow);
    ASSERT_EQ(prompt.alerts.size(), 1u) << "a sheet without edits is not asked about";
    EXPECT_EQ(prompt.alerts[0].messageText, QStringLiteral("Save the production job of \u201CCrest\u201D?"));
    ASSERT_EQ(design->productionJob().sewOuts.size(), 1);
    EXPECT_EQ(design->productionJob().sewOuts[0].revisionLabel, QStringLiteral("r2"));
    EXPECT_TRUE(!sheet || !sheet->isVisible());
    QSettings().clear();
}

namespace {

// The system ends the program (SIGTERM and the like) and nobody is asked: a sew-out typed into
// the form over an open production workspace is added to its job, the job goes into its design,
// so the recovery session keeps it and the next start finds it there.
TEST(QuitGuard, WhenTheSystemEndsTheProgramATypedSewOutIsKeptForTheNextStart)
{
    QSettings().clear();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A path inside the temporary folder, shared by both stores below.
    const QString recovery = QDir(folder.path()).filePath(QStringLiteral("Recovery"));
    {
        // The inner block ends the first store, its window and its sheets before the same folder
        // is opened again, as a restart would.
        VantorStore store(recovery);
        StitchDocument* design = store.newDocument();
        design->setName(QStringLiteral("Crest"));
        QWidget window;
        window.show();
        QPointer<ProductionWorkspaceView> sheet = new ProductionWorkspaceView(design, &window);
        SheetPresenter::present(sheet, &window);
        sheet->controller()->setSection(ProductionWorkspaceController::Section::samples);
        QTest::mouseClick(sheet->recordSampleButton(), Qt::LeftButton);
        QPointer<SewOutEntryView> entry = sheet->sampleSheet();
        ASSERT_TRUE(entry);
        // Typed with key events and not confirmed in the form, so the text exists in the form's
        // fields alone when the program is ended.
        QTest::keyClicks(entry->revisionField(), QStringLiteral("r2"));
        QTest::keyClicks(entry->notesEditor(), QStringLiteral("Clean registration"));

        QuitGuard::StoreDocuments documents(store);
        // Takes no prompt, so no question can be asked. True means the work reached recovery: from
        // the form into the job, from the job into the design, then to the folder.
        EXPECT_TRUE(QuitGuard::keepForEnding(&documents));
        EXPECT_TRUE(!sheet || !sheet->isVisible());
        EXPECT_TRUE(!entry || !entry->isVisible());
    }
    VantorStore next(recovery);
    const StitchDocument* restored = nullptr;
    // Found by name, because the restored store may hold other designs too.
    for (const StitchDocument* doc : next.documents())
        if (doc->name() == QStringLiteral("Crest"))
            restored = doc;
    ASSERT_NE(restored, nullptr) << "the design with the sheet's edits is restored";
    // Exactly one: the entry passes through form, job and design without being lost or added
    // twice.
    ASSERT_EQ(restored->productionJob().sewOuts.size(), 1);
    EXPECT_EQ(restored->productionJob().sewOuts[0].revisionLabel, QStringLiteral("r2"));
    EXPECT_EQ(restored->productionJob().sewOuts[0].notes, QStringLiteral("Clean registration"));
    QSettings().clear();
}

} // namespace
