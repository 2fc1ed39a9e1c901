/*
 * Carries an update from the signed feed to the swapped program folder. Once startUpdater() has
 * run, a check passes through runCheck(), fetchSignature(), consider(), download(), prepare() and
 * staged(), with m_busy set on the way so that a second check cannot start. Failures between the
 * feed request and the unpacking end in stop(), which clears that state and emits finished(). The
 * delegate is asked before the check, before the download and before the relaunch. A staged update
 * is installed at once or when the delegate resumes it if the user started the check, and at quit
 * after an automatic one.
 */
#include "Updates/SignedUpdateComponent.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "Platform/Core/SettingsStatus.h"
#include "Platform/Threads/BackgroundWork.h"
#include "Platform/Json/TextCodec.h"
#include "Updates/ReleaseFolder.h"
#include "Updates/ReleaseSignature.h"
#include "Updates/UpdateArchive.h"

namespace {

// The delegate gets the versions, the address and the length; the digest and the signature stay
// with the feed item.
UpdateItem itemFor(const UpdateFeedItem& feedItem)
{
    return UpdateItem{feedItem.buildVersion, feedItem.displayVersion, feedItem.url, feedItem.length};
}

QString describe(std::exception_ptr error)
{
    // Rethrowing is the way to look inside an exception_ptr, which must not be null: callers test
    // result.error first. Only the text of a UserFacingError is shown, and anything else becomes
    // the general sentence.
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError& e) {
        return e.message();
    } catch (...) {
        return QStringLiteral("The update could not be checked. Try again later.");
    }
}

} // namespace

SignedUpdateComponent::SignedUpdateComponent(UpdateComponentDelegate& delegate, Options options, QObject* parent)
    : UpdateComponent(parent), m_delegate(delegate), m_options(std::move(options))
{
    // The timer gets its interval here but first runs after startUpdater().
    m_schedule.setInterval(m_options.checkInterval);
    connect(&m_schedule, &QTimer::timeout, this, [this] {
        // The preference is read at each tick, so switching it on or off needs no restart of the
        // timer.
        if (m_automaticChecks)
            runCheck(false);
    });
    // An update downloaded in the background is installed when the program quits, once
    // the delegate has saved the open designs.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            // staged() sets the flag after an automatic check. An update that waits for the
            // delegate after a user's check is not installed from here.
            if (!m_installAtQuit || !m_staged)
                return;
            // The resume callback is empty because the program is already quitting: if the
            // delegate postpones, the install is skipped this time.
            if (!m_delegate.shouldPostponeRelaunch(itemFor(*m_staged), [] {})) {
                try {
                    UpdateInstaller::install(m_options.installDir, m_options.publicKey);
                } catch (const UserFacingError&) {
                    // The staged update stays where it is; the running version is unchanged.
                }
            }
        });
}

SignedUpdateComponent::~SignedUpdateComponent() = default;

SignedUpdateComponent::Options SignedUpdateComponent::defaultOptions(const UpdaterConfiguration& configuration)
{
    Options options;
    options.publicKey = configuration.publicKey;
    options.currentBuild = configuration.buildNumber;
    // A release is one self-contained folder with the executable in bin/. Where bin/ lies in
    // a shared prefix instead (~/.local, /usr/local), the folder above it holds more than the
    // program, and the update says so rather than swap it (UpdateInstaller::checkInstalled).
    options.installDir = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    // The path is kept relative so that it can be looked up in whichever folder the relaunch is
    // given. With the folder "/opt/app" and the executable "/opt/app/bin/app" it is "bin/app".
    const QString relativeExecutable = QDir(options.installDir).relativeFilePath(QCoreApplication::applicationFilePath());
    options.relaunch = [relativeExecutable](const QString& installDir) {
        // The new process is started before this one is asked to quit. On failure this one keeps
        // running, and installAndRelaunch() can roll back.
        if (!QProcess::startDetached(QDir(installDir).filePath(relativeExecutable), {}))
            return false;
        QCoreApplication::quit();
        return true;
    };
    return options;
}

void SignedUpdateComponent::startUpdater()
{
    // This throws before any member is changed, so after a failed start runCheck() still refuses
    // to work.
    if (!m_delegate.feedURLString())
        throw UserFacingError(QStringLiteral("The update service has no feed address."));
    QSettings settings;
    // Both preferences are off until the user has stored a choice.
    m_automaticChecks = SettingsStatus::value(settings, QLatin1String(automaticChecksKey), false).toBool();
    m_automaticDownloads = SettingsStatus::value(settings, QLatin1String(automaticDownloadsKey), false).toBool();
    // A missing or unreadable date gives an invalid QDateTime, and m_lastCheck is then left as it
    // was.
    const QDateTime last = SettingsStatus::value(settings, QLatin1String(lastCheckKey)).toDateTime();
    if (last.isValid())
        m_lastCheck = last;
    // From here on runCheck() accepts calls. Starting the timer does not check at once; the first
    // tick comes after a full interval.
    m_started = true;
    m_schedule.start();
    emit propertiesChanged();
}

