#include "VantorStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <utility>

#include "App/AlertPresenter.h"
#include "App/DocumentFiles.h"
#include "Platform/Core/NumberFormat.h"
#include "Platform/Json/ErrorDescription.h"
#include "App/DocumentFilePanel.h"
#include "App/ProjectLoading.h"
#include "App/ProjectThumbnail.h"
#include "App/RecoveryFileRevalidator.h"
#include "App/RecoveryStore.h"
#include "App/StoreClock.h"
#include "App/ThemeApplier.h"
#include "Document/ProjectFileAccess.h"
#include "Document/ProjectHistory.h"
#include "Document/StitchDocument.h"
#include "Engine/StitchBufferReserve.h"
#include "Generators/ImageDigitizer.h"
#include "Model/DemoDesign.h"
#include "Model/VantorError.h"
#include "Platform/Core/SettingsStatus.h"
#include "Platform/Files/LocalFileName.h"
#include "Platform/Threads/BackgroundWork.h"
#include "Platform/Json/TextCodec.h"

namespace {

const char* const kThemeKey = "vantorTheme";
const QString kProjectExtension = QStringLiteral("corvelloproject");

// The document fields whose change is a change of the design: the saved content fields.
using Field = StitchDocument::Field;
constexpr StitchDocument::Fields kContentFields = StitchDocument::savedFields();

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

// A restored file link is kept only when it can safely stand for the document's project
// file: an absolute path with the project extension. Whether it names a regular file (or
// nothing) is examined in the background: the medium it lies on may not answer.
bool isUsableFilePath(const QString& path)
{
    return QDir::isAbsolutePath(path) && QFileInfo(path).suffix().toLower() == kProjectExtension;
}

// Why a file could not be opened. A failure without a sentence of its own (malformed
// data, for one) is said with the file's name, as file-system failures already are, so a
// user who opened several files can tell which one failed.
QString openFailure(const QString& path, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError& userFacing) {
        return userFacing.message();
    } catch (...) {
        return QStringLiteral("The file \u201C%1\u201D could not be opened: %2")
            .arg(QFileInfo(path).fileName(), errorDescription(error));
    }
}

// The name of the file an address leads to, from the bytes it carries (a name that is not
// UTF-8 shown with its bytes escaped).
QString shownFileName(const QUrl& url)
{
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return LocalFileName::shown(path.mid(path.lastIndexOf('/') + 1));
}

// The refused files the message itself lists: at most this many, and no more lines than fit
// this many characters together (a path may be thousands long). A list cut short is given whole
// in the alert's details, so the alert stays within the screen.
constexpr qsizetype kListedRefusals = 8;
constexpr qsizetype kListedCharacters = 1000;

} // namespace

struct VantorStore::ImportJob {
    CancellationToken token;
    QUuid id;
};

struct VantorStore::TraceResult {
    QList<EmbroideryShape> shapes;
    std::optional<QImage> preview;
    // The tracing options to store with the artwork, when they are not the design's own.
    std::optional<DigitizationOptions> options;
    std::exception_ptr error;
};

struct VantorStore::RecoveryCheck {
    bool cancelled = false;
    QString name;           // the file's name, for the window
    bool noticeDue = false; // outstanding longer than saveNoticeDelayMS
};

VantorStore::ProjectReader VantorStore::defaultProjectReader()
{
    return [](const QString& path) { return ProjectFileAccess::read(path); };
}

VantorStore::VantorStore(std::optional<QString> recoveryDirectory, ProjectReader recoveredProjectReader,
                         std::shared_ptr<StoreClock> clock, QObject* parent)
    : QObject(parent)
    , m_errorMessage()
    , m_isImporting(false)
    , m_importProgress(QStringLiteral("Tracing artwork\u2026"))
    , m_showLibrary(false)
    , m_showSharedLibrary(false)
    , m_showCommandPalette(false)
    , m_showPatchBuilder(false)
    , m_showBatchExport(false)
    , m_recoveryBlocked(false)
    , m_clock(clock ? std::move(clock) : std::make_shared<StoreClock>())
    , m_files(std::make_unique<DocumentFiles>(
          [this](const std::shared_ptr<DocumentFiles::Read>& read, const DocumentFiles::ReadResult& result) {
              finishOpen(read, result);
          },
          [this](const std::shared_ptr<DocumentFiles::Write>& write, const DocumentFiles::WriteResult& result) {
              finishSave(write, result);
          }))
{
    m_theme = appThemeFromRaw(SettingsStatus::value(QLatin1String(kThemeKey), QStringLiteral("System")).toString())
                  .value_or(AppTheme::system);

    QList<RecoveryDocument> toRevalidate;
    if (recoveryDirectory) {
        m_recovery = std::make_unique<RecoveryStore>(*recoveryDirectory);
        m_recentProjects = m_recovery->loadRecents();
        toRevalidate = restore();
    }
    if (m_documents.isEmpty())
        openDemoDocument();

    m_isRestoring = false;
    observeDocuments();
    for (const RecoveryDocument& entry : toRevalidate)
        revalidateRecoveredFile(entry, recoveredProjectReader);
}

VantorStore::~VantorStore()
{
    m_files.reset(); // nothing a read or write finds reaches the store from here on
    for (const auto& job : std::as_const(m_importTasks))
        job->token.cancel();
    for (const auto& check : std::as_const(m_recoveryFileChecks))
        check->cancelled = true;
    for (QMetaObject::Connection& c : m_documentSubscriptions)
        disconnect(c);
    m_documentSubscriptions.clear();
    qDeleteAll(m_documents);
}

