#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "Platform/Core/Cancellation.h"
#include "Production/ProductionCorrection.h"
#include "ProductionWindows/ExportCorrection.h"

#include "Document/StitchDocument.h"

// The correction box of the export review: computes a production correction of the
// reviewed design in the background, shows the proposal when the design has not changed
// meanwhile, and applies it as one undoable edit. Main thread; the box's state ends with it
// and a running computation is cancelled then.
class ExportCorrectionController : public QObject {
    Q_OBJECT

public:
    using Proposer = std::function<ProductionCorrection::Proposal(const QList<EmbroideryShape>&, const QList<StitchPoint>&, bool,
                                                                  const MachineSettings&, const ExportPolicy&, bool)>;

    // The document fields the box shows: whether a plan is there to correct and whether it is
    // being made again (starting and applying wait for it).
    static constexpr StitchDocument::Fields shownFields{StitchDocument::Field::isGenerating, StitchDocument::Field::stitches};

    // Without a proposer the box uses ProductionCorrection::propose.
    explicit ExportCorrectionController(StitchDocument* document, Proposer proposer = {}, QObject* parent = nullptr);
    ~ExportCorrectionController() override;

    StitchDocument* document() const { return m_document; }

    // A correction is being computed and has not been stopped.
    bool correcting() const { return m_correcting; }
    // The last computation has not ended yet (it may have been stopped and still be winding down).
    bool computationRunning() const { return m_running; }
    bool fitCorrection() const { return m_fitCorrection; }
    // Any change discards the proposal on show; a status message stays.
    void setFitCorrection(bool fit);
    const std::optional<ProductionCorrection::Proposal>& correction() const { return m_correction; }
    const std::optional<QString>& correctionMessage() const { return m_message; }

    bool canStart() const;
    bool canChangeFit() const { return !m_correcting; }
    // "Apply corrections" is offered for a proposal that changes the design.
    bool offersApply() const;
    bool canApply() const;
    QString startLabel() const;
    // The figures and notes of the proposal on show (empty without one).
    QString trimsLine() const;
    QString shortStitchesLine() const;
    QString notesText() const;

    void prepareCorrection();
    // Stops the running computation; its result is dropped silently. A new one can start
    // once the stopped one has ended.
    void stop();
    // Applies the proposal on show.
    void applyCorrection();
    // The sheet is going away: cancel whatever runs.
    void cancelAll();

    static QString changedWhileCheckingMessage();
    static QString changedBeforeApplyMessage();
    static QString appliedMessage();

Q_SIGNALS:
    void changed();
    // A proposal was applied to the document.
    void applied();

private:
    QString refusalReason(const ProductionCorrection::Proposal& proposal) const;

    QPointer<StitchDocument> m_document;
    Proposer m_proposer;
    bool m_correcting = false;
    bool m_running = false;
    bool m_fitCorrection = false;
    std::optional<ProductionCorrection::Proposal> m_correction;
    std::optional<QString> m_message;
    std::optional<CancellationToken> m_task;
    // The state the proposal on show was computed from, and its signature.
    ExportCorrection::CorrectionSource m_sourceState;
    std::optional<QByteArray> m_correctionSource;
};
