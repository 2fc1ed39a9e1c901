/*
 * Keeps the machine analysis of a stitch document in step with its edits and carries the
 * inspector's choices back into the document. A change of the stitches or of an analysed setting
 * requests an analysis. Small plans are measured at once on the calling thread, larger ones by a
 * background worker whose result is queued back to the main thread and taken if no newer request
 * came meanwhile. Edits of the machine settings go into the document, whose change signal leads
 * back to the analysis, so the setters never start one themselves. Views learn of new figures, of
 * the pending state and of view switches through three separate signals.
 */
#include "Inspector/ProductionPanelController.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cmath>
#include <memory>

#include "Document/StitchDocument.h"
#include "Platform/Threads/BackgroundWork.h"
#include "Production/ProductionReport.h"

namespace {

// The settings the analysis reads; a change of any other field (preset, fabric, notes)
// leaves the analysis as it is.
bool analysedFieldsDiffer(const MachineSettings& a, const MachineSettings& b)
{
    // A setting that the analyzer starts to read must be added here too, or editing it would leave
    // the old figures on show.
    return a.hoopWidth != b.hoopWidth || a.hoopHeight != b.hoopHeight || a.margin != b.margin || a.speedSPM != b.speedSPM
        || a.longStitchThreshold != b.longStitchThreshold || a.shortStitchThreshold != b.shortStitchThreshold
        || a.densityNeedleLimit != b.densityNeedleLimit || a.densityThreadLimit != b.densityThreadLimit;
}

// NaN fails both comparisons and comes back unchanged, so callers reject non-finite values before
// they clamp.
double clamped(double value, double lower, double upper)
{
    return value < lower ? lower : (value > upper ? upper : value);
}

} // namespace

ProductionPanelController::ProductionPanelController(StitchDocument* document, Analyzer analyzer, QObject* parent)
    : QObject(parent)
    , m_document(document)
    , m_analyzer(analyzer ? std::move(analyzer)
                          : Analyzer([follower = std::make_shared<MachineAnalysis::Follower>()](
                                         const StitchList& stitches, const MachineSettings& settings) {
                                // The shared pointer lets the closure be copied, as std::function
                                // requires, and makes the copy handed to a worker use the same
                                // follower as m_analyzer, so what it keeps carries over from one
                                // analysis to the next.
                                return follower->follow(stitches, settings);
                            }))
    , m_settle(new QTimer(this))
{
    // Starting a running QTimer restarts it, so a burst of requests ends in one timeout, settleMS
    // after the last of them.
    m_settle->setSingleShot(true);
    m_settle->setInterval(settleMS);
    connect(m_settle, &QTimer::timeout, this, &ProductionPanelController::startAnalysis);
    if (!m_document)
        return;
    // Taken before the connection, so the first settings change has something to be compared with.
    m_analysedSettings = m_document->machineSettings();
    // A direct connection runs fieldChanged inside the document's emit, while editNotes still has
    // m_takingNotesCheckpoint set; a queued call would come after it was cleared.
    connect(m_document, &StitchDocument::fieldDidChange, this, &ProductionPanelController::fieldChanged, Qt::DirectConnection);
    // The commands are delivered once as soon as the panel exists.
    runAnalysis();
}

ProductionPanelController::~ProductionPanelController()
{
    // The worker is not waited for: it owns copies of its inputs, and its queued result finds a
    // null pointer and is dropped.
    if (m_running)
        m_running->cancel();
}

bool ProductionPanelController::updating() const
{
    // Also true while a plan is being generated, when no analysis need be pending.
    return m_pending || (m_document && m_document->isGenerating());
}

void ProductionPanelController::fieldChanged(StitchDocument::Field field)
{
    using Field = StitchDocument::Field;
    if (field == Field::stitches) {
        runAnalysis();
    } else if (field == Field::machineSettings) {
        // For example, a new fabric gives differs == false and keeps the analysis, while a margin
        // going from 5 to 6 requests a new one.
        const MachineSettings now = m_document->machineSettings();
        const bool differs = analysedFieldsDiffer(m_analysedSettings, now);
        m_analysedSettings = now;
        if (differs)
            runAnalysis();
    } else if (field == Field::canRedo && !m_takingNotesCheckpoint) {
        // An undo, a redo or another edit's checkpoint: the next notes edit starts a new
        // undo step, so Redo never drops typing and Undo never skips past it.
        m_hasNotesCheckpoint = false;
    }
}

void ProductionPanelController::setPending(bool pending)
{
    if (m_pending == pending)
        return;
    m_pending = pending;
    Q_EMIT pendingChanged();
}

