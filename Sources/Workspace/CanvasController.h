#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <QUrl>
#include <functional>
#include <optional>

#include "Document/StitchDocument.h"
#include "SharedViews/CanvasTransform.h"

class QMimeData;
class StitchPathCache;

// The design canvas without its widget: the view-local state the pointer, keyboard, drop
// and overlay share, and every action they take on the document. Input arrives in view
// points together with the transform that drew the frame; nothing here paints or needs a
// display, so the whole interaction is testable headless.
class CanvasController : public QObject {
    Q_OBJECT

public:
    explicit CanvasController(StitchDocument* document, QObject* parent = nullptr);

    // The fields the controller follows before passing a notice on: a new tool clears the
    // drawing in progress, a new fit request fits the viewport.
    static constexpr StitchDocument::Fields followedFields{StitchDocument::Field::tool, StitchDocument::Field::fitRequest};

    StitchDocument* document() const { return m_document; }

    // Hooks into the application store, set by the window (absent in tests that need none).
    std::function<bool()> isImporting;
    std::function<void()> openPanel;
    // Opens the files dropped together, as one batch.
    std::function<void(const QList<QUrl>&)> openURLs;

    // Environment: the canvas acts on the pointer and keys only while enabled.
    bool enabled = true;
    // The needle commands as the canvas last drew them, with where their segments lie (set by
    // the canvas; null without one): a press finds the command under the pointer there
    // without walking the plan.
    const StitchPathCache* drawnStitches = nullptr;

    // View-local state.
    bool canvasFocused = false;
    bool dragging = false;
    bool didCheckpoint = false;
    QHash<QUuid, Point2D> initialOffsets;
    QSizeF initialPan;
    double zoomStart = 1.0;
    bool magnifying = false;
    bool dropTarget = false;
    std::optional<Bounds2D> viewportBounds;
    std::optional<Point2D> dragStart;
    std::optional<Point2D> dragEnd;
    bool marquee = false;
    QSet<QUuid> selectionBefore;
    QList<Point2D> penPoints;
    std::optional<OutlineNode> draggedNode;

    // Viewport.
    void updateViewport();
    Bounds2D fittedBounds() const;
    CanvasTransform transform(QSizeF viewSize) const;

    // Pointer, in view points. `translation` is the drag's offset from its press point.
    void dragChanged(QPointF location, QPointF translation, bool shift, const CanvasTransform& t);
    void finishDrag(bool shift);
    void doubleClicked(QPointF location, const CanvasTransform& t);
    void magnifyChanged(double magnification);
    void magnifyEnded();

    // Keyboard and drop.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);
    bool drop(const QList<QUrl>& urls);
    // The files on this computer a drag offers (none: the drag is not taken, here or anywhere
    // on the window).
    static QList<QUrl> droppedFiles(const QMimeData* data);

    // Overlay.
    bool showsEmptyState() const;
    enum class Status { none, error, generating };
    Status status() const;
    QString statusText() const;
    static QString hint(EditorTool tool);
    static QString zoomLabel(double zoom);
    void zoomIn();
    void zoomOut();
    void fit(bool hoop);
    bool showsClosePath() const;
    bool closePathEnabled() const { return penPoints.size() >= 3; }
    void closePath();
    bool showsMeasurement() const;
    QString measureDistanceText() const;
    QString measureOffsetText() const;

    // Context menu.
    bool canEditBezierOutline() const;
    bool canDuplicateSelection() const;
    bool canDeleteSelection() const;
    void editBezierOutline();
    void duplicateSelection();
    void deleteSelection();
    void toggleSnapToGrid();

Q_SIGNALS:
    // View-local state changed (the drag, the marquee, the pen path, the drop target): the
    // widget repaints what the drawing in progress covers and refreshes its overlay.
    void changed();
    // The document's notice, passed on once the controller has followed it (the tool's
    // drawing cleared, the viewport fitted): the widget repaints what the fields and the
    // change set name.
    void documentChanged(StitchDocument::Fields fields, const StitchDocument::ContentChange& change);

private:
    void followDocument(StitchDocument::Fields fields, const StitchDocument::ContentChange& change);
    void beginDrag(Point2D point, double scale, bool shift);
    bool commitDragStep(StitchDocument::Edit& edit, EditEnd end = EditEnd::markDirty);
    void moveSelection(QPointF translation, double scale);
    void dragNode(Point2D point);
    void dragNeedleCommand(Point2D point);
    Point2D pointerPoint(QPointF location, const CanvasTransform& t, bool snap) const;

    StitchDocument* m_document; // cleared when the document is destroyed
    EditorTool m_lastTool;
    std::int64_t m_lastFitRequest;
};
