/*
 * Exercises ProductionCorrection::propose, which takes outlines, a needle plan, a flag for edited
 * or imported needle commands, machine settings, an export policy and a flag asking for hoop
 * fitting. The plan is mostly written by hand and need not match the outlines, which lets a test
 * steer the measured stitches and the regenerated ones apart. A refusal stands alone in the notes;
 * otherwise a note on fitting comes first, then one on spacing or on finding no improvement, and
 * the trims note closes the list. The last test passes hand-made proposals to
 * applyProductionCorrection and watches the document's state and undo depth.
 */
#include <gtest/gtest.h>

#include "ProductionTestSupport.h"
#include "Document/StitchDocument.h"
#include "Platform/Core/Cancellation.h"
#include "Engine/EmbroideryEngine.h"
#include "Production/ProductionCorrection.h"

using namespace ProductionTestSupport;
using ProductionCorrection::Proposal;

namespace {

// These texts are compared whole and as ordered lists, so a change of wording, punctuation or note
// order in the production code fails the tests below.
const QString noImprovement = QStringLiteral("No safe automatic improvement found. Inspect overlaps, disconnected islands and "
                                             "small details manually.");
const QString trimsRemain = QStringLiteral("Necessary trims and short tie stitches remain. Remaining warnings still require "
                                           "review and a sew-out.");
const QString fitRejected = QStringLiteral("Automatic hoop fitting did not pass export validation. Choose a larger hoop or "
                                           "adjust the design manually.");
const QString fitSkipped = QStringLiteral("Hoop fitting skipped: unlock the locked layers to resize the complete design "
                                          "together.");

// Corner 0 is the minimum corner and corner 2 the maximum one. The fitting tests index the contour
// by these positions, so the order of the points must stay.
EmbroideryShape rectangle(double minX, double minY, double maxX, double maxY, StitchType type = StitchType::fill)
{
    EmbroideryShape s;
    s.name = QStringLiteral("Rect");
    s.polygonContours = {{{minX, minY}, {maxX, minY}, {maxX, maxY}, {minX, maxY}}};
    s.stitchType = type;
    return s;
}

// Needle points spanning exactly the box, reached by jumps.
QList<StitchPoint> spanning(double minX, double minY, double maxX, double maxY)
{
    // The first jump lies 1 mm outside the box on purpose: only the needle points span it. For the
    // box from -145 to 155 the centre is 5, but counting the jump at -146 would make it 4.5.
    return {J(minX - 1, minY), S(minX, minY), S(minX + 1, minY), J(maxX - 1, maxY), S(maxX, maxY), E(maxX, maxY)};
}

} // namespace

TEST(ProductionCorrection, RefusalsAreTheOnlyNote)
{
    MachineSettings broken;
    // A negative hoop width makes the settings invalid. The refusal comes before anything is
    // measured, so both stitch counts are 0 although the plan has needle points, and the plan is
    // still handed back at full length.
    broken.hoopWidth = -1;
    const QList<EmbroideryShape> shapes{rectangle(-10, -10, 10, 10)};
    const QList<StitchPoint> plan = spanning(-10, -10, 10, 10);

    const Proposal invalid = ProductionCorrection::propose(shapes, plan, false, broken, ExportPolicy{}, true);
    EXPECT_EQ(invalid.notes, QStringList{QStringLiteral("Correct invalid machine settings or incomplete stitch data manually first.")});
    EXPECT_EQ(invalid.before.stitchCount, 0);
    EXPECT_EQ(invalid.after.stitchCount, 0);
    EXPECT_EQ(invalid.stitches.size(), plan.size());
    EXPECT_FALSE(invalid.changed);

    // The outlines, plan and settings are valid here, so the third argument alone causes the
    // refusal. The next call differs only in having no outlines, which selects the other wording.
    const Proposal raw = ProductionCorrection::propose(shapes, plan, true, MachineSettings{}, ExportPolicy{}, true);
    ASSERT_EQ(raw.notes.size(), 1);
    EXPECT_TRUE(raw.notes[0].startsWith(QStringLiteral("This file contains edited or imported needle commands.")));
    // An opened machine file has no outlines: it is not told to restore any.
    const Proposal opened = ProductionCorrection::propose({}, plan, true, MachineSettings{}, ExportPolicy{}, true);
    ASSERT_EQ(opened.notes.size(), 1);
    EXPECT_TRUE(opened.notes[0].startsWith(QStringLiteral("This design is made of imported needle commands and has no outlines")));
    EXPECT_FALSE(opened.notes[0].contains(QStringLiteral("Restore editable outlines")));
    EXPECT_FALSE(opened.changed);
    EXPECT_EQ(opened.stitches, plan);

    const EmbroideryShape bad = rectangle(-1500, -10, 1500, 10); // beyond the 2,000 mm object limit
    // The plan is small and valid, so this refusal comes from checking the outlines themselves:
    // the rectangle is 3,000 mm wide.
    const Proposal outlines = ProductionCorrection::propose({bad}, plan, false, MachineSettings{}, ExportPolicy{}, true);
    EXPECT_EQ(outlines.notes, QStringList{QStringLiteral("Repair invalid outlines before automatic correction.")});
}

