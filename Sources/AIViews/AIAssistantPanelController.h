#pragma once
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>

#include "AIRequests/AIAssistantController.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Platform/Core/Cancellation.h"

// The assistant sheet's own rules around the edit flow, without widgets: which prompts
// may be sent, which targets are offered, what a change of the prompt or target does to a
// pending plan, the sheet's first state, closing, and the texts of its rows. Every flow
// action (run, apply, discard) is the flow controller's; this class only starts them.
// Main thread only.
class AIAssistantPanelController : public QObject {
    Q_OBJECT
public:
    struct Idea {
        QString title;
        QString prompt;
    };
    struct TargetOption {
        QString value;
        QString label;
    };

    // The fields of the working document the sheet shows: its name and size, the needle
    // command notice, the conversation and cost history (its AI task records), the
    // "Selected objects" target and whether a request can run while the plan is made again.
    // The store's own changes refresh the sheet too (the working document is looked up there).
    static constexpr StitchDocument::Fields shownFields{
        StitchDocument::Field::name,    StitchDocument::Field::shapes,      StitchDocument::Field::stitches,
        StitchDocument::Field::rawStitches, StitchDocument::Field::aiTasks, StitchDocument::Field::selectedIDs,
        StitchDocument::Field::isGenerating};

    static constexpr qsizetype minimumPromptLength = 3;
    static constexpr qsizetype maximumPromptLength = 2'000;

    // The four ready-made requests, in the order their buttons appear.
    static const QList<Idea>& ideas();

    AIAssistantPanelController(VantorStore* store, AIRelayCalls relay, StitchDocument* document, QObject* parent = nullptr);
    ~AIAssistantPanelController() override;

    AIAssistantController* flow() const { return m_flow; }
    VantorStore* store() const { return m_store; }
    // The document the sheet was opened for.
    StitchDocument* document() const { return m_document; }
    // The document every row and action refers to: the applied version while it is open,
    // else the sheet's own document.
    StitchDocument* current() const { return m_flow->current(); }

    // The user's edits. A change while no request or apply runs discards a pending plan.
    void setPrompt(const QString& prompt);
    void setTarget(const QString& target);
    void chooseIdea(qsizetype index);

    // "From my request", "Artwork", "Background", "Selected objects" (while the working
    // document has a selection, or while it is the chosen target) and "Whole design".
    QList<TargetOption> targetOptions() const;
    // Not busy; at least 3 characters once trimmed; at most 2,000 as typed; not regenerating.
    bool canRun() const;
    static bool isSendablePrompt(const QString& prompt);
    void run();
    // Asks the running request or apply to stop; the flow ends it and clears `busy`.
    void cancel();
    void apply();
    void discardPlan();

    // The sheet came on screen: the first target, and the current design's preview (drawn
    // off the main thread; a preview that cannot be drawn leaves none).
    void appear();
    // The sheet went away, however it was closed: the running task is cancelled and a
    // pending plan discarded.
    void disappear();
    // Makes the working document the active one and asks the sheet to close.
    void openVersion();

    // Row texts of the working document.
    QString heading() const;
    QString designName() const;
    QString sizeText() const;
    bool showsStitchNotice() const;
    static QString stitchNotice();
    static QString footnote();

    // Rise when a new plan or a new report arrives (and when they go), so sections are
    // built anew only then.
    std::int64_t planGeneration() const { return m_planGeneration; }
    std::int64_t reportGeneration() const { return m_reportGeneration; }

Q_SIGNALS:
    // The sheet's state, the working document or the store changed.
    void changed();
    void closeRequested();

private:
    // Changes the prompt or the target.
    void editRequest(QString AIAssistantController::*field, const QString& text);
    void observeCurrent();
    void flowChanged();

    QPointer<VantorStore> m_store;
    QPointer<StitchDocument> m_document;
    AIAssistantController* m_flow;
    QPointer<StitchDocument> m_observed;
    QMetaObject::Connection m_documentConnection;
    // The size row's text and the lists it was measured from (shared copies, so a
    // repeated refresh costs a comparison of pointers).
    mutable QPointer<StitchDocument> m_sizeDocument;
    mutable ShapeList m_sizeShapes;
    mutable StitchList m_sizeStitches;
    mutable QString m_sizeText;
    CancellationToken m_previewToken;
    bool m_requestStarted = false;
    bool m_hadPlan = false;
    QUuid m_planTask;
    bool m_hadReport = false;
    std::int64_t m_planGeneration = 0;
    std::int64_t m_reportGeneration = 0;
};
