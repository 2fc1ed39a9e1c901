#pragma once
#include <QPointer>
#include <QRegion>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "Model/StitchList.h"
#include "Workspace/CanvasController.h"
#include "SharedViews/CanvasRenderer.h"

class QLabel;
class QPushButton;
class QToolButton;
class QFrame;
class StitchDocument;

// The editing surface of the document window: paints the document through the renderer's
// caches, forwards pointer, wheel, gesture, key and drop events to the controller, and
// hosts the overlay (empty-state card, status row, zoom bar, tool element).
class DesignCanvas : public QWidget {
    Q_OBJECT

public:
    using Field = StitchDocument::Field;
    using Fields = StitchDocument::Fields;
    // The document fields the canvas draws, in three kinds; a notice of none of them repaints
    // nothing. The view fields (the viewport, grid, hoop, source image, mode, tool) move every
    // pixel: a change of their values repaints the whole view (a value assigned again, nothing).
    static constexpr Fields viewFields{Field::zoom,          Field::pan,           Field::fitRequest,   Field::fitHoop,
                                       Field::showGrid,      Field::gridSpacing,   Field::showHoop,     Field::machineSettings,
                                       Field::showSource,    Field::sourcePreview, Field::sourceBounds, Field::showRulers,
                                       Field::mode,          Field::tool,          Field::rawStitches};
    // The plan and its playback: drawn over the whole view while the needle commands are
    // shown, not drawn while the artwork is (but for the marked needle command).
    static constexpr Fields planFields{Field::stitches, Field::stitchProgress, Field::showJumps, Field::showNeedlePoints,
                                       Field::rawThreadColors};
    // The objects: a change repaints the old and the new box of each shape changed, selected
    // or deselected, or holding the selected outline point (the whole view only when the view
    // itself moved with them).
    // The selected needle command repaints its old and its new mark.
    static constexpr Fields objectFields{Field::shapes, Field::selectedIDs, Field::selectedNode, Field::selectedStitch};
    static constexpr Fields drawnFields = viewFields | planFields | objectFields;
    // The fields the overlay (empty state, status row, zoom bar, tool hint) shows.
    static constexpr Fields overlayFields{Field::shapes,       Field::stitches,        Field::tool,      Field::zoom,
                                          Field::isGenerating, Field::generationError, Field::showRulers};
    // Around an object's box, in view points: the selection's handles (4.3 points in radius),
    // its dashed outline and the antialiased edge of each.
    static constexpr int objectMargin = 8;
    // More boxes than this repaint the view: a region of thousands of rectangles costs more
    // than the copy it saves.
    static constexpr int maximumRepaintBoxes = 256;
    // A replacement of more needle commands than this repaints the view.
    static constexpr qsizetype maximumRepaintCommands = 65536;

    explicit DesignCanvas(StitchDocument* document, QWidget* parent = nullptr);

    CanvasController* controller() const { return m_controller; }
    StitchDocument* document() const { return m_document; }
    CanvasTransform currentTransform() const;
    // The colours a frame is drawn with, from the widget's palette.
    CanvasFrame frame() const;
    // The design as drawn now (tests: whether it still stands in for a drawing in the background).
    const CanvasDesignLayer& designLayer() const { return m_renderer.designLayer(); }
    // Where cards may float over the view (its own and the window's), in the canvas's
    // coordinates: inside its margins and beside the rulers. The top right is left free.
    QRect overlayArea() const;
    // Re-reads the document into the overlay widgets (also called on every change of what
    // the overlay shows).
    void refreshOverlay();
    // Shows the drop ring while files are dragged over another part of the window, which
    // opens them as the canvas does.
    void setDropTarget(bool shown);
    // Takes a drag of files (or its drop) as a copy where the source offers one: the files
    // are opened, never moved away from where they are.
    static void acceptFileDrag(QDropEvent* event);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The focus reached by Tab is framed; a click's focus is not (the canvas is focused by
    // every press on it). Either way only the frame's edge repaints, never the design.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildOverlay();
    void layoutOverlay();
    // Repaints what a document notice changed of the picture and refreshes the overlay: the
    // parts its change set names, the whole view for a part marked whole.
    void documentChanged(Fields fields, const StitchDocument::ContentChange& change);
    // Repaints what the view-local drawing (marquee, drawn shape, pen path, measure line) covered
    // and covers now.
    void draftChanged();
    // The view area of the objects a notice of object fields changed; nothing when it can only
    // be told as the whole view.
    std::optional<QRegion> changedObjects(Fields fields, const StitchDocument::ContentChange& change) const;
    // Draws a piece of what the renderer left for later, and comes back while more remains.
    void drawLater();
    // The view rectangle of the drawing in progress, empty when nothing is drawn.
    QRect draftArea() const;
    // Takes what is now on screen as the base of the next notice's comparison.
    void rememberShown();

