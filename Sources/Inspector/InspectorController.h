#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Model/EmbroideryShape.h"
#include "Model/Models.h"

// The state and actions of the inspector column of one document, without widgets: which
// sections the chosen tab shows, the values they display and the edits they make. Every
// change goes through the document's operations; refused edits leave the document and its
// undo history as they were and put their reason in the store's error message.
class InspectorController : public QObject {
    Q_OBJECT

public:
    InspectorController(StitchDocument* document, VantorStore* store, QObject* parent = nullptr);
    ~InspectorController() override;

    StitchDocument* document() const { return m_document; }
    VantorStore* store() const { return m_store; }

    // ---- Column and tabs ----
    enum class Section {
        finishedSize,
        selectedObject,
        needlePosition,
        placeholder,
        threadSequence,
        stitchEngineering,
        imageTracing,
        layoutTools,
        machine,
    };
    struct TabInfo {
        QString title;
        QString symbol; // empty for the drawn stitch icon
    };
    static const QList<TabInfo>& tabs();
    // The position of the tab whose title equals `tab` exactly; none for any other text.
    static std::optional<int> tabIndex(const QString& tab);
    // What a tab shows, top to bottom. An unknown tab shows the Design content.
    static QList<Section> sections(const QString& tab, bool shapeSelected, bool needleSelected, bool hasRawStitches,
                                   bool hasImageData);
    QList<Section> sections() const;
    // Whether the tab scrolls (every tab but Machine).
    static bool scrolls(const QString& tab) { return tab != QStringLiteral("Machine"); }
    void chooseTab(const QString& title);

    // ---- Units and proportions ----
    bool inches() const;
    void setInches(bool inches);
    // Millimetres per displayed unit.
    double unitFactor() const { return inches() ? 25.4 : 1.0; }
    QString unitText() const { return inches() ? QStringLiteral("in") : QStringLiteral("mm"); }
    bool keepAspect() const { return m_keepAspect; }
    void setKeepAspect(bool keep);

    // ---- Finished size ----
    double designWidth() const;  // displayed unit
    double designHeight() const; // displayed unit
    void commitDesignWidth(double value);
    void commitDesignHeight(double value);
    struct MatchTarget {
        QUuid id;
        QString name;
        friend bool operator==(const MatchTarget&, const MatchTarget&) = default;
    };
    // The other open documents, in the store's order; empty with fewer than two open.
    QList<MatchTarget> matchTargets() const;
    // Gives this design the height of the document `id`, looked up now. A target that has
    // closed, or whose height is zero or not finite, is ignored.
    void matchHeight(const QUuid& id);

    // ---- Selected object ----
    std::optional<EmbroideryShape> selectedShape() const;
    QString objectHeader() const;
    bool objectControlsEnabled() const;
    QString bezierButtonTitle() const;
    bool bezierButtonEnabled() const;
    void editBezierOutline();
    // The box the transform fields show: the selected visible unlocked shapes, else the
    // first selected shape's own box.
    std::optional<Bounds2D> referenceBox() const;
    double objectX() const;
    double objectY() const;
    double objectWidth() const;
    double objectHeight() const;
    double objectRotation() const;
    void setThreadColor(const QString& hex);
    void setStitchType(StitchType type);
    void setSpacing(double spacing);
    void setAngle(double degrees);
    void setUnderlay(bool on);
    void commitObjectX(double value);
    void commitObjectY(double value);
    void commitObjectWidth(double value);
    void commitObjectHeight(double value);
    void commitObjectRotation(double degrees);
    void resetTransform();
    void duplicate();
    static QString spacingText(double spacing);
    static QString angleText(double degrees);

    // Editing sessions: typing a name (focus in to focus out) and dragging a slider (press
    // to release) are one undo step each and regenerate once, at the end.
    // A session belongs to what the fields were bound to when it began: once the selection
    // moves on, the session is over for the fields and the next edit begins a new one.
    void beginSession();
    void endSession();
    bool inSession() const { return m_session.active && m_session.target == fieldTarget(); }
    // What the column's fields are bound to: the document, its selected objects, outline
    // point and needle command. A field's pending edit belongs to the target it was typed for.
    QByteArray fieldTarget() const;
    void setObjectName(const QString& name);

    // ---- Needle position ----
    static QString needleTitle(qsizetype index);
    bool needleFieldsShown(qsizetype index) const;
    double rawCoordinate(qsizetype index, bool x) const;
    void setRawCoordinate(qsizetype index, bool x, double value);

    // ---- Image tracing ----
    static constexpr std::int64_t minimumColorCount = 1;
    static constexpr std::int64_t maximumColorCount = 6;
    static constexpr double minimumThreshold = 0.15;
    static constexpr double maximumThreshold = 0.85;
    static QString thresholdText(double threshold);
    void setColorCount(std::int64_t count);
    void setThreshold(double threshold);
    void setIgnoreBackground(bool ignore);
    void retrace();

    // ---- Thread sequence ----
    struct ThreadEntry {
        QString number;
        QString colorText; // elided for display
        QString colorHex;  // as stored
        bool editable = false;
    };
    QList<ThreadEntry> threadEntries() const;
    static QString blockNumber(qsizetype index);
    static constexpr qsizetype maximumColorTextLength = 24;
    static QString elidedColorText(const QString& text);
    void setBlockColor(qsizetype block, const QString& hex);

Q_SIGNALS:
    void inchesChanged();
    void keepAspectChanged();

private:
    // Applies `edit` to the selected unlocked shapes: as its own undo step, or within the
    // running session (one checkpoint at its first change, regeneration at its end).
    void editObjects(const std::function<void(EmbroideryShape&)>& edit);
    void editOptions(const std::function<void(DigitizationOptions&)>& edit);
    void moveSelection(double dx, double dy);
    void report(const std::optional<QString>& message);

    // What the selection picks out of the shapes, found once for each shape list and
    // selection: the sections and every field of a refresh ask for it.
    struct SelectionLookup {
        bool valid = false;
        ShapeList shapes; // the list it was found in (shared, not copied)
        QSet<QUuid> selection;
        qsizetype first = -1; // the first selected shape
        std::optional<Bounds2D> box;
    };
    const SelectionLookup& selectionLookup() const;

    QPointer<StitchDocument> m_document;
    QPointer<VantorStore> m_store;
    mutable SelectionLookup m_lookup;
    bool m_keepAspect = true;
    struct Session {
        bool active = false;
        bool changed = false;
        bool shapesChanged = false;
        QByteArray target;
    } m_session;
};
