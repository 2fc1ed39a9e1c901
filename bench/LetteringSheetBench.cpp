// What one edit costs in the editor sheets while the user types or drags (aim: each under one
// 16 ms frame): the lettering sheet's live preview of a 500-character text, and the satin
// column editor's validation of a 256-pair column on every step of a rail-point drag.
//
// A keystroke in a pasted text the sheet cuts (aim: under 50 ms): "A" and 19,990 combining
// accents in EB Garamond and in FreeSerif (a second a keystroke when the whole run was set),
// and 256k Thai characters (1.5 s when the cut read the whole text for words).
//
// One keystroke in the texts that cost most per character (aim: each under 50 ms; a short
// text in the default face under 5 ms), each in the faces that set it slowest: the text set,
// the font note and the counts read as the sheet reads them, through the controller and
// through the real sheet (a keystroke typed into its text field, the sheet refreshed). The
// texts: 500 emoji families joined by zero-width joiners, 500 chains of ten joined emoji,
// 500 letters of 30 scripts in turn (a run and a substitute face each), the 500 CJK
// characters with the most outline points of AR PL UMing HK, and "Hello world".
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <algorithm>
#include <cmath>

#include "Document/StitchDocument.h"
#include "Editors/LetteringToolsController.h"
#include "Editors/LetteringToolsView.h"
#include "Editors/SatinColumnEditorController.h"
#include "Generators/LetteringGeometry.h"
#include "Platform/Text/FontEngine.h"
#include "Platform/Text/Graphemes.h"
#include "BenchSupport.h"
#include "HeaviestGlyphs.h"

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
        // What the sheet reads of the preview: shapes are made only when the lettering is added.
        benchmark::DoNotOptimize(sheet.previewGlyphCount());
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

enum class Keystroke { emojiFamilies, emojiChains, manyScripts, heavyCjk, shortText, markRuns, thai, mixedDirections };

QString keystrokeText(Keystroke kind)
{
    switch (kind) {
    case Keystroke::emojiFamilies:
        // Man, woman, girl, boy.
        return QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466").repeated(500);
    case Keystroke::emojiChains: {
        QString chain;
        for (char32_t e = 0x1F600; e < 0x1F60A; ++e)
            chain += (chain.isEmpty() ? QString() : QStringLiteral("\u200D")) + QString::fromUcs4(&e, 1);
        return chain.repeated(500);
    }
    case Keystroke::manyScripts: {
        // Latin, Greek, Cyrillic, Armenian, Hebrew, Arabic, Syriac, Thaana, Devanagari, Bengali,
        // Gurmukhi, Gujarati, Oriya, Tamil, Telugu, Kannada, Malayalam, Sinhala, Thai, Lao,
        // Tibetan, Myanmar, Georgian, Hangul, Ethiopic, Cherokee, Khmer, Han, Hiragana, Katakana.
        const QString letters = QStringLiteral("a\u03B1\u0434\u0561\u05E9\u0645\u0710\u078B\u0915\u0995\u0A15\u0A95\u0B15"
                                               "\u0B95\u0C15\u0C95\u0D15\u0D9A\u0E01\u0E81\u0F40\u1000\u10D0\uD55C\u1200"
                                               "\u13A0\u1780\u4E2D\u3042\u30AB");
        QString text;
        for (qsizetype i = 0; i < 500; ++i)
            text += letters[i % letters.size()];
        return text;
    }
    case Keystroke::heavyCjk:
        if (const std::optional<FontFace> face = FontEngine::faceWithPostScriptName(QStringLiteral("UMingHK")))
            return heaviestCjkIn(*face, 500);
        return QString();
    case Keystroke::shortText:
        return QStringLiteral("Hello world");
    case Keystroke::markRuns:
        // Each letter carries 31 combining marks, the most one character keeps.
        return (QStringLiteral("a") + QStringLiteral("\u0301\u0323\u0308").repeated(10) + QStringLiteral("\u030A"))
            .repeated(500);
    case Keystroke::thai:
        // Consonants with vowel and tone marks above and below.
        return QStringLiteral("\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A\u0E17\u0E35\u0E48\u0E19\u0E35\u0E49")
            .repeated(40)
            .left(500);
    case Keystroke::mixedDirections:
        // Latin, Hebrew, digits and Arabic alternating, so every run changes direction.
        return QStringLiteral("Shop \u05E9\u05DC\u05D5\u05DD 42 \u0645\u0631\u062D\u0628\u0627 ").repeated(24).left(500);
    }
    return QString();
}

