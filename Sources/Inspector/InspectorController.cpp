/*
 * Translates between the inspector's displayed values and one StitchDocument. Size and position
 * getters divide millimetres by the unit factor; the matching commits multiply by it, after
 * refusing input they cannot use. Property and move edits of shapes go through editObjects,
 * tracing edits through editOptions, and both ask the running session whether to take an undo step
 * or join the last one. beginSession has to come before the edits it groups, and endSession
 * regenerates once if shapes changed. The first selected shape and the selection's box come from a
 * cached lookup that the getters share.
 */
#include "Inspector/InspectorController.h"

#include <cmath>

#include "App/VantorStore.h"
#include "Document/ProjectValidation.h"
#include "Document/ContentMeasures.h"
#include "Document/StitchDocument.h"
#include "Inspector/StitchSettingsController.h"
#include "Model/GeometryTools.h"
#include "Platform/Core/NumberFormat.h"
#include "SharedViews/WorkspaceSettings.h"

namespace {

// These titles are also keys: sections() and tabIndex() compare them exactly with the tab text.
// scrolls() in the header spells out "Machine" itself, so renaming that tab means changing both
// places.
const QString designTabName = QStringLiteral("Design");
const QString stitchTabName = QStringLiteral("Stitch");
const QString layoutTab = QStringLiteral("Layout");
const QString machineTab = QStringLiteral("Machine");

// The limit itself is accepted. NaN and infinities fail, so callers need no finiteness test of
// their own for the value they pass.
bool insideCoordinateRange(double v)
{
    return std::isfinite(v) && std::fabs(v) <= ProjectValidation::maximumCoordinateMM;
}

// The figure is written into the text, apart from the constant that insideCoordinateRange() tests;
// a new limit has to be changed in both.
QString outsideRangeMessage()
{
    return QStringLiteral("That value would move the design outside the drawing area of ±100,000 mm. Nothing was changed.");
}

} // namespace

InspectorController::InspectorController(StitchDocument* document, VantorStore* store, QObject* parent)
    : QObject(parent)
    , m_document(document)
    , m_store(store)
{
    // The unit is a setting shared by all inspectors. setInches() emits nothing itself: the signal
    // comes back through this connection, also when the setting was changed elsewhere.
    connect(&WorkspaceSettings::shared(), &WorkspaceSettings::useInchesChanged, this, &InspectorController::inchesChanged);
}

InspectorController::~InspectorController()
{
    // A session cut short by closing the column still regenerates once.
    endSession();
}

// ---- Column and tabs ----

const QList<InspectorController::TabInfo>& InspectorController::tabs()
{
    static const QList<TabInfo> list{
        {designTabName, QStringLiteral("slider.horizontal.3")},
        {stitchTabName, QString()},
        {layoutTab, QStringLiteral("square.3.layers.3d")},
        {machineTab, QStringLiteral("checkmark.shield")},
    };
    return list;
}

std::optional<int> InspectorController::tabIndex(const QString& tab)
{
    const QList<TabInfo>& list = tabs();
    for (int i = 0; i < list.size(); ++i)
        if (list[i].title == tab)
            return i;
    return std::nullopt;
}

QList<InspectorController::Section> InspectorController::sections(const QString& tab, bool shapeSelected,
                                                                  bool needleSelected, bool hasRawStitches,
                                                                  bool hasImageData)
{
    if (tab == stitchTabName) {
        QList<Section> list{shapeSelected ? Section::selectedObject : Section::placeholder, Section::stitchEngineering};
        if (hasImageData)
            list << Section::imageTracing;
        return list;
    }
    if (tab == layoutTab)
        return {Section::layoutTools};
    if (tab == machineTab)
        return {Section::machine};
    // Reached for Design and for unknown titles. A selected shape wins over a selected needle
    // command, and the needle counts only while raw stitches exist: with no shape, a selected
    // needle and no raw stitches, the placeholder is shown.
    const Section middle = shapeSelected                        ? Section::selectedObject
                           : (needleSelected && hasRawStitches) ? Section::needlePosition
                                                                : Section::placeholder;
    return {Section::finishedSize, middle, Section::threadSequence};
}

