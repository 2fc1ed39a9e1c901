// One edit of the design (Edit, edit, the shape and needle command commits, editSelected): the
// checks that admit it, its commit as one undo step, and undo and redo of whole states.
#include "StitchDocument.h"

#include <QHash>
#include <algorithm>
#include <vector>

#include "Document/ContentMeasures.h"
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

using ContentChange = StitchDocument::ContentChange;

// Which of `values` (distinct) form a longest rising run: what stays in place when the rest move.
std::vector<char> longestRisingRun(const QList<qsizetype>& values)
{
    const qsizetype n = values.size();
    std::vector<qsizetype> ends;        // ends[k]: the index ending the best run of length k + 1
    std::vector<qsizetype> previous(size_t(n), -1);
    for (qsizetype i = 0; i < n; ++i) {
        const auto at = std::lower_bound(ends.begin(), ends.end(), values[i],
                                         [&values](qsizetype e, qsizetype v) { return values[e] < v; });
        if (at != ends.begin())
            previous[size_t(i)] = *(at - 1);
        if (at == ends.end())
            ends.push_back(i);
        else
            *at = i;
    }
    std::vector<char> kept(size_t(n), 0);
    for (qsizetype i = ends.empty() ? -1 : ends.back(); i >= 0; i = previous[size_t(i)])
        kept[size_t(i)] = 1;
    return kept;
}

// What turns the shapes `before` into `after`. Only the stretch between the shapes both lists
// share at their ends is looked at, so it costs what the edit changed, also at 5,000 shapes.
// Nothing when an identifier is found twice in the stretch: its shapes cannot be told apart.
std::optional<ContentChange::Shapes> shapeChange(const ShapeList& before, const ShapeList& after)
{
    ContentChange::Shapes change;
    change.before = before;
    const auto [head, tail] = after.sharedEnds(before);
    const qsizetype beforeEnd = before.size() - tail;
    const qsizetype afterEnd = after.size() - tail;
    const auto differs = [&](qsizetype i, qsizetype j) { return !after.sharesShape(j, before, i) && !(after[j] == before[i]); };

    // Shapes edited in place: the stretch holds the same identifiers in the same places.
    bool inPlace = beforeEnd - head == afterEnd - head;
    for (qsizetype i = head; inPlace && i < beforeEnd; ++i)
        inPlace = before[i].id == after[i].id;
    if (inPlace) {
        for (qsizetype i = head; i < afterEnd; ++i)
            if (differs(i, i))
                change.changed.append({after[i].id, i});
        return change;
    }

    QHash<QUuid, qsizetype> beforePlace, afterPlace;
    beforePlace.reserve(beforeEnd - head);
    afterPlace.reserve(afterEnd - head);
    for (qsizetype i = head; i < beforeEnd; ++i)
        beforePlace.insert(before[i].id, i);
    for (qsizetype j = head; j < afterEnd; ++j)
        afterPlace.insert(after[j].id, j);
    if (beforePlace.size() != beforeEnd - head || afterPlace.size() != afterEnd - head)
        return std::nullopt;

    // The kept shapes in their order before, with their places after.
    QList<qsizetype> from, to;
    for (qsizetype i = head; i < beforeEnd; ++i) {
        const auto found = afterPlace.constFind(before[i].id);
        if (found == afterPlace.cend()) {
            change.removed.append({before[i].id, i});
        } else {
            from.append(i);
            to.append(*found);
        }
    }
    const std::vector<char> staying = longestRisingRun(to);
    for (qsizetype k = 0; k < to.size(); ++k)
        if (!staying[size_t(k)])
            change.moved.append({after[to[k]].id, from[k], to[k]});
    std::sort(change.moved.begin(), change.moved.end(),
              [](const ContentChange::ShapeMove& a, const ContentChange::ShapeMove& b) { return a.to < b.to; });
    for (qsizetype j = head; j < afterEnd; ++j) {
        const auto found = beforePlace.constFind(after[j].id);
        if (found == beforePlace.cend())
            change.inserted.append({after[j].id, j});
        else if (differs(*found, j))
            change.changed.append({after[j].id, j});
    }
    return change;
}

// The needle commands `before` turned into `after`, as the one range between the commands
// both begin and end with; none when they are equal.
QList<StitchReplacement> commandRanges(const StitchList& before, const StitchList& after)
{
    if (before.isSharedWith(after))
        return {};
    // The lists share their untouched chunks, so the ends they share are found by identity
    // and only the chunks an edit touched are compared.
    const StitchList::SharedEnds ends = after.sharedEnds(before);
    const qsizetype n = before.size(), m = after.size();
    if (ends.head == n && ends.head == m)
        return {};
    return {StitchReplacement{ends.head, n - ends.head - ends.tail, m - ends.head - ends.tail}};
}

} // namespace

StitchDocument::ContentChange StitchDocument::contentChange(const EditSnapshot& content, Fields fields) const
{
    ContentChange change;
    // Shapes named already compose from the list the notice started with (keepContentChange).
    if (fields.contains(Field::shapes) && !m_changed.contains(Field::shapes))
        change.shapes = shapeChange(m_shapes, content.shapes);
    if (fields.contains(Field::rawStitches) && !m_pendingChange.isWhole(Field::rawStitches)) {
        static const StitchList none;
        const StitchList& before = m_rawStitches ? *m_rawStitches : none;
        change.rawStitches =
            ContentChange::Commands{before, commandRanges(before, content.rawStitches ? *content.rawStitches : none)};
    }
    return change;
}

