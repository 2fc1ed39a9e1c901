#pragma once
#include <QList>
#include <QLocale>
#include <QString>
#include <optional>

#include "Model/Models.h"

class StitchDocument;

// What the version bar, the canvas toolbar, the status bar and the export button show for a
// document. Pure reads of the document, so every redraw follows its state.

namespace VersionBar {

struct State {
    QString modeTitle;
    QString modeSymbol;
    bool returnToOutlines = false;       // "Return to outlines" button
    std::optional<QString> resumeTitle;  // "Resume stitch edits" button, when present
    bool versionMenu = false;            // "ellipsis.circle" menu present
    bool versionMenuEnabled = false;
    bool staleWarning = false;           // "Outlines changed since stitch version"
    std::optional<QString> recoveryText; // "Recovery saved …"
};

State state(const StitchDocument& document, const QLocale& locale);

} // namespace VersionBar

namespace CanvasToolbar {

struct Tool {
    EditorTool tool;
    QString symbol;
};

struct GridChoice {
    QString label;
    double spacingMM;
};

// The seven tools in toolbar order; a divider stands after `pan`.
const QList<Tool>& tools();
QString hint(EditorTool tool);
// "Select": the tool's name, what a screen reader announces.
QString title(EditorTool tool);
// "Select — Drag to select · …"
QString helpText(EditorTool tool);
// Drawing tools are off while the design is edited as needle commands.
bool isEnabled(EditorTool tool, const StitchDocument& document);
const QList<GridChoice>& gridChoices();

} // namespace CanvasToolbar

namespace StatusBar {

enum class Generation { needsAttention, updating, ready };

struct State {
    Generation generation = Generation::ready;
    QString generationText;
    QString stitches;
    QString trims;
    QString colors;
    QString size;
    QString unitTitle;
    QString unitName; // what a screen reader says of the unit switch
};

// `locale` groups the stitch count; every other number is plain, with a full stop.
State state(const StitchDocument& document, bool inches, const QLocale& locale);

// The text of each generation state.
QString generationText(Generation generation);

} // namespace StatusBar

namespace ExportButton {
bool isEnabled(const StitchDocument& document);
}
