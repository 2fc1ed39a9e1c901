#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <functional>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Support/LaunchedWindow.h"
#include "Support/ThemeGrabs.h"
#include "SharedViews/ValueField.h"
#include "Support/Waiting.h"
#include "Workspace/DesignCanvas.h"
#include "Workspace/DocumentTab.h"
#include "Workspace/DocumentTabBar.h"
#include "Workspace/EditorArea.h"
#include "Workspace/WorkspaceWindow.h"

// Every open design is reachable from the keyboard and, however many are open, with the mouse.
namespace {

constexpr QSize smallWindow(1366, 768 - 60);

class DesignTabs : public LaunchedWindow {
protected:
    std::shared_ptr<StoreClock> storeClock() const override { return std::make_shared<HeldClock>(); }

    // The store holds `count` designs, the last one shown.
    void open(int count)
    {
        while (app->store()->documents().size() < count)
            window->controller()->newDesign();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->tabBar()->tabs().size() == count && window->editorArea(); }));
    }
    int shownIndex() const { return int(app->store()->documents().indexOf(window->document())); }
    void show(int index) { window->controller()->selectTab(app->store()->documents()[index]); }
    // The widget that has the keyboard's focus, or the window.
    QWidget* focused() const { return QApplication::focusWidget() ? QApplication::focusWidget() : window; }
    // The part of the strip the user sees of `tab`, in the strip's viewport.
    QRect seen(const DocumentTab* tab) const
    {
        const QWidget* viewport = tab->parentWidget()->parentWidget();
        return QRect(tab->mapTo(viewport, QPoint(0, 0)), tab->size()).intersected(viewport->rect());
    }
    bool wholeInView(const DocumentTab* tab) const { return seen(tab).size() == tab->size(); }
};

TEST_F(DesignTabs, TheKeysGoThroughTheOpenDesignsAndRoundAtEitherEnd)
{
    open(3);
    struct Case {
        const char* keys;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int from;
        int to;
    };
    // Shift+Tab reaches a window as Backtab with Shift held.
    const Case cases[] = {
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, 0, 1},
        {"Ctrl+Tab at the last", Qt::Key_Tab, Qt::ControlModifier, 2, 0},
        {"Ctrl+Page Down", Qt::Key_PageDown, Qt::ControlModifier, 1, 2},
        {"Ctrl+Page Down at the last", Qt::Key_PageDown, Qt::ControlModifier, 2, 0},
        {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 2, 1},
        {"Ctrl+Shift+Tab at the first", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0, 2},
        {"Ctrl+Page Up", Qt::Key_PageUp, Qt::ControlModifier, 1, 0},
        {"Ctrl+Page Up at the first", Qt::Key_PageUp, Qt::ControlModifier, 0, 2},
    };
    // Wherever the keyboard is: on the canvas, in a text field, on a button.
    const std::pair<const char*, std::function<QWidget*()>> places[] = {
        {"canvas", [&]() -> QWidget* { return window->editorArea()->canvas(); }},
        {"layer search field", [&]() -> QWidget* { return window->editorArea()->layersColumn()->findChild<QLineEdit*>(); }},
        {"new design button", [&]() -> QWidget* { return window->tabBar()->newDesignButton(); }},
    };
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    for (const auto& [place, widget] : places) {
        for (const Case& c : cases) {
            show(c.from);
            ASSERT_TRUE(QTest::qWaitFor([&] { return shownIndex() == c.from && window->editorArea(); }));
            QWidget* target = widget();
            ASSERT_TRUE(target) << place;
            target->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(QTest::qWaitFor([&] { return target->hasFocus(); })) << place;
            QTest::keyClick(focused(), c.key, c.modifiers);
            EXPECT_TRUE(QTest::qWaitFor([&] { return shownIndex() == c.to; })) << place << ": " << c.keys << " showed " << shownIndex();
            EXPECT_EQ(app->store()->activeID(), window->document()->id()) << "the menus act on the design shown";
        }
    }
}

TEST_F(DesignTabs, TypingInAFieldIsKeptWhenAnotherDesignIsShown)
{
    StitchDocument* demo = app->store()->documents().first();
    open(2);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"Ctrl+Tab", [&] { QTest::keyClick(focused(), Qt::Key_Tab, Qt::ControlModifier); }},
        {"a click on the tab", [&] { QTest::mouseClick(window->tabBar()->tabs()[1], Qt::LeftButton); }},
    };
    for (const auto& [way, switchDesign] : ways) {
        // The demo design, its width typed anew in the inspector and not yet confirmed.
        show(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->document() == demo && window->editorArea(); }));
        ValueField* width = nullptr;
        const auto findWidth = [&] {
            for (ValueField* field : window->editorArea()->inspectorColumn()->findChildren<ValueField*>())
                for (QLabel* caption : field->findChildren<QLabel*>())
                    if (!width && field->isVisible() && caption->text() == QStringLiteral("Width"))
                        width = field;
            return width != nullptr;
        };
        ASSERT_TRUE(QTest::qWaitFor(findWidth));
        const auto designWidth = [&] { return demo->bounds().maxX - demo->bounds().minX; };
        const double before = designWidth();
        bool number = false;
        const double shown = width->lineEdit()->text().toDouble(&number);
        ASSERT_TRUE(number && shown > 0);
        width->lineEdit()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return width->lineEdit()->hasFocus(); }));
        width->lineEdit()->selectAll();
        QTest::keyClicks(width->lineEdit(), QString::number(shown / 2));
        switchDesign();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownIndex() == 1; })) << way;
        EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(designWidth() - before / 2) < before * 0.02; }))
            << way << ": width " << designWidth() << " of " << before;
    }
}

