/*
 * Builds a dialog with a cancel row and two more buttons for each case, drives it by key or mouse,
 * and checks that it closed with the expected result.
 */
#include "Platform/UI/PushButtons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

// Return presses the sheet's default button even while another of its buttons has focus, and
// Cancel closes the sheet as rejected.
TEST(PushButtons, ReturnPressesTheDefaultButtonAndCancelRejects)
{
    struct Case {
        const char* name;
        bool pressCancel;
        QDialog::DialogCode result;
    };
    for (const Case& test : {Case{"Return on a plain button", false, QDialog::Accepted},
                             Case{"Cancel clicked", true, QDialog::Rejected}}) {
        SCOPED_TRACE(test.name);
        QDialog sheet;
        auto* status = new QLabel(QStringLiteral("Ready"), &sheet);
        QHBoxLayout* row = PushButtons::cancelRow(&sheet, status, 10);
        QPushButton* plain = PushButtons::plain(QStringLiteral("Preview"), &sheet);
        QPushButton* primary = PushButtons::primary(QStringLiteral("Apply"), &sheet);
        // Only this button is wired to accept, so an Accepted result can't come from a click on
        // the plain one.
        QObject::connect(primary, &QPushButton::clicked, &sheet, &QDialog::accept);
        row->addWidget(plain);
        row->addWidget(primary);
        auto* layout = new QVBoxLayout(&sheet);
        layout->addLayout(row);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));

        QPushButton* cancel = nullptr;
        for (QPushButton* button : sheet.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Cancel"))
                cancel = button;
        ASSERT_NE(cancel, nullptr);
        // An auto-default button would become the dialog's default on taking focus, and Return
        // would then press it.
        EXPECT_FALSE(cancel->autoDefault());
        if (test.pressCancel) {
            QTest::mouseClick(cancel, Qt::LeftButton);
        } else {
            plain->setFocus();
            // Return reaches the primary button only if the focused one ignores the key and lets
            // it pass to the dialog.
            QTest::keyClick(plain, Qt::Key_Return);
        }
        // A new dialog's result already equals Rejected (0), so for Cancel this check is what
        // proves the click closed it.
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(sheet.result(), test.result);
    }
}
