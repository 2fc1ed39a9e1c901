/*
 * Creates one action for each menu command, fills the menu bar with them, builds the toolbar and
 * its Project menu, and keeps the titles, ticks, icons and enabled states current. A triggered
 * menu command goes through run(), which checks its state again, acts on the store, the target
 * document or the focused outline editor, and then refreshes. Toolbar buttons and Project entries
 * have actions of their own that call the store, the controller or the window's document directly.
 * updateActions() is the one place that writes states back, and it looks items up by label, so
 * menus and toolbar must be built before it first runs. The windows share a list of live
 * instances, so one focus change can refresh them all.
 */
#include "Workspace/WorkspaceActions.h"

#include <QAction>
#include <QApplication>
#include <QPalette>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QCursor>
#include <QEvent>
#include <QMenuBar>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Theme.h"
#include "SharedViews/EditorLayout.h"
#include "SharedViews/ValueField.h"
#include "Workspace/MainToolbar.h"
#include "Workspace/WorkspaceController.h"
#include "SharedViews/WorkspaceSettings.h"

namespace {

// Every window's actions, so a change of the editor's focus retitles every menu at once.
QList<WorkspaceActions*> liveActions;

// Keeps a widget at its size hint, measured again when its font or style changes. A widget of
// one fixed size that changes its look (an action turned off and on again, as the export
// button's is on every edit while the plan is made) is repainted without a new layout of the
// toolbar and the window around it.
class FixedAtItsHint : public QObject {
public:
    // The widget is the parent, so the filter is deleted with it and the caller need not keep the
    // pointer.
    explicit FixedAtItsHint(QWidget* widget) : QObject(widget)
    {
        // The size is taken as the widget looks now, so its text, icon and style sheet should be
        // set first. A label changed later does not start a new measurement; only the two events
        // handled below do.
        widget->setFixedSize(widget->sizeHint());
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            // The cast holds because the filter is installed only on the widget given to the
            // constructor.
            auto* widget = static_cast<QWidget*>(watched);
            widget->setFixedSize(widget->sizeHint());
        }
        // False passes the event on, so the widget still handles its own font or style change.
        return false;
    }
};

// The brand mark at the leading edge of the toolbar; it does nothing when clicked. Drawn
// in the palette's colours at paint time, so it follows the theme.
class BrandMark : public QWidget {
public:
    explicit BrandMark(QWidget* parent) : QWidget(parent)
    {
        // Both fonts are derived once, here, and used again in paintEvent(), so the text is drawn
        // in the fonts its width was measured with.
        m_title = font();
        m_title.setPointSizeF(11);
        m_title.setWeight(QFont::DemiBold);
        m_tagline = font();
        m_tagline.setPointSizeF(6);
        m_tagline.setWeight(QFont::Medium);
        m_tagline.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
        // The wider of the two lines decides the width. With a title of 90 and a tagline of 110,
        // the widget is 4 + 26 + 9 + 110 + 16 = 165 wide: left margin, icon, gap, text, right
        // margin.
        const int textWidth = std::max(QFontMetrics(m_title).horizontalAdvance(title()), QFontMetrics(m_tagline).horizontalAdvance(tagline()));
        setFixedSize(4 + 26 + 9 + textWidth + 16, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        IconRegistry::icon(QStringLiteral("line.3.crossed.swirl.circle.fill"), Theme::accent()).paint(&p, QRect(4, 7, 26, 26));
        // The text starts after the margin, icon and gap. These numbers repeat the ones in the
        // constructor's width and must change together with them, or the text is cut off or sits
        // unevenly.
        const int x = 4 + 26 + 9;
        const QFontMetrics tm(m_title), sm(m_tagline);
        // Centres the two lines and the 1 pixel between them as one block. With line heights of 18
        // and 10 in a widget 40 high, the block is 29 high and starts at (40 - 29) / 2 = 5 in
        // whole pixels.
        const int top = (height() - (tm.height() + 1 + sm.height())) / 2;
        p.setFont(m_title);
        p.setPen(palette().color(QPalette::WindowText));
        // Drawing at a point places the baseline there, not the top of the text, so the ascent is
        // added here and again for the tagline.
        p.drawText(QPoint(x, top + tm.ascent()), title());
        p.setFont(m_tagline);
        p.setPen(Theme::secondaryText(palette()));
        p.drawText(QPoint(x, top + tm.height() + 1 + sm.ascent()), tagline());
    }

private:
    static QString title() { return QStringLiteral("Tavolin Vantor"); }
    static QString tagline() { return QStringLiteral("DESIGN · DIGITIZE · PRODUCE"); }
    QFont m_title;
    QFont m_tagline;
};

} // namespace

