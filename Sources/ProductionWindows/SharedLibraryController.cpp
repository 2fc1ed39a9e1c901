#include "ProductionWindows/SharedLibraryController.h"

#include <QHash>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Platform/Core/NumberFormat.h"
#include "Platform/Files/LocalFileName.h"
#include "Platform/Threads/MediaWork.h"
#include "Production/ProductionTask.h"

SharedLibraryController::Services SharedLibraryController::Services::standard()
{
    Services s;
    s.loadLocations = [] {
        QSettings defaults;
        return SharedLibraryPreferences::load(defaults);
    };
    s.resolve = [](const QUrl& folder, const MountTable::Table& whenChosen) {
        return SharedLibraryPreferences::resolved(folder, whenChosen);
    };
    s.remember = [](const QUrl& folder, const ChosenFolder::Resolved& resolved) {
        QSettings defaults;
        return SharedLibraryPreferences::remember(folder, resolved, defaults);
    };
    // A library remembered without its medium (by an earlier version) is read with the medium
    // recorded for it since, if any; otherwise it is judged also by the media recorded for the
    // others (read here, on the task's thread, from the settings as they are), and the first scan
    // or publication that finds it on a medium of its own records that medium (on the main
    // thread, where the settings are written).
    struct Remembered {
        SharedLibraryLocation folder;
        QStringList mediaElsewhere;
    };
    const auto asStored = [](const SharedLibraryLocation& folder) {
        if (!folder.mountPoint.isEmpty())
            return Remembered{folder, {}};
        QSettings defaults;
        Remembered stored{SharedLibraryPreferences::asStored(folder, defaults), {}};
        if (stored.folder.mountPoint.isEmpty())
            stored.mediaElsewhere = SharedLibraryPreferences::mediaElsewhere(SharedLibraryPreferences::load(defaults), folder);
        return stored;
    };
    const auto record = [](const SharedLibraryLocation& folder, const QString& foundOn) {
        if (foundOn.isEmpty())
            return;
        MediaWork::report([folder, foundOn] {
            QSettings defaults;
            SharedLibraryPreferences::recordMedium(folder, foundOn, defaults);
        });
    };
    s.scan = [asStored, record](const SharedLibraryLocation& folder, const SharedLibraryService::ScanProgress& progress) {
        const Remembered library = asStored(folder);
        QString foundOn;
        SharedLibraryScan scanned = SharedLibraryService::scan(QUrl::fromLocalFile(library.folder.path), library.folder.mountPoint,
                                                               progress, library.mediaElsewhere, &foundOn);
        record(library.folder, foundOn);
        return scanned;
    };
    s.inspect = [](const QUrl& package) { return SharedLibraryService::inspect(package).second; };
    s.review = [](const ProjectRevision& revision) { return SharedLibraryService::review(revision); };
    s.publish = [asStored, record](const ProjectRevision& revision, const SharedLibraryLocation& folder,
                                   const QSet<QString>& acknowledged) {
        const Remembered library = asStored(folder);
        QString foundOn;
        const QUrl published = SharedLibraryService::publish(revision, QUrl::fromLocalFile(library.folder.path), acknowledged,
                                                             library.folder.mountPoint, library.mediaElsewhere, &foundOn);
        record(library.folder, foundOn);
        return published;
    };
    return s;
}

SharedLibraryController::SharedLibraryController(StitchDocument* document, VantorStore* store, Services services, QObject* parent)
    : QObject(parent)
    , m_document(document)
    , m_store(store)
    , m_services(std::move(services))
{
    if (m_document)
        m_document->onFieldsChanged(shownFields, this, [this] { Q_EMIT changed(); });
}

SharedLibraryController::~SharedLibraryController()
{
    if (m_scan)
        m_scan->token.cancel();
    if (m_resolve)
        m_resolve->token.cancel();
    if (m_reviewToken)
        m_reviewToken->cancel();
}

// ---- Derived ----

std::optional<SharedLibraryLocation> SharedLibraryController::location() const
{
    if (!m_selectedLocationID)
        return std::nullopt;
    for (const SharedLibraryLocation& l : m_locations)
        if (l.id == *m_selectedLocationID)
            return l;
    return std::nullopt;
}

bool SharedLibraryController::matches(const SharedLibraryEntry& entry, const QString& search)
{
    if (search.isEmpty())
        return true;
    const QString text = entry.designName + QLatin1Char(' ') + entry.jobSummary + QLatin1Char(' ') + entry.approval.title
        + QLatin1Char(' ') + entry.approval.approvedBy;
    return text.contains(search, Qt::CaseInsensitive);
}

