#pragma once
#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>

#include "App/VantorStore.h"
#include "Document/ProjectHistory.h"
#include "Document/StitchDocument.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Core/MountTable.h"
#include "Platform/Files/ChosenFolder.h"
#include "Engine/ExportPipeline.h"
#include "Production/SharedLibrary.h"

// The state and actions of the shared production library sheet: the remembered folders,
// the last scan with its filter and selection, opening a package as a working copy, and
// the publishing column (the approved versions of the document, the review of the chosen
// one, its acknowledgement and the publication). Reviews run on the thread pool; whatever
// asks a library folder (resolving a chosen one, scans, openings, publications) runs on the
// threads of the folder's medium, so a medium that stops answering holds up only that work:
// once it has waited a moment the sheet says what for, and the user can choose another
// folder, leave the sheet or quit all the same. Only the newest scan and review may change
// the state.
class SharedLibraryController : public QObject {
    Q_OBJECT

public:
    // What the sheet asks of the outside world. The standard set talks to the shared
    // library service and the settings; tests hand in fakes. The work functions run beside
    // the window (the review on the thread pool, the rest on the folder's medium's threads)
    // and throw a sentence for the user; the folder panel and the settings run on
    // the main thread. `resolve` runs on the chosen folder's medium and gives the path the
    // folder is remembered under and its medium, judged by the mount table read when it was
    // chosen; `remember` (main thread) asks no medium. Without `resolve` the path is taken as
    // chosen, on the medium the table places it.
    struct Services {
        std::function<QList<SharedLibraryLocation>()> loadLocations;
        std::function<ChosenFolder::Resolved(const QUrl&, const MountTable::Table& whenChosen)> resolve;
        std::function<QList<SharedLibraryLocation>(const QUrl& chosen, const ChosenFolder::Resolved&)> remember;
        std::function<std::optional<QUrl>()> chooseFolder;
        // The mount table read when the folder panel last returned, with those it read while it
        // was open (PanelMedia); without it, the table is read once the panel has returned.
        std::function<MountTable::Table()> mountsWhenChosen;
        // The folder as remembered, with the medium it lay on; the scan tells how far it is.
        std::function<SharedLibraryScan(const SharedLibraryLocation&, const SharedLibraryService::ScanProgress&)> scan;
        std::function<QByteArray(const QUrl&)> inspect; // the verified package's project bytes
        std::function<ExportAssessment(const ProjectRevision&)> review;
        std::function<QUrl(const ProjectRevision&, const SharedLibraryLocation&, const QSet<QString>&)> publish;

        static Services standard();
    };

    static constexpr int projectVersionsDelayMs = 250;
    // How long work on a folder runs before the sheet says what it waits for (as the store
    // does for a save) and an opening or publication no longer holds the sheet open.
    static constexpr int waitNoticeDelayMS = VantorStore::saveNoticeDelayMS;

    // The document fields the sheet shows: the design's name over the publishing column and
    // its approved versions (the picker, the chosen one's approver, date and hash).
    static constexpr StitchDocument::Fields shownFields{StitchDocument::Field::name, StitchDocument::Field::revisions};

    SharedLibraryController(StitchDocument* document, VantorStore* store, Services services, QObject* parent = nullptr);
    ~SharedLibraryController() override;

    StitchDocument* document() const { return m_document; }

    // ---- State ----
    const QList<SharedLibraryLocation>& locations() const { return m_locations; }
    const std::optional<QUuid>& selectedLocationID() const { return m_selectedLocationID; }
    const SharedLibraryScan& result() const { return m_result; }
    const QString& search() const { return m_search; }
    const std::optional<QString>& selectedEntryID() const { return m_selectedEntryID; }
    const std::optional<QUuid>& selectedRevisionID() const { return m_selectedRevisionID; }
    const std::optional<ExportAssessment>& assessment() const { return m_assessment; }
    const std::optional<QString>& reviewError() const { return m_reviewError; }
    bool acknowledged() const { return m_acknowledged; }
    // A scan, an opening, a publication or the resolving of a chosen folder runs.
    bool isLoading() const { return m_scan || m_operation || m_resolve; }
    bool isReviewing() const { return m_isReviewing; }
    bool isPublishingOrOpening() const { return m_operation.has_value(); }
    // "Waiting for “NAME” to answer: …", a line for each folder whose work has run longer
    // than waitNoticeDelayMS, naming that work and, for a scan, how many of its package
    // folders it has examined; none while nothing has.
    std::optional<QString> waitingText() const;
    // The running scan's package folders examined and their number, once it has listed them.
    std::optional<std::pair<qsizetype, qsizetype>> scanProgress() const;
    const std::optional<QString>& issue() const { return m_issue; }
    // The last scan of the folder failed, or a publication found the folder not where it was
    // chosen: nothing is published into it until a scan reads it again.
    bool isUnavailable() const { return m_unavailable; }
    const std::optional<QString>& message() const { return m_message; }
    bool showRejected() const { return m_showRejected; }

