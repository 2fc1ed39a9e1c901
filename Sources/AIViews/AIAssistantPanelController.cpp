/*
 * Connects the assistant panel to AIAssistantController: user actions become changes to m_flow or
 * calls on it, and the getters supply the texts and choices to show. The request text, target,
 * plan, report and preview image live in m_flow, while this class keeps the preview token, two
 * generation counters and a cached size text. Changes in the flow, the store and the observed
 * document all end in the changed() signal. appear() prepares the target and preview, and
 * disappear() stops the work and drops the plan.
 */
#include "AIViews/AIAssistantPanelController.h"

#include "AIModel/AIEditing.h"
#include "AIRequests/AIBackgroundTask.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Platform/Text/Graphemes.h"
#include "Platform/Core/NumberFormat.h"

const QList<AIAssistantPanelController::Idea>& AIAssistantPanelController::ideas()
{
    static const QList<Idea> list{
        {QStringLiteral("Pattern the background"),
         QStringLiteral("Give only the background a black-and-pink snake pattern. Keep the lettering and borders unchanged.")},
        {QStringLiteral("Prepare for fabric"),
         QStringLiteral("Prepare the artwork for a cotton hoodie, preserving the logo outlines and colors.")},
        {QStringLiteral("Compose & transform"),
         QStringLiteral("Duplicate the selected objects 40 mm to the right, then mirror only the new copies horizontally.")},
        {QStringLiteral("Inspect my design"),
         QStringLiteral("Explain the current stitch settings, size, and any limitations you can identify. Do not change anything.")},
    };
    return list;
}

AIAssistantPanelController::AIAssistantPanelController(VantorStore* store, AIRelayCalls relay, StitchDocument* document,
                                                       QObject* parent)
    : QObject(parent), m_store(store), m_document(document), m_flow(new AIAssistantController(store, std::move(relay), document, this))
{
    connect(m_flow, &AIAssistantController::changed, this, &AIAssistantPanelController::flowChanged);
    // The working document's own notices arrive through observeCurrent(); the store's report of
    // them (and of the other documents) is not needed twice.
    if (store)
        connect(store, &VantorStore::objectDidChange, this, [this](const StoreChange& change) {
            if (change.document)
                return;
            observeCurrent();
            Q_EMIT changed();
        });
    observeCurrent();
}

AIAssistantPanelController::~AIAssistantPanelController()
{
    m_previewToken.cancel();
}

// Holds one field connection at a time. The early return keeps repeated calls for the same
// document from adding connections, and the old connection is cut before the new one is made, so a
// document left behind no longer triggers changed().
void AIAssistantPanelController::observeCurrent()
{
    StitchDocument* document = current();
    if (document == m_observed)
        return;
    disconnect(m_documentConnection);
    m_observed = document;
    if (document)
        m_documentConnection = document->onFieldsChanged(shownFields, this, [this] { Q_EMIT changed(); });
}

void AIAssistantPanelController::flowChanged()
{
    const bool hasPlan = m_flow->pending.has_value();
    const QUuid planTask = hasPlan ? m_flow->pending->taskID : QUuid();
    // The counter rises when a plan appears, goes away or is replaced by one with another task
    // identifier. Other changes in the flow leave it alone.
    if (hasPlan != m_hadPlan || planTask != m_planTask)
        ++m_planGeneration;
    m_hadPlan = hasPlan;
    m_planTask = planTask;
    const bool hasReport = m_flow->report.has_value();
    // A new report always follows a cleared one (a request clears it when it starts).
    if (hasReport != m_hadReport)
        ++m_reportGeneration;
    m_hadReport = hasReport;
    observeCurrent();
    Q_EMIT changed();
}

void AIAssistantPanelController::setPrompt(const QString& prompt) { editRequest(&AIAssistantController::prompt, prompt); }

void AIAssistantPanelController::setTarget(const QString& target) { editRequest(&AIAssistantController::target, target); }

// Serves both prompt and target through a pointer to the member. Setting the same text again
// returns early, so a view that writes back an unchanged value does not discard the plan.
void AIAssistantPanelController::editRequest(QString AIAssistantController::*field, const QString& text)
{
    if (text == m_flow->*field)
        return;
    m_flow->*field = text;
    // A plan made for the old request no longer answers it.
    if (!m_flow->busy)
        m_flow->discardPending(); // announces the change
    else
        Q_EMIT changed();
}

void AIAssistantPanelController::chooseIdea(qsizetype index)
{
    if (m_flow->busy || index < 0 || index >= ideas().size())
        return;
    // Goes through setPrompt(), so choosing an idea also drops a plan made for the earlier text.
    setPrompt(ideas()[index].prompt);
}

QList<AIAssistantPanelController::TargetOption> AIAssistantPanelController::targetOptions() const
{
    QList<TargetOption> options{
        {QStringLiteral("auto"), QStringLiteral("From my request")},
        {QStringLiteral("artwork"), QStringLiteral("Artwork")},
        {QStringLiteral("background"), QStringLiteral("Background")},
    };
    // Offered while there is a selection, and kept while it is the chosen target even when
    // the selection has gone, so the picker never shows a blank choice (a run then says
    // what to do instead of being sent).
    const StitchDocument* document = current();
    if ((document && !document->selectedIDs().isEmpty()) || m_flow->target == QLatin1String("selection"))
        options.append({QStringLiteral("selection"), QStringLiteral("Selected objects")});
    options.append({QStringLiteral("design"), QStringLiteral("Whole design")});
    return options;
}

