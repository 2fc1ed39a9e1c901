#pragma once
#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include "App/RecentProject.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"

// The state and actions of the project library sheet: the search over recent projects,
// the open documents with their recovery status, and opening, switching and archiving.
// `dismissRequested` asks the sheet to close. The sheet follows the store: its own fields
// (the documents, the recent projects, the recovery texts) and the open documents' fields
// their cards show.
class ProjectLibraryController : public QObject {
    Q_OBJECT

public:
    // The document fields a workspace card shows: the design's name and its recovery status
    // (whether a recovery save was made, and whether the project has unsaved changes).
    static constexpr StitchDocument::Fields shownFields{StitchDocument::Field::name, StitchDocument::Field::lastRecoveryDate,
                                                        StitchDocument::Field::isDirty};

    struct WorkspaceCard {
        QUuid id;
        QString name;
        QString status;
    };

    explicit ProjectLibraryController(VantorStore* store, QObject* parent = nullptr);

    VantorStore* store() const { return m_store; }
    const QString& search() const { return m_search; }
    void setSearch(const QString& search);

    // The recent projects the search keeps, in the store's order.
    QList<RecentProject> filtered() const;
    static bool matches(const RecentProject& project, const QString& search);
    QList<WorkspaceCard> workspaceCards() const;
    static QString recoveryStatus(const StitchDocument& document);
    // Texts of a recent-project card.
    static QString dateText(const Timestamp& at, const QLocale& locale = QLocale());
    static QString folderName(const QString& path);

    // "Open project…": closes the sheet first, then asks for files.
    void openProject();
    void activate(const QUuid& documentID);
    void openRecent(const QString& path);
    void archiveRecovery();

Q_SIGNALS:
    void changed();
    void dismissRequested();

private:
    QPointer<VantorStore> m_store;
    QString m_search;
};
