#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "Platform/UI/ScrollAreas.h"
#include "Platform/UI/Theme.h"

// A scroll area is a stop for Tab only where its keys scroll something the user sees, and a
// control in it that takes the focus is brought into view however the focus got there.
namespace scroll_area_focus_tests {
namespace {

// A window: a button above a frameless area, a button below it. The area holds `rows` rows,
// each a label or a tick box, in a view 120 pixels high.
struct Page {
    QWidget window;
    QPushButton* above = nullptr;
    QScrollArea* area = nullptr;
    QPushButton* below = nullptr;
    QList<QWidget*> rows;

    Page(int count, bool boxes)
    {
        auto* column = new QVBoxLayout(&window);
        above = new QPushButton(QStringLiteral("Above"), &window);
        column->addWidget(above);
        area = ScrollAreas::frameless(&window);
        area->setFixedHeight(120);
        auto* content = new QWidget;
        auto* list = new QVBoxLayout(content);
        for (int i = 0; i < count; ++i) {
            const QString text = QStringLiteral("Row %1").arg(i + 1);
            QWidget* row = boxes ? static_cast<QWidget*>(new QCheckBox(text, content)) : new QLabel(text, content);
            row->setFixedHeight(30);
            list->addWidget(row);
            rows << row;
        }
        area->setWidget(content);
        column->addWidget(area);
        below = new QPushButton(QStringLiteral("Below"), &window);
        column->addWidget(below);
        window.resize(300, 240);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window);
        settle();
    }

    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // Whether `w` lies whole inside the area's viewport.
    bool inView(const QWidget* w) const
    {
        return area->viewport()->rect().contains(QRect(w->mapTo(area->viewport(), QPoint(0, 0)), w->size()));
    }
};

TEST(ScrollAreaFocus, TheAreaIsAStopOnlyWhereItsKeysScrollWhatShows)
{
    struct Case {
        const char* what;
        int rows;
        bool boxes;
        bool stop;
    };
    const Case cases[] = {
        {"text taller than the view", 12, false, true},
        {"text that fits", 2, false, false},
        {"controls taller than the view: they are the stops", 12, true, false},
        {"controls that fit", 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page page(c.rows, c.boxes);
        EXPECT_EQ(page.area->focusPolicy() == Qt::StrongFocus, c.stop);
        page.above->setFocus(Qt::TabFocusReason);
        QTest::keyClick(page.above, Qt::Key_Tab);
        Page::settle();
        QWidget* next = QApplication::focusWidget();
        if (c.stop) {
            ASSERT_EQ(next, page.area);
            // It shows that it has the keys, and they scroll it.
            page.area->setFocus(Qt::TabFocusReason);
            Page::settle();
            const QImage on = page.area->grab().toImage();
            page.below->setFocus(Qt::TabFocusReason);
            Page::settle();
            EXPECT_NE(on, page.area->grab().toImage());
            page.area->setFocus(Qt::TabFocusReason);
            QTest::keyClick(page.area, Qt::Key_Down);
            EXPECT_GT(page.area->verticalScrollBar()->value(), 0);
        } else {
            EXPECT_EQ(next, c.boxes ? page.rows.first() : static_cast<QWidget*>(page.below));
        }
    }
}

// The text is replaced by controls: the area stops being a stop as they come.
TEST(ScrollAreaFocus, ControlsAddedLaterTakeTheStopFromTheArea)
{
    Page page(12, false);
    ASSERT_EQ(page.area->focusPolicy(), Qt::StrongFocus);
    auto* box = new QCheckBox(QStringLiteral("Late"), page.area->widget());
    page.area->widget()->layout()->addWidget(box);
    Page::settle();
    EXPECT_EQ(page.area->focusPolicy(), Qt::NoFocus);
}

// However the focus reaches a control scrolled out of sight, the area scrolls to show it whole.
TEST(ScrollAreaFocus, AControlThatTakesTheFocusIsScrolledIntoView)
{
    struct Case {
        const char* what;
        std::function<QWidget*(Page&)> arrive;
    };
    const Case cases[] = {
        {"Shift+Tab from below", [](Page& p) {
             p.below->setFocus(Qt::TabFocusReason);
             QTest::keyClick(p.below, Qt::Key_Backtab, Qt::ShiftModifier);
             return p.rows.last();
         }},
        {"Tab from above, after the area was scrolled to its end", [](Page& p) {
             p.area->verticalScrollBar()->setValue(p.area->verticalScrollBar()->maximum());
             p.above->setFocus(Qt::TabFocusReason);
             QTest::keyClick(p.above, Qt::Key_Tab);
             return p.rows.first();
         }},
        {"a label's mnemonic, a click on it or the program", [](Page& p) {
             p.rows[8]->setFocus(Qt::ShortcutFocusReason);
             return p.rows[8];
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page page(12, true);
        QWidget* expected = c.arrive(page);
        Page::settle();
        ASSERT_TRUE(expected->hasFocus());
        EXPECT_TRUE(page.inView(expected));
    }
}

// A field in an area inside another area: both scroll, the inner one first.
TEST(ScrollAreaFocus, AreasWithinAreasBothScrollToTheFocus)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    QScrollArea* outer = ScrollAreas::frameless(&window);
    outer->setFixedHeight(100);
    auto* outerContent = new QWidget;
    auto* outerColumn = new QVBoxLayout(outerContent);
    auto* spacer = new QLabel(QStringLiteral("Heading"), outerContent);
    spacer->setFixedHeight(200);
    outerColumn->addWidget(spacer);
    QScrollArea* inner = ScrollAreas::frameless(outerContent);
    inner->setFixedHeight(80);
    auto* innerContent = new QWidget;
    auto* innerColumn = new QVBoxLayout(innerContent);
    QLineEdit* field = nullptr;
    for (int i = 0; i < 10; ++i) {
        field = new QLineEdit(innerContent);
        field->setFixedHeight(30);
        innerColumn->addWidget(field);
    }
    inner->setWidget(innerContent);
    outerColumn->addWidget(inner);
    outer->setWidget(outerContent);
    column->addWidget(outer);
    window.resize(300, 140);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    Page::settle();
    EXPECT_EQ(outer->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(inner->focusPolicy(), Qt::NoFocus);
    field->setFocus(Qt::OtherFocusReason);
    Page::settle();
    const QRect r(field->mapTo(outer->viewport(), QPoint(0, 0)), field->size());
    EXPECT_TRUE(outer->viewport()->rect().contains(r));
    EXPECT_TRUE(inner->viewport()->rect().contains(QRect(field->mapTo(inner->viewport(), QPoint(0, 0)), field->size())));
}

} // namespace
} // namespace scroll_area_focus_tests
