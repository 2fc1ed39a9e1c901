// The mouse wheel over the inspector of the main window scrolls it and edits nothing, unless
// the control under the pointer is the one the user chose.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Support/LaunchedWindow.h"
#include "Support/Waiting.h"
#include "Support/WheelTurns.h"
#include "Workspace/EditorArea.h"
#include "Workspace/WorkspaceWindow.h"

namespace inspector_wheel_tests {

// The controls of `column` the wheel could step: pickers, number fields and sliders.
QList<QWidget*> wheelControls(QWidget* column)
{
    QList<QWidget*> found;
    for (QWidget* w : column->findChildren<QWidget*>()) {
        // QScrollBar derives from QAbstractSlider, so it has to be ruled out by hand. A scroll bar
        // is what the wheel should move, and counting it would make a scrolled panel look like a
        // changed value.
        const bool steps = qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)
            || (qobject_cast<QAbstractSlider*>(w) && !qobject_cast<QScrollBar*>(w));
        // isVisibleTo asks whether the control would show if the column did, so controls hidden
        // inside the column drop out whatever the state of the window.
        if (steps && w->isVisibleTo(column) && w->isEnabled())
            found.append(w);
    }
    return found;
}

// What every such control shows, a line each.
std::string shownValues(QWidget* column)
{
    QStringList values;
    for (QWidget* w : wheelControls(column)) {
        // The branches mirror the three kinds wheelControls lets through, which is what makes the
        // unchecked cast to a slider valid. A kind added there needs a branch here too.
        if (auto* combo = qobject_cast<QComboBox*>(w))
            values << combo->accessibleName() + QStringLiteral(": ") + combo->currentText();
        else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
            values << spin->text();
        else
            values << QString::number(static_cast<QAbstractSlider*>(w)->value());
    }
    return values.join(QLatin1Char('\n')).toStdString();
}

// Climbs from the parent of `w` and stops short of `column`, so the innermost scroll area wins and
// the column itself is never returned. Null means nothing between the two scrolls.
QAbstractScrollArea* scrollAreaAround(QWidget* w, QWidget* column)
{
    for (QWidget* p = w->parentWidget(); p && p != column; p = p->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(p))
            return area;
    return nullptr;
}

class InspectorWheel : public LaunchedWindow {
protected:
    void SetUp() override
    {
        LaunchedWindow::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so the rest of this
        // one has to be skipped explicitly before it touches the window.
        if (HasFatalFailure())
            return;
        window->resize(1366, 768);
        doc = window->document();
        ASSERT_TRUE(doc && !doc->shapes().isEmpty());
        doc->setSelectedIDs({doc->shapes().first().id});
        window->activateWindow();
        // A widget reports keyboard focus only while its window is active, and both tests depend
        // on hasFocus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        column = window->editorArea()->inspectorColumn();
    }
    // Shows `tab` and waits until its controls are built and the plan they show has settled.
    void show(const QString& tab)
    {
        doc->setInspectorTab(tab);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !doc->isGenerating() && !wheelControls(column).isEmpty(); },
                                    TestWaiting::generousMS));
        ASSERT_TRUE(TestWaiting::finishBackgroundWork());
    }
    StitchDocument* doc = nullptr;
    QWidget* column = nullptr;
};

TEST_F(InspectorWheel, OverAControlWithoutFocusTheWheelScrollsAndChangesNothing)
{
    for (const QString& tab : {QStringLiteral("Stitch"), QStringLiteral("Machine")}) {
        SCOPED_TRACE(tab.toStdString());
        show(tab);
        if (HasFatalFailure())
            return;
        // A focused control is allowed to take the wheel, so none may hold focus when the turning
        // starts.
        if (QWidget* focus = QApplication::focusWidget())
            focus->clearFocus();
        const QList<QWidget*> controls = wheelControls(column);
        ASSERT_FALSE(controls.isEmpty());
        const std::string values = shownValues(column);
        const qsizetype steps = doc->undoDepthUsed();
        const QByteArray content = doc->saveData(false);
        int scrolled = 0;
        for (QWidget* control : controls) {
            SCOPED_TRACE(control->accessibleName().toStdString() + " " + control->metaObject()->className());
            QAbstractScrollArea* area = scrollAreaAround(control, column);
            QScrollBar* bar = area ? area->verticalScrollBar() : nullptr;
            // The control near the top of its area, as a user scrolling down meets it.
            if (bar)
                bar->setValue(control->mapTo(area->viewport(), QPoint()).y() + bar->value() - 40);
            // mapTo gives a y within the visible viewport, and adding the bar's value turns it
            // into a position in the content. With the bar at 100 and the control at 300, the bar
            // is set to 360 and the control ends 40 pixels below the top. The bar clamps to its
            // range, so the value is read back here.
            const int before = bar ? bar->value() : 0;
            turnWheelOver(control);
            EXPECT_FALSE(control->hasFocus());
            // A bar already at its maximum cannot move further down, so standing still there
            // proves nothing.
            if (bar && before < bar->maximum()) {
                EXPECT_GT(bar->value(), before) << "the panel did not scroll";
                ++scrolled;
            }
        }
        // Lets queued events run first, so that an edit delivered late still shows in the
        // comparisons.
        QCoreApplication::processEvents();
        EXPECT_EQ(shownValues(column), values);
        EXPECT_EQ(doc->undoDepthUsed(), steps);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole documents.
        EXPECT_TRUE(doc->saveData(false) == content);
        // Without this the test could pass with every bar at its maximum and no scrolling checked.
        if (tab == QStringLiteral("Stitch")) {
            EXPECT_GT(scrolled, 0);
        }
    }
}

TEST_F(InspectorWheel, APickerTheUserTabbedIntoTakesTheWheel)
{
    show(QStringLiteral("Stitch"));
    QComboBox* picker = nullptr;
    // Takes the first picker with an entry after the current one: a downward turn steps to the
    // next entry, so a picker on its last could not change.
    for (QWidget* w : wheelControls(column))
        if (auto* combo = qobject_cast<QComboBox*>(w); combo && !picker && combo->currentIndex() + 1 < combo->count())
            picker = combo;
    ASSERT_NE(picker, nullptr);
    SCOPED_TRACE(picker->accessibleName().toStdString());
    if (QAbstractScrollArea* area = scrollAreaAround(picker, column))
        area->verticalScrollBar()->setValue(picker->mapTo(area->viewport(), QPoint()).y() + area->verticalScrollBar()->value() - 40);
    picker->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(picker->hasFocus());
    const QString before = picker->currentText();
    const qsizetype steps = doc->undoDepthUsed();
    turnWheelOver(picker);
    EXPECT_NE(picker->currentText(), before);
    EXPECT_EQ(doc->undoDepthUsed(), steps + 1);
}

} // namespace inspector_wheel_tests
