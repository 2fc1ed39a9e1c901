#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <memory>
#include <optional>
#include "App/StoreClock.h"
#include "Workspace/WorkspaceWindow.h"
#include "Application/SettingsWindow.h"

class AppDelegate;
class QtAlertPresenter;
class QtDocumentFilePanel;
class VantorServiceSession;
class VantorStore;
class VantorUpdaterController;

// The application: creates the long-lived objects (the delegate, the store, the relay
// client), opens the main window, design windows and the settings window, and routes
// every way the user quits through the quit guard. Closing the last window quits, as Linux
// applications do, through the same guard; a signal from the system ends the program
// without it (endWithoutAsking).
class CorvelloApp : public QObject {
    Q_OBJECT

public:
    // recoveryDirectory: where the store keeps recovery; the user's application-support
    // folder unless given. clock: the store's sense of time (the wall clock unless given).
    explicit CorvelloApp(std::optional<QString> recoveryDirectory = std::nullopt, std::shared_ptr<StoreClock> clock = nullptr,
                         QObject* parent = nullptr);
    ~CorvelloApp() override;

    // Created on first use.
    VantorStore* store();
    VantorServiceSession* serviceSession();
    VantorUpdaterController* updater();
    AppDelegate* delegate() const { return m_delegate; }

    // Launch: the delegate's launch step, then the main window.
    WorkspaceWindow* launch();
    WorkspaceWindow* mainWindow() const { return m_main; }
    WorkspaceWindow* openDesignWindow(const QUuid& documentID);
    QList<WorkspaceWindow*> windows() const;
    // How many design windows the application keeps track of (each one that is still there).
    qsizetype designWindowCount() const { return m_designWindows.size(); }
    void showSettings();

    // Opens the files named by command-line arguments (the system's bytes) as the desktop's
    // file hand-over gives them, relative paths against `workingDirectory`; used for this
    // start's own arguments and for those a later start hands over.
    void openArguments(const QList<QByteArray>& arguments, const QByteArray& workingDirectory);
    // Shows the window the user last worked in above the others and gives it the focus.
    void comeToFront();

    // Connects the long-lived objects; runs each time a window's content comes on screen.
    void startServices();
    // Asks the quit guard; quits the event loop when it agrees. Returns whether it quits.
    bool requestQuit();
    // Ends the program without a question, as when the system asks (nobody may be there to
    // answer): recovery is written first, then every window closes and the event loop ends,
    // leaving package writes under way unfinished, and any question already open unanswered.
    // Returns whether recovery was written (true when no window has been shown yet).
    bool endWithoutAsking();

private:
    WorkspaceWindow* makeWindow(std::optional<QUuid> documentID);
    bool mayClose(WorkspaceWindow* window);
    void quitNow();

    std::optional<QString> m_recoveryDirectory;
    std::shared_ptr<StoreClock> m_clock;
    std::unique_ptr<VantorStore> m_store;
    std::unique_ptr<VantorServiceSession> m_session;
    std::unique_ptr<VantorUpdaterController> m_updater;
    std::shared_ptr<QtAlertPresenter> m_alerts;
    std::shared_ptr<QtDocumentFilePanel> m_panels;
    AppDelegate* m_delegate = nullptr;
    QPointer<WorkspaceWindow> m_main;
    QPointer<WorkspaceWindow> m_lastActive;
    QHash<QUuid, QPointer<WorkspaceWindow>> m_designWindows;
    QPointer<SettingsWindow> m_settings;
    bool m_quitting = false;
};
