#include "StitchDocument.h"

#include "Document/ContentMeasures.h"

#include "Engine/EmbroideryEngine.h"
#include "Engine/GenerationPreflight.h"
#include "Model/BezierGeometry.h"
#include "Model/VantorError.h"
#include "Document/ProjectFile.h"
#include "Document/ProjectValidation.h"
#include "Document/SharedProjectText.h"
#include "Platform/Threads/BackgroundWork.h"

#include <QCoreApplication>
#include <atomic>
#include <cmath>

namespace {

quint64 nextContentGeneration()
{
    static std::atomic<quint64> counter{0};
    return ++counter;
}

// Every field of the content table: a change of any of them, saved or not (the traced source's
// preview), is an edit of the design that leaves it unsaved.
#define CORVELLO_ANY_CONTENT_FIELD(Type, name, setter, saved, undo) | StitchDocument::Fields(StitchDocument::Field::name)
constexpr StitchDocument::Fields kContentFields = StitchDocument::Fields() CORVELLO_CONTENT_FIELDS(CORVELLO_ANY_CONTENT_FIELD);
#undef CORVELLO_ANY_CONTENT_FIELD

} // namespace

StitchDocument::StitchDocument(const QUuid& id, const QString& name, ShapeList shapes, QObject* parent)
    : QObject(parent)
    , m_shapes(std::move(shapes))
    , m_options()
    , m_rawThreadColors()
    , m_exportPolicy(ExportPolicy::documentDefault())
    , m_productionJob()
    , m_name(name)
    , m_showExportReview(false)
    , m_showVersions(false)
    , m_showProductionJob(false)
    , m_externalFileChanged(false)
    , m_showHoop(true)
    , m_showJumps(false)
    , m_showNeedlePoints(false)
    , m_showCommandEditor(false)
    , m_showBezierEditor(false)
    , m_showRulers(true)
    , m_snapToGrid(false)
    , m_gridSpacing(1.0)
    , m_isPlaying(false)
    , m_playbackSpeed(600.0)
    , m_fitHoop(false)
    , m_inspectorTab(QStringLiteral("Design"))
    , m_isGenerating(false)
    , m_zoom(1.0)
    , m_pan(0, 0)
    , m_fitRequest(0)
    , m_tool(EditorTool::select)
    , m_mode(CanvasMode::thread)
    , m_showGrid(true)
    , m_showSource(false)
    , m_stitchProgress(1.0)
    , m_canUndo(false)
    , m_canRedo(false)
    , m_id(id)
    , m_measures(std::make_unique<ContentMeasures>(m_shapes, m_stitches, m_rawStitches, m_rawThreadColors))
{
    // A new design is saved as it stands: there is nothing in it to lose.
    m_contentGeneration = nextContentGeneration();
    m_savedGeneration = m_contentGeneration;
    m_generationTimer.setSingleShot(true);
    // A coarse timer may fire up to 5% early; the debounce waits the full interval.
    m_generationTimer.setTimerType(Qt::PreciseTimer);
    m_generationTimer.setInterval(generationDelayMS);
    connect(&m_generationTimer, &QTimer::timeout, this, [this] { startEngineRun(m_pendingShapes, m_pendingRevision); });
    regenerate();
}

void StitchDocument::markSaved(quint64 generation)
{
    m_savedGeneration = generation;
    published(Field::isDirty);
}

void StitchDocument::setIsDirty(bool dirty)
{
    m_savedGeneration = dirty ? std::nullopt : std::optional<quint64>(m_contentGeneration);
    published(Field::isDirty);
}

void StitchDocument::setFileLink(std::optional<FileLink> link)
{
    m_fileURL = link ? std::optional<QString>(link->path) : std::nullopt;
    m_fileLink = std::move(link);
    published(Field::fileURL);
}

StitchDocument::~StitchDocument()
{
    // A run still on the pool finds the document gone (QPointer) and drops its result.
    if (m_stitchingToken)
        m_stitchingToken->cancel();
}

// ---- Change notices ----

StitchDocument::ChangeBatch::ChangeBatch(StitchDocument* document)
    : m_document(document)
{
    ++document->m_batchDepth;
}

StitchDocument::ChangeBatch::~ChangeBatch()
{
    if (StitchDocument* document = m_document.data())
        document->endBatch();
}

