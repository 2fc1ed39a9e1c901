#include "Workspace/WorkspaceWindow.h"

#include <algorithm>
#include <utility>

#include <QAction>
#include <QCloseEvent>
#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QMimeData>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeySequence>
#include <QLayout>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QRect>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "AIViews/AIAssistantView.h"
#include "AIViews/CreationSheet.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Editors/BezierOutlineEditor.h"
#include "Editors/StitchCommandEditor.h"
#include "Platform/Core/SettingsStatus.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/FocusOrder.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/MaterialFrame.h"
#include "Platform/UI/Theme.h"
#include "Workspace/DesignCanvas.h"
#include "Workspace/DocumentTabBar.h"
#include "Workspace/EditorArea.h"
#include "SharedViews/AlertText.h"
#include "SharedViews/ScreenFit.h"
#include "SharedViews/SheetPresenter.h"
#include "SharedViews/ValueField.h"
#include "Workspace/CommandPaletteView.h"
#include "Editors/LetteringToolsView.h"
#include "Editors/PatchBuilderView.h"
#include "ProductionWindows/ExportReview.h"
#include "Workspace/ProjectLibraryView.h"
#include "ProductionWindows/SharedLibraryView.h"
#include "Workspace/ProjectVersionsView.h"
#include "Workspace/WorkspaceController.h"
#include "Workspace/WorkspaceStrips.h"
#include "ProductionWindows/BatchProductionExportView.h"
#include "ProductionWindows/BatchSizingView.h"
#include "ProductionWindows/ProductionWorkspaceView.h"

namespace {

// A strip with a translucent background colour (the banners).
class TintedRow : public QWidget {
public:
    TintedRow(QWidget* parent) : QWidget(parent) {}
    QColor tint;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), tint);
    }
};

// The import progress card: a rounded panel with a soft shadow over the window's centre.
class Card : public QWidget {
public:
    explicit Card(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
        QColor fill = palette().color(QPalette::Window);
        fill.setAlphaF(0.97f);
        p.fillPath(shape, fill);
    }
};

QFont caption(const QWidget* w)
{
    QFont f = w->font();
    f.setPointSizeF(8.5);
    return f;
}

// A message banner's icon and wrapped plain text, laid out in `banner`'s row; the caller adds
// its buttons after them.
QHBoxLayout* messageRow(QWidget* banner, QLabel*& icon, QLabel*& text, const QFont& font)
{
    QHBoxLayout* row = BoxLayouts::row(banner, 10, 8);
    icon = new QLabel(banner);
    icon->setFixedSize(14, 14);
    text = new QLabel(banner);
    text->setTextFormat(Qt::PlainText);
    text->setFont(font);
    text->setWordWrap(true);
    row->addWidget(icon);
    row->addWidget(text, 1);
    return row;
}

} // namespace

// Watches the application's drag events for those over the window's widgets.
class WorkspaceWindow::FileDragCatcher : public QObject {
public:
    explicit FileDragCatcher(WorkspaceWindow* window) : QObject(window), m_window(window) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::DragLeave:
        case QEvent::Drop:
            break;
        default:
            return false;
        }
        // The canvas takes its own drags (it draws the ring as they come and go).
        auto* widget = qobject_cast<QWidget*>(watched);
        const EditorArea* editor = m_window->editorArea();
        if (!widget || widget->window() != m_window || (editor && widget == editor->canvas()))
            return false;
        return m_window->takeFileDrag(event);
    }

private:
    WorkspaceWindow* m_window;
};

