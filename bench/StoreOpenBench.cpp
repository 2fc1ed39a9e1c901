// Opening the large project of the project-file benchmark through the store (read, check,
// load into an editable document, remember it) and the import of a 4000 × 3000 photograph
// until its traced design is on the document.
#include <benchmark/benchmark.h>

#include "AllocationCounter.h"
#include "LargeProjectFixture.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <cmath>
#include <random>

#include "App/VantorStore.h"
#include "Document/ProjectFile.h"
#include "Document/ProjectHistory.h"
#include "Document/StitchDocument.h"
#include "Platform/Images/ImageCodec.h"

namespace {


void BM_OpenLargeProject(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("large.corvelloproject"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(largeProject().encoded());
    }
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
    double allocatedMB = 0, peakMB = 0, peakGrowthMB = 0;
    for (auto _ : state) {
        VantorStore store(std::nullopt);
        AllocationCounter::resetPeakResident();
        const double startResident = AllocationCounter::peakResidentBytes();
        const std::uint64_t allocatedBefore = AllocationCounter::allocated();
        store.open(QUrl::fromLocalFile(path));
        // The file is read off the window's thread; the open ends when its result is applied.
        while (store.isOpening())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        allocatedMB = double(AllocationCounter::allocated() - allocatedBefore) / 1e6;
        peakMB = AllocationCounter::peakResidentBytes() / 1e6;
        peakGrowthMB = (AllocationCounter::peakResidentBytes() - startResident) / 1e6;
        if (store.errorMessage()) {
            state.SkipWithError(store.errorMessage()->toStdString().c_str());
            break;
        }
        benchmark::DoNotOptimize(store.active());
        state.PauseTiming();
        store.close(store.active());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    // Bytes allocated by one open, the process's peak resident size during it, and how far
    // that peak rose above the resident size when the open began (the fixture included).
    state.counters["allocated_MB"] = allocatedMB;
    state.counters["peak_resident_MB"] = peakMB;
    state.counters["peak_growth_MB"] = peakGrowthMB;
}
BENCHMARK(BM_OpenLargeProject)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

QByteArray photograph()
{
    // A photograph-like picture: smooth gradients, a few shapes and sensor noise.
    QImage image(4000, 3000, QImage::Format_RGB32);
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 6.0);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const double r = 120 + 80 * std::sin(x / 700.0) + noise(random);
            const double g = 140 + 60 * std::cos(y / 500.0) + noise(random);
            const double b = 160 + 50 * std::sin((x + y) / 900.0) + noise(random);
            row[x] = qRgb(std::clamp(int(r), 0, 255), std::clamp(int(g), 0, 255), std::clamp(int(b), 0, 255));
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(30, 30, 140));
    painter.drawEllipse(QPointF(2000, 1500), 900, 700);
    painter.setBrush(QColor(220, 200, 40));
    painter.drawRect(600, 500, 800, 600);
    painter.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return jpeg;
}

void BM_ImportPhotograph(benchmark::State& state)
{
    const QByteArray photo = photograph();
    state.counters["file_MB"] = double(photo.size()) / 1e6;
    for (auto _ : state) {
        VantorStore store(std::nullopt);
        store.importImage(photo, QStringLiteral("photo.jpg"));
        StitchDocument* document = store.active();
        while (store.isImporting())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (store.errorMessage() || document->shapes().isEmpty()) {
            state.SkipWithError(store.errorMessage().value_or(QStringLiteral("nothing traced")).toStdString().c_str());
            break;
        }
        state.counters["shapes"] = double(document->shapes().size());
    }
}
BENCHMARK(BM_ImportPhotograph)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