// Requests an analysis of the present plan and settings. It is called for each relevant change and
// decides between measuring now, starting a worker and waiting for a burst to end.
void ProductionPanelController::runAnalysis()
{
    if (!m_document)
        return;
    // Counted up before anything else, so a result already on its way back no longer matches and
    // is discarded by analysisEnded.
    ++m_generation;
    // Whatever runs measures a plan or settings that are gone.
    if (m_running)
        m_running->cancel();
    if (m_document->stitches().size() <= backgroundThreshold) {
        // A timeout may still be due from when the plan was larger; this result makes it needless.
        m_settle->stop();
        setAnalysis(m_analyzer(m_document->stitches(), m_document->machineSettings()));
        // Cleared after the result is stored, so listeners to pendingChanged find the new figures
        // and canInspectDensity can already answer true.
        setPending(false);
        return;
    }
    setPending(true);
    // A request after a pause starts at once; one in a burst waits until the burst is over.
    const bool burst = m_settle->isActive() || (m_sinceRequest.isValid() && m_sinceRequest.elapsed() < settleMS);
    // Restarted after the elapsed time was read for the burst test, so the pause is measured from
    // the previous request and not from the last analysis.
    m_sinceRequest.start();
    if (burst)
        m_settle->start();
    else
        startAnalysis();
}

// Reached from runAnalysis, from the timer and from analysisEnded. The guards let at most one
// worker run at a time, and calling it with nothing to do is harmless, so callers need not check
// first.
void ProductionPanelController::startAnalysis()
{
    // The analysis still running stops soon and starts the waiting one when it ends.
    if (!m_document || !m_pending || m_running || m_settle->isActive())
        return;
    const CancellationToken token;
    // The member and the worker's copy must share one cancelled state: runAnalysis and the
    // destructor cancel through m_running, and the worker sees it through its own token.
    m_running = token;
    QPointer<ProductionPanelController> self(this);
    // The analysis follows the plan's edits: it keeps what it made and frees little, so the
    // heap is not given back after each isolated edit's analysis.
    BackgroundWork::start([self, token, analyzer = m_analyzer, stitches = m_document->stitches(),
                           settings = m_document->machineSettings(), generation = m_generation] {
        // A run cancelled before the worker got to it skips the analyzer and reports back empty,
        // which still frees the slot for the waiting request.
        MachineAnalysis::Result result;
        if (!token.isCancelled()) {
            const Cancellation::Scope scope(token);
            result = analyzer(stitches, settings);
        }
        // Read once so that the flag and the result agree. A cancel by a newer request after this
        // point is still caught, because the generation was raised first.
        const bool cancelled = token.isCancelled();
        if (cancelled)
            result = MachineAnalysis::Result();
        // Back to the main thread; `self` turns null if the panel went away meanwhile.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, cancelled, result = std::move(result)]() mutable {
                // The application object is the receiver because the controller may be gone by
                // now; the pointer is tested on the main thread, just before use.
                if (ProductionPanelController* controller = self.data())
                    controller->analysisEnded(generation, cancelled, std::move(result));
            },
            Qt::QueuedConnection);
    }, BackgroundWork::HeapUse::small);
}

void ProductionPanelController::analysisEnded(std::uint64_t generation, bool cancelled, MachineAnalysis::Result result)
{
    // Must come first, since startAnalysis returns at once while m_running is set.
    m_running.reset();
    // A newer request supersedes this result: the plan or the settings it measured are gone.
    if (cancelled || generation != m_generation) {
        // Say run 5 is under way when an edit raises m_generation to 6: run 5 ends here and a new
        // worker starts with 6. If the timer is still running, nothing starts and its timeout does
        // so later; if the plan has become small, nothing is pending any more.
        startAnalysis();
        return;
    }
    setAnalysis(std::move(result));
    setPending(false);
}

void ProductionPanelController::setAnalysis(MachineAnalysis::Result result)
{
    // An analysis that changes no figure (a threshold that flags nothing new, a plan moved
    // back) leaves the views as they are.
    if (result == m_analysis)
        return;
    m_analysis = std::move(result);
    Q_EMIT analysisChanged();
}

// Takes one of the view flags by reference, so the four switches share the same test and signal;
// setting a flag to the value it has emits nothing.
void ProductionPanelController::setState(bool& field, bool value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT stateChanged();
}

void ProductionPanelController::setInspectionFilter(InspectionFilter filter)
{
    if (m_inspectionFilter == filter)
        return;
    m_inspectionFilter = filter;
    Q_EMIT stateChanged();
}

void ProductionPanelController::setShowInspection(bool show) { setState(m_showInspection, show); }
void ProductionPanelController::setShowDensity(bool show) { setState(m_showDensity, show); }
void ProductionPanelController::setShowEstimates(bool show) { setState(m_showEstimates, show); }
void ProductionPanelController::setShowThresholds(bool show) { setState(m_showThresholds, show); }

