#include "Application/CorvelloApp.h"

#include <QApplication>
#include <QSettings>
#include <QUrl>

#include "AIRequests/VantorServiceSession.h"
#include "App/RecoveryStore.h"
#include "Application/AppDelegate.h"
#include "Application/QuitGuard.h"
#include "SharedViews/QtAlertPresenter.h"
#include "SharedViews/QtDocumentFilePanel.h"
#include "SharedViews/QtThemeApplier.h"
#include "Application/SettingsWindow.h"
#include "Platform/Files/LocalFileName.h"
#include "Platform/UI/WheelGuard.h"
#include "Platform/UI/SheetFocus.h"
#include "App/VantorStore.h"
#include "Updates/UI/UpdaterSettingsView.h"
#include "Updates/VantorUpdaterController.h"
#include "Workspace/WorkspaceController.h"
#include "Workspace/WorkspaceWindow.h"

CorvelloApp::CorvelloApp(std::optional<QString> recoveryDirectory, std::shared_ptr<StoreClock> clock, QObject* parent)
    : QObject(parent)
    , m_recoveryDirectory(std::move(recoveryDirectory))
    , m_clock(std::move(clock))
    , m_alerts(std::make_shared<QtAlertPresenter>())
    , m_panels(std::make_shared<QtDocumentFilePanel>())
{
    m_delegate = new AppDelegate(*m_alerts, this);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Windows close through the quit guard, never by the toolkit's last-window rule.
        app->setQuitOnLastWindowClosed(false);
        // The wheel scrolls panels and sheets; only a control the user chose takes it.
        WheelGuard::install();
        // A click on a window behind a sheet gives the keys to the sheet, so that its own keys,
        // and Quit, work from every window.
        SheetFocus::bringSheetsForward(this);
        // Panels and alerts belong to the window the user works in.
        connect(app, &QApplication::focusChanged, this, [this] {
            if (auto* window = qobject_cast<WorkspaceWindow*>(QApplication::activeWindow())) {
                m_lastActive = window;
                m_alerts->setParent(window);
                m_panels->setParent(window);
            }
        });
    }
}

CorvelloApp::~CorvelloApp()
{
    // Windows refer to the store and the updater: they go first.
    for (WorkspaceWindow* window : windows())
        delete window;
    delete m_settings;
}

VantorStore* CorvelloApp::store()
{
    if (!m_store) {
        m_store = std::make_unique<VantorStore>(m_recoveryDirectory ? m_recoveryDirectory : RecoveryStore::defaultDirectory(),
                                                VantorStore::defaultProjectReader(), m_clock);
        m_store->setFilePanel(m_panels);
        m_store->setAlertPresenter(m_alerts);
        m_store->setThemeApplier(std::make_shared<QtThemeApplier>());
    }
    return m_store.get();
}

VantorServiceSession* CorvelloApp::serviceSession()
{
    if (!m_session) {
        QSettings settings;
        m_session = std::make_unique<VantorServiceSession>(VantorServiceSession::loadSettings(settings));
    }
    return m_session.get();
}

VantorUpdaterController* CorvelloApp::updater()
{
    if (!m_updater) {
        m_updater = std::make_unique<VantorUpdaterController>();
        // Menus follow whether a check can start now.
        connect(m_updater.get(), &VantorUpdaterController::changed, this, [this] {
            for (WorkspaceWindow* window : windows())
                window->actions()->updateActions();
        });
    }
    return m_updater.get();
}

WorkspaceWindow* CorvelloApp::launch()
{
    // The stored theme is applied before the first window is built, so a window started in a
    // theme is made in its colours rather than switched to them once shown.
    m_delegate->store = store();
    m_delegate->applicationDidFinishLaunching();
    m_main = makeWindow(std::nullopt);
    m_alerts->setParent(m_main);
    m_panels->setParent(m_main);
    m_main->show();
    return m_main;
}

WorkspaceWindow* CorvelloApp::makeWindow(std::optional<QUuid> documentID)
{
    WorkspaceWindow::Hooks hooks;
    hooks.app.canCheckForUpdates = [this] { return updater()->canCheckForUpdates(); };
    hooks.app.checkForUpdates = [this] { updater()->checkForUpdates(); };
    hooks.app.showSettings = [this] { showSettings(); };
    hooks.app.quit = [this] { requestQuit(); };
    hooks.openDesignWindow = [this](const QUuid& id) { openDesignWindow(id); };
    hooks.shown = [this] { startServices(); };
    hooks.mayClose = [this](WorkspaceWindow* window) { return mayClose(window); };
    hooks.session = serviceSession();
    return new WorkspaceWindow(store(), std::move(documentID), std::move(hooks));
}

