// Setting a 200-character, two-line lettering in a bold font as Bézier glyph shapes, and
// those shapes plus their stitches: what the lettering sheet's live preview costs per
// keystroke (aim: shapes under 50 ms, shapes and stitches under 200 ms).
//
// A 500-character text of mixed scripts (Latin, Hebrew, Arabic, Devanagari, Thai, CJK, marks),
// one line as the preview sets it: shaping, the bidirectional order and substitute faces per
// call (aim: under 20 ms).
//
// A pasted "A" followed by 20,000 combining acute accents (one character of 40 KB), and a
// run just within the glyph limit: what one keystroke costs when a character carries long
// runs of marks (aim: under 0.2 s and 100 MB). peakMB is the whole process's peak
// resident size, so it bounds what the run took; these run first so nothing larger has
// raised it before.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "Engine/EmbroideryEngine.h"
#include "Generators/LetteringGeometry.h"
#include "Platform/Graphemes.h"

namespace {

LetteringOptions twoLines(StitchType type)
{
    const QString line = QStringLiteral("Sphinx of black quartz, judge my vow! 0123456789 THE QUICK BROWN FOX "
                                        "JUMPS OVER THE LAZY DOG & co. 1");
    LetteringOptions o;
    o.text = line + QLatin1Char('\n') + line; // 100 characters a line
    o.fontName = QStringLiteral("LiberationSans-Bold");
    o.stitchType = type;
    return o;
}

double peakMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_LetteringLongMarkRun(benchmark::State& state)
{
    LetteringOptions o;
    o.text = QStringLiteral("A") + QString(qsizetype(state.range(0)), QChar(0x0301));
    o.fontName = QStringLiteral("LiberationSans-Bold");
    qsizetype glyphs = 0;
    qsizetype nameUnits = 0;
    for (auto _ : state) {
        const QList<EmbroideryShape> shapes = LetteringGeometry::shapes(o, 1);
        glyphs = shapes.size();
        nameUnits = 0;
        for (const EmbroideryShape& shape : shapes)
            nameUnits += shape.name.size();
        benchmark::DoNotOptimize(shapes.constData());
    }
    state.counters["marks"] = double(state.range(0));
    state.counters["glyphs"] = double(glyphs);
    state.counters["nameUnits"] = double(nameUnits);
    state.counters["refused"] = LetteringGeometry::glyphLimitMessage(o) ? 1.0 : 0.0;
    state.counters["peakMB"] = peakMB();
}

// 500 user-perceived characters: words of each script in turn, separated by spaces.
QString mixedScriptText()
{
    const QStringList words = {
        QStringLiteral("Embroidery"), QStringLiteral("שלום"),
        QStringLiteral("مرحبا"), QStringLiteral("क्षत्रिय"),
        QStringLiteral("สวัสดี"), QStringLiteral("中文字"),
        QStringLiteral("café AVAV 2024"),
    };
    QString text;
    for (qsizetype i = 0; Graphemes::count(text) < 500; ++i)
        text += words[i % words.size()] + QLatin1Char(' ');
    return Graphemes::prefix(text, 500);
}

void BM_LetteringMixedScripts(benchmark::State& state)
{
    LetteringOptions o;
    o.text = mixedScriptText();
    o.fontName = QStringLiteral("NotoSans-Regular");
    qsizetype glyphs = 0;
    for (auto _ : state) {
        const QList<EmbroideryShape> shapes = LetteringGeometry::shapes(o, 1);
        glyphs = shapes.size();
        benchmark::DoNotOptimize(shapes.constData());
    }
    state.counters["characters"] = double(Graphemes::count(o.text));
    state.counters["glyphs"] = double(glyphs);
}

void BM_LetteringShapes(benchmark::State& state)
{
    const LetteringOptions options = twoLines(StitchType::satin);
    qsizetype glyphs = 0;
    for (auto _ : state) {
        const QList<EmbroideryShape> shapes = LetteringGeometry::shapes(options, 1);
        glyphs = shapes.size();
        benchmark::DoNotOptimize(shapes.constData());
    }
    state.counters["glyphs"] = double(glyphs);
}

void BM_LetteringShapesAndStitches(benchmark::State& state)
{
    const LetteringOptions options = twoLines(StitchType(state.range(0)));
    qsizetype commands = 0;
    for (auto _ : state) {
        const QList<EmbroideryShape> shapes = LetteringGeometry::shapes(options, 1);
        const QList<StitchPoint> stitches = EmbroideryEngine::generate(shapes);
        commands = stitches.size();
        benchmark::DoNotOptimize(stitches.constData());
    }
    state.counters["commands"] = double(commands);
}

} // namespace

BENCHMARK(BM_LetteringLongMarkRun)
    ->Arg(20'000)
    ->Arg(int(LetteringGeometry::maximumGlyphs) - 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LetteringShapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LetteringMixedScripts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LetteringShapesAndStitches)
    ->Arg(int(StitchType::satin))
    ->Arg(int(StitchType::fill))
    ->ArgName("stitchType")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