void StitchDocument::keepPart(Field field, std::optional<ContentChange::Commands> step)
{
    std::optional<ContentChange::Commands>& part =
        field == Field::rawStitches ? m_pendingChange.rawStitches : m_pendingChange.stitches;
    if (!step || m_pendingChange.isWhole(field)) {
        part.reset();
        m_pendingChange.whole |= field;
    } else if (part) {
        part->ranges = StitchReplacement::composed(part->ranges, step->ranges);
    } else {
        part = std::move(step);
    }
}

void StitchDocument::keepContentChange(ContentChange step, Fields stored)
{
    if (stored.contains(Field::shapes)) {
        if (m_pendingChange.isWhole(Field::shapes)) {
            // Whole already.
        } else if (m_pendingChange.shapes) {
            // The notice's shapes change from the list it started with to this one.
            m_pendingChange.shapes = shapeChange(m_pendingChange.shapes->before, m_shapes);
        } else {
            m_pendingChange.shapes = std::move(step.shapes);
        }
        if (!m_pendingChange.shapes)
            m_pendingChange.whole |= Field::shapes;
    }
    if (stored.contains(Field::rawStitches)) {
        m_rawStep = step.rawStitches;
        keepPart(Field::rawStitches, std::move(step.rawStitches));
    }
}

void StitchDocument::followRawStitches()
{
    // The plan of an imported design is its commands. Its step is the commands' own where the
    // plan followed them until now, nothing when they came whole (a design opened); the notice
    // composes it with what it holds of the plan, and the measures follow just that step.
    const StitchList before = m_stitches;
    std::optional<ContentChange::Commands> step;
    if (m_rawStep && before.isSharedWith(m_rawStep->before))
        step = ContentChange::Commands{before, m_rawStep->ranges};
    else if (!m_pendingChange.isWhole(Field::rawStitches))
        step = ContentChange::Commands{before, commandRanges(before, *m_rawStitches)};
    m_rawStep.reset();
    storeContent([this] { setStitches(*m_rawStitches); });
    if (step)
        m_measures->follow(before, m_stitches, step->ranges);
    keepPart(Field::stitches, std::move(step));
}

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
#define CORVELLO_DIFFERING(Type, name, setter, saved, undo)                                                            \
    CORVELLO_CONTENT_IF_##undo(if (!sameContent(m_##name, s.name)) assigned |= Field::name;)
    CORVELLO_CONTENT_FIELDS(CORVELLO_DIFFERING)
#undef CORVELLO_DIFFERING
    ContentChange change = contentChange(s, assigned);
    storeContent([&] {
#define CORVELLO_RESTORE(Type, name, setter, saved, undo)                                                              \
    CORVELLO_CONTENT_IF_##undo(if (assigned.contains(Field::name)) setter(s.name);)
        CORVELLO_CONTENT_FIELDS(CORVELLO_RESTORE)
#undef CORVELLO_RESTORE
    });
    keepContentChange(std::move(change), assigned);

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
    for (qsizetype i : selectedIndices())
        if (!shapes[i].locked)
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
    return edit.commit() == EditResult::stored;
}

bool StitchDocument::commitNeedleCommands(std::optional<StitchList> commands)
{
    Edit edit(*this);
    edit.setRawStitches(std::move(commands));
    return edit.commit() == EditResult::stored;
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

EditResult StitchDocument::Edit::commit(EditOptions how)
{
    StitchDocument* document = m_document.data();
    if (!document || m_committed)
        return EditResult::unchanged;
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
        // Nothing to store: no undo step, no flag, no plan. The selection the operation asked
        // for still holds (a delete that kept only locked shapes leaves nothing selected).
        m_committed = true;
        if (m_selection && *m_selection != document->m_selectedIDs)
            document->setSelectedIDs(std::move(*m_selection));
        return EditResult::unchanged;
    }
    m_assigned = changed;
    if (!changed.isEmpty() && how.step != EditStep::start && !admitted())
        return EditResult::refused;
    m_committed = true;
    if (how.step == EditStep::take)
        document->checkpoint();
    const auto store = [&] {
        // In the order restore() assigns them.
#define CORVELLO_STORE(Type, name, setter, saved, undo)                                                                \
    CORVELLO_CONTENT_IF_##undo(if (changed.contains(Field::name)) document->setter(std::move(c.name));)
        CORVELLO_CONTENT_FIELDS(CORVELLO_STORE)
#undef CORVELLO_STORE
    };
    if (how.step == EditStep::start) {
        // The content a design starts from is a whole new value for its views: assigned as a
        // setter assigns it.
        store();
    } else {
        ContentChange change = document->contentChange(c, changed);
        document->storeContent(store);
        document->keepContentChange(std::move(change), changed);
    }
    if (m_selection)
        document->setSelectedIDs(std::move(*m_selection));
    switch (how.end) {
    case EditEnd::regenerate:
        document->finishEdit();
        break;
    case EditEnd::stopPlayback:
        document->setIsPlaying(false);
        break;
    case EditEnd::markDirty: // the content changed: the design is dirty by that alone
    case EditEnd::none:
        break;
    }
    return EditResult::stored;
}

EditResult StitchDocument::edit(const std::function<void(Edit&)>& change, EditOptions how)
{
    const ChangeBatch batch(this);
    Edit edit(*this);
    change(edit);
    return edit.commit(how);
}
