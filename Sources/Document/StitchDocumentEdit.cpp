// One edit of the design (Edit, edit, the shape and needle command commits, editSelected): the
// checks that admit it, its commit as one undo step, and undo and redo of whole states.
#include "StitchDocument.h"

#include "Document/ProjectValidation.h"
#include "Model/VantorError.h"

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

bool sameContent(const StitchList& a, const StitchList& b) { return a.isSharedWith(b) || a == b; }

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
                                                      const std::optional<StitchList>* commands) const
{
    // A needle edit leaves the outlines alone and an outline edit the commands: only what
    // changes is checked.
    static const ShapeList noShapes;
    static const std::optional<PreservedArtwork> noArtwork;
    static const std::optional<StitchList> noCommands;
    const bool outlines = shapes || artwork;
    const auto check = [this](const ShapeList& s, const std::optional<PreservedArtwork>& a,
                              const std::optional<StitchList>& c) {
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

std::optional<QString> StitchDocument::needleEditRefusal(const StitchList& commands) const
{
    const std::optional<StitchList> candidate = commands;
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

bool StitchDocument::commitNeedleCommands(std::optional<StitchList> commands)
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
    static const StitchList noStitches;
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

StitchDocument::RefusalCapture::RefusalCapture(StitchDocument* document)
    : m_document(document)
{
    if (!document)
        return;
    ++document->m_refusalCaptures;
    m_connection = QObject::connect(document, &StitchDocument::editRefused, document,
                                    [this](const QString& message) { m_sentence = message; });
}

StitchDocument::RefusalCapture::~RefusalCapture()
{
    QObject::disconnect(m_connection);
    if (StitchDocument* document = m_document.data())
        --document->m_refusalCaptures;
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
