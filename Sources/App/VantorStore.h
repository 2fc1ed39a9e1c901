#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "App/DocumentFiles.h"
#include "App/RecentProject.h"
#include "App/RecoverySession.h"
#include "App/RecoveryStore.h"
#include "Document/ProjectFileAccess.h"
#include "Document/StitchDocument.h"
#include "Model/Models.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Core/MountTable.h"
#include "Platform/Core/PublishedField.h"

class AlertPresenter;
class DocumentFilePanel;
class StoreClock;
class ThemeApplier;

// Declares a published field of the store: a getter, and a setter that announces the
// change before it assigns (also when the value is equal) and reports it afterwards.
#define CORVELLO_STORE_PUBLISHED(Type, name, setter)                                                                   \
    CORVELLO_PUBLISHED_FIELD(Type, name, setter, Q_EMIT objectDidChange(StoreChange{}))

// What one change notice of the store reports: a change of its own fields (no document), or
// the fields one open document's notice reported, so a view can skip the changes of the
// documents it does not show.
struct StoreChange {
    const StitchDocument* document = nullptr;
    StitchDocument::Fields fields;

    // Whether a view that reads the store and shows these fields of any open document must
    // refresh: a change of the store's own fields, or a notice naming one of them.
    bool concerns(StitchDocument::Fields shown) const { return !document || fields.intersects(shown); }
};

// The application-wide store: owns every open document, knows the active one, holds the
// theme, the status texts of its commands and of recovery, the recent projects and the
// flags of the application-level sheets, and keeps the whole workspace in recovery
// storage. Lives on the main thread; its commands never throw: a failure ends in
// errorMessage (recovery failures in recoveryError) and leaves the documents as they were.
class VantorStore : public QObject {
    Q_OBJECT

public:
    // Reads a project file for the background check of restored documents; may run on
    // another thread and may throw.
    using ProjectReader = std::function<QByteArray(const QString& path)>;
    static ProjectReader defaultProjectReader();
    // Writes a project file on the medium's thread, as ProjectFileAccess::write does.
    using ProjectWriter = DocumentFiles::ProjectWriter;

    // Restores the last recovery session from `recoveryDirectory` (nothing restored and
    // nothing saved without one), or opens the demo design when no document was restored.
    // The clock is the store's sense of time; tests hand in one they control.
    explicit VantorStore(std::optional<QString> recoveryDirectory, ProjectReader recoveredProjectReader = defaultProjectReader(),
                         std::shared_ptr<StoreClock> clock = nullptr, QObject* parent = nullptr);
    ~VantorStore() override;

    static constexpr qsizetype maximumRecentProjects = 60;
    static constexpr int maximumImportJobs = 4;
    static constexpr int autosaveDelayMS = 1000;
    // How long a write may take before the window says it is still saving.
    static constexpr int saveNoticeDelayMS = 500;

    // The views' presenters: panels, alerts and the appearance. Without a panel every
    // panel counts as cancelled; without an alert presenter every alert as "Cancel".
    void setFilePanel(std::shared_ptr<DocumentFilePanel> panel);
    void setAlertPresenter(std::shared_ptr<AlertPresenter> presenter);
    void setThemeApplier(std::shared_ptr<ThemeApplier> applier);
    // The writer of project files (ProjectFileAccess::write unless a test stands in for a
    // medium). It runs on the save worker.
    void setProjectWriter(ProjectWriter writer);

    // The open documents in tab order. The store owns them; a closed document is deleted
    // later by the event loop, so a view holding it through a QPointer sees it vanish.
    const QList<StitchDocument*>& documents() const { return m_documents; }
    void setDocuments(QList<StitchDocument*> documents);

    // Every assignment schedules an autosave.
    const std::optional<QUuid>& activeID() const { return m_activeID; }
    void setActiveID(std::optional<QUuid> id);
    // The first open document with activeID, or none.
    StitchDocument* active() const;
    StitchDocument* document(const QUuid& id) const;

    // Every assignment stores the theme under "vantorTheme" and applies it.
    AppTheme theme() const { return m_theme; }
    void setTheme(AppTheme theme);
    // The colour scheme the views are asked to use; none follows the desktop.
    std::optional<AppTheme> colorScheme() const;
    void applyTheme();

