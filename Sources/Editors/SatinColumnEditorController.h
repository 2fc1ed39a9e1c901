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

#include "Model/EmbroideryShape.h"
#include "Model/ShapeList.h"
#include "Model/SatinColumn.h"

#include "Document/StitchDocument.h"

// The satin column editor without its widgets: a draft of the shape's satin strokes in placed
// millimetres, the selection, adding pairs by clicks, dragging rail points, validation after
// every draft change, and the two commits (apply the strokes, or go back to automatic satin),
// each one undo step. The shape is the copy taken at opening; it is never reloaded.
class SatinColumnEditorController : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype maximumSections = 64;
    static constexpr qsizetype maximumPairs = 256;
    static constexpr double pickRadiusPoints = 10.0;
    static constexpr double snapRadiusPoints = 8.0;
    static constexpr double clickTravelPoints = 5.0;
    static constexpr double viewportMarginPoints = 70.0;
    static constexpr double minimumScale = 1e-6;
    // The document fields the sheet reads: whether the document still holds the copy's shape
    // as it was (the objects) and whether the design is held as needle commands.
    static constexpr StitchDocument::Fields shownFields{StitchDocument::Field::shapes, StitchDocument::Field::rawStitches};

    // One rail point: its stroke, its rail (right or left) and its position on that rail.
    struct RailHandle {
        QUuid section;
        bool right = false;
        qsizetype index = 0;
        friend bool operator==(const RailHandle& a, const RailHandle& b) = default;
    };

    // Placed millimetres <-> canvas points: the shape's placed bounds fitted into the canvas
    // less 35 points a side, centred, y growing downward. No zoom, no pan.
    struct Viewport {
        Bounds2D bounds;
        QSizeF size;
        double scale() const;
        QPointF screen(const Point2D& p) const;
        Point2D model(const QPointF& p) const;
    };

    enum class Status { stale, issue, ready };

    SatinColumnEditorController(StitchDocument* document, EmbroideryShape shape, QObject* parent = nullptr);

    StitchDocument* document() const { return m_document; }
    const EmbroideryShape& shape() const { return m_shape; }
    const SatinColumn& draft() const { return m_draft; }
    const std::optional<QUuid>& selectedID() const { return m_selectedID; }
    const std::optional<RailHandle>& selectedPoint() const { return m_selectedPoint; }
    const std::optional<RailHandle>& dragHandle() const { return m_dragHandle; }
    bool addingPairs() const { return m_addingPairs; }
    const std::optional<Point2D>& pendingLeft() const { return m_pendingLeft; }
    bool showStitches() const { return m_showStitches; }
    const std::optional<QString>& issue() const { return m_issue; }
    // The copy's placed outline (empty when it cannot be computed) and placed bounds.
    const QList<Contour>& outline() const { return m_outline; }
    Viewport viewport(const QSizeF& size) const { return Viewport{m_bounds, size}; }

    // The position of the selected stroke in the draft.
    std::optional<qsizetype> index() const;
    // The document still holds the copy's shape unchanged, unlocked, without raw stitches.
    bool sourceIsCurrent() const;
    bool canApply() const;
    // The user's work in the sheet that closing it would lose: strokes, pairs, names or
    // directions changed since it opened, or the first point of a pair placed.
    bool hasUnappliedChanges() const { return m_draft != m_openingDraft || m_pendingLeft.has_value(); }

    // Placement of the copy: unplaced <-> placed millimetres.
    Point2D placed(const Point2D& p) const;
    Point2D unplaced(const Point2D& p) const;

    // Stroke list.
    void setSelectedID(std::optional<QUuid> id);
    bool canAddSection() const { return m_draft.sections.size() < maximumSections; }
    void addSection();
    void removeSection();
    bool canMoveSection(int direction) const;
    void moveSection(int direction);
    void setSectionName(const QString& name);
    void setReverseDirection(bool on);
    void setStartOnRight(bool on);

    // Pairs.
    void toggleAddingPairs();
    void insertPair();
    void deletePair();
    void setShowStitches(bool on);

    // Canvas: picking, snapping and the two ends of a drag gesture (canvas points).
    std::optional<RailHandle> nearest(const QPointF& location, const Viewport& viewport) const;
    Point2D snappedToOutline(const Point2D& p, double tolerance) const;
    void dragChanged(const QPointF& start, const QPointF& location, const Viewport& viewport);
    void dragEnded(const QPointF& location, double translation, const Viewport& viewport);

    // Commits; true when the document changed (the sheet then closes).
    bool apply();
    bool useAutomaticSatin();

    // Texts of the sheet.
    QString title() const;
    QString hint() const;
    Status status() const;
    QString statusText() const;

Q_SIGNALS:
    void changed();

private:
    // Where the edited shape stands in the design; -1 when it is gone or locked.
    qsizetype editedShapeIndex() const;
    // Commits `change` to the edited shape as one edit; false when the shape is gone or locked
    // or the document refuses the edit.
    bool editEditedShape(const std::function<void(EmbroideryShape&)>& change);
    void setDraft(SatinColumn draft);
    void editSelected(const std::function<void(SatinSection&)>& change);
    void refreshSource() const;
    const EmbroideryShape* documentShape() const;

    QPointer<StitchDocument> m_document;
    EmbroideryShape m_shape;
    QList<Contour> m_outline;
    Bounds2D m_bounds;
    SatinColumn m_draft;
    SatinColumn m_openingDraft; // the draft as the sheet opened
    std::optional<QUuid> m_selectedID;
    std::optional<RailHandle> m_selectedPoint;
    std::optional<RailHandle> m_dragHandle;
    bool m_addingPairs = false;
    std::optional<Point2D> m_pendingLeft;
    bool m_showStitches = true;
    std::optional<QString> m_issue;
    // The document state sourceIsCurrent was last decided for, and the answer: decided again
    // whenever asked, as the document's notice of a change may still be on its way.
    mutable ShapeList m_checkedShapes;
    mutable bool m_checkedRaw = false;
    mutable bool m_checked = false;
    mutable bool m_sourceIsCurrent = false;
};
