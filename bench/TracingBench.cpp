// Image tracing on a generated 4000 × 3000 photograph-like image (sky and ground gradients,
// a few soft blobs, per-pixel noise), stored as a JPEG as a camera would. Prints the time per
// trace, the peak resident memory during the traces (whole process, and above the size before) and the outcome (shapes or the error).
// BM_TraceTwoColourLarge traces a 4000 × 3000 two-colour artwork made in code, the
// yardstick against potrace on the same pixels: when potrace is installed, the benchmark runs
// it on the artwork's PBM (the whole program: start, read, trace, write SVG) and prints the
// median of single runs of each ("ours_median_ms", "potrace_median_ms") and their ratio
// ("x_potrace"). BM_TraceFiveColourLogo traces a 900 × 600 logo in five colours with
// antialiased edges at the defaults a designer uses (90 mm, five colours): the drawn artwork
// whose palette comes from its flat colours and whose edge slivers join their neighbours.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Generators/ImageDigitizer.h"
#include "ResidentMemory.h"
#include "Support/LogoArtwork.h"

namespace {

QByteArray photograph(const char* format)
{
    const int width = 4000;
    const int height = 3000;
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(2024);
    struct Blob {
        double x, y, radius;
        int r, g, b;
    };
    const Blob blobs[] = {{3100, 700, 260, 255, 220, 120}, {1200, 1900, 700, 60, 110, 50},
                          {2600, 2100, 900, 90, 130, 60}, {800, 900, 300, 240, 240, 245}};
    for (int y = 0; y < height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double t = double(y) / height;
        for (int x = 0; x < width; ++x) {
            double r, g, b;
            if (t < 0.55) { // sky: deep blue to pale near the horizon
                r = 60 + 150 * t;
                g = 110 + 150 * t;
                b = 200 + 50 * t;
            } else { // ground: green to brown
                r = 70 + 80 * (t - 0.55) + 20 * std::sin(x / 180.0);
                g = 120 - 60 * (t - 0.55);
                b = 50;
            }
            for (const Blob& blob : blobs) {
                const double d = std::hypot(x - blob.x, y - blob.y) / blob.radius;
                if (d < 1.0) {
                    const double w = 1.0 - d * d;
                    r = r * (1 - w) + blob.r * w;
                    g = g * (1 - w) + blob.g * w;
                    b = b * (1 - w) + blob.b * w;
                }
            }
            const int noise = int(random.bounded(25)) - 12;
            row[x] = qRgb(std::clamp(int(r) + noise, 0, 255), std::clamp(int(g) + noise, 0, 255),
                          std::clamp(int(b) + noise, 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(90);
    writer.write(image);
    return bytes;
}

const QByteArray& jpeg()
{
    static const QByteArray data = photograph("jpeg");
    return data;
}

const QByteArray& png()
{
    static const QByteArray data = photograph("png");
    return data;
}

// Returns freed heap pages to the system, then starts a new peak measurement, so that the
// peak growth is what the trace itself holds.
void resetPeak()
{
    malloc_trim(0);
    ResidentMemory::resetPeakResident();
}

DigitizationOptions finest(std::int64_t colors)
{
    DigitizationOptions o;
    o.colorCount = colors;
    o.detail = DigitizationDetail{0.005, 0.0, 0, 1600};
    return o;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Returns the median wall time of one trace in milliseconds.
double trace(benchmark::State& state, const QByteArray& data, const DigitizationOptions& options)
{
    resetPeak();
    const double before = ResidentMemory::residentMB();
    qsizetype shapes = 0;
    QString outcome;
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        try {
            const QList<EmbroideryShape> result = ImageDigitizer::digitize(data, options);
            shapes = result.size();
            outcome = QStringLiteral("%1 shapes").arg(shapes);
            benchmark::DoNotOptimize(result);
        } catch (const DigitizerError& e) {
            shapes = -1;
            outcome = e.message();
        }
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    const double peak = ResidentMemory::peakResidentMB();
    state.counters["shapes"] = double(shapes);
    state.counters["input_MB"] = data.size() / 1048576.0;
    state.counters["peak_RSS_MB"] = peak;
    state.counters["trace_peak_MB"] = peak - before; // above the resident size before the trace
    state.SetLabel(outcome.toStdString());
    return median(times);
}

void BM_DigitizeDefaults(benchmark::State& s) { trace(s, jpeg(), DigitizationOptions{}); }
void BM_DigitizeDefaultsSixColors(benchmark::State& s)
{
    DigitizationOptions o;
    o.colorCount = 6;
    trace(s, jpeg(), o);
}
void BM_DigitizeFinestDetail(benchmark::State& s) { trace(s, jpeg(), finest(1)); }
void BM_DigitizeFinestDetailSixColors(benchmark::State& s) { trace(s, jpeg(), finest(6)); }
void BM_DigitizeDefaultsFromPng(benchmark::State& s) { trace(s, png(), DigitizationOptions{}); }

// A 16-bit grey PNG just under the pixel cap (99.9 megapixels): decoded at full size in its
// own format (200 MB) and reduced to the tracing resolution.
const QByteArray& grey16AtPixelCap()
{
    static const QByteArray data = [] {
        const int width = 9990, height = 10000;
        QImage image(width, height, QImage::Format_Grayscale16);
        for (int y = 0; y < height; ++y) {
            quint16* row = reinterpret_cast<quint16*>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                row[x] = std::hypot(x - width / 2, y - height / 2) < 3000 ? 8000 : quint16(40000 + (x + y) % 4096);
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setCompression(1);
        writer.write(image);
        return bytes;
    }();
    return data;
}

void BM_DigitizeGrey16AtPixelCap(benchmark::State& s) { trace(s, grey16AtPixelCap(), DigitizationOptions{}); }

// A 4000 × 3000 two-colour artwork, black on white without antialiasing: a ring around a
// star, letter-like bars and bowls, a wavy band and fields of dots of many sizes.
QImage twoColourArtwork()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    QRandomGenerator random(46);
    paintLogoShapes(p);
    for (int i = 0; i < 400; ++i) {
        const double r = 6 + random.bounded(40);
        p.drawEllipse(QPointF(200 + random.bounded(3600), 2550 + random.bounded(380)), r, r);
    }
    for (int i = 0; i < 150; ++i) {
        const double r = 10 + random.bounded(30);
        p.drawEllipse(QPointF(2000 + random.bounded(1900), 1600 + random.bounded(500)), r, r * 0.6);
    }
    p.end();
    return image;
}

// The artwork as the PNG a drawing program saves (8-bit RGB, or 1-bit for argument 1).
// The same pixels are written beside it as a PBM, the input of potrace.
const QByteArray& twoColourPng(bool oneBit)
{
    static const QImage art = twoColourArtwork();
    static const QByteArray rgb = [] {
        const QString stem = QDir::temp().filePath(QStringLiteral("corvello-two-colour-4000x3000"));
        art.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither).save(stem + QStringLiteral(".pbm"));
        art.save(stem + QStringLiteral(".png"));
        std::printf("two-colour artwork written to %s.{pbm,png}\n", qPrintable(stem));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        art.save(&buffer, "png");
        return bytes;
    }();
    static const QByteArray mono = [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        art.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither).save(&buffer, "png");
        return bytes;
    }();
    return oneBit ? mono : rgb;
}

// The whole trace of the large two-colour artwork with the default options: decoding the
// PNG, reduction to the tracing resolution, regions, outlines and shapes.
void BM_TraceTwoColourLarge(benchmark::State& s)
{
    const double oursMs = trace(s, twoColourPng(s.range(0) != 0), DigitizationOptions{});
    s.counters["ours_median_ms"] = oursMs;
    const QString potrace = QStandardPaths::findExecutable(QStringLiteral("potrace"));
    if (potrace.isEmpty() || s.iterations() == 0)
        return;
    const QString pbm = QDir::temp().filePath(QStringLiteral("corvello-two-colour-4000x3000.pbm"));
    // The same statistic for both: the median of single runs. Each potrace run is the whole
    // program (start, read the PBM, trace, write the SVG), as ours is the whole trace from the
    // PNG's bytes.
    constexpr int runs = 9;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        QProcess process;
        process.start(potrace, {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), pbm});
        if (!process.waitForFinished(60000) || process.exitCode() != 0)
            return;
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    const double potraceMs = median(times);
    s.counters["potrace_median_ms"] = potraceMs;
    if (potraceMs > 0)
        s.counters["x_potrace"] = oursMs / potraceMs;
}

void BM_TraceFiveColourLogo(benchmark::State& s)
{
    static const QByteArray data = [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        FiveColourLogo::paint(true).save(&buffer, "png");
        return bytes;
    }();
    DigitizationOptions o;
    o.widthMM = 90.0;
    o.colorCount = 5;
    trace(s, data, o);
}

} // namespace

BENCHMARK(BM_DigitizeGrey16AtPixelCap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_TraceTwoColourLarge)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DigitizeDefaults)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DigitizeDefaultsSixColors)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DigitizeFinestDetail)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DigitizeFinestDetailSixColors)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DigitizeDefaultsFromPng)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TraceFiveColourLogo)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // image format plugins
    benchmark::Initialize(&argc, argv);
    // Generate the inputs before any measurement.
    std::printf("input: 4000 x 3000, JPEG %.1f MB, PNG %.1f MB; two-colour PNG %.2f MB (1-bit %.2f MB)\n",
                jpeg().size() / 1048576.0, png().size() / 1048576.0, twoColourPng(false).size() / 1048576.0,
                twoColourPng(true).size() / 1048576.0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