QList<RecoveryDocument> VantorStore::restore()
{
    RecoveryStore::Loaded loaded;
    try {
        loaded = m_recovery->load();
    } catch (...) {
        m_recoveryBlocked = true;
        m_recoveryError = QStringLiteral("Recovery files were kept unchanged: ") + errorDescription(std::current_exception());
        return {};
    }
    if (!loaded.session)
        return {};
    const RecoverySession& session = *loaded.session;
    m_recoverySequence = session.sequence;
    QList<RecoveryDocument> toRevalidate;
    for (RecoveryDocument entry : session.documents) {
        ProjectFile project;
        try {
            project = ProjectLoading::decodeValidated(entry.projectData);
        } catch (...) {
            continue; // validated when loaded; kept as a guard
        }
        auto* document = new StitchDocument(entry.id, project.name, {});
        document->applyProject(project, true);
        if (entry.filePath && !isUsableFilePath(*entry.filePath)) {
            entry.filePath.reset();
            entry.fileFingerprint.reset();
        }
        // Nothing here asks the file's medium: the check that follows examines the file, records
        // which file it is and drops a link that leads to something other than a file.
        if (entry.filePath)
            document->setFileLink(FileLink{*entry.filePath, std::nullopt, entry.fileFingerprint, QString()});
        document->setIsDirty(entry.wasDirty);
        if (entry.filePath)
            toRevalidate.append(entry);
        document->setInspectorTab(entry.inspectorTab);
        document->setMode(canvasModeFromRaw(entry.mode).value_or(CanvasMode::thread));
        document->setZoom(std::clamp(finiteOr(entry.zoom, 1.0), 0.1, 20.0));
        document->setPan(QSizeF(finiteOr(entry.panX, 0.0), finiteOr(entry.panY, 0.0)));
        document->setLastRecoveryDate(session.savedAt);
        entry.projectData = QByteArray(); // the check needs the link, not the bytes
        QList<StitchDocument*> documents = m_documents;
        documents.append(document);
        setDocuments(documents);
    }
    std::optional<QUuid> active;
    for (StitchDocument* d : std::as_const(m_documents))
        if (session.activeID && d->id() == *session.activeID) {
            active = d->id();
            break;
        }
    if (!active && !m_documents.isEmpty())
        active = m_documents.first()->id();
    setActiveID(active);
    if (!m_documents.isEmpty()) {
        if (loaded.usedBackup) {
            m_recoveryMessage =
                QStringLiteral("Recovered the previous complete workspace. The unreadable snapshot was kept for recovery.");
        } else {
            const qsizetype n = m_documents.size();
            m_recoveryMessage = QStringLiteral("Restored %1 from %2.")
                                    .arg(NumberFormat::counted(n, QStringLiteral("design"), QStringLiteral("designs")),
                                         QLocale::system().toString(session.savedAt.toDateTime().toLocalTime().time(),
                                                                    QLocale::ShortFormat));
        }
    }
    return toRevalidate;
}

void VantorStore::openDemoDocument()
{
    auto* document = new StitchDocument(QUuid::createUuid(), QStringLiteral("BREVANT Badge"), DemoDesign::shapes());
    setDocuments({document});
    setActiveID(document->id());
}

// MARK: presenters

void VantorStore::setFilePanel(std::shared_ptr<DocumentFilePanel> panel)
{
    m_filePanel = std::move(panel);
}

void VantorStore::setAlertPresenter(std::shared_ptr<AlertPresenter> presenter)
{
    m_alertPresenter = std::move(presenter);
}

void VantorStore::setThemeApplier(std::shared_ptr<ThemeApplier> applier)
{
    m_themeApplier = std::move(applier);
}

// MARK: published fields with effects

void VantorStore::setDocuments(QList<StitchDocument*> documents)
{
    m_documents = std::move(documents);
    QHash<QUuid, DigitizationOptions> traced;
    for (const StitchDocument* d : std::as_const(m_documents))
        traced.insert(d->id(), m_tracedOptions.value(d->id(), d->options()));
    m_tracedOptions = std::move(traced);
    forgetAppliedSaves();
    Q_EMIT objectDidChange(StoreChange{});
    observeDocuments();
}

void VantorStore::forgetAppliedSaves()
{
    // A design that is gone keeps its entry only while one of its writes is still under way:
    // that write must still not undo the link a later one applied. Any write started after the
    // entry goes has a higher number than the entry held, so forgetting it changes nothing.
    if (m_appliedSaves.empty() || !m_files)
        return;
    std::erase_if(m_appliedSaves, [this](const auto& entry) {
        if (document(entry.first))
            return false;
        const QList<std::shared_ptr<DocumentFiles::Write>>& writes = m_files->writes();
        return std::none_of(writes.begin(), writes.end(),
                            [&entry](const std::shared_ptr<DocumentFiles::Write>& w) { return w->documentID == entry.first; });
    });
}

void VantorStore::setActiveID(std::optional<QUuid> id)
{
    m_activeID = id;
    Q_EMIT objectDidChange(StoreChange{});
    scheduleRecovery();
}

StitchDocument* VantorStore::active() const
{
    if (!m_activeID)
        return nullptr;
    return document(*m_activeID);
}

StitchDocument* VantorStore::document(const QUuid& id) const
{
    for (StitchDocument* d : m_documents)
        if (d->id() == id)
            return d;
    return nullptr;
}

void VantorStore::setTheme(AppTheme theme)
{
    m_theme = theme;
    Q_EMIT objectDidChange(StoreChange{});
    SettingsStatus::store(QLatin1String(kThemeKey), rawValue(theme));
    applyTheme();
}

std::optional<AppTheme> VantorStore::colorScheme() const
{
    if (m_theme == AppTheme::system)
        return std::nullopt;
    return m_theme;
}

void VantorStore::applyTheme()
{
    if (m_themeApplier)
        m_themeApplier->apply(m_theme);
}

// MARK: observation and autosave

void VantorStore::observeDocuments()
{
    for (QMetaObject::Connection& c : m_documentSubscriptions)
        disconnect(c);
    m_documentSubscriptions.clear();
    for (StitchDocument* document : std::as_const(m_documents)) {
        m_documentSubscriptions.push_back(
            connect(document, &StitchDocument::objectDidChange, this, [this, document](StitchDocument::Fields fields) {
                if (fields.contains(Field::stitches))
                    limitStitchReserve();
                Q_EMIT objectDidChange(StoreChange{document, fields});
            }));
        // A refused edit says why, unless its caller shows the refusal itself.
        m_documentSubscriptions.push_back(connect(document, &StitchDocument::editRefused, this,
                                                  [this, document](const QString& message) {
                                                      if (!document->refusalCaptured())
                                                          setErrorMessage(message);
                                                  }));
        // A change of the content makes the document dirty by itself (see StitchDocument::isDirty).
        m_documentSubscriptions.push_back(connect(
            document, &StitchDocument::fieldDidChange, this,
            [this](StitchDocument::Field field) {
                if (kContentFields.contains(field) || field == Field::inspectorTab || field == Field::mode)
                    scheduleRecovery();
            },
            Qt::DirectConnection));
    }
    limitStitchReserve();
    scheduleRecovery();
}

void VantorStore::limitStitchReserve()
{
    qsizetype largest = 0;
    for (const StitchDocument* document : std::as_const(m_documents))
        largest = std::max(largest, document->stitches().size());
    StitchBufferReserve::setLimit(largest);
}