ProductionPanelController::Range ProductionPanelController::range(Number number)
{
    switch (number) {
    case Number::margin: return {0, 100};
    case Number::speed: return {100, 1500};
    case Number::longStitch: return {1, 15};
    case Number::shortStitch: break;
    }
    // The short stitch limit ends at 0.9 and the long stitch limit begins at 1, so values
    // committed through commitNumber cannot cross.
    return {0, 0.9};
}

MachineSettings ProductionPanelController::settings() const
{
    return m_document ? m_document->machineSettings() : MachineSettings();
}

// Reads the settings within the edit, lets `change` alter its own fields and writes the whole set
// back, so the other fields keep their values.
void ProductionPanelController::writeSettings(const std::function<void(MachineSettings&)>& change)
{
    if (!m_document)
        return;
    m_document->edit(
        [&change](StitchDocument::Edit& edit) {
            MachineSettings s = edit.machineSettings();
            change(s);
            edit.setMachineSettings(s);
        },
        {EditEnd::markDirty});
}

void ProductionPanelController::choosePreset(HoopPreset preset)
{
    writeSettings([preset](MachineSettings& s) {
        s.presetID = preset;
        // A preset without a size of its own keeps the present width and height.
        if (const auto size = hoopPresetSize(preset)) {
            s.hoopWidth = size->first;
            s.hoopHeight = size->second;
        }
    });
}

double ProductionPanelController::dimension(Dimension d) const
{
    const MachineSettings s = settings();
    return d == Dimension::width ? s.hoopWidth : s.hoopHeight;
}

void ProductionPanelController::commitDimension(Dimension d, double value)
{
    // A side that is too small is ignored, whereas one that is too large is cut to the maximum
    // below.
    if (!std::isfinite(value) || !(value >= minimumHoopSideMM))
        return;
    writeSettings([d, value](MachineSettings& s) {
        (d == Dimension::width ? s.hoopWidth : s.hoopHeight) = std::min(value, maximumHoopSideMM);
        // A side entered by hand drops the preset even if it equals the preset's size.
        s.presetID = HoopPreset::custom;
    });
}

double ProductionPanelController::number(Number number) const
{
    const MachineSettings s = settings();
    switch (number) {
    case Number::margin: return s.margin;
    case Number::speed: return s.speedSPM;
    case Number::longStitch: return s.longStitchThreshold;
    case Number::shortStitch: break;
    }
    return s.shortStitchThreshold;
}

void ProductionPanelController::commitNumber(Number number, double value)
{
    // Infinity is ignored here and not clamped to an end of the range. Finite values are clamped:
    // a margin of 150 is stored as 100, a speed of 50 as 100.
    if (!std::isfinite(value))
        return;
    const Range r = range(number);
    const double v = clamped(value, r.lower, r.upper);
    writeSettings([number, v](MachineSettings& s) {
        switch (number) {
        case Number::margin: s.margin = v; break;
        case Number::speed: s.speedSPM = v; break;
        case Number::longStitch: s.longStitchThreshold = v; break;
        case Number::shortStitch: s.shortStitchThreshold = v; break;
        }
    });
}

double ProductionPanelController::needleLimit() const
{
    // An unset limit reads as the default without being written to the document.
    return settings().densityNeedleLimit.value_or(defaultNeedleLimit);
}

double ProductionPanelController::threadLimit() const
{
    return settings().densityThreadLimit.value_or(defaultThreadLimit);
}

void ProductionPanelController::commitNeedleLimit(double value)
{
    if (!std::isfinite(value))
        return;
    const double v = clamped(value, needleLimitRange().lower, needleLimitRange().upper);
    // Storing the default's own value still turns an unset limit into a set one, which
    // analysedFieldsDiffer counts as a change; the analysis runs again, and equal figures emit no
    // analysisChanged.
    writeSettings([v](MachineSettings& s) { s.densityNeedleLimit = v; });
}

void ProductionPanelController::commitThreadLimit(double value)
{
    if (!std::isfinite(value))
        return;
    const double v = clamped(value, threadLimitRange().lower, threadLimitRange().upper);
    writeSettings([v](MachineSettings& s) { s.densityThreadLimit = v; });
}

void ProductionPanelController::chooseFabric(FabricType fabric)
{
    writeSettings([fabric](MachineSettings& s) { s.fabric = fabric; });
}

bool ProductionPanelController::showHoop() const
{
    return m_document && m_document->showHoop();
}

void ProductionPanelController::setShowHoop(bool show)
{
    if (m_document)
        m_document->setShowHoop(show);
}

