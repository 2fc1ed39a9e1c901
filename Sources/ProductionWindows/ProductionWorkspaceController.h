#pragma once
#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "App/AlertPresenter.h"
#include "Document/ProductionJob.h"
#include "Document/StitchDocument.h"

// The state and actions of the production workspace sheet: a working copy of the
// document's production job that the sections edit, and the single write back on save.
// Nothing reaches the document before save(); dropping the controller is the sheet's cancel.
class ProductionWorkspaceController : public QObject {
    Q_OBJECT

public:
    enum class Section { details, threads, samples };
    static const QList<Section>& allSections();
    static QString title(Section section);
    static QString symbol(Section section);

    enum class TextField { jobNumber, customer, orderReference, garment, material, stabilizer, topping, needle, machine, operatorName, notes };
    enum class ThreadField { brand, colorNumber, description, weight };

    static constexpr int minimumQuantity = 1;
    static constexpr int maximumQuantity = 100000;

    // One card of the thread section: a block of the document's palette and the
    // assignment that speaks for it.
    struct ThreadCard {
        qsizetype block = 0;
        QString paletteColor;
        qsizetype threadIndex = -1; // into draft().threads
        QString assignedColor;
        bool colorChanged = false;
    };

    // One card of the sew-out log, as shown.
    struct SewOutCard {
        qsizetype recordIndex = 0; // into draft().sewOuts
        bool passed = false;
        QString resultText;
        QString dateText;
        QString revisionText;
        QString detailText;
        std::optional<QString> measuredText;
        QString notes;
    };

    // The draft starts as a default job until appear() takes the document's.
    explicit ProductionWorkspaceController(StitchDocument* document, QObject* parent = nullptr);

    StitchDocument* document() const { return m_document; }

    // The sheet is shown: the working copy becomes the document's job with an assignment
    // for every block of the current palette.
    void appear();

    const ProductionJob& draft() const { return m_draft; }

    Section section() const { return m_section; }
    void setSection(Section section);
    bool showSample() const { return m_showSample; }
    void setShowSample(bool show);

    QString text(TextField field) const;
    void setText(TextField field, const QString& value);
    void setStatus(ProductionJob::Status status);
    // A stored quantity outside the stepper's range is shown clamped; the stored value
    // changes only when the user steps.
    int shownQuantity() const;
    void setQuantity(int quantity);

    // Thread assignments.
    QStringList palette() const;
    QList<ThreadCard> threadCards() const;
    bool hasRemovedBlockAssignments() const;
    QString threadText(qsizetype threadIndex, ThreadField field) const;
    void setThreadText(qsizetype threadIndex, ThreadField field, const QString& value);
    // Takes the block's palette colour, as the palette spells it, for its assignment.
    void confirmNewColor(qsizetype block);

    // Sew-out log, newest first (records of equal date in the order they were added).
    QList<SewOutCard> sewOutCards(const QLocale& locale = QLocale()) const;
    static QString revisionLine(const SewOutRecord& record);
    static QString detailLine(const SewOutRecord& record);
    static std::optional<QString> measuredLine(const SewOutRecord& record);
    void addSewOut(const SewOutRecord& record);

    QString footerText() const;

    // Writes the working copy back as one undo step, then restarts stitch generation.
    void save();

    // Whether the working copy holds edits the design does not have yet: typed details,
    // confirmed colours, recorded sew-outs. The assignments the sheet adds on appearing for
    // new blocks are not the user's edits and do not count.
    bool hasUnsavedChanges() const;
    // The question asked before such edits are dropped (closing the sheet, quitting):
    // "Save", "Cancel", "Discard", in that order.
    static Alert unsavedChangesAlert(const QString& designName);

Q_SIGNALS:
    void changed();

private:
    QString* textMember(TextField field);
    ProductionThread* thread(qsizetype index);

    QPointer<StitchDocument> m_document;
    ProductionJob m_draft;
    ProductionJob m_appeared; // the working copy as the sheet first showed it
    Section m_section = Section::details;
    bool m_showSample = false;
};
