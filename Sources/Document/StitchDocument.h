#pragma once
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

#include "Document/FileLink.h"
#include "Document/VantorAITaskRecord.h"
#include "Document/ProjectFile.h"
#include "Document/ProjectHistory.h"
#include "Document/ProjectValidation.h"
#include "Document/StitchReplacement.h"
#include "Engine/GenerationPreflight.h"
#include "Engine/MachineSettings.h"
#include "Model/BezierContour.h"
#include "Model/EmbroideryShape.h"
#include "Model/GeometryTools.h"
#include "Model/Models.h"
#include "Model/ShapeList.h"
#include "Model/StitchList.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Core/PublishedField.h"
#include "Platform/Core/Timestamp.h"
#include "Engine/ExportPolicy.h"
#include "Document/ProductionJob.h"

class ContentMeasures;
class SharedProjectText;

// The address of one outline point: a placed contour of a shape and a point within it.
struct OutlineNode {
    QUuid shapeID;
    qsizetype contour = 0;
    qsizetype point = 0;
    friend bool operator==(const OutlineNode& a, const OutlineNode& b)
    {
        return a.shapeID == b.shapeID && a.contour == b.contour && a.point == b.point;
    }
};

// The document's content, declared once: one row per field with its type, its name, its
// setter, whether the project file saves it (`saved`, `unsaved`) and whether undo brings it
// back (`undone`) or leaves it (`kept`, or `recorded` for what only the document's own
// operations set). Every list of the content comes from this table:
// - StitchDocument::Field has a value of each name, and the document a published field of
//   each: the getter (shapes(), sourceBounds(), ...) is public; the setter of an undone field
//   (setShapes, setRawStitches, setSourceBounds, setImageData, setSourceName, setSourcePreview,
//   setOptions, setMachineSettings, setRawThreadColors, setRetainedArtwork,
//   setRetainedStitchEdits, setExportPolicy, setProductionJob) is private to the document and
//   its Edit, the setter of a kept one (setName, setAiTasks) is public, and the setter of a
//   recorded one (setRevisions: recordRevision, restoreRevision and applyProject) is private;
// - EditSnapshot holds the undone fields, and StitchDocument::snapshot() and restore() read and
//   assign them;
// - StitchDocument::Edit has a getter and a setter of each undone field (Edit::setShapes, ...),
//   and Edit::commit() stores the ones that changed;
// - StitchDocument::savedFields() is the set of saved fields: the fields whose change makes a
//   document dirty and is written to recovery storage (the store follows it).
// Undone fields come in the order restore() assigns them.
#define CORVELLO_CONTENT_FIELDS(X)                                                                                     \
    X(ShapeList, shapes, setShapes, saved, undone)                                                                     \
    X(std::optional<StitchList>, rawStitches, setRawStitches, saved, undone)                                           \
    X(std::optional<Bounds2D>, sourceBounds, setSourceBounds, saved, undone)                                           \
    X(std::optional<QByteArray>, imageData, setImageData, saved, undone)                                               \
    X(std::optional<QString>, sourceName, setSourceName, saved, undone)                                                \
    X(QImage, sourcePreview, setSourcePreview, unsaved, undone)                                                        \
    X(DigitizationOptions, options, setOptions, saved, undone)                                                         \
    X(MachineSettings, machineSettings, setMachineSettings, saved, undone)                                             \
    X(QStringList, rawThreadColors, setRawThreadColors, saved, undone)                                                 \
    X(std::optional<PreservedArtwork>, retainedArtwork, setRetainedArtwork, saved, undone)                             \
    X(std::optional<PreservedStitchPlan>, retainedStitchEdits, setRetainedStitchEdits, saved, undone)                  \
    X(ExportPolicy, exportPolicy, setExportPolicy, saved, undone)                                                      \
    X(ProductionJob, productionJob, setProductionJob, saved, undone)                                                   \
    X(QString, name, setName, saved, kept)                                                                             \
    X(QList<ProjectRevision>, revisions, setRevisions, saved, recorded)                                                \
    X(QList<VantorAITaskRecord>, aiTasks, setAiTasks, saved, kept)

// The table's flags as switches: CORVELLO_CONTENT_IF_<flag>(text) is the text where the flag
// holds, nothing where it does not.
#define CORVELLO_CONTENT_IF_saved(...) __VA_ARGS__
#define CORVELLO_CONTENT_IF_unsaved(...)
#define CORVELLO_CONTENT_IF_undone(...) __VA_ARGS__
#define CORVELLO_CONTENT_IF_kept(...)
#define CORVELLO_CONTENT_IF_recorded(...)
#define CORVELLO_CONTENT_SETTER_ACCESS_undone private:
#define CORVELLO_CONTENT_SETTER_ACCESS_kept public:
#define CORVELLO_CONTENT_SETTER_ACCESS_recorded private:

// One undo state: the document's undone content. Every member is implicitly shared, so a
// snapshot costs a few reference counts, not a copy of the design; its shapes are shared one
// by one, so the states of the history share every shape an edit left alone.
struct EditSnapshot {
#define CORVELLO_SNAPSHOT_MEMBER(Type, name, setter, saved, undo) CORVELLO_CONTENT_IF_##undo(Type name;)
    CORVELLO_CONTENT_FIELDS(CORVELLO_SNAPSHOT_MEMBER)
#undef CORVELLO_SNAPSHOT_MEMBER
};