QList<SharedLibraryEntry> SharedLibraryController::filtered() const
{
    if (m_search.isEmpty())
        return m_result.entries;
    QList<SharedLibraryEntry> out;
    for (const SharedLibraryEntry& e : m_result.entries)
        if (matches(e, m_search))
            out.append(e);
    return out;
}

std::optional<SharedLibraryEntry> SharedLibraryController::selectedEntry() const
{
    if (!m_selectedEntryID)
        return std::nullopt;
    for (const SharedLibraryEntry& e : m_result.entries)
        if (e.id() == *m_selectedEntryID)
            return e;
    return std::nullopt;
}

QList<ProjectRevision> SharedLibraryController::approvedRevisions() const
{
    QList<ProjectRevision> out;
    if (!m_document)
        return out;
    const QList<ProjectRevision>& all = m_document->revisions();
    for (auto it = all.crbegin(); it != all.crend(); ++it)
        if (it->approvedBy)
            out.append(*it);
    return out;
}

std::optional<ProjectRevision> SharedLibraryController::revision() const
{
    if (!m_selectedRevisionID)
        return std::nullopt;
    for (const ProjectRevision& r : approvedRevisions())
        if (r.id == *m_selectedRevisionID)
            return r;
    return std::nullopt;
}

QString SharedLibraryController::statusText() const
{
    const qsizetype n = m_result.entries.size();
    return NumberFormat::counted(n, tr("verified approval"), tr("verified approvals"));
}

std::optional<QString> SharedLibraryController::rejectedText() const
{
    if (m_result.rejected.isEmpty())
        return std::nullopt;
    return QString::number(m_result.rejected.size()) + tr(" unavailable");
}

bool SharedLibraryController::showsEmptyState() const { return !isLoading() && filtered().isEmpty(); }

QString SharedLibraryController::emptyTitle() const
{
    return location() ? tr("No matching approved packages") : tr("Connect a production folder");
}

bool SharedLibraryController::canRefresh() const { return location().has_value(); }

bool SharedLibraryController::canOpen() const { return selectedEntry().has_value() && !isLoading(); }

std::optional<QString> SharedLibraryController::waitingText() const
{
    // One line per folder, naming what waits on it.
    QStringList folders;
    QHash<QString, QStringList> doing;
    for (const std::optional<FolderWork>* work : {&m_operation, &m_scan, &m_resolve}) {
        if (!*work || !(*work)->noticeDue)
            continue;
        if (!folders.contains((*work)->folder))
            folders.append((*work)->folder);
        QString what = (*work)->doing;
        if ((*work)->total >= 0)
            what += tr(" (%1 of %2 examined)").arg(NumberFormat::integer((*work)->examined), NumberFormat::integer((*work)->total));
        doing[(*work)->folder].append(what);
    }
    if (folders.isEmpty())
        return std::nullopt;
    QStringList lines;
    lines.reserve(folders.size());
    for (const QString& folder : folders)
        lines.append(tr("Waiting for \u201C%1\u201D to answer: %2\u2026").arg(folder, doing.value(folder).join(QStringLiteral(", "))));
    return lines.join(QLatin1Char('\n'));
}

std::optional<std::pair<qsizetype, qsizetype>> SharedLibraryController::scanProgress() const
{
    if (!m_scan || m_scan->total < 0)
        return std::nullopt;
    return std::pair(m_scan->examined, m_scan->total);
}

bool SharedLibraryController::revisionIsListed() const
{
    const std::optional<ProjectRevision> chosen = revision();
    if (!chosen)
        return false;
    return std::any_of(m_result.entries.cbegin(), m_result.entries.cend(), [&chosen](const SharedLibraryEntry& e) {
        return e.approval.projectContentHash == chosen->contentHash;
    });
}

QString SharedLibraryController::alreadyPublishedSentence(const QString& title)
{
    return tr("\u201C%1\u201D is already in this library. Press Refresh to list it.").arg(title);
}

bool SharedLibraryController::canPublish() const
{
    if (!location() || m_unavailable || !revision() || !m_assessment || m_reviewError || isLoading() || revisionIsListed())
        return false;
    if (!m_assessment->canExport())
        return false;
    return m_assessment->warnings().isEmpty() || m_acknowledged;
}

QString SharedLibraryController::recordedLine(const SharedLibraryEntry& entry, const QLocale& locale)
{
    return tr("Recorded by ") + entry.approval.approvedBy + QStringLiteral(" \u00B7 ") + entry.approval.approvedAt.abbreviatedText(locale);
}