WorkspaceWindow::WorkspaceWindow(VantorStore* store, std::optional<QUuid> initialDocumentID, Hooks hooks, QWidget* parent)
    : QMainWindow(parent)
    , m_store(store)
    , m_hooks(std::move(hooks))
{
    const bool main = !initialDocumentID;
    m_main = main;
    setWindowTitle(main ? QStringLiteral("Tavolin Vantor") : QStringLiteral("Design window"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_controller = new WorkspaceController(store, initialDocumentID, this);
    m_actions = new WorkspaceActions(this, m_controller, m_hooks.app);

    auto* central = new QWidget(this);
    // The window opens at its designed size; below it the canvas gives up room first and the
    // side panels scroll, down to what the rows need: a 1366 × 768 laptop screen at 150 % (911 ×
    // 512 device-independent pixels) still holds the whole window.
    QVBoxLayout* rows = BoxLayouts::column(central, 0, 0);
    m_tabBar = new DocumentTabBar(m_controller, central);
    rows->addWidget(m_tabBar);
    buildBanners(central, rows);
    m_documentRows = new QVBoxLayout;
    m_documentRows->setSpacing(0);
    rows->addLayout(m_documentRows, 1);
    setCentralWidget(central);
    buildSavingNotice(central);
    buildImportCard(central);
    buildSheets();
    buildDesignKeys();
    // Files dropped anywhere on the window open as on the canvas: the window takes drags
    // that no part of it wants, and sees (through the application) those its parts would
    // take for themselves, such as a text field that would insert the files' names.
    setAcceptDrops(true);
    m_fileDrags = new FileDragCatcher(this);

    // Opened at its designed size where the screen holds it, fitted to the screen otherwise; the
    // main window comes back where the user left it, brought onto this screen if that was larger.
    std::optional<QRect> stored;
    if (main)
        if (const QRect frame = SettingsStatus::value(storedFrameKey()).toRect(); frame.isValid())
            stored = frame;
    ScreenFit::openAt(this, designedSize, stored);
    if (main) {
        m_frameSaver = new QTimer(this);
        m_frameSaver->setSingleShot(true);
        m_frameSaver->setInterval(500);
        connect(m_frameSaver, &QTimer::timeout, this, &WorkspaceWindow::storeFrame);
    }

    connect(m_controller, &WorkspaceController::changed, this, [this](StitchDocument::Fields fields) {
        if (fields.intersects(shownFields))
            scheduleRefresh();
        // The rulers move the canvas's free corner.
        if (fields.contains(Field::showRulers))
            placeSavingNotice();
    });
    connect(m_controller, &WorkspaceController::documentChanged, this, &WorkspaceWindow::showDocument);
    showDocument(m_controller->document());
    refresh();
}

WorkspaceWindow::~WorkspaceWindow()
{
    delete m_fileDrags;
    if (m_editor)
        m_editor->canvas()->removeEventFilter(this);
}

StitchDocument* WorkspaceWindow::document() const { return m_controller->document(); }

QList<QPointer<QWidget>> WorkspaceWindow::readingOrder() const
{
    QList<QPointer<QWidget>> regions{m_actions->toolbar(), m_tabBar, m_banner, m_settingsBanner, m_savingBanner, m_externalBanner};
    if (m_editor)
        regions << m_editor->layersColumn() << m_editor->centreColumn() << m_editor->inspectorColumn()
                << m_editor->statusBar();
    return regions;
}

bool WorkspaceWindow::focusNextPrevChild(bool next)
{
    return FocusOrder::move(this, readingOrder(), next);
}

void WorkspaceWindow::buildDesignKeys()
{
    // The keys of tabbed windows everywhere: Ctrl+Tab and Ctrl+Page Down show the next open
    // design, Ctrl+Shift+Tab and Ctrl+Page Up the one before, going round at either end.
    // Shift+Tab arrives as Backtab (with Shift still held), so both spellings are taken.
    const auto designKey = [this](const QString& title, const QList<QKeySequence>& keys, int step) {
        auto* action = new QAction(title, this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, m_controller, [c = m_controller, step] { c->selectAdjacentTab(step); });
        addAction(action);
    };
    designKey(QStringLiteral("Next design"), {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, 1);
    designKey(QStringLiteral("Previous design"),
              {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
               QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
              -1);
}

void WorkspaceWindow::buildBanners(QWidget* host, QVBoxLayout* layout)
{
    auto* banner = new TintedRow(host);
    m_banner = banner;
    QHBoxLayout* row = messageRow(banner, m_bannerIcon, m_bannerText, caption(this));
    m_bannerSave = new QPushButton(QStringLiteral("Save project"), banner);
    connect(m_bannerSave, &QPushButton::clicked, m_controller, &WorkspaceController::saveFromBanner);
    auto* dismiss = new QToolButton(banner);
    dismiss->setAutoRaise(true);
    dismiss->setIcon(IconRegistry::icon(QStringLiteral("xmark")));
    dismiss->setToolTip(QStringLiteral("Dismiss recovery message"));
    connect(dismiss, &QToolButton::clicked, m_controller, &WorkspaceController::dismissRecoveryMessage);
    m_bannerDismiss = dismiss;
    row->addWidget(m_bannerSave);
    row->addWidget(dismiss);
    layout->addWidget(banner);

    // Settings that cannot be written: the autosave error's look, without its save button
    // (saving the project would not keep a setting). Closed, it stays away until settings
    // are written again and fail once more.
    auto* settings = new TintedRow(host);
    m_settingsBanner = settings;
    QHBoxLayout* srow = messageRow(settings, m_settingsIcon, m_settingsText, caption(this));
    auto* closeSettings = new QToolButton(settings);
    closeSettings->setAutoRaise(true);
    closeSettings->setIcon(IconRegistry::icon(QStringLiteral("xmark")));
    closeSettings->setToolTip(QStringLiteral("Dismiss settings message"));
    connect(closeSettings, &QToolButton::clicked, this, [] { SettingsStatus::shared().dismiss(); });
    srow->addWidget(closeSettings);
    layout->addWidget(settings);
    settings->hide();
    connect(&SettingsStatus::shared(), &SettingsStatus::noticeChanged, this, &WorkspaceWindow::scheduleRefresh);

    auto* external = new TintedRow(host);
    QColor orange = Theme::orange();
    orange.setAlphaF(0.08f);
    external->tint = orange;
    m_externalBanner = external;
    QHBoxLayout* erow = BoxLayouts::row(external, 10, 8);
    auto* eicon = new QLabel(external);
    eicon->setFixedSize(14, 14);
    m_externalIcon = eicon;
    auto* etext = new QLabel(QStringLiteral("The project file changed on disk. Your recovered edits are kept separately."), external);
    etext->setFont(caption(this));
    auto* diskCopy = new QPushButton(QStringLiteral("Open disk copy"), external);
    connect(diskCopy, &QPushButton::clicked, this, [this] {
        if (m_store && document())
            m_store->openDiskCopy(document());
    });
    auto* saveAs = new QPushButton(QStringLiteral("Save As…"), external);
    connect(saveAs, &QPushButton::clicked, this, [this] {
        if (m_store && document()) {
            ValueField::commitFocusedField();
            m_store->save(document(), true);
        }
    });
    erow->addWidget(eicon);
    erow->addWidget(etext, 1);
    erow->addWidget(diskCopy);
    erow->addWidget(saveAs);
    layout->addWidget(external);
}

void WorkspaceWindow::buildSavingNotice(QWidget* host)
{
    // A save or an opening that waits on its drive says so; the window stays usable meanwhile.
    // The notice floats over the canvas's top right instead of taking a row of the window: a
    // row would resize the canvas each time it came and went, and the canvas would draw the
    // whole design again twice in the middle of a save. Floating, only what it covers repaints.
    auto* notice = new MaterialFrame(host);
    notice->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_savingBanner = notice;
    messageRow(notice, m_savingIcon, m_savingText, caption(this));
    notice->hide();
}

void WorkspaceWindow::placeSavingNotice(bool hidden)
{
    if (!m_savingBanner || (!hidden && !m_savingBanner->isVisible()))
        return;
    // The canvas's free corner when the canvas shows, else the window's top right under the tab bar.
    QWidget* const central = centralWidget();
    QRect area = central->rect().adjusted(14, m_tabBar->geometry().bottom() + 11, -14, -14);
    if (DesignCanvas* canvas = m_editor ? m_editor->canvas() : nullptr; canvas && canvas->isVisible()) {
        const QRect inner = canvas->overlayArea();
        area = QRect(canvas->mapTo(central, inner.topLeft()), inner.size());
    }
    // On one line where it fits in half the canvas, wrapped below that.
    const QMargins margins = m_savingBanner->layout()->contentsMargins();
    const int line = margins.left() + m_savingIcon->width() + m_savingBanner->layout()->spacing()
                     + m_savingText->fontMetrics().horizontalAdvance(m_savingText->text()) + 1 + margins.right();
    const int width = std::min(line, std::max(area.width() / 2, 240));
    const int height = m_savingBanner->hasHeightForWidth() ? m_savingBanner->heightForWidth(width) : m_savingBanner->sizeHint().height();
    m_savingBanner->setGeometry(area.right() - width + 1, area.top(), width, height);
    m_savingBanner->raise();
    if (m_importCard->isVisible())
        m_importCard->raise();
}

bool WorkspaceWindow::takeFileDrag(QEvent* event)
{
    DesignCanvas* canvas = m_editor ? m_editor->canvas() : nullptr;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (CanvasController::droppedFiles(drag->mimeData()).isEmpty())
            return false;
        DesignCanvas::acceptFileDrag(drag);
        // The canvas's ring says the files will be taken.
        if (canvas)
            canvas->setDropTarget(true);
        return true;
    }
    case QEvent::DragLeave:
        if (canvas)
            canvas->setDropTarget(false);
        return false;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QList<QUrl> files = CanvasController::droppedFiles(drop->mimeData());
        if (files.isEmpty())
            return false;
        if (canvas)
            canvas->setDropTarget(false);
        m_controller->openDroppedFiles(files);
        DesignCanvas::acceptFileDrag(drop);
        return true;
    }
    default:
        return false;
    }
}

bool WorkspaceWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The notice keeps to the canvas's corner as the panels beside it are resized.
    if (m_editor && watched == m_editor->canvas() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeSavingNotice();
    return QMainWindow::eventFilter(watched, event);
}

void WorkspaceWindow::buildImportCard(QWidget* host)
{
    m_importCard = new Card(host);
    QVBoxLayout* column = BoxLayouts::column(m_importCard, 30, 14);
    auto* busy = new QProgressBar(m_importCard);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedWidth(220);
    column->addWidget(busy, 0, Qt::AlignHCenter);
    m_importProgress = new QLabel(m_importCard);
    m_importProgress->setTextFormat(Qt::PlainText);
    QFont headline = font();
    headline.setPointSizeF(11);
    headline.setWeight(QFont::DemiBold);
    m_importProgress->setFont(headline);
    m_importProgress->setAlignment(Qt::AlignCenter);
    column->addWidget(m_importProgress);
    auto* detail = new QLabel(QStringLiteral("Finding shapes and preserving openings"), m_importCard);
    detail->setFont(caption(this));
    detail->setAlignment(Qt::AlignCenter);
    Theme::setTone(detail, Theme::Tone::secondary);
    column->addWidget(detail);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_importCard);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_store)
            m_store->cancelImport();
    });
    column->addWidget(cancel, 0, Qt::AlignHCenter);
    auto* shadow = new QGraphicsDropShadowEffect(m_importCard);
    shadow->setBlurRadius(25);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 26));
    m_importCard->setGraphicsEffect(shadow);
    m_importCard->hide();
}

