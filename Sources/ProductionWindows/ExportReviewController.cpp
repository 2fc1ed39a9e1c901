/*
 * Keeps one assessment of the document and decides from it what the sheet shows and whether a
 * package may be made. A change to a reviewed field starts a new review under its own token; its
 * result is taken only if that token is still the latest and the document still matches the input.
 * Exporting requires such a current review, and an acknowledgement where there are warnings. Both
 * kinds of work report back through callbacks that update the state and emit changed.
 */
#include "ProductionWindows/ExportReviewController.h"

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Platform/Core/NumberFormat.h"
#include "Production/ProductionTask.h"

// The returned function shares ownership of the panel, so the panel lives as long as the exporter
// does.
ExportReviewController::Exporter ExportReviewController::validatedExport(std::shared_ptr<FilePanel> panel)
{
    return [panel](StitchDocument& document, const ExportAssessment& reviewed, const QSet<QString>& acknowledged,
                   QObject* context, ExportCompletion done) {
        return ValidatedExport::perform(document, reviewed, acknowledged, panel, context, std::move(done));
    };
}

ExportReviewController::ExportReviewController(StitchDocument* document, VantorStore* store, Services services, QObject* parent)
    : QObject(parent)
    , m_document(document)
    , m_store(store)
    , m_services(std::move(services))
{
    if (!m_services.review)
        m_services.review = [](const QString& name, const StitchList& stitches, const MachineSettings& settings,
                               const ExportPolicy& policy) { return ExportPipeline::review(name, stitches, settings, policy); };
    m_correction = new ExportCorrectionController(document, m_services.propose, this);
    // The acknowledgement was given for the design before the correction, so applying one
    // withdraws it.
    connect(m_correction, &ExportCorrectionController::applied, this, [this] { setAcknowledged(false); });
    if (document) {
        // A reviewed field needs a new review, and refresh() emits changed itself. Fields that are
        // only shown just need the sheet to read them again.
        connect(document, &StitchDocument::objectDidChange, this, [this](StitchDocument::Fields fields) {
            if (fields.intersects(reviewedFields))
                refresh();
            else if (fields.intersects(shownFields))
                Q_EMIT changed();
        });
    }
    refresh();
}

// The correction controller is a child and is deleted only by the QObject destructor, so
// cancelAll() can still use it here.
ExportReviewController::~ExportReviewController() { cancelAll(); }

// Returning early on an equal value avoids needless changed signals.
void ExportReviewController::setAcknowledged(bool acknowledged)
{
    if (acknowledged == m_acknowledged)
        return;
    m_acknowledged = acknowledged;
    Q_EMIT changed();
}

QString ExportReviewController::name() const
{
    const StitchDocument* d = m_document.data();
    return d ? d->name() : QString();
}

// The assessment may still describe the previous plan while a new one is generated or after
// generation failed, so the document's own state is asked too. Warnings are left to canExport().
bool ExportReviewController::validPlan() const
{
    const StitchDocument* d = m_document.data();
    return d && m_assessment.canExport() && !d->isGenerating() && !d->generationError();
}

QString ExportReviewController::badgeText() const
{
    return verified() ? QStringLiteral("VERIFIED") : QStringLiteral("NEEDS ATTENTION");
}

QString ExportReviewController::footprint() const
{
    // The bounds are in millimetres and shown in inches: 101.6 by 50.8 reads 4.000 × 2.000 in.
    // Without sewn bounds a dash takes their place.
    const std::optional<Bounds2D>& bounds = m_assessment.analysis.sewnBounds;
    if (!bounds)
        return QStringLiteral("—");
    return NumberFormat::fixed(bounds->width() / 25.4, 3) + QStringLiteral(" × ") + NumberFormat::fixed(bounds->height() / 25.4, 3)
           + QStringLiteral(" in");
}

std::int64_t ExportReviewController::threadBlockCount() const
{
    // Colour changes separate blocks, so two changes make three blocks. A design without stitches
    // has none, not one.
    return m_assessment.analysis.stitchCount < 1 ? 0 : m_assessment.analysis.colorChangeCount + 1;
}

QString ExportReviewController::stitchCountText(const QLocale& locale) const
{
    return locale.toString(qlonglong(m_assessment.analysis.stitchCount));
}

QString ExportReviewController::threadBlockText(const QLocale& locale) const { return locale.toString(qlonglong(threadBlockCount())); }

QList<ExportReviewController::FindingRow> ExportReviewController::findingRows() const
{
    // The document's own troubles come first, since the findings after them may belong to an
    // earlier plan.
    QList<FindingRow> rows;
    const StitchDocument* d = m_document.data();
    if (d && d->isGenerating())
        rows.append({QStringLiteral("Stitch plan is updating"), QStringLiteral("Wait for digitization to finish before exporting."),
                     MachineWarning::Severity::error});
    if (d && d->generationError())
        rows.append({QStringLiteral("Stitch generation failed"), *d->generationError(), MachineWarning::Severity::error});
    for (const MachineWarning& finding : m_assessment.findings)
        rows.append({finding.title, finding.message, finding.severity});
    return rows;
}

bool ExportReviewController::showsConfirmation() const { return m_assessment.findings.isEmpty() && m_assessment.canExport(); }

