// Applying an eight-step AI workflow to the largest design it accepts: 2,000 objects and
// 100,000 outline points, every step on the whole design.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "AIModel/AIWorkflowEditing.h"

namespace {

// 2,000 objects of 50 points each give the 100,000 outline points. Centres are 4 apart and the
// radius is 1.5, which leaves a gap of 1 between neighbours.
QList<EmbroideryShape> largeDesign()
{
    QList<EmbroideryShape> shapes;
    for (int i = 0; i < 2000; ++i) {
        EmbroideryShape s;
        s.name = QStringLiteral("Dot ") + QString::number(i);
        Contour c;
        const double x = (i % 50) * 4.0, y = (i / 50) * 4.0;
        for (int k = 0; k < 50; ++k) {
            const double t = 2 * std::numbers::pi * k / 50;
            c.append({x + 1.5 * std::cos(t), y + 1.5 * std::sin(t)});
        }
        s.polygonContours = {c};
        shapes.append(s);
    }
    return shapes;
}

// Builds one operation on the whole design and lets the callback fill in just the parameters that
// kind needs; the others keep their defaults. The callback is a plain function pointer, so a
// lambda passed here must not capture anything.
VantorAIOperation step(const char* kind, void (*set)(VantorAIOperationParameters&))
{
    VantorAIOperation o;
    o.kind = QLatin1StringView(kind);
    o.label = o.kind;
    o.target = QStringLiteral("design");
    set(o.parameters);
    return o;
}

void BM_EightOperations(benchmark::State& state)
{
    // The design and the workflow are built once, outside the timed loop. Both stay unchanged
    // between passes, so every pass starts from the same design and not from the previous result.
    const QList<EmbroideryShape> shapes = largeDesign();
    VantorAIWorkflow wf;
    wf.intent = QStringLiteral("edit");
    wf.summary = QStringLiteral("Eight steps");
    wf.operations = {
        step("recolor", [](auto& p) { p.baseColor = QStringLiteral("#336699"); }),
        step("move", [](auto& p) { p.dxMM = 3; }),
        step("rotate", [](auto& p) { p.rotationDegrees = 15; }),
        step("resize", [](auto& p) { p.widthMM = 150; }),
        step("mirror", [](auto& p) { p.axis = QStringLiteral("horizontal"); }),
        step("stitch_settings", [](auto& p) { p.spacingMM = 0.5; }),
        step("fabric_preset", [](auto& p) { p.fabric = QStringLiteral("twill"); }),
        step("sequence", [](auto& p) { p.sequencePosition = QStringLiteral("first"); }),
    };
    for (auto _ : state) {
        VantorAIWorkflowResult r = VantorAIWorkflowEditing::prepare(wf, shapes, {}, false);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_EightOperations)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
