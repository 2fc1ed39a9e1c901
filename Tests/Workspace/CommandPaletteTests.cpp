/*
 * Exercises the command palette on three levels: searching its table of commands, running a chosen
 * command, and driving the whole view by mouse and keyboard. Choosing a command asks for the
 * palette to close at once, but its effect comes only after CommandPaletteController::runDelayMS.
 * The tests therefore check first that nothing has happened, then let the event loop run until a
 * flag or message appears. Where nothing should run, they wait past the delay before looking.
 * Effects are read from flags and the error message on the store and document, so each case builds
 * a fresh pair.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Workspace/CommandPaletteController.h"
#include "Workspace/CommandPaletteView.h"
#include "Support/CaseNames.h"
#include "Support/Waiting.h"

namespace {

// The accent matters to the search cases: "Bezier" finds nothing, while "Bézier" finds this title.
const QString bezier = QStringLiteral("Edit Bézier outline");

struct PaletteSearchCase {
    const char* name;
    QString search;
    QStringList expected; // empty with all = true: every command
    bool all = false;
};

// GoogleTest finds PrintTo by the namespace of its argument, so it has to stay in the same
// namespace as the case type. Without it a failure would print the case as raw bytes.
void PrintTo(const PaletteSearchCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class PaletteSearch : public ::testing::TestWithParam<PaletteSearchCase> {};

TEST_P(PaletteSearch, ListsMatchesInTableOrder)
{
    // The palette gets neither store nor document here, so listing and matching commands must work
    // without touching either.
    const PaletteSearchCase& c = GetParam();
    CommandPaletteController palette(nullptr, nullptr, {});
    QStringList titles;
    for (const auto& action : palette.matching(c.search))
        titles << action.title;
    // The cases that list everything compare only the number of commands; the others compare
    // titles and their order.
    if (c.all)
        EXPECT_EQ(titles.size(), palette.actions().size());
    else
        EXPECT_EQ(titles, c.expected);
}

// "outline" also finds "outlines", so a match may lie anywhere in the title. Capitals make no
// difference, and a lone space counts as no search at all.
INSTANTIATE_TEST_SUITE_P(
    Workspace, PaletteSearch,
    ::testing::Values(PaletteSearchCase{"Empty", "", {}, true}, PaletteSearchCase{"Space", " ", {}, true},
                      PaletteSearchCase{"Outline", "outline", {bezier, "Return to preserved outlines"}},
                      PaletteSearchCase{"OutlineInCapitals", "OUTLINE", {bezier, "Return to preserved outlines"}},
                      PaletteSearchCase{"AccentsCount", "Bezier", {}}, PaletteSearchCase{"WithAccent", "Bézier", {bezier}},
                      PaletteSearchCase{"Nothing", "zzz", {}}),
    CaseNames::byName);

TEST(CommandPalette, TableHoldsFifteenUniqueCommands)
{
    CommandPaletteController palette(nullptr, nullptr, {});
    const auto actions = palette.actions();
    // Stops the test on a wrong count, since first() and last() below need a list that is not
    // empty.
    ASSERT_EQ(actions.size(), 15);
    // Commands are chosen by title, so two with the same title could not be told apart. A
    // duplicate would collapse in the set and leave fewer than 15.
    QSet<QString> titles;
    for (const auto& a : actions)
        titles.insert(a.title);
    EXPECT_EQ(titles.size(), 15);
    EXPECT_EQ(actions.first().title, QStringLiteral("Import artwork or open a project"));
    EXPECT_EQ(actions.last().title, QStringLiteral("Center design in hoop"));
}

// The case with two shapes needs each call to give a shape with an id of its own, because
// selectAll gathers the ids in a set.
EmbroideryShape square(bool visible = true, bool locked = false)
{
    EmbroideryShape s;
    s.name = QStringLiteral("Square");
    s.polygonContours = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    s.colorHex = QStringLiteral("#FF0000");
    s.visible = visible;
    s.locked = locked;
    return s;
}

// One command and what it should lead to. Both functions may be left empty: without `arrange` the
// new document is used as it is, and without `happened` only the message, or the lettering
// callback, is checked.
struct EffectCase {
    const char* name{};
    QString title{};
    std::function<void(StitchDocument&)> arrange;
    std::function<bool(const VantorStore&, const StitchDocument&)> happened;
    QString error{}; // empty: no message expected
};

void PrintTo(const EffectCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class PaletteEffect : public ::testing::TestWithParam<EffectCase> {};

// Waits until a command chosen before this call, had one been scheduled, has run: a probe
// scheduled on the same object with the same delay fires after it.
void waitPastTheRunDelay(QObject* context)
{
    bool probed = false;
    QTimer::singleShot(CommandPaletteController::runDelayMS, context, [&probed] { probed = true; });
    // qWaitFor keeps the event loop running, which is what lets both the probe and a scheduled
    // command fire.
    EXPECT_TRUE(QTest::qWaitFor([&] { return probed; }, TestWaiting::generousMS));
}

TEST_P(PaletteEffect, RunsAQuarterSecondLater)
{
    const EffectCase& c = GetParam();
    VantorStore store(std::nullopt);
    StitchDocument* doc = store.newDocument();
    // Calling an empty std::function throws, hence the test here and for `happened` below.
    if (c.arrange)
        c.arrange(*doc);
    bool lettering = false;
    CommandPaletteController palette(&store, doc, [&] { lettering = true; });
    bool dismissed = false;
    QObject::connect(&palette, &CommandPaletteController::dismissRequested, [&] { dismissed = true; });
    QElapsedTimer clock;
    // Started before choose(), so the time measured covers the whole delay.
    clock.start();
    palette.choose(c.title);
    EXPECT_TRUE(dismissed);
    // No events are processed between choose() and these reads, so a timer cannot have fired yet;
    // a flag set here means the command ran directly.
    const bool anyFlag = store.showLibrary() || store.showSharedLibrary() || store.showPatchBuilder() || doc->showVersions()
        || doc->showExportReview() || doc->showProductionJob() || doc->showCommandEditor() || doc->showBezierEditor();
    EXPECT_FALSE(anyFlag || lettering || store.errorMessage()) << "ran before the delay";
    // Every command shows its effect: a flag, a message or the lettering tools.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Each part makes some cases wait. For "Versions" the message is empty from the start
            // and the flag is awaited. For "BezierHidden" the editor is closed from the start, so
            // the message is awaited. Lettering has neither, so its callback is awaited by title;
            // without that the wait would end at once.
            return (!c.happened || c.happened(store, *doc)) && store.errorMessage().value_or(QString()) == c.error
                && (lettering || c.title != QStringLiteral("Add or edit lettering"));
        },
        TestWaiting::generousMS));
    // elapsed() counts whole milliseconds, so one is allowed for rounding.
    EXPECT_GE(clock.elapsed(), CommandPaletteController::runDelayMS - 1) << "ran before the delay";
    // Checked again singly, so that after a timeout the report tells which part was missing.
    if (c.happened) {
        EXPECT_TRUE(c.happened(store, *doc));
    }
    EXPECT_EQ(store.errorMessage().value_or(QString()), c.error);
    if (c.title == QStringLiteral("Add or edit lettering")) {
        EXPECT_TRUE(lettering);
    }
}

const auto selectAll = [](StitchDocument& d) {
    QSet<QUuid> ids;
    for (const auto& s : d.shapes())
        ids.insert(s.id);
    d.setSelectedIDs(ids);
};
const auto withShapes = [](QList<EmbroideryShape> shapes) {
    // The shapes are captured by value because the returned function runs long after this call has
    // ended.
    return [shapes](StitchDocument& d) {
        d.edit([&](StitchDocument::Edit& starting) { starting.setShapes(shapes); }, startingContent);
        selectAll(d);
    };
};
const auto bezierOpen = [](const VantorStore&, const StitchDocument& d) { return d.showBezierEditor(); };
// True before the command runs as well, so the cases using it also need an expected message to
// prove that the command ran.
const auto bezierClosed = [](const VantorStore&, const StitchDocument& d) { return !d.showBezierEditor(); };
// The same message is expected for no selection, two shapes, a hidden shape, a locked one and raw
// stitches.
const QString outlineError = QStringLiteral("Select one unlocked visible outline to edit its curves.");
// The square is set and selected first, which alone would let the Bézier editor open, as
// "BezierOneShape" shows. The raw stitches added afterwards are thus what makes the command
// refuse.
const auto rawStitches = [](StitchDocument& d) {
    d.edit([&](StitchDocument::Edit& starting) { starting.setShapes({square()}); }, startingContent);
    selectAll(d);
    d.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(QList<StitchPoint>{{0, 0, StitchCommand::stitch, 0}, {0, 0, StitchCommand::end, 0}}); }, startingContent);
};

// The refusals differ from a working case in one respect each: "BezierHidden" is unlocked but not
// visible, "BezierLocked" is visible but locked.
INSTANTIATE_TEST_SUITE_P(
    Workspace, PaletteEffect,
    ::testing::Values(
        EffectCase{"Versions", "Project versions and approval", {}, [](const VantorStore&, const StitchDocument& d) { return d.showVersions(); }},
        EffectCase{"ExportReview", "Review and export production package", {},
                   [](const VantorStore&, const StitchDocument& d) { return d.showExportReview(); }},
        EffectCase{"Library", "Project library", {}, [](const VantorStore& s, const StitchDocument&) { return s.showLibrary(); }},
        EffectCase{"SharedLibrary", "Shared production library", {},
                   [](const VantorStore& s, const StitchDocument&) { return s.showSharedLibrary(); }},
        EffectCase{"Job", "Production job and sew-out records", {},
                   [](const VantorStore&, const StitchDocument& d) { return d.showProductionJob(); }},
        EffectCase{"Commands", "Inspect needle commands", {},
                   [](const VantorStore&, const StitchDocument& d) { return d.showCommandEditor(); }},
        EffectCase{"Patch", "Create a fully stitched patch", {}, [](const VantorStore& s, const StitchDocument&) { return s.showPatchBuilder(); }},
        EffectCase{"PatchRefusedOnStitchEdits", "Create a fully stitched patch", rawStitches,
                   [](const VantorStore& s, const StitchDocument&) { return !s.showPatchBuilder(); },
                   "Return to preserved outlines before creating a patch."},
        EffectCase{"Lettering", "Add or edit lettering", {}, {}},
        EffectCase{"BezierOneShape", bezier, withShapes({square()}), bezierOpen},
        EffectCase{"BezierTwoShapes", bezier, withShapes({square(), square()}), bezierClosed, outlineError},
        EffectCase{"BezierHidden", bezier, withShapes({square(false)}), bezierClosed, outlineError},
        EffectCase{"BezierLocked", bezier, withShapes({square(true, true)}), bezierClosed, outlineError},
        EffectCase{"BezierNothingSelected", bezier, {}, bezierClosed, outlineError},
        EffectCase{"BezierOnStitchEdits", bezier, rawStitches, bezierClosed, outlineError}),
    CaseNames::byName);

TEST(CommandPalette, CommandForAClosedDocumentDoesNothing)
{
    VantorStore store(std::nullopt);
    StitchDocument* doc = store.newDocument();
    QPointer<StitchDocument> guard(doc);
    CommandPaletteController palette(&store, doc, {});
    // A command whose flag lies on the store, so its effect could still be seen once the document
    // is closed.
    palette.choose(QStringLiteral("Project library"));
    store.close(doc);
    // The probe is tied to the store, which outlives the close; a timer tied to a destroyed object
    // never fires.
    waitPastTheRunDelay(&store);
    EXPECT_FALSE(store.showLibrary());
}

class CommandPaletteSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_unique<VantorStore>(std::nullopt);
        doc = store->newDocument();
        view = std::make_unique<CommandPaletteView>(store.get(), doc, [] {});
        view->open();
        // A fatal failure in SetUp keeps the test body from running against a window that never
        // appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    // Members are destroyed in reverse order, so the view goes before the store it points to. The
    // document is held by plain pointer and not deleted here.
    std::unique_ptr<VantorStore> store;
    StitchDocument* doc = nullptr;
    std::unique_ptr<CommandPaletteView> view;
};

TEST_F(CommandPaletteSheet, ClickClosesAndRunsTheCommandLater)
{
    EXPECT_EQ(view->list()->count(), 15);
    // The result of save() is ignored, so a picture that cannot be written does not fail the test.
    view->grab().save(QStringLiteral("/tmp/corvello-palette.png"));
    QTest::keyClicks(view->searchField(), QStringLiteral("versions"));
    ASSERT_EQ(view->list()->count(), 1);
    QListWidgetItem* item = view->list()->item(0);
    // Item views take mouse events on their viewport, and visualItemRect() is in the viewport's
    // coordinates.
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, view->list()->visualItemRect(item).center());
    EXPECT_FALSE(view->isVisible());
    EXPECT_FALSE(doc->showVersions());
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc->showVersions(); }, TestWaiting::generousMS));
}

TEST(CommandPaletteKeys, TheRowWithTheKeyboardFocusRunsOnReturnOrEnter)
{
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Enter");
        // A new store for each key, so the flag set by Return cannot satisfy the check for Enter.
        VantorStore store(std::nullopt);
        store.newDocument();
        CommandPaletteView view(&store, store.documents().first(), [] {});
        view.open();
        view.activateWindow();
        // A widget has keyboard focus only in the active window, so being exposed is not enough
        // for the focus checks below.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        QTest::keyClicks(view.searchField(), QStringLiteral("library"));
        ASSERT_EQ(view.list()->count(), 2); // "Project library", "Shared production library"
        // Tab leads from the search field into the list, on its first row; Down moves on.
        QTest::keyClick(view.searchField(), Qt::Key_Tab);
        ASSERT_TRUE(view.list()->hasFocus());
        QTest::keyClick(view.list(), Qt::Key_Down);
        // Row 1 is the shared library. Running it, and not the project library in row 0, shows
        // that the key acts on the focused row and not simply on the first match.
        ASSERT_EQ(view.list()->currentRow(), 1);
        // Qt reports Key_Enter for the keypad's key, which comes with KeypadModifier.
        QTest::keyClick(view.list(), key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_FALSE(view.isVisible());
        EXPECT_TRUE(QTest::qWaitFor([&] { return store.showSharedLibrary(); }, TestWaiting::generousMS));
        EXPECT_FALSE(store.showLibrary());
    }
}

// What the store and document show after a command: the flags the commands set, by name.
QStringList shownFlags(const VantorStore& store, const StitchDocument& doc)
{
    QStringList shown;
    // These names are what the `runs` column of the key cases must match. Lettering and error
    // messages are not covered.
    const std::pair<const char*, bool> flags[] = {
        {"library", store.showLibrary()},           {"shared library", store.showSharedLibrary()},
        {"patch builder", store.showPatchBuilder()}, {"versions", doc.showVersions()},
        {"export review", doc.showExportReview()},   {"production job", doc.showProductionJob()},
        {"command editor", doc.showCommandEditor()}, {"Bézier editor", doc.showBezierEditor()}};
    for (const auto& [name, on] : flags)
        if (on)
            shown << QString::fromUtf8(name);
    return shown;
}

struct PaletteKeysCase {
    const char* name;
    QString typed;
    QList<Qt::Key> keys; // pressed in the search field after typing
    QString runs;        // the flag the command shows; empty: nothing runs
    bool closes = true;
};

void PrintTo(const PaletteKeysCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class PaletteKeys : public ::testing::TestWithParam<PaletteKeysCase> {};

// From the search field alone: the first match is highlighted as the user types, Up and Down
// move the highlight (stopping at the ends), Return or Enter runs it, Escape runs nothing.
TEST_P(PaletteKeys, RunFromTheSearchField)
{
    const PaletteKeysCase& c = GetParam();
    VantorStore store(std::nullopt);
    StitchDocument* doc = store.newDocument();
    CommandPaletteView view(&store, doc, [] {});
    view.open();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ASSERT_TRUE(view.searchField()->hasFocus());
    EXPECT_EQ(view.list()->currentRow(), 0);
    // Typed one character at a time because every change of the search refills the list, and the
    // highlight must be back on the first row each time.
    for (const QChar ch : c.typed) {
        QTest::keyClicks(view.searchField(), QString(ch));
        // With "zzz" the list becomes empty and has no current item to look at.
        if (view.list()->count() > 0) {
            EXPECT_EQ(view.list()->currentRow(), 0) << "after typing " << ch.toLatin1();
            EXPECT_TRUE(view.list()->currentItem()->isSelected());
        }
    }
    for (const Qt::Key key : c.keys)
        QTest::keyClick(view.searchField(), key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    EXPECT_EQ(view.isVisible(), !c.closes);
    if (c.runs.isEmpty()) {
        // That nothing runs can be told only once the delay has passed.
        waitPastTheRunDelay(&store);
        EXPECT_EQ(shownFlags(store, *doc), QStringList());
    } else {
        // Waits for whichever flag comes first, not the expected one, so a wrong command ends the
        // wait and is named by the comparison below.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shownFlags(store, *doc).isEmpty(); }, TestWaiting::generousMS));
        EXPECT_EQ(shownFlags(store, *doc), QStringList{c.runs});
    }
}

// "library" lists the project library in row 0 and the shared one in row 1. Down twice goes 0, 1,
// 1 and runs the shared library; Up from row 0 stays there. With no search, Down twice reaches row
// 2, the export review. The Escape case presses Down first, so a row the user moved to is
// highlighted and must still not run.
INSTANTIATE_TEST_SUITE_P(
    Workspace, PaletteKeys,
    ::testing::Values(PaletteKeysCase{"ReturnRunsTheOnlyMatch", "patch", {Qt::Key_Return}, "patch builder"},
                      PaletteKeysCase{"EnterRunsTheFirstMatch", "library", {Qt::Key_Enter}, "library"},
                      PaletteKeysCase{"DownMovesToTheNextMatch", "library", {Qt::Key_Down, Qt::Key_Return}, "shared library"},
                      PaletteKeysCase{"DownStopsAtTheLastMatch", "library", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, "shared library"},
                      PaletteKeysCase{"UpMovesBack", "library", {Qt::Key_Down, Qt::Key_Up, Qt::Key_Return}, "library"},
                      PaletteKeysCase{"UpStopsAtTheFirstMatch", "library", {Qt::Key_Up, Qt::Key_Return}, "library"},
                      PaletteKeysCase{"WithoutASearchTheArrowsWalkEveryCommand", "", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, "export review"},
                      PaletteKeysCase{"ReturnWithNoMatchRunsNothing", "zzz", {Qt::Key_Return}, {}, false},
                      PaletteKeysCase{"EscapeClosesRunningNothing", "library", {Qt::Key_Down, Qt::Key_Escape}, {}}),
    CaseNames::byName);

} // namespace