    // What draws the whole view, read from the document as values: a field assigned its own
    // value again repaints nothing.
    struct ViewState {
        CanvasTransform transform;
        bool showGrid = false;
        double gridSpacing = 0;
        bool showHoop = false;
        double hoop[3] = {}; // width, height, margin
        bool showSource = false;
        qint64 source = 0;   // the image's cache key
        std::optional<Bounds2D> sourceBounds;
        bool showRulers = false;
        CanvasMode mode = CanvasMode::thread;
        EditorTool tool = EditorTool::select;
        bool needleCommands = false;
        std::optional<qsizetype> selectedStitch;
        // Where the selected needle command's mark is drawn; not part of the comparison: a
        // change repaints the old and the new mark.
        std::optional<Point2D> stitchMark;
        // The plan, compared only while it is drawn.
        StitchList stitches;
        double stitchProgress = 0;
        bool showJumps = false;
        bool showNeedlePoints = false;
        QStringList rawThreadColors;
    };
    ViewState viewState() const;
    // The two states draw every pixel alike (compared exactly: a change too small for a fuzzy
    // comparison can still move a pixel).
    static bool sameView(const ViewState& a, const ViewState& b);
    // The view area of the selected needle command's mark as shown and as it is now (nothing
    // when they are alike; the whole view when a mark cannot be told in view points).
    std::optional<QRegion> changedMark(const ViewState& now) const;
    // The view area a replacement of needle commands changed (their old and new segments, the
    // commands drawn up to the playback position, the needle and the selected command's
    // marks); nothing when it can only be told as the whole view. `now` is the view state
    // after the notice.
    std::optional<QRegion> changedCommands(const StitchListChange& replacement, const ViewState& now) const;

    // What the last requested repaint showed of the document, to tell what a notice changed.
    struct Shown {
        ShapeList shapes;
        QSet<QUuid> selection;
        std::optional<OutlineNode> node;
        QStringList palette;
        ViewState view;
    };
    Shown m_shown;
    QRect m_shownDraft;
    QTimer m_later; // the renderer's later drawing, between events

    StitchDocument* m_document; // cleared when the document is destroyed
    CanvasController* m_controller;
    CanvasRenderer m_renderer;
    int m_statusIconShown = -1; // the status symbol set: 0 progress, 1 error, -1 none yet
    QPointF m_pressPosition;
    bool m_pressed = false;
    bool m_appeared = false;
    // The focus came from the keyboard: the frame shows while the canvas has it.
    bool m_keyboardFocus = false;
    // Where the focus frame is drawn: a strip along the view's edge.
    QRegion focusFrameArea() const;

    QFrame* m_emptyCard = nullptr;
    QFrame* m_statusBox = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_statusLabel = nullptr;
    QFrame* m_zoomBar = nullptr;
    QLabel* m_zoomLabel = nullptr;
    QPushButton* m_closePath = nullptr;
    QFrame* m_measureBox = nullptr;
    QLabel* m_measureDistance = nullptr;
    QLabel* m_measureOffsets = nullptr;
    QFrame* m_hintBox = nullptr;
    QLabel* m_hintLabel = nullptr;
};
