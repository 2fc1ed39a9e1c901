// Undo and Redo from the keyboard while a value field of the main window has the focus: they
// act on the text being typed, and on the document once the typed value is committed.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointF>
#include <QTest>

#include "Application/CorvelloApp.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Inspector/InspectorPanel.h"
#include "SharedViews/ValueField.h"
#include "Support/LaunchedWindow.h"
#include "Workspace/EditorArea.h"
#include "Workspace/WorkspaceWindow.h"

namespace value_field_shortcut_tests {

// Where every shape is placed: what moving the selection changes.
QList<QPointF> placements(const StitchDocument& doc)
{
    QList<QPointF> all;
    for (const EmbroideryShape& s : doc.shapes())
        all << QPointF(s.offsetX, s.offsetY);
    return all;
}

class ValueFieldShortcuts : public LaunchedWindow {
protected:
    void SetUp() override
    {
        LaunchedWindow::SetUp();
        if (HasFatalFailure())
            return;
        doc = app->store()->documents().value(0);
        ASSERT_NE(doc, nullptr);
        ASSERT_FALSE(doc->shapes().isEmpty());
        doc->setSelectedIDs({doc->shapes().first().id});
        QCoreApplication::processEvents();
        // Shortcuts reach the active window only.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QWidget* column = window->editorArea()->inspectorColumn();
        auto* panel = qobject_cast<InspectorPanel*>(column);
        if (!panel)
            panel = column->findChild<InspectorPanel*>();
        ASSERT_NE(panel, nullptr);
        ValueField* field = panel->valueField(QStringLiteral("X"));
        ASSERT_NE(field, nullptr);
        x = field->lineEdit();
        x->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([this] { return x->hasFocus(); }));
        x->selectAll();
    }

    static void undoKey(QWidget* w) { QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier); }
    static void redoKey(QWidget* w) { QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }

    StitchDocument* doc = nullptr;
    QLineEdit* x = nullptr;
};

TEST_F(ValueFieldShortcuts, AfterReturnUndoAndRedoReachTheDocument)
{
    const auto before = placements(*doc);
    const QString shownBefore = x->text();
    QTest::keyClicks(x, QStringLiteral("12.5"));
    QTest::keyClick(x, Qt::Key_Return);
    ASSERT_TRUE(x->hasFocus());
    const auto moved = placements(*doc);
    ASSERT_NE(moved, before) << "the typed value was not committed";
    const QString shownMoved = x->text();

    undoKey(x);
    EXPECT_EQ(placements(*doc), before);
    EXPECT_EQ(x->text(), shownBefore);
    EXPECT_TRUE(x->hasFocus());

    redoKey(x);
    EXPECT_EQ(placements(*doc), moved);
    EXPECT_EQ(x->text(), shownMoved);
}

TEST_F(ValueFieldShortcuts, WhileTypingUndoAndRedoActOnTheText)
{
    const auto before = placements(*doc);
    const bool couldUndo = doc->canUndo();
    const QString shown = x->text();
    QTest::keyClicks(x, QStringLiteral("7"));
    ASSERT_EQ(x->text(), QStringLiteral("7"));

    undoKey(x);
    EXPECT_EQ(x->text(), shown);
    redoKey(x);
    EXPECT_EQ(x->text(), QStringLiteral("7"));
    undoKey(x);
    EXPECT_EQ(x->text(), shown);
    EXPECT_EQ(placements(*doc), before);
    EXPECT_EQ(doc->canUndo(), couldUndo);
    EXPECT_FALSE(doc->canRedo());
    // What Return commits is the text the field shows, not the text undone.
    QTest::keyClick(x, Qt::Key_Return);
    EXPECT_EQ(placements(*doc), before);
    EXPECT_EQ(x->text(), shown);
}

} // namespace value_field_shortcut_tests

namespace value_field_shortcut_tests {

// A field in a window without an Undo of its own (a sheet's form): a committed value's text
// is not undone either.
TEST(ValueFieldShortcutsWithoutWindowUndo, ACommittedValueKeepsItsText)
{
    double value = 1;
    QWidget window;
    auto* field = new ValueField(QStringLiteral("Width"), [&] { return value; }, [&](double v) { value = v; }, QStringLiteral("mm"), &window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QLineEdit* edit = field->lineEdit();
    edit->setFocus();
    edit->selectAll();
    // Typed as the field shows it, so the line edit keeps the typing in its own history.
    QTest::keyClicks(edit, QStringLiteral("3.00"));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(value, 3.0);
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("3.00"));
    edit->clearFocus();
    EXPECT_EQ(value, 3.0);
}

} // namespace value_field_shortcut_tests