    CORVELLO_STORE_PUBLISHED(std::optional<QString>, errorMessage, setErrorMessage);
    CORVELLO_STORE_PUBLISHED(bool, isImporting, setIsImporting);
    CORVELLO_STORE_PUBLISHED(QString, importProgress, setImportProgress);
    CORVELLO_STORE_PUBLISHED(std::optional<QString>, recoveryMessage, setRecoveryMessage);
    CORVELLO_STORE_PUBLISHED(std::optional<QString>, recoveryError, setRecoveryError);
    CORVELLO_STORE_PUBLISHED(QList<RecentProject>, recentProjects, setRecentProjects);
    CORVELLO_STORE_PUBLISHED(bool, showLibrary, setShowLibrary);
    CORVELLO_STORE_PUBLISHED(bool, showSharedLibrary, setShowSharedLibrary);
    CORVELLO_STORE_PUBLISHED(bool, showCommandPalette, setShowCommandPalette);
    CORVELLO_STORE_PUBLISHED(bool, showPatchBuilder, setShowPatchBuilder);
    CORVELLO_STORE_PUBLISHED(bool, showBatchExport, setShowBatchExport);
    CORVELLO_STORE_PUBLISHED(bool, recoveryBlocked, setRecoveryBlocked);
    // "Saving “NAME”…" while a write has waited longer than saveNoticeDelayMS.
    CORVELLO_STORE_PUBLISHED(std::optional<QString>, saveProgress, setSaveProgress);
    // "Opening “NAME”…" while a file being opened has been read longer than saveNoticeDelayMS,
    // and "Waiting for “NAME” to answer…" while a restored design's file has not answered the
    // check that long.
    CORVELLO_STORE_PUBLISHED(std::optional<QString>, openProgress, setOpenProgress);

public:
    // The open designs the user left out of the batch production export when its sheet was
    // last shown: the next opening leaves them out again rather than choose them for the user.
    const QSet<QUuid>& leftOutOfBatch() const { return m_leftOutOfBatch; }
    void setLeftOutOfBatch(QSet<QUuid> ids) { m_leftOutOfBatch = std::move(ids); }

    // Documents.
    StitchDocument* newDocument();
    // Closes the document, first asking to save it when it has unsaved changes.
    void close(StitchDocument* document);

    // Files. A file is read, decoded and checked on a reader thread of its own, so a medium
    // that stops answering never holds up the window; the design opens on the main thread when
    // its read has ended, if the store is still there. A project already open (the same file
    // by its recorded identity or its name) is brought forward instead of opened twice.
    void openPanel();
    void open(const QUrl& url);
    // Whether a file being opened is still being read, or waits for the files chosen before it.
    bool isOpening() const { return !m_files->reads().isEmpty() || !m_batchFiles.empty(); }
    // How many designs the store remembers a save of: the open ones that were saved, and those
    // gone with a write still under way.
    qsizetype rememberedSaves() const { return qsizetype(m_appliedSaves.size()); }
    // Opens the files as one batch (see OpenBatch).
    void open(const QList<QUrl>& urls);

    // Files opened together (command-line arguments, a later start's hand-over, a drop, the
    // open panel's choice). They become documents in the order they were given (see
    // finishOpen for the rule). While the batch lives, the files that cannot be opened are
    // gathered and said in one message when the outermost batch ends, naming each file with its
    // reason; a file whose read fails later is said at once, joining the message still up. A
    // single refused file is said in its own sentence, as outside a batch.
    class OpenBatch {
    public:
        explicit OpenBatch(VantorStore& store);
        ~OpenBatch();
        OpenBatch(const OpenBatch&) = delete;
        OpenBatch& operator=(const OpenBatch&) = delete;

    private:
        QPointer<VantorStore> m_store;
    };

