/*
 * Checks how applyBezierContours stores edited curves on a shape and when it turns them down. Most
 * cases build a document, take contours from curvesOf, pass them through commitError and compare
 * the returned sentence, which is empty once the commit is stored. They then look at what the
 * document holds: shapes, selection, undo depth. The optional fingerprint is how an editor proves
 * that the shape is still the one it opened; without it that check is skipped.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "EditingTestSupport.h"
#include "Model/BezierGeometry.h"
#include "Platform/Core/UserFacingError.h"

using namespace EditingTestSupport;

namespace {

// Shared by four refusals below: a locked shape, a hidden one, an identifier the document does not
// hold, and a document of stitches.
const QString selectMessage = QStringLiteral("Select an unlocked visible outline before editing curves.");
const QString changedMessage = QStringLiteral(
    "This object changed while its curve editor was open. Close and reopen the editor to keep those changes.");

// The sentence a refused commit reports, or nothing once it is stored. A refusal returns
// false and reports exactly one sentence; a stored commit reports none.
QString commitError(StitchDocument& doc, const QList<BezierContour>& contours, const QUuid& id,
                    const std::optional<QString>& fingerprint = std::nullopt)
{
    // The spy has to exist before the commit, since it records just the signals sent while it
    // lives.
    QSignalSpy refusals(&doc, &StitchDocument::editRefused);
    const bool applied = doc.applyBezierContours(contours, id, fingerprint);
    EXPECT_EQ(refusals.size(), applied ? 0 : 1);
    // The isEmpty test keeps first() off an empty list: a failed EXPECT lets the function run on,
    // so a refusal that sent no signal still gets here.
    return applied || refusals.isEmpty() ? QString() : refusals.first().first().toString();
}

SatinColumn rails()
{
    SatinSection section;
    section.left = {{0, 0}, {0, 10}};
    section.right = {{2, 0}, {2, 10}};
    return SatinColumn{{section}};
}

// Gives the outline as it lies on the canvas, placement already worked into the points, whether
// the shape holds curves or polygons.
QList<BezierContour> curvesOf(const EmbroideryShape& shape)
{
    return shape.bezierContours ? *shape.transformedBezierContours()
                                : BezierGeometry::fromPolygons(shape.validatedTransformedContours());
}

} // namespace

TEST(BezierCommit, RefusesShapesThatCannotBeEdited)
{
    EmbroideryShape locked = square(0, 0, 10);
    locked.locked = true;
    EmbroideryShape hidden = square(20, 0, 10);
    hidden.visible = false;
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {locked, hidden});
    EXPECT_EQ(commitError(doc, curvesOf(locked), locked.id), selectMessage);
    EXPECT_EQ(commitError(doc, curvesOf(hidden), hidden.id), selectMessage);
    EXPECT_EQ(commitError(doc, curvesOf(hidden), QUuid::createUuid()), selectMessage);

    // This document holds stitches, so the identifier of the locked square finds no shape to edit
    // in it.
    auto stitches = stitchDocument({{0, 0, StitchCommand::stitch, 0}, {0, 0, StitchCommand::end, 0}});
    EXPECT_EQ(commitError(*stitches, curvesOf(locked), locked.id), selectMessage);
    EXPECT_FALSE(doc.canUndo());
}

TEST(BezierCommit, AShapeChangedMeanwhileIsRefusedUnlessNoCheckIsAsked)
{
    EmbroideryShape shape = square(0, 0, 10);
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {shape});
    // Taken before the nudge below, as an editor would on opening; taken later it would match the
    // moved shape.
    const QString opened = ProjectFingerprint::outlines({shape});
    const QList<BezierContour> edited = curvesOf(shape);

    doc.setSelectedIDs({shape.id});
    doc.nudge(3, 0); // moved on the canvas while the editor was open
    // Compared with itself after the refusal, because the nudge has already put a step on the
    // stack.
    const qsizetype depth = doc.undoDepthUsed();
    EXPECT_EQ(commitError(doc, edited, shape.id, opened), changedMessage);
    EXPECT_EQ(doc.undoDepthUsed(), depth);

    // The same curves without a fingerprint are stored. They were taken before the nudge, so the
    // outline starts at 0 again and the offset of 3 is gone.
    EXPECT_EQ(commitError(doc, edited, shape.id), QString());
    EXPECT_EQ(doc.shapes().first().offsetX, 0.0);
    EXPECT_EQ(BezierGeometry::bounds(*doc.shapes().first().bezierContours).minX, 0.0);
}

TEST(BezierCommit, AnInvalidOutlineFingerprintNeverMatches)
{
    EmbroideryShape broken = square(0, 0, 10);
    broken.offsetX = qQNaN();
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {broken});
    // Both sides of the comparison would be the same invalid mark here, so a plain string
    // comparison would accept the commit.
    const QString opened = ProjectFingerprint::outlines({broken});
    ASSERT_EQ(opened, QString(ProjectFingerprint::invalid));
    EXPECT_EQ(commitError(doc, curvesOf(square(0, 0, 10)), broken.id, opened), changedMessage);
}

TEST(BezierCommit, ARotatedShapeKeepsItsOutlineWithIdentityPlacement)
{
    EmbroideryShape shape = square(0, 0, 10);
    shape.bezierContours = BezierGeometry::fromPolygons(shape.polygonContours);
    shape.rotation = 30;
    shape.scaleY = 2;
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {shape});
    // These points already carry the rotation of 30 and the scale of 2. Left on the shape, the
    // placement would be applied to them a second time, hence the identity values expected below.
    const QList<BezierContour> placed = *shape.transformedBezierContours();
    ASSERT_EQ(commitError(doc, placed, shape.id, ProjectFingerprint::outlines({shape})), QString());
    const EmbroideryShape& result = doc.shapes().first();
    EXPECT_EQ(result.rotation, 0.0);
    EXPECT_EQ(result.scaleY, 1.0);
    EXPECT_EQ(*result.bezierContours, placed);
    EXPECT_TRUE(result.polygonContours.isEmpty());
    EXPECT_EQ(doc.selectedIDs(), QSet<QUuid>{shape.id});
    EXPECT_EQ(doc.undoDepthUsed(), 1);
}

TEST(BezierCommit, SatinRailsSurviveOnlyAnIdenticalOutline)
{
    EmbroideryShape shape = square(0, 0, 10);
    shape.bezierContours = BezierGeometry::fromPolygons(shape.polygonContours);
    shape.satinColumn = rails();
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {shape});

    QList<BezierContour> same = *shape.bezierContours;
    same.first().id = QUuid::createUuid(); // identifiers are not geometry
    ASSERT_EQ(commitError(doc, same, shape.id), QString());
    EXPECT_TRUE(doc.shapes().first().satinColumn);

    QList<BezierContour> moved = same;
    // One anchor moved is a new outline, and the rails that were laid for the old one go with it.
    BezierGeometry::moveAnchor(moved.first().nodes[2], {12, 10});
    ASSERT_EQ(commitError(doc, moved, shape.id), QString());
    EXPECT_FALSE(doc.shapes().first().satinColumn);
}

TEST(BezierCommit, AFailedPreflightChangesNothing)
{
    EmbroideryShape shape = square(0, 0, 10);
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {shape});
    const QSet<QUuid> selection;
    doc.setSelectedIDs(selection);
    // 2,500 mm wide, over the limit of 2,000 mm, though the curves themselves are well formed.
    const QList<BezierContour> huge = BezierGeometry::fromPolygons({{{0, 0}, {2500, 0}, {2500, 10}, {0, 10}}});
    EXPECT_EQ(commitError(doc, huge, shape.id),
              QStringLiteral("An object exceeds the 2,000 mm design limit. Reduce its dimensions to generate stitches."));
    EXPECT_FALSE(doc.canUndo());
    EXPECT_EQ(doc.selectedIDs(), selection);
    EXPECT_FALSE(doc.shapes().first().bezierContours);
}

TEST(BezierCommit, CurvesThatCannotBeFlattenedAreRefusedWithTheirSentence)
{
    EmbroideryShape shape = square(0, 0, 10);
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {shape});
    QList<BezierContour> twice = curvesOf(shape);
    twice.append(twice.first()); // the same contour identifier twice
    const std::vector<std::pair<QList<BezierContour>, QString>> cases{
        {{}, QStringLiteral("A curve object must have between 1 and 5,000 closed contours.")},
        {twice, QStringLiteral("The curve object contains duplicate contour identifiers.")},
    };
    // Neither case may leave a trace, so both can run on the one document in turn.
    for (const auto& [contours, message] : cases) {
        EXPECT_EQ(commitError(doc, contours, shape.id), message);
        EXPECT_FALSE(doc.canUndo());
        EXPECT_FALSE(doc.isDirty());
        EXPECT_EQ(doc.shapes().first().polygonContours, shape.polygonContours);
    }
}