// Only hands the bridge on, since MenuCommands holds it for all windows. Refreshing the menus is
// left to the listener that the constructor registers.
void WorkspaceActions::setFocusedBezierEditor(const BezierEditorCommands* commands)
{
    MenuCommands::setFocusedBezierEditor(commands);
}

// The window is the parent and owns this object. The order of the steps matters: the command
// actions come first because buildMenus() takes them from m_commands, and updateActions() comes
// last because it uses toolbar items and Project entries without testing that they exist.
WorkspaceActions::WorkspaceActions(QMainWindow* window, WorkspaceController* controller, AppHooks hooks)
    : QObject(window)
    , m_controller(controller)
    , m_hooks(std::move(hooks))
{
    // The listener captures nothing and walks the shared list, so it does not depend on the window
    // that registered it still being open.
    MenuCommands::setFocusedBezierEditorListener([] {
        for (WorkspaceActions* actions : liveActions)
            actions->updateActions();
    });
    liveActions.append(this);
    // The signal comes from the QObject destructor, when the members of this class are already
    // gone. The lambda therefore uses the pointer only as a value to remove from the list and
    // reads nothing through it.
    connect(this, &QObject::destroyed, [this] { liveActions.removeAll(this); });
    for (MenuCommand command : MenuCommands::all()) {
        auto* action = new QAction(MenuCommands::title(command), window);
        // The list stays empty for a command without a shortcut. Zoom in gets its own keys, if it
        // has any, and Ctrl+= after them.
        QList<QKeySequence> keys;
        if (!MenuCommands::shortcut(command).isEmpty())
            keys << MenuCommands::shortcut(command);
        // The + key is shifted on most layouts: Ctrl+= zooms in as well.
        if (command == MenuCommand::zoomIn)
            keys << QKeySequence(Qt::CTRL | Qt::Key_Equal);
        action->setShortcuts(keys);
        // A window shortcut fires only in the active window, so the same keys in several document
        // windows do not compete with each other.
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, command] { run(command); });
        // Adding the action to the window itself makes its shortcut work there without depending
        // on a menu that holds it.
        window->addAction(action);
        m_commands.insert(command, action);
    }
    buildMenus(window);
    buildToolbar(window);

    // Changes that touch none of the shown fields are dropped here, which spares a pass over all
    // actions for edits that could not alter them.
    connect(controller, &WorkspaceController::changed, this, [this](StitchDocument::Fields fields) {
        if (fields.intersects(shownFields))
            updateActions();
    });
    // The layout setting is shared by the application, so a choice made in one window moves the
    // tick in the others too.
    connect(&WorkspaceSettings::shared(), &WorkspaceSettings::workspaceLayoutChanged, this, &WorkspaceActions::updateActions);
    updateActions();
}

// The result can be null, when the controller or store is gone among other cases, so callers have
// to test it.
StitchDocument* WorkspaceActions::target() const
{
    if (!m_controller || !m_controller->store())
        return nullptr;
    // This window's document is the focused one; without it the store's active document.
    return MenuCommands::target(m_controller->document(), m_controller->store()->active());
}