void StitchDocument::published(Field field)
{
    // An assignment by a setter is a whole new value; an edit, undo or redo says what it
    // replaced once it assigned (see keepContentChange).
    if (!m_storingContent && ContentChange::partedFields().contains(field)) {
        switch (field) {
        case Field::shapes: m_pendingChange.shapes.reset(); break;
        case Field::rawStitches:
            m_pendingChange.rawStitches.reset();
            m_rawStep.reset();
            break;
        default: m_pendingChange.stitches.reset(); break;
        }
        m_pendingChange.whole |= field;
    }
    if (field == Field::shapes || field == Field::retainedArtwork || field == Field::rawStitches)
        ++m_admittedContent;
    const bool content = kContentFields.contains(field);
    if (content)
        m_contentGeneration = nextContentGeneration();
    m_changed |= field;
    Q_EMIT fieldDidChange(field);
    // A change of the content changes whether the design is saved.
    if (content) {
        m_changed |= Field::isDirty;
        Q_EMIT fieldDidChange(Field::isDirty);
    }
    // Outside any batch the views hear of it at the end of the turn, together with every other
    // such assignment of the turn and with what the field's followers change in answer.
    if (m_batchDepth == 0)
        scheduleNotice();
}

void StitchDocument::endBatch()
{
    // Also reports the assignments of this turn made before the batch, so the end-of-turn
    // delivery has nothing left to report.
    if (--m_batchDepth == 0)
        deliverNotice();
}

void StitchDocument::scheduleNotice()
{
    if (m_noticeQueued)
        return;
    m_noticeQueued = true;
    // Posted to the document, so it is dropped with it; a notice sent meanwhile retires it.
    const quint64 ticket = ++m_noticeTicket;
    QMetaObject::invokeMethod(
        this,
        [this, ticket] {
            if (!m_noticeQueued || ticket != m_noticeTicket)
                return; // a batch reported these fields already
            if (m_batchDepth > 0)
                return; // a batch still open (a nested event loop) reports them when it ends
            deliverNotice();
        },
        Qt::QueuedConnection);
}

void StitchDocument::deliverNotice()
{
    m_noticeQueued = false;
    if (m_changed.isEmpty())
        return;
    const Fields changed = std::exchange(m_changed, Fields());
    const ContentChange change = std::exchange(m_pendingChange, ContentChange());
    m_rawStep.reset();
    Q_EMIT objectDidChange(changed, change);
}

void StitchDocument::setSelectedIDs(QSet<QUuid> ids)
{
    const ChangeBatch batch(this);
    m_selectedIDs = std::move(ids);
    published(Field::selectedIDs);
    if (m_selectedNode && !m_selectedIDs.contains(m_selectedNode->shapeID))
        setSelectedNode(std::nullopt);
    if (!m_selectedIDs.isEmpty())
        setSelectedStitch(std::nullopt);
}

qsizetype StitchDocument::stitchCount() const { return m_measures->stitchCount(); }

qsizetype StitchDocument::trimCount() const { return m_measures->trimCount(); }

qsizetype StitchDocument::colorCount() const { return m_measures->colorCount(); }

std::optional<EmbroideryShape> StitchDocument::selectedShape() const
{
    const QList<qsizetype> selected = selectedIndices();
    if (selected.isEmpty())
        return std::nullopt;
    return m_shapes[selected.first()];
}

Bounds2D StitchDocument::measuredBounds(const ShapeList& shapes, const StitchList& stitches)
{
    if (!shapes.isEmpty()) {
        QList<Bounds2D> boxes;
        for (const EmbroideryShape& shape : shapes)
            if (shape.visible)
                boxes.append(placedBox(shape));
        return Bounds2D::enclosingBounds(boxes);
    }
    if (!stitches.isEmpty()) {
        QList<Point2D> points;
        for (const StitchPoint& p : stitches)
            if (p.command == StitchCommand::stitch)
                points.append(Point2D{p.x, p.y});
        return Bounds2D::enclosing(points);
    }
    return Bounds2D{-50.8, -25.4, 50.8, 25.4};
}

Bounds2D StitchDocument::placedBox(const EmbroideryShape& shape) { return ContentMeasures::placedBox(shape); }

Bounds2D StitchDocument::bounds() const
{
    // Several views ask on every change (the finished size, the status bar): it is measured
    // once per content.
    return m_measures->bounds();
}

void StitchDocument::fitCanvas(bool hoop)
{
    const ChangeBatch batch(this);
    setFitHoop(hoop);
    setZoom(1.0);
    setPan(QSizeF(0, 0));
    setFitRequest(m_fitRequest + 1);
}

void StitchDocument::finishEdit()
{
    const ChangeBatch batch(this);
    setIsPlaying(false);
    regenerate();
}

void StitchDocument::cancelGeneration()
{
    m_generationTimer.stop();
    if (m_stitchingToken) {
        m_stitchingToken->cancel();
        m_stitchingToken.reset();
    }
}

