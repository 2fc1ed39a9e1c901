#pragma once
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "Workspace/WorkspaceActions.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include <QMessageBox>
#include "Workspace/EditorArea.h"

class DocumentTabBar;
class QLabel;
class QMessageBox;
class QPushButton;
class QTimer;
class QVBoxLayout;
class SheetPresenter;
class VantorServiceSession;
class WorkspaceController;

// A document window: the tab bar, the store's recovery banner, the banner for settings that
// cannot be kept, the external-change banner and the editor of the shown document, under the
// main toolbar; the notice of a save or an opening that waits over the canvas, the import card
// over the whole window, the error alert, and the sheets the menus and toolbar ask for.
class WorkspaceWindow : public QMainWindow {
    Q_OBJECT

public:
    struct Hooks {
        WorkspaceActions::AppHooks app;
        // Opens (or raises) the design window of a document.
        std::function<void(const QUuid&)> openDesignWindow;
        // Runs each time the window's content comes on screen.
        std::function<void()> shown;
        // Asked before the window closes; false keeps it open.
        std::function<bool(WorkspaceWindow*)> mayClose;
        // The application's relay session, which outlives its windows; the AI sheets need it.
        VantorServiceSession* session = nullptr;
    };

    // initialDocumentID: none for the main window, a document for a design window.
    WorkspaceWindow(VantorStore* store, std::optional<QUuid> initialDocumentID, Hooks hooks, QWidget* parent = nullptr);
    ~WorkspaceWindow() override;

    using Field = StitchDocument::Field;
    // The fields of the shown document the window itself shows: the external-change banner
    // (externalFileChanged) and the document's sheets (showVersions, showProductionJob,
    // showCommandEditor, showBezierEditor, showExportReview). The banners of the store, the
    // import card, the error alert and the store's and window's sheets follow window changes;
    // the editor, the tab bar and the actions follow the document themselves.
    static constexpr StitchDocument::Fields shownFields{Field::externalFileChanged, Field::showVersions,
                                                        Field::showProductionJob,   Field::showCommandEditor,
                                                        Field::showBezierEditor,    Field::showExportReview};

    WorkspaceController* controller() const { return m_controller; }
    WorkspaceActions* actions() const { return m_actions; }
    DocumentTabBar* tabBar() const { return m_tabBar; }
    EditorArea* editorArea() const { return m_editor; }
    StitchDocument* document() const;
    QWidget* importCard() const { return m_importCard; }
    // The import card's progress line (the store's importProgress).
    QLabel* importProgressText() const { return m_importProgress; }
    QWidget* recoveryBanner() const { return m_banner; }
    // Shown while the shown document's file changed on disk.
    QWidget* externalBanner() const { return m_externalBanner; }
    // Shown while the settings cannot be written (SettingsStatus's notice).
    QWidget* settingsBanner() const { return m_settingsBanner; }
    QLabel* settingsBannerText() const { return m_settingsText; }
    // Shown over the canvas's top right while a save or an opening waits on its medium (the
    // store's saveProgress and openProgress).
    QWidget* savingBanner() const { return m_savingBanner; }
    QLabel* savingBannerText() const { return m_savingText; }
    QMessageBox* errorAlert() const { return m_errorAlert; }
    // The window's regions in reading order, each one stop after another for Tab.
    QList<QPointer<QWidget>> readingOrder() const;

    // The size a window opens at where the screen holds it.
    static constexpr QSize designedSize{1440, 920};
    // The settings key under which the main window keeps its frame's position and its
    // content's size from one run to the next.
    static QString storedFrameKey();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Tab and Shift+Tab walk the window as it reads: the toolbar, the tab bar and banners, the
    // layers, the canvas column, the inspector, the status bar.
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildBanners(QWidget* host, QVBoxLayout* layout);
    void buildSavingNotice(QWidget* host);
    // Places the saving notice while it shows (and, with `hidden`, also while it does not).
    void placeSavingNotice(bool hidden = false);
    void buildImportCard(QWidget* host);
    void buildSheets();
    void buildDesignKeys();
    // A drag of files over any part of the window (any of its widgets) is taken
    // and its drop opened as a drop on the canvas is; true when the event was taken here.
    // Other drags (a layer moved in its list, text) stay with the widget.
    bool takeFileDrag(QEvent* event);
    void scheduleRefresh();
    void refresh();
    void showDocument(StitchDocument* document);
    void syncErrorAlert();
    void placeImportCard();
    void storeFrame();

    QPointer<VantorStore> m_store;
    WorkspaceController* m_controller = nullptr;
    WorkspaceActions* m_actions = nullptr;
    Hooks m_hooks;
    bool m_main = false;
    QTimer* m_frameSaver = nullptr;
    DocumentTabBar* m_tabBar = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerIcon = nullptr;
    QLabel* m_bannerText = nullptr;
    QPushButton* m_bannerSave = nullptr;
    QWidget* m_bannerDismiss = nullptr;
    QWidget* m_settingsBanner = nullptr;
    QLabel* m_settingsIcon = nullptr;
    QLabel* m_settingsText = nullptr;
    QWidget* m_savingBanner = nullptr;
    QLabel* m_savingIcon = nullptr;
    QLabel* m_savingText = nullptr;
    QWidget* m_externalBanner = nullptr;
    QLabel* m_externalIcon = nullptr;
    QVBoxLayout* m_documentRows = nullptr;
    QPointer<EditorArea> m_editor;
    QWidget* m_importCard = nullptr;
    QLabel* m_importProgress = nullptr;
    QPointer<QMessageBox> m_errorAlert;
    QString m_errorAlertShows; // the store's message as the alert shows it
    QList<SheetPresenter*> m_sheets;
    class FileDragCatcher;
    FileDragCatcher* m_fileDrags = nullptr;
    bool m_refreshPending = false;
};
