#pragma once
#include <QDateTime>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/Network/HTTPSTransport.h"
#include "Updates/UpdateFeed.h"
#include "Updates/VantorUpdaterController.h"

class QTemporaryDir;

// The program's own update machinery. It reads the signed feed over the hardened HTTPS
// transport, lets its delegate judge every candidate before anything is downloaded,
// downloads into a private temporary folder, verifies the archive's SHA-256 and Ed25519
// signature before unpacking it, unpacks it beside the installed program, and after the
// delegate's relaunch answer swaps the folders atomically (keeping the previous version)
// and restarts the program; only a folder that is wholly a signed release of the program is
// swapped or removed (ReleaseFolder); when the new version cannot be started, the previous one is
// swapped back and the program keeps running with the failure reported.
class SignedUpdateComponent : public UpdateComponent {
    Q_OBJECT
public:
    struct Options {
        QString publicKey;          // base64 Ed25519 key
        std::int64_t currentBuild = 0;
        QString installDir;         // the folder an update replaces
        // Starts the installed program and, once it has started, ends this one. False when
        // it could not be started: this one keeps running, and the installation is rolled
        // back so the version that runs is the one installed.
        std::function<bool(const QString& installDir)> relaunch;
        std::chrono::milliseconds checkInterval = std::chrono::hours(24);
    };

    // QSettings keys of the component's own settings.
    static constexpr const char* automaticChecksKey = "vantor.updates.automaticChecks";
    static constexpr const char* automaticDownloadsKey = "vantor.updates.automaticDownloads";
    static constexpr const char* lastCheckKey = "vantor.updates.lastCheck";

    SignedUpdateComponent(UpdateComponentDelegate& delegate, Options options, QObject* parent = nullptr);
    ~SignedUpdateComponent() override;

    HTTPSTransport& transport() { return m_transport; }
    // The program's own install folder and its normal relaunch.
    static Options defaultOptions(const UpdaterConfiguration& configuration);

    void startUpdater() override;
    bool canCheckForUpdates() const override { return m_started && !m_busy; }
    bool automaticallyChecksForUpdates() const override { return m_automaticChecks; }
    bool automaticallyDownloadsUpdates() const override { return m_automaticDownloads; }
    std::optional<QDateTime> lastUpdateCheckDate() const override { return m_lastCheck; }
    void setAutomaticallyChecksForUpdates(bool value) override;
    void setAutomaticallyDownloadsUpdates(bool value) override;
    void checkForUpdates() override { runCheck(true); }

    // A check is under way (feed, download or unpacking).
    bool isBusy() const { return m_busy; }

signals:
    // Every run of a check ends with exactly one of these (tests and logs of the caller).
    void finished();

private:
    void runCheck(bool userInitiated);
    void fetchSignature(const QUrl& feedURL, QByteArray feed, bool userInitiated);
    void consider(const QList<UpdateFeedItem>& items, bool userInitiated);
    void download(const UpdateFeedItem& item, bool userInitiated);
    void prepare(const UpdateFeedItem& item, const QString& archivePath, bool userInitiated);
    void staged(const UpdateFeedItem& item, bool userInitiated);
    void installAndRelaunch();
    void stop(const std::optional<QString>& abortMessage = std::nullopt);
    void setBusy(bool busy);

    UpdateComponentDelegate& m_delegate;
    Options m_options;
    HTTPSTransport m_transport;
    QTimer m_schedule;
    bool m_started = false;
    bool m_busy = false;
    bool m_automaticChecks = false;
    bool m_automaticDownloads = false;
    std::optional<QDateTime> m_lastCheck;
    std::unique_ptr<QTemporaryDir> m_downloadDir;
    bool m_installAtQuit = false;
    std::optional<UpdateFeedItem> m_staged;
};
