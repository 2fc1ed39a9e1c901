#pragma once
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "App/StoreClock.h"
#include "Application/CorvelloApp.h"
#include "SharedViews/WorkspaceSettings.h"
#include "Workspace/WorkspaceWindow.h"

// A store clock these tests never move: the store's delayed calls (its autosave) wait for it,
// so a real autosave finishing in the background cannot change the window mid-test (clear
// the recovery state a test set, or refresh what a test watches) on a slow machine.
class HeldClock : public StoreClock {
public:
    void after(int, QObject*, std::function<void()>) override {}
};

// The application launched as a user starts it: its data in a fresh temporary folder, the
// settings cleared before and after, and its first window shown. A fixture that adds to SetUp
// calls LaunchedWindow::SetUp() first and returns when it failed (HasFatalFailure()); one that
// must hold the store's delayed calls (its autosave) gives its clock through storeClock(), and
// one whose user kept a setting from an earlier run writes it in keptSettings().
class LaunchedWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QSettings().clear();
        WorkspaceSettings::shared().reload();
        keptSettings();
        app = std::make_unique<CorvelloApp>(dir.path(), storeClock());
        window = app->launch();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    virtual std::shared_ptr<StoreClock> storeClock() const { return nullptr; }
    virtual void keptSettings() {}
    void TearDown() override
    {
        app.reset();
        QSettings().clear();
        WorkspaceSettings::shared().reload();
    }

    QTemporaryDir dir;
    std::unique_ptr<CorvelloApp> app;
    WorkspaceWindow* window = nullptr;
};