void SignedUpdateComponent::setAutomaticallyChecksForUpdates(bool value)
{
    m_automaticChecks = value;
    SettingsStatus::store(QLatin1String(automaticChecksKey), value);
    emit propertiesChanged();
}

void SignedUpdateComponent::setAutomaticallyDownloadsUpdates(bool value)
{
    // consider() reads this flag when the feed has been verified, so a change made while the feed
    // is loading still counts for that check.
    m_automaticDownloads = value;
    SettingsStatus::store(QLatin1String(automaticDownloadsKey), value);
    emit propertiesChanged();
}

void SignedUpdateComponent::setBusy(bool busy)
{
    m_busy = busy;
    emit propertiesChanged();
}

void SignedUpdateComponent::stop(const std::optional<QString>& abortMessage)
{
    // Dropping the temporary folder deletes a partial or refused archive with it.
    m_downloadDir.reset();
    // The busy flag is cleared before the delegate and the listeners hear of the end, so either
    // may start a new check from its handler. Without a message the check ends quietly, with
    // finished() alone.
    setBusy(false);
    if (abortMessage)
        m_delegate.didAbort(*abortMessage);
    emit finished();
}

void SignedUpdateComponent::runCheck(bool userInitiated)
{
    // A call before the start or during another check is dropped without finished(), which belongs
    // to the check already running.
    if (!m_started || m_busy)
        return;
    try {
        // The delegate refuses by throwing a UserFacingError. Its text is not passed on, but
        // finished() still tells listeners that the check is over.
        m_delegate.mayPerformCheck();
    } catch (const UserFacingError&) {
        emit finished(); // refused: no check
        return;
    }
    const std::optional<QString> feedText = m_delegate.feedURLString();
    // This is tested before setBusy(true), so returning here leaves no busy state to undo.
    if (!feedText) {
        emit finished();
        return;
    }
    setBusy(true);
    const QUrl feedURL(*feedText);
    HTTPSTransport::Request request;
    request.url = feedURL;
    request.maxBodyBytes = UpdateFeed::maximumFeedBytes;
    request.headers = {{"Accept", "application/json"}, {"Cache-Control", "no-store"}};
    m_transport.send(request, this, [this, feedURL, userInitiated](HTTPSTransport::Result result) {
        if (result.error) {
            stop(describe(result.error));
            return;
        }
        if (result.reply->statusCode != 200) {
            stop(QStringLiteral("The update feed could not be downloaded. Try again later."));
            return;
        }
        // The feed goes on as the raw bytes received, because the signature covers exactly those;
        // nothing in it is read before it is verified.
        fetchSignature(feedURL, result.reply->body, userInitiated);
    });
}

void SignedUpdateComponent::fetchSignature(const QUrl& feedURL, QByteArray feed, bool userInitiated)
{
    HTTPSTransport::Request request;
    request.url = UpdateFeed::signatureURL(feedURL);
    request.maxBodyBytes = UpdateFeed::maximumSignatureBytes;
    m_transport.send(request, this, [this, feed, userInitiated](HTTPSTransport::Result result) {
        // A failed signature download is passed on as an empty signature, so verifiedItems()
        // judges it and this callback has one error path.
        const QByteArray signature = !result.error && result.reply->statusCode == 200 ? result.reply->body : QByteArray();
        QList<UpdateFeedItem> items;
        try {
            items = UpdateFeed::verifiedItems(feed, signature, m_options.publicKey);
        } catch (const UserFacingError& e) {
            stop(e.message());
            return;
        }
        // The time moves forward only after the feed has been verified, so a failed check leaves
        // the previous date standing.
        m_lastCheck = QDateTime::currentDateTimeUtc();
        SettingsStatus::store(QLatin1String(lastCheckKey), *m_lastCheck);
        emit propertiesChanged();
        consider(items, userInitiated);
    });
}