// The faces each text is timed in: the sheet's default, the faces the setup installs for many
// scripts, and the face of the CJK text.
const QStringList& keystrokeFaces()
{
    static const QStringList faces = {LetteringOptions().fontName, QStringLiteral("NotoSans-Regular"),
                                      QStringLiteral("FreeSerif"), QStringLiteral("UMingHK")};
    return faces;
}

// The kinds of face users have: Type 1, CFF, a TrueType collection, a variable font's instance.
const QStringList& usersFaces()
{
    static const QStringList faces = {QStringLiteral("NimbusSans-Regular"), QStringLiteral("URWBookman-LightItalic"),
                                      QStringLiteral("WenQuanYiMicroHei"), QStringLiteral("Inter Display Bold")};
    return faces;
}

// The text before a keystroke and after it: the last character typed again, a letter in its place.
QPair<QString, QString> keystrokePair(Keystroke kind)
{
    const QString text = keystrokeText(kind);
    if (text.isEmpty())
        return {};
    const QString before = Graphemes::prefix(text, Graphemes::count(text) - 1);
    return {before + QStringLiteral("x"), text};
}

bool keystrokeSetUp(benchmark::State& state, const QPair<QString, QString>& texts, const QString& face)
{
    if (texts.first.isEmpty() || !FontEngine::faceNamed(face)) {
        state.SkipWithError("a face the setup installs is missing");
        return false;
    }
    if (LetteringGeometry::textToSet(texts.second) != texts.second) {
        state.SkipWithError("not a text the sheet accepts");
        return false;
    }
    return true;
}

void keystrokeCounters(benchmark::State& state, const LetteringToolsController& sheet)
{
    state.SetLabel(sheet.options().fontName.toStdString());
    state.counters["characters"] = double(Graphemes::count(sheet.options().text));
    state.counters["glyphs"] = double(sheet.preview().size());
}

// A keystroke through the controller: the text set, then what the sheet reads of it.
void BM_LetteringKeystroke(benchmark::State& state)
{
    const QPair<QString, QString> texts = keystrokePair(Keystroke(state.range(0)));
    const QString face = keystrokeFaces().value(state.range(1));
    if (!keystrokeSetUp(state, texts, face))
        return;
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Bench"), {});
    doc.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{}; });
    LetteringToolsController sheet(&doc);
    sheet.setFontName(face);
    bool flip = false;
    for (auto _ : state) {
        sheet.setText(flip ? texts.first : texts.second);
        flip = !flip;
        benchmark::DoNotOptimize(sheet.fontSubstitutionNote());
        benchmark::DoNotOptimize(sheet.glyphCountText());
        benchmark::DoNotOptimize(sheet.characterCountText());
        benchmark::DoNotOptimize(sheet.sizeText());
    }
    keystrokeCounters(state, sheet);
}

// The same keystroke typed into the real sheet: the text field's change sets the text and the
// sheet refreshes every label, picker and the preview canvas.
void keystrokeInSheet(benchmark::State& state, const QString& face)
{
    const QPair<QString, QString> texts = keystrokePair(Keystroke(state.range(0)));
    if (!keystrokeSetUp(state, texts, face))
        return;
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Bench"), {});
    doc.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{}; });
    LetteringToolsView view(&doc);
    view.controller()->setFontName(face);
    view.controller()->setText(texts.first);
    view.show();
    QCoreApplication::processEvents();
    QPlainTextEdit* field = view.textEditor();
    // The two texts share all but their ends: "x" and the text's last character.
    const QString tails[2] = {QStringLiteral("x"), texts.second.mid(texts.first.size() - 1)};
    bool flip = false;
    for (auto _ : state) {
        // A keystroke replaces the field's last character.
        QTextCursor cursor(field->document());
        const QString& now = tails[flip ? 1 : 0];
        cursor.movePosition(QTextCursor::End);
        cursor.setPosition(cursor.position() - int(now.size()), QTextCursor::KeepAnchor);
        cursor.insertText(tails[flip ? 0 : 1]);
        flip = !flip;
        QCoreApplication::processEvents();
    }
    keystrokeCounters(state, *view.controller());
}

