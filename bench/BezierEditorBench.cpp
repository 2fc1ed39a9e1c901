// The Bézier outline editor at its largest outline, 20,000 anchors, while the user drags an
// anchor: the drag step alone (the node recomputed from the drag's start state, with the
// sheet's status line and inspector following), the step plus a repaint of the canvas (the
// figure to hold under a 16 ms frame, 60 frames per second), and the step plus a repaint of
// every widget of the sheet (more than a drag repaints, for reference).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "Document/StitchDocument.h"
#include "Editors/BezierOutlineEditor.h"
#include "Editors/BezierOutlineEditorCanvas.h"
#include "Editors/BezierOutlineEditorController.h"
#include "BenchSupport.h"

namespace {

// A wavy closed outline of 20,000 smooth anchors, about 150 mm across.
EmbroideryShape largeOutline()
{
    BezierContour contour;
    constexpr int count = 20000;
    contour.nodes.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double a = 2.0 * M_PI * i / count;
        const double r = 70.0 + 4.0 * std::sin(a * 90.0);
        const Point2D p{r * std::cos(a), r * std::sin(a)};
        const Point2D tangent{-std::sin(a) * 0.007, std::cos(a) * 0.007};
        BezierNode node;
        node.anchor = p;
        node.incoming = {p.x - tangent.x, p.y - tangent.y};
        node.outgoing = {p.x + tangent.x, p.y + tangent.y};
        node.mode = BezierNodeMode::smooth;
        contour.nodes.append(node);
    }
    EmbroideryShape shape;
    shape.name = QStringLiteral("Large outline");
    shape.bezierContours = QList<BezierContour>{contour};
    return shape;
}

// One drag step inside the open sheet (its status line and inspector follow every step),
// then the repaint of the canvas alone, or of the whole sheet.
enum class Measure { stepOnly, canvas, sheet };

void dragAndRepaint(benchmark::State& state, Measure measure)
{
    const EmbroideryShape shape = largeOutline();
    StitchDocument document(QUuid::createUuid(), QStringLiteral("Bench"), {shape});
    document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); });
    document.setSelectedIDs({shape.id});
    BezierOutlineEditor sheet(&document, shape);
    BezierOutlineEditorController& editor = *sheet.controller();
    BezierOutlineEditorCanvas& canvas = *sheet.canvas();
    sheet.show();
    QCoreApplication::processEvents();
    QWidget& painted = measure == Measure::sheet ? static_cast<QWidget&>(sheet) : static_cast<QWidget&>(canvas);
    QImage frame(painted.size(), QImage::Format_ARGB32_Premultiplied);
    const QSizeF size = canvas.size();

    // Press on the anchor at the right-hand side of the outline, then drag it around.
    const QPointF press = editor.mapping(size).toCanvas(editor.contours().first().nodes.first().anchor);
    editor.dragChanged(press, QPointF(0, 0), size);
    int step = 0;
    for (auto _ : state) {
        ++step;
        const QPointF translation(20.0 * std::cos(step * 0.1), 20.0 * std::sin(step * 0.1) + 2.0);
        editor.dragChanged(press, translation, size);
        if (measure != Measure::stepOnly)
            painted.render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    editor.dragEnded();
    state.counters["anchors"] = static_cast<double>(editor.totalAnchors());
    state.counters["historyEntries"] = static_cast<double>(editor.history().undoStack.size());
}

void BM_DragStepOnly(benchmark::State& state) { dragAndRepaint(state, Measure::stepOnly); }
void BM_DragStepCanvasRepaint(benchmark::State& state) { dragAndRepaint(state, Measure::canvas); }
void BM_DragStepSheetRepaint(benchmark::State& state) { dragAndRepaint(state, Measure::sheet); }
BENCHMARK(BM_DragStepOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragStepCanvasRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragStepSheetRepaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
