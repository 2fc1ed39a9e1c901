/*
 * Describes the menu commands as data: their order, titles, shortcuts and whether each can be used
 * now. state() computes the last of these from the Context it is given, without storing anything.
 * The only shared state is the focused Bézier editor and its listener: setting the editor notifies
 * the listener, which can then read the new editor back. state() does not look at that global; it
 * uses the editor passed in its context.
 */
#include "SharedViews/MenuCommands.h"

#include <algorithm>

#include "Document/ContentMeasures.h"
#include "Document/StitchDocument.h"

namespace MenuCommands {

namespace {
// Borrowed, not owned: it has to be set to null or to another editor before the object it points
// to is destroyed.
const BezierEditorCommands* focusedEditor = nullptr;
std::function<void()>& focusListener()
{
    // A static inside the function is built on first use, so a listener can be set even while
    // other globals are still being initialised.
    static std::function<void()> listener;
    return listener;
}
} // namespace

void setFocusedBezierEditor(const BezierEditorCommands* commands)
{
    // Stored before the listener runs, so a listener that calls focusedBezierEditor() gets the new
    // value. The notice is sent even when the pointer is unchanged.
    focusedEditor = commands;
    if (focusListener())
        focusListener()();
}

const BezierEditorCommands* focusedBezierEditor() { return focusedEditor; }

// One listener is held: a new one replaces the last, and an empty function turns the notices off.
// It is not called on being set, so an editor focused earlier has to be read separately.
void setFocusedBezierEditorListener(std::function<void()> listener) { focusListener() = std::move(listener); }


const QList<MenuCommand>& all()
{
    static const QList<MenuCommand> commands = [] {
        QList<MenuCommand> list;
        // Walks the enum by number, so its values must run without gaps from checkForUpdates to
        // zoomOut. A command declared after zoomOut would be missing from the list, and a gap
        // would add an entry with an empty title.
        for (int c = int(MenuCommand::checkForUpdates); c <= int(MenuCommand::zoomOut); ++c)
            list.append(MenuCommand(c));
        return list;
    }();
    return commands;
}

QString title(MenuCommand command)
{
    // There is no default case, so compilers that check switches over enums can point out a
    // command without a title. A value outside the enum gets an empty string.
    switch (command) {
    case MenuCommand::checkForUpdates: return QStringLiteral("Check for Updates…");
    case MenuCommand::projectLibrary: return QStringLiteral("Project Library…");
    case MenuCommand::sharedLibrary: return QStringLiteral("Shared Production Library…");
    case MenuCommand::newDesign: return QStringLiteral("New Design");
    case MenuCommand::importOpen: return QStringLiteral("Import / Open…");
    case MenuCommand::saveProject: return QStringLiteral("Save Project");
    case MenuCommand::saveProjectAs: return QStringLiteral("Save Project As…");
    case MenuCommand::exportDST: return QStringLiteral("Export DST…");
    case MenuCommand::undo: return QStringLiteral("Undo");
    case MenuCommand::redo: return QStringLiteral("Redo");
    case MenuCommand::duplicateObject: return QStringLiteral("Duplicate Object");
    case MenuCommand::deleteObject: return QStringLiteral("Delete Object");
    case MenuCommand::selectAll: return QStringLiteral("Select All Objects");
    case MenuCommand::findCommand: return QStringLiteral("Find a Command…");
    case MenuCommand::projectVersions: return QStringLiteral("Project Versions…");
    case MenuCommand::productionJob: return QStringLiteral("Production Job…");
    case MenuCommand::batchExport: return QStringLiteral("Batch Production Export…");
    case MenuCommand::patchBuilder: return QStringLiteral("Patch Builder…");
    case MenuCommand::returnToOutlines: return QStringLiteral("Return to Preserved Outlines");
    case MenuCommand::resumeStitchEdits: return QStringLiteral("Resume Preserved Stitch Edits");
    case MenuCommand::selectTool: return QStringLiteral("Select Tool");
    case MenuCommand::pointEditing: return QStringLiteral("Point Editing");
    case MenuCommand::editBezierOutline: return QStringLiteral("Edit Bézier Outline…");
    case MenuCommand::panTool: return QStringLiteral("Pan Tool");
    case MenuCommand::rectangleTool: return QStringLiteral("Rectangle Tool");
    case MenuCommand::ellipseTool: return QStringLiteral("Ellipse Tool");
    case MenuCommand::penTool: return QStringLiteral("Pen Tool");
    case MenuCommand::measureTool: return QStringLiteral("Measure Tool");
    case MenuCommand::needleCommandEditor: return QStringLiteral("Needle Command Editor…");
    case MenuCommand::convertToStitchEditing: return QStringLiteral("Convert to Stitch Editing");
    case MenuCommand::centerDesign: return QStringLiteral("Center Design in Hoop");
    case MenuCommand::showMachineInspector: return QStringLiteral("Show Machine Inspector");
    case MenuCommand::fitHoop: return QStringLiteral("Fit Hoop");
    case MenuCommand::fitToCanvas: return QStringLiteral("Fit to Canvas");
    case MenuCommand::zoomIn: return QStringLiteral("Zoom In");
    case MenuCommand::zoomOut: return QStringLiteral("Zoom Out");
    }
    return {};
}

// A command without a case gets an empty sequence, meaning no shortcut. Sequences have to stay
// distinct, because Qt treats equal ones active at the same time as ambiguous and triggers
// neither. The same letter may return with other modifiers: O alone is the ellipse tool, Ctrl+O
// opens and Ctrl+Shift+O shows the project library. On macOS Qt maps Qt::CTRL to the Command key.
QKeySequence shortcut(MenuCommand command)
{
    const auto ctrl = Qt::CTRL;
    const auto ctrlShift = Qt::CTRL | Qt::SHIFT;
    switch (command) {
    case MenuCommand::projectLibrary: return QKeySequence(ctrlShift | Qt::Key_O);
    case MenuCommand::newDesign: return QKeySequence(ctrl | Qt::Key_N);
    case MenuCommand::importOpen: return QKeySequence(ctrl | Qt::Key_O);
    case MenuCommand::saveProject: return QKeySequence(ctrl | Qt::Key_S);
    case MenuCommand::saveProjectAs: return QKeySequence(ctrlShift | Qt::Key_S);
    case MenuCommand::exportDST: return QKeySequence(ctrlShift | Qt::Key_E);
    case MenuCommand::undo: return QKeySequence(ctrl | Qt::Key_Z);
    case MenuCommand::redo: return QKeySequence(ctrlShift | Qt::Key_Z);
    case MenuCommand::duplicateObject: return QKeySequence(ctrl | Qt::Key_D);
    case MenuCommand::deleteObject: return QKeySequence(Qt::Key_Delete);
    case MenuCommand::selectAll: return QKeySequence(ctrl | Qt::Key_A);
    case MenuCommand::findCommand: return QKeySequence(ctrlShift | Qt::Key_K);
    case MenuCommand::selectTool: return QKeySequence(Qt::Key_V);
    case MenuCommand::pointEditing: return QKeySequence(Qt::Key_P);
    case MenuCommand::editBezierOutline: return QKeySequence(ctrlShift | Qt::Key_B);
    case MenuCommand::panTool: return QKeySequence(Qt::Key_H);
    case MenuCommand::rectangleTool: return QKeySequence(Qt::Key_R);
    case MenuCommand::ellipseTool: return QKeySequence(Qt::Key_O);
    case MenuCommand::penTool: return QKeySequence(Qt::Key_B);
    case MenuCommand::measureTool: return QKeySequence(Qt::Key_M);
    case MenuCommand::needleCommandEditor: return QKeySequence(ctrlShift | Qt::Key_J);
    case MenuCommand::fitHoop: return QKeySequence(ctrlShift | Qt::Key_0);
    case MenuCommand::fitToCanvas: return QKeySequence(ctrl | Qt::Key_0);
    case MenuCommand::zoomIn: return QKeySequence(ctrl | Qt::Key_Plus);
    case MenuCommand::zoomOut: return QKeySequence(ctrl | Qt::Key_Minus);
    default: return {};
    }
}

State state(MenuCommand command, const Context& context)
{
    const StitchDocument* doc = context.target;
    const BezierEditorCommands* bridge = context.bezierEditor;
    // "Unless the target exists and shows the Bézier editor": no document keeps it enabled.
    const bool editorSheetShown = doc && doc->showBezierEditor();
    const bool hasRaw = doc && doc->rawStitches().has_value();
    // Commands start out enabled and the cases below narrow that, so one without a case, such as
    // zoomIn, stays enabled even with no document.
    State s{title(command), true};
    switch (command) {
    case MenuCommand::checkForUpdates: s.enabled = context.canCheckForUpdates; break;
    // Disabled only when a document exists and has no stitches; with no document it stays enabled.
    case MenuCommand::exportDST: s.enabled = !(doc && doc->measures().stitchCount() == 0); break;
    case MenuCommand::undo:
        // A focused Bézier editor decides alone, even when the document has steps of its own to
        // undo. Without one, undo is off while the document shows its Bézier editor.
        s.enabled = bridge ? bridge->canUndo : (doc && !doc->showBezierEditor() && doc->canUndo());
        break;
    case MenuCommand::redo:
        s.enabled = bridge ? bridge->canRedo : (doc && !doc->showBezierEditor() && doc->canRedo());
        break;
    case MenuCommand::duplicateObject:
    case MenuCommand::selectAll: s.enabled = !editorSheetShown; break;
    case MenuCommand::deleteObject:
        // With an editor focused the same command acts on an anchor, so its title changes along
        // with its condition.
        if (bridge) {
            s.title = QStringLiteral("Delete Anchor");
            s.enabled = bridge->canDelete;
        } else {
            s.enabled = !editorSheetShown;
        }
        break;
    case MenuCommand::patchBuilder: s.enabled = !hasRaw; break;
    // Needs a raw stitch plan while resumeStitchEdits needs there to be none, so the two are never
    // enabled together.
    case MenuCommand::returnToOutlines: s.enabled = doc && doc->hasPreservedOutlines() && hasRaw; break;
    case MenuCommand::resumeStitchEdits: s.enabled = doc && doc->retainedStitchEdits().has_value() && !hasRaw; break;
    case MenuCommand::editBezierOutline: {
        const auto shape = doc ? doc->selectedShape() : std::nullopt;
        // The count is checked as well as the shape, so a selection of two objects disables the
        // command whatever selectedShape() returns. The shape is tested before its fields are
        // read, since it is empty when there is no document.
        s.enabled = doc && doc->selectedIDs().size() == 1 && shape && shape->visible && !shape->locked && !hasRaw;
        break;
    }
    // Hidden and locked shapes count too; only an empty shape list or no document disables it.
    case MenuCommand::convertToStitchEditing: s.enabled = doc && !doc->shapes().isEmpty(); break;
    default: break;
    }
    return s;
}

// The focused document wins over the active one; the result is null when both are.
StitchDocument* target(StitchDocument* focused, StitchDocument* active) { return focused ? focused : active; }

// A step that would pass a limit stops at it, so zooming in and then out returns to the starting
// zoom only if the limit was not reached on the way.
double zoomedIn(double zoom) { return std::min(zoom * zoomStep, maximumZoom); }
double zoomedOut(double zoom) { return std::max(zoom / zoomStep, minimumZoom); }

} // namespace MenuCommands