QList<InspectorController::Section> InspectorController::sections() const
{
    // selectionLookup() uses the document without a test, so the null check has to come first.
    if (!m_document)
        return {};
    return sections(m_document->inspectorTab(), selectionLookup().first >= 0,
                    m_document->selectedStitch().has_value(), m_document->rawStitches().has_value(),
                    m_document->imageData().has_value());
}

void InspectorController::chooseTab(const QString& title)
{
    if (m_document && m_document->inspectorTab() != title)
        m_document->setInspectorTab(title);
}

// ---- Units and proportions ----

bool InspectorController::inches() const
{
    return WorkspaceSettings::shared().useInches();
}

void InspectorController::setInches(bool inches)
{
    if (inches != this->inches())
        WorkspaceSettings::shared().setUseInches(inches);
}

void InspectorController::setKeepAspect(bool keep)
{
    if (keep == m_keepAspect)
        return;
    m_keepAspect = keep;
    Q_EMIT keepAspectChanged();
}

void InspectorController::report(const std::optional<QString>& message)
{
    if (message && m_store)
        m_store->setErrorMessage(*message);
}

// ---- Finished size ----

double InspectorController::designWidth() const
{
    // Measures are in millimetres: a design 50.8 mm wide reads 2 when inches are shown.
    return m_document ? m_document->measures().bounds().width() / unitFactor() : 0.0;
}

double InspectorController::designHeight() const
{
    return m_document ? m_document->measures().bounds().height() / unitFactor() : 0.0;
}

void InspectorController::commitDesignWidth(double value)
{
    // Written as !(value > 0) so that NaN is refused along with zero and negative values; value <=
    // 0 would let NaN through.
    if (!m_document || !(value > 0))
        return;
    // Only the width is given; the height is left to resize() and the keep-aspect flag. An entry
    // of 2 in inches asks for 50.8 mm.
    m_document->resize(value * unitFactor(), std::nullopt, m_keepAspect);
}

void InspectorController::commitDesignHeight(double value)
{
    if (!m_document || !(value > 0))
        return;
    m_document->resize(std::nullopt, value * unitFactor(), m_keepAspect);
}

QList<InspectorController::MatchTarget> InspectorController::matchTargets() const
{
    QList<MatchTarget> list;
    if (!m_document || !m_store || m_store->documents().size() < 2)
        return list;
    for (StitchDocument* other : m_store->documents())
        if (other && other->id() != m_document->id())
            list.append({other->id(), other->name()});
    return list;
}

void InspectorController::matchHeight(const QUuid& id)
{
    // The id may come from a list built earlier, so the target is looked up again below and may be
    // gone.
    if (!m_document || !m_store || id == m_document->id())
        return;
    StitchDocument* target = m_store->document(id);
    if (!target)
        return;
    const double height = target->bounds().height();
    if (!std::isfinite(height) || !(height > 0))
        return;
    // Both heights are in millimetres, so no unit factor applies. Proportions are kept here
    // whatever m_keepAspect says.
    m_document->resize(std::nullopt, height, true);
}

// ---- Selected object ----

const InspectorController::SelectionLookup& InspectorController::selectionLookup() const
{
    // Precondition: m_document is not null; callers test it first.
    const ShapeList& shapes = m_document->shapes();
    const QSet<QUuid>& selection = m_document->selectedIDs();
    // The shape list is recognised by shared storage, not by comparing shapes, which keeps a hit
    // cheap however long the list is. The selection is compared by value. If either differs,
    // everything is found again.
    if (m_lookup.valid && m_lookup.shapes.isSharedWith(shapes) && m_lookup.selection == selection)
        return m_lookup;
    // Stored before the early return, so an empty selection is cached too, with first at -1 and no
    // box.
    m_lookup = SelectionLookup{true, shapes, selection, -1, std::nullopt};
    if (selection.isEmpty())
        return m_lookup;
    // As StitchDocument::selectedShape() and the transform fields' box: the first selected
    // shape, and the box of the selected visible unlocked ones, else that shape's own.
    QList<Bounds2D> boxes;
    for (qsizetype i : m_document->selectedIndices()) {
        const EmbroideryShape& s = shapes[i];
        if (m_lookup.first < 0)
            m_lookup.first = i;
        if (s.visible && !s.locked)
            boxes.append(s.bounds());
    }
    // Example: if the selected indices are 2, hidden, and 5, visible and unlocked, first is 2 but
    // the box is that of shape 5 alone. If 5 is hidden too, the box is shape 2's.
    if (m_lookup.first >= 0)
        m_lookup.box = boxes.isEmpty() ? shapes[m_lookup.first].bounds() : Bounds2D::enclosingBounds(boxes);
    return m_lookup;
}

