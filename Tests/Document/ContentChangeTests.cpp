// A change notice says what it changed in the content: applied to the content before, its
// change set gives the content after, for every operation of the document, for undo and redo
// and for several of them in one notice; a whole new content comes marked whole. An operation
// that changes no content still applies its selection.
#include <gtest/gtest.h>

#include <QSet>
#include <algorithm>
#include <functional>
#include <random>

#include "EditingTestSupport.h"
#include "Engine/EmbroideryEngine.h"
#include "Model/BezierGeometry.h"
#include "Support/DocumentNotices.h"

namespace content_change_tests {

using namespace EditingTestSupport;
using Field = StitchDocument::Field;
using Fields = StitchDocument::Fields;
using ContentChange = StitchDocument::ContentChange;

// One objectDidChange signal as it was received: the fields it names and the change sets that came
// with them.
struct Notice {
    Fields fields;
    ContentChange change;
};

// The notices a document sends while the log lives.
struct NoticeLog {
    // The slot writes through this log's own address, so the log has to stay where it was built
    // and must stop listening before it goes.
    explicit NoticeLog(StitchDocument& document)
        : connection(QObject::connect(&document, &StitchDocument::objectDidChange, &document,
                                      [this](Fields fields, const ContentChange& change) {
                                          notices.append({fields, change});
                                      }))
    {
    }
    ~NoticeLog() { QObject::disconnect(connection); }
    // A copy would share the connection, and the first of the two to be destroyed would cut it for
    // the other; the slot would also go on filling the original.
    NoticeLog(const NoticeLog&) = delete;
    NoticeLog& operator=(const NoticeLog&) = delete;

    // The one notice naming `field`; fails when several do.
    const Notice* naming(Field field) const
    {
        // Null when no notice names the field. When several do, the failure is recorded and the
        // last one is returned, as EXPECT does not stop the search.
        const Notice* found = nullptr;
        for (const Notice& notice : notices)
            if (notice.fields.contains(field)) {
                EXPECT_EQ(found, nullptr) << "two notices name field " << int(field);
                found = &notice;
            }
        return found;
    }