TEST(ProductionCorrection, NothingToDoGivesTwoNotes)
{
    // With fitting not asked for and a plan of only a few needle points, neither correction has
    // anything to do. The scale then stays at 1 and the before and after counts agree.
    const Proposal p = ProductionCorrection::propose({rectangle(-10, -10, 10, 10)}, spanning(-10, -10, 10, 10), false,
                                                     MachineSettings{}, ExportPolicy{}, false);
    EXPECT_EQ(p.notes, (QStringList{noImprovement, trimsRemain}));
    EXPECT_FALSE(p.changed);
    EXPECT_EQ(p.scale, 1.0);
    EXPECT_EQ(p.after.stitchCount, p.before.stitchCount);
}

TEST(ProductionCorrection, FittingArithmetic)
{
    struct Case {
        const char* what;
        ExportPolicy policy;
        double scale;
    };
    // The hoop leaves 310 - 2 * 3 = 304 mm by 180 - 2 * 3 = 174 mm, so 300 x 100 mm needs no
    // shrinking and is only moved. A width limit of 250 mm is aimed at 1 mm below, giving 249 /
    // 300 = 0.83.
    const QList<Case> cases{{"moved only", ExportPolicy{}, 1.0}, {"width limit", ExportPolicy{250.0, std::nullopt}, 249.0 / 300.0}};
    for (const Case& c : cases) {
        // A 300 x 100 mm design centred at (5, 0) in a 310 x 180 mm hoop with a 3 mm margin.
        const Proposal p = ProductionCorrection::propose({rectangle(-145, -50, 155, 50)}, spanning(-145, -50, 155, 50), false,
                                                         MachineSettings{}, c.policy, true);
        ASSERT_TRUE(p.changed) << c.what << " " << p.notes.join(QLatin1Char('|')).toStdString();
        EXPECT_NEAR(p.scale, c.scale, 1e-12) << c.what;
        EXPECT_EQ(p.center, (Point2D{5, 0})) << c.what;
        ASSERT_EQ(p.notes.size(), 2) << c.what;
        EXPECT_TRUE(p.notes[0].startsWith(QStringLiteral("Centered and proportionally fitted to "))) << c.what;
        EXPECT_TRUE(p.notes[0].endsWith(QStringLiteral(" in. Stitch spacing is regenerated at physical size."))) << c.what;
        EXPECT_EQ(p.notes[1], trimsRemain);
        // Each corner is moved by the centre and then scaled about the origin. At 0.83 the left
        // edge becomes (-145 - 5) * 0.83 = -124.5 and the top 50 * 0.83 = 41.5.
        const Contour& fitted = p.shapes[0].polygonContours[0];
        EXPECT_NEAR(fitted[0].x, -150 * c.scale, 1e-9) << c.what;
        EXPECT_NEAR(fitted[2].x, 150 * c.scale, 1e-9) << c.what;
        EXPECT_NEAR(fitted[2].y, 50 * c.scale, 1e-9) << c.what;
        EXPECT_FALSE(p.stitches.isEmpty());
    }
}

TEST(ProductionCorrection, FittingCarriesPlacementAndHiddenLayers)
{
    // This design is far smaller than the hoop, so being off centre is enough to trigger fitting,
    // at scale 1.
    EmbroideryShape placed = rectangle(0, 0, 20, 10);
    placed.offsetX = 40; // placed at (40, 0)-(60, 10)
    EmbroideryShape hidden = rectangle(40, 0, 50, 5);
    hidden.visible = false;
    hidden.locked = true; // a hidden locked layer does not stop the fitting
    const Proposal p = ProductionCorrection::propose({placed, hidden}, spanning(40, 0, 60, 10), false, MachineSettings{},
                                                     ExportPolicy{}, true);
    ASSERT_TRUE(p.changed) << p.notes.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(p.center, (Point2D{50, 5}));
    // The placement is folded into the contour and then cleared, or it would be applied twice: 0 +
    // 40 - 50 = -10 and 0 - 5 = -5. The hidden layer takes the same move, 40 - 50 = -10, and so
    // keeps its position relative to the visible one.
    EXPECT_EQ(p.shapes[0].offsetX, 0.0);
    EXPECT_EQ(p.shapes[0].polygonContours[0][0], (Point2D{-10, -5}));
    EXPECT_EQ(p.shapes[1].polygonContours[0][0], (Point2D{-10, -5}));
    EXPECT_FALSE(p.shapes[1].visible);
}

