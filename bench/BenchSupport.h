// What several benchmark programs share: the million-command plan the canvas, playback and
// Machine tab benchmarks draw, and the main that starts the application before Google
// Benchmark.
#pragma once
#include <benchmark/benchmark.h>

#include <type_traits>

#include <QByteArray>
#include <QGuiApplication>
#include <QList>

#include "Model/Models.h"

// A million commands: dense satin-like zigzags in 20 colour blocks over a 200 × 150 mm area,
// a jump at every row's start; `shift` moves every point right (a second, different plan).
inline QList<StitchPoint> millionCommands(double shift = 0)
{
    QList<StitchPoint> plan;
    plan.reserve(1000000);
    for (int i = 0; i < 1000000; ++i) {
        const int block = i / 50000;
        const int row = (i / 2000) % 25;
        const double x = -100 + (i % 2000) * 0.1 + shift;
        const double y = -75 + block * 7.5 + row * 0.3 + ((i & 1) ? 2.5 : 0);
        const StitchCommand c = (i % 50000 == 0 && i > 0) ? StitchCommand::color
            : (i % 2000 == 0 ? StitchCommand::jump : StitchCommand::stitch);
        plan.append(StitchPoint{x, y, c, block});
    }
    return plan;
}

// Runs the benchmarks inside an `Application` (QCoreApplication, QGuiApplication,
// QApplication); a graphical one runs on the offscreen platform, so no display is needed.
template <typename Application>
int runBenchmarks(int argc, char** argv)
{
    if constexpr (std::is_base_of_v<QGuiApplication, Application>)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
