// What several benchmark programs share: the million-command plan the canvas, playback and
// Machine tab benchmarks draw, and the main that starts the application before Google
// Benchmark.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <type_traits>

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QList>
#include <QTemporaryDir>

#include "App/DocumentFilePanel.h"
#include "Model/Models.h"

// The CPU time of the calling thread, seconds: run on the window's thread, what a step costs it.
inline double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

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

// Begins the next thread block of a plan at (left, top): a trim and a colour change end the
// block before it (the first block starts the plan), then a jump reaches the corner.
inline void startBlock(QList<StitchPoint>& plan, double& x, double& y, std::int64_t& block, double left, double top)
{
    if (!plan.isEmpty()) {
        plan.append(StitchPoint{x, y, StitchCommand::trim, block});
        block += 1;
        plan.append(StitchPoint{x, y, StitchCommand::color, block});
    }
    x = left;
    y = top;
    plan.append(StitchPoint{x, y, StitchCommand::jump, block});
}

// A fill design of `blocks` (up to 20) thread blocks spread over the hoop: rows 0.4 mm apart of stitches up
// to 3 mm long, each block reached by a trim, a colour change and a jump.
inline QList<StitchPoint> fillPlan(qsizetype size, int blocks = 20)
{
    QList<StitchPoint> plan;
    plan.reserve(size);
    const qsizetype perBlock = (size - 1) / blocks;
    std::int64_t block = 0;
    double x = 0, y = 0;
    for (int b = 0; b < blocks; ++b) {
        const double left = -140 + (b % 5) * 56;
        const double top = -80 + (b / 5) * 40;
        startBlock(plan, x, y, block, left, top);
        const qsizetype stop = std::min(size - 1, qsizetype(b + 1) * perBlock);
        for (int row = 0; plan.size() < stop; ++row) {
            y = top + std::fmod(row * 0.4, 36.0);
            const bool forward = row % 2 == 0;
            for (int i = 0; i <= 16 && plan.size() < stop; ++i) {
                x = forward ? left + i * 3.0 : left + 48 - i * 3.0;
                plan.append(StitchPoint{x, y, StitchCommand::stitch, block});
            }
        }
    }
    plan.append(StitchPoint{x, y, StitchCommand::end, block});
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

// Gives the offscreen platform (the one used unless another is named) a full HD screen of
// 1920 × 1080 at 96 dpi: its own screen is 800 × 800 and a window fits its screen, so a main
// window measured there would not be the one users have. The screen's description is written
// into `folder`, which must outlive the application. Call before the application is made.
inline void useFullHdOffscreenScreen(const QTemporaryDir& folder)
{
    const QByteArray named = qgetenv("QT_QPA_PLATFORM");
    if (!named.isEmpty() && named != "offscreen")
        return;
    const QString config = folder.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (file.open(QIODevice::WriteOnly)
        && file.write(R"({"screens": [{"name": "Bench", "x": 0, "y": 0, "width": 1920, "height": 1080,
                          "logicalDpiX": 96, "logicalDpiY": 96, "dpr": 1}]})")
            > 0) {
        file.close();
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

// A save panel that names one file for every save, as a user who confirms the same place.
class FixedSavePanel : public DocumentFilePanel {
public:
    explicit FixedSavePanel(QString path) : m_path(std::move(path)) {}
    std::optional<QStringList> chooseFilesToOpen(const QString&, const QStringList&) override { return std::nullopt; }
    std::optional<QString> chooseSaveDestination(const QString&, const QString&, const QStringList&, const QString&) override { return m_path; }

private:
    QString m_path;
};
