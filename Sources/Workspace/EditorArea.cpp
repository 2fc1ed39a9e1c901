#include "Workspace/EditorArea.h"

#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QSplitter>
#include <QVBoxLayout>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Inspector/InspectorPanel.h"
#include "Platform/UI/Theme.h"
#include "Workspace/EditorLayout.h"
#include "Workspace/DesignCanvas.h"
#include "Workspace/WorkspaceBars.h"
#include "Workspace/WorkspaceSettings.h"
#include "Workspace/WorkspaceStrips.h"

namespace {

QLabel* columnTitle(const QString& text, QWidget* parent)
{
    auto* title = new QLabel(text, parent);
    QFont f = title->font();
    f.setPointSizeF(9.5);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    title->setContentsMargins(14, 12, 14, 6);
    return title;
}

// The layers column: the design's objects in layer order with their thread colours.
QWidget* makeLayersColumn(StitchDocument* document, QWidget* parent)
{
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(columnTitle(QStringLiteral("Layers"), column));
    auto* list = new QListWidget(column);
    list->setFrameShape(QFrame::NoFrame);
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(list, 1);
    const auto fill = [list, document, held = std::make_shared<QList<EmbroideryShape>>()] {
        if (!document || (held->isSharedWith(document->shapes()) && list->count() == held->size()))
            return;
        *held = document->shapes();
        list->clear();
        // The top layer first, as it is drawn last.
        for (qsizetype i = held->size() - 1; i >= 0; --i) {
            const EmbroideryShape& shape = held->at(i);
            QPixmap swatch(12, 12);
            swatch.fill(QColor(shape.colorHex));
            auto* item = new QListWidgetItem(QIcon(swatch), shape.name, list);
            if (!shape.visible)
                item->setForeground(Theme::secondaryText(list->palette()));
        }
    };
    QObject::connect(document, &StitchDocument::objectDidChange, list, fill);
    fill();
    return column;
}

} // namespace

EditorArea::EditorArea(StitchDocument* document, VantorStore* store, std::function<void()> addText,
                       std::function<void(const QUuid&)> openWindow, QWidget* parent)
    : QWidget(parent)
    , m_document(document)
    , m_store(store)
    , m_addText(std::move(addText))
    , m_openWindow(std::move(openWindow))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    layout->addWidget(m_splitter, 1);

    m_centre = new QWidget(m_splitter);
    m_centre->setMinimumWidth(550);
    auto* centre = new QVBoxLayout(m_centre);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->setSpacing(0);
    m_version = new VersionBarView(document, m_centre);
    m_canvasToolbar = new CanvasToolbarView(document, m_centre);
    centre->addWidget(m_version);
    centre->addWidget(m_canvasToolbar);
    m_canvas = new DesignCanvas(document, m_centre);
    if (store) {
        QPointer<VantorStore> weakStore(store);
        m_canvas->controller()->isImporting = [weakStore] { return weakStore && weakStore->isImporting(); };
        m_canvas->controller()->openPanel = [weakStore] {
            if (weakStore)
                weakStore->openPanel();
        };
        // Dropped files are handed over on a later turn of the event loop, as the platform
        // delivers them, so a drop never runs an open inside the drag handling.
        m_canvas->controller()->openURL = [weakStore](const QUrl& url) {
            QMetaObject::invokeMethod(
                weakStore.data(), [weakStore, url] { if (weakStore) weakStore->open(url); }, Qt::QueuedConnection);
        };
        connect(store, &VantorStore::objectDidChange, m_canvas, &DesignCanvas::refreshOverlay);
    }
    centre->addWidget(m_canvas, 1);
    m_splitter->addWidget(m_centre);
    m_splitter->setStretchFactor(0, 1);

    m_status = new StatusBarView(document, this);
    layout->addWidget(m_status);

    applyLayout(WorkspaceSettings::shared().workspaceLayout());
    connect(&WorkspaceSettings::shared(), &WorkspaceSettings::workspaceLayoutChanged, this, &EditorArea::applyLayout);
}

void EditorArea::applyLayout(const QString& storedValue)
{
    const EditorLayout::Columns columns = EditorLayout::columns(storedValue);
    if (columns.layers && !m_layers) {
        m_layers = makeLayersColumn(m_document, m_splitter);
        m_layers->setMinimumWidth(205);
        m_layers->setMaximumWidth(285);
        m_splitter->insertWidget(0, m_layers);
        m_splitter->setStretchFactor(m_splitter->indexOf(m_layers), 0);
    } else if (!columns.layers && m_layers) {
        delete m_layers;
    }
    if (columns.inspector && !m_inspector) {
        m_inspector = new InspectorPanel(m_document, m_store, m_splitter);
        m_inspector->setMinimumWidth(285);
        m_inspector->setMaximumWidth(350);
        m_splitter->addWidget(m_inspector);
        m_splitter->setStretchFactor(m_splitter->indexOf(m_inspector), 0);
    } else if (!columns.inspector && m_inspector) {
        delete m_inspector;
    }
    // Side columns start at their ideal widths; the centre takes the rest.
    QList<int> sizes;
    const int total = std::max(m_splitter->width(), 1180);
    int side = 0;
    if (m_layers)
        side += 225;
    if (m_inspector)
        side += 300;
    for (int i = 0; i < m_splitter->count(); ++i) {
        QWidget* w = m_splitter->widget(i);
        sizes << (w == m_layers ? 225 : w == m_inspector ? 300 : total - side);
    }
    m_splitter->setSizes(sizes);
}