// The acknowledgement counts only when there are warnings; without them export is open as soon as
// no review or export is running.
bool ExportReviewController::canExport() const
{
    return validPlan() && !m_reviewing && !m_exporting && (m_assessment.warnings().isEmpty() || m_acknowledged);
}

bool ExportReviewController::isCurrent(const ReviewInput& input) const
{
    const StitchDocument* d = m_document.data();
    if (!d)
        return false;
    const StitchList& stitches = d->stitches();
    // Sharing storage proves the plan unchanged without comparing stitches: the input holds its
    // own reference, so a write to the document's list detaches it. A rebuilt list with equal
    // stitches therefore counts as changed. Empty lists need not share storage, hence their
    // separate case.
    const bool samePlan = input.stitches.size() == stitches.size() && (stitches.isEmpty() || input.stitches.isSharedWith(stitches));
    return samePlan && input.name == d->name() && input.settings == d->machineSettings() && input.policy == d->exportPolicy();
}

void ExportReviewController::refresh()
{
    const StitchDocument* d = m_document.data();
    refresh(d ? d->stitches() : StitchList{});
}

void ExportReviewController::refresh(const StitchList& stitches)
{
    const StitchDocument* d = m_document.data();
    if (!d)
        return;
    // The older review is cancelled, and replacing its token makes its callback return early
    // should it still arrive.
    if (m_reviewTask)
        m_reviewTask->cancel();
    const CancellationToken token;
    m_reviewTask = token;
    m_reviewing = true;
    // The work gets copies of all it needs and never touches the document.
    ReviewInput input{d->name(), stitches, d->machineSettings(), d->exportPolicy()};
    std::function<ExportAssessment()> work = [input, review = m_services.review]() {
        return review(input.name, input.stitches, input.settings, input.policy);
    };
    ProductionTask::run<ExportAssessment>(this, token, std::move(work), [this, token, input](ProductionTask::Result<ExportAssessment> result) {
        if (!m_reviewTask || !(*m_reviewTask == token))
            return; // a newer review replaced this one
        m_reviewTask.reset();
        m_reviewing = false;
        if (!result.value) {
            // The review could not run: nothing may be exported on the strength of an older one.
            m_assessment = ExportAssessment{};
            // Without a reviewed input, exportPackage() starts a review instead of an export.
            m_reviewed.reset();
            m_acknowledged = false;
            Q_EMIT changed();
            return;
        }
        if (!isCurrent(input)) {
            // The document moved on without announcing it: look again.
            refresh();
            return;
        }
        // Compared before the new assessment is moved in. A repeated review with the same ID keeps
        // the user's acknowledgement.
        if (result.value->reviewID != m_assessment.reviewID)
            m_acknowledged = false;
        m_assessment = std::move(*result.value);
        m_reviewed = input;
        Q_EMIT changed();
    });
    // Announces that a review is running, which switches the export off meanwhile.
    Q_EMIT changed();
}

QString ExportReviewController::exportTitle() const
{
    return m_exporting ? QStringLiteral("Exporting\u2026") : QStringLiteral("Export package\u2026");
}

void ExportReviewController::inspectDesign()
{
    if (StitchDocument* d = m_document.data())
        d->setInspectorTab(QStringLiteral("Machine"));
}

void ExportReviewController::exportPackage()
{
    StitchDocument* d = m_document.data();
    if (!d || !canExport() || !m_services.exporter)
        return;
    if (!m_reviewed || !isCurrent(*m_reviewed)) {
        // The design changed since the review shown (its notice is still on its way): the
        // package is made only from a review of what it holds.
        refresh();
        return;
    }
    const QSet<QString> acknowledged = m_acknowledged ? m_assessment.requiredAcknowledgments() : QSet<QString>{};
    // Set before the exporter is called, because the completion may already run inside that call.
    m_exporting = true;
    Q_EMIT changed();
    QPointer<ExportReviewController> self(this);
    const CancellationToken token = m_services.exporter(*d, m_assessment, acknowledged, this, [self](const ExportOutcome& outcome) {
        // The completion can outlive the controller, so it goes through a guarded pointer.
        ExportReviewController* c = self.data();
        if (!c)
            return;
        c->m_exporting = false;
        c->m_exportTask.reset();
        if (outcome.written) {
            c->m_exportedTo = outcome.destination.value_or(QUrl());
            Q_EMIT c->changed();
            // Emitted last, since the sheet closes on it; the state is final by then.
            Q_EMIT c->exported();
            return;
        }
        // An outcome that is neither written nor has a message just makes the sheet usable again.
        if (VantorStore* store = c->m_store.data(); store && outcome.errorMessage)
            store->setErrorMessage(*outcome.errorMessage);
        Q_EMIT c->changed();
    });
    // If the completion has already run, the token is not kept, so no finished export stays behind
    // for cancelAll().
    if (m_exporting)
        m_exportTask = token;
}

// Can run more than once, as closing the sheet and the destructor both call it. The tokens are
// left in place.
void ExportReviewController::cancelAll()
{
    if (m_reviewTask)
        m_reviewTask->cancel();
    if (m_exportTask)
        m_exportTask->cancel();
    m_correction->cancelAll();
}
