#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <deque>
#include <functional>
#include <utility>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Editors/SatinColumnEditor.h"
#include "Platform/Core/AppTheme.h"
#include "ProductionWindows/ProductionWorkspaceView.h"
#include "ProductionWindows/SewOutEntryView.h"
#include "Support/CaseNames.h"
#include "Support/ClickedWindow.h"
#include "Support/LaunchedWindow.h"
#include "Support/QtPrinters.h"
#include "Support/ShownSheet.h"
#include "Support/Waiting.h"
#include "Workspace/EditorArea.h"

// Ctrl+Q, pressed as the user presses it in a sheet or in another design's window, reaches the
// quit guard, which asks every open sheet holding work the user has not applied the question
// that sheet's own Escape asks; its answer decides whether the program ends.
namespace quit_asks_sheets_tests {

namespace {

// Answers the modal questions as they come with the buttons named, in turn, and keeps what
// each asked. A question is answered as the user answers it: once it has the keys and they
// stayed there since the last look. A question beyond the script is left open and fails the
// test, and so do keys passed back and forth between windows without end.
class Answers : public QObject {
public:
    explicit Answers(std::deque<QString> buttons) : m_buttons(std::move(buttons))
    {
        // Such keys keep the event loop busy for good, so the timer never runs again: the
        // failure is told from here, and the window they would go to next is answered or hidden,
        // so that the test ends.
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
            if (++m_moves <= restlessMoves)
                return;
            m_moves = 0;
            ADD_FAILURE() << "the keys go back and forth between windows without end";
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* question = qobject_cast<QMessageBox*>(modal); question && question != m_answered)
                answer(question);
            else if (modal)
                modal->hide();
        });
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &Answers::look);
        timer->start(10);
    }
    QStringList asked;
    // The window each question was shown over (its transient parent), and its title.
    QList<QWindow*> over;
    QStringList titles;

private:
    // Far more moves between two looks than showing a window and giving it the keys takes.
    static constexpr int restlessMoves = 50;

    void look()
    {
        const int moves = std::exchange(m_moves, 0);
        auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!question || question == m_answered || !question->isVisible())
            return;
        if (question != m_asking) {
            m_asking = question;
            return;
        }
        if (moves == 0 && QGuiApplication::focusWindow() == question->windowHandle())
            answer(question);
    }

    void answer(QMessageBox* question)
    {
        m_answered = question;
        asked.append(question->text());
        over.append(question->windowHandle() ? question->windowHandle()->transientParent() : nullptr);
        titles.append(question->windowTitle());
        if (m_buttons.empty()) {
            ADD_FAILURE() << "not expected: " << question->text().toStdString();
            return;
        }
        const QString wanted = m_buttons.front();
        m_buttons.pop_front();
        for (QAbstractButton* button : question->buttons())
            if (button->text() == wanted) {
                button->click();
                return;
            }
        ADD_FAILURE() << "no button " << wanted.toStdString() << " in " << question->text().toStdString();
    }

    std::deque<QString> m_buttons;
    QPointer<QMessageBox> m_asking;
    QPointer<QMessageBox> m_answered;
    int m_moves = 0;
};

// The windows raised, in turn, with a null where a question showed (a question is gone once
// answered).
class WindowOrder : public QObject {
public:
    WindowOrder() { qApp->installEventFilter(this); }
    QList<const QObject*> seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow())
            return false;
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(widget))
            seen.append(nullptr);
        else if (event->type() == QEvent::ZOrderChange)
            seen.append(widget);
        return false;
    }
};

// Ctrl+Q where the keys are, once `window` has them: a window counts as active while a sheet
// over it has the keys, so that is waited for here.
void pressQuit(QWidget* window)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, TestWaiting::generousMS));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Q, Qt::ControlModifier);
}

enum class Work { sewOutTyped, satinStrokeAdded };
enum class Keys { inTheSheet, inAnotherDesignsWindow };

struct QuitCase {
    const char* name;
    Work work;
    Keys keys;
    const char* answer; // to the sheet's question
    bool quits;
};

