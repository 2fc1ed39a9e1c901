#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>
#include "Document/StitchDocument.h"
#include "App/VantorStore.h"

class QSplitter;
class StatusBarView;
class StitchSimulator;
class QTimer;
class DesignCanvas;
class VersionBarView;
class CanvasToolbarView;

// The editor of one document: layers, the centre column (version bar, canvas toolbar,
// design) and the inspector side by side as the workspace layout asks, the status bar
// below. Built afresh for each document, so nothing carries over between designs.
class EditorArea : public QWidget {
    Q_OBJECT

public:
    // addText opens the lettering sheet; openWindow opens a document in a design window.
    EditorArea(StitchDocument* document, VantorStore* store, std::function<void()> addText,
               std::function<void(const QUuid&)> openWindow, QWidget* parent = nullptr);

    StitchDocument* document() const { return m_document; }
    QWidget* layersColumn() const { return m_layers; }
    QWidget* inspectorColumn() const { return m_inspector; }
    QWidget* centreColumn() const { return m_centre; }
    StatusBarView* statusBar() const { return m_status; }
    VersionBarView* versionBar() const { return m_version; }
    CanvasToolbarView* canvasToolbar() const { return m_canvasToolbar; }
    StitchSimulator* simulator() const { return m_simulator; }
    DesignCanvas* canvas() const { return m_canvas; }

private:
    void applyLayout(const QString& storedValue);

    QPointer<StitchDocument> m_document;
    QPointer<VantorStore> m_store;
    std::function<void()> m_addText;
    std::function<void(const QUuid&)> m_openWindow;
    QTimer* m_playbackTimer = nullptr;
    StitchSimulator* m_simulator = nullptr;
    QSplitter* m_splitter = nullptr;
    QWidget* m_centre = nullptr;
    QPointer<QWidget> m_layers;
    QPointer<QWidget> m_inspector;
    StatusBarView* m_status = nullptr;
    VersionBarView* m_version = nullptr;
    CanvasToolbarView* m_canvasToolbar = nullptr;
    DesignCanvas* m_canvas = nullptr;
};
