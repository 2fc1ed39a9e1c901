// Setting a 200-character, two-line lettering in a bold font as Bézier glyph shapes, and
// those shapes plus their stitches: what the lettering sheet's live preview costs per
// keystroke (aim: shapes under 50 ms, shapes and stitches under 200 ms).
//
// A 500-character text of mixed scripts (Latin, Hebrew, Arabic, Devanagari, Thai, CJK, marks),
// one line as the preview sets it: shaping, the bidirectional order and substitute faces per
// call (aim: under 20 ms).
//
// A pasted "A" followed by 20,000 combining acute accents (one character of 40 KB): the
// lettering sets its first 32 code points (aim: under 0.2 s and 100 MB). peakMB is the whole
// process's peak resident size, so it bounds what the run took; these run first so nothing
// larger has raised it before.
//
// The worst texts the sheet accepts, in the faces where they cost most (aim: each under 50 ms):
// the 500 CJK characters with the most outline points of the face that sets CJK, all distinct;
// exactly 5,000 glyphs of letters under runs of marks; 500 letters each under 31 marks, which
// the glyph limit refuses after shaping all 16,000 code points. Set in EB Garamond and
// FreeSerif, whose mark attachment cost the square of a run when runs were unbounded.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>

#include "Engine/EmbroideryEngine.h"
#include "Generators/LetteringGeometry.h"
#include "Platform/Text/FontEngine.h"
#include "Platform/Text/Graphemes.h"
#include "HeaviestGlyphs.h"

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

// The `count` characters of the CJK block whose glyphs have the most outline elements in the
// face fallback sets CJK in (WenQuanYi Micro Hei, which the setup installs).
QString heaviestCjk(qsizetype count)
{
    const std::optional<FontFace> face = FontEngine::faceWithFamily(QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Regular"));
    return face ? heaviestCjkIn(*face, count) : QString();
}

enum class WorstText { heaviestCjk, fiveThousandMarkedGlyphs, marksPastTheGlyphLimit };

QString worstText(WorstText kind)
{
    // Marks of several kinds, so that each attaches to the one before as well as to the letter.
    const QList<char32_t> marks = {0x0301, 0x0308, 0x0323, 0x0330, 0x0302, 0x0327, 0x0328, 0x0331};
    const auto marked = [&marks](qsizetype count) {
        QString text = QStringLiteral("x");
        for (qsizetype i = 0; i < count; ++i)
            text += QString::fromUcs4(&marks[i % marks.size()], 1);
        return text;
    };
    const qsizetype kept = LetteringGeometry::maximumCodePointsPerCharacter - 1;
    switch (kind) {
    case WorstText::heaviestCjk:
        return heaviestCjk(LetteringGeometry::maximumCharacters);
    case WorstText::fiveThousandMarkedGlyphs: {
        const qsizetype whole = LetteringGeometry::maximumGlyphs / (kept + 1);
        return marked(kept).repeated(whole) + marked(LetteringGeometry::maximumGlyphs - whole * (kept + 1) - 1);
    }
    case WorstText::marksPastTheGlyphLimit:
        return marked(kept).repeated(LetteringGeometry::maximumCharacters);
    }
    return QString();
}

void BM_LetteringWorstAcceptedText(benchmark::State& state)
{
    const QStringList faces = {QStringLiteral("EBGaramond12-Regular"), QStringLiteral("FreeSerif")};
    LetteringOptions o;
    o.text = worstText(WorstText(state.range(0)));
    o.fontName = faces[state.range(1)];
    if (o.text.isEmpty() || !FontEngine::fontNamed(o.fontName, 12.0)) {
        state.SkipWithError("a face the setup installs is missing");
        return;
    }
    // The sheet holds the text cut as the lettering sets it.
    if (LetteringGeometry::textToSet(o.text) != o.text) {
        state.SkipWithError("not a text the sheet accepts");
        return;
    }
    LetteringGeometry::Layout layout;
    for (auto _ : state) {
        layout = LetteringGeometry::layout(o, 1);
        benchmark::DoNotOptimize(layout.shapes.constData());
    }
    qsizetype points = 0;
    for (const EmbroideryShape& shape : layout.shapes)
        for (const BezierContour& contour : *shape.bezierContours)
            points += contour.nodes.size();
    state.SetLabel(o.fontName.toStdString());
    state.counters["codePoints"] = double(o.text.toUcs4().size());
    state.counters["glyphs"] = double(layout.shapes.size());
    state.counters["nodes"] = double(points);
    state.counters["refused"] = layout.glyphLimitMessage ? 1.0 : 0.0;
}

} // namespace

BENCHMARK(BM_LetteringLongMarkRun)->Arg(20'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LetteringWorstAcceptedText)
    ->ArgsProduct({{int(WorstText::heaviestCjk), int(WorstText::fiveThousandMarkedGlyphs), int(WorstText::marksPastTheGlyphLimit)},
                   {0, 1}})
    ->ArgNames({"text", "face"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LetteringShapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LetteringMixedScripts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LetteringShapesAndStitches)
    ->Arg(int(StitchType::satin))
    ->Arg(int(StitchType::fill))
    ->ArgName("stitchType")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