void PrintTo(const QuitCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class SheetsOverADesign : public LaunchedWindow {
protected:
    // The design's job sheet over `host`.
    ProductionWorkspaceView* openJob(StitchDocument* design, WorkspaceWindow* host)
    {
        design->setShowProductionJob(true);
        return shownSheet<ProductionWorkspaceView>(host);
    }

    // The record form over the job sheet, with a revision typed into it.
    QDialog* typeASewOut(ProductionWorkspaceView* job)
    {
        if (!job)
            return nullptr;
        job->controller()->setSection(ProductionWorkspaceController::Section::samples);
        QTest::mouseClick(job->recordSampleButton(), Qt::LeftButton);
        SewOutEntryView* entry = job->sampleSheet();
        if (!entry)
            return nullptr;
        QTest::keyClicks(entry->revisionField(), QStringLiteral("r7"));
        return entry;
    }

    // "Edit satin columns…" of the design's first object, with a stroke added.
    QDialog* addASatinStroke(StitchDocument* design, WorkspaceWindow* host)
    {
        SatinColumnEditor* editor = SatinColumnEditor::present(design, design->shapes().first(), host->editorArea(), {});
        if (!QTest::qWaitForWindowExposed(editor))
            return nullptr;
        QTest::mouseClick(editor->addButton(), Qt::LeftButton);
        return editor;
    }
};

class QuitAsksSheets : public SheetsOverADesign, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitAsksSheets, WithTheSheetsOwnQuestion)
{
    const QuitCase& c = GetParam();
    StitchDocument* design = app->store()->active();
    ASSERT_TRUE(design);
    QPointer<WorkspaceWindow> other;
    if (c.keys == Keys::inAnotherDesignsWindow) {
        StitchDocument* second = app->store()->newDocument();
        app->store()->setActiveID(design->id());
        other = app->openDesignWindow(second->id());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(other));
    }
    QPointer<QDialog> sheet = c.work == Work::sewOutTyped ? typeASewOut(openJob(design, window)) : addASatinStroke(design, window);
    ASSERT_TRUE(sheet);
    auto* work = dynamic_cast<SheetWork*>(sheet.data());
    ASSERT_TRUE(work);
    const std::optional<Alert> own = work->unappliedWork();
    ASSERT_TRUE(own) << "the sheet holds work";
    QPointer<WorkspaceWindow> main = window;

    Answers answers({QString::fromUtf8(c.answer)});
    WindowOrder order;
    pressQuit(c.keys == Keys::inTheSheet ? static_cast<QWidget*>(sheet) : other.data());

    EXPECT_EQ(answers.asked, QStringList{own->messageText}) << "asked once, in the sheet's own words";
    EXPECT_EQ(answers.titles, QStringList{QStringLiteral("Tavolin Vantor")}) << "titled with the program's name";
    // Over the sheet it asks about, in the window that shows it, which came to the front first,
    // in front of the window where Ctrl+Q was pressed.
    ASSERT_EQ(answers.over.size(), 1);
    EXPECT_TRUE(answers.over.first() && answers.over.first() == sheet->windowHandle()) << "the question is transient for the sheet";
    QWindow* belongsTo = sheet->windowHandle();
    while (belongsTo && belongsTo->transientParent())
        belongsTo = belongsTo->transientParent();
    EXPECT_EQ(belongsTo, main->windowHandle()) << "which belongs to its design's window";
    const qsizetype question = order.seen.indexOf(nullptr);
    ASSERT_GE(question, 0) << "the question was shown";
    const QList<const QObject*> raised = order.seen.first(question);
    const qsizetype mainRaised = raised.lastIndexOf(main.data());
    EXPECT_GE(mainRaised, 0) << "the sheet's window is raised before the question shows";
    EXPECT_GT(raised.lastIndexOf(sheet.data()), mainRaised) << "and the sheet over it";
    if (other) {
        EXPECT_LT(raised.lastIndexOf(other.data()), mainRaised) << "the other window stays behind";
    }
    if (c.quits) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !main || !main->isVisible(); }, TestWaiting::generousMS));
    } else {
        EXPECT_TRUE(main && main->isVisible()) << "the program goes on";
        ASSERT_TRUE(sheet && sheet->isVisible()) << "and the sheet with its work";
        EXPECT_TRUE(work->unappliedWork());
    }
}

INSTANTIATE_TEST_SUITE_P(
    QuitAsksSheets, QuitAsksSheets,
    ::testing::Values(QuitCase{"SewOutFormCancelKeepsIt", Work::sewOutTyped, Keys::inTheSheet, "Cancel", false},
                      QuitCase{"SewOutFormDiscardQuits", Work::sewOutTyped, Keys::inTheSheet, "Discard", true},
                      QuitCase{"SewOutFormFromAnotherWindow", Work::sewOutTyped, Keys::inAnotherDesignsWindow, "Cancel", false},
                      QuitCase{"SatinEditorFromAnotherWindow", Work::satinStrokeAdded, Keys::inAnotherDesignsWindow, "Cancel", false},
                      QuitCase{"SatinEditorDiscardQuits", Work::satinStrokeAdded, Keys::inTheSheet, "Discard", true}),
    CaseNames::byName);

enum class Over { sewOutForm, satinEditor };
enum class Sheets { inTheMainWindow, inADesignWindow };

struct StackedCase {
    const char* name;
    Over over;           // the sheet shown over the job sheet
    Sheets sheets;       // the window that shows them; the theme is switched in the other one
    bool themeSwitched;
};

