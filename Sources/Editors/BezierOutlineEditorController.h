#pragma once
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "Model/BezierContour.h"
#include "Model/EmbroideryShape.h"
#include "Model/Models.h"
#include "SharedViews/MenuCommands.h"

#include "Document/StitchDocument.h"

// Undo and redo of the editor's working copy: whole contour lists, newest last.
struct BezierDraftHistory {
    static constexpr qsizetype limit = 60;
    QList<QList<BezierContour>> undoStack;
    QList<QList<BezierContour>> redoStack;

    // Records the state before an edit: the oldest entry goes beyond the limit, and a new
    // edit forgets what could be redone.
    void record(const QList<BezierContour>& before);
};

// The state and actions of the Bézier outline editor sheet, without widgets: a private
// working copy of one object's contours in placed design millimetres, its own undo history,
// the canvas view (fit, zoom, pan, tools, drags) and the inspector's bindings. The document
// changes only in apply(), as one undo step.
class BezierOutlineEditorController : public QObject {
    Q_OBJECT

public:
    enum class Part { anchor, incoming, outgoing };
    static QString rawValue(Part part);
    static const QList<Part>& allParts();

    // A selected node by contour index and node identifier; it resolves to no node when the
    // index is out of range or the identifier is gone from that contour.
    struct Selection {
        qsizetype contour = 0;
        QUuid nodeID;
        Part part = Part::anchor;
        friend bool operator==(const Selection& a, const Selection& b)
        {
            return a.contour == b.contour && a.nodeID == b.nodeID && a.part == b.part;
        }
    };

    // The mapping between canvas points and design millimetres for one canvas size.
    struct CanvasMapping {
        double scale = 1.0; // points per millimetre
        QPointF center;     // canvas point of the viewport's middle
        Point2D middle;     // the viewport's middle in millimetres
        QPointF toCanvas(const Point2D& p) const;
        Point2D world(const QPointF& p) const;
    };

    // The dot grid for one drawing: the spacing of the dots in points and in millimetres.
    struct GridStep {
        double points = 0.0;
        double millimetres = 0.0;
    };

    static constexpr double minimumZoom = 0.2;
    static constexpr double maximumZoom = 20.0;
    static constexpr double zoomFactor = 1.25;
    static constexpr double canvasMargin = 80.0;      // points left free around the fitted viewport
    static constexpr double minimumViewportMM = 5.0;  // extents counted at least this large
    static constexpr double hitTolerancePoints = 8.0; // anchors and handles under a press
    static constexpr double splitTolerancePoints = 9.0;
    static constexpr double dragDeadZonePoints = 1.0;
    static constexpr double minimumGridDotSpacing = 18.0;
    static constexpr double coordinateLimitMM = 100000.0;

    BezierOutlineEditorController(StitchDocument* document, EmbroideryShape shape, QObject* parent = nullptr);

    // ---- Draft, history and commit ----
    // Loads the working copy from the object and fits the canvas to it, or records why the
    // object cannot be edited as curves. Keeps the history and the selection.
    void initialize();
    // The one entry point of discrete edits: applies `change` to a copy of the contours and
    // records a history entry only when something changed.
    void mutate(const std::function<void(QList<BezierContour>&)>& change);
    void undo();
    void redo();
    // Commits the working copy as one document undo step; true on success (the sheet then
    // closes). A refusal becomes the footer message.
    bool apply();

    // ---- Node operations and keys ----
    // Handles a key press by key code and modifiers (Ctrl stands for Command); false when the
    // press is not the editor's and should go on to the window.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers, const QString& characters = {});
    void editNode(const std::function<void(BezierNode&)>& change);
    // Applies `change` to the selected node's contour, given the node's index; nothing without a
    // selected node.
    void editSelectedContour(const std::function<void(BezierContour&, qsizetype node)>& change);
    void deleteSelected();
    void selectNeighbor(int offset);
    void split(qsizetype contour, qsizetype segment, double t);