    // Says that the file `name` (as the user knows it) could not be opened, and why: when the
    // batch ends, or now outside one. While the message of earlier refused files is still up
    // (errorMessage holds it), the new ones join its list rather than replace it.
    void refuseFile(const QString& name, const QString& reason);
    // The whole list of refused files while errorMessage names only the first of a long one;
    // nothing otherwise.
    std::optional<QString> errorDetails() const;
    // The user answered the alert that showed errorMessage as `shown`. The message goes, unless
    // it changed since in a way the alert did not show: files refused meanwhile stay as the
    // message, they alone (those the alert named are seen), and any other message stays as it
    // is, each for an alert of its own.
    void dismissErrorMessage(const QString& shown);
    void openSharedWorkingCopy(const QByteArray& data);
    void openDiskCopy(StitchDocument* document);
    // Saves the document into its file (asking for one with saveAs or when it has none). Only
    // the document's shared values are taken here; they are checked, encoded and written as a
    // stream on a worker, so neither a large design nor a medium that stops answering holds up
    // the window; the file is compared with the document's fingerprint right before it is
    // replaced. True when the write was started: saveFinished tells how it ended (a design that
    // fails the checks of opening is refused then, with nothing written). False when the panel
    // was cancelled (no message) or the save was refused before writing (errorMessage holds why).
    //
    // While its write is outstanding the document stays as it was: dirty when it was, linked to
    // its old file, kept in recovery. A write that succeeds links the document to the file and
    // its bytes, and makes it clean only when nothing in its content changed since the save
    // started; a write that fails leaves it as it was, with the sentence in errorMessage. Of
    // several writes of one document the latest one started that succeeded decides its link.
    // One write per file at a time: a second save to a file still being written is refused.
    // A file that is gone from its place is not made anew without the user's word: the user
    // is asked whether to save it there again or elsewhere.
    bool save(StitchDocument* document, bool saveAs);
    // Whether a write of the document is outstanding.
    bool isSaving(const StitchDocument* document) const;
    // Saves as save() does and waits for the write (and for a write the user then asks for,
    // of a file that was gone), the window drawing meanwhile; true when it was written. For
    // quitting while recovery cannot keep the work, when the file is all that will.
    bool saveAndWait(StitchDocument* document, bool saveAs = false);

    // Image tracing jobs, at most four at once, one per document. With `options` a trace uses
    // them instead of the design's tracing options, and the traced artwork stores them in its
    // undo step: one Undo brings back the design and the options it had.
    void importImage(const QByteArray& data, const QString& name, StitchDocument* into = nullptr,
                     std::optional<DigitizationOptions> options = std::nullopt);
    void retrace(StitchDocument* document, std::optional<DigitizationOptions> options = std::nullopt);
    // Stops every running trace and forgets them, without a message.
    void cancelImport();

    // Recovery.
    void scheduleRecovery();
    // Writes the recovery session now, waiting for the disk. True when the workspace is
    // safe (written, or recovery is off); false when it could not be written or is blocked.
    bool flushRecovery();
    // The same when the program ends: files still being opened whose reads end within
    // openSettleMS are opened first, so that a file handed over just before the end is kept;
    // a read that waits on a medium longer is left behind.
    bool flushRecoveryBeforeEnding();
    static constexpr int openSettleMS = 2000;
    // How long a file read waits for the files chosen before it in its batch.
    static constexpr int batchOrderWaitMS = 5000;
    // Sets the unreadable recovery files aside and turns recovery on again.
    void restartRecoveryKeepingOldFiles();

Q_SIGNALS:
    void objectDidChange(const StoreChange& change);
    // A write that save() started has ended: `written` when the file holds the bytes.
    void saveFinished(const QUuid& documentID, bool written);

private:
    struct ImportJob;
    struct RecoveryCheck;
    struct TraceResult;