void PrintTo(const StackedCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class QuitWithStackedSheets : public SheetsOverADesign, public ::testing::WithParamInterface<StackedCase> {
protected:
    // As the user switches it: the window's Appearance menu opened, and the other theme of
    // light and dark chosen in it.
    void switchTheme(WorkspaceWindow* in)
    {
        VantorStore* store = app->store();
        const AppTheme chosen = store->theme() == AppTheme::dark ? AppTheme::light : AppTheme::dark;
        QMenu* appearance = nullptr;
        for (QMenu* menu : in->findChildren<QMenu*>())
            if (menu->title() == QLatin1String("Appearance"))
                appearance = menu;
        ASSERT_TRUE(appearance);
        ASSERT_TRUE(clickWindow(in));
        appearance->popup(in->mapToGlobal(QPoint(40, 40)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(appearance));
        QAction* choice = nullptr;
        for (QAction* action : appearance->actions())
            if (action->text() == rawValue(chosen))
                choice = action;
        ASSERT_TRUE(choice);
        QTest::mouseClick(appearance, Qt::LeftButton, {}, appearance->actionGeometry(choice).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return store->theme() == chosen && !appearance->isVisible(); }, TestWaiting::generousMS));
    }
};

// Two sheets stacked over a window, each holding work: Ctrl+Q asks the one on top first, then
// the job sheet under it, each question with the keys, and quitting ends once both are let go.
TEST_P(QuitWithStackedSheets, AsksTheTopOneFirstAndEnds)
{
    const StackedCase& c = GetParam();
    VantorStore* store = app->store();
    StitchDocument* design = store->active();
    ASSERT_TRUE(design);
    StitchDocument* other = store->newDocument();
    ASSERT_TRUE(other);
    // Each window shows a design of its own, so the sheets open in one of them only.
    // Watching the keys from the start: they must rest wherever the sheets put them.
    Answers answers({QStringLiteral("Discard"), QStringLiteral("Discard")});
    const bool inMain = c.sheets == Sheets::inTheMainWindow;
    store->setActiveID(design->id());
    QPointer<WorkspaceWindow> designWindow = app->openDesignWindow(inMain ? other->id() : design->id());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(designWindow));
    if (!inMain)
        store->setActiveID(other->id());
    WorkspaceWindow* host = inMain ? window : designWindow.data();
    WorkspaceWindow* beside = inMain ? designWindow.data() : window;
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->document() == design && beside->document() == other; }, TestWaiting::generousMS));

    ProductionWorkspaceView* job = openJob(design, host);
    ASSERT_TRUE(job);
    ASSERT_TRUE(QTest::qWaitForWindowActive(job));
    QTest::keyClicks(job->field(ProductionWorkspaceController::TextField::customer), QStringLiteral("Atelier Nord"));
    QPointer<QDialog> top = c.over == Over::sewOutForm ? typeASewOut(job) : addASatinStroke(design, host);
    ASSERT_TRUE(top);
    QStringList questions;
    for (SheetWork* sheet : {dynamic_cast<SheetWork*>(top.data()), static_cast<SheetWork*>(job)}) {
        ASSERT_TRUE(sheet);
        const std::optional<Alert> question = sheet->unappliedWork();
        ASSERT_TRUE(question) << "each sheet holds work";
        questions.append(question->messageText);
    }
    if (c.themeSwitched)
        switchTheme(beside);
    // A failed switch, or keys that went back and forth between the sheets, ends it here.
    if (HasFailure())
        return;

    // Back to the sheets' window, whose keys go to the sheet on top, and Ctrl+Q there.
    ASSERT_TRUE(clickWindow(host));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == top->windowHandle(); }, TestWaiting::generousMS));
    QPointer<WorkspaceWindow> main = window;
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Q, Qt::ControlModifier);

    EXPECT_EQ(answers.asked, questions) << "the sheet on top first";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !main || !main->isVisible(); }, TestWaiting::generousMS)) << "the program ends";
}

INSTANTIATE_TEST_SUITE_P(
    QuitWithStackedSheets, QuitWithStackedSheets,
    ::testing::Values(StackedCase{"SewOutFormOverJobSheet", Over::sewOutForm, Sheets::inTheMainWindow, false},
                      StackedCase{"SewOutFormOverJobSheetThemeSwitched", Over::sewOutForm, Sheets::inTheMainWindow, true},
                      StackedCase{"SewOutFormInDesignWindow", Over::sewOutForm, Sheets::inADesignWindow, false},
                      StackedCase{"SewOutFormInDesignWindowThemeSwitched", Over::sewOutForm, Sheets::inADesignWindow, true},
                      StackedCase{"SatinEditorBesideJobSheet", Over::satinEditor, Sheets::inTheMainWindow, false},
                      StackedCase{"SatinEditorBesideJobSheetThemeSwitched", Over::satinEditor, Sheets::inTheMainWindow, true},
                      StackedCase{"SatinEditorInDesignWindow", Over::satinEditor, Sheets::inADesignWindow, false},
                      StackedCase{"SatinEditorInDesignWindowThemeSwitched", Over::satinEditor, Sheets::inADesignWindow, true}),
    CaseNames::byName);

} // namespace

} // namespace quit_asks_sheets_tests