void SignedUpdateComponent::consider(const QList<UpdateFeedItem>& items, bool userInitiated)
{
    const std::optional<UpdateFeedItem> newest = UpdateFeed::newest(items);
    // An empty feed or a build version that is not a positive number leaves no build, which is
    // treated as being up to date. With build 41 running, an offered 41 or 40 ends here and 42
    // goes on, so an older build is never installed through the feed.
    const std::optional<std::int64_t> build
        = newest ? UpdaterConfiguration::positiveBuildNumber(newest->buildVersion) : std::nullopt;
    if (!build || *build <= m_options.currentBuild) {
        // This is a normal outcome and not an abort, so it does its own clean-up and reports
        // through didNotFindUpdate(). No download folder exists yet.
        setBusy(false);
        m_delegate.didNotFindUpdate(QStringLiteral("Tavolin Vantor is up to date."));
        emit finished();
        return;
    }
    try {
        // The delegate can refuse the version before it is announced as found.
        m_delegate.mayProceedWith(itemFor(*newest));
    } catch (const UserFacingError& e) {
        stop(e.message()); // refused before anything is downloaded
        return;
    }
    m_delegate.didFindValidUpdate(itemFor(*newest));
    // Without automatic downloads, a scheduled check ends once the update has been announced. A
    // check the user started goes on to the download whatever that preference says.
    if (!userInitiated && !m_automaticDownloads) {
        stop();
        return;
    }
    download(*newest, userInitiated);
}

void SignedUpdateComponent::download(const UpdateFeedItem& item, bool userInitiated)
{
    // Said before anything is downloaded: an update could not be installed here.
    try {
        UpdateInstaller::checkInstalled(m_options.installDir, m_options.publicKey);
    } catch (const UserFacingError& e) {
        stop(e.message());
        return;
    }
    m_downloadDir = std::make_unique<QTemporaryDir>(); // private to this user (0700)
    if (!m_downloadDir->isValid()) {
        stop(QStringLiteral("The update could not be downloaded: no private temporary folder is available."));
        return;
    }
    QFile::setPermissions(m_downloadDir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString archivePath = m_downloadDir->filePath(QStringLiteral("update.tar"));
    // The file is shared because the body sink and the completion callback both use it after this
    // function has returned.
    auto file = std::make_shared<QFile>(archivePath);
    // NewOnly fails if the name already exists, so the download never writes into a file it did
    // not create.
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        stop(QStringLiteral("The update could not be downloaded: its file could not be created."));
        return;
    }
    HTTPSTransport::Request request;
    request.url = *item.url;
    request.maxBodyBytes = qint64(item.length); // one byte more than declared aborts the download
    request.idleTimeout = std::chrono::seconds(60);
    request.totalTimeout = std::chrono::hours(1);
    // A short write, as on a full disk, returns false to tell the transport that the piece was not
    // stored.
    request.bodySink = [file](const QByteArray& piece) { return file->write(piece) == piece.size(); };
    m_transport.send(request, this, [this, item, file, archivePath, userInitiated](HTTPSTransport::Result result) {
        // Closing writes out what QFile still buffers; without it the size read from disk below
        // could be too small.
        file->close();
        if (result.error) {
            stop(describe(result.error));
            return;
        }
        // The size must match exactly: for a declared 1000 bytes, 999 on disk is incomplete even
        // if the server answered 200.
        if (result.reply->statusCode != 200 || QFileInfo(archivePath).size() != qint64(item.length)) {
            stop(QStringLiteral("The update download was incomplete. No update was installed."));
            return;
        }
        prepare(item, archivePath, userInitiated);
    });
}

namespace {

// Verifies the archive and unpacks it into the staging folder; the error sentence, or
// nothing on success. Runs on a worker thread: a release archive may be large.
std::optional<QString> verifyAndUnpack(const UpdateFeedItem& item, const QString& archivePath, const QString& publicKey,
                                       const QString& staging)
{
    QFile archive(archivePath);
    if (!archive.open(QIODevice::ReadOnly))
        return QStringLiteral("The downloaded update could not be read. No update was installed.");
    const qint64 size = archive.size();
    // Mapping lets both checks run over the archive without reading a copy of it into memory. An
    // empty file cannot be mapped; it gives an empty view, which fails the digest test.
    const uchar* bytes = size > 0 ? archive.map(0, size) : nullptr;
    // fromRawData() does not copy, so view is good only while the mapping exists and must not be
    // returned or kept.
    const QByteArray view = bytes ? QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), size) : QByteArray();
    const std::optional<QByteArray> key = TextCodec::decodeBase64(publicKey.toLatin1());
    // The digest and the signature must both hold, and the signature is tried only once the digest
    // matches. The feed's hex is lowered first, so its letter case does not matter.
    const bool digestMatches = !view.isEmpty() && TextCodec::sha256Hex(view) == item.sha256.toLower();
    const bool signatureHolds = digestMatches && key && ReleaseSignature::verifyEd25519(*key, view, item.signature);
    archive.close();
    if (!signatureHolds)
        return QStringLiteral("The downloaded update failed its signature check. No update was installed.");

    // The staged version an earlier check unpacked and never installed goes; anything else
    // at its place stays, and the update waits until the user moves it.
    switch (ReleaseFolder::look(staging, publicKey).kind) {
    case ReleaseFolder::Look::Kind::missing:
        break;
    case ReleaseFolder::Look::Kind::own:
        // A staged release that could not be removed completely falls through and is reported like
        // any other thing in the way.
        if (ReleaseFolder::removeRelease(staging, publicKey))
            break;
        [[fallthrough]];
    default:
        return QStringLiteral("The update could not be unpacked: ") + UpdateInstaller::inTheWay(staging);
    }
    // mkdir() fails if something has appeared at the path since the look, so past this point the
    // folder is one this call made and may clean up.
    if (::mkdir(QFile::encodeName(staging).constData(), 0755) != 0)
        return QStringLiteral("The update could not be unpacked beside the installed program.");
    // extract() records the entries it creates here. Cleaning up from this record works for a
    // half-unpacked archive too, which may not have its signed manifest yet.
    QList<ReleaseFolder::MadeEntry> made;
    try {
        UpdateArchive::extract(archivePath, staging, &made);
    } catch (const UserFacingError& e) {
        ReleaseFolder::removeMade(staging, made);
        return e.message();
    }
    // What is swapped in must be a release whole, so that the next update knows it as the
    // program's own.
    if (ReleaseFolder::look(staging, publicKey).kind != ReleaseFolder::Look::Kind::own) {
        ReleaseFolder::removeMade(staging, made);
        return QStringLiteral("The update archive was refused: its signed release manifest does not list every file it "
                              "holds. Nothing was installed.");
    }
    return std::nullopt;
}

} // namespace