void BM_LetteringKeystrokeInSheet(benchmark::State& state) { keystrokeInSheet(state, keystrokeFaces().value(state.range(1))); }

// Pasted worst cases typed into the real sheet in the kinds of face users have.
void BM_LetteringKeystrokeInSheetUsersFaces(benchmark::State& state)
{
    keystrokeInSheet(state, usersFaces().value(state.range(1)));
}

// The rows of the lettering sheet's key-to-pixel table, as the main thread spends them: one
// character typed at the end of the text in the real sheet, then deleted again (one keystroke
// an iteration), each followed by the events it posts (the text field's layout, the labels,
// the preview canvas's paint). The texts: 499 ordinary CJK characters on one line in
// AR PL UMing HK, and the 499 with the most outline points; 50 emoji families on one line;
// 499 emoji families; 499 Latin characters in five lines in the default face. When every
// keystroke set and copied every glyph's outline with new identifiers, built every path
// and repainted the whole preview, and the text field decoded the colour emoji it showed:
// 28, 90, 40, 182 and 14 ms here; setting only the edited line from kept outlines, repainting
// the glyphs that changed and showing emoji as boxes in the field: 7, 11, 2, 7 and 4 ms. With
// the preview's inside kept as an image, a new fit drawn in strips on several threads and the
// card's edge drawn only where asked: 3.0, 6.3, 0.9, 4.4 and 1.8 ms of the main thread's time.
// With the card's edge never repainted for a keystroke, the font note's coverage kept per
// character from one keystroke to the next, and a new fit of many outline points drawn in the
// background while the last picture, scaled, stands in: 2.1, 3.6, 0.4, 2.3 and 1.0 ms.
// Each row also in a thread of the card's own colour, which every glyph draws on its edge: with
// every outline stroked for it, 16, 44, 0.3, 1.6 and 3.5 ms; with the edge grown from the
// glyphs' coverage in one pass, 2.6, 5.2, 0.3, 2.2 and 1.1 ms (2.2, 3.3, 0.4, 1.5 and 0.9 ms
// in the default thread).
enum class TableRow { cjk, heaviestCjk, fiftyEmojiFamilies, emojiFamilies, latin };

struct TableText {
    QString text;
    QString typed;
    QString face;
};

TableText tableText(TableRow row)
{
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const QString defaultFace = LetteringOptions().fontName;
    switch (row) {
    case TableRow::cjk: {
        // The first 499 unified ideographs the face has, in code point order (common ones).
        QString text;
        const std::optional<FontFace> face = FontEngine::faceWithPostScriptName(QStringLiteral("UMingHK"));
        const std::optional<Font> font = face ? Font::open(*face, 100.0) : std::nullopt;
        for (char32_t c = 0x4E00; font && c <= 0x9FFF && text.size() < 499; ++c)
            if (font->glyphForCodePoint(c))
                text += QString::fromUcs4(&c, 1);
        return {text, QStringLiteral("\u4E2D"), QStringLiteral("UMingHK")};
    }
    case TableRow::heaviestCjk:
        if (const std::optional<FontFace> face = FontEngine::faceWithPostScriptName(QStringLiteral("UMingHK")))
            return {heaviestCjkIn(*face, 499), QStringLiteral("\u4E2D"), QStringLiteral("UMingHK")};
        return {};
    case TableRow::fiftyEmojiFamilies:
        return {family.repeated(50), family, defaultFace};
    case TableRow::emojiFamilies:
        return {family.repeated(499), family, defaultFace};
    case TableRow::latin:
        return {fiveHundredCharacters(QLatin1Char('A')).chopped(1), QStringLiteral("x"), defaultFace};
    }
    return {};
}

