#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include "SharedViews/AlertText.h"
#include "Support/Waiting.h"

// An alert shows its title whole beside the window's buttons and its message whole below it,
// whether the message is shorter than the title or runs over several lines.
namespace alert_text_tests {

TEST(AlertText, TheTitleAndTheMessageShowWhole)
{
    const QString longMessage = QStringLiteral(
        "The file \u201COrder.corvelloproject\u201D could not be written: no space is left on the disk. Free some space, "
        "then save again; the design stays open and unsaved meanwhile.");
    const struct Case {
        const char* what;
        QString message;
        QString changedTo; // the message the alert shows next, when it changes
    } cases[] = {
        {"a message shorter than the title", QStringLiteral("Short"), {}},
        {"a message a little longer than the title", QStringLiteral("\u201CBadge.corvelloproject\u201D already exists. Do you want to replace it?"), {}},
        {"a message of several lines", longMessage, {}},
        {"a short message that grows", QStringLiteral("Short"), longMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Couldn\u2019t complete that action"), c.message, QMessageBox::Ok);
        AlertText::fit(&box);
        box.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        if (!c.changedTo.isEmpty()) {
            box.setText(c.changedTo);
            AlertText::fit(&box);
        }
        const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_TRUE(label);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            QCoreApplication::processEvents();
            const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : QFontMetrics(label->font()).horizontalAdvance(label->text());
            return box.width() >= AlertText::titleWidth(&box)
                   && (label->wordWrap() ? label->height() >= needed : label->contentsRect().width() >= needed);
        }, TestWaiting::generousMS))
            << "box " << box.width() << " title " << AlertText::titleWidth(&box) << " label " << label->width() << " wraps "
            << label->wordWrap();
        box.close();
    }
}

} // namespace alert_text_tests
