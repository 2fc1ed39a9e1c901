#include "StitchDocument.h"

#include "Engine/EmbroideryEngine.h"
#include "Engine/GenerationPreflight.h"
#include "Model/BezierGeometry.h"
#include "Model/VantorError.h"
#include "Document/ProjectFile.h"
#include "Document/ProjectValidation.h"
#include "Platform/Threads/BackgroundWork.h"

#include <QCoreApplication>
#include <cmath>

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
    , m_isDirty(false)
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
    , m_generator([](const QList<EmbroideryShape>& s) { return EmbroideryEngine::generate(s); })
{
    m_generationTimer.setSingleShot(true);
    // A coarse timer may fire up to 5% early; the debounce waits the full interval.
    m_generationTimer.setTimerType(Qt::PreciseTimer);
    m_generationTimer.setInterval(generationDelayMS);
    connect(&m_generationTimer, &QTimer::timeout, this, [this] { startEngineRun(m_pendingShapes, m_pendingRevision); });
    regenerate();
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
    if (field == Field::shapes || field == Field::stitches)
        m_bounds.reset();
    if (field == Field::shapes || field == Field::retainedArtwork || field == Field::rawStitches)
        ++m_admittedContent;
    m_changed |= field;
    Q_EMIT fieldDidChange(field);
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
    Q_EMIT objectDidChange(changed);
}

void StitchDocument::setSelectedIDs(QSet<QUuid> ids)
{
    const ChangeBatch batch(this);
    Q_EMIT objectWillChange();
    m_selectedIDs = std::move(ids);
    published(Field::selectedIDs);
    if (m_selectedNode && !m_selectedIDs.contains(m_selectedNode->shapeID))
        setSelectedNode(std::nullopt);
    if (!m_selectedIDs.isEmpty())
        setSelectedStitch(std::nullopt);
}

qsizetype StitchDocument::stitchCount() const
{
    qsizetype n = 0;
    for (const StitchPoint& p : m_stitches)
        n += p.command == StitchCommand::stitch;
    return n;
}

qsizetype StitchDocument::trimCount() const
{
    qsizetype n = 0;
    for (const StitchPoint& p : m_stitches)
        n += p.command == StitchCommand::trim;
    return n;
}

qsizetype StitchDocument::colorCount() const
{
    QSet<QString> colors;
    for (const EmbroideryShape& s : m_shapes)
        if (s.visible)
            colors.insert(s.colorHex);
    return colors.size();
}

std::optional<EmbroideryShape> StitchDocument::selectedShape() const
{
    for (const EmbroideryShape& s : m_shapes)
        if (m_selectedIDs.contains(s.id))
            return s;
    return std::nullopt;
}

namespace {

// The box of the visible outlines, else of the plan's stitches, else the default box.
Bounds2D measuredBounds(const ShapeList& shapes, const QList<StitchPoint>& stitches)
{
    if (!shapes.isEmpty()) {
        QList<Bounds2D> boxes;
        for (const EmbroideryShape& shape : shapes)
            if (shape.visible)
                boxes.append(StitchDocument::placedBox(shape));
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

} // namespace

Bounds2D StitchDocument::placedBox(const EmbroideryShape& shape)
{
    if (auto curves = shape.transformedBezierContours())
        return BezierGeometry::bounds(*curves);
    QList<Point2D> points;
    try {
        for (const Contour& c : shape.validatedTransformedContours())
            points.append(c);
    } catch (const UserFacingError&) {
        points.clear();
    }
    return Bounds2D::enclosing(points);
}

Bounds2D StitchDocument::bounds() const
{
    // Several views ask on every change (the finished size, the status bar): it is measured
    // once for each assignment of the shapes or the commands.
    if (!m_bounds)
        m_bounds = measuredBounds(m_shapes, m_stitches);
    return *m_bounds;
}

namespace {

// Whether an edit's value of a content field equals the current one: by the shared data first
// (a value an edit left alone is the document's own, shared), then by value. So the check costs
// what the edit changed, also at 5,000 shapes.
template <typename T>
bool sameContent(const T& a, const T& b)
{
    return a == b;
}

template <typename T>
bool sameContent(const QList<T>& a, const QList<T>& b)
{
    return a.isSharedWith(b) || a == b;
}

bool sameContent(const QByteArray& a, const QByteArray& b) { return a.isSharedWith(b) || a == b; }

bool sameContent(const QString& a, const QString& b) { return a.isSharedWith(b) || a == b; }

bool sameContent(const QImage& a, const QImage& b) { return a.cacheKey() == b.cacheKey() || a == b; }

bool sameContent(const ShapeList& a, const ShapeList& b)
{
    if (a.isSharedWith(b))
        return true;
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!a.sharesShape(i, b, i) && !(a[i] == b[i]))
            return false;
    return true;
}

template <typename T>
bool sameContent(const std::optional<T>& a, const std::optional<T>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameContent(*a, *b);
}

} // namespace

EditSnapshot StitchDocument::snapshot() const
{
    EditSnapshot s;
#define CORVELLO_TAKE(Type, name, setter, saved, undo) CORVELLO_CONTENT_IF_##undo(s.name = m_##name;)
    CORVELLO_CONTENT_FIELDS(CORVELLO_TAKE)
#undef CORVELLO_TAKE
    return s;
}

void StitchDocument::checkpoint()
{
    m_undoHistory.append(snapshot());
    if (m_undoHistory.size() > undoDepth)
        m_undoHistory.removeFirst();
    m_redoHistory.clear();
    setCanUndo(!m_undoHistory.isEmpty());
    setCanRedo(!m_redoHistory.isEmpty());
}

StitchDocument::Fields StitchDocument::restore(const EditSnapshot& s)
{
    Fields assigned;
#define CORVELLO_RESTORE(Type, name, setter, saved, undo)                                                              \
    CORVELLO_CONTENT_IF_##undo(if (!sameContent(m_##name, s.name)) {                                                   \
        setter(s.name);                                                                                                \
        assigned |= Field::name;                                                                                       \
    })
    CORVELLO_CONTENT_FIELDS(CORVELLO_RESTORE)