std::optional<EmbroideryShape> InspectorController::selectedShape() const
{
    if (!m_document)
        return std::nullopt;
    const SelectionLookup& lookup = selectionLookup();
    return lookup.first >= 0 ? std::optional(lookup.shapes[lookup.first]) : std::nullopt;
}

QString InspectorController::objectHeader() const
{
    const std::optional<EmbroideryShape> shape = selectedShape();
    if (!shape)
        return QString();
    // A shape was found, so the document is known to exist. The count covers the whole selection,
    // locked and hidden shapes included.
    const qsizetype count = m_document->selectedIDs().size();
    if (count < 2)
        return shape->name;
    return NumberFormat::counted(count, QStringLiteral("object"), QStringLiteral("objects"));
}

// Decided by the first selected shape alone: if it is locked, the controls are off even when other
// selected shapes are unlocked. editObjects() makes the same test and then also skips any locked
// shape.
bool InspectorController::objectControlsEnabled() const
{
    const std::optional<EmbroideryShape> shape = selectedShape();
    return shape && !shape->locked;
}

QString InspectorController::bezierButtonTitle() const
{
    const std::optional<EmbroideryShape> shape = selectedShape();
    return shape && shape->bezierContours ? QStringLiteral("Edit Bézier outline…")
                                          : QStringLiteral("Convert / edit Bézier outline…");
}

// Needs exactly one selected object, which must be visible; a locked one still qualifies.
bool InspectorController::bezierButtonEnabled() const
{
    const std::optional<EmbroideryShape> shape = selectedShape();
    return shape && shape->visible && m_document->selectedIDs().size() == 1;
}

void InspectorController::editBezierOutline()
{
    if (bezierButtonEnabled())
        m_document->setShowBezierEditor(true);
}

std::optional<Bounds2D> InspectorController::referenceBox() const
{
    return m_document ? selectionLookup().box : std::nullopt;
}

double InspectorController::objectX() const
{
    // The position shown is the left edge of the reference box, not the shape's stored offset.
    // commitObjectX() measures its move from the same edge.
    const std::optional<Bounds2D> r = referenceBox();
    return r ? r->minX / unitFactor() : 0.0;
}

double InspectorController::objectY() const
{
    const std::optional<Bounds2D> r = referenceBox();
    return r ? r->minY / unitFactor() : 0.0;
}

double InspectorController::objectWidth() const
{
    const std::optional<Bounds2D> r = referenceBox();
    return r ? r->width() / unitFactor() : 0.0;
}

double InspectorController::objectHeight() const
{
    const std::optional<Bounds2D> r = referenceBox();
    return r ? r->height() / unitFactor() : 0.0;
}

double InspectorController::objectRotation() const
{
    const std::optional<EmbroideryShape> shape = selectedShape();
    return shape ? shape->rotation : 0.0;
}

void InspectorController::beginSession()
{
    // A second begin keeps the running session with its target and flags, so its undo step is not
    // split.
    if (m_session.active)
        return;
    m_session = Session{true, false, false, fieldTarget()};
}

QByteArray InspectorController::fieldTarget() const
{
    return m_document ? m_document->selectionKey() : QByteArray();
}

void InspectorController::endSession()
{
    if (!m_session.active)
        return;
    const Session ended = m_session;
    // Cleared before the commit, so a call back into this controller meanwhile finds no session,
    // and a repeated endSession() returns at once. The copy above keeps the flag needed below.
    m_session = Session{};
    // The session's edits end together: an edit that changes nothing more finishes them.
    if (ended.shapesChanged && m_document)
        StitchDocument::Edit(*m_document).commit({EditEnd::regenerate, EditStep::join});
}