    // Declared ahead of the connection, so the list is built before the slot that appends to it
    // can exist.
    QList<Notice> notices;
    QMetaObject::Connection connection;
};

// Strictly ascending: places 3, 3 fail as surely as 3, 2, so a list that passes also names no
// place twice. Lists of none or one pass.
template <typename List, typename Place>
bool ascending(const List& list, Place place)
{
    for (qsizetype k = 1; k < list.size(); ++k)
        if (!(place(list[k - 1]) < place(list[k])))
            return false;
    return true;
}

// Applies the shapes' change set to `before` as its comment says and compares with `after`: the
// places and identifiers it names agree with both lists, the shapes it calls changed are the
// ones whose value differs, and what it calls removed or inserted is not in the other list.
void expectShapeChange(const ContentChange::Shapes& change, const ShapeList& before, const ShapeList& after)
{
    // Asks for the very list the check started from, not just an equal one; Content keeps its
    // shapes as a ShapeList for this reason.
    EXPECT_TRUE(change.before.isSharedWith(before));
    const auto at = [](const ContentChange::ShapeAt& s) { return s.index; };
    EXPECT_TRUE(ascending(change.removed, at));
    EXPECT_TRUE(ascending(change.inserted, at));
    EXPECT_TRUE(ascending(change.changed, at));
    EXPECT_TRUE(ascending(change.moved, [](const ContentChange::ShapeMove& m) { return m.to; }));
    // The identifiers of both sides, to tell a shape that left or arrived from one that merely
    // changed its place.
    QSet<QUuid> beforeIDs, afterIDs;
    for (const EmbroideryShape& shape : before)
        beforeIDs.insert(shape.id);
    for (const EmbroideryShape& shape : after)
        afterIDs.insert(shape.id);

    // The places before that do not simply stay in order, both the removed and those that moved
    // away. The shapes at the remaining places keep their order among themselves.
    QSet<qsizetype> leaving;
    for (const ContentChange::ShapeAt& removed : change.removed) {
        ASSERT_TRUE(removed.index >= 0 && removed.index < before.size());
        EXPECT_EQ(before[removed.index].id, removed.id);
        // A shape still present afterwards must be reported as moved, never as removed and
        // inserted again.
        EXPECT_FALSE(afterIDs.contains(removed.id));
        leaving.insert(removed.index);
    }
    QList<std::pair<qsizetype, qsizetype>> arriving; // place after, place before (-1: new)
    for (const ContentChange::ShapeMove& moved : change.moved) {
        ASSERT_TRUE(moved.from >= 0 && moved.from < before.size() && moved.to >= 0 && moved.to < after.size());
        EXPECT_EQ(before[moved.from].id, moved.id);
        EXPECT_EQ(after[moved.to].id, moved.id);
        leaving.insert(moved.from);
        arriving.append({moved.to, moved.from});
    }
    // The set swallows repeats, so equal sizes prove that no place before is named twice, neither
    // within one list nor as both removed and moved.
    EXPECT_EQ(leaving.size(), change.removed.size() + change.moved.size());
    for (const ContentChange::ShapeAt& inserted : change.inserted) {
        ASSERT_TRUE(inserted.index >= 0 && inserted.index < after.size());
        EXPECT_EQ(after[inserted.index].id, inserted.id);
        EXPECT_FALSE(beforeIDs.contains(inserted.id));
        arriving.append({inserted.index, -1});
    }
    // Arrivals go in from the lowest place up. Each then lands at its final index, since the later
    // ones go in behind it and do not shift it.
    std::sort(arriving.begin(), arriving.end());

    // Holds places rather than shapes. With A, B, C before and A moved from 0 to 2, the ones that
    // stay give 1, 2; inserting 0 at place 2 gives 1, 2, 0, that is B, C, A.
    QList<qsizetype> rebuilt; // for each place after, the place before it came from
    for (qsizetype i = 0; i < before.size(); ++i)
        if (!leaving.contains(i))
            rebuilt.append(i);
    for (const auto& [to, from] : arriving) {
        // An arrival may go at the end but not beyond it; this keeps the insert below within the
        // list.
        ASSERT_LE(to, rebuilt.size());
        rebuilt.insert(to, from);
    }
    // Stops here on a mismatch, because the loop below reads both lists by the same index.
    ASSERT_EQ(rebuilt.size(), after.size());
    QSet<qsizetype> changedAt;
    for (const ContentChange::ShapeAt& changed : change.changed) {
        ASSERT_TRUE(changed.index >= 0 && changed.index < after.size());
        EXPECT_EQ(after[changed.index].id, changed.id);
        changedAt.insert(changed.index);
    }
    for (qsizetype j = 0; j < after.size(); ++j) {
        // A new shape has no earlier value to differ from, so it must not be called changed as
        // well.
        if (rebuilt[j] < 0) {
            EXPECT_FALSE(changedAt.contains(j)) << j;
            continue;
        }
        const EmbroideryShape& was = before[rebuilt[j]];
        EXPECT_EQ(was.id, after[j].id) << j;
        // Holds in both directions: a shape that differs must be listed, and a listed one must
        // differ. A moved shape is judged the same way, so it can be both moved and changed.
        EXPECT_EQ(changedAt.contains(j), !(was == after[j])) << j;
    }
}

// Applies the ranges to `before` with the commands of `after` and compares with `after`.
void expectCommandChange(const ContentChange::Commands& change, const QList<StitchPoint>& before,
                         const QList<StitchPoint>& after)
{
    EXPECT_EQ(change.before, before);
    // Rebuilt in place, range by range. Everything ahead of a range is already as it is
    // afterwards, so a range's start counts in the list after, not in the list before.
    QList<StitchPoint> rebuilt = change.before.toList();
    // The lowest place at which the next range may start.
    qsizetype reached = 0;
    for (const StitchReplacement& range : change.ranges) {
        ASSERT_GE(range.start, reached);
        // A range that neither removes nor inserts says nothing and is not allowed.
        ASSERT_TRUE(range.removed >= 0 && range.inserted >= 0 && range.removed + range.inserted > 0);
        ASSERT_LE(range.start + range.removed, rebuilt.size());
        // The inserted commands are not part of the range; they are read from the list after, so
        // the stretch has to lie within it.
        ASSERT_LE(range.start + range.inserted, after.size());
        rebuilt.remove(range.start, range.removed);
        for (qsizetype k = 0; k < range.inserted; ++k)
            rebuilt.insert(range.start + k, after[range.start + k]);
        // The extra one demands a kept command between two ranges. A range at 2 that puts in three
        // fills 2 to 4, and the next may start at 6 at the earliest; one starting at 5 should have
        // been joined to it.
        reached = range.start + range.inserted + 1;
    }
    EXPECT_EQ(rebuilt, after);
}

// The document's content at one moment, taken by the tests before they act. The shapes stay a
// ShapeList so that sharing can be checked, while the commands become plain lists compared by
// value. A document without raw stitches counts the same as one with an empty list of them.
struct Content {
    explicit Content(const StitchDocument& d)
        : shapes(d.shapes())
        , rawStitches(d.rawStitches() ? d.rawStitches()->toList() : QList<StitchPoint>())
        , stitches(d.stitches().toList())
    {
    }
    ShapeList shapes;
    QList<StitchPoint> rawStitches;
    QList<StitchPoint> stitches;
};

// Compares place by place, so the same shapes in another order are not the same content.
bool sameShapes(const ShapeList& a, const ShapeList& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

// Checks every part the log's notices carry against the content before and after; the fields of
// `required` that differ must be named, and a field of `required` named carries its part.
void expectChangeSets(const NoticeLog& log, const Content& before, const StitchDocument& d, Fields required)
{
    // Read at the call, so the notices for the edits must have arrived by then: callers first run
    // endTurn or let their ChangeBatch close.
    const Content after(d);
    for (Field field : {Field::shapes, Field::rawStitches, Field::stitches}) {
        SCOPED_TRACE(int(field));
        const Notice* notice = log.naming(field);
        const bool differs = field == Field::shapes ? !sameShapes(before.shapes, after.shapes)
            : field == Field::rawStitches           ? before.rawStitches != after.rawStitches
                                                    : before.stitches != after.stitches;
        // Asks for a name just where the content differs. A field named although it came out equal
        // is accepted, as can happen after an edit and its undo.
        if (required.contains(field) && differs) {
            EXPECT_TRUE(notice) << "not named";
        }
        // From here on the notice is read, so a field that was not named ends its turn.
        if (!notice)
            continue;
        const ContentChange& change = notice->change;
        const bool known = field == Field::shapes ? change.shapes.has_value()
            : field == Field::rawStitches       ? change.rawStitches.has_value()
                                                : change.stitches.has_value();
        // Named, the field carries its part or its whole mark, never both.
        EXPECT_NE(known, change.isWhole(field));
        // For the required fields a whole mark is not good enough, although the check above would
        // let it pass.
        if (required.contains(field)) {
            EXPECT_TRUE(known) << "named without its change set";
        }
        // The parts are checked for the fields outside required too: a change set is not asked for
        // there, but one that comes has to be right.
        if (field == Field::shapes && change.shapes)
            expectShapeChange(*change.shapes, before.shapes, after.shapes);
        if (field == Field::rawStitches && change.rawStitches)
            expectCommandChange(*change.rawStitches, before.rawStitches, after.rawStitches);
        if (field == Field::stitches && change.stitches)
            expectCommandChange(*change.stitches, before.stitches, after.stitches);
    }
    // A part or a whole mark comes only with its field.
    for (const Notice& notice : log.notices) {
        EXPECT_TRUE(!notice.change.shapes || notice.fields.contains(Field::shapes));
        EXPECT_TRUE(!notice.change.rawStitches || notice.fields.contains(Field::rawStitches));
        EXPECT_TRUE(!notice.change.stitches || notice.fields.contains(Field::stitches));
        EXPECT_TRUE(notice.change.whole.within(notice.fields));
    }
}

// A plan of two colour blocks with a trim, stitches and jumps spread out, normalised.
QList<StitchPoint> twoBlockPlan()
{
    // The places matter to the tests that edit by index: 0 is the jump, 1 to 14 the first block,
    // 15 the trim, 16 the colour change, 17 the jump to the second block, 18 to 31 its stitches
    // and 32 the end.
    QList<StitchPoint> plan;
    plan << StitchPoint{0, 0, StitchCommand::jump, 0};
    for (int i = 1; i <= 14; ++i)
        plan << StitchPoint{double(i), double(i % 3), StitchCommand::stitch, 0};
    plan << StitchPoint{14, 2, StitchCommand::trim, 0} << StitchPoint{14, 2, StitchCommand::color, 1}
         << StitchPoint{20, 0, StitchCommand::jump, 1};
    for (int i = 1; i <= 14; ++i)
        plan << StitchPoint{20.0 + i, double(i % 4), StitchCommand::stitch, 1};
    plan << StitchPoint{34, 2, StitchCommand::end, 1};
    return plan;
}

// A stand-in for the engine: one stitch per outline point, quickly.
QList<StitchPoint> pointPlan(const QList<EmbroideryShape>& shapes)
{
    // Reads just the polygon points and the offset. A shape held as curves gives no stitch, and
    // neither rotation nor scale shows in the plan. The order follows the shapes, so an edit of
    // one shape touches one stretch.
    QList<StitchPoint> plan;
    for (const EmbroideryShape& shape : shapes)
        for (const Contour& contour : shape.polygonContours)
            for (const Point2D& p : contour)
                plan << StitchPoint{p.x + shape.offsetX, p.y + shape.offsetY, StitchCommand::stitch, 0};
    return plan;
}

// Which kind of document a test starts from, shapes with a plan made from them or needle commands
// of their own.
enum class Design { outlines, stitches };

// Outlines: A and B (red), L (blue, locked), D (red, two islands), E (green, curves); A and B
// selected, the plan made.
std::unique_ptr<StitchDocument> makeDesign(Design design)
{
    // The needle design comes straight from its commands and two thread colours; no generator is
    // set for it.
    if (design == Design::stitches)
        return stitchDocument(twoBlockPlan(), {QStringLiteral("#101010"), QStringLiteral("#202020")});
    EmbroideryShape a = square(0, 0, 10);
    a.name = QStringLiteral("A");
    EmbroideryShape b = square(20, 0, 10);
    b.name = QStringLiteral("B");
    EmbroideryShape l = square(40, 0, 10, QStringLiteral("#0000FF"));
    l.name = QStringLiteral("L");
    // The locked shape lets a test ask for an edit that must leave the content alone.
    l.locked = true;
    EmbroideryShape d = square(0, 30, 5);
    d.name = QStringLiteral("D");
    // The second island gives separateSelection something to take apart.
    d.polygonContours.append(Contour{{20, 30}, {25, 30}, {25, 35}, {20, 35}});
    EmbroideryShape e = square(40, 30, 8, QStringLiteral("#00FF00"));
    e.name = QStringLiteral("E");
    e.bezierContours = BezierGeometry::fromPolygons(e.polygonContours);
    // With the polygons cleared the curves are E's one outline, so pointPlan makes no stitch for
    // it.
    e.polygonContours.clear();
    auto doc = outlineDocument({a, b, l, d, e});
    // The order fixes the indices used throughout: A is 0, B 1, L 2, D 3 and E 4.
    doc->setGenerator(pointPlan);
    doc->regenerate();
    // A function that returns a value cannot use ASSERT, which returns without one; the failure is
    // recorded and the document handed back all the same.
    if (!waitForPlan(*doc))
        ADD_FAILURE() << "no plan";
    doc->setSelectedIDs({doc->shapes()[0].id, doc->shapes()[1].id});
    return doc;
}

// Looks the place up at each call. After a move, insert or delete the same index can mean another
// shape, and an index outside the list is not caught here.
const QUuid& idOf(const StitchDocument& d, qsizetype index) { return d.shapes()[index].id; }

// One row of a table: how to reach the starting state, what to do, and what the notice then has to
// carry. An empty prepare means that the design is used as made.
struct Operation {
    const char* name;
    Design design;
    std::function<void(StitchDocument&)> prepare; // before the content is taken
    std::function<void(StitchDocument&)> act;
    Fields parts; // the fields the operation changes, each named with its change set
};

// Replaces the selection of A and B that makeDesign leaves.
void selectOnly(StitchDocument& d, qsizetype index) { d.setSelectedIDs({idOf(d, index)}); }

// The table is built at the first call and kept. The test that runs it expects each row to take
// exactly one undo step, so a new row has to change something in its design, and any steps needed
// to get there belong in prepare.
const QList<Operation>& operations()
{
    using D = StitchDocument;
    const Fields shapes = Field::shapes;
    // A needle edit changes the raw commands and the plan together, so both have to be named with
    // their change sets. Rows that leave the plan out accept a notice that brings it whole.
    const Fields commands{Field::rawStitches, Field::stitches};
    static const QList<Operation> table{
        {"editSelected", Design::outlines, {}, [](D& d) { d.editSelected([](EmbroideryShape& s) { s.offsetX += 1; }); }, shapes},
        {"moveLayer", Design::outlines, {}, [](D& d) { d.moveLayer(idOf(d, 0), 1); }, shapes},
        {"reorderLayer to the bottom", Design::outlines, {}, [](D& d) { d.reorderLayer(idOf(d, 4), idOf(d, 0)); }, shapes},
        {"reorderLayer to the top", Design::outlines, {}, [](D& d) { d.reorderLayer(idOf(d, 0), idOf(d, 4)); }, shapes},
        {"addCentred", Design::outlines, {}, [](D& d) { d.addCentred(square(0, 0, 4)); }, shapes},
        {"duplicateSelection", Design::outlines, {}, [](D& d) { d.duplicateSelection(); }, shapes},
        {"deleteSelection", Design::outlines, {}, [](D& d) { d.deleteSelection(); }, shapes},
        {"resizeSelected", Design::outlines, {}, [](D& d) { d.resizeSelected(45.0, std::nullopt, true); }, shapes},
        {"resize", Design::outlines, {}, [](D& d) { d.resize(120.0, std::nullopt, true); }, shapes},
        {"replaceWith", Design::outlines, {},
         [](D& d) { d.replaceWith({square(1, 1, 3), square(6, 1, 3)}, QByteArray("image"), QStringLiteral("art.png")); },
         shapes},
        {"addDrawnShape", Design::outlines, {}, [](D& d) { d.addDrawnShape({{0, 0}, {5, 0}, {5, 5}}, QStringLiteral("Drawn")); }, shapes},
        {"addDrawnEllipse", Design::outlines, {}, [](D& d) { d.addDrawnEllipse(QRectF(0, 0, 10, 6)); }, shapes},
        {"insertNode", Design::outlines, [](D& d) { selectOnly(d, 0); }, [](D& d) { d.insertNode({5, 0.2}, 1.0); }, shapes},
        {"deleteNode", Design::outlines, [](D& d) { selectOnly(d, 0); }, [](D& d) { d.deleteNode({idOf(d, 0), 0, 1}); }, shapes},
        {"nudge of an outline point", Design::outlines,
         [](D& d) {
             // The act is the same nudge call as in the next row; the selected point, number 2 of
             // B's first contour, is what makes it a different case.
             selectOnly(d, 1);
             d.setSelectedNode(OutlineNode{idOf(d, 1), 0, 2});
         },
         [](D& d) { d.nudge(0.5, -0.5); }, shapes},
        {"nudge of the selection", Design::outlines, {}, [](D& d) { d.nudge(2, 3); }, shapes},
        {"applyBezierContours", Design::outlines, [](D& d) { selectOnly(d, 0); },
         [](D& d) {
             // A rectangle 12 wide stands in for the square of 10, so the outline really differs.
             // No fingerprint is given, which leaves out the check for a change made meanwhile.
             d.applyBezierContours(BezierGeometry::fromPolygons({Contour{{0, 0}, {12, 0}, {12, 10}, {0, 10}}}), idOf(d, 0),
                                   std::nullopt);
         },
         shapes},
        {"alignSelection", Design::outlines, [](D& d) { d.setSelectedIDs({idOf(d, 0), idOf(d, 3)}); },
         [](D& d) { d.alignSelection(LayoutAlignment::top); }, shapes},
        {"distributeSelection", Design::outlines,
         [](D& d) { d.setSelectedIDs({idOf(d, 0), idOf(d, 1), idOf(d, 3)}); },
         [](D& d) { d.distributeSelection(LayoutAxis::horizontal); }, shapes},
        {"mirrorSelection", Design::outlines, {}, [](D& d) { d.mirrorSelection(true); }, shapes},
        {"rotateSelection", Design::outlines, {}, [](D& d) { d.rotateSelection(30); }, shapes},
        {"centerDesign", Design::outlines, {}, [](D& d) { d.centerDesign(); }, shapes},
        {"repeatSelection", Design::outlines, {}, [](D& d) { d.repeatSelection(2, 2, 1, 1); }, shapes},
        {"combineSelection", Design::outlines, {}, [](D& d) { d.combineSelection(); }, shapes},
        {"separateSelection", Design::outlines, [](D& d) { selectOnly(d, 3); }, [](D& d) { d.separateSelection(); }, shapes},
        {"convertToStitchEditing", Design::outlines, {}, [](D& d) { d.convertToStitchEditing(); }, shapes | commands},
        {"returnToOutlineEditing", Design::outlines, [](D& d) { d.convertToStitchEditing(); },
         [](D& d) { d.returnToOutlineEditing(); }, shapes | Field::rawStitches},
        {"resumeStitchEditing", Design::outlines,
         [](D& d) {
             // There is stitch work to resume once the document has been converted and taken back
             // to its outlines.
             d.convertToStitchEditing();
             d.returnToOutlineEditing();
         },
         [](D& d) { d.resumeStitchEditing(); }, shapes | commands},
        {"restoreRevision", Design::outlines,
         [](D& d) {
             // The revision is recorded first and then edited away from, in a shape's value and in
             // the layer order, so that restoring it has both to bring back.
             d.recordRevision(QStringLiteral("First"));
             d.editSelected([](EmbroideryShape& s) { s.offsetY += 4; });
             d.moveLayer(idOf(d, 2), -1);
         },
         [](D& d) { d.restoreRevision(d.revisions().first()); }, shapes},
        {"insertNeedleCommand of a trim", Design::stitches, {},
         [](D& d) { d.insertNeedleCommand(StitchCommand::trim, 8); }, commands},
        {"insertNeedleCommand of a colour change", Design::stitches, {},
         [](D& d) { d.insertNeedleCommand(StitchCommand::color, 5); }, commands},
        {"changeNeedleCommand", Design::stitches, {}, [](D& d) { d.changeNeedleCommand(6, StitchCommand::jump); }, commands},
        {"deleteNeedleCommand", Design::stitches, {}, [](D& d) { d.deleteNeedleCommand(16); }, commands},
        {"deleteNeedleCommand of the last stitch", Design::stitches, {}, [](D& d) { d.deleteNeedleCommand(31); }, commands},
        {"nudge of a needle command", Design::stitches, [](D& d) { d.inspectNeedleCommand(9); },
         [](D& d) { d.nudge(0.5, 0.25); }, commands},
        {"deleteSelection of a needle command", Design::stitches, [](D& d) { d.inspectNeedleCommand(3); },
         [](D& d) { d.deleteSelection(); }, commands},
        {"resize of needle commands", Design::stitches, {}, [](D& d) { d.resize(60.0, std::nullopt, true); }, commands},
        {"centerDesign of needle commands", Design::stitches, {}, [](D& d) { d.centerDesign(); }, commands},
        {"setRawThreadColor", Design::stitches, {}, [](D& d) { d.setRawThreadColor(QStringLiteral("#ABCDEF"), 1); }, {}},
        {"edit of the commands to none", Design::stitches, {},
         [](D& d) { d.edit([](D::Edit& e) { e.setRawStitches(std::nullopt); }); }, Field::rawStitches},
    };
    return table;
}

// Each operation, its undo and its redo: every change set the notice carries turns the content
// before into the content after.
TEST(ContentChange, EachOperationUndoAndRedoSayWhatTheyChanged)
{
    // Each row gets a document of its own, so no row depends on what an earlier one left behind.
    for (const Operation& operation : operations()) {
        SCOPED_TRACE(operation.name);
        std::unique_ptr<StitchDocument> document = makeDesign(operation.design);
        StitchDocument& d = *document;
        // Calling an empty std::function throws, so rows without a prepare have to be skipped
        // here.
        if (operation.prepare)
            operation.prepare(d);
        // Lets the notices of the preparation out, waits for its plan and lets out the plan's
        // notice too, so that none of them ends up in the first log.
        endTurn(d);
        ASSERT_TRUE(waitForPlan(d));
        endTurn(d);
        // Prepare may have taken steps of its own, so the depth is compared with this count rather
        // than with 0.
        const qsizetype steps = d.undoDepthUsed();
        // The order counts: undo needs the operation done before it, and redo needs the undo. Each
        // step takes its content and its log afresh, so undo is checked from the state the
        // operation left.
        for (const char* step : {"operation", "undo", "redo"}) {
            SCOPED_TRACE(step);
            const Content before(d);
            NoticeLog log(d);
            // Compared as std::string, because == between two char pointers would compare
            // addresses.
            if (step == std::string("operation"))
                operation.act(d);
            else if (step == std::string("undo"))
                d.undo();
            else
                d.redo();
            // The notice has to be out before the log is checked.
            endTurn(d);
            expectChangeSets(log, before, d, operation.parts);
            if (step == std::string("operation")) {
                // The operation applied: it took its step.
                EXPECT_EQ(d.undoDepthUsed(), steps + 1);
            }
        }
        // Lets the plan the steps set off come in before the document is destroyed at the end of
        // the round.
        ASSERT_TRUE(waitForPlan(d));
    }
}

// A change of one place among many names just that place: the layers list and the canvas act
// on it alone.
TEST(ContentChange, AOneObjectEditNamesOnlyThatObject)
{
    // Squares of side 2 at a distance of 3, so none touches another.
    QList<EmbroideryShape> many;
    for (int i = 0; i < 200; ++i)
        many << square(i * 3.0, 0, 2);
    std::unique_ptr<StitchDocument> document = outlineDocument(many);
    StitchDocument& d = *document;
    // The plan is of no interest here, and an empty one costs no time with 200 shapes.
    d.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{}; });
    endTurn(d);