// How an edit ends once its result is stored.
enum class EditEnd : quint8 {
    // Dirty, playback stopped, a new plan requested: the end of every edit of the design.
    regenerate,
    // Dirty and playback stopped: a step of a gesture (a drag, a field being typed in) whose
    // end requests the plan once.
    stopPlayback,
    // Dirty only: settings the current plan does not depend on.
    markDirty,
    // Nothing more: the content a design starts from (see EditStep::start).
    none,
};

// What committing an edit did with its result.
enum class EditResult : quint8 {
    // Stored, and the edit ended as its options say. A later step of a gesture ends so even
    // when it equals the content.
    stored,
    // Nothing stored: the result equals the content (no undo step, no flag, no plan; the
    // selection the edit asked for still applies), or the edit was committed before or its
    // document is gone.
    unchanged,
    // Refused with the document's sentence (editRefused): nothing changed.
    refused,
};

// How an edit stands to the undo history.
enum class EditStep : quint8 {
    // A new undo step holding the state before the edit.
    take,
    // A later step of a gesture: the undo step its first edit took holds the state before it.
    // Its result may equal the content (the gesture came back): it still ends as asked, for
    // the gesture's earlier steps.
    join,
    // The content a design starts from, a design just made or opened: there is nothing before
    // it to undo to, and it was checked where it came from (the project check, the check of a
    // new design), so it takes no undo step and is not admitted again.
    start,
};

struct EditOptions {
    EditEnd end = EditEnd::regenerate;
    EditStep step = EditStep::take;
};

// The options of the content a design starts from.
inline constexpr EditOptions startingContent{EditEnd::none, EditStep::start};

// Declares a published field: a getter, and a setter that announces the change before it
// assigns (also when the value is equal: autosave and the dirty flag rely on every
// assignment), reports the field at once to the observers that keep books per field, and
// gathers it into the document's next change notice (see objectDidChange).
#define CORVELLO_PUBLISHED(Type, name, setter) CORVELLO_PUBLISHED_FIELD(Type, name, setter, published(Field::name))

// The live state of one open design. Lives on the main thread; only the engine run of a
// regeneration leaves it, on a copy of the shapes.
class StitchDocument : public QObject {
    Q_OBJECT

public:
    using Generator = std::function<QList<StitchPoint>(const QList<EmbroideryShape>&)>;

    StitchDocument(const QUuid& id, const QString& name, ShapeList shapes, QObject* parent = nullptr);
    ~StitchDocument() override;

    // The published fields (and the selection), named for the observers that follow some of them.
#define CORVELLO_CONTENT_FIELD_NAME(Type, name, setter, saved, undo) name,
    enum class Field : quint8 {
        // The content fields, in the order of the table.
        CORVELLO_CONTENT_FIELDS(CORVELLO_CONTENT_FIELD_NAME)
        // The other published fields.
        showExportReview, showVersions, showProductionJob, lastRecoveryDate, externalFileChanged, stitches,
        selectedStitch, selectedNode, showHoop, showJumps, showNeedlePoints,
        showCommandEditor, showBezierEditor, showRulers, snapToGrid, gridSpacing, isPlaying, playbackSpeed,
        fitHoop, inspectorTab, fileURL, isDirty, isGenerating, generationError, zoom, pan, fitRequest,
        tool, mode, showGrid, showSource, stitchProgress, canUndo, canRedo, selectedIDs
    };
#undef CORVELLO_CONTENT_FIELD_NAME
    static_assert(int(Field::selectedIDs) < 64, "a set of fields holds 64");
    // A set of fields: what one change notice reports.
    class Fields {
    public:
        // Spelled out: a default argument of the document's own declaration makes a change set
        // holding a set before the document's declaration ends.
        constexpr Fields() : m_bits(0) {}
        constexpr Fields(Field field) : m_bits(bit(field)) {}
        constexpr Fields(std::initializer_list<Field> fields) : m_bits(0)
        {
            for (Field field : fields)
                m_bits |= bit(field);
        }
        // Every field: for a change that may concern anything (another document shown, a
        // change outside the document).
        static constexpr Fields every() { return Fields(bit(Field::selectedIDs) | (bit(Field::selectedIDs) - 1)); }
        constexpr bool contains(Field field) const { return (m_bits & bit(field)) != 0; }
        constexpr bool intersects(Fields other) const { return (m_bits & other.m_bits) != 0; }
        constexpr bool isEmpty() const { return m_bits == 0; }
        // Every field of this set is one of `other`'s.
        constexpr bool within(Fields other) const { return (m_bits & ~other.m_bits) == 0; }
        constexpr Fields& operator|=(Fields other)
        {
            m_bits |= other.m_bits;
            return *this;
        }
        friend constexpr Fields operator|(Fields a, Fields b) { return a |= b; }
        friend constexpr bool operator==(Fields a, Fields b) { return a.m_bits == b.m_bits; }

