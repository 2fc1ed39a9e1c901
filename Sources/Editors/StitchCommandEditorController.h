#pragma once
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "Editors/NeedleCommandRow.h"
#include "Document/StitchDocument.h"

// The state and actions of the needle-command editor, without widgets. The sheet holds only
// its filter; rows, selection and mode come from the document: the rows follow the
// document's plan when its notice arrives (the rows of the command ranges it names replaced,
// or all of them), the selection is the document's selected needle command, and every edit
// is one of the document's needle-command operations.
class StitchCommandEditorController : public QObject {
    Q_OBJECT

public:
    using CommandFilter = NeedleCommandFilter;

    // The document fields the sheet shows outside the table: the design's name, Undo and Redo,
    // the editing form and whether it can be switched, the count of commands and the selected
    // command with the controls that edit it. The table itself follows the plan, the selected
    // command and the long-stitch threshold field by field (rowsReset, selectionMoved,
    // thresholdChanged).
    static constexpr StitchDocument::Fields shownFields{
        StitchDocument::Field::name,         StitchDocument::Field::canUndo,  StitchDocument::Field::canRedo,
        StitchDocument::Field::rawStitches,  StitchDocument::Field::isGenerating, StitchDocument::Field::stitches,
        StitchDocument::Field::selectedStitch};

    explicit StitchCommandEditorController(StitchDocument* document, QObject* parent = nullptr);

    StitchDocument* document() const;

    CommandFilter filter() const { return m_filter; }
    void setFilter(CommandFilter filter);

    // The rows of the document's current plan.
    const NeedleCommandRows& rows() const { return m_rows; }
    // The rows the filter lists: how many, and the id at a position among them.
    qsizetype filteredCount() const { return m_rows.count(m_filter); }
    qsizetype filteredID(qsizetype position) const { return m_rows.id(m_filter, position); }
    std::optional<qsizetype> filteredPosition(qsizetype id) const { return m_rows.position(m_filter, id); }
    // "12,345 commands", in the locale's digit grouping.
    QString countText(const QLocale& locale = QLocale()) const;

    // The row of the document's selected needle command, when that is a row of the plan.
    std::optional<NeedleCommandRow> selected() const;
    // The id of that row; -1 without one.
    qsizetype selectedID() const { return m_shownSelection; }
    // Raw stitches are present and no generation runs.
    bool canEdit() const;
    // The design is held as needle commands (stitch-editing mode), not generated from outlines.
    bool isStitchEditing() const;
    bool canEnableStitchEditing() const;
    // A stitch longer (not equal) than the machine's long-stitch threshold; jumps never are.
    bool isLongStitch(const NeedleCommandRow& row) const;

    // The editing controls.
    QString selectionTitle() const;
    // "Thread block N" of the selected row; empty without one.
    QString threadBlockText() const;
    bool canInsert() const;
    // The kind the selected stitch or jump switches to; nothing for other commands.
    std::optional<StitchCommand> changeTarget() const;
    bool canDelete() const;

    // Display names and symbols of the commands, and a row's spoken description.
    static QString title(StitchCommand command);
    static QString symbol(StitchCommand command);
    static QString accessibleText(const NeedleCommandRow& row);

    // Actions. Each one reads the selection at the moment it runs and does nothing without it.
    void choose(qsizetype id);
    // Inserts a trim or colour change before the selection; a success lists all commands again.
    bool insertBefore(StitchCommand command);
    // Switches the selected command to `to` (the kind the controls offered).
    bool changeSelected(StitchCommand to);
    bool deleteSelected();
    // Makes the current commands the design's stitch version, keeping the selected command.
    void enableStitchEditing();
    void undo();
    void redo();

Q_SIGNALS:
    // The table's rows are others now: another plan or another filter.
    void rowsReset();
    // The rows of these command ranges were replaced (the filter lists every command; the
    // ranges as a notice gives them); `rowsBefore` rows were listed before.
    void rowsReplaced(const QList<StitchReplacement>& ranges, qsizetype rowsBefore);
    // The selected row changed from `previous` to `current` (ids; -1 for none).
    void selectionMoved(qsizetype previous, qsizetype current);
    // The long-stitch threshold changed: the length column's colours may differ.
    void thresholdChanged();
    // Centre the row at this position of the filtered rows, without animation.
    void scrollRequested(qsizetype position);
    // Something outside the table may read differently (mode, titles, enabling, counts).
    void changed();

private:
    void fieldChanged(StitchDocument::Field field);
    // Takes a notice: a new plan's rows (by range where the change set says), then its selection.
    void followNotice(StitchDocument::Fields fields, const StitchDocument::ContentChange& change);
    void reloadPlan();
    void selectionChanged();
    void requestScroll();

    QPointer<StitchDocument> m_document;
    CommandFilter m_filter = CommandFilter::all;
    NeedleCommandRows m_rows;
    qsizetype m_shownSelection = -1;
    double m_threshold = 0.0;
    // Assigned since the last notice, taken when it arrives.
    bool m_planAssigned = false;
    bool m_selectionAssigned = false;
};