bool ProductionPanelController::canCenterDesign() const
{
    return m_document && !m_document->stitches().isEmpty() && !m_document->isGenerating();
}

void ProductionPanelController::centerDesign()
{
    // Tested again here, so a call made while the button should be disabled does nothing.
    if (canCenterDesign())
        m_document->centerDesign();
}

bool ProductionPanelController::canInspectDensity() const
{
    // A pending analysis would show the previous plan's grid.
    return m_document && m_analysis.stitchCount > 0 && !updating();
}

void ProductionPanelController::inspectDensity()
{
    if (canInspectDensity())
        setShowDensity(true);
}

ProductionPanelController::DensityInputs ProductionPanelController::densityInputs() const
{
    DensityInputs in;
    in.report = m_analysis.density;
    // Prefers the bounds that the analysis found for the sewn stitches, then the document's own
    // bounds. The limits below are read live from the settings, not from the analysis.
    in.bounds = m_analysis.sewnBounds ? *m_analysis.sewnBounds : (m_document ? m_document->bounds() : Bounds2D());
    in.needleLimit = needleLimit();
    in.threadLimit = threadLimit();
    return in;
}

QList<StitchInspectionIssue> ProductionPanelController::filteredIssues() const
{
    return MachineFindings::filtered(m_analysis.issues, m_inspectionFilter);
}

bool ProductionPanelController::showJumps() const
{
    return m_document && m_document->showJumps();
}

void ProductionPanelController::setShowJumps(bool show)
{
    if (m_document)
        m_document->setShowJumps(show);
}

void ProductionPanelController::chooseIssue(const StitchInspectionIssue& issue)
{
    if (!m_document)
        return;
    // Lives until the function returns, so the changes below all fall within one batch.
    const StitchDocument::ChangeBatch batch(m_document);
    m_document->setSelectedStitch(qsizetype(issue.index));
    m_document->setMode(CanvasMode::stitches);
    m_document->setStitchProgress(1.0);
    // Jumps are switched on for the kinds that need them and are not switched off for the others.
    if (MachineFindings::revealsJumps(issue.kind))
        m_document->setShowJumps(true);
}

QString ProductionPanelController::notes() const
{
    return settings().operatorNotes;
}

// Typing "a", "ab", "abc" takes a step for the first text and joins it for the next two, so one
// undo removes all three. It does not use writeSettings because it needs to choose the step and to
// know whether anything was stored.
void ProductionPanelController::editNotes(const QString& text)
{
    if (!m_document)
        return;
    // Typing joins one undo step until the field loses focus or another step is taken.
    const EditStep step = m_hasNotesCheckpoint ? EditStep::join : EditStep::take;
    // Lets fieldChanged tell the checkpoint taken by this edit from one made elsewhere while the
    // edit below runs.
    m_takingNotesCheckpoint = step == EditStep::take;
    const bool changed = m_document->edit(
        [&text](StitchDocument::Edit& edit) {
            MachineSettings s = edit.machineSettings();
            s.operatorNotes = text;
            edit.setMachineSettings(s);
        },
        {EditEnd::markDirty, step}) == EditResult::stored;
    m_takingNotesCheckpoint = false;
    // Text that changed nothing took no step for later typing to join.
    if (changed)
        m_hasNotesCheckpoint = true;
}

void ProductionPanelController::setNotesFocused(bool focused)
{
    m_notesFocused = focused;
    // Losing focus closes the step, so the next typing takes a new one; gaining focus changes
    // nothing here.
    if (!focused)
        m_hasNotesCheckpoint = false;
}

QString ProductionPanelController::productionReport() const
{
    if (!m_document)
        return QString();
    return ProductionReport::planText(m_document->name(), m_document->stitches(), m_document->machineSettings());
}

void ProductionPanelController::copyProductionReport()
{
    if (!m_document)
        return;
    // Captures nothing, so it can be copied through the worker and run later on the main thread,
    // where Qt requires the clipboard to be used.
    const auto put = [](const QString& text) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    };
    if (m_document->stitches().size() <= backgroundThreshold) {
        put(productionReport());
        return;
    }
    // The report analyses the plan again: too long for the main thread at this size.
    QPointer<ProductionPanelController> self(this);
    // The name, stitches and settings are captured by value, so the report describes the plan as
    // it was when the copy was asked for, even if it is edited meanwhile.
    BackgroundWork::start(
        [self, name = m_document->name(), stitches = m_document->stitches(), settings = m_document->machineSettings(), put] {
            QString text = ProductionReport::planText(name, stitches, settings);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, put, text = std::move(text)] {
                    // If the panel's controller is gone by now, the clipboard is left as it is.
                    if (self)
                        put(text);
                },
                Qt::QueuedConnection);
        });
}
