#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "Application/SettingsWindow.h"

// Escape closes the settings window wherever the focus is inside it, as it closes a sheet.
TEST(SettingsWindow, EscapeClosesTheWindow)
{
    auto* pane = new QWidget;
    auto* field = new QLineEdit(pane);
    (new QVBoxLayout(pane))->addWidget(field);
    SettingsWindow window(pane);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (QWidget* target : {static_cast<QWidget*>(&window), static_cast<QWidget*>(field)}) {
        window.show();
        ASSERT_TRUE(window.isVisible());
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_FALSE(window.isVisible()) << target->metaObject()->className();
    }
}