#undef CORVELLO_RESTORE

    setSelectedNode(std::nullopt);
    setSelectedStitch(std::nullopt);
    QSet<QUuid> existing;
    for (const EmbroideryShape& shape : m_shapes)
        if (m_selectedIDs.contains(shape.id))
            existing.insert(shape.id);
    if (existing != m_selectedIDs)
        setSelectedIDs(existing);
    return assigned;
}

void StitchDocument::undo() { stepHistory(m_undoHistory, m_redoHistory); }

void StitchDocument::redo() { stepHistory(m_redoHistory, m_undoHistory); }

void StitchDocument::stepHistory(QList<EditSnapshot>& from, QList<EditSnapshot>& to)
{
    const ChangeBatch batch(this);
    if (from.isEmpty())
        return;
    EditSnapshot target = from.takeLast();
    to.append(snapshot());
    restore(target);
    setIsDirty(true);
    setIsPlaying(false);
    regenerate();
    setCanUndo(!m_undoHistory.isEmpty());
    setCanRedo(!m_redoHistory.isEmpty());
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
    setIsDirty(true);
    setIsPlaying(false);
    regenerate();
}

void StitchDocument::moveLayer(const QUuid& id, int direction)
{
    const ChangeBatch batch(this);
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_shapes.size(); ++i)
        if (m_shapes[i].id == id) {
            index = i;
            break;
        }
    if (index < 0)
        return;
    const qsizetype target = index + direction;
    if (target < 0 || target >= m_shapes.size())
        return;
    ShapeList shapes = m_shapes;
    shapes.swapItemsAt(index, target);
    commitShapes(std::move(shapes));
}

bool StitchDocument::editSelected(const std::function<void(EmbroideryShape&)>& edit)
{
    const ChangeBatch batch(this);
    // Only the shapes edited are copied; the others stay shared with the undo step.
    ShapeList shapes = m_shapes;
    for (qsizetype i = 0; i < shapes.size(); ++i)
        if (m_selectedIDs.contains(shapes[i].id) && !shapes[i].locked)
            edit(shapes.edit(i));
    return commitShapes(std::move(shapes));
}

// ---- Edit admission ----

QString StitchDocument::coordinateLimitMessage()
{
    return QStringLiteral("This size would move the design beyond the 100,000 mm coordinate limit. Choose a smaller size.");
}

namespace {

// The save checks of the content an edit changes, as the sentence the user reads.
template <typename Validate>
std::optional<QString> contentIssue(const Validate& validate)
{
    try {
        validate();
        return std::nullopt;
    } catch (const UserFacingError& error) {
        return ProjectValidation::isCoordinateFailure(error) ? StitchDocument::coordinateLimitMessage()
                                                             : error.message();
    }
}

} // namespace