// Carries out one command in three steps: work out its state from the current target and editor,
// leave if it is disabled, then dispatch and refresh.
void WorkspaceActions::run(MenuCommand command)
{
    if (!m_controller || !m_controller->store())
        return;
    VantorStore* store = m_controller->store();
    // The document and the bridge are read once, so the enabled check and the operation refer to
    // the same objects.
    StitchDocument* doc = target();
    const BezierEditorCommands* bridge = MenuCommands::focusedBezierEditor();
    // A shortcut fires even while its menu entry is disabled in a stale menu: check again.
    const MenuCommands::State state = MenuCommands::state(command, {doc, bridge, m_hooks.canCheckForUpdates && m_hooks.canCheckForUpdates()});
    if (!state.enabled)
        return;
    // Most commands act on the target document, and on nothing while there is none.
    const auto onDocument = [doc](auto operation, auto... arguments) {
        // Calls a member function of the document with the given arguments:
        // onDocument(&StitchDocument::fitCanvas, true) becomes doc->fitCanvas(true). This lets
        // most cases below fit on one line without a null test of their own.
        if (doc)
            (doc->*operation)(arguments...);
    };
    // While the outline editor has focus, undo, redo and delete are its own, never the document's.
    const auto onEditorOrDocument = [bridge, doc](std::function<void()> BezierEditorCommands::*editor,
                                                  void (StitchDocument::*document)()) {
        // A focused editor that has no handler for the command swallows it. Falling through to the
        // document would change the design behind the editor.
        if (bridge) {
            if (bridge->*editor)
                (bridge->*editor)();
        } else if (doc) {
            (doc->*document)();
        }
    };
    const auto setTool = [doc](EditorTool tool) {
        if (doc)
            doc->setTool(tool);
    };
    switch (command) {
    case MenuCommand::checkForUpdates:
        // The hooks are optional functions, and calling an empty std::function throws, so each is
        // tested before use.
        if (m_hooks.checkForUpdates)
            m_hooks.checkForUpdates();
        break;
    case MenuCommand::projectLibrary: store->setShowLibrary(true); break;
    case MenuCommand::sharedLibrary: store->setShowSharedLibrary(true); break;
    case MenuCommand::newDesign: store->newDocument(); break;
    case MenuCommand::importOpen: store->openPanel(); break;
    case MenuCommand::saveProject:
        if (doc) {
            // A value still being typed is committed to the document before it is saved. In the
            // other order the file would lack that last entry.
            ValueField::commitFocusedField();
            store->save(doc, false);
        }
        break;
    case MenuCommand::saveProjectAs:
        if (doc) {
            ValueField::commitFocusedField();
            // Differs from the plain save only in the flag, which is true here and false there.
            store->save(doc, true);
        }
        break;
    case MenuCommand::exportDST:
        if (doc) {
            ValueField::commitFocusedField();
            // The command opens the export review and writes no file itself. The pending field is
            // committed first so that the review starts from the value the user sees.
            doc->setShowExportReview(true);
        }
        break;
    case MenuCommand::undo: onEditorOrDocument(&BezierEditorCommands::undo, &StitchDocument::undo); break;
    case MenuCommand::redo: onEditorOrDocument(&BezierEditorCommands::redo, &StitchDocument::redo); break;
    case MenuCommand::deleteObject:
        onEditorOrDocument(&BezierEditorCommands::deleteSelection, &StitchDocument::deleteSelection);
        break;
    case MenuCommand::duplicateObject: onDocument(&StitchDocument::duplicateSelection); break;
    case MenuCommand::centerDesign: onDocument(&StitchDocument::centerDesign); break;
    case MenuCommand::returnToOutlines: onDocument(&StitchDocument::returnToOutlineEditing); break;
    case MenuCommand::resumeStitchEdits: onDocument(&StitchDocument::resumeStitchEditing); break;
    case MenuCommand::convertToStitchEditing: onDocument(&StitchDocument::convertToStitchEditing); break;
    case MenuCommand::selectAll:
        if (doc) {
            // The ids are gathered first and assigned in one call, so the selection is replaced
            // once and not shape by shape. A document without shapes gets an empty selection.
            QSet<QUuid> all;
            for (const EmbroideryShape& shape : doc->shapes())
                all.insert(shape.id);
            doc->setSelectedIDs(all);
        }
        break;
    case MenuCommand::findCommand: store->setShowCommandPalette(true); break;
    case MenuCommand::projectVersions: onDocument(&StitchDocument::setShowVersions, true); break;
    case MenuCommand::productionJob: onDocument(&StitchDocument::setShowProductionJob, true); break;
    case MenuCommand::batchExport: store->setShowBatchExport(true); break;
    case MenuCommand::patchBuilder: store->setShowPatchBuilder(true); break;
    case MenuCommand::selectTool: setTool(EditorTool::select); break;
    case MenuCommand::pointEditing: setTool(EditorTool::nodes); break;
    case MenuCommand::panTool: setTool(EditorTool::pan); break;
    case MenuCommand::rectangleTool: setTool(EditorTool::rectangle); break;
    case MenuCommand::ellipseTool: setTool(EditorTool::ellipse); break;
    case MenuCommand::penTool: setTool(EditorTool::pen); break;
    case MenuCommand::measureTool: setTool(EditorTool::measure); break;
    case MenuCommand::editBezierOutline: onDocument(&StitchDocument::setShowBezierEditor, true); break;
    case MenuCommand::needleCommandEditor: onDocument(&StitchDocument::setShowCommandEditor, true); break;
    case MenuCommand::showMachineInspector: onDocument(&StitchDocument::setInspectorTab, QStringLiteral("Machine")); break;
    // Both fit commands call the same function, with true for the hoop and false for the canvas.
    case MenuCommand::fitHoop: onDocument(&StitchDocument::fitCanvas, true); break;
    case MenuCommand::fitToCanvas: onDocument(&StitchDocument::fitCanvas, false); break;
    case MenuCommand::zoomIn:
        // The next zoom value comes from MenuCommands, so its steps and any limits belong there
        // and not here.
        if (doc)
            doc->setZoom(MenuCommands::zoomedIn(doc->zoom()));
        break;
    case MenuCommand::zoomOut:
        if (doc)
            doc->setZoom(MenuCommands::zoomedOut(doc->zoom()));
        break;
    }
    // Refreshes here as well because a command may change something outside shownFields, which the
    // change signal would filter out.
    updateActions();
}

