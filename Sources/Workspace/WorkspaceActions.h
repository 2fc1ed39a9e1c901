#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

#include "Document/StitchDocument.h"
#include "Model/Models.h"
#include "SharedViews/MenuCommands.h"
#include "Workspace/WorkspaceController.h"

class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;
class QToolBar;
class QToolButton;
class StitchDocument;
class VantorStore;

// Every command of a document window, created once: the menu bar (File, Edit, Design,
// Help) and the main toolbar reference these actions, and one updateActions() sets their
// titles, visibility and enabled states from the store, the window's document and the
// updater.
class WorkspaceActions : public QObject {
    Q_OBJECT

public:
    // What the application provides around the window: the updater and the settings window.
    struct AppHooks {
        std::function<bool()> canCheckForUpdates;
        std::function<void()> checkForUpdates;
        std::function<void()> showSettings;
        std::function<void()> quit;
    };

    WorkspaceActions(QMainWindow* window, WorkspaceController* controller, AppHooks hooks);

    using Field = StitchDocument::Field;
    // The fields of the target document the actions show: undo and redo (canUndo, canRedo,
    // and the outline editor's sheet, showBezierEditor, which takes them over), the needle
    // command form (rawStitches: patch builder, drawing tools, the outline commands), the
    // preserved outlines and stitch edits (retainedArtwork, retainedStitchEdits), the
    // selection and the shapes (editing the outline, converting to stitches), and the plan
    // the export buttons need (stitches, isGenerating). The store's own changes (the theme,
    // an import under way) come as a window change.
    static constexpr StitchDocument::Fields shownFields{
        Field::canUndo,         Field::canRedo,             Field::showBezierEditor, Field::rawStitches,
        Field::retainedArtwork, Field::retainedStitchEdits, Field::selectedIDs,      Field::shapes,
        Field::stitches,        Field::isGenerating};

    // The outline editor's command bridge while it has focus (shared by every window).
    static void setFocusedBezierEditor(const BezierEditorCommands* commands);

    QAction* action(MenuCommand command) const { return m_commands.value(command); }
    QToolBar* toolbar() const { return m_toolbar; }
    // The toolbar's items by their label ("Import", "Undo", "Project", "Export DST", …).
    QAction* toolbarItem(const QString& label) const { return m_toolbarItems.value(label); }
    QMenu* projectMenu() const { return m_projectMenu; }
    // File > Quit (Ctrl+Q). The window's sheets take it too: quitting is never out of reach.
    QAction* quitAction() const { return m_quit; }
    QList<QAction*> appearanceActions() const;

    void updateActions();

private:
    StitchDocument* target() const;
    void run(MenuCommand command);
    void buildMenus(QMainWindow* window);
    void buildToolbar(QMainWindow* window);
    void buildProjectMenu();
    QMenu* buildAppearanceMenu(QWidget* parent, bool withIcons);

    QPointer<WorkspaceController> m_controller;
    AppHooks m_hooks;
    QHash<MenuCommand, QAction*> m_commands;
    QHash<QString, QAction*> m_toolbarItems;
    QToolBar* m_toolbar = nullptr;
    QMenu* m_projectMenu = nullptr;
    QAction* m_quit = nullptr;
    QMenu* m_toolbarAppearance = nullptr;
    QToolButton* m_appearanceButton = nullptr;
    QActionGroup* m_themeGroup = nullptr;
    QHash<QString, QAction*> m_projectEntries;
    QActionGroup* m_layoutGroup = nullptr;
};