void WorkspaceWindow::buildSheets()
{
    // Every sheet the window can present, in the order they are attached. A sheet whose
    // view is not part of this build has no factory: its host shows nothing.
    using Factory = SheetPresenter::Factory;
    struct Host {
        std::function<bool()> isRaised;
        std::function<void()> lower;
        Factory factory;
    };
    QPointer<VantorStore> store = m_store;
    WorkspaceController* c = m_controller;
    const auto docFlag = [c](const bool& (StitchDocument::*get)() const, void (StitchDocument::*set)(bool)) {
        return std::pair<std::function<bool()>, std::function<void()>>{
            [c, get] {
                StitchDocument* d = c->document();
                return d ? (d->*get)() : false;
            },
            [c, set] {
                if (StitchDocument* d = c->document())
                    (d->*set)(false);
            }};
    };
    const auto storeFlag = [store](const bool& (VantorStore::*get)() const, void (VantorStore::*set)(bool)) {
        return std::pair<std::function<bool()>, std::function<void()>>{[store, get] { return store ? (store.data()->*get)() : false; },
                                                                        [store, set] {
                                                                            if (store)
                                                                                (store.data()->*set)(false);
                                                                        }};
    };
    const auto localFlag = [c](bool (WorkspaceController::*get)() const, void (WorkspaceController::*set)(bool)) {
        return std::pair<std::function<bool()>, std::function<void()>>{[c, get] { return (c->*get)(); }, [c, set] { (c->*set)(false); }};
    };
    const auto host = [](std::pair<std::function<bool()>, std::function<void()>> flag, Factory factory = {}) {
        return Host{std::move(flag.first), std::move(flag.second), std::move(factory)};
    };
    const Factory library = [store](QWidget* parent) -> QDialog* { return store ? new ProjectLibraryView(store, parent) : nullptr; };
    const Factory palette = [store, c](QWidget* parent) -> QDialog* {
        StitchDocument* d = c->document();
        return store && d ? new CommandPaletteView(store, d, [c] { c->setShowText(true); }, parent) : nullptr;
    };
    const Factory versions = [store, c](QWidget* parent) -> QDialog* {
        StitchDocument* d = c->document();
        return d ? new ProjectVersionsView(d, store, parent) : nullptr;
    };
    const Factory sharedLibrary = [store, c](QWidget* parent) -> QDialog* {
        StitchDocument* d = c->document();
        return d ? new SharedLibraryView(d, store, parent) : nullptr;
    };
    const QList<Host> hosts{
        host(localFlag(&WorkspaceController::showCreation, &WorkspaceController::setShowCreation), CreationSheet::factory(store, m_hooks.session)),
        host(localFlag(&WorkspaceController::showAI, &WorkspaceController::setShowAI), [store, c, s = m_hooks.session](QWidget* p) -> QDialog* { return AIAssistantView::make(store, s, c->document(), p); }),
        host(localFlag(&WorkspaceController::showText, &WorkspaceController::setShowText), [c](QWidget* p) -> QDialog* { return c->document() ? new LetteringToolsView(c->document(), p) : nullptr; }),
        host(localFlag(&WorkspaceController::showBatchSizing, &WorkspaceController::setShowBatchSizing), [store](QWidget* p) -> QDialog* { return store ? new BatchSizingView(store, p) : nullptr; }),
        host(storeFlag(&VantorStore::showBatchExport, &VantorStore::setShowBatchExport), [store](QWidget* p) -> QDialog* { return store ? new BatchProductionExportView(store, nullptr, p) : nullptr; }),
        host(storeFlag(&VantorStore::showLibrary, &VantorStore::setShowLibrary), library),
        host(storeFlag(&VantorStore::showSharedLibrary, &VantorStore::setShowSharedLibrary), sharedLibrary),
        host(storeFlag(&VantorStore::showCommandPalette, &VantorStore::setShowCommandPalette), palette),
        host(docFlag(&StitchDocument::showVersions, &StitchDocument::setShowVersions), versions),
        host(docFlag(&StitchDocument::showProductionJob, &StitchDocument::setShowProductionJob), [c](QWidget* p) -> QDialog* { return c->document() ? new ProductionWorkspaceView(c->document(), p) : nullptr; }),
        host(storeFlag(&VantorStore::showPatchBuilder, &VantorStore::setShowPatchBuilder), [c](QWidget* p) -> QDialog* { return new PatchBuilderView(c->document() ? c->document()->shapes().toList() : QList<EmbroideryShape>{}, [c](const PatchBuildResult& r) { c->createPatch(r.shapes, r.widthMM); }, p); }),
        host(docFlag(&StitchDocument::showCommandEditor, &StitchDocument::setShowCommandEditor), [c](QWidget* p) -> QDialog* { return c->document() ? new StitchCommandEditor(c->document(), p) : nullptr; }),
        host(docFlag(&StitchDocument::showBezierEditor, &StitchDocument::setShowBezierEditor), [c](QWidget* p) { return BezierOutlineEditor::make(c->document(), p); }),
        host(docFlag(&StitchDocument::showExportReview, &StitchDocument::setShowExportReview), [store, c](QWidget* parent) -> QDialog* { return c->document() ? new ExportReview(c->document(), store, parent) : nullptr; }),
    };
    // Quitting is never out of reach: every sheet over this window (those the panels show as
    // well) answers Quit.
    SheetPresenter::shareWithSheets(this, {m_actions->quitAction()});
    for (const Host& h : hosts)
        m_sheets.append(new SheetPresenter(this, h.isRaised, h.lower, h.factory, this));
}

