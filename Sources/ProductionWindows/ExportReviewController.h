#pragma once
#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "Engine/ExportPipeline.h"
#include "Production/ValidatedExport.h"
#include "ProductionWindows/ExportCorrectionController.h"

#include "Document/StitchDocument.h"
class VantorStore;

// The state and actions of the "Review production export" sheet of one document: the live
// review of the stitch plan exactly as it would be exported (run in the background, and
// kept only while the name, plan, machine settings and size limits it was made from are
// still the document's), the warnings acknowledgement, the export itself and the
// correction box. Main thread.
class ExportReviewController : public QObject {
    Q_OBJECT

public:
    using Reviewer =
        std::function<ExportAssessment(const QString&, const StitchList&, const MachineSettings&, const ExportPolicy&)>;
    // Starts the validated export of the document with the review of its current plan and the
    // acknowledged warning identifiers; the completion runs on the main thread unless the
    // context is gone.
    using Exporter = std::function<CancellationToken(StitchDocument&, const ExportAssessment& reviewed, const QSet<QString>&,
                                                     QObject* context, ExportCompletion)>;

    // What the sheet runs; an empty member uses the production service.
    struct Services {
        Reviewer review;
        Exporter exporter;
        ExportCorrectionController::Proposer propose;
    };
    // The validated export asking for its destination in `panel`.
    static Exporter validatedExport(std::shared_ptr<FilePanel> panel);

    struct FindingRow {
        QString title;
        QString message;
        MachineWarning::Severity severity = MachineWarning::Severity::warning;
    };

    // The document fields the review is made from: a change of one reviews the plan again.
    static constexpr StitchDocument::Fields reviewedFields{StitchDocument::Field::stitches, StitchDocument::Field::machineSettings,
                                                           StitchDocument::Field::exportPolicy, StitchDocument::Field::name};
    // The document fields the sheet shows: the review's and the plan's state (updating, or
    // failed with its reason).
    static constexpr StitchDocument::Fields shownFields =
        reviewedFields | StitchDocument::Fields{StitchDocument::Field::isGenerating, StitchDocument::Field::generationError};

    // Reviews the document's current plan at once.
    ExportReviewController(StitchDocument* document, VantorStore* store, Services services, QObject* parent = nullptr);
    ~ExportReviewController() override;

    StitchDocument* document() const { return m_document; }
    ExportCorrectionController* correction() const { return m_correction; }

    const ExportAssessment& assessment() const { return m_assessment; }
    // A review is on its way; the export waits for it.
    bool reviewing() const { return m_reviewing; }
    bool exporting() const { return m_exporting; }
    bool acknowledged() const { return m_acknowledged; }
    // Where the last package was written; empty before the first export.
    const QUrl& exportedTo() const { return m_exportedTo; }
    void setAcknowledged(bool acknowledged);

    QString name() const;
    bool validPlan() const;
    bool verified() const { return validPlan() && m_assessment.warnings().isEmpty(); }
    QString badgeText() const;
    QString footprint() const;
    std::int64_t threadBlockCount() const;
    QString stitchCountText(const QLocale& locale = QLocale()) const;
    QString threadBlockText(const QLocale& locale = QLocale()) const;
    // The sheet's own rows (generation running or failed) first, then the review's findings.
    QList<FindingRow> findingRows() const;
    bool showsConfirmation() const;
    bool showsAcknowledgement() const { return !m_assessment.warnings().isEmpty(); }
    // The export rule of "Export package…".
    bool canExport() const;
    // The export button's title: "Exporting…" from the moment the export starts until it ends,
    // however long its medium takes to answer.
    QString exportTitle() const;

    // Reviews the given plan with the document's name, machine settings and size limits.
    void refresh(const StitchList& stitches);
    void refresh();
    // Shows the document's machine diagnostics; the sheet then closes.
    void inspectDesign();
    // Starts the export; `exported` is announced when a package was written. A refused or
    // failed export leaves its sentence in the store's error message.
    void exportPackage();
    // The sheet is going away: stop the review, the export flow and the correction.
    void cancelAll();

Q_SIGNALS:
    void changed();
    void exported();

private:
    struct ReviewInput {
        QString name;
        StitchList stitches; // the document's plan, shared, and reviewed as it is held
        MachineSettings settings;
        ExportPolicy policy;
    };
    bool isCurrent(const ReviewInput& input) const;

    QPointer<StitchDocument> m_document;
    QPointer<VantorStore> m_store;
    Services m_services;
    ExportCorrectionController* m_correction = nullptr;
    ExportAssessment m_assessment;
    // What m_assessment was made from.
    std::optional<ReviewInput> m_reviewed;
    bool m_acknowledged = false;
    bool m_reviewing = false;
    bool m_exporting = false;
    std::optional<CancellationToken> m_reviewTask;
    std::optional<CancellationToken> m_exportTask;
    QUrl m_exportedTo;
};