void VantorStore::scheduleRecovery()
{
    if (!m_recovery || m_isRestoring || m_recoveryBlocked || m_recoveryTask)
        return;
    auto task = std::make_shared<CancellationToken>();
    m_recoveryTask = task;
    m_clock->after(autosaveDelayMS, this, [this, task] {
        if (task->isCancelled())
            return;
        m_recoveryTask.reset();
        RecoveryDraft draft = recoverySession();
        const Timestamp savedAt = draft.session.savedAt;
        m_recovery->save(std::move(draft), this, [this, savedAt](const RecoveryOutcome& outcome) {
            applyRecoveryOutcome(outcome, savedAt, false);
        });
    });
}

RecoveryDraft VantorStore::recoverySession()
{
    ++m_recoverySequence;
    RecoveryDraft draft;
    draft.session.version = RecoverySession::currentVersion;
    draft.session.sequence = m_recoverySequence;
    draft.session.savedAt = m_clock->now();
    draft.session.activeID = m_activeID;
    for (StitchDocument* d : std::as_const(m_documents)) {
        RecoveryDocument entry;
        entry.id = d->id();
        entry.filePath = d->fileURL();
        entry.fileFingerprint = d->fileFingerprint();
        entry.wasDirty = d->isDirty();
        entry.inspectorTab = d->inspectorTab();
        entry.mode = rawValue(d->mode());
        entry.zoom = finiteOr(d->zoom(), 1.0);
        entry.panX = finiteOr(d->pan().width(), 0.0);
        entry.panY = finiteOr(d->pan().height(), 0.0);
        draft.session.documents.append(std::move(entry));
        draft.projects.append(d->projectFile(true));
        draft.contentGenerations.append(d->contentGeneration());
        draft.texts.append(d->projectText());
        draft.names.append(d->name());
    }
    return draft;
}

void VantorStore::applyRecoveryOutcome(const RecoveryOutcome& outcome, const Timestamp& savedAt, bool everyDocument)
{
    if (outcome.error) {
        setRecoveryError(QStringLiteral("Autosave could not complete: ") + errorDescription(outcome.error));
        return;
    }
    for (StitchDocument* d : std::as_const(m_documents)) {
        if (!outcome.writtenIDs.contains(d->id()))
            continue;
        if (everyDocument || !d->lastRecoveryDate() || *d->lastRecoveryDate() < savedAt)
            d->setLastRecoveryDate(savedAt);
    }
    QStringList notices;
    if (!outcome.leftOut.isEmpty())
        notices.append(QStringLiteral("Autosave could not complete: ") + outcome.leftOut.join(QLatin1Char(' ')));
    if (!outcome.beyondLimit.isEmpty()) {
        QStringList quoted;
        for (const QString& name : outcome.beyondLimit)
            quoted.append(QStringLiteral("\u201C%1\u201D").arg(name));
        notices.append(QStringLiteral("Autosave protects at most %1 open designs. Save and close some designs to protect %2.")
                           .arg(QString::number(RecoveryStore::maximumDocuments), quoted.join(QStringLiteral(", "))));
    }
    // Every autosave ends here: the error is assigned only when it changes, so a save that
    // leaves it as it was refreshes no window.
    std::optional<QString> error;
    if (!notices.isEmpty())
        error = notices.join(QLatin1Char(' '));
    if (error != m_recoveryError)
        setRecoveryError(std::move(error));
}

bool VantorStore::flushRecovery()
{
    if (m_recoveryTask) {
        m_recoveryTask->cancel();
        m_recoveryTask.reset();
    }
    // Blocked first: a store whose recovery folder cannot be used at all is blocked too, and
    // its unsaved designs are not safe.
    if (m_recoveryBlocked)
        return false;
    if (!m_recovery)
        return true;
    RecoveryDraft draft = recoverySession();
    const Timestamp savedAt = draft.session.savedAt;
    const RecoveryOutcome outcome = m_recovery->saveSynchronously(std::move(draft));
    applyRecoveryOutcome(outcome, savedAt, true);
    return !outcome.error && outcome.leftOut.isEmpty() && outcome.beyondLimit.isEmpty();
}

bool VantorStore::flushRecoveryBeforeEnding()
{
    const QDeadlineTimer deadline(openSettleMS);
    while (isOpening() && !deadline.hasExpired()) {
        // Only the deliveries of the store's file work: the reads' ends (and saves') and
        // nothing else of the window runs meanwhile.
        QCoreApplication::sendPostedEvents(m_files.get(), QEvent::MetaCall);
        if (isOpening())
            QThread::msleep(5);
    }
    // What was read is kept, also when a file chosen before it is still waited for.
    openEveryFileRead();
    return flushRecovery();
}

void VantorStore::restartRecoveryKeepingOldFiles()
{
    if (m_recovery) {
        try {
            m_recovery->archiveUnreadableSession();
        } catch (...) {
            setRecoveryError(QStringLiteral("Could not archive old recovery files: ") + errorDescription(std::current_exception()));
            return;
        }
    }
    setRecoveryBlocked(false);
    setRecoveryError(std::nullopt);
    flushRecovery();
}

// MARK: documents

void VantorStore::addDocument(StitchDocument* document)
{
    QList<StitchDocument*> documents = m_documents;
    documents.append(document);
    setDocuments(documents); // rebuilds the observation
    setActiveID(document->id());
    scheduleRecovery();
}

StitchDocument* VantorStore::newDocument()
{
    const QString name = QStringLiteral("Untitled %1").arg(m_documents.size() + 1);
    auto* document = new StitchDocument(QUuid::createUuid(), name, {});
    addDocument(document);
    return document;
}