void StitchDocument::regenerate()
{
    const ChangeBatch batch(this);
    cancelGeneration();
    ++m_revision;
    setGenerationError(std::nullopt);
    if (m_rawStitches) {
        followRawStitches();
        setIsGenerating(false);
        return;
    }
    if (std::optional<QString> message = m_preflight.issue(m_shapes)) {
        setGenerationError(*message);
        setStitches({});
        setIsGenerating(false);
        return;
    }
    m_pendingShapes = m_shapes;
    m_pendingRevision = m_revision;
    setIsGenerating(true);
    m_generationTimer.start();
}

namespace {

// The engine's plan as a change of the plan it replaces: the commands both begin and end with
// stay the plan's own, their chunks shared with it, and only the stretch between is replaced.
// The views, the measures and the memory then follow what the edit changed, not the whole
// plan. Where most of the plan changed, a list of its own is made as before.
struct FollowedPlan {
    StitchList plan;
    std::optional<StitchReplacement> step; // none when the plan is a list of its own
};

FollowedPlan followedPlan(const StitchList& before, EmbroideryEngine::PlanPieces generated)
{
    std::vector<QList<StitchPoint>>& pieces = generated.pieces;
    const qsizetype n = before.size(), m = generated.size();
    // The commands both begin with, walking the plan's chunks and the pieces side by side.
    qsizetype head = 0;
    {
        std::size_t p = 0;
        qsizetype i = 0;
        before.forEachSpan([&](std::span<const StitchPoint> commands, qsizetype) {
            for (const StitchPoint& c : commands) {
                while (p < pieces.size() && i == pieces[p].size()) {
                    ++p;
                    i = 0;
                }
                if (p == pieces.size() || !(c == pieces[p][i]))
                    return false;
                ++i;
                ++head;
            }
            return true;
        });
    }
    // The commands both end with, short of the head.
    const qsizetype most = std::min(n, m) - head;
    qsizetype tail = 0;
    {
        std::size_t p = pieces.size();
        qsizetype i = 0; // the commands of piece p - 1 not yet passed
        for (qsizetype k = before.chunkCount() - 1; k >= 0 && tail < most; --k) {
            const std::span<const StitchPoint> commands = before.chunk(k);
            std::size_t j = commands.size();
            while (j > 0 && tail < most) {
                while (p > 0 && i == 0)
                    i = pieces[--p].size();
                if (i == 0 || !(commands[j - 1] == pieces[p][i - 1]))
                    break;
                --j;
                --i;
                ++tail;
            }
            if (j > 0)
                break;
        }
    }
    const StitchReplacement step{head, n - head - tail, m - head - tail};
    if (n == 0 || 2 * step.inserted > m) {
        StitchList plan;
        for (QList<StitchPoint>& piece : pieces) {
            plan.append(std::span<const StitchPoint>(piece.constData(), std::size_t(piece.size())));
            piece = {};
        }
        return {std::move(plan), std::nullopt};
    }
    // The stretch between, copied out of the pieces.
    std::vector<StitchPoint> middle;
    middle.reserve(std::size_t(step.inserted));
    qsizetype at = 0;
    for (const QList<StitchPoint>& piece : pieces) {
        const qsizetype from = std::max(head, at), to = std::min(step.afterEnd(), at + piece.size());
        if (from < to)
            middle.insert(middle.end(), piece.begin() + (from - at), piece.begin() + (to - at));
        at += piece.size();
        if (at >= step.afterEnd())
            break;
    }
    StitchList plan = before;
    plan.splice(step.start, step.removed, middle);
    return {std::move(plan), step};
}

} // namespace

void StitchDocument::startEngineRun(ShapeList shapes, std::int64_t revision)
{
    m_pendingShapes.clear();
    CancellationToken token;
    m_stitchingToken = token;
    QPointer<StitchDocument> self(this);
    Generator generator = m_generator;
    BackgroundWork::start([self, token, generator, shapes = std::move(shapes), revision, before = m_stitches]() {
        EmbroideryEngine::PlanPieces generated;
        {
            Cancellation::Scope scope(token);
            if (generator)
                generated.pieces.push_back(generator(shapes.toList()));
            else
                generated = EmbroideryEngine::generatePieces(shapes.toList());
        }
        if (token.isCancelled())
            return;
        // Chunked here, off the main thread, sharing what did not change with the plan before.
        FollowedPlan result = followedPlan(before, std::move(generated));
        // Back to the main thread; `self` turns null if the document went away meanwhile.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, token, revision, before, result = std::move(result)]() mutable {
                if (StitchDocument* document = self.data())
                    document->applyGenerationResult(token, revision, std::move(result.plan), before, result.step);
            },
            Qt::QueuedConnection);
    });
}