TEST(ProductionCorrection, FittingIsSkippedRejectedOrNotNeeded)
{
    // Same off-centre box as in the previous test, but the locked layer is visible, which blocks
    // the fitting. The skip is only a note: the proposal goes on to look for other improvements
    // and adds its usual notes.
    EmbroideryShape locked = rectangle(40, 0, 60, 10);
    locked.locked = true;
    const Proposal skipped = ProductionCorrection::propose({locked}, spanning(40, 0, 60, 10), false, MachineSettings{},
                                                           ExportPolicy{}, true);
    EXPECT_EQ(skipped.notes, (QStringList{fitSkipped, noImprovement, trimsRemain}));

    // The needle points reach 0.04 mm past the outlines on both sides, so their centre is still
    // (0, 0) and no fitting note appears.
    const Proposal centred = ProductionCorrection::propose({rectangle(-10, -10, 10, 10)}, spanning(-10.04, -10, 10.04, 10),
                                                           false, MachineSettings{}, ExportPolicy{}, true);
    EXPECT_EQ(centred.notes, (QStringList{noImprovement, trimsRemain}));

    // The stitches are small, but the outlines regenerate far beyond the width limit.
    const Proposal rejected = ProductionCorrection::propose({rectangle(-245, -20, 255, 20)}, spanning(0, 0, 10, 10), false,
                                                            MachineSettings{}, ExportPolicy{100.0, std::nullopt}, true);
    EXPECT_EQ(rejected.notes, (QStringList{fitRejected, noImprovement, trimsRemain}));
    EXPECT_FALSE(rejected.changed);
}

TEST(ProductionCorrection, CancelledProposalAcceptsNothing)
{
    MachineSettings dense;
    // Together with the off-centre plan, this gives both fitting and spacing relaxation a reason
    // to act, so an unchanged result can be put down to the cancellation.
    dense.densityNeedleLimit = 1; // every sewn cell is a hotspot
    CancellationToken token;
    token.cancel();
    // propose has no token parameter; the cancelled token reaches it through this scope, which
    // therefore has to be opened before the call and outlive it.
    Cancellation::Scope scope(token);
    const QList<EmbroideryShape> shapes{rectangle(-145, -50, 155, 50)};
    const Proposal p = ProductionCorrection::propose(shapes, spanning(-145, -50, 155, 50), false, dense, ExportPolicy{}, true);
    EXPECT_FALSE(p.changed);
    EXPECT_EQ(p.shapes[0].polygonContours, shapes[0].polygonContours);
    EXPECT_EQ(p.scale, 1.0);
}

TEST(ProductionCorrection, SpacingRelaxation)
{
    MachineSettings dense;
    dense.densityNeedleLimit = 2;
    EmbroideryShape a = rectangle(-20, -10, 0, 10);
    a.spacing = 0.30;
    EmbroideryShape b = rectangle(2, -10, 22, 10);
    b.spacing = 0.50;
    EmbroideryShape c = rectangle(24, -10, 34, 10);
    c.spacing = 0.60;
    EmbroideryShape lockedFill = rectangle(-40, -10, -22, 10);
    lockedFill.spacing = 0.30;
    lockedFill.locked = true;
    EmbroideryShape satin = rectangle(-40, 12, 0, 16, StitchType::satin);
    satin.spacing = 0.30;
    const QList<EmbroideryShape> shapes{a, b, c, lockedFill, satin};
    // The plan comes from the same outlines that relaxation will regenerate, so the hotspot counts
    // before and after differ because of the spacing and not because of an unrelated plan.
    const QList<StitchPoint> plan = EmbroideryEngine::generate(shapes);
    const Proposal p = ProductionCorrection::propose(shapes, plan, false, dense, ExportPolicy{}, false);
    ASSERT_GE(p.before.density.hotspotCount, 1);
    ASSERT_TRUE(p.changed);
    EXPECT_TRUE(p.notes[0].startsWith(QStringLiteral("Relaxed fill spacing")));
    EXPECT_LT(p.after.density.hotspotCount, p.before.density.hotspotCount);
    // The unlocked fills widen from 0.30 to 0.42 and from 0.50 to 0.55. The fill at 0.60 is
    // already looser and must not be pulled back to a tighter value. The locked fill and the satin
    // keep 0.30.
    EXPECT_DOUBLE_EQ(p.shapes[0].spacing, 0.42);
    EXPECT_DOUBLE_EQ(p.shapes[1].spacing, 0.55);
    EXPECT_DOUBLE_EQ(p.shapes[2].spacing, 0.60);
    EXPECT_DOUBLE_EQ(p.shapes[3].spacing, 0.30);
    EXPECT_DOUBLE_EQ(p.shapes[4].spacing, 0.30);
}

