#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <deque>
#include <functional>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Editors/SatinColumnEditor.h"
#include "ProductionWindows/ProductionWorkspaceView.h"
#include "ProductionWindows/SewOutEntryView.h"
#include "Support/CaseNames.h"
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
// each asked. A question beyond the script is left open and fails the test.
class Answers : public QObject {
public:
    explicit Answers(std::deque<QString> buttons) : m_buttons(std::move(buttons))
    {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &Answers::answer);
        timer->start(10);
    }
    QStringList asked;

private:
    void answer()
    {
        auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!question || question == m_answered || !question->isVisible())
            return;
        m_answered = question;
        asked.append(question->text());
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
    QPointer<QMessageBox> m_answered;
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

class QuitAsksSheets : public LaunchedWindow, public ::testing::WithParamInterface<QuitCase> {
protected:
    // The record form over the design's job sheet, with a revision typed into it.
    QDialog* typeASewOut(StitchDocument* design)
    {
        design->setShowProductionJob(true);
        auto* job = shownSheet<ProductionWorkspaceView>(window);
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
    QDialog* addASatinStroke(StitchDocument* design)
    {
        SatinColumnEditor* editor = SatinColumnEditor::present(design, design->shapes().first(), window->editorArea(), {});
        if (!QTest::qWaitForWindowExposed(editor))
            return nullptr;
        QTest::mouseClick(editor->addButton(), Qt::LeftButton);
        return editor;
    }
};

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
    QPointer<QDialog> sheet = c.work == Work::sewOutTyped ? typeASewOut(design) : addASatinStroke(design);
    ASSERT_TRUE(sheet);
    auto* work = dynamic_cast<SheetWork*>(sheet.data());
    ASSERT_TRUE(work);
    const std::optional<Alert> own = work->unappliedWork();
    ASSERT_TRUE(own) << "the sheet holds work";
    QPointer<WorkspaceWindow> main = window;

    Answers answers({QString::fromUtf8(c.answer)});
    pressQuit(c.keys == Keys::inTheSheet ? static_cast<QWidget*>(sheet) : other.data());

    EXPECT_EQ(answers.asked, QStringList{own->messageText}) << "asked once, in the sheet's own words";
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

} // namespace

} // namespace quit_asks_sheets_tests