WorkspaceWindow* CorvelloApp::openDesignWindow(const QUuid& documentID)
{
    // One design window per document: a second request raises the first.
    if (QPointer<WorkspaceWindow> existing = m_designWindows.value(documentID)) {
        existing->show();
        existing->raise();
        existing->activateWindow();
        return existing;
    }
    WorkspaceWindow* window = makeWindow(documentID);
    m_designWindows.insert(documentID, window);
    // The entry goes with its window (a later request for the design makes a new one).
    connect(window, &QObject::destroyed, this, [this, documentID, window] {
        const auto entry = m_designWindows.constFind(documentID);
        if (entry != m_designWindows.cend() && (entry->isNull() || entry->data() == window))
            m_designWindows.erase(entry);
    });
    window->show();
    return window;
}

QList<WorkspaceWindow*> CorvelloApp::windows() const
{
    QList<WorkspaceWindow*> all;
    if (m_main)
        all.append(m_main);
    for (const QPointer<WorkspaceWindow>& w : m_designWindows)
        if (w)
            all.append(w);
    return all;
}

void CorvelloApp::showSettings()
{
    if (!m_settings) {
        m_settings = new SettingsWindow(new UpdaterSettingsView(*updater()));
        m_settings->setAttribute(Qt::WA_DeleteOnClose);
        // Opened over the window the user works in, on that window's screen.
        QWidget* over = QApplication::activeWindow();
        if (!qobject_cast<WorkspaceWindow*>(over))
            over = m_main;
        m_settings->openOver(over);
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

namespace {

// The file an argument names, as its message shows it: the last part of its path (of the
// address's path for a "file:" address), with bytes that are not UTF-8 escaped.
QString shownArgumentName(const QByteArray& argument)
{
    QByteArray path = argument;
    if (argument.startsWith("file:"))
        path = QByteArray::fromPercentEncoding(QUrl::fromEncoded(argument).path(QUrl::FullyEncoded).toLatin1());
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return LocalFileName::shown(path.mid(path.lastIndexOf('/') + 1));
}

} // namespace

void CorvelloApp::openArguments(const QList<QByteArray>& arguments, const QByteArray& workingDirectory)
{
    if (!m_main)
        return;
    // One message names every file of the start that could not be opened.
    const VantorStore::OpenBatch batch(*store());
    for (const QByteArray& argument : arguments) {
        const LocalFileName::Checked checked = LocalFileName::fromArgument(argument, workingDirectory);
        if (checked.path)
            m_main->controller()->openURL(QUrl::fromLocalFile(*checked.path));
        else if (!checked.refusal.isEmpty())
            store()->refuseFile(shownArgumentName(argument), checked.refusal);
    }
}

void CorvelloApp::comeToFront()
{
    WorkspaceWindow* window = m_lastActive ? m_lastActive.data() : m_main.data();
    if (!window)
        return;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void CorvelloApp::startServices()
{
    // Safe to repeat: the delegate keeps the one store, and the updater starts its machinery
    // only once while keeping the latest hook.
    m_delegate->store = store();
    QPointer<VantorStore> held = store();
    updater()->start([held] { return held && held->flushRecovery(); });
}

bool CorvelloApp::requestQuit()
{
    if (m_quitting)
        return true;
    if (m_delegate->applicationShouldTerminate() != QuitGuard::Reply::terminateNow)
        return false;
    quitNow();
    return true;
}

bool CorvelloApp::endWithoutAsking()
{
    // Past the quit guard already: recovery was written on the way.
    if (m_quitting)
        return true;
    bool written = true;
    if (m_delegate->store) {
        QuitGuard::StoreDocuments documents(*m_delegate->store);
        written = QuitGuard::keepForEnding(&documents);
    }
    quitNow();
    return written;
}

void CorvelloApp::quitNow()
{
    if (m_quitting)
        return;
    m_quitting = true;
    for (WorkspaceWindow* window : windows())
        window->close();
    if (m_settings)
        m_settings->close();
    // Ends every event loop of the thread, a question's or a panel's as well.
    QCoreApplication::quit();
}

bool CorvelloApp::mayClose(WorkspaceWindow* window)
{
    if (m_quitting)
        return true;
    const QList<WorkspaceWindow*> open = windows();
    const bool last = open.size() == 1 && open.first() == window;
    // Closing a window closes no document; closing the last one quits the application.
    if (last)
        return requestQuit();
    return true;
}