void VantorStore::close(StitchDocument* document)
{
    if (!document)
        return;
    QPointer<StitchDocument> guard(document);
    if (document->isDirty()) {
        Alert alert;
        alert.messageText = QStringLiteral("Save changes to \u201C%1\u201D?").arg(document->name());
        alert.informativeText = QStringLiteral("Your edits have not been saved.");
        alert.buttons = {QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Discard")};
        const int choice = m_alertPresenter ? m_alertPresenter->run(alert) : 1;
        if (!guard)
            return;
        if (choice == 0) {
            // The document closes when its write has ended well (see finishSave).
            startSave(document, false, true);
            return;
        }
        if (choice != 2) {
            return;
        }
    }
    if (!guard)
        return;
    const QUuid id = document->id();
    if (auto job = m_importTasks.take(id))
        job->token.cancel();
    m_importTokens.remove(id);
    setIsImporting(!m_importTasks.isEmpty());
    if (auto check = m_recoveryFileChecks.take(id)) {
        check->cancelled = true;
        if (check->noticeDue)
            updateOpenProgress();
    }

    const bool wasActive = m_activeID == id;
    QList<StitchDocument*> remaining;
    QList<StitchDocument*> closed;
    for (StitchDocument* d : std::as_const(m_documents))
        (d->id() == id ? closed : remaining).append(d);
    setDocuments(remaining);
    for (StitchDocument* d : closed)
        d->deleteLater();
    if (wasActive) {
        setActiveID(m_documents.isEmpty() ? std::nullopt : std::optional<QUuid>(m_documents.last()->id()));
        scheduleRecovery();
    }
    if (m_documents.isEmpty())
        newDocument();
}

// MARK: revalidation of restored documents

void VantorStore::revalidateRecoveredFile(const RecoveryDocument& entry, const ProjectReader& reader)
{
    StitchDocument* restored = document(entry.id);
    if (!restored || !restored->fileURL())
        return;
    const QString location = *restored->fileURL();
    auto check = std::make_shared<RecoveryCheck>();
    check->name = QFileInfo(location).fileName();
    m_recoveryFileChecks.insert(entry.id, check);
    m_clock->after(saveNoticeDelayMS, this, [this, id = entry.id, weak = std::weak_ptr<RecoveryCheck>(check)] {
        if (const auto waiting = weak.lock(); waiting && m_recoveryFileChecks.value(id) == waiting) {
            waiting->noticeDue = true;
            updateOpenProgress();
        }
    });
    // Examined on the check's thread before it is read: which file the link leads to, and
    // whether it is a file at all. Handed to the main thread with the read's result.
    auto examined = std::make_shared<ProjectFileAccess::Examined>();
    auto examiningReader = [reader, examined](const QString& path) -> QByteArray {
        *examined = ProjectFileAccess::examine(path);
        if (examined->kind == ProjectFileAccess::Examined::Kind::other || examined->kind == ProjectFileAccess::Examined::Kind::failed)
            throw VantorError(QStringLiteral("The file could not be read safely."));
        return reader(path);
    };
    QPointer<StitchDocument> weak(restored);
    RecoveryFileRevalidator::read(
        location, examiningReader, this,
        [this, check, weak, entry, location, examined](std::optional<RecoveryFileRevalidator::ReadResult> result) {
            if (m_recoveryFileChecks.value(entry.id) == check)
                m_recoveryFileChecks.remove(entry.id);
            if (check->noticeDue)
                updateOpenProgress();
            StitchDocument* checked = weak.data();
            if (check->cancelled || !checked || !m_documents.contains(checked))
                return;
            StitchDocument& document = *checked;
            if (document.fileURL() != location)
                return;
            using Kind = ProjectFileAccess::Examined::Kind;
            // A link that leads to something other than a file (or that cannot be examined)
            // cannot stand for the project file: the design stays, unlinked.
            if (examined->kind == Kind::other || examined->kind == Kind::failed) {
                document.setFileLink(std::nullopt);
                scheduleRecovery();
                return;
            }
            // The file this link leads to now stands for the one it was read from.
            if (examined->kind == Kind::regular && !document.fileLink()->identity) {
                FileLink link = *document.fileLink();
                link.identity = examined->identity;
                link.resolvedPath = examined->resolvedPath;
                document.setFileLink(std::move(link));
            }
            if (document.fileFingerprint() != entry.fileFingerprint || !result
                || std::optional<QString>(result->fingerprint) == entry.fileFingerprint)
                return;
            if (!entry.wasDirty && !document.isDirty() && !document.canUndo() && !document.showBezierEditor()) {
                std::optional<ProjectFile> project;
                try {
                    project = ProjectLoading::decodeValidated(result->data);
                } catch (...) {
                    project.reset();
                }
                if (project) {
                    document.applyProject(*project, true);
                    FileLink link = *document.fileLink();
                    link.fingerprint = result->fingerprint;
                    document.setFileLink(std::move(link));
                    document.setIsDirty(false);
                    document.setExternalFileChanged(false);
                    scheduleRecovery();
                    return;
                }
            }
            document.setExternalFileChanged(true);
        });
}

// MARK: recent projects

void VantorStore::remember(StitchDocument* document)
{
    if (document && document->fileURL())
        remember(document, ProjectThumbnail::make(*document));
}

void VantorStore::remember(StitchDocument* document, std::optional<QByteArray> thumbnail)
{
    if (!document || !document->fileURL())
        return;
    const QString path = *document->fileURL();
    QList<RecentProject> list;
    list.reserve(m_recentProjects.size() + 1);
    RecentProject entry;
    entry.path = path;
    entry.name = document->name();
    entry.openedAt = m_clock->now();
    entry.thumbnail = std::move(thumbnail);
    QStringList summary;
    const ProductionJob& job = document->productionJob();
    if (!job.customer.isEmpty())
        summary.append(job.customer);
    if (!job.jobNumber.isEmpty())
        summary.append(job.jobNumber);
    entry.jobSummary = summary.join(QStringLiteral(" \u00B7 "));
    list.append(entry);
    for (const RecentProject& r : std::as_const(m_recentProjects))
        if (r.path != path)
            list.append(r);
    if (list.size() > maximumRecentProjects)
        list.resize(maximumRecentProjects);
    setRecentProjects(list);
    // Written on the recovery store's worker, which may be busy with a draft of a large design.
    if (m_recovery)
        m_recovery->saveRecents(m_recentProjects, this, [this](std::exception_ptr error) {
            if (error)
                setRecoveryError(QStringLiteral("Could not update recent projects: ") + errorDescription(error));
        });
}

// MARK: opening

void VantorStore::openPanel()
{
    if (!m_filePanel)
        return;
    const std::optional<QStringList> chosen = m_filePanel->chooseFilesToOpen(
        QStringLiteral("Open artwork or embroidery project"),
        {QStringLiteral("Artwork and embroidery (*.png *.jpg *.jpeg *.heic *.heif *.tif *.tiff *.bmp *.corvelloproject *.dst)"),
         QStringLiteral("Images (*.png *.jpg *.jpeg *.heic *.heif *.tif *.tiff *.bmp)"),
         QStringLiteral("Corvello projects (*.corvelloproject)"), QStringLiteral("Tajima DST (*.dst)")});
    if (!chosen)
        return;
    QList<QUrl> urls;
    for (const QString& path : *chosen)
        urls.append(QUrl::fromLocalFile(path));
    open(urls);
}

void VantorStore::open(const QList<QUrl>& urls)
{
    const OpenBatch batch(*this);
    for (const QUrl& url : urls)
        open(url);
}

VantorStore::OpenBatch::OpenBatch(VantorStore& store) : m_store(&store)
{
    if (store.m_openBatches++ == 0)
        store.m_batch = ++store.m_batchCounter;
}

VantorStore::OpenBatch::~OpenBatch()
{
    VantorStore* const store = m_store.data();
    if (!store)
        return;
    if (--store->m_openBatches == 0)
        store->m_batch = 0;
    store->sayGatheredRefusals();
}

void VantorStore::sayGatheredRefusals()
{
    if (m_openBatches > 0 || m_gatheringRefusals > 0 || m_batchRefusals.isEmpty())
        return;
    sayRefusals(std::exchange(m_batchRefusals, {}));
}

void VantorStore::refuseFile(const QString& name, const QString& reason)
{
    const quint64 order = m_refusalOrder.value_or(++m_openSequence);
    if (m_openBatches > 0 || m_gatheringRefusals > 0)
        m_batchRefusals.append({name, reason, order});
    else
        sayRefusals({{name, reason, order}});
}

void VantorStore::sayRefusals(QList<FileRefusal> refusals)
{
    // Refused files the user has not yet seen off stay named beside the new ones, all in the
    // order the files were asked for, however their reads ended.
    if (m_errorMessage && *m_errorMessage == m_refusalMessage)
        refusals = m_shownRefusals + refusals;
    else
        m_refusalMessages.clear();
    std::stable_sort(refusals.begin(), refusals.end(), [](const FileRefusal& a, const FileRefusal& b) { return a.order < b.order; });
    m_shownRefusals = refusals;
    m_refusalDetails.reset();
    // A reason that does not name its file already (alone or at the end of its path) is given
    // after the file's name, even for one file: the user may not know which file they chose
    // failed ("This file is not a complete Tajima DST design." alone names none).
    const auto named = [](const FileRefusal& refusal) {
        const bool names = refusal.reason.contains(QStringLiteral("\u201C%1\u201D").arg(refusal.name))
                           || refusal.reason.contains(QStringLiteral("/%1\u201D").arg(refusal.name));
        return names || refusal.name.isEmpty() ? refusal.reason : refusal.name + QStringLiteral(": ") + refusal.reason;
    };
    if (refusals.size() == 1) {
        // Alone, a reason that quotes a file's name or path (however the name reached the
        // store) names it already.
        const FileRefusal& refusal = refusals.first();
        m_refusalMessage = refusal.reason.contains(QChar(0x201C)) ? refusal.reason : named(refusal);
    } else {
        QStringList lines;
        for (const FileRefusal& refusal : std::as_const(refusals))
            lines.append(QStringLiteral("\u2022 ") + named(refusal));
        QStringList listed;
        qsizetype characters = 0;
        for (const QString& line : std::as_const(lines)) {
            characters += line.size();
            if (listed.size() == kListedRefusals || characters > kListedCharacters)
                break;
            listed.append(line);
        }
        if (const qsizetype more = lines.size() - listed.size(); more > 0) {
            m_refusalDetails = lines.join(QLatin1Char('\n'));
            listed.append(listed.isEmpty() ? QStringLiteral("They are listed in the details.")
                          : more == 1      ? QStringLiteral("and 1 more (see the details).")
                                           : QStringLiteral("and %1 more (see the details).").arg(more));
        }
        m_refusalMessage = QStringLiteral("%1 files could not be opened:\n").arg(refusals.size()) + listed.join(QLatin1Char('\n'));
    }
    QList<quint64> orders;
    for (const FileRefusal& refusal : std::as_const(refusals))
        orders.append(refusal.order);
    m_refusalMessages.append({m_refusalMessage, orders});
    setErrorMessage(m_refusalMessage);
}

void VantorStore::dismissErrorMessage(const QString& shown)
{
    if (!m_errorMessage)
        return;
    if (*m_errorMessage == shown) {
        m_refusalMessages.clear();
        setErrorMessage(std::nullopt);
        return;
    }
    // Another message took the place of the one shown: it has not been seen.
    if (*m_errorMessage != m_refusalMessage)
        return;
    const auto said = std::find_if(m_refusalMessages.cbegin(), m_refusalMessages.cend(),
                                   [&shown](const auto& message) { return message.first == shown; });
    if (said == m_refusalMessages.cend())
        return;
    QList<FileRefusal> unseen = m_shownRefusals;
    unseen.removeIf([&said](const FileRefusal& refusal) { return said->second.contains(refusal.order); });
    m_refusalMessages.clear();
    setErrorMessage(std::nullopt);
    if (!unseen.isEmpty())
        sayRefusals(unseen);
}

std::optional<QString> VantorStore::errorDetails() const
{
    if (m_errorMessage && *m_errorMessage == m_refusalMessage)
        return m_refusalDetails;
    return std::nullopt;
}

void VantorStore::open(const QUrl& url)
{
    if (!url.isLocalFile())
        return;
    // Judged by the bytes the address carries: a name that is not UTF-8 would otherwise be
    // read as the file named with U+FFFD in its place.
    const LocalFileName::Checked checked = LocalFileName::fromUrl(url);
    if (!checked.path) {
        if (!checked.refusal.isEmpty())
            refuseFile(shownFileName(url), checked.refusal);
        return;
    }
    startRead(*checked.path, false);
}

void VantorStore::startRead(const QString& path, bool diskCopy)
{
    // A file asked for again while it waits for the files chosen before it opens once.
    const QString key = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (const auto& [batch, files] : m_batchFiles)
        for (const BatchFile& file : files)
            if (file.read->diskCopy == diskCopy && QDir::cleanPath(QFileInfo(file.read->path).absoluteFilePath()) == key)
                return;
    const std::shared_ptr<DocumentFiles::Read> job = m_files->startRead(path, diskCopy, ++m_openSequence, m_batch);
    if (!job)
        return;
    if (job->batch != 0)
        m_batchFiles[job->batch].append({job, std::nullopt});
    m_clock->after(saveNoticeDelayMS, this, [this, weak = std::weak_ptr<DocumentFiles::Read>(job)] {
        if (const auto waiting = weak.lock(); waiting && m_files->reads().contains(waiting)) {
            waiting->noticeDue = true;
            updateOpenProgress();
        }
    });
}

// Files opened together become documents in the order they were chosen, however their reads
// end, so that a limit (the traces running at once) refuses the ones chosen last whatever the
// media's speed. The rule, per batch:
// - A file that could not be read or decoded is said at once: it makes no document, so it
//   waits for nothing, and a silent medium never keeps another file's refusal from the user.
// - A file that was read becomes a document once every file chosen before it in its batch has
//   become one or been refused. Files of other batches (a later Open…, drop or hand-over) never
//   wait for it, nor it for them.
// - A file waits for those earlier files at most batchOrderWaitMS after its own read ended: a
//   file on a medium that stopped answering does not keep the files chosen after it out of the
//   window for ever. It opens when its medium answers, after them.
void VantorStore::finishOpen(const std::shared_ptr<DocumentFiles::Read>& job, const DocumentFiles::ReadResult& result)
{
    if (job->noticeDue)
        updateOpenProgress();
    const auto batch = m_batchFiles.find(job->batch);
    QList<BatchFile>::iterator file;
    if (batch == m_batchFiles.end()
        || (file = std::find_if(batch->second.begin(), batch->second.end(), [&](const BatchFile& f) { return f.read == job; }))
               == batch->second.end()) {
        // Not in a batch, or no longer waited for by the files chosen after it.
        applyRead(*job, result);
        return;
    }
    if (result.error) {
        batch->second.erase(file);
        applyRead(*job, result);
    } else {
        file->result = result;
        m_clock->after(batchOrderWaitMS, this, [this, number = job->batch, weak = std::weak_ptr<DocumentFiles::Read>(job)] {
            const auto waiting = m_batchFiles.find(number);
            const auto read = weak.lock();
            if (waiting == m_batchFiles.end() || !read)
                return;
            QList<BatchFile>& files = waiting->second;
            const auto held = std::find_if(files.begin(), files.end(), [&](const BatchFile& f) { return f.read == read; });
            if (held == files.end())
                return;
            // The files chosen before it that are still being read open when they arrive.
            files.erase(std::remove_if(files.begin(), held, [](const BatchFile& f) { return !f.result; }), held);
            openInOrder(number);
        });
    }
    openInOrder(job->batch);
}

void VantorStore::openInOrder(quint64 number)
{
    // Refusals of the files opened together here (a trace over the limit) are said together.
    ++m_gatheringRefusals;
    // Found again for each file: making a document tells the views, which may open more.
    for (auto batch = m_batchFiles.find(number); batch != m_batchFiles.end(); batch = m_batchFiles.find(number)) {
        if (batch->second.isEmpty()) {
            m_batchFiles.erase(batch);
            break;
        }
        if (!batch->second.first().result)
            break;
        const BatchFile file = batch->second.takeFirst();
        applyRead(*file.read, *file.result);
    }
    --m_gatheringRefusals;
    sayGatheredRefusals();
}

void VantorStore::openEveryFileRead()
{
    ++m_gatheringRefusals;
    for (const auto& [number, files] : std::exchange(m_batchFiles, {}))
        for (const BatchFile& file : files)
            if (file.result)
                applyRead(*file.read, *file.result);
    --m_gatheringRefusals;
    sayGatheredRefusals();
}

void VantorStore::applyRead(const DocumentFiles::Read& job, const DocumentFiles::ReadResult& result)
{
    // A refusal is said in the place of the file among the files asked for.
    ++m_gatheringRefusals;
    m_refusalOrder = job.order;
    const QString& path = job.path;
    const QFileInfo info(path);
    if (job.diskCopy) {
        if (result.error)
            setErrorMessage(openFailure(path, result.error));
        else
            openCopy(result.project, QStringLiteral(" \u00B7 disk copy"));
    } else if (result.error) {
        refuseFile(info.fileName(), openFailure(path, result.error));
    } else if (result.kind == DocumentFiles::ReadResult::Kind::project) {
        if (StitchDocument* open = DocumentFiles::openDocumentOf(m_documents, job, result)) {
            setActiveID(open->id());
            scheduleRecovery();
        } else {
            const ProjectFile& project = result.project;
            QUuid id = project.projectID.value_or(QUuid());
            if (id.isNull() || document(id))
                id = QUuid::createUuid();
            auto* document = new StitchDocument(id, project.name, {});
            document->applyProject(project, true);
            document->setFileLink(FileLink{path, result.identity, result.fingerprint, result.resolvedPath});
            document->setIsDirty(false);
            addDocument(document);
            remember(document);
        }
    } else if (result.kind == DocumentFiles::ReadResult::Kind::dst) {
        const StitchList& stitches = result.stitches;
        auto* document = new StitchDocument(QUuid::createUuid(), info.completeBaseName(), {});
        document->edit([&stitches](StitchDocument::Edit& edit) { edit.setRawStitches(stitches); }, startingContent);
        document->setMode(CanvasMode::stitches);
        // The plan of a design edited as commands is its commands, taken at once.
        document->regenerate();
        // Opened, not made here: nothing in it is unsaved work of this session.
        document->setIsDirty(false);
        addDocument(document);
    } else {
        importImage(result.imageBytes, info.fileName(), nullptr);
    }
    m_refusalOrder.reset();
    --m_gatheringRefusals;
    sayGatheredRefusals();
}

void VantorStore::updateOpenProgress()
{
    QStringList opening;
    for (const auto& job : m_files->reads())
        if (job->noticeDue)
            opening.append(QStringLiteral("\u201C%1\u201D").arg(QFileInfo(job->path).fileName()));
    QStringList waiting;
    for (const auto& check : std::as_const(m_recoveryFileChecks))
        if (check->noticeDue)
            waiting.append(QStringLiteral("\u201C%1\u201D").arg(check->name));
    QStringList sentences;
    if (!opening.isEmpty())
        sentences.append(QStringLiteral("Opening %1\u2026").arg(opening.join(QStringLiteral(", "))));
    if (!waiting.isEmpty())
        sentences.append(QStringLiteral("Waiting for %1 to answer\u2026").arg(waiting.join(QStringLiteral(", "))));
    std::optional<QString> progress;
    if (!sentences.isEmpty())
        progress = sentences.join(QLatin1Char(' '));
    if (progress != m_openProgress)
        setOpenProgress(std::move(progress));
}

void VantorStore::openSharedWorkingCopy(const QByteArray& data)
{
    try {
        if (data.size() > ProjectFileAccess::maximumFileBytes)
            throw VantorError(QStringLiteral("This project exceeds the 128 MB import limit."));
        openCopy(ProjectLoading::decodeValidated(data), QStringLiteral(" \u00B7 working copy"));
    } catch (...) {
        setErrorMessage(errorDescription(std::current_exception()));
    }
}

void VantorStore::openDiskCopy(StitchDocument* source)
{
    if (!source || !source->fileURL())
        return;
    startRead(*source->fileURL(), true);
}

void VantorStore::openCopy(const ProjectFile& project, const QString& suffix)
{
    auto* document = new StitchDocument(QUuid::createUuid(), project.name, {});
    document->applyProject(project, true);
    document->setName(document->name() + suffix);
    document->setIsDirty(true);
    addDocument(document);
}

// MARK: saving

void VantorStore::setProjectWriter(ProjectWriter writer)
{
    m_files->setProjectWriter(std::move(writer));
}

bool VantorStore::save(StitchDocument* document, bool saveAs)
{
    return startSave(document, saveAs, false);
}

bool VantorStore::isSaving(const StitchDocument* document) const
{
    return document && m_files->isWriting(document->id());
}

bool VantorStore::saveAndWait(StitchDocument* document, bool saveAs)
{
    if (!document)
        return false;
    const QUuid id = document->id();
    bool finished = false;
    bool written = false;
    QEventLoop loop;
    const QMetaObject::Connection connection
        = connect(this, &VantorStore::saveFinished, &loop, [&](const QUuid& saved, bool ok) {
              // A write that ended badly may be followed by the one the user chose then.
              if (saved != id || (!ok && isSaving(this->document(id))))
                  return;
              finished = true;
              written = ok;
              loop.quit();
          });
    if (startSave(document, saveAs, false) && !finished)
        loop.exec();
    disconnect(connection);
    return written;
}

bool VantorStore::startSave(StitchDocument* document, bool saveAs, bool closeWhenSaved)
{
    if (!document)
        return false;
    std::optional<QString> target = saveAs ? std::nullopt : document->fileURL();
    std::optional<MountTable::Table> whenChosen;
    if (!target) {
        if (!m_filePanel)
            return false;
        target = m_filePanel->chooseSaveDestination(QStringLiteral("Save editable project"), document->name(),
                                                    {QStringLiteral("Corvello projects (*.corvelloproject)")},
                                                    document->fileURL().value_or(QString()));
        if (!target || target->isEmpty())
            return false;
        // Which medium the chosen folder lies on is taken from the mounts as they were while the
        // panel showed it, asking no medium; the write, perhaps later, must find its folder
        // still on it.
        whenChosen = m_filePanel->mountsWhenChosen();
    }
    std::optional<QString> expected;
    std::optional<ProjectFileAccess::Device> expectedDevice;
    if (!saveAs && document->fileURL() == target) {
        if (!document->fileFingerprint()) {
            setErrorMessage(QStringLiteral("The saved file has not been verified against this recovered project. Use "
                                           "Save As to preserve both versions."));
            return false;
        }
        expected = document->fileFingerprint();
        // The file system the file was read from or last written to.
        if (const std::optional<ProjectFileAccess::FileIdentity>& identity = document->fileLink()->identity)
            expectedDevice = identity->device;
    }
    return startWrite(document, *target, expected, expectedDevice, std::move(whenChosen), closeWhenSaved);
}

bool VantorStore::startWrite(StitchDocument* document, const QString& target, const std::optional<QString>& expectedFingerprint,
                             std::optional<ProjectFileAccess::Device> expectedDevice,
                             std::optional<MountTable::Table> whenChosen, bool closeWhenSaved)
{
    std::shared_ptr<DocumentFiles::Write> job;
    try {
        job = m_files->startWrite(*document, m_documents, target, expectedFingerprint, expectedDevice, std::move(whenChosen),
                                  closeWhenSaved);
    } catch (...) {
        setErrorMessage(errorDescription(std::current_exception()));
        return false;
    }
    m_clock->after(saveNoticeDelayMS, this, [this, weak = std::weak_ptr<DocumentFiles::Write>(job)] {
        if (const auto waiting = weak.lock(); waiting && m_files->writes().contains(waiting)) {
            waiting->noticeDue = true;
            updateSaveProgress();
        }
    });
    return true;
}

void VantorStore::finishSave(const std::shared_ptr<DocumentFiles::Write>& job, const DocumentFiles::WriteResult& result)
{
    updateSaveProgress();
    const QUuid id = job->documentID;
    StitchDocument* document = this->document(id);
    if (result.error) {
        try {
            std::rethrow_exception(result.error);
        } catch (const ProjectFileGoneError& gone) {
            if (document && m_alertPresenter)
                askAboutAGoneFile(document, job, gone.message());
            else
                setErrorMessage(gone.message());
        } catch (...) {
            setErrorMessage(errorDescription(result.error));
        }
        Q_EMIT saveFinished(id, false);
        return;
    }
    // A save started later that already succeeded keeps the document's link; this file was
    // still written.
    if (document && job->sequence > m_appliedSaves[id]) {
        m_appliedSaves[id] = job->sequence;
        // A file that could not be examined after the write keeps at least its file system.
        const bool examined = result.written.kind == ProjectFileAccess::Examined::Kind::regular;
        document->setFileLink(FileLink{job->target,
                                       examined ? result.written.identity : ProjectFileAccess::FileIdentity{result.device, 0, 0},
                                       result.fingerprint, examined ? result.written.resolvedPath : QString()});
        document->setExternalFileChanged(false);
        // Clean only when nothing in its content changed since the save started.
        document->markSaved(job->contentGeneration);
        remember(document, result.thumbnail);
        scheduleRecovery();
    }
    if (!document)
        forgetAppliedSaves();
    Q_EMIT saveFinished(id, true);
    // Closing waits for the save the user chose on closing; edits made meanwhile keep it open.
    if (job->closeWhenSaved && document && m_documents.contains(document) && !document->isDirty())
        close(document);
}

void VantorStore::askAboutAGoneFile(StitchDocument* document, const std::shared_ptr<DocumentFiles::Write>& job, const QString& sentence)
{
    QPointer<StitchDocument> guard(document);
    Alert alert;
    alert.messageText = sentence;
    alert.informativeText = QStringLiteral("Save it again where it was, or use Save As to choose another place. Until "
                                           "then your edits stay unsaved and in recovery.");
    alert.buttons = {QStringLiteral("Save Again"), QStringLiteral("Save As\u2026"), QStringLiteral("Cancel")};
    const int choice = m_alertPresenter->run(alert);
    if (!guard || !m_documents.contains(guard.data()))
        return;
    if (choice == 0) {
        // Written anew where it was, still only on the file system (and the medium) it was on.
        startWrite(guard, job->target, std::nullopt, job->expectedDevice, job->whenChosen, job->closeWhenSaved);
    } else if (choice == 1) {
        startSave(guard, true, job->closeWhenSaved);
    }
}

void VantorStore::updateSaveProgress()
{
    QStringList names;
    for (const auto& job : m_files->writes())
        if (job->noticeDue)
            names.append(QStringLiteral("\u201C%1\u201D").arg(QFileInfo(job->target).fileName()));
    std::optional<QString> progress;
    if (!names.isEmpty())
        progress = QStringLiteral("Saving %1\u2026").arg(names.join(QStringLiteral(", ")));
    if (progress != m_saveProgress)
        setSaveProgress(std::move(progress));
}

// MARK: image tracing

namespace {

const char* const kDesignChanged =
    "The design changed while tracing. Your edits were kept; retrace again to apply the new artwork.";

} // namespace

void VantorStore::importImage(const QByteArray& data, const QString& name, StitchDocument* into,
                              std::optional<DigitizationOptions> chosenOptions)
{
    if (m_importTasks.size() >= maximumImportJobs && !(into && m_importTasks.contains(into->id()))) {
        const QString refusal = QStringLiteral("Wait for the current images to finish tracing before importing more.");
        if (into)
            setErrorMessage(refusal);
        else
            refuseFile(name, refusal);
        return;
    }
    std::unique_ptr<StitchDocument> created;
    if (!into)
        created = std::make_unique<StitchDocument>(QUuid::createUuid(), QFileInfo(name).completeBaseName(), QList<EmbroideryShape>());
    StitchDocument* target = into ? into : created.get();
    const DigitizationOptions options = chosenOptions.value_or(target->options());
    const QUuid token = QUuid::createUuid();
    QString startFingerprint;
    try {
        startFingerprint = TextCodec::sha256Hex(target->saveData(true));
    } catch (...) {
        setErrorMessage(errorDescription(std::current_exception()));
        return;
    }
    if (created)
        addDocument(created.release());
    const QUuid id = target->id();
    if (auto previous = m_importTasks.value(id))
        previous->token.cancel();
    m_importTokens.insert(id, token);
    setIsImporting(true);
    setImportProgress(QStringLiteral("Tracing ") + name + QStringLiteral("\u2026"));
    auto job = std::make_shared<ImportJob>();
    job->id = token;
    m_importTasks.insert(id, job);

    QPointer<VantorStore> store(this);
    QPointer<StitchDocument> weak(target);
    const CancellationToken cancellation = job->token;
    BackgroundWork::start([store, weak, job, cancellation, token, id, data, name, options, chosenOptions,
                           startFingerprint] {
        auto result = std::make_shared<TraceResult>();
        result->options = chosenOptions;
        {
            Cancellation::Scope scope(cancellation);
            try {
                result->shapes = ImageDigitizer::digitize(data, options);
                try {
                    result->preview = ImageDigitizer::croppedPreview(data, options);
                } catch (...) {
                    result->preview.reset();
                }
            } catch (...) {
                result->error = std::current_exception();
            }
        }
        // Delivered through the application object, which outlives the job: the store may
        // be destroyed at any moment (it does not wait for its traces), and only the main
        // thread may look at the guards.
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return;
        QMetaObject::invokeMethod(application, [store, weak, job, token, id, data, name, startFingerprint, result] {
            if (store)
                store->finishImport(id, job, token, weak, data, name, startFingerprint, *result);
        }, Qt::QueuedConnection);
    });
}

void VantorStore::finishImport(const QUuid& id, const std::shared_ptr<ImportJob>& job, const QUuid& token,
                               const QPointer<StitchDocument>& weak, const QByteArray& data, const QString& name,
                               const QString& startFingerprint, const TraceResult& result)
{
    if (result.error) {
        if (!weak || m_importTokens.value(id) != token)
            return;
        forgetImport(id);
        if (!job->token.isCancelled()) {
            refuseFile(name, errorDescription(result.error));
            restoreTracedOptions(*weak);
        }
        return;
    }
    if (!weak || job->token.isCancelled() || m_importTokens.value(id) != token || !document(id))
        return;
    StitchDocument& target = *weak;
    std::optional<QString> current;
    try {
        current = TextCodec::sha256Hex(target.saveData(true));
    } catch (...) {
        current.reset();
    }
    if (current != startFingerprint) {
        forgetImport(id);
        setErrorMessage(QString::fromUtf8(kDesignChanged));
        return;
    }
    // The traced artwork becomes the design, its image the source; raw stitches are dropped
    // so the design is generated from outlines again. One undo step brings back the design,
    // its image and any preserved stitch edits.
    const StitchDocument::ChangeBatch batch(&target);
    StitchDocument::Edit edit(target);
    if (target.rawStitches()) {
        PreservedStitchPlan kept;
        kept.stitches = target.rawStitches()->toList();
        kept.threadColors = target.rawThreadColors();
        kept.outlineFingerprint =
            target.retainedStitchEdits() ? target.retainedStitchEdits()->outlineFingerprint : std::nullopt;
        kept.savedAt = m_clock->now();
        edit.setRetainedStitchEdits(kept);
    }
    edit.setShapes(result.shapes);
    edit.setImageData(data);
    edit.setSourceName(name);
    edit.setRawStitches(std::nullopt);
    edit.setRawThreadColors({});
    if (result.preview)
        edit.setSourcePreview(*result.preview);
    if (result.options)
        edit.setOptions(*result.options);
    edit.setSourceBounds(edit.bounds());
    edit.select({});
    // A result the design could not hold is refused with the document's sentence.
    if (edit.commit() == EditResult::stored) {
        target.setSelectedStitch(std::nullopt);
        target.fitCanvas(false);
        if (m_tracedOptions.contains(id))
            m_tracedOptions.insert(id, target.options());
    }
    forgetImport(id);
}

void VantorStore::restoreTracedOptions(StitchDocument& document)
{
    // The outlines are still those of the last trace: so are the settings shown beside them.
    // Only an open design that kept its outlines; a new import that failed has none to match.
    const auto traced = m_tracedOptions.constFind(document.id());
    if (traced == m_tracedOptions.cend() || !this->document(document.id()) || document.shapes().isEmpty()
        || document.options() == *traced)
        return;
    const DigitizationOptions options = *traced;
    document.edit([&options](StitchDocument::Edit& e) { e.setOptions(options); }, {EditEnd::markDirty, EditStep::take});
}

void VantorStore::forgetImport(const QUuid& id)
{
    m_importTasks.remove(id);
    m_importTokens.remove(id);
    setIsImporting(!m_importTasks.isEmpty());
}

void VantorStore::cancelImport()
{
    for (const auto& job : std::as_const(m_importTasks))
        job->token.cancel();
    m_importTasks.clear();
    m_importTokens.clear();
    setIsImporting(false);
}

void VantorStore::retrace(StitchDocument* document, std::optional<DigitizationOptions> options)
{
    if (!document || !document->imageData())
        return;
    try {
        document->recordRevision(QStringLiteral("Before retracing artwork"), std::nullopt);
    } catch (...) {
        setErrorMessage(errorDescription(std::current_exception()));
        return;
    }
    importImage(*document->imageData(), document->sourceName().value_or(document->name()), document,
                std::move(options));
}