std::optional<QString> StitchDocument::contentRefusal(const ShapeList* shapes,
                                                      const std::optional<PreservedArtwork>* artwork,
                                                      const std::optional<QList<StitchPoint>>* commands) const
{
    // A needle edit leaves the outlines alone and an outline edit the commands: only what
    // changes is checked.
    static const ShapeList noShapes;
    static const std::optional<PreservedArtwork> noArtwork;
    static const std::optional<QList<StitchPoint>> noCommands;
    const bool outlines = shapes || artwork;
    const auto check = [this](const ShapeList& s, const std::optional<PreservedArtwork>& a,
                              const std::optional<QList<StitchPoint>>& c) {
        return contentIssue([&] { m_contentCheck.validate(s, a, c); });
    };
    std::optional<QString> refusal = check(shapes ? *shapes : (outlines ? m_shapes : noShapes),
                                           artwork ? *artwork : (outlines ? m_retainedArtwork : noArtwork),
                                           commands ? *commands : noCommands);
    if (refusal
        && check(outlines ? m_shapes : noShapes, outlines ? m_retainedArtwork : noArtwork,
                 commands ? m_rawStitches : noCommands))
        return std::nullopt;
    return refusal;
}

std::optional<QString> StitchDocument::newDesignRefusal(const QList<EmbroideryShape>& shapes)
{
    return contentIssue([&shapes] { ProjectValidation::validateContent(shapes, std::nullopt, std::nullopt); });
}

std::optional<QString> StitchDocument::editRefusal(const ShapeList& shapes) const
{
    return contentRefusal(&shapes, nullptr, nullptr);
}

std::optional<QString> StitchDocument::needleEditRefusal(const QList<StitchPoint>& commands) const
{
    const std::optional<QList<StitchPoint>> candidate = commands;
    return contentRefusal(nullptr, nullptr, &candidate);
}

bool StitchDocument::commitShapes(ShapeList shapes, std::optional<QSet<QUuid>> selection)
{
    Edit edit(*this);
    edit.setShapes(std::move(shapes));
    if (selection)
        edit.select(std::move(*selection));
    return edit.commit();
}

bool StitchDocument::commitNeedleCommands(std::optional<QList<StitchPoint>> commands)
{
    Edit edit(*this);
    edit.setRawStitches(std::move(commands));
    return edit.commit();
}

// ---- One edit ----

StitchDocument::Edit::Edit(StitchDocument& document)
    : m_document(&document)
    , m_content(document.snapshot())
{
}

void StitchDocument::Edit::assigned(Field field)
{
    m_assigned |= field;
    m_verdict.reset();
}

Bounds2D StitchDocument::Edit::bounds() const
{
    static const QList<StitchPoint> noStitches;
    const StitchDocument* document = m_document.data();
    if (document && !m_assigned.contains(Field::shapes))
        return document->bounds();
    return measuredBounds(m_content.shapes, document ? document->stitches() : noStitches);
}

std::optional<QString> StitchDocument::Edit::refusal()
{
    const StitchDocument* document = m_document.data();
    if (!document)
        return std::nullopt;
    if (m_verdict && m_verdictContent == document->m_admittedContent)
        return *m_verdict;
    // Only what the edit assigned is checked; needle commands taken away leave nothing to check.
    const bool shapes = m_assigned.contains(Field::shapes);
    const bool artwork = m_assigned.contains(Field::retainedArtwork);
    const bool commands = m_assigned.contains(Field::rawStitches) && m_content.rawStitches;
    std::optional<QString> verdict;
    if (shapes || artwork || commands)
        verdict = document->contentRefusal(shapes ? &m_content.shapes : nullptr,
                                           artwork ? &m_content.retainedArtwork : nullptr,
                                           commands ? &m_content.rawStitches : nullptr);
    m_verdict = verdict;
    m_verdictContent = document->m_admittedContent;
    return verdict;
}

bool StitchDocument::Edit::admitted()
{
    StitchDocument* document = m_document.data();
    if (!document)
        return false;
    if (const std::optional<QString> reason = refusal()) {
        Q_EMIT document->editRefused(*reason);
        return false;
    }
    return true;
}

bool StitchDocument::Edit::commit(EditOptions how)
{
    StitchDocument* document = m_document.data();
    if (!document || m_committed)
        return false;
    const ChangeBatch batch(document);
    // Only what differs from the current content is stored.
    EditSnapshot& c = m_content;
    Fields changed;
#define CORVELLO_DIFFERS(Type, name, setter, saved, undo)                                                              \
    CORVELLO_CONTENT_IF_##undo(if (m_assigned.contains(Field::name) && !sameContent(c.name, document->m_##name))       \
                                   changed |= Field::name;)
    CORVELLO_CONTENT_FIELDS(CORVELLO_DIFFERS)