void InspectorController::editObjects(const std::function<void(EmbroideryShape&)>& edit)
{
    if (!m_document || !objectControlsEnabled())
        return;
    if (m_session.active && m_session.target != fieldTarget()) {
        // The selection moved on during the session: what follows is an edit of the new one.
        endSession();
        // The new session starts with `changed` false, so the first edit of the new selection
        // takes its own undo step instead of joining that of the old one.
        beginSession();
    }
    if (!m_session.active) {
        m_document->editSelected(edit);
        return;
    }
    // Within a session: the first change takes the undo step, later ones join it; the
    // plan is regenerated once when the session ends.
    ShapeList shapes = m_document->shapes();
    // Edits a local list and leaves the document alone until edit() below. Only selected, unlocked
    // shapes are opened for writing.
    for (qsizetype i = 0; i < shapes.size(); ++i)
        if (m_document->selectedIDs().contains(shapes[i].id) && !shapes[i].locked)
            edit(shapes.edit(i));
    // A drag that stores 0.40, 0.45 and 0.50 takes one step for the first value and joins it with
    // the other two, so a single undo returns to the value before the drag.
    const EditStep step = m_session.changed ? EditStep::join : EditStep::take;
    // Ends with stopPlayback rather than regenerate, which is left to endSession(). If nothing was
    // stored, the flags below stay as they were and the next change can still take the undo step.
    if (m_document->edit([&shapes](StitchDocument::Edit& e) { e.setShapes(std::move(shapes)); },
                         {EditEnd::stopPlayback, step})
        != EditResult::stored)
        return;
    // `changed` is shared with editOptions() and decides between taking and joining;
    // `shapesChanged` is set only here and is what makes endSession() regenerate.
    m_session.changed = true;
    m_session.shapesChanged = true;
}

void InspectorController::setThreadColor(const QString& hex)
{
    editObjects([hex](EmbroideryShape& s) { s.colorHex = hex; });
}

void InspectorController::setObjectName(const QString& name)
{
    editObjects([name](EmbroideryShape& s) { s.name = name; });
}

void InspectorController::setStitchType(StitchType type)
{
    editObjects([type](EmbroideryShape& s) { s.stitchType = type; });
}

void InspectorController::setSpacing(double spacing)
{
    // Tested before the clamp because std::clamp returns NaN unchanged. Finite values are pulled
    // into range: 0.1 becomes 0.25 and 1.2 becomes 0.85.
    if (!std::isfinite(spacing))
        return;
    spacing = std::clamp(spacing, 0.25, 0.85);
    editObjects([spacing](EmbroideryShape& s) { s.spacing = spacing; });
}

void InspectorController::setAngle(double degrees)
{
    if (!std::isfinite(degrees))
        return;
    // Limited, not wrapped: 200 becomes 180, not 20.
    degrees = std::clamp(degrees, 0.0, 180.0);
    editObjects([degrees](EmbroideryShape& s) { s.angle = degrees; });
}

void InspectorController::setUnderlay(bool on)
{
    editObjects([on](EmbroideryShape& s) {
        s.underlay = on;
        // Detailed settings with the style off would contradict the flag just turned on, so off
        // becomes zigzag; other styles are kept. Turning underlay off leaves the style alone, so
        // it is still there when underlay is turned on again.
        if (on && s.stitchSettings && s.stitchSettings->underlayStyle == StitchSettings::UnderlayStyle::off)
            s.stitchSettings->underlayStyle = StitchSettings::UnderlayStyle::zigzag;
    });
}

// Moves every selected unlocked shape by the same distance in millimetres, or none: all are
// checked before the first is changed, so their relative positions are kept.
void InspectorController::moveSelection(double dx, double dy)
{
    if (!m_document || !objectControlsEnabled() || !std::isfinite(dx) || !std::isfinite(dy))
        return;
    // Every moved shape must stay inside the coordinate range the project accepts.
    for (const EmbroideryShape& s : m_document->shapes()) {
        // The same filter as in editObjects(), so a shape that will not move cannot block the
        // others.
        if (!m_document->selectedIDs().contains(s.id) || s.locked)
            continue;
        const Bounds2D b = s.bounds();
        // All four edges are tested at their new place. With the limit of 100,000 mm named in the
        // message, a right edge at 99,990 moved by 20 would land on 100,010 and stop the whole
        // move.
        if (!insideCoordinateRange(b.minX + dx) || !insideCoordinateRange(b.maxX + dx)
            || !insideCoordinateRange(b.minY + dy) || !insideCoordinateRange(b.maxY + dy)) {
            report(outsideRangeMessage());
            return;
        }
    }
    editObjects([dx, dy](EmbroideryShape& s) {
        s.offsetX += dx;
        s.offsetY += dy;
    });
}