void BM_LetteringSheetTableRow(benchmark::State& state)
{
    const TableText row = tableText(TableRow(state.range(0)));
    if (row.text.isEmpty() || !FontEngine::faceNamed(row.face)) {
        state.SkipWithError("a face the setup installs is missing");
        return;
    }
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Bench"), {});
    doc.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{}; });
    LetteringToolsView view(&doc);
    view.controller()->setFontName(row.face);
    view.controller()->setText(row.text);
    if (state.range(1) == 1)
        view.controller()->setColorHex(view.palette().color(QPalette::Base).name().toUpper());
    view.show();
    QPlainTextEdit* field = view.textEditor();
    field->setFocus();
    field->moveCursor(QTextCursor::End);
    QCoreApplication::processEvents();
    bool typed = false;
    for (auto _ : state) {
        // The field's own caret types at the end or deletes what it typed, as a key would.
        QTextCursor cursor = field->textCursor();
        cursor.movePosition(QTextCursor::End);
        if (typed)
            cursor.setPosition(cursor.position() - int(row.typed.size()), QTextCursor::KeepAnchor);
        cursor.insertText(typed ? QString() : row.typed);
        field->setTextCursor(cursor);
        typed = !typed;
        QCoreApplication::processEvents();
    }
    if (view.controller()->options().text != row.text && view.controller()->options().text != row.text + row.typed)
        state.SkipWithError("the sheet did not take the keystrokes");
    keystrokeCounters(state, *view.controller());
}

// A keystroke that changes the fit of the preview of the 499 heaviest CJK characters of
// AR PL UMing HK (one typed at the end of the line, then deleted), on a canvas the size of the
// sheet's: the time until the exact new picture is shown. The frame after the key shows the
// last picture scaled at once; the new one is drawn in the background and taken in after it.
// In black, and in the card's own colour, which every glyph draws on its edge (with every
// outline stroked for it: 116 ms against 8.5 in black; grown from the coverage: 14 to 20 ms
// against 12 to 16 in black on a busy machine).
void BM_LetteringPreviewNewFitDrawnInBackground(benchmark::State& state)
{
    const std::optional<FontFace> face = FontEngine::faceWithPostScriptName(QStringLiteral("UMingHK"));
    if (!face) {
        state.SkipWithError("a face the setup installs is missing");
        return;
    }
    LetteringOptions o;
    o.fontName = QStringLiteral("UMingHK");
    const QString text = heaviestCjkIn(*face, 499);
    LetteringGeometry::IncrementalLayout draft;
    o.text = text;
    const LetteringGeometry::Placement without = draft.place(o, LetteringToolsController::geometryVersion);
    o.text = text + QStringLiteral("\u4E2D");
    const LetteringGeometry::Placement with = draft.place(o, LetteringToolsController::geometryVersion);
    LetteringPreviewCanvas canvas;
    canvas.resize(414, 349);
    canvas.show();
    const QColor thread = state.range(0) == 1 ? canvas.palette().color(QPalette::Base) : QColor(Qt::black);
    canvas.setPlacement(without, thread);
    QCoreApplication::processEvents();
    bool typed = false;
    qsizetype background = 0;
    for (auto _ : state) {
        typed = !typed;
        canvas.setPlacement(typed ? with : without, thread);
        // The frame that shows the change, then the exact picture.
        canvas.repaint();
        background += canvas.drawingInBackground() ? 1 : 0;
        while (canvas.drawingInBackground())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        canvas.repaint();
    }
    state.counters["drawn_in_background"] = double(background) / double(state.iterations());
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
BENCHMARK(BM_LetteringKeystroke)
    ->ArgsProduct({{int(Keystroke::emojiFamilies), int(Keystroke::emojiChains), int(Keystroke::manyScripts),
                    int(Keystroke::heavyCjk), int(Keystroke::shortText)},
                   {0, 1, 2, 3}})
    ->ArgNames({"text", "face"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LetteringKeystrokeInSheet)
    ->ArgsProduct({{int(Keystroke::emojiFamilies), int(Keystroke::emojiChains), int(Keystroke::manyScripts),
                    int(Keystroke::heavyCjk), int(Keystroke::shortText)},
                   {0, 3}})
    ->ArgNames({"text", "face"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LetteringKeystrokeInSheetUsersFaces)
    ->ArgsProduct({{int(Keystroke::markRuns), int(Keystroke::thai), int(Keystroke::mixedDirections),
                    int(Keystroke::shortText)},
                   {0, 1, 2, 3}})
    ->ArgNames({"text", "face"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LetteringSheetTableRow)
    ->ArgsProduct({benchmark::CreateDenseRange(int(TableRow::cjk), int(TableRow::latin), 1), {0, 1}})
    ->ArgNames({"row", "onEdge"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LetteringPreviewNewFitDrawnInBackground)->DenseRange(0, 1)->ArgName("onEdge")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SatinValidationWhileDragging256Pairs)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
