// What one edit costs in the editor sheets while the user types or drags (aim: each under one
// 16 ms frame): the lettering sheet's live preview of a 500-character text, and the satin
// column editor's validation of a 256-pair column on every step of a rail-point drag.
//
// A keystroke in a pasted text the sheet cuts (aim: under 50 ms): "A" and 19,990 combining
// accents in EB Garamond and in FreeSerif (a second a keystroke when the whole run was set),
// and 256k Thai characters (1.5 s when the cut read the whole text for words).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cmath>

#include "Document/StitchDocument.h"
#include "Editors/LetteringToolsController.h"
#include "Editors/SatinColumnEditorController.h"
#include "Generators/LetteringGeometry.h"
#include "BenchSupport.h"

namespace {

// Five lines of 100 characters; the variant differs in its last character only, so every
// keystroke-like change rebuilds the whole preview.
QString fiveHundredCharacters(QChar last)
{
    const QString line = QStringLiteral("Sphinx of black quartz, judge my vow! 0123456789 THE QUICK BROWN FOX "
                                        "JUMPS OVER THE LAZY DOG & co. ");
    QString text;
    for (int i = 0; i < 5; ++i)
        text += line.left(99) + (i < 4 ? QStringLiteral("\n") : QString(last));
    return text;
}

// Sets `a` and `b` in turn as the sheet's text, one an iteration, each until its preview is
// shown (a placed group's preview is built in the background; the others are set at once).
void typeInTurn(benchmark::State& state, LetteringToolsController& sheet, const QString& a, const QString& b)
{
    bool flip = false;
    for (auto _ : state) {
        sheet.setText(flip ? a : b);
        flip = !flip;
        while (sheet.previewPending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        benchmark::DoNotOptimize(sheet.preview().constData());
    }
}

void BM_LetteringPreview500Characters(benchmark::State& state)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Bench"), {});
    doc.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{}; });
    LetteringToolsController sheet(&doc);
    const QString a = fiveHundredCharacters(QLatin1Char('A'));
    const QString b = fiveHundredCharacters(QLatin1Char('B'));
    typeInTurn(state, sheet, a, b);
    state.counters["glyphs"] = double(sheet.preview().size());
}

// The same while editing a placed 500-character group: each change rebuilds the group where
// it stands, after checking that the group still matches its stored options. That runs in the
// background; the figure is the time until the new preview is shown.
void BM_LetteringPreview500CharactersEditingGroup(benchmark::State& state)
{
    LetteringOptions options;
    options.text = fiveHundredCharacters(QLatin1Char('C'));
    QList<EmbroideryShape> glyphs = LetteringGeometry::shapes(options, 1);
    for (EmbroideryShape& g : glyphs) {
        g.offsetX = 20.0;
        g.offsetY = -10.0;
    }
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Bench"), glyphs);
    doc.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{}; });
    doc.setSelectedIDs({glyphs.first().id});
    LetteringToolsController sheet(&doc);
    if (sheet.editError()) {
        state.SkipWithError(sheet.editError()->toUtf8().constData());
        return;
    }
    const QString a = fiveHundredCharacters(QLatin1Char('A'));
    const QString b = fiveHundredCharacters(QLatin1Char('B'));
    typeInTurn(state, sheet, a, b);
    state.counters["glyphs"] = double(sheet.preview().size());
}

enum class Paste { accentsInGaramond, accentsInFreeSerif, longThai };

void BM_LetteringSheetPastedText(benchmark::State& state)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Bench"), {});
    doc.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{}; });
    LetteringToolsController sheet(&doc);
    const Paste paste = Paste(state.range(0));
    sheet.setFontName(paste == Paste::accentsInFreeSerif ? QStringLiteral("FreeSerif") : QStringLiteral("EBGaramond12-Regular"));
    // Each keystroke changes the text's first character, so the whole text is cut and set again.
    const QString rest = paste == Paste::longThai ? QStringLiteral("\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35").repeated(64'000)
                                                  : QString(19'990, QChar(0x0301));
    const QString a = QStringLiteral("A") + rest;
    const QString b = QStringLiteral("B") + rest;
    typeInTurn(state, sheet, a, b);
    state.SetLabel(sheet.fontNameInUse().toStdString());
    state.counters["pastedUnits"] = double(a.size());
    state.counters["keptUnits"] = double(sheet.options().text.size());
    state.counters["glyphs"] = double(sheet.preview().size());
}

// A gently curved satin band 200 mm long with 256 rungs, and a drag that moves one rail point
// along the band's inside on every step.
void BM_SatinValidationWhileDragging256Pairs(benchmark::State& state)
{
    constexpr int pairs = 256;
    EmbroideryShape shape;
    shape.name = QStringLiteral("Band");
    shape.stitchType = StitchType::satin;
    Contour top;
    Contour bottom;
    SatinSection section;
    section.name = QStringLiteral("Stroke 1");
    for (int i = 0; i < pairs; ++i) {
        const double x = -100.0 + 200.0 * i / (pairs - 1);
        const double y = 10.0 * std::sin(x / 40.0);
        top.append({x, y - 4.0});
        bottom.prepend({x, y + 4.0});
        section.left.append({x, y - 3.0});
        section.right.append({x, y + 3.0});
    }
    shape.polygonContours = {top + bottom};
    shape.satinColumn = SatinColumn{{section}};
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Bench"), {shape});
    doc.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{}; });
    SatinColumnEditorController editor(&doc, shape);
    if (editor.issue()) {
        state.SkipWithError(editor.issue()->toUtf8().constData());
        return;
    }
    const SatinColumnEditorController::Viewport viewport = editor.viewport(QSizeF(700, 520));
    const Point2D target = section.left[pairs / 2];
    const QPointF start = viewport.screen(target);
    int step = 0;
    for (auto _ : state) {
        // Small moves across the band's inside, never close enough to the edge to snap.
        const double dy = (step++ % 2 == 0) ? 0.5 : 0.0;
        editor.dragChanged(start, viewport.screen({target.x, target.y + 1.0 + dy}), viewport);
        benchmark::DoNotOptimize(editor.issue());
    }
    editor.dragEnded(start, 0, viewport);
    state.counters["issue"] = editor.issue() ? 1.0 : 0.0;
}

} // namespace

BENCHMARK(BM_LetteringPreview500Characters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LetteringPreview500CharactersEditingGroup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LetteringSheetPastedText)
    ->Arg(int(Paste::accentsInGaramond))
    ->Arg(int(Paste::accentsInFreeSerif))
    ->Arg(int(Paste::longThai))
    ->ArgName("paste")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SatinValidationWhileDragging256Pairs)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
