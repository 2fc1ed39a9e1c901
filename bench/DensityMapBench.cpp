// The density map sheet at its largest: 20,000 kept cells painted into the sheet's map
// (about 772 × 380 points at 1× and 2× scale), and a click that searches them.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "Inspector/DensityMapController.h"
#include "BenchSupport.h"

namespace {

DensityMapController twentyThousandCells()
{
    StitchDensityReport r;
    // Indices shift to cells -100 to 99 across and -50 to 49 down, appended row by row: 200 × 100
    // = 20,000 entries, each position once.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            r.cells.append(StitchDensityCell{x - 100, y - 50, (x * 7 + y * 3) % 30, double((x + y) % 12) * 0.75});
    // Larger than the 20,000 cells in the list, so the report stands for a design of which only
    // some cells were kept.
    r.cellCount = 25000;
    // Both peaks agree with the formulas above: % 30 reaches 29, and % 12 reaches 11, which gives
    // 11 × 0.75 = 8.25.
    r.peakPenetrations = 29;
    r.peakThreadMM = 8.25;
    return DensityMapController(r, Bounds2D{-100, -50, 100, 50}, 16, 8);
}

const DensityMapController::Palette colours{Qt::white, QColor(102, 92, 219), QColor(255, 149, 0), Qt::black};

void BM_DensityMapPaint(benchmark::State& state)
{
    const double dpr = double(state.range(0));
    DensityMapController map = twentyThousandCells();
    const QSizeF size(772, 380);
    // Clicked at the map's centre once, before the timed loop, so the search is not part of the
    // paint time.
    map.click(QPointF(386, 190), size);
    // At scale 2 the image has 1544 × 760 pixels; the device pixel ratio keeps the painter's
    // coordinates at 772 × 380.
    QImage target((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(dpr);
    for (auto _ : state) {
        QPainter painter(&target);
        map.paint(painter, size, colours);
    }
    state.counters["cells"] = double(map.report().cells.size());
}
BENCHMARK(BM_DensityMapPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_DensityMapClick(benchmark::State& state)
{
    DensityMapController map = twentyThousandCells();
    const QSizeF size(772, 380);
    for (auto _ : state) {
        map.click(QPointF(760, 370), size);
        benchmark::DoNotOptimize(map.selected());
    }
}
BENCHMARK(BM_DensityMapClick)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