    void observeDocuments();
    // Bounds the room kept for reading and inspecting plans (StitchBufferReserve) by the
    // largest plan open: none once no design is open.
    void limitStitchReserve();
    RecoveryDraft recoverySession();
    void applyRecoveryOutcome(const RecoveryOutcome& outcome, const Timestamp& savedAt, bool everyDocument);
    void revalidateRecoveredFile(const RecoveryDocument& entry, const ProjectReader& reader);
    void remember(StitchDocument* document);
    // The same with the design's thumbnail already drawn (a save draws the file it wrote).
    void remember(StitchDocument* document, std::optional<QByteArray> thumbnail);
    QList<RecoveryDocument> restore();
    void openDemoDocument();
    void addDocument(StitchDocument* document);
    void openCopy(const ProjectFile& project, const QString& suffix);
    void finishImport(const QUuid& id, const std::shared_ptr<ImportJob>& job, const QUuid& token,
                      const QPointer<StitchDocument>& target, const QByteArray& data, const QString& name,
                      const QString& startFingerprint, const TraceResult& result);
    void forgetImport(const QUuid& id);
    bool startSave(StitchDocument* document, bool saveAs, bool closeWhenSaved);
    bool startWrite(StitchDocument* document, const QString& target, const std::optional<QString>& expectedFingerprint,
                    std::optional<ProjectFileAccess::Device> expectedDevice, std::optional<MountTable::Table> whenChosen,
                    bool closeWhenSaved);
    void finishSave(const std::shared_ptr<DocumentFiles::Write>& job, const DocumentFiles::WriteResult& result);
    // Drops the entries of m_appliedSaves of designs that are gone and have no write under way.
    void forgetAppliedSaves();
    void askAboutAGoneFile(StitchDocument* document, const std::shared_ptr<DocumentFiles::Write>& job, const QString& sentence);
    void updateSaveProgress();
    void startRead(const QString& path, bool diskCopy);
    void finishOpen(const std::shared_ptr<DocumentFiles::Read>& job, const DocumentFiles::ReadResult& result);
    void updateOpenProgress();
    void openInOrder(quint64 batch);
    void openEveryFileRead();
    void applyRead(const DocumentFiles::Read& job, const DocumentFiles::ReadResult& result);
    // Puts back the tracing options the design's outlines were traced with.
    void restoreTracedOptions(StitchDocument& document);
    void sayGatheredRefusals();

    QList<StitchDocument*> m_documents;
    QSet<QUuid> m_leftOutOfBatch;
    std::vector<QMetaObject::Connection> m_documentSubscriptions;
    std::optional<QUuid> m_activeID;
    AppTheme m_theme = AppTheme::system;

    QHash<QUuid, std::shared_ptr<ImportJob>> m_importTasks;
    QHash<QUuid, QUuid> m_importTokens;
    // Per open design, the tracing options its outlines were traced with (as far as this
    // session knows: those it opened with, then those of each trace that was applied). A
    // retrace that fails puts them back, so the inspector shows the design's own settings.
    QHash<QUuid, DigitizationOptions> m_tracedOptions;

    std::unique_ptr<RecoveryStore> m_recovery;
    std::shared_ptr<CancellationToken> m_recoveryTask;
    QHash<QUuid, std::shared_ptr<RecoveryCheck>> m_recoveryFileChecks;
    std::int64_t m_recoverySequence = 0;
    bool m_isRestoring = true;

    struct FileRefusal {
        QString name;
        QString reason;
        quint64 order = 0; // when the file was asked for: a batch's message lists them so
    };
    void sayRefusals(QList<FileRefusal> refusals);
    int m_openBatches = 0;
    // The number of the batch the outermost OpenBatch opened (0: none).
    quint64 m_batch = 0;
    quint64 m_batchCounter = 0;
    // While files are being made documents, their refusals are gathered into one message.
    int m_gatheringRefusals = 0;
    // Per batch, its files not yet opened or refused, in the order given: being read (no
    // result yet) or read and waiting for the files before them.
    struct BatchFile {
        std::shared_ptr<DocumentFiles::Read> read;
        std::optional<DocumentFiles::ReadResult> result;
    };
    std::map<quint64, QList<BatchFile>> m_batchFiles;
    // The files asked for are numbered, so that what reads finishing in any order refuse is said
    // in the order the files were given.
    quint64 m_openSequence = 0;
    std::optional<quint64> m_refusalOrder;
    QList<FileRefusal> m_batchRefusals;
    // The refused files errorMessage says while it holds m_refusalMessage, and the whole list
    // when that message is cut short.
    QList<FileRefusal> m_shownRefusals;
    QString m_refusalMessage;
    // Each message of refused files said since the list began, with the files it named (their
    // orders): an alert that showed one of them names those.
    QList<std::pair<QString, QList<quint64>>> m_refusalMessages;
    std::optional<QString> m_refusalDetails;
    // Per open document (or one gone with a write still under way) the number of the latest
    // write whose success was applied.
    std::map<QUuid, quint64> m_appliedSaves;

    std::shared_ptr<StoreClock> m_clock;
    // The reads and writes of the documents' files; made after the clock, gone first.
    std::unique_ptr<DocumentFiles> m_files;
    std::shared_ptr<DocumentFilePanel> m_filePanel;
    std::shared_ptr<AlertPresenter> m_alertPresenter;
    std::shared_ptr<ThemeApplier> m_themeApplier;
};

#undef CORVELLO_STORE_PUBLISHED