void StitchDocument::applyGenerationResult(const CancellationToken& token, std::int64_t revision, StitchList result,
                                           const StitchList& before, std::optional<StitchReplacement> step)
{
    const ChangeBatch batch(this);
    if (token.isCancelled() || m_revision != revision)
        return;
    m_stitchingToken.reset();
    if (step && m_stitches.isSharedWith(before)) {
        // The plan in force is the one the run started from: its notice, its measures and
        // the views follow the stretch the run replaced, and an unchanged plan stays as it is.
        if (step->removed > 0 || step->inserted > 0) {
            storeContent([&] { setStitches(std::move(result)); });
            m_measures->follow(before, m_stitches, {*step});
            keepPart(Field::stitches, ContentChange::Commands{before, {*step}});
        }
    } else {
        setStitches(std::move(result));
    }
    setIsGenerating(false);
}

QStringList StitchDocument::threadPalette() const { return m_measures->threadPalette(); }

namespace {

// The playback position p = progress × count, held within 0 ... count (a progress that is
// not a number counts as the start), so that no conversion or later sum can overflow.
qsizetype playbackPosition(double progress, qsizetype count, bool nearest)
{
    if (!(progress > 0.0))
        return 0;
    const double p = nearest ? std::round(progress * double(count)) : std::trunc(progress * double(count));
    return p >= double(count) ? count : qsizetype(p);
}

} // namespace

void StitchDocument::jumpPlayback(bool toNextColor)
{
    const ChangeBatch batch(this);
    setIsPlaying(false);
    const qsizetype count = m_stitches.size();
    const qsizetype p = playbackPosition(m_stitchProgress, count, false);
    qsizetype target = toNextColor ? count : 0;
    if (toNextColor) {
        for (qsizetype i = 0; i < count; ++i)
            if (m_stitches[i].command == StitchCommand::color && i > p) {
                target = i;
                break;
            }
    } else {
        for (qsizetype i = count - 1; i >= 0; --i)
            if (m_stitches[i].command == StitchCommand::color && i < p - 1) {
                target = i;
                break;
            }
    }
    setStitchProgress(double(target) / double(std::max<qsizetype>(count, 1)));
}

void StitchDocument::stepPlayback(qsizetype delta)
{
    const ChangeBatch batch(this);
    setIsPlaying(false);
    const qsizetype count = m_stitches.size();
    const qsizetype p = playbackPosition(m_stitchProgress, count, true);
    // p + delta saturated to 0 ... count without overflowing for any delta.
    const qsizetype target = delta >= 0 ? (delta > count - p ? count : p + delta) : (delta < -p ? 0 : p + delta);
    setStitchProgress(double(target) / double(std::max<qsizetype>(count, 1)));
}

namespace {

QByteArray withinProjectLimit(QByteArray bytes)
{
    if (bytes.size() > StitchDocument::maximumProjectBytes)
        throw VantorError(QStringLiteral("This project exceeds 128 MB. Save some revisions as separate projects."));
    return bytes;
}

} // namespace

QByteArray StitchDocument::saveData(bool includeRevisions) const
{
    return withinProjectLimit(projectFile(includeRevisions).encoded());
}

QByteArray StitchDocument::saveData(bool includeRevisions, QString& fingerprint) const
{
    return withinProjectLimit(projectFile(includeRevisions).encoded(fingerprint));
}

std::shared_ptr<SharedProjectText> StitchDocument::projectText() const
{
    std::shared_ptr<SharedProjectText> text = m_projectText.lock();
    if (!text) {
        text = std::make_shared<SharedProjectText>();
        m_projectText = text;
    }
    return text;
}

ProjectFile StitchDocument::projectFile(bool includeRevisions) const
{
    ProjectFile file;
    file.version = ProjectFile::currentVersion;
    file.name = m_name;
    file.shapes = m_shapes;
    file.imageData = m_imageData;
    file.sourceName = m_sourceName;
    file.options = m_options;
    file.sourceBounds = m_sourceBounds;
    file.machineSettings = m_machineSettings;
    if (m_rawStitches) {
        // Shared, not copied: the recovery draft takes a project after every change.
        file.importedStitches = m_rawStitches;
        file.threadColors = m_rawThreadColors;
    }
    file.projectID = m_id;
    file.retainedArtwork = m_retainedArtwork;
    file.retainedStitchEdits = m_retainedStitchEdits;
    if (includeRevisions)
        file.revisions = m_revisions;
    file.exportPolicy = m_exportPolicy;
    file.productionJob = m_productionJob;
    file.aiTasks = m_aiTasks.size() > 100 ? m_aiTasks.mid(m_aiTasks.size() - 100) : m_aiTasks;
    return file;
}