QString SharedLibraryController::sizeLine(const SharedLibraryEntry& entry, const QLocale& locale)
{
    return QString::asprintf("%.3f \u00D7 %.3f in \u00B7 ", entry.widthMM / 25.4, entry.heightMM / 25.4)
        + locale.toString(qlonglong(entry.stitchCount)) + QLatin1Char(' ') + NumberFormat::noun(entry.stitchCount, tr("stitch"), tr("stitches"));
}

// ---- Actions ----

void SharedLibraryController::appear()
{
    if (m_services.loadLocations)
        m_locations = m_services.loadLocations();
    m_selectedLocationID = m_locations.isEmpty() ? std::nullopt : std::optional<QUuid>(m_locations.first().id);
    const QList<ProjectRevision> approved = approvedRevisions();
    m_selectedRevisionID = approved.isEmpty() ? std::nullopt : std::optional<QUuid>(approved.first().id);
    m_appeared = true;
    refreshReview();
    reload();
}

void SharedLibraryController::disappear()
{
    if (m_scan)
        m_scan->token.cancel();
    m_scan.reset();
    if (m_resolve)
        m_resolve->token.cancel();
    m_resolve.reset();
    if (m_reviewToken)
        m_reviewToken->cancel();
    m_reviewToken.reset();
    m_appeared = false;
}

void SharedLibraryController::setSelectedLocationID(const std::optional<QUuid>& id)
{
    if (id == m_selectedLocationID)
        return;
    m_selectedLocationID = id;
    // The folder picked now wins over one chosen earlier whose medium has not answered yet.
    if (m_resolve)
        m_resolve->token.cancel();
    m_resolve.reset();
    if (m_appeared)
        reload();
    else
        Q_EMIT changed();
}

void SharedLibraryController::setSearch(const QString& search)
{
    if (search == m_search)
        return;
    m_search = search;
    Q_EMIT changed();
}

void SharedLibraryController::setSelectedEntryID(const std::optional<QString>& id)
{
    if (id == m_selectedEntryID)
        return;
    m_selectedEntryID = id;
    Q_EMIT changed();
}

void SharedLibraryController::setSelectedRevisionID(const std::optional<QUuid>& id)
{
    if (id == m_selectedRevisionID)
        return;
    m_selectedRevisionID = id;
    if (m_appeared)
        refreshReview();
    else
        Q_EMIT changed();
}

void SharedLibraryController::setAcknowledged(bool acknowledged)
{
    if (acknowledged == m_acknowledged)
        return;
    m_acknowledged = acknowledged;
    Q_EMIT changed();
}

void SharedLibraryController::toggleRejected()
{
    m_showRejected = !m_showRejected;
    Q_EMIT changed();
}

SharedLibraryController::FolderWork SharedLibraryController::startFolderWork(const QString& folder, const QString& doing)
{
    FolderWork work{CancellationToken(), folder, doing, false};
    // Work still running by then is named in the waiting line.
    QTimer::singleShot(waitNoticeDelayMS, this, [this, token = work.token] {
        for (std::optional<FolderWork>* running : {&m_resolve, &m_scan, &m_operation}) {
            if (isCurrent(*running, token)) {
                (*running)->noticeDue = true;
                Q_EMIT changed();
            }
        }
    });
    return work;
}

bool SharedLibraryController::isCurrent(const std::optional<FolderWork>& work, const CancellationToken& token)
{
    return work && work->token == token;
}

void SharedLibraryController::reload()
{
    // A scan still waiting on its medium is left to it; its result is dropped.
    if (m_scan)
        m_scan->token.cancel();
    m_scan.reset();
    m_result = SharedLibraryScan{};
    m_selectedEntryID.reset();
    m_issue.reset();
    m_unavailable = false;
    const std::optional<SharedLibraryLocation> folder = location();
    if (!folder || !m_services.scan) {
        Q_EMIT changed();
        return;
    }
    m_scan = startFolderWork(folder->name, tr("reading its packages"));
    const CancellationToken token = m_scan->token;
    // The scan's threads count what they examined; the window hears of it once per turn of
    // its event loop, however fast they count.
    struct Count {
        std::atomic<qsizetype> examined = 0;
        std::atomic<qsizetype> total = -1;
        std::atomic_bool posted = false;
    };
    const auto count = std::make_shared<Count>();
    const QPointer<SharedLibraryController> self(this);
    SharedLibraryService::ScanProgress progress = [count, self, token](qsizetype examined, qsizetype total) {
        count->total = total;
        for (qsizetype seen = count->examined; examined > seen && !count->examined.compare_exchange_weak(seen, examined);) {
        }
        if (count->posted.exchange(true))
            return;
        MediaWork::report([count, self, token] {
            count->posted = false;
            if (self)
                self->scanProgressed(token, count->examined, count->total);
        });
    };
    ProductionTask::runOnMedium<SharedLibraryScan>(
        folder->path, this, token,
        [scan = m_services.scan, location = *folder, progress = std::move(progress)] { return scan(location, progress); },
        [this, token](ProductionTask::Result<SharedLibraryScan> done) {
            // Only the newest scan of a sheet still on screen may change what it shows.
            if (token.isCancelled() || !isCurrent(m_scan, token) || done.cancelled())
                return;
            m_scan.reset();
            if (done.errorMessage) {
                // A folder that cannot be read now (its stick pulled, its share gone) takes no
                // publication either, and what was published into it earlier is no longer
                // there to be seen: the sheet says only what holds now.
                m_issue = done.errorMessage;
                m_unavailable = true;
                m_message.reset();
            } else {
                m_result = std::move(*done.value);
            }
            Q_EMIT changed();
        });
    Q_EMIT changed();
}