    // ---- Canvas ----
    CanvasMapping mapping(const QSizeF& canvasSize) const;
    std::optional<Selection> hit(const Point2D& point, double tolerance) const;
    // A change event of a press-drag: the press location and the translation since the
    // press, in canvas points; the first event of a drag is the press itself.
    void dragChanged(const QPointF& pressLocation, const QPointF& translation, const QSizeF& canvasSize);
    void dragEnded();
    void doubleClicked(const QPointF& location, const QSizeF& canvasSize);
    void fit();
    void zoomIn();
    void zoomOut();
    QString zoomLabel() const;
    // The design point a drag target lands on with snapping on: the nearest multiple of the
    // grid interval (at least 0.1 mm), halves away from zero.
    static Point2D snappedToGrid(const Point2D& target, double gridSpacing);
    static GridStep gridStep(double gridSpacing, double scale);
    void setPanTool(bool on);
    void setSnap(bool on);
    void setShowOriginal(bool on);
    void setCanvasFocused(bool focused);
    double gridSpacing() const;

    // ---- Inspector bindings ----
    Part part() const;
    void setPart(Part part);
    // The selected point's coordinate (y when `y`), 0 without a selected node.
    double coordinate(bool y) const;
    void setCoordinate(bool y, double value);
    void setMode(BezierNodeMode mode);
    void createSmoothHandles();
    void straightenNextSegment();
    void curveNextSegment();
    void splitNextSegment();
    void selectFirstAnchor();

    // ---- Menu bridge ----
    BezierEditorCommands commands();

    // ---- State ----
    StitchDocument* document() const { return m_document; }
    const EmbroideryShape& shape() const { return m_shape; }
    const QList<BezierContour>& contours() const { return m_contours; }
    const std::optional<EmbroideryShape>& initialShape() const { return m_initialShape; }
    const QString& fingerprint() const { return m_fingerprint; }
    const std::optional<Selection>& selection() const { return m_selection; }
    void setSelection(std::optional<Selection> selection);
    const BezierDraftHistory& history() const { return m_history; }
    const Bounds2D& viewport() const { return m_viewport; }
    double zoom() const { return m_zoom; }
    QSizeF pan() const { return m_pan; }
    bool panTool() const { return m_panTool; }
    bool snap() const { return m_snap; }
    bool showOriginal() const { return m_showOriginal; }
    bool dragging() const { return m_dragging; }
    bool canvasFocused() const { return m_canvasFocused; }
    const std::optional<QString>& issue() const { return m_issue; }
    const std::optional<QString>& initializationError() const { return m_initializationError; }

    // Derived on every read.
    std::optional<qsizetype> nodeIndex() const;
    std::optional<BezierNode> selectedNode() const;
    bool canDelete() const;
    qsizetype totalAnchors() const;
    QString applyTitle() const;
    QString displayName() const;

Q_SIGNALS:
    // Any state of the editor changed.
    void changed();

private:
    // Steps back or forward: the newest state of `from` becomes the working copy, which goes onto `to`.
    void restore(QList<QList<BezierContour>>& from, QList<QList<BezierContour>>& to);
    static Point2D pointOf(const BezierNode& node, Part part);
    void finishChange();

    QPointer<StitchDocument> m_document;
    EmbroideryShape m_shape;
    bool m_canvasFocused = false;
    QList<BezierContour> m_contours;
    std::optional<EmbroideryShape> m_initialShape;
    QString m_fingerprint;
    std::optional<Selection> m_selection;
    BezierDraftHistory m_history;
    Bounds2D m_viewport{-25, -25, 25, 25};
    double m_zoom = 1.0;
    QSizeF m_pan{0, 0};
    bool m_panTool = false;
    bool m_snap = false;
    bool m_showOriginal = true;
    std::optional<Selection> m_dragSelection;
    std::optional<BezierNode> m_dragNode;
    QSizeF m_dragPan{0, 0};
    bool m_dragging = false;
    bool m_dragRecorded = false;
    std::optional<QString> m_issue;
    std::optional<QString> m_initializationError;
};
