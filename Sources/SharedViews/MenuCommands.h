#pragma once
#include <QKeySequence>
#include <QList>
#include <QString>
#include <functional>

class StitchDocument;

// The command bridge of the Bézier outline editor while it has the user's attention: the
// menu's undo, redo and delete then act on the outline being edited.
struct BezierEditorCommands {
    std::function<void()> undo;
    std::function<void()> redo;
    bool canUndo = false;
    bool canRedo = false;
    std::function<void()> deleteSelection;
    bool canDelete = false;
};

enum class MenuCommand {
    checkForUpdates,
    projectLibrary,
    sharedLibrary,
    newDesign,
    importOpen,
    saveProject,
    saveProjectAs,
    exportDST,
    undo,
    redo,
    duplicateObject,
    deleteObject,
    selectAll,
    findCommand,
    projectVersions,
    productionJob,
    batchExport,
    patchBuilder,
    returnToOutlines,
    resumeStitchEdits,
    selectTool,
    pointEditing,
    editBezierOutline,
    panTool,
    rectangleTool,
    ellipseTool,
    penTool,
    measureTool,
    needleCommandEditor,
    convertToStitchEditing,
    centerDesign,
    showMachineInspector,
    fitHoop,
    fitToCanvas,
    zoomIn,
    zoomOut,
};

// Titles, shortcuts and enabled states of the menu commands, derived afresh from what the
// user is working in each time the menus are shown. Holds no state of its own.
namespace MenuCommands {

struct Context {
    // The focused window's document, else the active one; null when there is neither.
    const StitchDocument* target = nullptr;
    // Present while the Bézier outline editor has focus.
    const BezierEditorCommands* bezierEditor = nullptr;
    bool canCheckForUpdates = false;
};

struct State {
    QString title;
    bool enabled = true;
};

const QList<MenuCommand>& all();
QString title(MenuCommand command);
QKeySequence shortcut(MenuCommand command);
State state(MenuCommand command, const Context& context);

// The outline editor's command bridge while it has focus, shared by every window; null
// otherwise. Setting it calls the listener, so the windows can retitle their menus at once.
void setFocusedBezierEditor(const BezierEditorCommands* commands);
const BezierEditorCommands* focusedBezierEditor();
void setFocusedBezierEditorListener(std::function<void()> listener);

// The document the commands act on: the focused one, else the active one.
StitchDocument* target(StitchDocument* focused, StitchDocument* active);

inline constexpr double maximumZoom = 12.0;
inline constexpr double minimumZoom = 0.2;
inline constexpr double zoomStep = 1.2;
double zoomedIn(double zoom);
double zoomedOut(double zoom);

} // namespace MenuCommands
