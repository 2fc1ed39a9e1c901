#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

#include "Document/StitchDocument.h"
#include "Model/BezierContour.h"
#include "Model/GeometryTools.h"
#include "Model/ShapeList.h"

// The state and actions of the "Arrange & build" panel, without widgets: the repeat grid and
// shape builder forms, the enabling of every control, and the arrange actions, which call the
// document's layout operations (adding a built shape is done here, as one undo step).
//
// The enabling rests on facts about the editable selection gathered when the document
// changes, not when the panel repaints; whether a shape splits into islands is remembered
// per shape and only worked out again when its outline or placement is another.
class LayoutToolsController : public QObject {
    Q_OBJECT

public:
    static constexpr int maximumGridCells = 20;
    static constexpr int minimumSides = 3;
    static constexpr int maximumSides = 32;
    static constexpr qsizetype maximumRepeatObjects = 1000;
    // The document fields the facts are gathered from: the objects (visibility, lock, colour,
    // outline and placement), the selection, and whether the design is held as needle commands.
    static constexpr StitchDocument::Fields shownFields{StitchDocument::Field::shapes, StitchDocument::Field::selectedIDs,
                                                        StitchDocument::Field::rawStitches};

    explicit LayoutToolsController(StitchDocument* document, QObject* parent = nullptr);

    StitchDocument* document() const;

    // The form, with the defaults a new panel starts from.
    bool repeatsExpanded() const { return m_repeatsExpanded; }
    void setRepeatsExpanded(bool expanded);
    bool primitiveExpanded() const { return m_primitiveExpanded; }
    void setPrimitiveExpanded(bool expanded);
    int columns() const { return m_columns; }
    void setColumns(int columns); // 1 ... 20
    int rows() const { return m_rows; }
    void setRows(int rows); // 1 ... 20
    double gapX() const { return m_gapX; }
    void setGapX(double gap);
    double gapY() const { return m_gapY; }
    void setGapY(double gap);
    ShapePrimitive primitive() const { return m_primitive; }
    void setPrimitive(ShapePrimitive primitive);
    double width() const { return m_width; }
    void setWidth(double width);
    double height() const { return m_height; }
    void setHeight(double height);
    double radius() const { return m_radius; }
    void setRadius(double radius);
    double thickness() const { return m_thickness; }
    void setThickness(double thickness);
    int sides() const { return m_sides; }
    void setSides(int sides); // 3 ... 32

    // Texts.
    // "N selected" while the editable selection is not empty; empty otherwise.
    QString selectionCountText() const;
    QString repeatButtonTitle() const;
    QString addButtonTitle() const;
    // "Hidden and locked objects stay in place." is shown.
    bool showsStayInPlaceNote() const;
    bool showsCornerRadius() const;
    bool showsBorderWidth() const;
    bool showsSides() const;

    // Enabling.
    qsizetype editableCount() const { return m_facts.editable; }
    bool canAlign() const { return m_facts.editable >= 2; }
    bool canDistribute() const { return m_facts.editable >= 3; }
    bool canMirrorOrRotate() const { return m_facts.editable >= 1; }
    bool canCombine() const { return m_facts.canCombine; }
    bool canSeparate() const { return m_facts.canSeparate; }
    bool canCenterDesign() const { return m_facts.hasShapes || m_facts.hasRawStitches; }
    bool canRepeat() const;
    // The whole "Build a shape" section: designs held as needle commands take no new objects.
    bool canBuild() const { return !m_facts.hasRawStitches; }
    bool canAddShape() const;

    // Actions.
    void align(LayoutAlignment alignment);
    void distribute(LayoutAxis axis);
    void mirror(bool horizontal);
    void rotate(double degrees);
    void combine();
    void separate();
    void centerDesign();
    void repeat();
    // Adds the built shape, centred on the current design, as one undo step.
    void addShape();

Q_SIGNALS:
    // Anything the panel shows may read differently.
    void changed();

private:
    struct Facts {
        qsizetype editable = 0;
        qsizetype selected = 0;
        bool canCombine = false;
        bool canSeparate = false;
        bool hasShapes = false;
        bool hasRawStitches = false;
        friend bool operator==(const Facts&, const Facts&) = default;
    };
    // Whether one shape splits into islands, with what that answer was worked out from.
    struct SplitFact {
        QList<Contour> polygonContours;
        std::optional<QList<BezierContour>> bezierContours;
        double offsetX, offsetY, rotation, scaleX, scaleY;
        bool splits;
    };

    void documentChanged();
    // Takes a new form value and tells the panel.
    template <typename T>
    void setFormValue(T& field, T value);
    // Runs a layout operation on the document while it is still open.
    template <typename... Parameters, typename... Arguments>
    void onDocument(void (StitchDocument::*operation)(Parameters...), Arguments... arguments);
    bool splits(const EmbroideryShape& shape);

    QPointer<StitchDocument> m_document;
    bool m_repeatsExpanded = false;
    bool m_primitiveExpanded = false;
    int m_columns = 2;
    int m_rows = 1;
    double m_gapX = 5.0;
    double m_gapY = 5.0;
    ShapePrimitive m_primitive = ShapePrimitive::rectangle;
    double m_width = 35.0;
    double m_height = 20.0;
    double m_radius = 3.0;
    double m_thickness = 1.5;
    int m_sides = 6;

    Facts m_facts;
    // What the facts were gathered from.
    ShapeList m_factShapes;
    QSet<QUuid> m_factSelection;
    bool m_factsValid = false;
    QHash<QUuid, SplitFact> m_splits;
};
