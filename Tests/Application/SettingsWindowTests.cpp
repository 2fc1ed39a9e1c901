#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <iostream>

#include "App/VantorStore.h"
#include "Application/SettingsWindow.h"
#include "SharedViews/QtThemeApplier.h"
#include "Support/TextScales.h"
#include "Support/ThemeGrabs.h"
#include "Support/Waiting.h"
#include "Support/WholeControls.h"
#include "Updates/UI/UpdaterSettingsView.h"
#include "Updates/VantorUpdaterController.h"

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

namespace settings_window_tests {

// One opening of the settings window, as the application opens it, on the screen the test
// below gave this program: every pane is whole, inside the screen, and needs no scrolling.
TEST(DISABLED_SettingsWindowOnScreen, Opens)
{
    // An unconfigured build: the pane's longest texts.
    VantorUpdaterController updater({{"CFBundleVersion", "812"}}, [] { return true; }, {});
    updater.start([] { return true; });
    SettingsWindow window(new UpdaterSettingsView(updater));
    window.openOver(nullptr);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    const QRect available = window.screen()->availableGeometry();
    std::cout << "screen " << available.width() << "x" << available.height() << ", window " << window.width() << "x"
              << window.height() << "\n";
    EXPECT_TRUE(available.contains(window.frameGeometry()));
    VantorStore themes(std::nullopt);
    themes.setThemeApplier(std::make_shared<QtThemeApplier>());
    for (int i = 0; i < window.tabs()->count(); ++i) {
        SCOPED_TRACE(window.tabs()->tabText(i).toStdString());
        window.tabs()->setCurrentIndex(i);
        QCoreApplication::processEvents();
        const QStringList cut = WholeControls::cut(window.tabs()->widget(i), &window);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
        const auto* area = qobject_cast<QScrollArea*>(window.tabs()->widget(i));
        ASSERT_TRUE(area);
        EXPECT_FALSE(area->verticalScrollBar()->isVisible()) << "the pane shows whole";
        grabInBothThemes(&themes, &window,
                         QStringLiteral("settings-%1-%2x%3").arg(window.tabs()->tabText(i)).arg(available.width()).arg(available.height()));
    }
}

// The settings window on a laptop screen at 100, 125 and 150 % text, each a program of its
// own: a screen is fixed when the program starts.
TEST(SettingsWindowOnScreen, EveryPaneOpensWholeAtEveryTextScale)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const TextScales::Scale& scale : TextScales::scales) {
        SCOPED_TRACE(scale.name);
        const QString config = folder.filePath(QStringLiteral("screen-%1.json").arg(scale.logicalDpi()));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The scale comes from the screen's logical DPI over the platform's base of 96.
        file.write(QStringLiteral(R"({"screens":[{"name":"laptop","width":1366,"height":768,"logicalDpi":%1}]})")
                       .arg(scale.logicalDpi())
                       .toUtf8());
        file.close();
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("-platform"), QStringLiteral("offscreen:configfile=") + config,
                     QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=DISABLED_SettingsWindowOnScreen.Opens")});
        const bool finished = child.waitForFinished(TestWaiting::generousMS);
        if (!finished) {
            child.kill();
            child.waitForFinished();
        }
        const QByteArray output = child.readAll();
        ASSERT_TRUE(finished) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("screen %1x%2,").arg(scale.screen().width()).arg(scale.screen().height()).toUtf8()))
            << output.toStdString();
    }
}

} // namespace settings_window_tests
