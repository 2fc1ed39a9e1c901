/*
 * Checks the stitch density map from its arithmetic up to the dialog. The geometry turns a view
 * size and design bounds into a scale and offsets; the controller works from the same size and
 * bounds to paint cells and to turn a click into a selected cell, whose text the sheet shows. The
 * tests therefore build their own DensityMapGeometry from the size they hand to paint or click,
 * and aim at cells through cellRect. Controllers here are given 16 as the needle limit and 8 as
 * the thread limit.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <cmath>

#include "Inspector/DensityMapSheet.h"
#include "Support/Waiting.h"

namespace {

// Derives the count and both peaks from the cells, so the report agrees with itself and reads as
// untruncated. A test that needs a mismatch overwrites the fields afterwards.
StitchDensityReport reportOf(const QList<StitchDensityCell>& cells)
{
    StitchDensityReport r;
    r.cells = cells;
    r.cellCount = cells.size();
    for (const StitchDensityCell& c : cells) {
        r.peakPenetrations = std::max(r.peakPenetrations, c.penetrations);
        r.peakThreadMM = std::max(r.peakThreadMM, c.threadMM);
    }
    return r;
}

// The paint test tells these apart by pixel: white is the map background and orange marks a cell
// above its limit.
const DensityMapController::Palette colours{Qt::white, Qt::blue, QColor(255, 149, 0), Qt::black};

TEST(DensityMap, GeometryCentresTheBoundsWithAFrame)
{
    // 20 × 10 mm with the extra millimetre each side, in a 232 × 132 map: 10 points per mm.
    const std::optional<DensityMapGeometry> g = DensityMapGeometry::of(QSizeF(232, 132), Bounds2D{0, 0, 18, 8});
    ASSERT_TRUE(g);
    EXPECT_DOUBLE_EQ(g->scale, 10);
    // The offsets say where design zero lands: 16 points of margin plus the 1 mm frame at 10
    // points per mm make 26. Cell (-3, 12) then starts at 26 - 30 = -4 and 26 + 120 = 146.
    EXPECT_DOUBLE_EQ(g->offsetX, 26);
    EXPECT_DOUBLE_EQ(g->offsetY, 26);
    EXPECT_EQ(g->cellRect(-3, 12), QRectF(-4, 146, 10, 10));

    // The tighter side decides: a tall box in a wide map.
    const std::optional<DensityMapGeometry> tall = DensityMapGeometry::of(QSizeF(432, 132), Bounds2D{-4, -4, 4, 4});
    ASSERT_TRUE(tall);
    // Framed, the box is 10 × 10 mm: 400 / 10 would allow 40 points per mm across, but 100 / 10
    // allows 10 down. The spare width is split evenly, so zero, the middle of this box, lands at
    // 432 / 2 = 216.
    EXPECT_DOUBLE_EQ(tall->scale, 10);
    EXPECT_DOUBLE_EQ(tall->offsetX, 216);
}

TEST(DensityMap, DegenerateMapsAndBoundsHaveNoGeometry)
{
    const Bounds2D box{0, 0, 18, 8};
    // The margins take 32 points from each direction, so a map 32 wide has nothing left to draw
    // in.
    for (const QSizeF& size : {QSizeF(0, 0), QSizeF(32, 200), QSizeF(200, 20), QSizeF(-50, -50)})
        EXPECT_FALSE(DensityMapGeometry::of(size, box)) << size.width() << "x" << size.height();
    EXPECT_FALSE(DensityMapGeometry::of(QSizeF(200, 200), Bounds2D{NAN, 0, 1, 1}));
    EXPECT_FALSE(DensityMapGeometry::of(QSizeF(200, 200), Bounds2D{-INFINITY, 0, INFINITY, 1}));
    // A collapsed box still frames one millimetre.
    EXPECT_TRUE(DensityMapGeometry::of(QSizeF(200, 200), Bounds2D{5, 5, 5, 5}));

    // A map too small for a geometry must still accept paint and click calls; the click at its
    // middle selects nothing.
    DensityMapController c(reportOf({{0, 0, 40, 2}}), box, 16, 8);
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    c.paint(painter, QSizeF(10, 10), colours);
    c.paint(painter, QSizeF(0, -5), colours);
    painter.end();
    c.click(QPointF(5, 5), QSizeF(10, 10));
    EXPECT_FALSE(c.selected());
}

TEST(DensityMap, ClicksSelectTheCellUnderThePointerIncludingNegativeCells)
{
    // The first and last entries share cell (-3, 12) with different measurements, so the click
    // below shows which of them wins.
    const QList<StitchDensityCell> cells{{-3, 12, 18, 6.5}, {0, 0, 3, 1.25}, {-3, 12, 99, 99}};
    DensityMapController c(reportOf(cells), Bounds2D{-5, -2, 13, 14}, 16, 8);
    const QSizeF size(400, 300);
    const DensityMapGeometry g = *DensityMapGeometry::of(size, c.bounds());
    EXPECT_EQ(c.cellText(), QStringLiteral("Click a cell to inspect its measurements."));

    c.click(g.cellRect(-3, 12).center(), size);
    ASSERT_TRUE(c.selected());
    EXPECT_EQ(c.selected()->penetrations, 18) << "the first matching entry";
    EXPECT_EQ(c.cellText(), QStringLiteral("Cell X -3\u2013-2, Y 12\u201313 mm: 18 penetrations \u00B7 6.50 mm sewn thread"));

    c.setNeedles(false);
    EXPECT_TRUE(c.selected()) << "switching the measure keeps the selection";

    // A hundredth of a point on either side of this corner separates cell (0, 0) from (-1, -1).
    // Positions must round down; truncating toward zero would put both clicks in (0, 0).
    c.click(g.cellRect(0, 0).topLeft() + QPointF(0.01, 0.01), size);
    ASSERT_TRUE(c.selected());
    EXPECT_EQ(c.selected()->x, 0);
    c.click(g.cellRect(0, 0).topLeft() - QPointF(0.01, 0.01), size); // cell (-1, -1): not kept
    EXPECT_FALSE(c.selected());
    // Far beyond what an integer cell index can hold, so this must end as no selection.
    c.click(QPointF(1e300, -1e300), size);
    EXPECT_FALSE(c.selected());
}

TEST(DensityMap, CellColoursFollowTheChosenMeasureAndItsLimit)
{
    // Opacity is 0.65 times the ratio of measure to limit, held between 0.08 and 0.95: ratio 0.1
    // would give 0.065 and becomes 0.08, ratio 2 would give 1.3 and becomes 0.95. Orange needs a
    // ratio strictly above 1.
    struct Case {
        StitchDensityCell cell;
        bool needles;
        bool orange;
        double opacity;
    };
    const QList<Case> cases{
        {{0, 0, 16, 0}, true, false, 0.65},          // exactly the limit
        {{0, 0, 17, 0}, true, true, 17.0 / 16 * 0.65}, // just above
        {{0, 0, 0, 0.8}, false, false, 0.08},        // ratio 0.1
        {{0, 0, 0, 16}, false, true, 0.95},          // ratio 2
        {{0, 0, 20, 4}, true, true, 0.8125},         // 20 / 16 under the default limits
        {{0, 0, 20, 4}, false, false, 0.325},        // 4 / 8
    };
    for (const Case& k : cases) {
        DensityMapController c(reportOf({k.cell}), Bounds2D{0, 0, 1, 1}, 16, 8);
        c.setNeedles(k.needles);
        const double ratio = c.ratio(k.cell);
        EXPECT_EQ(DensityMapController::aboveThreshold(ratio), k.orange) << k.cell.penetrations << " " << k.cell.threadMM;
        EXPECT_NEAR(DensityMapController::opacity(ratio), k.opacity, 1e-12);
    }
}

TEST(DensityMap, PaintDrawsKeptCellsOnlyOnTheBackground)
{
    DensityMapController empty(reportOf({}), Bounds2D{0, 0, 10, 10}, 16, 8);
    DensityMapController one(reportOf({{2, 3, 40, 1}}), Bounds2D{0, 0, 10, 10}, 16, 8);
    const QSize size(232, 232);
    const DensityMapGeometry g = *DensityMapGeometry::of(QSizeF(size), Bounds2D{0, 0, 10, 10});
    for (DensityMapController* c : {&empty, &one}) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // Starting transparent lets the corner check below tell unpainted pixels from the white
        // background.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        c->paint(painter, QSizeF(size), colours);
        painter.end();
        const QColor inCell = image.pixelColor(g.cellRect(2, 3).center().toPoint());
        const QColor elsewhere = image.pixelColor(g.cellRect(7, 7).center().toPoint());
        EXPECT_EQ(elsewhere, QColor(Qt::white));
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the corners are clipped";
        if (c == &empty) {
            EXPECT_EQ(inCell, QColor(Qt::white));
            c->click(g.cellRect(2, 3).center(), QSizeF(size));
            EXPECT_FALSE(c->selected());
            EXPECT_EQ(c->cellText(), QStringLiteral("Click a cell to inspect its measurements."));
        } else {
            // 40 penetrations against 16 is ratio 2.5, so the opacity is capped at 0.95 and about
            // 13 of 255 blue remains from the white.
            EXPECT_GT(inCell.red(), 240); // orange over white
            EXPECT_LT(inCell.blue(), 40);
        }
    }
}

TEST(DensityMap, NotesForPeaksIncompleteAndTruncatedReports)
{
    StitchDensityReport r = reportOf({{0, 0, 3, 1.234}});
    // The peaks and count are set apart from the cells, so the texts can match only if they come
    // from the report's own totals.
    r.peakPenetrations = 41;
    r.peakThreadMM = 12.345;
    r.cellCount = 25000;
    r.cells = QList<StitchDensityCell>(20000, StitchDensityCell{0, 0, 3, 1});
    r.complete = false;
    DensityMapController c(r, Bounds2D{}, 16, 8);
    EXPECT_EQ(c.peakText(), QStringLiteral("Peak: 41 penetrations/mm\u00B2 \u00B7 12.35 mm thread/mm\u00B2"));
    EXPECT_EQ(c.truncationText(),
              QStringLiteral("Showing the hottest 20,000 of 25,000 cells. Peak measurements include all analyzed cells."));
    EXPECT_TRUE(c.incomplete());

    DensityMapController whole(reportOf({{0, 0, 3, 1}}), Bounds2D{}, 16, 8);
    EXPECT_TRUE(whole.truncationText().isEmpty());
    EXPECT_FALSE(whole.incomplete());
}

TEST(DensityMap, SheetSelectsOnClickKeepsItAcrossMeasuresAndClosesOnEscape)
{
    QWidget host;
    host.resize(900, 700);
    auto* sheet = new DensityMapSheet(reportOf({{1, 1, 20, 4}}), Bounds2D{0, 0, 4, 4}, 16, 8, &host);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet deletes itself on close, so the guarded pointer turning null is the proof that
    // Escape closed it.
    QPointer<DensityMapSheet> alive(sheet);
    host.show();
    sheet->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->size(), QSize(820, 620));
    EXPECT_EQ(sheet->cellLine()->text(), QStringLiteral("Click a cell to inspect its measurements."));

    DensityMapCanvas* map = sheet->map();
    // Taken once the sheet is exposed, because the click point has to match the size the canvas
    // really has on screen.
    const DensityMapGeometry g = *DensityMapGeometry::of(QSizeF(map->size()), Bounds2D{0, 0, 4, 4});
    QTest::mouseClick(map, Qt::LeftButton, {}, g.cellRect(1, 1).center().toPoint());
    EXPECT_TRUE(sheet->cellLine()->text().startsWith(QStringLiteral("Cell X 1\u20132, Y 1\u20132 mm: 20 penetrations")));
    QTest::mouseClick(sheet->measureButton(false), Qt::LeftButton);
    EXPECT_FALSE(sheet->controller().needles());
    EXPECT_TRUE(sheet->controller().selected());

    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, TestWaiting::generousMS));
}

} // namespace
