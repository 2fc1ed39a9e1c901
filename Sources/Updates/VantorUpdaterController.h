#pragma once
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Updates/UpdaterConfiguration.h"

// An update offered by the feed.
struct UpdateItem {
    QString buildVersion;
    QString displayVersion;
    std::optional<QUrl> downloadURL;
    std::uint64_t contentLength = 0;
};

// The questions and notices the update machinery sends to the one object that drives it.
// A question answered by throwing is refused: the machinery does not go on with that step.
class UpdateComponentDelegate {
public:
    virtual ~UpdateComponentDelegate() = default;
    virtual std::optional<QString> feedURLString() const = 0;
    virtual QStringList allowedSystemProfileKeys() const = 0;
    virtual void mayPerformCheck() const = 0;
    virtual void mayProceedWith(const UpdateItem& item) const = 0;
    virtual void didFindValidUpdate(const UpdateItem& item) = 0;
    // True postpones the relaunch; `resume` later lets it relaunch and install.
    virtual bool shouldPostponeRelaunch(const UpdateItem& item, std::function<void()> resume) = 0;
    virtual void didAbort(const QString& description) = 0;
    virtual void didNotFindUpdate(const QString& description) = 0;
};

// The update machinery: reads the feed, verifies, downloads, installs and relaunches. Its
// four observable properties are announced with propertiesChanged().
class UpdateComponent : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Throws a UserFacingError when the machinery cannot start.
    virtual void startUpdater() = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual std::optional<QDateTime> lastUpdateCheckDate() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool value) = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool value) = 0;
    virtual void checkForUpdates() = 0;

signals:
    void propertiesChanged();
};

// The application's one controller of software updates. Main thread only.
class VantorUpdaterController : public QObject, public UpdateComponentDelegate {
    Q_OBJECT
public:
    using ComponentFactory = std::function<std::unique_ptr<UpdateComponent>(UpdateComponentDelegate& delegate,
                                                                           const UpdaterConfiguration& configuration)>;
    using SignatureCheck = std::function<bool()>;

    // The build's own settings, the signed-release test and the machinery's maker; the
    // defaults are the real ones.
    explicit VantorUpdaterController(QVariantMap bundleSettings = {}, SignatureCheck isSignedRelease = {},
                                     ComponentFactory makeComponent = {}, QObject* parent = nullptr);
    ~VantorUpdaterController() override;

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool isConfigured() const { return m_isConfigured; }
    bool automaticallyChecks() const { return m_automaticallyChecks; }
    bool automaticallyDownloads() const { return m_automaticallyDownloads; }
    const std::optional<QDateTime>& lastCheckDate() const { return m_lastCheckDate; }
    const QString& status() const { return m_status; }
    bool installationIsPaused() const { return m_installationIsPaused; }
    const std::optional<UpdaterConfiguration>& configuration() const { return m_configuration; }
    const QVariantMap& bundleSettings() const { return m_bundleSettings; }

    // Keeps the hook (true = open designs were saved for recovery); only the first call
    // reads the configuration, checks the release signature and starts the machinery.
    void start(std::function<bool()> prepareForInstallation);
    void checkForUpdates();
    void setAutomaticallyChecks(bool value);
    void setAutomaticallyDownloads(bool value);
    void retryInstallation();
    bool pauseInstallationIfNeeded(std::function<void()> resume);

    // UpdateComponentDelegate
    std::optional<QString> feedURLString() const override;
    QStringList allowedSystemProfileKeys() const override { return {}; }
    void mayPerformCheck() const override;
    void mayProceedWith(const UpdateItem& item) const override;
    void didFindValidUpdate(const UpdateItem& item) override;
    bool shouldPostponeRelaunch(const UpdateItem& item, std::function<void()> resume) override;
    void didAbort(const QString& description) override;
    void didNotFindUpdate(const QString& description) override;

signals:
    void changed();

private:
    void mirrorComponent();
    void setStatus(const QString& status);

    QVariantMap m_bundleSettings;
    SignatureCheck m_isSignedRelease;
    ComponentFactory m_makeComponent;

    bool m_canCheckForUpdates = false;
    bool m_isConfigured = false;
    bool m_automaticallyChecks = false;
    bool m_automaticallyDownloads = false;
    std::optional<QDateTime> m_lastCheckDate;
    QString m_status = QStringLiteral("Updates are not configured for this local build.");
    bool m_installationIsPaused = false;

    std::unique_ptr<UpdateComponent> m_controller;
    QMetaObject::Connection m_subscription;
    std::optional<UpdaterConfiguration> m_configuration;
    std::function<bool()> m_prepareForInstallation;
    std::function<void()> m_deferredInstall;
    bool m_didStart = false;
};