    private:
        constexpr explicit Fields(quint64 bits) : m_bits(bits) {}
        static constexpr quint64 bit(Field field) { return quint64(1) << unsigned(field); }
        quint64 m_bits;
    };

    // What a notice's content change was: for each of the shapes, the needle commands and the
    // plan that the notice names, either its part (the shapes inserted, removed, changed and
    // moved, by identifier and position, or the ranges of needle commands replaced, with the
    // value from before, shared, so it costs a reference) or the mark that it is a whole new
    // value (`whole`: a design opened, a plan generated, a field assigned by its setter). The
    // edits of one notice compose: their part leads from the value the notice started from to
    // the value it ends with. A view applies the parts and rebuilds a field marked whole.
    struct ContentChange {
        struct ShapeAt {
            QUuid id;
            qsizetype index = 0;
            friend bool operator==(const ShapeAt&, const ShapeAt&) = default;
        };
        struct ShapeMove {
            QUuid id;
            qsizetype from = 0; // in the list before
            qsizetype to = 0;   // in the list after
            friend bool operator==(const ShapeMove&, const ShapeMove&) = default;
        };
        // The list after is the list before without the removed and the moved shapes (the
        // shapes left keep their order), with the inserted and the moved shapes put at their
        // places after in ascending order, and the changed shapes' new values. Each list is in
        // ascending order of its position (the moves of `to`); the moves are the fewest that
        // give the order after.
        struct Shapes {
            ShapeList before;
            QList<ShapeAt> inserted; // positions in the list after
            QList<ShapeAt> removed;  // positions in the list before
            QList<ShapeAt> changed;  // in both lists, another value; positions in the list after
            QList<ShapeMove> moved;  // in both lists, another place among the shapes both keep
        };
        // The commands replaced, in ascending order and apart (see StitchReplacement).
        struct Commands {
            StitchList before;               // empty when the field had no value
            QList<StitchReplacement> ranges; // none when the commands are equal; after is empty for no value
        };
        std::optional<Shapes> shapes;
        std::optional<Commands> rawStitches;
        std::optional<Commands> stitches;
        // The fields among shapes, rawStitches and stitches the notice names as whole new values.
        Fields whole;

        // The parts of fields that carry them (shapes, rawStitches, stitches): each named field
        // has its part or its whole mark, never both.
        static constexpr Fields partedFields() { return {Field::shapes, Field::rawStitches, Field::stitches}; }
        bool isWhole(Field field) const { return whole.contains(field); }
    };

    // Gathers the changes made while it lives into one notice, sent when the outermost one
    // ends. Every operation and edit of the document holds one; so does every caller that
    // changes more than one edit's fields (an edit and the canvas fit) and reads the views
    // right after it.
    class ChangeBatch {
    public:
        explicit ChangeBatch(StitchDocument* document);
        ~ChangeBatch();
        ChangeBatch(const ChangeBatch&) = delete;
        ChangeBatch& operator=(const ChangeBatch&) = delete;

    private:
        QPointer<StitchDocument> m_document;
    };

    // Takes the refusals of the edits made while it lives, for a caller that shows them itself
    // (a sheet that stays open with the user's work, a batch that names each design). The
    // refusal is still reported through editRefused; refusalCaptured() tells the window's alert
    // that it is shown already.
    class RefusalCapture {
    public:
        explicit RefusalCapture(StitchDocument* document);
        ~RefusalCapture();
        RefusalCapture(const RefusalCapture&) = delete;
        RefusalCapture& operator=(const RefusalCapture&) = delete;
        // The sentence of the last refusal while it lived.
        const std::optional<QString>& sentence() const { return m_sentence; }

    private:
        QPointer<StitchDocument> m_document;
        QMetaObject::Connection m_connection;
        std::optional<QString> m_sentence;
    };
    // A refusal now is taken by a RefusalCapture.
    bool refusalCaptured() const { return m_refusalCaptures > 0; }

    // How a view follows the fields it shows: runs `react` in `context` after each change
    // notice that names one of `fields`, and on no other.
    template <typename Reaction>
    QMetaObject::Connection onFieldsChanged(Fields fields, const QObject* context, Reaction react)
    {
        return connect(this, &StitchDocument::objectDidChange, context,
                       [fields, react = std::move(react)](Fields changed) mutable {
                           if (changed.intersects(fields))
                               react();
                       });
    }

    // One edit of the design's content: the one way content is set, from outside the document
    // and by its named operations. It starts as the document's current content, and its
    // assignments change only this candidate. commit() has the document admit or refuse the
    // result with the sentence every edit uses (see editRefusal), take the undo step, store what
    // was assigned and differs, and end the edit. An edit refused, never committed, or equal to
    // the content leaves the design, its undo history and its dirty flag as they were.
    class Edit {
    public:
        explicit Edit(StitchDocument& document);
        Edit(const Edit&) = delete;
        Edit& operator=(const Edit&) = delete;

#define CORVELLO_EDITED(Type, name, setter, saved, undo)                                                                \
    CORVELLO_CONTENT_IF_##undo(                                                                                        \
        const Type& name() const { return m_content.name; }                                                           \
        void setter(Type value) {                                                                                      \
            m_content.name = std::move(value);                                                                         \
            assigned(Field::name);                                                                                     \
        })
        CORVELLO_CONTENT_FIELDS(CORVELLO_EDITED)
#undef CORVELLO_EDITED
        // Selects these shapes once the result is stored, or when it equals the content.
        void select(QSet<QUuid> ids) { m_selection = std::move(ids); }
        // The box bounds() measures once the result is stored, before its new plan arrives.
        Bounds2D bounds() const;

