#pragma once
#include <QVariantMap>

#include "Updates/AppInfo.h"
#include "Updates/UpdaterController.h"

namespace TestSupport {

inline const QString testPublicKey = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");

inline QVariantMap validUpdateSettings(const QString& feed = QStringLiteral("https://updates.tavolin.app/feed.json"),
                                       const QString& key = testPublicKey)
{
    return {{AppInfo::feedURLKey, feed},
            {AppInfo::publicKeyKey, key},
            {AppInfo::requireSignedFeedKey, true},
            {AppInfo::verifyBeforeExtractionKey, true},
            {AppInfo::signedFeedFailureExpirationKey, 0},
            {"CFBundleVersion", "812"},
            {"CFBundleShortVersionString", "2.4"}};
}

// Update machinery whose properties the test sets and announces itself.
class FakeUpdateComponent : public UpdateComponent {
public:
    void startUpdater() override
    {
        if (failStart)
            throw UserFacingError(QStringLiteral("The update service could not start."));
    }
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automaticChecks; }
    bool automaticallyDownloadsUpdates() const override { return automaticDownloads; }
    std::optional<QDateTime> lastUpdateCheckDate() const override { return lastCheck; }
    void setAutomaticallyChecksForUpdates(bool value) override
    {
        automaticChecks = value;
        emit propertiesChanged();
    }
    void setAutomaticallyDownloadsUpdates(bool value) override
    {
        automaticDownloads = value;
        emit propertiesChanged();
    }
    void checkForUpdates() override { ++checks; }

    bool failStart = false;
    bool canCheck = false;
    bool automaticChecks = false;
    bool automaticDownloads = false;
    std::optional<QDateTime> lastCheck;
    int checks = 0;
};

} // namespace TestSupport