void WorkspaceWindow::showDocument(StitchDocument* document)
{
    if (m_editor && m_editor->document() == document)
        return;
    // The canvas's last events come while the editor is half destroyed: it stops reporting first.
    if (m_editor) {
        m_editor->canvas()->removeEventFilter(this);
        delete std::exchange(m_editor, nullptr);
    }
    if (document) {
        m_editor = new EditorArea(
            document, m_store, [c = m_controller] { c->setShowText(true); },
            [open = m_hooks.openDesignWindow](const QUuid& id) {
                if (open)
                    open(id);
            },
            centralWidget());
        m_documentRows->addWidget(m_editor);
        m_editor->canvas()->installEventFilter(this);
        m_editor->canvas()->controller()->openURLs = [c = m_controller](const QList<QUrl>& urls) { c->openDroppedFiles(urls); };
    }
    placeSavingNotice();
    if (m_importCard)
        m_importCard->raise();
}

void WorkspaceWindow::scheduleRefresh()
{
    // Many changes arrive in one burst (a whole edit, a playback tick): redraw once.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshPending = false;
        refresh();
    });
}

void WorkspaceWindow::refresh()
{
    VantorStore* const store = m_store;
    if (!store)
        return;
    StitchDocument* doc = document();
    if (doc && (!m_editor || m_editor->document() != doc))
        showDocument(doc);
    else if (!doc && m_editor)
        showDocument(nullptr);

    // Banners: the recovery error wins over the recovery message.
    const auto banner = m_controller->banner();
    m_banner->setVisible(banner != WorkspaceController::Banner::none);
    auto* tinted = static_cast<TintedRow*>(m_banner);
    if (banner == WorkspaceController::Banner::recoveryError) {
        QColor orange = Theme::orange();
        m_bannerIcon->setPixmap(IconRegistry::icon(QStringLiteral("exclamationmark.triangle.fill"), orange).pixmap(QSize(14, 14), devicePixelRatioF()));
        m_bannerText->setText(store->recoveryError().value_or(QString()));
        Theme::setTone(m_bannerText, Theme::Tone::orange);
        orange.setAlphaF(0.06f);
        tinted->tint = orange;
        m_bannerSave->show();
        m_bannerDismiss->hide();
    } else if (banner == WorkspaceController::Banner::recoveryMessage) {
        m_bannerIcon->setPixmap(IconRegistry::icon(QStringLiteral("arrow.counterclockwise.circle"), Theme::secondaryText(palette()))
                                    .pixmap(QSize(14, 14), devicePixelRatioF()));
        m_bannerText->setText(store->recoveryMessage().value_or(QString()));
        Theme::setTone(m_bannerText, Theme::Tone::secondary);
        tinted->tint = Theme::accentTint(0.05f);
        m_bannerSave->hide();
        m_bannerDismiss->show();
    }
    m_banner->update();
    const std::optional<QString> settingsNotice = SettingsStatus::shared().notice();
    m_settingsBanner->setVisible(settingsNotice.has_value());
    if (settingsNotice) {
        QColor orange = Theme::orange();
        m_settingsIcon->setPixmap(IconRegistry::icon(QStringLiteral("exclamationmark.triangle.fill"), orange).pixmap(QSize(14, 14), devicePixelRatioF()));
        m_settingsText->setText(*settingsNotice);
        Theme::setTone(m_settingsText, Theme::Tone::orange);
        orange.setAlphaF(0.06f);
        static_cast<TintedRow*>(m_settingsBanner)->tint = orange;
        m_settingsBanner->update();
    }
    // Writes and reads that wait on a medium, said in one row.
    QStringList waits;
    for (const std::optional<QString>& progress : {store->saveProgress(), store->openProgress()})
        if (progress)
            waits.append(*progress);
    const std::optional<QString> saving = waits.isEmpty() ? std::nullopt : std::optional<QString>(waits.join(QLatin1Char(' ')));
    if (saving) {
        m_savingIcon->setPixmap(IconRegistry::icon(QStringLiteral("square.and.arrow.up"), Theme::secondaryText(palette()))
                                    .pixmap(QSize(14, 14), devicePixelRatioF()));
        m_savingText->setText(*saving);
        Theme::setTone(m_savingText, Theme::Tone::secondary);
        static_cast<MaterialFrame*>(m_savingBanner)->setMaterial(palette(), 10);
        // Placed before it shows: shown where it last was, that place would repaint too.
        placeSavingNotice(true);
    }
    m_savingBanner->setVisible(saving.has_value());
    m_externalBanner->setVisible(doc && doc->externalFileChanged());
    m_externalIcon->setPixmap(IconRegistry::icon(QStringLiteral("exclamationmark.triangle")).pixmap(QSize(14, 14), devicePixelRatioF()));

    const bool importing = store->isImporting();
    m_importProgress->setText(store->importProgress());
    if (importing != m_importCard->isVisible()) {
        m_importCard->setVisible(importing);
        placeImportCard();
    }
    syncErrorAlert();
    for (SheetPresenter* sheet : std::as_const(m_sheets))
        sheet->sync();
}

