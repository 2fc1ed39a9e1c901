/*
 * Connects the application to the update component and keeps the state its views show. start
 * validates the settings, then the release signature, and only then makes and starts the
 * component; each failure leaves updates off with a sentence in the status, except that missing
 * settings keep the initial one. Afterwards the component's properties are mirrored into members,
 * and its questions come back through the delegate methods. An installation waits in
 * m_deferredInstall while open designs could not be saved, until retryInstallation succeeds.
 */
#include "Updates/VantorUpdaterController.h"

#include "Updates/AppInfo.h"
#include "Updates/ReleaseSignature.h"
#include "Updates/SignedUpdateComponent.h"

namespace {
const QString notConfigured = QStringLiteral("Signed updates are not configured.");
}

VantorUpdaterController::VantorUpdaterController(QVariantMap bundleSettings, SignatureCheck isSignedRelease,
                                                 ComponentFactory makeComponent, QObject* parent)
    : QObject(parent),
      m_bundleSettings(bundleSettings.isEmpty() ? AppInfo::bundleSettings() : std::move(bundleSettings)),
      m_isSignedRelease(isSignedRelease ? std::move(isSignedRelease) : SignatureCheck([] { return ReleaseSignature::isSignedRelease(); })),
      m_makeComponent(makeComponent ? std::move(makeComponent)
                                    : ComponentFactory([](UpdateComponentDelegate& delegate,
                                                          const UpdaterConfiguration& configuration) {
                                          return std::make_unique<SignedUpdateComponent>(
                                              delegate, SignedUpdateComponent::defaultOptions(configuration));
                                      }))
{
}

VantorUpdaterController::~VantorUpdaterController()
{
    // Cut before the members go, so the component cannot queue another mirrorComponent while it is
    // being destroyed.
    QObject::disconnect(m_subscription);
}

void VantorUpdaterController::setStatus(const QString& status)
{
    m_status = status;
    emit changed();
}

void VantorUpdaterController::start(std::function<bool()> prepareForInstallation)
{
    // Replaced on each call, even after the first, so a later caller can renew the hook without
    // starting anything again.
    m_prepareForInstallation = std::move(prepareForInstallation);
    if (m_didStart)
        return;
    // Set before anything can fail: a failed start is not tried again by a second call.
    m_didStart = true;

    std::optional<UpdaterConfiguration> configuration;
    try {
        configuration = UpdaterConfiguration::read(m_bundleSettings);
    } catch (const UserFacingError& e) {
        m_canCheckForUpdates = false;
        setStatus(e.message());
        return;
    }
    if (!configuration)
        return;
    if (!m_isSignedRelease()) {
        setStatus(QStringLiteral("Signed updates require a signed release: no release manifest signed with the update key "
                                 "was found beside the program. This local build keeps updates disabled."));
        return;
    }
    // The configuration must be in place before the component exists, because the component may
    // ask for feedURLString or mayPerformCheck while it is made or started.
    m_configuration = configuration;
    m_controller = m_makeComponent(*this, *m_configuration);
    // Queued, so mirrorComponent runs from the event loop and not in the middle of a change inside
    // the component.
    m_subscription = connect(m_controller.get(), &UpdateComponent::propertiesChanged, this,
                             &VantorUpdaterController::mirrorComponent, Qt::QueuedConnection);
    mirrorComponent();
    try {
        m_controller->startUpdater();
    } catch (const UserFacingError& e) {
        // Undoes the steps above, so the delegate methods answer as not configured again.
        QObject::disconnect(m_subscription);
        m_controller.reset();
        m_configuration.reset();
        m_canCheckForUpdates = false;
        setStatus(e.message());
        return;
    }
    // Set after a successful start; until then the two setters below do nothing.
    m_isConfigured = true;
    setStatus(QStringLiteral("Signed updates are ready."));
}

void VantorUpdaterController::mirrorComponent()
{
    // A queued call can still arrive after a failed start has dropped the component.
    if (!m_controller)
        return;
    m_canCheckForUpdates = m_controller->canCheckForUpdates();
    m_automaticallyChecks = m_controller->automaticallyChecksForUpdates();
    m_automaticallyDownloads = m_controller->automaticallyDownloadsUpdates();
    m_lastCheckDate = m_controller->lastUpdateCheckDate();
    emit changed();
}

void VantorUpdaterController::checkForUpdates()
{
    if (!m_canCheckForUpdates || !m_controller)
        return;
    // Set before the call, so a result reported during it is not overwritten by this sentence.
    setStatus(QStringLiteral("Checking for a signed update…"));
    m_controller->checkForUpdates();
}

void VantorUpdaterController::setAutomaticallyChecks(bool value)
{
    // The member is not changed here; it follows when the component announces the new value and
    // mirrorComponent reads it.
    if (m_isConfigured && m_controller)
        m_controller->setAutomaticallyChecksForUpdates(value);
}

void VantorUpdaterController::setAutomaticallyDownloads(bool value)
{
    if (m_isConfigured && m_controller)
        m_controller->setAutomaticallyDownloadsUpdates(value);
}

bool VantorUpdaterController::pauseInstallationIfNeeded(std::function<void()> resume)
{
    // Without a hook nothing can have been saved, so that case pauses as well. False lets the
    // installation go on at once.
    if (m_prepareForInstallation && m_prepareForInstallation())
        return false;
    m_deferredInstall = std::move(resume);
    m_installationIsPaused = true;
    setStatus(UpdaterError::recovery().message());
    return true;
}

void VantorUpdaterController::retryInstallation()
{
    if (!m_deferredInstall)
        return;
    // A failed save keeps m_deferredInstall, so the user can retry as often as needed.
    if (!m_prepareForInstallation || !m_prepareForInstallation()) {
        setStatus(UpdaterError::recovery().message());
        return;
    }
    // Emptied before the call: a second retry cannot resume the same installation twice, and a
    // pause requested from within resume is not erased afterwards.
    const std::function<void()> resume = std::exchange(m_deferredInstall, nullptr);
    m_installationIsPaused = false;
    setStatus(QStringLiteral("Open designs saved for recovery. Installing update…"));
    resume();
}

std::optional<QString> VantorUpdaterController::feedURLString() const
{
    if (!m_configuration)
        return std::nullopt;
    return m_configuration->feedURL.toString(QUrl::FullyEncoded);
}

void VantorUpdaterController::mayPerformCheck() const
{
    // A check is refused without the hook too, since an update found by it could not save the open
    // designs before installing.
    if (!m_configuration || !m_prepareForInstallation)
        throw UpdaterError::configuration(notConfigured);
}

void VantorUpdaterController::mayProceedWith(const UpdateItem& item) const
{
    if (!m_configuration)
        throw UpdaterError::configuration(notConfigured);
    m_configuration->validateCandidate(item.buildVersion, item.downloadURL, item.contentLength);
}

void VantorUpdaterController::didFindValidUpdate(const UpdateItem& item)
{
    setStatus(QStringLiteral("Version ") + item.displayVersion + QStringLiteral(" is available."));
}

bool VantorUpdaterController::shouldPostponeRelaunch(const UpdateItem&, std::function<void()> resume)
{
    return pauseInstallationIfNeeded(std::move(resume));
}

void VantorUpdaterController::didAbort(const QString& description)
{
    setStatus(description);
}

void VantorUpdaterController::didNotFindUpdate(const QString& description)
{
    setStatus(description);
}
