/*
 * Runs the main window against a settings folder that either takes writes or refuses them, and
 * checks what the window tells the user. Changes enter through the unit button or the shared
 * WorkspaceSettings, a failed write reaches SettingsStatus, and its notice drives the window's
 * settings banner. The parameterised test follows that path through failure and repair, while the
 * second fixture covers dismissing the banner. Both settings objects are shared instances, so
 * expectations are relative to the unit found at the start.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "Platform/Core/SettingsStatus.h"
#include "SharedViews/WorkspaceSettings.h"
#include "Support/CaseNames.h"
#include "Support/LaunchedWindow.h"
#include "Support/SettingsFolder.h"
#include "Workspace/EditorArea.h"
#include "Workspace/WorkspaceStrips.h"
#include "Workspace/WorkspaceWindow.h"

namespace {

// One row of the parameterised test; `refused` is the expected outcome, true where writes to a
// folder in `state` must fail and raise the banner.
struct Folder {
    const char* name;
    SettingsFolder::State state;
    bool refused;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failure shows the row's name
// instead of its raw bytes.
void PrintTo(const Folder& folder, std::ostream* os) { CaseNames::print(folder.name, os); }

// Becomes the test name's suffix, so each row's name must be unique and free of spaces, as in
// "ReadOnly".
std::string folderName(const ::testing::TestParamInfo<Folder>& folder) { return folder.param.name; }

class SettingsBannerTest : public LaunchedWindow, public ::testing::WithParamInterface<Folder> {
protected:
    // Takes several turns because handling one event can queue another for a later turn.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

// The user switches the units and the layout with the settings folder in each state. A folder
// that refuses the changes gets one banner naming it, which stays while further changes fail
// and goes once a change is written; the window works with the changed values all along. A
// working folder shows nothing.
TEST_P(SettingsBannerTest, SettingsThatCannotBeKeptAreSaidOnceAndTheWindowKeepsWorking)
{
    const Folder row = GetParam();
    SettingsFolder folder(row.state);
    if (!folder.skipReason().isEmpty())
        GTEST_SKIP() << folder.skipReason().toStdString();
    // Attached before the first change, so the counts below cover the whole test.
    QSignalSpy announced(&SettingsStatus::shared(), &SettingsStatus::noticeChanged);
    WorkspaceSettings& settings = WorkspaceSettings::shared();
    EditorArea* editor = window->editorArea();
    QPushButton* units = editor->statusBar()->unitButton();
    const bool inches = settings.useInches();

    QTest::mouseClick(units, Qt::LeftButton);
    settle();
    EXPECT_EQ(window->settingsBanner()->isVisible(), row.refused);
    settings.setWorkspaceLayout(QStringLiteral("Canvas"));
    // Two clicks cancel out: starting from inches, the three clicks so far give mm, inches, mm, so
    // the unit ends opposite to `inches`.
    QTest::mouseClick(units, Qt::LeftButton);
    QTest::mouseClick(units, Qt::LeftButton);
    settle();

    EXPECT_EQ(settings.useInches(), !inches);
    EXPECT_EQ(units->text(), inches ? QStringLiteral("MM") : QStringLiteral("IN"));
    EXPECT_EQ(editor->layersColumn(), nullptr);
    EXPECT_EQ(window->settingsBanner()->isVisible(), row.refused);
    // Four changes failed by now, yet the notice changed only once.
    EXPECT_EQ(announced.count(), row.refused ? 1 : 0);
    if (!row.refused) {
        EXPECT_TRUE(folder.onDisk().contains("workspaceLayout=Canvas")) << folder.onDisk().toStdString();
        return;
    }
    const QString text = window->settingsBannerText()->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Settings could not be saved in \u201C%1\u201D: ").arg(folder.folder())))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" Changes last until you quit."))) << text.toStdString();
    EXPECT_TRUE(folder.onDisk().isEmpty());
    // The store's own banner says nothing about settings.
    EXPECT_FALSE(window->recoveryBanner()->isVisible());

    folder.repair();
    // The fourth click returns the unit to its starting value, and this one write must also carry
    // the layout that was refused earlier.
    QTest::mouseClick(units, Qt::LeftButton);
    settle();
    EXPECT_FALSE(window->settingsBanner()->isVisible());
    // One change raised the notice and the second cleared it.
    EXPECT_EQ(announced.count(), 2);
    EXPECT_TRUE(folder.onDisk().contains("workspaceLayout=Canvas")) << folder.onDisk().toStdString();
    EXPECT_TRUE(folder.onDisk().contains(inches ? "useInches=true" : "useInches=false")) << folder.onDisk().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Folders, SettingsBannerTest,
                         ::testing::Values(Folder{"Working", SettingsFolder::State::working, false},
                                           Folder{"FileInTheWay", SettingsFolder::State::fileInTheWay, true},
                                           Folder{"ReadOnly", SettingsFolder::State::readOnly, true}),
                         folderName);

class SettingsBannerCloseTest : public LaunchedWindow {};

// Closed, the banner stays away while changes keep failing.
TEST_F(SettingsBannerCloseTest, ItStaysClosedWhileChangesKeepFailing)
{
    SettingsFolder folder(SettingsFolder::State::fileInTheWay);
    WorkspaceSettings& settings = WorkspaceSettings::shared();
    settings.setUseInches(!settings.useInches());
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->settingsBanner()->isVisible());
    auto* close = window->settingsBanner()->findChild<QToolButton*>();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->toolTip(), QStringLiteral("Dismiss settings message"));
    QTest::mouseClick(close, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->settingsBanner()->isVisible());
    // Flips the unit back, which is still a change from the current value and so fails to be
    // written again.
    settings.setUseInches(!settings.useInches());
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->settingsBanner()->isVisible());
}

} // namespace