void WorkspaceActions::buildMenus(QMainWindow* window)
{
    QMenuBar* bar = window->menuBar();
    // Menus receive the same action that carries the window shortcut, so its title and enabled
    // state are set once for both.
    const auto add = [this](QMenu* menu, MenuCommand command) { menu->addAction(m_commands.value(command)); };
    // An entry the application answers (quit, settings): the desktop moves it by its role.
    const auto addHook = [this](QMenu* menu, const QString& title, QKeyCombination key, QAction::MenuRole role,
                                std::function<void()> AppHooks::*hook) {
        // These entries are not in m_commands, so run() and updateActions() do not touch them.
        // Their title and enabled state stay as set here.
        QAction* action = menu->addAction(title);
        action->setShortcut(QKeySequence(key));
        action->setMenuRole(role);
        // The hook is passed as a pointer to a member and looked up in m_hooks at the click, so an
        // empty one simply does nothing.
        connect(action, &QAction::triggered, this, [this, hook] {
            if (m_hooks.*hook)
                (m_hooks.*hook)();
        });
        return action;
    };

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    for (MenuCommand c : {MenuCommand::projectLibrary, MenuCommand::sharedLibrary, MenuCommand::newDesign, MenuCommand::importOpen})
        add(file, c);
    file->addSeparator();
    add(file, MenuCommand::saveProject);
    add(file, MenuCommand::saveProjectAs);
    file->addSeparator();
    add(file, MenuCommand::exportDST);
    file->addSeparator();
    // Kept apart because quitAction() hands it out for use outside the menu.
    m_quit = addHook(file, QStringLiteral("Quit"), Qt::CTRL | Qt::Key_Q, QAction::QuitRole, &AppHooks::quit);

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    add(edit, MenuCommand::undo);
    add(edit, MenuCommand::redo);
    edit->addSeparator();
    add(edit, MenuCommand::duplicateObject);
    add(edit, MenuCommand::deleteObject);
    add(edit, MenuCommand::selectAll);
    edit->addSeparator();
    addHook(edit, QStringLiteral("Settings…"), Qt::CTRL | Qt::Key_Comma, QAction::PreferencesRole, &AppHooks::showSettings);

    QMenu* design = bar->addMenu(QStringLiteral("&Design"));
    // Each inner list is one section of the Design menu, in display order. A separator follows
    // each, including the last, where it divides the zoom commands from the Appearance submenu.
    const QList<QList<MenuCommand>> groups{
        {MenuCommand::findCommand, MenuCommand::projectVersions, MenuCommand::productionJob, MenuCommand::batchExport,
         MenuCommand::patchBuilder},
        {MenuCommand::returnToOutlines, MenuCommand::resumeStitchEdits},
        {MenuCommand::selectTool, MenuCommand::pointEditing, MenuCommand::editBezierOutline, MenuCommand::panTool,
         MenuCommand::rectangleTool, MenuCommand::ellipseTool, MenuCommand::penTool, MenuCommand::measureTool},
        {MenuCommand::needleCommandEditor, MenuCommand::convertToStitchEditing, MenuCommand::centerDesign,
         MenuCommand::showMachineInspector},
        {MenuCommand::fitHoop, MenuCommand::fitToCanvas, MenuCommand::zoomIn, MenuCommand::zoomOut},
    };
    for (const auto& group : groups) {
        for (MenuCommand c : group)
            add(design, c);
        design->addSeparator();
    }
    QMenu* appearance = buildAppearanceMenu(design, false);
    // The builder returns an untitled menu because the toolbar uses it as a popup; only the
    // submenu needs a title.
    appearance->setTitle(QStringLiteral("Appearance"));
    design->addMenu(appearance);

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    add(help, MenuCommand::checkForUpdates);

    // Refreshing as a menu opens picks up states that arrive here without a signal, such as the
    // answer of canCheckForUpdates, which is only asked for during an update.
    for (QMenu* menu : {file, edit, design, help})
        connect(menu, &QMenu::aboutToShow, this, &WorkspaceActions::updateActions);
}

