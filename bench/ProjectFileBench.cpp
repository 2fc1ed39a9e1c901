// Writes and reads a project at the sizes the format is built for: 200,000 outline points,
// 1,000,000 imported needle commands, a 20 MB source image and 10 revisions. Prints the
// throughput of each direction and the process's peak resident memory.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <random>

#include "Document/ProjectFile.h"
#include "Document/ProjectFileAccess.h"
#include "Document/ProjectValidation.h"

namespace {

// A line of /proc/self/status in megabytes ("VmRSS", "VmHWM").
double statusMB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toDouble() / 1024.0; // kB
    return 0;
}

// Restarts the peak-resident figure, so each benchmark reports its own peak rather than
// the largest of every benchmark run before it.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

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

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString projectPath() { return folder().filePath(QStringLiteral("bench.corvelloproject")); }

// Resident memory before the timed loop: the source project and the encoded bytes the
// benchmark itself holds. "peakRSS_MB" is the whole process's peak during the benchmark,
// "peakExtra_MB" what the measured operation added on top of the baseline.
double startBaseline()
{
    resetPeak();
    return statusMB("VmRSS");
}

void report(benchmark::State& state, qint64 bytes, double baselineMB)
{
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["MB"] = double(bytes) / 1e6;
    state.counters["MB/s"] = benchmark::Counter(double(bytes) / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
    const double peak = statusMB("VmHWM");
    state.counters["peakRSS_MB"] = peak;
    state.counters["peakExtra_MB"] = peak - baselineMB;
}

void encodeOnly(benchmark::State& state)
{
    const ProjectFile& project = largeProject();
    qint64 size = 0;
    const double baseline = startBaseline();
    for (auto _ : state) {
        const QByteArray bytes = project.encoded();
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    report(state, size, baseline);
}

void writeToDisk(benchmark::State& state)
{
    const ProjectFile& project = largeProject();
    qint64 size = 0;
    const double baseline = startBaseline();
    for (auto _ : state) {
        const QByteArray bytes = project.encoded();
        size = bytes.size();
        ProjectFileAccess::write(bytes, projectPath());
    }
    report(state, size, baseline);
}

// Decodes bytes the caller keeps.
void decodeShared(benchmark::State& state)
{
    const QByteArray bytes = largeProject().encoded();
    const double baseline = startBaseline();
    for (auto _ : state) {
        const ProjectFile project = ProjectFile::decode(bytes);
        benchmark::DoNotOptimize(project.shapes.size());
    }
    report(state, bytes.size(), baseline);
}

// Decodes bytes handed over to the reader, as after reading a file.
void decodeOwned(benchmark::State& state)
{
    const QByteArray bytes = largeProject().encoded();
    const double baseline = startBaseline();
    for (auto _ : state) {
        state.PauseTiming();
        QByteArray own(bytes.constData(), bytes.size());
        state.ResumeTiming();
        const ProjectFile project = ProjectFile::decode(std::move(own));
        benchmark::DoNotOptimize(project.shapes.size());
    }
    // The copy made outside the timing is part of the baseline.
    report(state, bytes.size(), baseline + double(bytes.size()) / (1024.0 * 1024.0));
}

void readFromDisk(benchmark::State& state)
{
    ProjectFileAccess::write(largeProject().encoded(), projectPath());
    qint64 size = 0;
    const double baseline = startBaseline();
    for (auto _ : state) {
        QByteArray bytes = ProjectFileAccess::read(projectPath());
        size = bytes.size();
        const ProjectFile project = ProjectFile::decode(std::move(bytes));
        ProjectValidation::validate(project);
        benchmark::DoNotOptimize(project.shapes.size());
    }
    report(state, size, baseline);
}

} // namespace

BENCHMARK(encodeOnly)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(writeToDisk)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(decodeShared)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(decodeOwned)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(readFromDisk)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