    // ---- Derived ----
    std::optional<SharedLibraryLocation> location() const;
    QList<SharedLibraryEntry> filtered() const;
    std::optional<SharedLibraryEntry> selectedEntry() const;
    QList<ProjectRevision> approvedRevisions() const; // newest first
    std::optional<ProjectRevision> revision() const;

    // An entry passes when its design name, job summary, approval title and approver,
    // joined by spaces, contain the search, letter case ignored. No characters: every entry.
    static bool matches(const SharedLibraryEntry& entry, const QString& search);
    // "n verified approval(s)" over every scanned entry, not only the filtered ones.
    QString statusText() const;
    // "r unavailable", or nothing when no package folder was rejected.
    std::optional<QString> rejectedText() const;
    // The list area shows the empty state rather than the list.
    bool showsEmptyState() const;
    QString emptyTitle() const;
    // A folder can be chosen, picked or read again while other folder work waits: that work
    // is left to its medium, and only the newest scan is shown.
    bool canRefresh() const;
    bool canChooseFolder() const { return true; }
    bool canOpen() const;
    // An opening or a publication holds the sheet open until it ends or, on a medium that
    // keeps it waiting, until the sheet says so; it then goes on without the sheet.
    bool canDismiss() const { return !m_operation || m_operation->noticeDue; }
    bool canPublish() const;
    // The chosen version is one of the listed packages: a package is named by its version's
    // content hash, so it cannot be published into this library again.
    bool revisionIsListed() const;
    // Said in place of the writer's "already exists" when the version's package turns out to
    // be there (published meanwhile from another workstation, or not yet listed).
    static QString alreadyPublishedSentence(const QString& title);
    // A package row's lines, as the list shows them.
    static QString recordedLine(const SharedLibraryEntry& entry, const QLocale& locale = QLocale());
    static QString sizeLine(const SharedLibraryEntry& entry, const QLocale& locale = QLocale());

    // ---- Actions ----
    // The sheet came on screen: folders, the newest approved version, its review, a scan.
    void appear();
    // The sheet went away: a running scan or review is dropped; an opening or publication
    // finishes on its own.
    void disappear();
    void setSelectedLocationID(const std::optional<QUuid>& id);
    void setSearch(const QString& search);
    void setSelectedEntryID(const std::optional<QString>& id);
    void setSelectedRevisionID(const std::optional<QUuid>& id);
    void setAcknowledged(bool acknowledged);
    void toggleRejected();
    void reload();
    void chooseFolder();
    void openCopy();
    void refreshReview();
    void publish();
    // Closes the sheet and, a quarter of a second later, opens the project versions.
    void openProjectVersions();

Q_SIGNALS:
    void changed();
    // The sheet should close (a working copy was handed to the store, or the versions open).
    void dismissRequested();

private:
    // Folder work under way: what it is, for the waiting line, and whether it has run long
    // enough to be named there.
    struct FolderWork {
        CancellationToken token;
        QString folder; // the folder's name
        QString doing;  // "reading its packages", …
        bool noticeDue = false;
        qsizetype examined = 0; // a scan's package folders examined so far
        qsizetype total = -1;   // and their number, once listed
    };
    void scanProgressed(const CancellationToken& token, qsizetype examined, qsizetype total);
    FolderWork startFolderWork(const QString& folder, const QString& doing);
    static bool isCurrent(const std::optional<FolderWork>& work, const CancellationToken& token);
    void remember(const QUrl& chosen, const ChosenFolder::Resolved& resolved);

    QPointer<StitchDocument> m_document;
    QPointer<VantorStore> m_store;
    Services m_services;
    bool m_appeared = false;

    QList<SharedLibraryLocation> m_locations;
    std::optional<QUuid> m_selectedLocationID;
    SharedLibraryScan m_result;
    QString m_search;
    std::optional<QString> m_selectedEntryID;
    std::optional<QUuid> m_selectedRevisionID;
    std::optional<ExportAssessment> m_assessment;
    std::optional<QString> m_reviewError;
    bool m_acknowledged = false;
    bool m_isReviewing = false;
    std::optional<QString> m_issue;
    bool m_unavailable = false;
    std::optional<QString> m_message;
    bool m_showRejected = false;
    std::optional<FolderWork> m_scan;
    std::optional<FolderWork> m_operation; // an opening or a publication
    std::optional<FolderWork> m_resolve;   // a chosen folder being resolved
    std::optional<CancellationToken> m_reviewToken;
};
