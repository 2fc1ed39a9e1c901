#pragma once
#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include "App/VantorStore.h"
#include "Document/ProjectHistory.h"
#include "Document/StitchDocument.h"

// The state and actions of the project versions sheet: the draft of the next version
// (its title, whether it is approved and by whom) and the recording and restoring of
// versions on the document. Failures go to the store's error message.
class ProjectVersionsController : public QObject {
    Q_OBJECT

public:
    struct Row {
        QUuid id;
        QString title;
        QString detail;
        QString shortHash;
        bool approved = false;
    };

    // The document fields the sheet shows: the design's name in its header and the saved
    // versions (their titles, dates, approvals and hashes, and their count).
    static constexpr StitchDocument::Fields shownFields{StitchDocument::Field::name, StitchDocument::Field::revisions};

    // The approver starts as the document's production job operator.
    ProjectVersionsController(StitchDocument* document, VantorStore* store, QObject* parent = nullptr);

    StitchDocument* document() const { return m_document; }

    const QString& title() const { return m_title; }
    void setTitle(const QString& title);
    const QString& approver() const { return m_approver; }
    void setApprover(const QString& approver);
    bool approve() const { return m_approve; }
    void setApprove(bool approve);

    bool canSave() const;
    QString saveLabel() const;
    QString countText() const;
    // Newest first.
    QList<Row> rows(const QLocale& locale = QLocale()) const;
    static QString detailLine(const ProjectRevision& revision, const QLocale& locale);

    // Records the draft as a new version; true on success (the title is then cleared).
    bool save();
    // Restores the version with this id; true on success, when the sheet should close.
    bool restore(const QUuid& id);

Q_SIGNALS:
    void changed();

private:
    void fail(const QString& message);

    QPointer<StitchDocument> m_document;
    QPointer<VantorStore> m_store;
    QString m_title;
    QString m_approver;
    bool m_approve = false;
};