void InspectorController::commitObjectX(double value)
{
    const std::optional<Bounds2D> r = referenceBox();
    // The field holds a position, moveSelection() wants a distance: 2 in is 50.8 mm, so a box
    // starting at 40 mm moves by 10.8. A value that is not finite is refused there.
    if (r)
        moveSelection(value * unitFactor() - r->minX, 0.0);
}

void InspectorController::commitObjectY(double value)
{
    const std::optional<Bounds2D> r = referenceBox();
    if (r)
        moveSelection(0.0, value * unitFactor() - r->minY);
}

void InspectorController::commitObjectWidth(double value)
{
    // A locked first shape, NaN, zero and negative sizes are refused before the document is asked
    // to resize.
    if (!m_document || !objectControlsEnabled() || !(value > 0))
        return;
    m_document->resizeSelected(value * unitFactor(), std::nullopt, m_keepAspect);
}

void InspectorController::commitObjectHeight(double value)
{
    if (!m_document || !objectControlsEnabled() || !(value > 0))
        return;
    m_document->resizeSelected(std::nullopt, value * unitFactor(), m_keepAspect);
}

void InspectorController::commitObjectRotation(double degrees)
{
    // Unlike setAngle(), any finite rotation is stored as given, without limits or wrapping.
    if (!std::isfinite(degrees))
        return;
    editObjects([degrees](EmbroideryShape& s) { s.rotation = degrees; });
}

void InspectorController::resetTransform()
{
    editObjects(GeometryTools::resetPlacement);
}

void InspectorController::duplicate()
{
    if (m_document && objectControlsEnabled())
        m_document->duplicateSelection();
}

QString InspectorController::spacingText(double spacing)
{
    return NumberFormat::fixed(spacing, 2) + QStringLiteral(" mm");
}

QString InspectorController::angleText(double degrees)
{
    const double t = std::trunc(degrees);
    // Fractions are cut toward zero, so 45.9 shows as 45°. The range test protects the cast:
    // converting a double beyond the 64-bit range is undefined, and 9.0e18 lies just below that
    // limit. Anything not finite shows as 0°.
    const std::int64_t whole = std::isfinite(t) && std::fabs(t) < 9.0e18 ? std::int64_t(t) : 0;
    return NumberFormat::integer(whole) + QStringLiteral("°");
}

// ---- Needle position ----

QString InspectorController::needleTitle(qsizetype index)
{
    // Indices count from 0, the title from 1: index 0 reads as position 1.
    return QStringLiteral("Needle position ") + NumberFormat::integer(std::int64_t(index) + 1);
}

bool InspectorController::needleFieldsShown(qsizetype index) const
{
    // Checks against the list that rawCoordinate() reads, so its at() call stays within bounds.
    // setRawCoordinate() checks the raw list instead, since that is what it changes.
    return m_document && index >= 0 && index < m_document->stitches().size();
}

double InspectorController::rawCoordinate(qsizetype index, bool x) const
{
    if (!needleFieldsShown(index))
        return 0.0;
    const StitchPoint& p = m_document->stitches().at(index);
    return x ? p.x : p.y;
}

void InspectorController::setRawCoordinate(qsizetype index, bool x, double value)
{
    if (!m_document || !m_document->rawStitches() || index < 0 || index >= m_document->rawStitches()->size())
        return;
    if (!insideCoordinateRange(value)) {
        report(outsideRangeMessage());
        return;
    }
    // The point is replaced in a copy of the list, which edit() then stores as a whole, so the
    // change goes through the document's own editing path. The session flags are neither read nor
    // set here.
    StitchList raw = *m_document->rawStitches();
    StitchPoint changed = raw[index];
    (x ? changed.x : changed.y) = value;
    raw.replace(index, changed);
    m_document->edit([&raw](StitchDocument::Edit& edit) { edit.setRawStitches(std::move(raw)); });
}

// ---- Image tracing ----