    // The four numbers are the expected lengths of the lists in the shapes' change set.
    struct Case {
        const char* name;
        std::function<void(StitchDocument&)> act;
        qsizetype changed, moved, inserted, removed;
    };
    // The cases run one after another on the same document, so an index counts in the list the
    // earlier cases left: the delete takes it from 200 shapes to 199, the duplicate back to 200.
    const QList<Case> cases{
        {"a nudge", [](StitchDocument& s) { s.setSelectedIDs({idOf(s, 120)}); s.nudge(1, 0); }, 1, 0, 0, 0},
        {"a layer moved to the bottom", [](StitchDocument& s) { s.reorderLayer(idOf(s, 150), idOf(s, 0)); }, 0, 1, 0, 0},
        {"a layer moved up one", [](StitchDocument& s) { s.moveLayer(idOf(s, 40), 1); }, 0, 1, 0, 0},
        {"a shape deleted", [](StitchDocument& s) { s.setSelectedIDs({idOf(s, 7)}); s.deleteSelection(); }, 0, 0, 0, 1},
        {"a shape duplicated", [](StitchDocument& s) { s.setSelectedIDs({idOf(s, 9)}); s.duplicateSelection(); }, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Content before(d);
        NoticeLog log(d);
        c.act(d);
        endTurn(d);
        const Notice* notice = log.naming(Field::shapes);
        // Stops the test if there is no change set to read, as the lines below follow both
        // pointers.
        ASSERT_TRUE(notice && notice->change.shapes);
        const ContentChange::Shapes& change = *notice->change.shapes;
        EXPECT_EQ(change.changed.size(), c.changed);
        // Sending layer 150 to the bottom pushes 150 others up by one, yet one move is expected:
        // shapes that keep their order among themselves do not count as moved.
        EXPECT_EQ(change.moved.size(), c.moved);
        EXPECT_EQ(change.inserted.size(), c.inserted);
        EXPECT_EQ(change.removed.size(), c.removed);
        // The counts say how much was named; this says that it was the right places.
        expectShapeChange(change, before.shapes, d.shapes());
    }
}

// A whole new content comes marked whole, so its views take it whole: a design opened, a field
// assigned by its setter, a plan generated.
TEST(ContentChange, AWholeNewContentIsMarkedWhole)
{
    // Named lists the fields that must come whole; what happens to the others is not checked.
    struct Case {
        const char* name;
        Design design;
        std::function<void(StitchDocument&)> act;
        Fields named;
    };
    const QList<Case> cases{
        {"a project applied", Design::outlines,
         [](StitchDocument& d) {
             // Starts from the document's own project, so everything but the shapes and the
             // imported stitches stays as it was.
             ProjectFile project = d.projectFile(false);
             project.shapes = ShapeList{square(5, 5, 5)};
             project.importedStitches = QList<StitchPoint>{{0, 0, StitchCommand::stitch, 0}, {1, 1, StitchCommand::end, 0}};
             d.applyProject(project, false);
         },
         {Field::shapes, Field::rawStitches, Field::stitches}},
        {"an edit, then a project applied in the same notice", Design::outlines,
         [](StitchDocument& d) {
             // Holds the notices back until the lambda ends. The nudges before and after the
             // project could each give a change set, but with the project between them the shapes
             // have to come whole.
             const StitchDocument::ChangeBatch batch(&d);
             d.nudge(1, 0);
             ProjectFile project = d.projectFile(false);
             project.shapes = ShapeList{square(5, 5, 5)};
             d.applyProject(project, false);
             d.nudge(0, 1);
         },
         Field::shapes},
        {"a plan assigned", Design::outlines, [](StitchDocument& d) { assignOnly(d, Field::stitches); }, Field::stitches},
        {"a plan generated that changed most of the plan", Design::outlines,
         [](StitchDocument& d) {
             // With all shapes selected the shift reaches most of the plan's points, which is more
             // than a replaced stretch is meant to cover.
             QSet<QUuid> all;
             for (const EmbroideryShape& shape : d.shapes())
                 all.insert(shape.id);
             d.setSelectedIDs(all);
             d.editSelected([](EmbroideryShape& s) { s.offsetX += 1; });
             endTurn(d);
             // A failed ASSERT leaves just this lambda; the checks after the act still run.
             ASSERT_TRUE(waitForPlan(d));
         },
         Field::stitches},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<StitchDocument> document = makeDesign(c.design);
        StitchDocument& d = *document;
        // Sends out what building the design left pending, so that the log starts with the act.
        endTurn(d);
        NoticeLog log(d);
        c.act(d);
        endTurn(d);
        for (Field field : {Field::shapes, Field::rawStitches, Field::stitches}) {
            if (!c.named.contains(field))
                continue;
            // The last notice naming the field is the one that made it whole.
            const Notice* last = nullptr;
            // Keeps the last match instead of using naming(), which fails when several notices
            // name one field.
            for (const Notice& notice : log.notices)
                if (notice.fields.contains(field))
                    last = &notice;
            ASSERT_TRUE(last) << int(field);
            const bool known = field == Field::shapes ? last->change.shapes.has_value()
                : field == Field::rawStitches       ? last->change.rawStitches.has_value()
                                                    : last->change.stitches.has_value();
            // A whole mark beside a change set would leave a view two answers, so the part has to
            // be absent.
            EXPECT_FALSE(known) << int(field);
            EXPECT_TRUE(last->change.isWhole(field)) << int(field);
        }
    }
}

// A plan generated for an edit is the plan before with the stretch the edit changed replaced:
// its notice names that stretch, it shares the rest of its chunks with the plan before, and a
// run that gives the plan in force again changes nothing. Where most of the plan changed it
// comes whole (above).
TEST(ContentChange, AGeneratedPlanNamesTheStretchItReplaced)
{
    // Squares of four points each (the stand-in engine's plan: one stitch per point), 1,500 of
    // them, so that the plan takes two chunks.
    QList<EmbroideryShape> shapes;
    // Rows of 40 squares of side 3, 5 apart. Shape k gives the commands 4k to 4k + 3, which is
    // where the numbers below come from.
    for (int i = 0; i < 1500; ++i)
        shapes.append(square(5 * (i % 40), 5 * (i / 40), 3));
    // Named is the one range the notice must carry, or nothing where no notice may come.
    struct Case {
        const char* name;
        qsizetype shape; // the shape moved, or -1: the plan generated again as it is
        std::optional<StitchReplacement> named;
    };
    // Shape 700 starts at 4 x 700 = 2800 and the last one at 4 x 1499 = 5996, which ends the plan
    // at 6000. The first and the last case put the stretch at either end of the plan.
    const QList<Case> cases{
        {"the first shape moved", 0, StitchReplacement{0, 4, 4}},
        {"a shape in the middle moved", 700, StitchReplacement{2800, 4, 4}},
        {"the last shape moved", 1499, StitchReplacement{5996, 4, 4}},
        {"generated again unchanged", -1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = outlineDocument(shapes);
        StitchDocument& d = *document;
        d.setGenerator(pointPlan);
        d.regenerate();
        ASSERT_TRUE(waitForPlan(d));
        endTurn(d);
        const Content before(d);
        // Kept beside the content because the checks below ask which chunks are shared, and a
        // plain list cannot tell.
        const StitchList plan = d.stitches();
        ASSERT_EQ(plan.size(), 6000);
        NoticeLog log(d);
        if (c.shape >= 0) {
            d.setSelectedIDs({d.shapes()[c.shape].id});
            // A shift in y alters all four points of the shape, so the stretch is exactly four
            // commands long with no equal command at its ends to trim off.
            d.editSelected([](EmbroideryShape& s) { s.offsetY += 1; });
        } else {
            // The shapes are untouched, so this run gives the same 6,000 commands again.
            d.regenerate();
        }
        endTurn(d);
        ASSERT_TRUE(waitForPlan(d));
        endTurn(d);
        // However the plan was put together, it must equal a full run over the shapes as they are
        // now.
        EXPECT_EQ(d.stitches().toList(), pointPlan(d.shapes().toList()));
        const Notice* notice = log.naming(Field::stitches);
        // Equal commands are not enough for this case: no notice may go out, and the list must
        // still be the one from before.
        if (!c.named) {
            EXPECT_FALSE(notice) << "a plan the same as the one in force was published";
            EXPECT_TRUE(d.stitches().isSharedWith(plan));
            continue;
        }
        ASSERT_TRUE(notice);
        ASSERT_TRUE(notice->change.stitches.has_value());
        // Exactly one range, so neither a wider stretch nor the same stretch in pieces will do.
        EXPECT_EQ(notice->change.stitches->ranges, QList<StitchReplacement>{*c.named});
        expectChangeSets(log, before, d, Field::stitches);
        // The chunks the stretch lies outside of are the plan's before.
        for (qsizetype k = 0; k < plan.chunkCount(); ++k) {
            // Two half-open stretches overlap when each starts before the other ends. For the
            // first shape the stretch is 0 to 4, so the chunk at 0 is touched and the next one,
            // starting beyond 4, is not. Four commands go and four come, so chunk k stays at place
            // k.
            const bool touched = plan.chunkStart(k) < c.named->beforeEnd()
                && c.named->start < plan.chunkStart(k) + qsizetype(plan.chunk(k).size());
            if (!touched) {
                EXPECT_EQ(d.stitches().chunkIdentity(k), plan.chunkIdentity(k)) << k;
            }
        }
        // The measures follow the stretch as a fresh measure of the plan gives them.
        auto fresh = outlineDocument(d.shapes().toList());
        fresh->setGenerator(pointPlan);
        fresh->regenerate();
        ASSERT_TRUE(waitForPlan(*fresh));
        EXPECT_EQ(d.stitchCount(), fresh->stitchCount());
        EXPECT_EQ(d.trimCount(), fresh->trimCount());
    }
}

// The same with the stitch engine, whose plan comes in pieces (each shape's commands, the
// colour changes between thread blocks, the end): the plan is the engine's plan of the shapes
// and its notice names the stretch replaced, also where a colour change goes. (A colour change
// that numbers every later thread block anew changes the rest of the plan: it comes whole.)
TEST(ContentChange, TheEnginesPlanForAnEditNamesTheStretchItReplaced)
{
    // The colours go round by index, so shapes 0 and 1 share a thread block, 2 and 3 have one
    // each, and so on. Shape 39 falls on the last colour, as 39 % 4 is 3, and shape 38 on the
    // green before it.
    const QStringList colours{QStringLiteral("#C8102E"), QStringLiteral("#C8102E"), QStringLiteral("#1B5E20"),
                              QStringLiteral("#0D47A1")};
    QList<EmbroideryShape> shapes;
    for (int i = 0; i < 40; ++i)
        shapes.append(square(6 * (i % 8), 6 * (i / 8), 4, colours[i % colours.size()]));
    struct Case {
        const char* name;
        std::function<void(StitchDocument&)> act;
    };
    // Makes the act for one index. The index is captured by value because the act is called after
    // this helper has returned.
    const auto moving = [](qsizetype index) {
        return [index](StitchDocument& d) {
            d.setSelectedIDs({d.shapes()[index].id});
            d.editSelected([](EmbroideryShape& s) { s.offsetY += 0.5; });
        };
    };
    const QList<Case> cases{
        {"the first shape moved", moving(0)},
        {"a shape in the middle moved", moving(21)},
        {"the last shape moved", moving(39)},
        {"the last shape's colour changed to its neighbour's, so the last colour change goes",
         [](StitchDocument& d) {
             // Green is the colour of shape 38, so the last two shapes become one block. No block
             // follows, so the colour change disappears without any later one being numbered anew.
             d.setSelectedIDs({d.shapes()[39].id});
             d.editSelected([](EmbroideryShape& s) { s.colorHex = QStringLiteral("#1B5E20"); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No generator is set here, so the plan is the document's own; the ASSERT below makes sure
        // that it is the engine's before anything is edited.
        auto document = outlineDocument(shapes);
        StitchDocument& d = *document;
        endTurn(d);
        const Content before(d);
        ASSERT_EQ(before.stitches, EmbroideryEngine::generate(d.shapes().toList()));
        NoticeLog log(d);
        c.act(d);
        endTurn(d);
        ASSERT_TRUE(waitForPlan(d));
        endTurn(d);
        // The edited plan has to match what the engine gives for all the shapes at once, colour
        // changes and end included.
        EXPECT_EQ(d.stitches().toList(), EmbroideryEngine::generate(d.shapes().toList()));
        const Notice* notice = log.naming(Field::stitches);
        ASSERT_TRUE(notice);
        // A plan marked whole would also be a correct plan, so the change set is asked for
        // outright.
        ASSERT_TRUE(notice->change.stitches.has_value()) << "the plan came whole";
        expectChangeSets(log, before, d, Field::stitches);
    }
}

// Several edits in one notice compose: the one change set leads from the content the notice
// started from to the content it ends with, whatever the edits undo or move of each other.
TEST(ContentChange, EditsInOneNoticeComposeIntoOneChangeSet)
{
    using D = StitchDocument;
    const Fields shapes = Field::shapes;
    const Fields commands{Field::rawStitches, Field::stitches};
    // Uses the same rows as the operations table, but each act makes several edits that share one
    // notice. Indices inside an act count in the list its earlier edits left.
    const QList<Operation> batches{
        {"two nudges", Design::outlines, {}, [](D& d) { d.nudge(1, 0); d.nudge(0, 1); }, shapes},
        {"a nudge and its undo", Design::outlines, {}, [](D& d) { d.nudge(1, 0); d.undo(); }, shapes},
        {"a shape added, then moved to the bottom", Design::outlines, {},
         [](D& d) {
             // The new shape has no place before, so the one change set has to call it inserted at
             // its final place; a move that starts from a place it held halfway would fail the
             // check.
             d.addCentred(square(0, 0, 4));
             d.reorderLayer(idOf(d, d.shapes().size() - 1), idOf(d, 0));
         },
         shapes},
        {"a shape deleted, another changed, a layer moved", Design::outlines, {},
         [](D& d) {
             // With A and B gone, index 1 is now D and index 0 is L.
             d.deleteSelection();
             selectOnly(d, 1);
             d.editSelected([](EmbroideryShape& s) { s.name = QStringLiteral("Renamed"); });
             d.moveLayer(idOf(d, 0), 1);
         },
         shapes},
        {"two needle edits far apart", Design::stitches, {},
         [](D& d) {
             // The index 25 counts in the list that already holds the trim, while the composed
             // ranges have to fit the list from before both edits.
             d.insertNeedleCommand(StitchCommand::trim, 4);
             d.deleteNeedleCommand(25);
         },
         commands},
        {"a needle command inserted, then deleted again", Design::stitches, {},
         [](D& d) {
             // The check rebuilds the content and compares it, so it does not ask that the two
             // edits cancel to no range at all.
             d.insertNeedleCommand(StitchCommand::trim, 8);
             d.deleteNeedleCommand(8);
         },
         commands},
        {"needle edits that overlap", Design::stitches, [](D& d) { d.inspectNeedleCommand(9); },
         [](D& d) {
             // The first three edits meet around command 9, so their ranges have to be merged. The
             // last one lies ahead of them at 3, so the composed ranges cannot simply follow the
             // order of the edits.
             d.nudge(0.5, 0.25);
             d.deleteNeedleCommand(10);
             d.insertNeedleCommand(StitchCommand::trim, 9);
             d.changeNeedleCommand(3, StitchCommand::jump);
         },
         commands},
        {"a needle edit, its undo and redo, and another", Design::stitches, {},
         [](D& d) {
             // The deleted command is the colour change between the two blocks; it goes, returns
             // and goes again before another is put in ahead of it.
             d.deleteNeedleCommand(16);
             d.undo();
             d.redo();
             d.insertNeedleCommand(StitchCommand::color, 5);
         },
         commands},
    };
    for (const Operation& batch : batches) {
        SCOPED_TRACE(batch.name);
        std::unique_ptr<StitchDocument> document = makeDesign(batch.design);
        StitchDocument& d = *document;
        if (batch.prepare)
            batch.prepare(d);
        endTurn(d);
        ASSERT_TRUE(waitForPlan(d));
        endTurn(d);
        const Content before(d);
        NoticeLog log(d);
        {
            // Needs a name to live until the block ends. A nameless one would end in its own
            // statement, and each edit would go out by itself.
            const StitchDocument::ChangeBatch one(&d);
            batch.act(d);
        }
        // The notice goes out as the batch closes, with no endTurn between. One is expected even
        // for a nudge and its undo.
        ASSERT_EQ(log.notices.size(), 1);
        expectChangeSets(log, before, d, batch.parts);
        ASSERT_TRUE(waitForPlan(d));
    }
}

// Random batches of random edits, undos and redos: each notice's change set turns the content
// it started from into the content it ends with.
TEST(ContentChange, RandomBatchesOfEditsRebuildTheContentAfter)
{
    using D = StitchDocument;
    // Each edit draws its own numbers and has to cope with whatever the earlier rounds left.
    const QList<std::function<void(D&, std::mt19937&)>> outlineEdits{
        [](D& d, std::mt19937& random) {
            // Without a shape the draw would be a remainder by 0, which is undefined.
            if (!d.shapes().isEmpty())
                selectOnly(d, qsizetype(random() % quint32(d.shapes().size())));
            // Between -2 and 2 across and always 1 down, so the nudge is never by nothing.
            d.nudge(double(random() % 5) - 2, 1);
        },
        [](D& d, std::mt19937& random) {
            // With one shape alone there is no other layer to pass.
            if (d.shapes().size() > 1)
                d.moveLayer(idOf(d, qsizetype(random() % quint32(d.shapes().size()))), random() % 2 ? 1 : -1);
        },
        [](D& d, std::mt19937& random) {
            // The two draws may give the same layer, so a layer dropped on itself is tried too.
            if (d.shapes().size() > 1)
                d.reorderLayer(idOf(d, qsizetype(random() % quint32(d.shapes().size()))),
                               idOf(d, qsizetype(random() % quint32(d.shapes().size()))));
        },
        [](D& d, std::mt19937& random) { d.addCentred(square(double(random() % 20), 0, 3)); },
        [](D& d, std::mt19937& random) {
            // Deletes just while more than three shapes are there, so this edit does not empty the
            // document and the others keep something to work on.
            if (d.shapes().size() > 3) {
                selectOnly(d, qsizetype(random() % quint32(d.shapes().size())));
                d.deleteSelection();
            }
        },
        [](D& d, std::mt19937& random) {
            if (!d.shapes().isEmpty()) {
                selectOnly(d, qsizetype(random() % quint32(d.shapes().size())));
                d.duplicateSelection();
            }
        },
        [](D& d, std::mt19937&) { d.undo(); },
        [](D& d, std::mt19937&) { d.redo(); },
    };
    // The indices run from 1 to size - 2, which leaves the first and the last command alone: for
    // the plan of 33 that is 1 to 31, with the end at 32.
    const QList<std::function<void(D&, std::mt19937&)>> needleEdits{
        [](D& d, std::mt19937& random) {
            d.insertNeedleCommand(random() % 2 ? StitchCommand::trim : StitchCommand::color,
                                  1 + qsizetype(random() % quint32(d.stitches().size() - 2)));
        },
        [](D& d, std::mt19937& random) {
            // Keeps the list from shrinking too far. The other edits take a remainder by size - 2,
            // so the list has to stay longer than two.
            if (d.stitches().size() > 12)
                d.deleteNeedleCommand(1 + qsizetype(random() % quint32(d.stitches().size() - 2)));
        },
        [](D& d, std::mt19937& random) {
            d.changeNeedleCommand(1 + qsizetype(random() % quint32(d.stitches().size() - 2)),
                                  random() % 2 ? StitchCommand::jump : StitchCommand::stitch);
        },
        [](D& d, std::mt19937& random) {
            // Inspecting the command is what makes the nudge after it act on that command.
            d.inspectNeedleCommand(1 + qsizetype(random() % quint32(d.stitches().size() - 2)));
            d.nudge(0.25, -0.5);
        },
        [](D& d, std::mt19937&) { d.undo(); },
        [](D& d, std::mt19937&) { d.redo(); },
    };
    for (const Design design : {Design::outlines, Design::stitches}) {
        SCOPED_TRACE(design == Design::outlines ? "outlines" : "needle commands");
        const auto& edits = design == Design::outlines ? outlineEdits : needleEdits;
        // Outlines ask just for the shapes' change set, as their plan may come whole; needle
        // commands ask for both lists.
        const Fields parts = design == Design::outlines ? Fields(Field::shapes) : Fields{Field::rawStitches, Field::stitches};
        std::unique_ptr<StitchDocument> document = makeDesign(design);
        StitchDocument& d = *document;
        // The plan of the outlines is left to come whenever it is ready: it comes whole.
        d.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); });
        // A fixed seed, so a failing round can be run again. The rounds go on with one document
        // and one sequence, which lets an undo reach back into earlier rounds.
        std::mt19937 random(29);
        for (int round = 0; round < 1000; ++round) {
            SCOPED_TRACE(round);
            // Lets out anything still pending from the round before, so that the log holds this
            // batch alone.
            endTurn(d);
            const Content before(d);
            NoticeLog log(d);
            {
                const StitchDocument::ChangeBatch one(&d);
                // The number of edits, 1 to 4, is drawn once, when the loop starts.
                for (quint32 k = 0, n = 1 + random() % 4; k < n; ++k)
                    edits[qsizetype(random() % quint32(edits.size()))](d, random);
            }
            // None is fine as well: a batch may change nothing, such as a redo with nothing to
            // redo.
            ASSERT_LE(log.notices.size(), 1);
            expectChangeSets(log, before, d, parts);
            // Stops at the first round that fails. The rounds build on each other, so going on
            // would bury the one that matters under hundreds more.
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

// An operation whose content comes out equal still leaves the selection it asks for, named in
// its notice, with no undo step and no dirty flag.
TEST(ContentChange, AnOperationThatChangesNoContentStillAppliesItsSelection)
{
    struct Case {
        const char* name;
        std::function<void(StitchDocument&)> select;
        std::function<void(StitchDocument&)> act;
    };
    // Two ways to ask for nothing: index 2 is L, which is locked, and a fresh identifier belongs
    // to no shape.
    const QList<Case> cases{
        {"delete of a locked shape alone", [](StitchDocument& d) { selectOnly(d, 2); },
         [](StitchDocument& d) { d.deleteSelection(); }},
        {"duplicate of an identifier of no shape", [](StitchDocument& d) { d.setSelectedIDs({QUuid::createUuid()}); },
         [](StitchDocument& d) { d.duplicateSelection(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<StitchDocument> document = makeDesign(Design::outlines);
        StitchDocument& d = *document;
        c.select(d);
        // Cleared before the act, so a dirty flag found afterwards can come from nothing but the
        // act.
        d.setIsDirty(false);
        endTurn(d);
        const ShapeList before = d.shapes();
        NoticeLog log(d);
        c.act(d);
        endTurn(d);
        EXPECT_TRUE(d.selectedIDs().isEmpty());
        // The list has to be the same one, not an equal copy put in its place.
        EXPECT_TRUE(d.shapes().isSharedWith(before));
        // Compared with 0 outright, because neither making the design nor selecting takes a step.
        EXPECT_EQ(d.undoDepthUsed(), 0);
        EXPECT_FALSE(d.isDirty());
        // With the shapes unchanged there is no reason to make the plan again.
        EXPECT_FALSE(d.isGenerating());
        // One notice for the selection, and an ASSERT because the lines below read the first
        // entry.
        ASSERT_EQ(log.notices.size(), 1);
        EXPECT_TRUE(log.notices[0].fields.contains(Field::selectedIDs));
        // Of the fields that count as saved none may be named, which goes with the dirty flag
        // staying off.
        EXPECT_FALSE(log.notices[0].fields.intersects(StitchDocument::savedFields()));
    }
}

} // namespace content_change_tests