TEST_F(DesignTabs, TwelveDesignsAreEachAClickAwayOnASmallScreen)
{
    window->resize(smallWindow);
    open(12);
    DocumentTabBar* bar = window->tabBar();
    QToolButton* left = bar->scrollLeftButton();
    QToolButton* right = bar->scrollRightButton();
    QToolButton* list = bar->designListButton();
    // The shown (newest) design's tab is in view at the right end; the arrows and the list show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wholeInView(bar->tabs().last()) && list->isVisible(); }));
    EXPECT_TRUE(left->isVisible() && right->isVisible());
    EXPECT_TRUE(left->isEnabled());
    EXPECT_FALSE(right->isEnabled()) << "nothing is hidden on the right";
    // The arrows, the list and the new-design button lie side by side inside the bar.
    const QList<QWidget*> row{left, right, list, bar->newDesignButton()};
    for (qsizetype i = 0; i < row.size(); ++i) {
        EXPECT_TRUE(bar->rect().contains(row[i]->geometry()));
        if (i > 0) {
            EXPECT_LE(row[i - 1]->geometry().right(), row[i]->geometry().left());
        }
    }
    grabInBothThemes(app->store(), bar, QStringLiteral("tabs-twelve"));

    // The left arrow brings each hidden tab into view in turn, back to the first.
    QList<DocumentTab*> reached;
    const auto look = [&] {
        for (DocumentTab* tab : bar->tabs())
            if (wholeInView(tab) && !reached.contains(tab))
                reached.append(tab);
    };
    look();
    for (int click = 0; click < 24 && left->isEnabled(); ++click) {
        QTest::mouseClick(left, Qt::LeftButton);
        QCoreApplication::processEvents();
        look();
    }
    EXPECT_TRUE(wholeInView(bar->tabs().first()));
    EXPECT_FALSE(left->isEnabled());
    EXPECT_TRUE(right->isEnabled());
    for (DocumentTab* tab : bar->tabs())
        EXPECT_TRUE(reached.contains(tab)) << tab->name().toStdString();

    // The list names every design in tab order, the shown one checked; choosing one shows it
    // and brings its tab into view.
    QTest::mouseClick(list, Qt::LeftButton);
    QMenu* menu = bar->designList();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    const QList<QAction*> entries = menu->actions();
    ASSERT_EQ(entries.size(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(entries[i]->text(), app->store()->documents()[i]->name());
        EXPECT_EQ(entries[i]->isChecked(), i == 11);
    }
    EXPECT_EQ(menu->activeAction(), entries[11]);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entries[5]).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownIndex() == 5 && !menu->isVisible(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return wholeInView(bar->tabs()[5]); }));
    // From the keyboard: the list opens on the shown design and the arrows go from there.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    EXPECT_EQ(menu->activeAction(), menu->actions().value(5));
    QTest::keyClick(menu, Qt::Key_Up);
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownIndex() == 4 && !menu->isVisible(); }));

    // With the designs closed down to two, the tabs fit and the arrows and the list go away.
    while (app->store()->documents().size() > 2)
        app->store()->close(app->store()->documents().last());
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->tabs().size() == 2 && !list->isVisible(); }));
    EXPECT_FALSE(left->isVisible() || right->isVisible());
    EXPECT_EQ(bar->newDesignButton()->geometry().right(), bar->width() - 1 - 10);
}

TEST_F(DesignTabs, ANameWithAnAmpersandReadsAsTypedInTheList)
{
    window->resize(smallWindow);
    open(12);
    app->store()->documents()[3]->setName(QStringLiteral("Fish & Chips"));
    DocumentTabBar* bar = window->tabBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->designListButton()->isVisible(); }));
    QTest::mouseClick(bar->designListButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->designList()->isVisible(); }));
    const QAction* entry = bar->designList()->actions()[3];
    EXPECT_EQ(entry->text(), QStringLiteral("Fish && Chips"));
    EXPECT_EQ(entry->iconText(), QStringLiteral("Fish & Chips")) << "shown without a shortcut mark";
    bar->designList()->close();
}

} // namespace