        // Why the document would refuse the result; nothing when it admits it. Reports nothing:
        // a gesture that stops where the design could still be saved asks this first.
        std::optional<QString> refusal();
        // Asks as commit() does and reports a refusal as it does: for a step that must come
        // between the admission and the undo step (a safety revision). The verdict is kept.
        bool admitted();
        // Stores the result when it is admitted, as `how` says: stored. A refused result is
        // reported through editRefused and changes nothing: refused. A result equal to the
        // current content (every assigned field compared, by its shared data first) takes no
        // undo step, changes no flag and asks for no plan (the selection it asks for still
        // applies): unchanged, unless it is a later step of a gesture, which still ends as `how`
        // says (stored). Only the fields that differ are assigned and named in the notice, with
        // what they changed in the shapes and the needle commands (see ContentChange). Once only.
        EditResult commit(EditOptions how = {});

    private:
        void assigned(Field field);

        QPointer<StitchDocument> m_document;
        EditSnapshot m_content;
        Fields m_assigned;
        bool m_committed = false;
        std::optional<QSet<QUuid>> m_selection;
        // The verdict of refusal() and the content of the document it was given for.
        std::optional<std::optional<QString>> m_verdict;
        quint64 m_verdictContent = 0;
    };

    // Makes `change` on a new Edit and commits it as `how` says, and tells what became of it.
    EditResult edit(const std::function<void(Edit&)>& change, EditOptions how = {});

    static constexpr int generationDelayMS = 130;
    static constexpr qsizetype undoDepth = 60;
    static constexpr qsizetype maximumProjectBytes = 134217728;

    const QUuid& id() const { return m_id; }

    // The content fields (see the table above CORVELLO_CONTENT_FIELDS).