void SharedLibraryController::scanProgressed(const CancellationToken& token, qsizetype examined, qsizetype total)
{
    if (!isCurrent(m_scan, token) || (m_scan->examined == examined && m_scan->total == total))
        return;
    m_scan->examined = examined;
    m_scan->total = total;
    Q_EMIT changed();
}

void SharedLibraryController::chooseFolder()
{
    if (!m_services.chooseFolder)
        return;
    const std::optional<QUrl> chosen = m_services.chooseFolder();
    if (!chosen || chosen->isEmpty())
        return;
    // A folder whose name is not UTF-8 reaches here as a text that names another folder.
    if (const LocalFileName::Checked checked = LocalFileName::fromUrl(*chosen); !checked.path && !checked.refusal.isEmpty()) {
        m_issue = checked.refusal;
        Q_EMIT changed();
        return;
    }
    // A newer choice replaces one whose folder has not answered yet.
    if (m_resolve)
        m_resolve->token.cancel();
    m_resolve.reset();
    const QUrl folder = *chosen;
    // The media as they were mounted while the folder was chosen (asking none of them): the
    // folder's links are followed later, and a stick pulled meanwhile leaves its bare mount
    // point where the link leads, which these tables still place on the stick. A stick pulled
    // while the panel was open is told by the tables the panel read as it showed its folders.
    const MountTable::Table whenChosen = m_services.mountsWhenChosen ? m_services.mountsWhenChosen() : MountTable::Table::read();
    if (!m_services.resolve) {
        remember(folder, {folder.toLocalFile(), whenChosen.holding(folder.toLocalFile()).point});
        return;
    }
    // Resolving the folder's links asks its medium: never on the window's thread.
    m_resolve = startFolderWork(folder.fileName().isEmpty() ? folder.toLocalFile() : folder.fileName(), tr("opening the folder"));
    const CancellationToken token = m_resolve->token;
    ProductionTask::runOnMedium<ChosenFolder::Resolved>(
        folder.toLocalFile(), this, token, [resolve = m_services.resolve, folder, whenChosen] { return resolve(folder, whenChosen); },
        [this, token, folder](ProductionTask::Result<ChosenFolder::Resolved> done) {
            if (token.isCancelled() || !isCurrent(m_resolve, token) || done.cancelled())
                return;
            m_resolve.reset();
            if (done.errorMessage) {
                m_issue = done.errorMessage;
                Q_EMIT changed();
                return;
            }
            remember(folder, *done.value);
        });
    Q_EMIT changed();
}

void SharedLibraryController::remember(const QUrl& chosen, const ChosenFolder::Resolved& resolved)
{
    try {
        QList<SharedLibraryLocation> updated = m_services.remember(chosen, resolved);
        m_issue.reset();
        m_locations = std::move(updated);
        // Always a new identifier, so the folder is rescanned even when chosen again.
        setSelectedLocationID(m_locations.isEmpty() ? std::nullopt : std::optional<QUuid>(m_locations.first().id));
        Q_EMIT changed();
    } catch (const std::exception& error) {
        m_issue = ProductionTask::description(error);
        Q_EMIT changed();
    }
}