// Builds the theme list in two forms. Without icons, the entries are checkable and updateActions()
// ticks the current one. With icons, they are not checkable and updateActions() marks the current
// one by its symbol instead.
QMenu* WorkspaceActions::buildAppearanceMenu(QWidget* parent, bool withIcons)
{
    auto* menu = new QMenu(parent);
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (AppTheme theme : allAppThemes()) {
        QAction* action = menu->addAction(rawValue(theme));
        action->setCheckable(!withIcons);
        // The theme is stored as an integer, and updateActions() converts it back to compare it
        // with the store's theme.
        action->setData(int(theme));
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, theme] {
            if (m_controller && m_controller->store())
                m_controller->store()->setTheme(theme);
            updateActions();
        });
    }
    // Only the checkable form is remembered, so appearanceActions() returns the menu bar's
    // entries. The toolbar's form is reached through m_toolbarAppearance.
    if (!withIcons)
        m_themeGroup = group;
    return menu;
}

// Gives an empty list until the menu bar has been built.
QList<QAction*> WorkspaceActions::appearanceActions() const { return m_themeGroup ? m_themeGroup->actions() : QList<QAction*>{}; }

// Needs m_toolbar as the parent, and must run before the Project button is given its menu.
void WorkspaceActions::buildProjectMenu()
{
    m_projectMenu = new QMenu(m_toolbar);
    const auto entry = [this](const QString& title, std::function<void()> act) {
        QAction* a = m_projectMenu->addAction(title);
        connect(a, &QAction::triggered, this, std::move(act));
        // The title doubles as the key that updateActions() uses. Renaming an entry that is looked
        // up there means changing both places, or the lookup returns null.
        m_projectEntries.insert(title, a);
        return a;
    };
    // The store is fetched at each click through the guarded controller pointer, so an entry does
    // nothing once the controller is gone.
    const auto store = [this] { return m_controller ? m_controller->store() : nullptr; };
    entry(QStringLiteral("Project library…"), [store] { if (store()) store()->setShowLibrary(true); });
    entry(QStringLiteral("Shared production library…"), [store] { if (store()) store()->setShowSharedLibrary(true); });
    // Acts on this window's own document, without the fallback to the store's active document that
    // target() has.
    entry(QStringLiteral("Versions and approvals…"), [this] { if (m_controller && m_controller->document()) m_controller->document()->setShowVersions(true); });
    entry(QStringLiteral("Production job…"), [this] { if (m_controller && m_controller->document()) m_controller->document()->setShowProductionJob(true); });
    entry(QStringLiteral("Add / edit lettering…"), [this] { if (m_controller) m_controller->setShowText(true); });
    entry(QStringLiteral("Batch production export…"), [store] { if (store()) store()->setShowBatchExport(true); });
    entry(QStringLiteral("Patch builder…"), [store] { if (store()) store()->setShowPatchBuilder(true); });
    m_projectMenu->addSeparator();
    QMenu* workspace = m_projectMenu->addMenu(QStringLiteral("Workspace"));
    m_layoutGroup = new QActionGroup(workspace);
    m_layoutGroup->setExclusive(true);
    for (const EditorLayout::Option& option : EditorLayout::options()) {
        QAction* a = workspace->addAction(option.label);
        a->setCheckable(true);
        // The stored value, not the label, identifies the layout, so a label can be reworded
        // without losing the tick.
        a->setData(option.storedValue);
        m_layoutGroup->addAction(a);
        const QString value = option.storedValue;
        // Only writes the shared setting. The ticks follow from its change signal, which runs
        // updateActions().
        connect(a, &QAction::triggered, this, [value] { WorkspaceSettings::shared().setWorkspaceLayout(value); });
    }
    entry(QStringLiteral("Find a command…"), [store] { if (store()) store()->setShowCommandPalette(true); });
    connect(m_projectMenu, &QMenu::aboutToShow, this, &WorkspaceActions::updateActions);
}