void SignedUpdateComponent::prepare(const UpdateFeedItem& item, const QString& archivePath, bool userInitiated)
{
    const QString staging = UpdateInstaller::stagingPath(m_options.installDir);
    // The component may be destroyed while the worker runs. The worker therefore gets copies of
    // the values it needs, and the guarded pointer is not used until control is back on the
    // application's thread.
    QPointer<SignedUpdateComponent> self(this);
    const QString key = m_options.publicKey;
    BackgroundWork::start([self, item, archivePath, key, staging, userInitiated] {
        const std::optional<QString> error = verifyAndUnpack(item, archivePath, key, staging);
        // The result is posted to the application object, since the component may be gone, and the
        // queued call runs it on that object's thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, item, error, userInitiated] {
                // With the component gone nobody waits for the result. An unpacked release stays
                // in the staging folder until a later update removes it.
                if (!self)
                    return;
                if (error) {
                    self->stop(*error);
                    return;
                }
                self->staged(item, userInitiated);
            },
            Qt::QueuedConnection);
    });
}

void SignedUpdateComponent::staged(const UpdateFeedItem& item, bool userInitiated)
{
    // The archive has been unpacked, so its temporary folder can go.
    m_downloadDir.reset();
    m_staged = item;
    setBusy(false);
    if (!userInitiated) {
        // After an automatic check the user is not interrupted: the aboutToQuit handler picks this
        // flag up.
        m_installAtQuit = true;
        emit finished();
        return;
    }
    // The delegate may keep the callback and call it later, for example after saving; if it does
    // not postpone, the install runs right away.
    const bool postponed = m_delegate.shouldPostponeRelaunch(itemFor(item), [this] { installAndRelaunch(); });
    if (!postponed)
        installAndRelaunch();
    emit finished();
}

void SignedUpdateComponent::installAndRelaunch()
{
    // This makes a second call harmless: once an install has succeeded, m_staged is empty and a
    // late callback does nothing.
    if (!m_staged)
        return;
    try {
        UpdateInstaller::install(m_options.installDir, m_options.publicKey);
    } catch (const UserFacingError& e) {
        // m_staged is kept after a failed install, so a later call can try again.
        m_delegate.didAbort(e.message());
        return;
    }
    // Both are cleared before the relaunch, because a successful relaunch quits the program and
    // the aboutToQuit handler would otherwise try to install again.
    m_staged.reset();
    m_installAtQuit = false;
    // Without a relaunch function the work ends here, with the new version in place and this
    // process still running. A function that returns false leads to the rollback.
    if (!m_options.relaunch || m_options.relaunch(m_options.installDir))
        return;
    // The new version does not start: the one that is running goes back in its place, so
    // the next launch is not the one that failed. The program keeps running either way.
    try {
        UpdateInstaller::rollBack(m_options.installDir);
    } catch (const UserFacingError&) {
        m_delegate.didAbort(QStringLiteral("The updated version could not be started, and the previous version could "
                                           "not be restored. Reinstall Corvello before you quit."));
        return;
    }
    m_delegate.didAbort(QStringLiteral("The updated version could not be started. The previous version was restored "
                                       "and keeps running."));
}
