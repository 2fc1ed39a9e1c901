/*
 * Turns the document's current condition into finished texts and flags for the bars around the
 * canvas and the export button, without touching a widget or changing the document. Each state()
 * fills a fresh struct from the document's getters, and the views copy it to their labels and
 * buttons. The tool and grid tables are built on first use and then handed out by reference.
 * Whether the document holds raw stitches decides the version bar's mode, which tools can be used
 * and how the colours are named.
 */
#include "Workspace/WorkspaceBars.h"

#include <QLocale>
#include <QString>
#include <algorithm>

#include "Document/ContentMeasures.h"
#include "Document/StitchDocument.h"
#include "Platform/Core/NumberFormat.h"
#include "Platform/Core/Timestamp.h"

namespace VersionBar {

// Raw stitches offer only the way back to outlines; without them the version menu appears, and a
// resume text too if earlier stitch edits were kept. The stale warning is set in both modes.
State state(const StitchDocument& document, const QLocale& locale)
{
    State s;
    const bool raw = document.rawStitches().has_value();
    const bool stale = document.editedStitchesAreStale();
    if (raw) {
        s.modeTitle = QStringLiteral("Stitch edits");
        s.modeSymbol = QStringLiteral("point.topleft.down.curvedto.point.bottomright.up");
        s.returnToOutlines = document.hasPreservedOutlines();
    } else {
        s.modeTitle = QStringLiteral("Outlines");
        s.modeSymbol = QStringLiteral("square.stack.3d.up");
        if (document.retainedStitchEdits())
            s.resumeTitle = stale ? QStringLiteral("Resume earlier stitch edits…") : QStringLiteral("Resume stitch edits");
        s.versionMenu = true;
        // Shown but disabled while a plan is being generated or when it is empty.
        s.versionMenuEnabled = !document.isGenerating() && !document.stitches().isEmpty();
    }
    s.staleWarning = stale;
    if (document.lastRecoveryDate()) {
        // The bar refreshes on every edit; the local time asks the system for its time zone
        // (a look at its files), so the text is made again only for another time or locale.
        struct Shown {
            Timestamp time;
            QLocale locale;
            QString text;
        };
        // One entry serves the whole process. Documents with different recovery times replace each
        // other's text, which costs a rebuild but shows no wrong time, because time and locale are
        // both compared.
        static Shown shown;
        const Timestamp& time = *document.lastRecoveryDate();
        // An empty text marks the first call, since a finished one begins with "Recovery saved ".
        if (shown.text.isEmpty() || !(shown.time == time) || shown.locale != locale) {
            shown.time = time;
            shown.locale = locale;
            shown.text = QStringLiteral("Recovery saved ")
                + locale.toString(time.toDateTime().toLocalTime().time(), QLocale::ShortFormat);
        }
        s.recoveryText = shown.text;
    }
    return s;
}

} // namespace VersionBar