QString InspectorController::thresholdText(double threshold)
{
    // The small addition offsets binary rounding: 0.29 * 100 comes out just under 29, and floor
    // alone would show 28%. Real fractions are still cut, so 0.456 shows as 45%.
    const double percent = std::floor(threshold * 100.0 + 1e-9);
    const std::int64_t whole = std::isfinite(percent) && std::fabs(percent) < 9.0e18 ? std::int64_t(percent) : 0;
    return NumberFormat::integer(whole) + QStringLiteral("%");
}

void InspectorController::editOptions(const std::function<void(DigitizationOptions&)>& edit)
{
    if (!m_document)
        return;
    // Tracing options take an undo step, so Undo never silently reverts them; within a
    // session (a slider drag) only its first change does. Nothing regenerates: the options
    // are used by the next retrace.
    const EditStep step = m_session.active && m_session.changed ? EditStep::join : EditStep::take;
    const bool changed = m_document->edit(
        [&edit](StitchDocument::Edit& e) {
            // The callback changes a copy, which is then set as a whole. Only a stored result sets
            // `changed`, so an edit without effect does not use up the session's undo step.
            DigitizationOptions options = e.options();
            edit(options);
            e.setOptions(options);
        },
        {EditEnd::markDirty, step}) == EditResult::stored;
    // shapesChanged stays untouched, so a session of tracing edits alone ends without
    // regenerating.
    if (m_session.active && changed)
        m_session.changed = true;
}

void InspectorController::setColorCount(std::int64_t count)
{
    if (!m_document)
        return;
    // Out-of-range counts are pulled to the nearest end: 0 becomes 1 and 9 becomes 6.
    count = std::clamp(count, minimumColorCount, maximumColorCount);
    editOptions([count](DigitizationOptions& o) { o.colorCount = count; });
}

void InspectorController::setThreshold(double threshold)
{
    if (!m_document || !std::isfinite(threshold))
        return;
    // Finite by now, so the clamp gives a value from 0.15 to 0.85; NaN would have passed through
    // it.
    threshold = std::clamp(threshold, minimumThreshold, maximumThreshold);
    editOptions([threshold](DigitizationOptions& o) { o.threshold = threshold; });
}

void InspectorController::setIgnoreBackground(bool ignore)
{
    if (!m_document)
        return;
    editOptions([ignore](DigitizationOptions& o) { o.ignoreBackground = ignore; });
}

void InspectorController::retrace()
{
    if (!m_document || !m_store || !m_document->imageData())
        return;
    StitchSettingsController::retraceAtDesignWidth(*m_document, *m_store);
}

// ---- Thread sequence ----

QString InspectorController::blockNumber(qsizetype index)
{
    const QString digits = NumberFormat::integer(std::int64_t(index) + 1);
    // Pads to at least two digits: index 0 gives "01", 9 gives "10" and 99 gives "100".
    return digits.size() < 2 ? QStringLiteral("0") + digits : digits;
}

QString InspectorController::elidedColorText(const QString& text)
{
    if (text.size() <= maximumColorTextLength)
        return text;
    // One place is kept for the ellipsis: a text of 25 characters becomes its first 23 plus the
    // ellipsis, 24 in all, while one of exactly 24 is returned whole.
    return text.left(maximumColorTextLength - 1) + QStringLiteral("…");
}

QList<InspectorController::ThreadEntry> InspectorController::threadEntries() const
{
    QList<ThreadEntry> list;
    if (!m_document)
        return list;
    // Block colours can be edited only while the document has raw stitches; the flag is the same
    // for all entries.
    const bool editable = m_document->rawStitches().has_value();
    const QStringList palette = m_document->measures().threadPalette();
    list.reserve(palette.size());
    // An entry's position in the list is the block index that setBlockColor() expects. The full
    // colour text goes along beside the shortened one, so editing does not start from an elided
    // value.
    for (qsizetype k = 0; k < palette.size(); ++k)
        list.append({blockNumber(k), elidedColorText(palette[k]), palette[k], editable});
    return list;
}

void InspectorController::setBlockColor(qsizetype block, const QString& hex)
{
    if (!m_document)
        return;
    const QStringList palette = m_document->threadPalette();
    // Tested against the palette as it is now, because the caller's index may come from an older
    // list of entries.
    if (block < 0 || block >= palette.size())
        return;
    m_document->setRawThreadColor(hex, block);
}