#define CORVELLO_CONTENT_MEMBER(Type, name, setter, saved, undo)                                                       \
public:                                                                                                                \
    const Type& name() const { return m_##name; }                                                                     \
    CORVELLO_CONTENT_SETTER_ACCESS_##undo void setter(Type value)                                                     \
    {                                                                                                                  \
        m_##name = std::move(value);                                                                                   \
        published(Field::name);                                                                                        \
    }                                                                                                                  \
                                                                                                                       \
private:                                                                                                               \
    Type m_##name;
    CORVELLO_CONTENT_FIELDS(CORVELLO_CONTENT_MEMBER)
#undef CORVELLO_CONTENT_MEMBER

public:
    // The saved content fields: a change of one makes the document dirty and is written to
    // recovery storage.
    static constexpr Fields savedFields();

    CORVELLO_PUBLISHED(bool, showExportReview, setShowExportReview);
    CORVELLO_PUBLISHED(bool, showVersions, setShowVersions);
    CORVELLO_PUBLISHED(bool, showProductionJob, setShowProductionJob);
    CORVELLO_PUBLISHED(std::optional<Timestamp>, lastRecoveryDate, setLastRecoveryDate);
    CORVELLO_PUBLISHED(bool, externalFileChanged, setExternalFileChanged);
public:
    // The plan: the needle commands the views draw. Only the document sets it: from a
    // generation's result, or from the commands of a design edited as commands, with the ranges
    // an edit replaced, so that its notice says what changed.
    const StitchList& stitches() const { return m_stitches; }

private:
    void setStitches(StitchList value)
    {
        m_stitches = std::move(value);
        published(Field::stitches);
    }
    StitchList m_stitches;
    // Tests and benchmarks stand in for the engine: they hand the document a plan as a
    // generation's result does.
    friend struct GeneratedPlan;

public:
    CORVELLO_PUBLISHED(std::optional<qsizetype>, selectedStitch, setSelectedStitch);
    CORVELLO_PUBLISHED(std::optional<OutlineNode>, selectedNode, setSelectedNode);
    CORVELLO_PUBLISHED(bool, showHoop, setShowHoop);
    CORVELLO_PUBLISHED(bool, showJumps, setShowJumps);
    CORVELLO_PUBLISHED(bool, showNeedlePoints, setShowNeedlePoints);
    CORVELLO_PUBLISHED(bool, showCommandEditor, setShowCommandEditor);
    CORVELLO_PUBLISHED(bool, showBezierEditor, setShowBezierEditor);
    CORVELLO_PUBLISHED(bool, showRulers, setShowRulers);
    CORVELLO_PUBLISHED(bool, snapToGrid, setSnapToGrid);
    CORVELLO_PUBLISHED(double, gridSpacing, setGridSpacing);
    CORVELLO_PUBLISHED(bool, isPlaying, setIsPlaying);
    CORVELLO_PUBLISHED(double, playbackSpeed, setPlaybackSpeed);
    CORVELLO_PUBLISHED(bool, fitHoop, setFitHoop);
    CORVELLO_PUBLISHED(QString, inspectorTab, setInspectorTab);
    CORVELLO_PUBLISHED(bool, isGenerating, setIsGenerating);
    CORVELLO_PUBLISHED(std::optional<QString>, generationError, setGenerationError);
    CORVELLO_PUBLISHED(double, zoom, setZoom);
    CORVELLO_PUBLISHED(QSizeF, pan, setPan);
    CORVELLO_PUBLISHED(std::int64_t, fitRequest, setFitRequest);
    CORVELLO_PUBLISHED(EditorTool, tool, setTool);
    CORVELLO_PUBLISHED(CanvasMode, mode, setMode);
    CORVELLO_PUBLISHED(bool, showGrid, setShowGrid);
    CORVELLO_PUBLISHED(bool, showSource, setShowSource);
    CORVELLO_PUBLISHED(double, stitchProgress, setStitchProgress);
    CORVELLO_PUBLISHED(bool, canUndo, setCanUndo);
    CORVELLO_PUBLISHED(bool, canRedo, setCanRedo);

public:
    // Whether the design holds changes its file does not: its content changed since the content
    // generation last saved (or opened, or restored clean), or it was never saved. Published as
    // isDirty on every change of the content and of the saved generation.
    bool isDirty() const { return m_savedGeneration != m_contentGeneration; }
    // Raised on every change of a content field, unique across the process's documents.
    quint64 contentGeneration() const { return m_contentGeneration; }
    // The file now holds the content of `generation`: the design is clean unless its content
    // changed since.
    void markSaved(quint64 generation);
    // Dirty: true, as for a copy that has no file yet; false, the current content is saved.
    void setIsDirty(bool dirty);

    // The project file the document is linked to (its path is published as fileURL), or none.
    const std::optional<QString>& fileURL() const { return m_fileURL; }
    const std::optional<FileLink>& fileLink() const { return m_fileLink; }
    // The fingerprint of the file as last read or written here, when known.
    std::optional<QString> fileFingerprint() const { return m_fileLink ? m_fileLink->fingerprint : std::nullopt; }
    void setFileLink(std::optional<FileLink> link);

    // Selection: the assignment runs the selection rule.
    const QSet<QUuid>& selectedIDs() const { return m_selectedIDs; }
    void setSelectedIDs(QSet<QUuid> ids);
    // Names what the selection-bound controls edit: this document, its selected objects,
    // outline point and needle command. Equal keys, same target; cheap for any selection.
    QByteArray selectionKey() const;

    // The measures of the content (counts, colour changes, palette, box), measured once per
    // content and followed through the needle commands an edit replaced.
    const ContentMeasures& measures() const { return *m_measures; }
    qsizetype stitchCount() const;
    qsizetype trimCount() const;
    qsizetype colorCount() const;
    std::optional<EmbroideryShape> selectedShape() const;
    // The places of the selected shapes in the list, ascending: what a walk over the shapes
    // finds selected, found through an index of the identifiers kept per shape list (an edit
    // that changes shapes where they stand keeps it), so it costs what the selection holds.
    QList<qsizetype> selectedIndices() const;
    // The box of the visible outlines, else of the plan's stitches, else the default box.
    Bounds2D bounds() const;
    // The box a visible shape adds to bounds(): its placed outline, empty when it has none.
    static Bounds2D placedBox(const EmbroideryShape& shape);

    // Undo and redo of whole states.
    EditSnapshot snapshot() const;
    void undo();
    void redo();
    qsizetype undoDepthUsed() const { return m_undoHistory.size(); }
    qsizetype redoDepthUsed() const { return m_redoHistory.size(); }

    void fitCanvas(bool hoop);
    void moveLayer(const QUuid& id, int direction);
    // Applies `edit` to the selected unlocked shapes as one undo step; a result that could not
    // be saved is refused (see editRefusal) and changes nothing. True when the design changed.
    bool editSelected(const std::function<void(EmbroideryShape&)>& edit);

    // ---- Edit admission ----
    // Every edit that moves or creates geometry asks these about its result before it takes
    // its undo step: a design that can be edited can always be saved and recovered.

    // Why content with these shapes (the current needle commands and preserved artwork kept)
    // could not be saved: coordinateLimitMessage() for a coordinate beyond the limit, the
    // project check's own sentence for a size limit. Nothing when it could, and nothing when
    // the current content fails the same checks already (the edit may be the repair).
    std::optional<QString> editRefusal(const ShapeList& shapes) const;
    // The same for needle commands replacing the current ones.
    std::optional<QString> needleEditRefusal(const StitchList& commands) const;
    // The same question for a new design made of `shapes` (a patch built from a design).
    static std::optional<QString> newDesignRefusal(const QList<EmbroideryShape>& shapes);
    static QString coordinateLimitMessage();

    // Debounced background generation of `stitches` from `shapes`.
    void regenerate();
    // Engine used by regeneration (none: the stitch engine); tests replace it to observe runs.
    void setGenerator(Generator generator) { m_generator = std::move(generator); }

    // Thread palette and playback stepping.
    QStringList threadPalette() const;
    void setRawThreadColor(const QString& color, qsizetype block);
    void jumpPlayback(bool toNextColor);
    void stepPlayback(qsizetype delta);

    // The project file bytes of this document. Throws VantorError or JsonEncodingError.
    QByteArray saveData(bool includeRevisions) const;
    // The same, also giving ProjectFingerprint::hash of the bytes, hashed while they are written.
    QByteArray saveData(bool includeRevisions, QString& fingerprint) const;
    // The record saveData encodes. Its members share the document's data, so it is cheap to
    // make on the main thread and can be encoded on another.
    ProjectFile projectFile(bool includeRevisions) const;
    // What the writers of this design's project text (the recovery draft, the saves) keep of it
    // between their writes, handed to them with projectFile() for their own threads. It lives
    // while a writer holds it, and is made anew when none does.
    std::shared_ptr<SharedProjectText> projectText() const;

    // ---- Revisions and outline/stitch switching (StitchDocumentHistory.cpp) ----
    // Revisions are kept outside the undo history: recording or restoring one survives undo.

    // Loads a decoded project's content; with `restoreHistory` also its revisions and AI task
    // records. Leaves identity, file location, dirty flag and undo history alone. Never fails.
    void applyProject(const ProjectFile& project, bool restoreHistory);
    // Appends a revision of the current content and returns it; with an approver it is an
    // approved production revision holding the reviewed needle commands. Throws VantorError
    // (or the error of saveData); the document is then unchanged. Takes no undo step.
    ProjectRevision recordRevision(const QString& title, const std::optional<QString>& approvedBy = std::nullopt);
    // Replaces the content by the revision's after recording a safety revision; one undo step.
    // A revision that fails its integrity check, cannot be read or validated, or leaves no room
    // for the safety revision is refused through editRefused: false, and nothing changes.
    bool restoreRevision(const ProjectRevision& revision);
    // Outline form -> stitch form from the current plan, keeping the outlines.
    void convertToStitchEditing();
    // Stitch form -> outline form from the preserved artwork, keeping the stitch edits.
    void returnToOutlineEditing();
    // Outline form -> stitch form from the preserved stitch edits, keeping the outlines.
    void resumeStitchEditing();
    bool hasPreservedOutlines() const;
    // The preserved stitch edits were made from other outlines than the current ones.
    bool editedStitchesAreStale() const;

    // Revision payloads together must stay below 96 MiB.
    static constexpr qsizetype maximumRevisionStorageBytes = 100663295;

    // ---- Drawing and node editing (StitchDocumentDrawing.cpp) ----
    // A request that does not apply changes nothing and takes no undo step; a result that could
    // not be saved is refused through editRefused.

    // The point on the grid when snapping is on (step max(gridSpacing, 0.1) mm).
    Point2D snapped(const Point2D& point) const;
    // Inserts an outline point on the nearest edge of a selected polygon shape within
    // `tolerance` mm of `near`; true when a point was inserted (and selected).
    bool insertNode(const Point2D& near, double tolerance);
    // Appends a drawn polygon (at least 3 points, box wider and taller than 0.05 mm) and selects it.
    void addDrawnShape(const QList<Point2D>& points, const QString& name);
    // Appends an ellipse that exactly fills `rect` (design mm) and selects it.
    void addDrawnEllipse(const QRectF& rect);
    // Moves the selected outline point, else the selected needle command, else the selected shapes.
    void nudge(double dx, double dy);
    void deleteNode(const OutlineNode& node);
    // Moves shape `id` directly before shape `before` in layer order.
    void reorderLayer(const QUuid& id, const QUuid& before);

    static constexpr double minimumDrawnExtentMM = 0.05;
    static constexpr double minimumEllipseExtentMM = 0.1;
    static constexpr double nodeInsertionMinimumT = 0.02;

    // ---- Needle command editing (StitchDocumentNeedleCommands.cpp) ----
    // Indices count within the reachable raw commands (up to the first end command). Every
    // edit is normalised first; a refused edit returns false and changes nothing.

    // Selects needle command `index` of `stitches` and shows it in the stitch view.
    void inspectNeedleCommand(qsizetype index);
    // Inserts a trim or colour change before `index`.
    bool insertNeedleCommand(StitchCommand command, qsizetype before);
    // Switches a stitch to a jump or back.
    bool changeNeedleCommand(qsizetype index, StitchCommand to);
    bool deleteNeedleCommand(qsizetype index);

    // ---- Bézier outline commit (StitchDocumentDrawing.cpp) ----

    // Replaces the outline of shape `shapeID` by `contours` (placed design coordinates) as
    // one undo step. `expectedFingerprint`, when given, is ProjectFingerprint::outlines of
    // the shape as the editor opened it. A refusal (the shape cannot be edited or changed
    // meanwhile, the curves cannot be flattened, the design fails the generation checks or
    // cannot be saved) is reported through editRefused, changes nothing and returns false.
    bool applyBezierContours(const QList<BezierContour>& contours, const QUuid& shapeID,
                             const std::optional<QString>& expectedFingerprint);

    // ---- Layout operations (StitchDocumentLayout.cpp) ----
    // They work on the editable selection (selected, visible, unlocked shapes). Each is one
    // undo step or, when it does not apply, changes nothing at all. Shapes whose outline
    // fails validation have no extent and are never emptied by a rebuild.

    QList<EmbroideryShape> editableSelection() const;
    // The box of the editable shapes with a valid outline; absent when there are none.
    std::optional<Bounds2D> selectionBounds() const;
    // At least two editable shapes, all of one colour (letter case aside).
    bool canCombineSelection() const;
    void alignSelection(LayoutAlignment alignment);
    void distributeSelection(LayoutAxis axis);
    // Reflects the selection across its own centre line: left to right when `horizontal`.
    void mirrorSelection(bool horizontal);
    void rotateSelection(double degrees);
    // Centres the raw stitches, else the visible unlocked shapes, on the hoop origin.
    void centerDesign();
    // Copies the selection into a grid of 1...20 by 1...20 cells, at most 1,000 objects in all.
    void repeatSelection(int columns, int rows, double horizontalGap, double verticalGap);
    // Gathers the selection's outlines into one compound shape where the first one was.
    void combineSelection();
    // Splits every selected shape of several islands into one shape per island.
    void separateSelection();

    static constexpr int maximumRepeatCells = 20;
    static constexpr qsizetype maximumRepeatObjects = 1000;

    // ---- Selection, duplication, deletion, resizing, replacing (StitchDocumentSelection.cpp) ----

    // A new shape as one edit: centred on the design when it has shapes (else where it was
    // made), appended and selected; the canvas fits once it is stored. Needle-command
    // designs take no shapes.
    void addCentred(EmbroideryShape shape);
    // Copies of the selected shapes (unlocked, 3 mm down and right, " copy" added), appended
    // and selected instead of their sources.
    void duplicateSelection();
    // Deletes the selected outline point, else the selected needle stitch, else the selected
    // unlocked shapes.
    void deleteSelection();
    // Scales the selected visible unlocked shapes about the centre of their box to the given
    // width and/or height (mm); true when the design changed. A size that would leave the
    // coordinate range is refused through editRefused; nothing to resize, or a factor not above
    // zero or not finite, changes nothing.
    bool resizeSelected(std::optional<double> width, std::optional<double> height, bool keepAspect);
    // Scales the whole design (raw stitches, else every shape) about the origin, its source box
    // along, and sets the tracing width to the new width. Same results.
    bool resize(std::optional<double> width, std::optional<double> height, bool keepAspect);
    // Makes traced artwork the design, with its image as the source; one undo step. A result
    // that could not be saved is refused (see editRefusal) and changes nothing.
    void replaceWith(const QList<EmbroideryShape>& shapes, const QByteArray& data, const QString& source);

Q_SIGNALS:
    // The change notice of the views: once an operation or batch is complete, the fields it
    // assigned, and what it changed in the content where that is known (see ContentChange).
    // Assignments outside any batch (and what their observers change in answer) are reported
    // together at the end of the event loop's turn, at most once per turn; a batch ending
    // before then reports them in its own notice instead.
    void objectDidChange(StitchDocument::Fields changed,
                         const StitchDocument::ContentChange& change = StitchDocument::ContentChange());
    // The field just assigned, at once (direct connections only): for observers that keep
    // books per assignment (dirty marking and recovery scheduling, undo-step bookkeeping).
    // Views follow objectDidChange instead.
    void fieldDidChange(StitchDocument::Field field);
    // An edit was refused because its result could not be saved; `message` says why. The
    // document is unchanged and no undo step was taken.
    void editRefused(const QString& message);

private:
    // Records an assigned field for the next notice and reports it to the per-field observers.
    void published(Field field);
    void endBatch();
    void scheduleNotice();
    void deliverNotice();

    // Takes the undo step: the current state joins the undo history, the redo history is dropped.
    void checkpoint();
    // The shared ending of every edit: dirty, playback stopped, a new plan requested.
    void finishEdit();
    // The box of the visible outlines, else of the plan's stitches, else the default box.
    static Bounds2D measuredBounds(const ShapeList& shapes, const StitchList& stitches);
    // Reports a refusal the way every edit does (editRefused) and returns false.
    bool refuse(const QString& message);
    // Assigns the fields of `snapshot` that differ from the current content (and repairs the
    // selection); returns the fields it assigned.
    Fields restore(const EditSnapshot& snapshot);
    // What storing the `fields` of `content` changes in the needle commands and, where the
    // next notice names no shapes yet, in the shapes; asked before they are stored. Nothing is
    // worked out for a field the notice names whole already.
    ContentChange contentChange(const EditSnapshot& content, Fields fields) const;
    // Once `stored` fields are assigned (through storeContent), composes their `step` with what
    // the next notice holds of them already; a stored field without a step is whole.
    void keepContentChange(ContentChange step, Fields stored);
    // Assigns a content field for an edit, undo or redo, whose change keepContentChange says.
    template <typename Store>
    void storeContent(Store store)
    {
        m_storingContent = true;
        store();
        m_storingContent = false;
    }
    // The part of one field in the next notice: `step` composed with the part held, or the
    // whole mark when there is no step.
    void keepPart(Field field, std::optional<ContentChange::Commands> step);
    // Undo or redo: restores the last state of `from` and keeps the current one on `to`.
    void stepHistory(QList<EditSnapshot>& from, QList<EditSnapshot>& to);
    // Editing helpers.
    bool applyNeedleCommandEdit(std::optional<StitchList> normalizedCandidate, qsizetype selecting,
                                std::optional<QStringList> palette = std::nullopt);
    // The refusal of content with these outlines (shapes and preserved artwork) and needle
    // commands; a null part is not checked.
    std::optional<QString> contentRefusal(const ShapeList* shapes, const std::optional<PreservedArtwork>* artwork,
                                          const std::optional<StitchList>* commands) const;
    PreservedArtwork currentArtwork() const;
    void clearSelectionForSwitch();
    // The shared ending of a switch between outlines and needle commands, once its edit is
    // stored: nothing selected, the given tool and canvas mode, the canvas fitted.
    void finishSwitch(EditorTool tool, CanvasMode mode);
    qsizetype shapeIndex(const QUuid& id) const;
    // Brings the index of the identifiers to the current shapes; false when an identifier is
    // found twice (the index cannot tell its shapes apart: walk the list instead).
    bool followShapeIndex() const;
    void transformEditableSelection(const GeometryTools::PointTransform& transform);
    // One edit of the shapes (selecting `selection` once stored, when given): true when the
    // design changed; false when refused (reported) or nothing changed.
    bool commitShapes(ShapeList shapes, std::optional<QSet<QUuid>> selection = std::nullopt);
    // The same for the needle commands.
    bool commitNeedleCommands(std::optional<StitchList> commands);
    // Adds a shape just drawn on top and selects it alone; nothing when refused.
    void appendDrawnShape(const EmbroideryShape& shape);
    // Appends `copies` to `shapes` under new identifiers, each name extended by `nameSuffix` and
    // moved by (dx, dy), and adds the new identifiers to `selection`.
    static void appendPlacedCopies(ShapeList& shapes, QList<EmbroideryShape> copies, const QString& nameSuffix,
                                   double dx, double dy, QSet<QUuid>& selection);
    void cancelGeneration();
    // The plan of an imported design becomes its commands; the notice and the measures follow
    // the commands an edit replaced where it is known.
    void followRawStitches();
    void startEngineRun(ShapeList shapes, std::int64_t revision);
    // Applies a run's plan when it is still the current one; `step` says which stretch of
    // `before`, the plan the run started from, it replaced (none: a list of its own).
    void applyGenerationResult(const CancellationToken& token, std::int64_t revision, StitchList result,
                               const StitchList& before, std::optional<StitchReplacement> step);

    QUuid m_id;
    QSet<QUuid> m_selectedIDs;
    // The document's record of its file: the link, and the content generation the file holds.
    std::optional<QString> m_fileURL;
    std::optional<FileLink> m_fileLink;
    quint64 m_contentGeneration = 0;
    std::optional<quint64> m_savedGeneration;
    QList<EditSnapshot> m_undoHistory;
    QList<EditSnapshot> m_redoHistory;
    QTimer m_generationTimer;
    std::optional<CancellationToken> m_stitchingToken;
    std::int64_t m_revision = 0;
    ShapeList m_pendingShapes;
    std::int64_t m_pendingRevision = 0;
    Generator m_generator;
    // Change notices: the fields assigned since the last one, the depth of the batches held,
    // whether the end-of-turn delivery is on its way, and which posted delivery is the live one.
    Fields m_changed;
    int m_batchDepth = 0;
    int m_refusalCaptures = 0;
    bool m_noticeQueued = false;
    quint64 m_noticeTicket = 0;
    // The save checks of edits, remembering what they measured of the shapes.
    mutable ProjectValidation::ContentCheck m_contentCheck;
    mutable std::weak_ptr<SharedProjectText> m_projectText;
    // What the next notice says of the content it names (see ContentChange).
    ContentChange m_pendingChange;
    // An edit, undo or redo is storing content whose change it says itself.
    bool m_storingContent = false;
    // The needle commands' last step (from its `before` to the commands now), for the plan
    // that follows them.
    std::optional<ContentChange::Commands> m_rawStep;
    // The measures of the current content.
    std::unique_ptr<ContentMeasures> m_measures;
    // Counts the assignments of what admission reads (shapes, preserved artwork, needle
    // commands), so an edit's verdict is reused only for the content it was given for.
    quint64 m_admittedContent = 0;
    // The generation preflight's findings per shape: an edit re-checks the shapes it changed.
    GenerationPreflight::Cache m_preflight;
    // The place of each shape by identifier, for the shape list it was made for.
    mutable ShapeList m_indexedShapes;
    mutable QHash<QUuid, qsizetype> m_shapeIndex;
    mutable bool m_shapeIndexMade = false;
    mutable bool m_shapeIndexUnique = false;
};

#define CORVELLO_SAVED_FIELD(Type, name, setter, saved, undo) CORVELLO_CONTENT_IF_##saved(| Fields(Field::name))
constexpr StitchDocument::Fields StitchDocument::savedFields()
{
    return Fields() CORVELLO_CONTENT_FIELDS(CORVELLO_SAVED_FIELD);
}
#undef CORVELLO_SAVED_FIELD

#undef CORVELLO_PUBLISHED
