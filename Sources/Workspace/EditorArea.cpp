#include "Workspace/EditorArea.h"

#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Inspector/InspectorPanel.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/Theme.h"
#include "SharedViews/EditorLayout.h"
#include "Workspace/LayersPanel.h"
#include "Workspace/StitchSimulator.h"
#include "Workspace/DesignCanvas.h"
#include "Workspace/WorkspaceBars.h"
#include "SharedViews/WorkspaceSettings.h"
#include "Workspace/WorkspaceStrips.h"

namespace {
// The side columns' narrowest: designed at 205 and 285 points, they give up a little more so that
// the three columns fit a laptop screen at 150 % (911 device-independent pixels wide) beside a
// centre column whose bars need 485.
constexpr int minimumLayersWidth = 170;
constexpr int minimumInspectorWidth = 250;
} // namespace

EditorArea::EditorArea(StitchDocument* document, VantorStore* store, std::function<void()> addText,
                       std::function<void(const QUuid&)> openWindow, QWidget* parent)
    : QWidget(parent)
    , m_document(document)
    , m_store(store)
    , m_addText(std::move(addText))
    , m_openWindow(std::move(openWindow))
{
    QVBoxLayout* layout = BoxLayouts::column(this, 0, 0);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    layout->addWidget(m_splitter, 1);

    // The centre column is as narrow as its bars let it be: on a small screen (a laptop at
    // 150 %) the canvas gives up its room before a side column does.
    m_centre = new QWidget(m_splitter);
    QVBoxLayout* centre = BoxLayouts::column(m_centre, 0, 0);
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
        // The canvas follows its own document by itself; of the store it shows the import under way.
        connect(store, &VantorStore::objectDidChange, m_canvas, [canvas = m_canvas](const StoreChange& change) {
            if (!change.document)
                canvas->refreshOverlay();
        });
    }
    centre->addWidget(m_canvas, 1);
    // The playback bar under the design; its timer ticks 30 times a second while it is shown.
    m_playbackTimer = new QTimer(this);
    m_playbackTimer->setInterval(1000 / StitchSimulatorController::ticksPerSecond);
    m_playbackTimer->setTimerType(Qt::PreciseTimer);
    m_simulator = new StitchSimulator(document, m_playbackTimer, m_centre);
    centre->addWidget(m_simulator);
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
        m_layers = new LayersPanel(m_document, m_store, LayersController::Hooks{m_openWindow, m_addText}, m_splitter);
        m_layers->setMinimumWidth(minimumLayersWidth);
        m_layers->setMaximumWidth(285);
        m_splitter->insertWidget(0, m_layers);
        m_splitter->setStretchFactor(m_splitter->indexOf(m_layers), 0);
    } else if (!columns.layers && m_layers) {
        delete m_layers;
    }
    if (columns.inspector && !m_inspector) {
        m_inspector = new InspectorPanel(m_document, m_store, m_splitter);
        m_inspector->setMinimumWidth(minimumInspectorWidth);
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