void SharedLibraryController::openCopy()
{
    if (isLoading())
        return;
    const std::optional<SharedLibraryEntry> entry = selectedEntry();
    const std::optional<SharedLibraryLocation> folder = location();
    if (!entry || !folder || !m_services.inspect)
        return;
    m_operation = startFolderWork(folder->name, tr("opening \u201C%1\u201D").arg(entry->designName));
    m_issue.reset();
    const QUrl package = entry->packageURL;
    // Not cancelled when the sheet goes: what it reads is then dropped.
    ProductionTask::runOnMedium<QByteArray>(
        package.toLocalFile(), this, m_operation->token, [inspect = m_services.inspect, package] { return inspect(package); },
        [this](ProductionTask::Result<QByteArray> done) {
            m_operation.reset();
            if (!done.value) {
                m_issue = done.errorMessage.value_or(QString());
                Q_EMIT changed();
                return;
            }
            // Left before the package answered: the user no longer waits for this copy.
            if (!m_appeared) {
                Q_EMIT changed();
                return;
            }
            // The store reports its own refusals; the sheet closes either way.
            if (m_store)
                m_store->openSharedWorkingCopy(*done.value);
            Q_EMIT changed();
            Q_EMIT dismissRequested();
        });
    Q_EMIT changed();
}

void SharedLibraryController::refreshReview()
{
    if (m_reviewToken)
        m_reviewToken->cancel();
    m_reviewToken.reset();
    m_acknowledged = false;
    m_reviewError.reset();
    m_assessment.reset();
    m_isReviewing = false;
    const std::optional<ProjectRevision> chosen = revision();
    if (!chosen || !m_services.review) {
        Q_EMIT changed();
        return;
    }
    // A frozen plan can hold a million commands: the review runs beside the window.
    m_isReviewing = true;
    const CancellationToken token;
    m_reviewToken = token;
    ProductionTask::run<ExportAssessment>(
        this, token, [review = m_services.review, r = *chosen] { return review(r); },
        [this, token](ProductionTask::Result<ExportAssessment> done) {
            if (token.isCancelled() || !m_reviewToken || !(*m_reviewToken == token) || done.cancelled())
                return;
            m_reviewToken.reset();
            m_isReviewing = false;
            if (done.errorMessage)
                m_reviewError = done.errorMessage;
            else
                m_assessment = std::move(*done.value);
            Q_EMIT changed();
        });
    Q_EMIT changed();
}

void SharedLibraryController::publish()
{
    if (isLoading())
        return;
    const std::optional<ProjectRevision> chosen = revision();
    const std::optional<SharedLibraryLocation> folder = location();
    if (!chosen || !folder || !m_assessment || !m_services.publish)
        return;
    const QSet<QString> acknowledged = m_acknowledged ? m_assessment->requiredAcknowledgments() : QSet<QString>();
    const QString title = chosen->title;
    m_operation = startFolderWork(folder->name, tr("publishing \u201C%1\u201D").arg(title));
    m_issue.reset();
    m_message.reset();
    // Set on the medium's thread before the result is handed over: the folder was not there.
    const auto unavailable = std::make_shared<std::atomic_bool>(false);
    // Never cancelled: once started it runs to its end, also after the sheet has gone, and
    // quitting meanwhile asks first.
    ProductionTask::writeOnMedium<QUrl>(
        folder->path, {title, folder->path}, this, m_operation->token,
        [publish = m_services.publish, r = *chosen, location = *folder, acknowledged, unavailable] {
            try {
                return publish(r, location, acknowledged);
            } catch (const ExportPipeline::Failure& failure) {
                // The package is named by the version's content hash, so no other name can be
                // chosen: what is there is this version, published already.
                if (failure.failureCase() != ExportPipeline::Failure::Case::destinationExists)
                    throw;
                throw UserFacingError(alreadyPublishedSentence(r.title));
            } catch (const std::exception& failure) {
                *unavailable = SharedLibraryService::isUnavailable(failure);
                throw;
            }
        },
        [this, title, unavailable](ProductionTask::Result<QUrl> done) {
            m_operation.reset();
            if (!done.value) {
                m_issue = done.errorMessage.value_or(QString());
                // Pressing Publish again would be refused again until the folder is back
                // (Refresh) or chosen again.
                m_unavailable = *unavailable;
                Q_EMIT changed();
                return;
            }
            m_message = tr("Published \u201C") + title + tr("\u201D as a new approved package.");
            // A sheet that has gone reads no folder again.
            if (m_appeared)
                reload();
            else
                Q_EMIT changed();
        });
    Q_EMIT changed();
}

void SharedLibraryController::openProjectVersions()
{
    Q_EMIT dismissRequested();
    QPointer<StitchDocument> document = m_document;
    QTimer::singleShot(projectVersionsDelayMs, QCoreApplication::instance(), [document] {
        if (document)
            document->setShowVersions(true);
    });
}