TEST(ProductionCorrection, RelaxationThatAddsTrimsIsRejected)
{
    // One cell sewn twenty times and no trim; the outlines regenerate as two separate
    // objects, which need a trim between them.
    QList<StitchPoint> plan{J(0.5, 0.5)};
    // The points alternate between x = 0.2 and x = 0.9 at the same y, so all 20 fall into one
    // cell, well over the limit of 4 set below. The last one is at 0.9, where the end command also
    // sits.
    for (int i = 0; i < 20; ++i)
        plan << S(i % 2 ? 0.9 : 0.2, 0.5);
    plan << E(0.9, 0.5);
    MachineSettings dense;
    dense.densityNeedleLimit = 4;
    const QList<EmbroideryShape> shapes{rectangle(-30, -5, -20, 5), rectangle(20, -5, 30, 5)};
    const Proposal p = ProductionCorrection::propose(shapes, plan, false, dense, ExportPolicy{}, false);
    ASSERT_GE(p.before.density.hotspotCount, 1);
    // Zero trims at the start is what makes the case work: the rectangles lie 40 mm apart, so any
    // regenerated plan has more trims than this one and is turned down despite its lower density.
    // The original spacing and all 22 commands then come back.
    ASSERT_EQ(p.before.trimCount, 0);
    EXPECT_FALSE(p.changed);
    EXPECT_EQ(p.notes, (QStringList{noImprovement, trimsRemain}));
    EXPECT_EQ(p.shapes[0].spacing, shapes[0].spacing);
    EXPECT_EQ(p.stitches.size(), plan.size());
}

TEST(ProductionCorrection, Apply)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Design"), {rectangle(-10, -10, 10, 10)});
    // A generator that returns no stitches keeps the engine out of this test, which looks only at
    // the document's own state.
    doc.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{}; });
    Proposal unchanged;
    // The outlines differ from the document's, yet nothing is applied, because the changed flag
    // decides and not a comparison of shapes.
    unchanged.shapes = {rectangle(0, 0, 1, 1)};
    EXPECT_FALSE(applyProductionCorrection(doc, unchanged));
    EXPECT_EQ(doc.undoDepthUsed(), 0);

    Proposal fitted;
    fitted.changed = true;
    fitted.scale = 0.8;
    fitted.center = Point2D{10, 0};
    fitted.shapes = {rectangle(-40, -16, 40, 16)};
    // A valid proposal is refused while the document is generating, and leaves no undo step. The
    // flag must be cleared again or the accepted case below would fail too.
    doc.setIsGenerating(true);
    EXPECT_FALSE(applyProductionCorrection(doc, fitted));
    EXPECT_EQ(doc.undoDepthUsed(), 0);
    doc.setIsGenerating(false);

    // Editing as starting content adds no undo step, which is why the depth after applying is
    // exactly 1.
    doc.edit([&](StitchDocument::Edit& starting) { starting.setSourceBounds(Bounds2D{-40, -20, 60, 20}); }, startingContent);
    doc.setIsPlaying(true);
    ASSERT_TRUE(applyProductionCorrection(doc, fitted));
    EXPECT_EQ(doc.undoDepthUsed(), 1);
    ASSERT_TRUE(doc.sourceBounds());
    // The source bounds follow the outlines through the same move and scale: (-40 - 10) * 0.8 =
    // -40, (60 - 10) * 0.8 = 40 and 20 * 0.8 = 16. The width option becomes 40 + 40 = 80 mm.
    EXPECT_NEAR(doc.sourceBounds()->minX, -40, 1e-12);
    EXPECT_NEAR(doc.sourceBounds()->minY, -16, 1e-12);
    EXPECT_NEAR(doc.sourceBounds()->maxX, 40, 1e-12);
    EXPECT_NEAR(doc.sourceBounds()->maxY, 16, 1e-12);
    EXPECT_NEAR(doc.options().widthMM, 80, 1e-9);
    EXPECT_TRUE(doc.isDirty());
    EXPECT_FALSE(doc.isPlaying());
    EXPECT_EQ(doc.shapes()[0].polygonContours, fitted.shapes[0].polygonContours);

    // Once the document holds raw stitches, the very proposal that was accepted above is refused.
    doc.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(QList<StitchPoint>{S(0, 0)}); }, startingContent);
    EXPECT_FALSE(applyProductionCorrection(doc, fitted));
}
