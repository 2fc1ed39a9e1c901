#include <gtest/gtest.h>

#include "SharedViews/QtFilePanel.h"

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Answers the next file dialog that opens: accepts `name` in `folder`, or cancels.
void answerNextDialog(const QString& folder, const std::optional<QString>& name)
{
    QTimer::singleShot(0, [folder, name]() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            if (!name) {
                dialog->reject();
                return;
            }
            dialog->setDirectory(folder);
            dialog->selectFile(*name);
            QMetaObject::invokeMethod(dialog, "accept");
            return;
        }
        answerNextDialog(folder, name);
    });
}

} // namespace

TEST(QtFilePanel, ReturnsTheChosenLocationOrNothing)
{
    QTemporaryDir dir;
    QtFilePanel panel;
    const SavePanelRequest request{QStringLiteral("Export production package"), QStringLiteral("Cap.corvelloexport"), {}, true};

    answerNextDialog(dir.path(), QStringLiteral("Cap.corvelloexport"));
    const std::optional<QUrl> chosen = panel.chooseSaveDestination(request);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->toLocalFile(), dir.filePath(QStringLiteral("Cap.corvelloexport")));

    answerNextDialog(dir.path(), std::nullopt);
    EXPECT_FALSE(panel.chooseSaveDestination(request));
}