void WorkspaceActions::buildToolbar(QMainWindow* window)
{
    m_toolbar = window->addToolBar(QStringLiteral("Main toolbar"));
    // QMainWindow identifies toolbars by object name when it saves and restores its state, so the
    // name should stay stable.
    m_toolbar->setObjectName(QStringLiteral("mainToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setIconSize(QSize(16, 16));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    // With the context menu suppressed and this action disabled, the user has no standard way to
    // hide the toolbar.
    m_toolbar->toggleViewAction()->setEnabled(false);

    m_toolbar->addWidget(new BrandMark(m_toolbar));

    // Makes a toolbar action, connects it and files it under its label. That label is the key for
    // toolbarItem() and updateActions(), even on a button that shows only its icon.
    const auto button = [this](const QString& label, const QString& symbol, const QString& help, bool iconOnly,
                               std::function<void()> act) {
        auto* a = new QAction(IconRegistry::icon(symbol), label, m_toolbar);
        a->setToolTip(help);
        a->setIconText(iconOnly ? QString() : label);
        connect(a, &QAction::triggered, this, std::move(act));
        m_toolbar->addAction(a);
        // The toolbar creates the button while adding the action, so it can be fetched and
        // adjusted only after addAction().
        if (auto* b = qobject_cast<QToolButton*>(m_toolbar->widgetForAction(a))) {
            // The toolbar makes its buttons for the pointer only; Tab reaches them as well.
            b->setFocusPolicy(Qt::TabFocus);
            if (iconOnly)
                b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        }
        m_toolbarItems.insert(label, a);
        return a;
    };
    const auto store = [this] { return m_controller ? m_controller->store() : nullptr; };
    const auto doc = [this] { return m_controller ? m_controller->document() : nullptr; };
    // A toolbar menu opens under its button (without the toolkit's drop-down arrow).
    const auto popUnder = [this](QAction* item, QMenu* menu) {
        connect(item, &QAction::triggered, this, [this, item, menu] {
            // The button is looked up at the click, and its lower left corner becomes the menu's
            // corner: for a button 28 high, the point (0, 28) in its own coordinates. Without a
            // button, the menu opens at the pointer.
            QWidget* anchor = m_toolbar->widgetForAction(item);
            menu->popup(anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos());
        });
    };

    button(QStringLiteral("Import"), QStringLiteral("square.and.arrow.down"), QStringLiteral("Import artwork or open a project"), false,
           [store] { if (store()) store()->openPanel(); });
    // Undo and Redo here call the window's document directly, unlike the menu commands, which go
    // to the outline editor while it has focus.
    button(QStringLiteral("Undo"), QStringLiteral("arrow.uturn.backward"), QStringLiteral("Undo"), true, [doc] { if (doc()) doc()->undo(); });
    button(QStringLiteral("Redo"), QStringLiteral("arrow.uturn.forward"), QStringLiteral("Redo"), true, [doc] { if (doc()) doc()->redo(); });

    auto* spacer = new QWidget(m_toolbar);
    // The expanding width takes up the free space and pushes the items added after it to the far
    // end.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);

    // The menu has to exist first, because popUnder() copies the pointer when it is called.
    buildProjectMenu();
    // The button's own action is empty; the menu is opened by the second connection that
    // popUnder() makes.
    QAction* project = button(QStringLiteral("Project"), QStringLiteral("folder"),
                              QStringLiteral("Project versions, production, and workspace"), false, [] {});
    popUnder(project, m_projectMenu);

    button(QStringLiteral("Create"), QStringLiteral("sparkles.rectangle.stack"), QStringLiteral("Create embroidery from a text description"),
           false, [this] { if (m_controller) m_controller->setShowCreation(true); });
    button(QStringLiteral("Vantor AI"), QStringLiteral("sparkles"),
           QStringLiteral("Plan multi-step edits, refine a design in conversation, and review its stitch checks"), false,
           [this] { if (m_controller) m_controller->setShowAI(true); });
    button(QStringLiteral("Match Sizes"), QStringLiteral("ruler"), QStringLiteral("Match the height of several designs within a width limit"),
           false, [this] { if (m_controller) m_controller->setShowBatchSizing(true); });

    m_toolbarAppearance = buildAppearanceMenu(m_toolbar, true);
    QAction* appearance = button(QStringLiteral("Appearance"), QStringLiteral("circle.lefthalf.filled"), QStringLiteral("Appearance"), true, [] {});
    popUnder(appearance, m_toolbarAppearance);
    connect(m_toolbarAppearance, &QMenu::aboutToShow, this, &WorkspaceActions::updateActions);

    button(QStringLiteral("Save"), QStringLiteral("square.and.arrow.up"), QStringLiteral("Save editable project"), false,
           [store, doc] {
               if (store() && doc()) {
                   ValueField::commitFocusedField();
                   store()->save(doc(), false);
               }
           });

    // The export button: filled in the accent colour.
    auto* exportAction = new QAction(IconRegistry::icon(QStringLiteral("arrow.up.right"), Qt::white), QStringLiteral("Export DST"), m_toolbar);
    connect(exportAction, &QAction::triggered, this, [doc] {
        if (doc()) {
            ValueField::commitFocusedField();
            doc()->setShowExportReview(true);
        }
    });
    auto* exportButton = new QToolButton(m_toolbar);
    exportButton->setDefaultAction(exportAction);
    exportButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The focus border must not change the size: 2px of border plus padding of 2px 8px equals the
    // usual 4px 10px. The accent colour is filled in once, when the toolbar is built.
    exportButton->setStyleSheet(QStringLiteral(
        "QToolButton { background: %1; color: white; border: none; border-radius: 6px; padding: 4px 10px; font-weight: 600; }"
        "QToolButton:focus { border: 2px solid white; padding: 2px 8px; }"
        "QToolButton:disabled { background: rgba(128,128,128,0.3); color: rgba(255,255,255,0.7); }")
                                    .arg(Theme::accent().name()));
    // Comes after the default action and the style sheet, so the measured size includes the label,
    // the icon and the padding.
    new FixedAtItsHint(exportButton);
    // Two entries belong to this button. The action returned by addWidget() governs whether the
    // widget is shown in the toolbar, while the button's default action governs whether it is
    // enabled.
    m_toolbarItems.insert(QStringLiteral("Export DST"), m_toolbar->addWidget(exportButton));
    m_toolbarItems.insert(QStringLiteral("Export DST action"), exportAction);
}

// Reads the current state afresh and writes it to the menus, theme lists, toolbar and Project
// entries. It keeps no record of what changed, so it can be called at any time after construction.
void WorkspaceActions::updateActions()
{
    if (!m_controller || !m_controller->store())
        return;
    VantorStore* store = m_controller->store();
    // One context serves all commands in the loop, so they are judged against the same document,
    // editor and updater answer.
    const MenuCommands::Context context{target(), MenuCommands::focusedBezierEditor(), m_hooks.canCheckForUpdates && m_hooks.canCheckForUpdates()};
    for (auto it = m_commands.constBegin(); it != m_commands.constEnd(); ++it) {
        const MenuCommands::State state = MenuCommands::state(it.key(), context);
        it.value()->setText(state.title);
        it.value()->setEnabled(state.enabled);
    }
    for (QAction* a : appearanceActions())
        a->setChecked(AppTheme(a->data().toInt()) == store->theme());
    // An icon set again is a change for every button and menu that shows it (a new layout
    // and repaint of the toolbar on every edit): only a different symbol is set.
    // The key holds the text colour too: a drawn symbol takes the theme's colour.
    const QString colour = QApplication::palette().color(QPalette::WindowText).name(QColor::HexArgb);
    const auto showSymbol = [&colour](QAction* action, const QString& symbol) {
        // The key joins symbol and colour, for example "checkmark #ff202020". A theme with another
        // text colour gives another key, so the icon is made again even though the symbol is the
        // same.
        const QString key = symbol + u' ' + colour;
        // The key is kept on the action itself. An action that has not passed through here has no
        // key, so its first call sets the icon.
        if (action->property("shownSymbol").toString() == key && !action->icon().isNull())
            return;
        action->setIcon(IconRegistry::icon(symbol));
        action->setProperty("shownSymbol", key);
    };
    if (m_toolbarAppearance)
        for (QAction* a : m_toolbarAppearance->actions())
            showSymbol(a, AppTheme(a->data().toInt()) == store->theme() ? QStringLiteral("checkmark") : QStringLiteral("circle"));

    // The toolbar follows the window's own document, while the menu commands above use target(),
    // which can fall back to the store's active one.
    StitchDocument* doc = m_controller->document();
    const MainToolbar::State s = MainToolbar::state(doc, store->isImporting(), store->theme());
    m_toolbarItems.value(QStringLiteral("Undo"))->setVisible(s.undo);
    m_toolbarItems.value(QStringLiteral("Undo"))->setEnabled(s.undoEnabled);
    m_toolbarItems.value(QStringLiteral("Redo"))->setVisible(s.redo);
    m_toolbarItems.value(QStringLiteral("Redo"))->setEnabled(s.redoEnabled);
    m_toolbarItems.value(QStringLiteral("Create"))->setEnabled(s.createEnabled);
    m_toolbarItems.value(QStringLiteral("Vantor AI"))->setEnabled(s.aiEnabled);
    m_toolbarItems.value(QStringLiteral("Save"))->setVisible(s.save);
    m_toolbarItems.value(QStringLiteral("Export DST"))->setVisible(s.exportDST);
    m_toolbarItems.value(QStringLiteral("Export DST action"))->setEnabled(s.exportEnabled);
    showSymbol(m_toolbarItems.value(QStringLiteral("Appearance")), s.appearanceSymbol);
    // The titles contain an ellipsis outside ASCII, so they are decoded as UTF-8 to match the keys
    // stored by buildProjectMenu().
    for (const char* title : {"Versions and approvals…", "Production job…", "Add / edit lettering…"})
        m_projectEntries.value(QString::fromUtf8(title))->setVisible(s.documentEntries);
    m_projectEntries.value(QStringLiteral("Patch builder…"))->setEnabled(s.patchBuilderEnabled);
    // Read from the shared setting on each update, so the tick shows the stored choice and not
    // merely the last click in this window.
    const QString layout = WorkspaceSettings::shared().workspaceLayout();
    for (QAction* a : m_layoutGroup->actions())
        a->setChecked(a->data().toString() == layout);
}