namespace CanvasToolbar {

const QList<Tool>& tools()
{
    static const QList<Tool> all{
        {EditorTool::select, QStringLiteral("cursorarrow")},
        {EditorTool::nodes, QStringLiteral("point.topleft.down.curvedto.point.bottomright.up")},
        {EditorTool::pan, QStringLiteral("hand.draw")},
        {EditorTool::rectangle, QStringLiteral("rectangle")},
        {EditorTool::ellipse, QStringLiteral("circle")},
        {EditorTool::pen, QStringLiteral("pencil.tip")},
        {EditorTool::measure, QStringLiteral("ruler")},
    };
    return all;
}

QString hint(EditorTool tool)
{
    switch (tool) {
    case EditorTool::select: return QStringLiteral("Drag to select · Shift adds objects · Arrow keys nudge");
    case EditorTool::nodes: return QStringLiteral("Drag nodes · Double-click an edge to insert · Delete removes a node");
    case EditorTool::pan: return QStringLiteral("Drag to move the canvas");
    case EditorTool::rectangle: return QStringLiteral("Drag a rectangle · Shift makes a square");
    case EditorTool::ellipse: return QStringLiteral("Drag an ellipse · Shift makes a circle");
    case EditorTool::pen: return QStringLiteral("Click to place points · Return closes the shape · Escape cancels");
    case EditorTool::measure: return QStringLiteral("Drag to measure a distance");
    }
    return {};
}

QString title(EditorTool tool)
{
    QString name = rawValue(tool);
    // An empty QString has no first character to index. Otherwise "select" becomes "Select".
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

QString helpText(EditorTool tool)
{
    return title(tool) + QStringLiteral(" — ") + hint(tool);
}

bool isEnabled(EditorTool tool, const StitchDocument& document)
{
    const bool drawing = tool == EditorTool::rectangle || tool == EditorTool::ellipse || tool == EditorTool::pen;
    return !(drawing && document.rawStitches().has_value());
}

// The display menu ticks the entry whose spacing equals the document's exactly, so label and value
// must be changed together.
const QList<GridChoice>& gridChoices()
{
    static const QList<GridChoice> all{
        {QStringLiteral("0.5 mm"), 0.5}, {QStringLiteral("1 mm"), 1.0}, {QStringLiteral("5 mm"), 5.0}};
    return all;
}

} // namespace CanvasToolbar

namespace StatusBar {

QString generationText(Generation generation)
{
    switch (generation) {
    case Generation::needsAttention: return QStringLiteral("Needs attention");
    case Generation::updating: return QStringLiteral("Updating");
    // Leaves the switch for the shared return below, so a value outside the enumeration would read
    // "Ready" too.
    case Generation::ready: break;
    }
    return QStringLiteral("Ready");
}

State state(const StitchDocument& document, bool inches, const QLocale& locale)
{
    State s;
    // An error is tested first: a document that has one and is generating again still shows "Needs
    // attention".
    s.generation = document.generationError() ? Generation::needsAttention
        : document.isGenerating()                ? Generation::updating
                                                 : Generation::ready;
    s.generationText = generationText(s.generation);
    // Counted once per plan and per shape list, not on every notice.
    const ContentMeasures& measures = document.measures();
    // Only the number goes through the locale, so 12500 reads "12,500 stitches" in US English; the
    // noun is chosen from the count.
    s.stitches = locale.toString(qlonglong(measures.stitchCount())) + QLatin1Char(' ')
        + NumberFormat::noun(measures.stitchCount(), QStringLiteral("stitch"), QStringLiteral("stitches"));
    s.trims = NumberFormat::counted(measures.trimCount(), QStringLiteral("trim"), QStringLiteral("trims"));
    // Outlines count their distinct colours; a design in stitch form counts the thread blocks
    // the machine sews (a colour sewn twice is two), so it says so rather than call them colours.
    // A design with nothing to sew counts none, as the job sheet and the thread sequence do.
    const qsizetype colors = measures.colorCount();
    s.colors = document.rawStitches()
        ? NumberFormat::counted(colors, QStringLiteral("thread block"), QStringLiteral("thread blocks"))
        : NumberFormat::counted(colors, QStringLiteral("thread color"), QStringLiteral("thread colors"));
    // The extent is in millimetres and is converted for display alone: a width of 101.6 shows as
    // 101.6 in mm, or 101.6 / 25.4 = 4.00 in inches.
    const Bounds2D b = measures.bounds();
    const double width = b.maxX - b.minX;
    const double height = b.maxY - b.minY;
    if (inches)
        s.size = NumberFormat::fixed(width / 25.4, 2) + QStringLiteral(" × ") + NumberFormat::fixed(height / 25.4, 2)
            + QStringLiteral(" in");
    else
        s.size = NumberFormat::fixed(width, 1) + QStringLiteral(" × ") + NumberFormat::fixed(height, 1) + QStringLiteral(" mm");
    s.unitTitle = inches ? QStringLiteral("IN") : QStringLiteral("MM");
    s.unitName = inches ? QStringLiteral("Units: inches") : QStringLiteral("Units: millimeters");
    return s;
}

} // namespace StatusBar

namespace ExportButton {
bool isEnabled(const StitchDocument& document)
{
    // A design with no stitches has nothing to export, and during generation the button stays off
    // even if an earlier plan still has stitches.
    return !document.isGenerating() && document.measures().stitchCount() > 0;
}
} // namespace ExportButton