void WorkspaceWindow::syncErrorAlert()
{
    const auto& message = m_store->errorMessage();
    if (message && !m_errorAlert && isVisible()) {
        auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Couldn’t complete that action"), *message, QMessageBox::Ok, this);
        alert->setDetailedText(m_store->errorDetails().value_or(QString()));
        AlertText::fit(alert);
        alert->setWindowModality(Qt::WindowModal);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        // "OK" and any other dismissal clear what the alert showed. The alert is done with at
        // once (it is deleted later): what the store says from now on, or said meanwhile and
        // the alert did not show yet (files refused as their reads ended), gets an alert of its
        // own.
        connect(alert, &QMessageBox::finished, this, [this, alert] {
            const QString shown = m_errorAlertShows;
            if (m_errorAlert == alert)
                m_errorAlert = nullptr;
            if (m_store)
                m_store->dismissErrorMessage(shown);
            scheduleRefresh();
        });
        m_errorAlert = alert;
        m_errorAlertShows = *message;
        alert->open();
    } else if (message && m_errorAlert) {
        // Files refused meanwhile have joined the store's list of those the alert names; any
        // other message takes the alert's place.
        m_errorAlertShows = *message;
        m_errorAlert->setText(*message);
        AlertText::fit(m_errorAlert);
        const QString details = m_store->errorDetails().value_or(QString());
        if (m_errorAlert->detailedText() != details)
            m_errorAlert->setDetailedText(details);
    } else if (!message && m_errorAlert) {
        QMessageBox* alert = m_errorAlert;
        m_errorAlert = nullptr;
        alert->disconnect(this);
        alert->close();
    }
}

