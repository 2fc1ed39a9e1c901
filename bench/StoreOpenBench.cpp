// Opening the large project of the project-file benchmark through the store (read, check,
// load into an editable document, remember it) and the import of a 4000 × 3000 photograph
// until its traced design is on the document.
#include <benchmark/benchmark.h>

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
#include "Platform/ImageCodec.h"

namespace {

QList<EmbroideryShape> outlineShapes(int shapes, int pointsPerShape, std::mt19937_64& random)
{
    std::uniform_real_distribution<double> jitter(-0.5, 0.5);
    QList<EmbroideryShape> list;
    list.reserve(shapes);
    for (int s = 0; s < shapes; ++s) {
        EmbroideryShape shape;
        shape.name = QStringLiteral("Traced region %1").arg(s);
        Contour contour;
        contour.reserve(pointsPerShape);
        for (int i = 0; i < pointsPerShape; ++i) {
            const double angle = 2.0 * M_PI * i / pointsPerShape;
            // Arbitrary doubles, as tracing produces them: the longest number texts.
            contour.append(Point2D{(s % 20) * 12.0 + 5.0 * std::cos(angle) + jitter(random),
                                   (s / 20) * 12.0 + 5.0 * std::sin(angle) + jitter(random)});
        }
        shape.polygonContours = {contour};
        shape.stitchSettings = StitchSettings{};
        list.append(shape);
    }
    return list;
}

const ProjectFile& largeProject()
{
    static const ProjectFile project = [] {
        std::mt19937_64 random(42);
        ProjectFile p;
        p.name = QStringLiteral("Benchmark design");
        p.shapes = outlineShapes(200, 1000, random);

        QByteArray image(20 * 1024 * 1024, Qt::Uninitialized);
        for (char& c : image)
            c = char(random());
        p.imageData = image;
        p.sourceName = QStringLiteral("artwork.png");
        p.sourceBounds = Bounds2D{-120, -80, 120, 80};

        QList<StitchPoint> stitches;
        stitches.reserve(1000000);
        std::int64_t color = 0;
        for (int i = 0; i < 1000000; ++i) {
            StitchPoint point;
            // DST units are 0.1 mm.
            point.x = double(int(random() % 2400) - 1200) / 10.0;
            point.y = double(int(random() % 1600) - 800) / 10.0;
            point.command = (i % 5000 == 4999) ? StitchCommand::color : StitchCommand::stitch;
            if (point.command == StitchCommand::color)
                ++color;
            point.colorIndex = color;
            stitches.append(point);
        }
        p.importedStitches = stitches;
        QStringList colors;
        for (std::int64_t c = 0; c <= color; ++c)
            colors.append(QStringLiteral("#%1").arg(c * 97 % 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper());
        p.threadColors = colors;
        p.machineSettings = MachineSettings{};
        p.projectID = QUuid::createUuid();
        p.exportPolicy = ExportPolicy::documentDefault();
        p.productionJob = ProductionJob{};
        p.aiTasks = QList<VantorAITaskRecord>{};

        // Ten revisions of an earlier, smaller outline state.
        ProjectFile earlier;
        earlier.name = p.name;
        earlier.shapes = outlineShapes(40, 1000, random);
        const QByteArray payload = earlier.encoded();
        QList<ProjectRevision> revisions;
        for (int r = 0; r < 10; ++r) {
            ProjectRevision revision;
            revision.title = QStringLiteral("Revision %1").arg(r + 1);
            revision.createdAt = Timestamp{757382400.0 + r * 3600.5};
            revision.projectData = payload;
            revision.contentHash = ProjectFingerprint::hash(payload);
            revisions.append(revision);
        }
        p.revisions = revisions;
        return p;
    }();
    return project;
}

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
    for (auto _ : state) {
        VantorStore store(std::nullopt);
        store.open(QUrl::fromLocalFile(path));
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