// The minimum is measured without the surrounding spaces and the maximum with them: padding cannot
// make a prompt long enough, but it can make it too long. Exceeding the minimum less one means
// reaching the minimum.
bool AIAssistantPanelController::isSendablePrompt(const QString& prompt)
{
    return Graphemes::exceeds(prompt.trimmed(), minimumPromptLength - 1) && !Graphemes::exceeds(prompt, maximumPromptLength);
}

bool AIAssistantPanelController::canRun() const
{
    const StitchDocument* document = current();
    return !m_flow->busy && document && !document->isGenerating() && isSendablePrompt(m_flow->prompt);
}

void AIAssistantPanelController::run()
{
    if (!canRun())
        return;
    // Set before the flow starts, so a preview still being drawn for appear() cannot replace the
    // image of this request.
    m_requestStarted = true;
    m_flow->run();
}

void AIAssistantPanelController::cancel()
{
    if (!m_flow->busy)
        return;
    m_flow->cancelJob();
    m_flow->progress = QStringLiteral("Cancelling…");
    Q_EMIT changed();
}

void AIAssistantPanelController::apply()
{
    if (m_flow->pending)
        m_flow->apply(*m_flow->pending);
}

void AIAssistantPanelController::discardPlan()
{
    if (!m_flow->busy)
        m_flow->discardPending();
}

// Works on m_document, the document given to the constructor, not on current(). The target is
// written directly, so unlike setTarget() this does not discard a pending plan.
void AIAssistantPanelController::appear()
{
    StitchDocument* document = m_document;
    if (!document)
        return;
    m_flow->target = document->selectedIDs().isEmpty() ? QStringLiteral("auto") : QStringLiteral("selection");
    Q_EMIT changed();

    // The earlier job keeps its cancelled token and its result is ignored. The new job needs a
    // fresh token, since the cancelled one would suppress its result as well.
    m_previewToken.cancel();
    m_previewToken = CancellationToken();
    // The work lambda captures the shapes, stitches and bounds as values and never the document
    // pointer, so it does not depend on the document while it runs. Converting to lists and
    // drawing are left to that lambda.
    AIBackground::run<QImage>(
        this, m_previewToken,
        [shapes = document->shapes(), stitches = document->rawStitches(), bounds = document->bounds()] {
            const std::optional<QList<StitchPoint>> commands =
                stitches ? std::optional<QList<StitchPoint>>(stitches->toList()) : std::nullopt;
            return QImage::fromData(VantorAIEditing::preview(shapes.toList(), commands, bounds), "PNG");
        },
        [this, token = m_previewToken](VantorResult<QImage> image) {
            // A request that started meanwhile shows the preview it sends instead.
            if (token.isCancelled() || m_requestStarted)
                return;
            // A failed job or a picture that does not load clears the old preview instead of
            // leaving it on show.
            if (image.value && !image.value->isNull())
                m_flow->beforeImage = *image.value;
            else
                m_flow->beforeImage.reset();
            Q_EMIT changed();
        });
}

// Unlike discardPlan(), this drops the plan even while a request is busy, after telling the job to
// stop.
void AIAssistantPanelController::disappear()
{
    m_previewToken.cancel();
    m_flow->cancelJob();
    m_flow->discardPending();
}

void AIAssistantPanelController::openVersion()
{
    StitchDocument* document = current();
    if (document && m_store) {
        m_store->setActiveID(document->id());
        m_store->scheduleRecovery();
    }
    // Sent even when there is no document or store, so the panel can still close.
    Q_EMIT closeRequested();
}

QString AIAssistantPanelController::heading() const
{
    return m_flow->appliedSummary ? QStringLiteral("Refine this version") : QStringLiteral("What would you like to do?");
}

QString AIAssistantPanelController::designName() const
{
    const StitchDocument* document = current();
    return document ? document->name() : QString();
}

QString AIAssistantPanelController::sizeText() const
{
    StitchDocument* document = current();
    if (!document)
        return QString();
    // The bounds depend on the shapes, and on the stitches of a design without shapes.
    if (document != m_sizeDocument || !document->shapes().isSharedWith(m_sizeShapes)
        || !document->stitches().isSharedWith(m_sizeStitches) || m_sizeText.isEmpty()) {
        m_sizeDocument = document;
        m_sizeShapes = document->shapes();
        m_sizeStitches = document->stitches();
        const Bounds2D b = document->bounds();
        // Converts millimetres to inches: a design 254 wide and 127 high reads "10.00 × 5.00 in".
        m_sizeText = NumberFormat::fixed((b.maxX - b.minX) / 25.4, 2) + QStringLiteral(" × ")
                     + NumberFormat::fixed((b.maxY - b.minY) / 25.4, 2) + QStringLiteral(" in");
    }
    return m_sizeText;
}

bool AIAssistantPanelController::showsStitchNotice() const
{
    const StitchDocument* document = current();
    // Presence decides, not the number of stitches: a stitch list that is there but empty still
    // shows the notice.
    return document && document->rawStitches().has_value();
}

QString AIAssistantPanelController::stitchNotice()
{
    return QStringLiteral("DST edits use an approximate outline reconstructed from needle paths. Original stitches remain "
                          "available in the source tab and version history.");
}

QString AIAssistantPanelController::footnote()
{
    return QStringLiteral("Your request, the recent conversation, object names and settings, and a reduced preview are sent "
                          "to OpenAI through the Vantor relay service. Review each proposed edit before applying it to a "
                          "new version. Up to 3 requests per minute.");
}