void WorkspaceWindow::placeImportCard()
{
    if (!m_importCard->isVisible())
        return;
    m_importCard->adjustSize();
    const QSize size = m_importCard->sizeHint().expandedTo(QSize(320, 0));
    m_importCard->resize(size);
    m_importCard->move((centralWidget()->width() - size.width()) / 2, (centralWidget()->height() - size.height()) / 2);
    m_importCard->raise();
}

QString WorkspaceWindow::storedFrameKey() { return QStringLiteral("workspaceWindowFrame"); }

void WorkspaceWindow::storeFrame()
{
    if (!m_main || !isVisible() || isMaximized() || isFullScreen() || isMinimized())
        return;
    SettingsStatus::store(storedFrameKey(), QRect(frameGeometry().topLeft(), size()));
}

void WorkspaceWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (event->spontaneous())
        return;
    // The decoration is known once the window is on screen (on some systems a moment later):
    // the frame is kept inside the screen's available area.
    ScreenFit::keepInside(this);
    QTimer::singleShot(0, this, [this] { ScreenFit::keepInside(this); });
    m_controller->windowShown();
    if (m_hooks.shown)
        m_hooks.shown();
    refresh();
}

void WorkspaceWindow::closeEvent(QCloseEvent* event)
{
    if (m_hooks.mayClose && !m_hooks.mayClose(this)) {
        event->ignore();
        return;
    }
    storeFrame();
    QMainWindow::closeEvent(event);
}

void WorkspaceWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    placeSavingNotice();
    placeImportCard();
    if (m_frameSaver && isVisible())
        m_frameSaver->start();
}

void WorkspaceWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    if (m_frameSaver && isVisible())
        m_frameSaver->start();
}

void WorkspaceWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_actions->updateActions();
    if (event->type() == QEvent::PaletteChange) {
        // The banners' icons and the actions' symbols are drawn in the palette's colours.
        scheduleRefresh();
        QTimer::singleShot(0, m_actions, &WorkspaceActions::updateActions);
    }
}