#undef CORVELLO_DIFFERS
    if (changed.isEmpty() && how.step != EditStep::join) {
        // Nothing to store: no undo step, no flag, no plan.
        m_committed = true;
        return false;
    }
    m_assigned = changed;
    if (!changed.isEmpty() && how.step != EditStep::start && !admitted())
        return false;
    m_committed = true;
    if (how.step == EditStep::take)
        document->checkpoint();
    // In the order restore() assigns them.
#define CORVELLO_STORE(Type, name, setter, saved, undo)                                                                \
    CORVELLO_CONTENT_IF_##undo(if (changed.contains(Field::name)) document->setter(std::move(c.name));)
    CORVELLO_CONTENT_FIELDS(CORVELLO_STORE)
#undef CORVELLO_STORE
    if (m_selection)
        document->setSelectedIDs(std::move(*m_selection));
    switch (how.end) {
    case EditEnd::regenerate:
        document->finishEdit();
        break;
    case EditEnd::stopPlayback:
        document->setIsDirty(true);
        document->setIsPlaying(false);
        break;
    case EditEnd::markDirty:
        document->setIsDirty(true);
        break;
    case EditEnd::none:
        break;
    }
    return true;
}

bool StitchDocument::edit(const std::function<void(Edit&)>& change, EditOptions how)
{
    const ChangeBatch batch(this);
    Edit edit(*this);
    change(edit);
    return edit.commit(how);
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
        setStitches(*m_rawStitches);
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

void StitchDocument::startEngineRun(ShapeList shapes, std::int64_t revision)
{
    m_pendingShapes.clear();
    CancellationToken token;
    m_stitchingToken = token;
    QPointer<StitchDocument> self(this);
    Generator generator = m_generator;
    BackgroundWork::start([self, token, generator, shapes = std::move(shapes), revision]() {
        QList<StitchPoint> result;
        {
            Cancellation::Scope scope(token);
            result = generator(shapes.toList());
        }
        if (token.isCancelled())
            return;
        // Back to the main thread; `self` turns null if the document went away meanwhile.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, token, revision, result = std::move(result)]() mutable {
                if (StitchDocument* document = self.data())
                    document->applyGenerationResult(token, revision, std::move(result));
            },
            Qt::QueuedConnection);
    });
}

void StitchDocument::applyGenerationResult(const CancellationToken& token, std::int64_t revision, QList<StitchPoint> result)
{
    const ChangeBatch batch(this);
    if (token.isCancelled() || m_revision != revision)
        return;
    m_stitchingToken.reset();
    setStitches(std::move(result));
    setIsGenerating(false);
}

QStringList StitchDocument::threadPalette() const
{
    static const QString placeholder = QStringLiteral("#A8A8A8");
    QStringList palette;
    if (m_rawStitches) {
        std::int64_t highest = 0;
        for (const StitchPoint& p : m_stitches)
            highest = std::max(highest, p.colorIndex);
        // Saturating: a colour index near the 64-bit maximum must not overflow.
        const qsizetype n = qsizetype(highest >= 1000 ? 1000 : std::max<std::int64_t>(highest + 1, 1));
        palette.reserve(n);
        for (qsizetype i = 0; i < n; ++i)
            palette.append(i < m_rawThreadColors.size() ? m_rawThreadColors[i] : placeholder);
        return palette;
    }
    for (const EmbroideryShape& shape : m_shapes) {
        if (!shape.visible)
            continue;
        bool hasGeometry = false;
        if (shape.bezierContours) {
            try {
                hasGeometry = !BezierGeometry::flatten(*shape.bezierContours).isEmpty();
            } catch (const UserFacingError&) {
                hasGeometry = false;
            }
        } else {
            hasGeometry = !shape.polygonContours.isEmpty();
        }
        if (!hasGeometry)
            continue;
        if (palette.isEmpty() || palette.last() != shape.colorHex)
            palette.append(shape.colorHex);
    }
    return palette;
}

void StitchDocument::setRawThreadColor(const QString& color, qsizetype block)
{
    const ChangeBatch batch(this);
    if (!m_rawStitches)
        return;
    QStringList palette = threadPalette();
    if (block < 0 || block >= palette.size())
        return;
    palette[block] = color;
    Edit edit(*this);
    edit.setRawThreadColors(std::move(palette));
    edit.commit({EditEnd::markDirty});
}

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

QByteArray StitchDocument::saveData(bool includeRevisions) const
{
    QByteArray bytes = projectFile(includeRevisions).encoded();
    if (bytes.size() > maximumProjectBytes)
        throw VantorError(QStringLiteral("This project exceeds 128 MB. Save some revisions as separate projects."));
    return bytes;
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
