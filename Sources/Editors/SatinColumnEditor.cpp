/*
 * Edits the satin strokes of one shape in a sheet where list, canvas and stroke controls share one
 * controller and its draft. Widget signals call the controller, and its changed signal runs
 * refresh, which writes the draft's state back into the widgets with signals blocked where they
 * would echo. The sheet accepts when the controller reports that applying, or switching to
 * automatic satin, succeeded. Any other closing goes through reject, which may first ask about
 * unapplied work; settle then carries out the answer.
 */
#include "Editors/SatinColumnEditor.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Editors/SatinColumnCanvas.h"
#include "Platform/UI/AccessibleNames.h"
#include "Platform/Core/NumberFormat.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/Theme.h"
#include "Platform/UI/PushButtons.h"
#include "Platform/UI/ScrollAreas.h"
#include "SharedViews/SheetQuestion.h"
#include "SharedViews/SheetHeader.h"
#include "SharedViews/SheetPresenter.h"

namespace {

// The button shows just an icon, so its accessible name comes from the help text. With empty help
// the symbol's name is used, and the caller should set a better one.
QToolButton* satinButton(const QString& symbol, const QString& help, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setIcon(IconRegistry::icon(symbol));
    b->setToolTip(help);
    b->setAccessibleName(help.isEmpty() ? symbol : help);
    return b;
}

// The size is relative to the box's own font, so the caption follows the application's font size.
QCheckBox* captionBox(const QString& text, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    QFont f = box->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    box->setFont(f);
    return box;
}

} // namespace

SatinColumnEditor::SatinColumnEditor(StitchDocument* document, const EmbroideryShape& shape, QWidget* parent)
    : QDialog(parent)
    , m_controller(new SatinColumnEditorController(document, shape, this))
{
    SatinColumnEditorController* c = m_controller;
    setWindowTitle(QStringLiteral("Satin columns"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(900, 650);
    QVBoxLayout* layout = BoxLayouts::column(this, 0, 0);

    // Header.
    const SheetHeader::Parts header = SheetHeader::build(
        this, {.title = c->title(),
               .titleWeight = QFont::DemiBold,
               .subtitle = QStringLiteral("Guide the thread across each stroke. Your original outline stays intact."),
               .subtitleScale = 0.95,
               .titleSpacing = 4,
               .margins = {20, 20, 20, 20}});
    m_preview = captionBox(QStringLiteral("Stitch preview"), this);
    header.addTrailing(m_preview);
    layout->addLayout(header.row);
    layout->addWidget(Labels::divider(this));

    // Middle: canvas and controls.
    QHBoxLayout* middle = BoxLayouts::row(nullptr, 0, 0);
    // The canvas copies the outline from the controller while it is constructed, so the controller
    // has to exist first; the initialiser list sees to that.
    m_canvas = new SatinColumnCanvas(c, this);
    middle->addWidget(m_canvas, 1);
    middle->addWidget(Labels::divider(this, true));

    auto* scroll = ScrollAreas::frameless(this);
    // The 32 covers the column's margin of 16 on both sides, leaving 246 for the controls.
    scroll->setFixedWidth(246 + 32);
    auto* controls = new QWidget(scroll);
    QVBoxLayout* col = BoxLayouts::column(controls, 16, 13);

    col->addWidget(Labels::weighted(QStringLiteral("SEWING ORDER"), controls, 0.8, QFont::DemiBold, true));
    m_list = new QTreeWidget(controls);
    AccessibleNames::describe(m_list, QStringLiteral("Sewing order"));
    m_list->setColumnCount(3);
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setFixedHeight(130);
    // By default a tree stretches its last column. Here the name column takes the spare width,
    // while number and pair count keep the width of their contents.
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_list->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    col->addWidget(m_list);

    auto* buttons = new QHBoxLayout;
    m_add = satinButton(QStringLiteral("plus"), QStringLiteral("Add a separate satin stroke"), controls);
    m_remove = satinButton(QStringLiteral("minus"), QStringLiteral("Remove selected stroke"), controls);
    m_up = satinButton(QStringLiteral("arrow.up"), QString(), controls);
    m_down = satinButton(QStringLiteral("arrow.down"), QString(), controls);
    // The arrows have no help text, so satinButton named them after their symbols; these names
    // replace that.
    m_up->setAccessibleName(QStringLiteral("Move stroke up"));
    m_down->setAccessibleName(QStringLiteral("Move stroke down"));
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addStretch();
    buttons->addWidget(m_up);
    buttons->addWidget(m_down);
    col->addLayout(buttons);

    // The stroke's controls sit in one widget so that refresh can hide them together when no
    // stroke is selected.
    m_selected = new QWidget(controls);
    QVBoxLayout* sel = BoxLayouts::column(m_selected, 0, 13);
    m_name = new QLineEdit(m_selected);
    AccessibleNames::fieldTitle(m_name, QStringLiteral("Stroke name"));
    sel->addWidget(m_name);
    m_reverse = captionBox(QStringLiteral("Reverse sewing direction"), m_selected);
    sel->addWidget(m_reverse);
    m_startRight = captionBox(QStringLiteral("Start on right rail"), m_selected);
    sel->addWidget(m_startRight);
    sel->addWidget(Labels::divider(m_selected));
    m_addPairs = new QPushButton(m_selected);
    // Push buttons in a dialog are auto-default, so Enter typed in the name field could otherwise
    // press this one.
    m_addPairs->setAutoDefault(false);
    sel->addWidget(m_addPairs);
    m_hint = Labels::weighted(QString(), m_selected, 0.9, QFont::Normal, true);
    m_hint->setWordWrap(true);
    sel->addWidget(m_hint);
    auto* pairRow = new QHBoxLayout;
    m_insert = new QPushButton(QStringLiteral("Insert pair"), m_selected);
    m_delete = new QPushButton(QStringLiteral("Delete pair"), m_selected);
    for (QPushButton* b : {m_insert, m_delete}) {
        b->setAutoDefault(false);
        QFont f = b->font();
        f.setPointSizeF(f.pointSizeF() * 0.9);
        b->setFont(f);
        pairRow->addWidget(b);
    }
    sel->addLayout(pairRow);
    col->addWidget(m_selected);
    col->addStretch();
    QLabel* note = Labels::weighted(QStringLiteral("Columns replace automatic stitching for this object: cover every stroke. Use separate columns for "
                                        "branches such as K or R. Long spans split at the Maximum stitch setting."),
                         controls, 0.8, QFont::Normal, true);
    note->setWordWrap(true);
    col->addWidget(note);
    m_automatic = PushButtons::plain(QStringLiteral("Use automatic satin instead"), controls);
    col->addWidget(m_automatic, 0, Qt::AlignLeft);
    scroll->setWidget(controls);
    middle->addWidget(scroll);
    layout->addLayout(middle, 1);
    layout->addWidget(Labels::divider(this));

    // Footer.
    QHBoxLayout* footer = BoxLayouts::row(nullptr, 20, 16);
    m_statusIcon = new QLabel(this);
    m_statusIcon->setFixedSize(14, 14);
    footer->addWidget(m_statusIcon, 0, Qt::AlignTop);
    m_status = Labels::weighted(QString(), this, 0.9);
    m_status->setWordWrap(true);
    footer->addWidget(m_status, 1);
    footer->addSpacing(10);
    auto* cancel = PushButtons::cancel(this, this);
    footer->addWidget(cancel);
    m_apply = PushButtons::primary(QStringLiteral("Apply columns"), this);
    footer->addWidget(m_apply);
    layout->addLayout(footer);

    connect(m_preview, &QCheckBox::toggled, c, &SatinColumnEditorController::setShowStitches);
    // The stroke is identified by the id stored in the item, not by its row, since rows change
    // when strokes are moved. A null item means that nothing is current and clears the selection.
    connect(m_list, &QTreeWidget::currentItemChanged, c, [c](QTreeWidgetItem* item) {
        c->setSelectedID(item ? std::optional<QUuid>(item->data(0, Qt::UserRole).toUuid()) : std::nullopt);
    });
    // The button's enabled state dates from the last refresh, so the condition is tested again at
    // the click.
    connect(m_add, &QToolButton::clicked, c, [c] {
        if (c->canAddSection())
            c->addSection();
    });
    connect(m_remove, &QToolButton::clicked, c, &SatinColumnEditorController::removeSection);
    // The argument is a step in the sewing order: -1 moves the stroke earlier, 1 later.
    connect(m_up, &QToolButton::clicked, c, [c] { c->moveSection(-1); });
    connect(m_down, &QToolButton::clicked, c, [c] { c->moveSection(1); });
    // Unlike toggled, textEdited is sent for the user's typing and not for setText.
    connect(m_name, &QLineEdit::textEdited, c, &SatinColumnEditorController::setSectionName);
    connect(m_reverse, &QCheckBox::toggled, c, &SatinColumnEditorController::setReverseDirection);
    connect(m_startRight, &QCheckBox::toggled, c, &SatinColumnEditorController::setStartOnRight);
    connect(m_addPairs, &QPushButton::clicked, c, &SatinColumnEditorController::toggleAddingPairs);
    connect(m_insert, &QPushButton::clicked, c, &SatinColumnEditorController::insertPair);
    connect(m_delete, &QPushButton::clicked, c, &SatinColumnEditorController::deletePair);
    connect(m_automatic, &QPushButton::clicked, this, [this] {
        if (m_controller->useAutomaticSatin())
            accept();
    });
    // If applying fails, the sheet stays open and the draft is not lost.
    connect(m_apply, &QPushButton::clicked, this, [this] {
        if (m_controller->apply())
            accept();
    });
    // This comes last because refresh touches the widgets created above. The direct call gives
    // them their first state, for which no signal arrives.
    connect(c, &SatinColumnEditorController::changed, this, &SatinColumnEditor::refresh);
    refresh();
}

// The parent is the anchor's window, which is what the sheet's window modality blocks; without an
// anchor there is no parent. QDialog sends finished after accept and reject alike, so closed runs
// for both, and it may be empty. The connection is made before the sheet is presented so that no
// closing is missed.
SatinColumnEditor* SatinColumnEditor::present(StitchDocument* document, const EmbroideryShape& shape, QWidget* anchor,
                                              std::function<void()> closed)
{
    auto* sheet = new SatinColumnEditor(document, shape, anchor ? anchor->window() : nullptr);
    connect(sheet, &QDialog::finished, sheet, [closed = std::move(closed)] {
        if (closed)
            closed();
    });
    SheetPresenter::present(sheet, anchor);
    return sheet;
}

// QDialog also leads the Escape key and the closing of its window here. When askAboutWork returns
// true the sheet stays open and the decision is left to settle. The base class is named explicitly
// because a plain reject() would call this override again.
void SatinColumnEditor::reject()
{
    if (!SheetQuestion::askAboutWork(this, *this, m_question, QStringLiteral("Satin columns")))
        QDialog::reject();
}

std::optional<Alert> SatinColumnEditor::unappliedWork() const
{
    // Nothing placed here would be lost, or the design is gone: the sheet closes at once.
    const SatinColumnEditorController* c = m_controller;
    if (!c->hasUnappliedChanges() || !c->document())
        return std::nullopt;
    // As a design with unsaved changes is asked about when it closes: apply (when the draft
    // can be), keep editing, or discard.
    const QString name = c->shape().name;
    Alert alert;
    // A draft can have the status ready and still not be applicable, for example while a pair has
    // its left point but not its right one. The other branch therefore looks beyond the status for
    // its reason, and offers no button to apply.
    if (c->canApply()) {
        alert.messageText = QStringLiteral("Apply satin column changes to \u201C%1\u201D?").arg(name);
        alert.informativeText = QStringLiteral("Your edits have not been applied.");
        // settle compares the chosen title with "Apply columns" and "Discard" as text, so a title
        // changed here must be changed there too.
        alert.buttons = {QStringLiteral("Apply columns"), QStringLiteral("Cancel"), QStringLiteral("Discard")};
    } else {
        // Why they cannot be applied: the footer's message, or the pair left half placed.
        const QString why = c->status() != SatinColumnEditorController::Status::ready
            ? c->statusText()
            : c->pendingLeft() ? QStringLiteral("A pair still waits for its point on the right edge.")
                               : QStringLiteral("This object cannot take satin columns as it is.");
        alert.messageText = QStringLiteral("Discard satin column changes to \u201C%1\u201D?").arg(name);
        alert.informativeText = QStringLiteral("Your edits have not been applied, and cannot be as they are. ") + why;
        alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Discard")};
    }
    return alert;
}

// Turns the chosen button title into an outcome. The question is withdrawn first, before the sheet
// it belongs to may close.
SheetWork::Outcome SatinColumnEditor::settle(const QString& choice)
{
    SheetQuestion::withdraw(m_question);
    if (choice == QLatin1String("Discard")) {
        // Calling the base class skips this sheet's own reject, which would ask about the same
        // changes again.
        QDialog::reject();
        return Outcome::dropped;
    }
    // The draft may have become unusable meanwhile (the object changed elsewhere): then the
    // sheet stays, its footer saying why.
    if (choice == QLatin1String("Apply columns") && m_controller->apply()) {
        accept();
        return Outcome::applied;
    }
    // Reached by "Cancel", by a title that is not handled above, and by an apply that failed.
    return Outcome::kept;
}

// Applies without asking. The tests run from left to right, so apply is called just for a changed
// draft that can be applied; otherwise the sheet is left open as it is.
void SatinColumnEditor::keepForEnding()
{
    if (m_controller->hasUnappliedChanges() && m_controller->canApply() && m_controller->apply())
        accept();
}

// Brings the list in line with the draft, touching as little as possible. Signals stay blocked to
// the end of the method, because clear() and setCurrentItem would emit currentItemChanged and
// write a passing selection back into the controller.
void SatinColumnEditor::refreshList()
{
    const SatinColumnEditorController* c = m_controller;
    QList<std::tuple<QUuid, QString, qsizetype>> rows;
    for (const SatinSection& s : c->draft().sections)
        rows.append({s.id, s.name, s.left.size()});
    const QSignalBlocker blocker(m_list);
    // Dragging a rail point changes neither id, name nor pair count, so the rows compare equal and
    // the list is left alone during a drag.
    if (rows != m_shownRows) {
        // Items are recreated when the count changes; otherwise they are rewritten in place.
        // Example: moving B up in A, B, C keeps three items, and the first two swap their ids and
        // texts. The highlight is still on the second row then, until the code below moves it to
        // the first.
        if (rows.size() != m_shownRows.size()) {
            m_list->clear();
            for (qsizetype i = 0; i < rows.size(); ++i)
                new QTreeWidgetItem(m_list);
        }
        QFont mono = m_list->font();
        mono.setFamily(QStringLiteral("monospace"));
        const QColor secondary = Theme::secondaryText(m_list->palette());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QTreeWidgetItem* item = m_list->topLevelItem(int(i));
            const auto& [id, name, pairs] = rows[i];
            item->setData(0, Qt::UserRole, id);
            item->setText(0, NumberFormat::integer(i + 1));
            item->setFont(0, mono);
            item->setForeground(0, secondary);
            item->setText(1, name);
            item->setText(2, NumberFormat::counted(pairs, QStringLiteral("pair"), QStringLiteral("pairs")));
            item->setForeground(2, secondary);
        }
        m_shownRows = rows;
    }
    // Rows are written in the order of the draft's sections, so the section's index is also its
    // row.
    const std::optional<qsizetype> index = c->index();
    QTreeWidgetItem* current = index ? m_list->topLevelItem(int(*index)) : nullptr;
    if (m_list->currentItem() != current)
        m_list->setCurrentItem(current);
    // Qt's item views keep the current item and the selection apart, so the highlight is cleared
    // separately.
    if (!current)
        m_list->clearSelection();
}

// Sets the widgets from the controller's state. It runs after each changed signal, so it must not
// cause changes itself; hence the blockers around the check boxes.
void SatinColumnEditor::refresh()
{
    const SatinColumnEditorController* c = m_controller;
    {
        const QSignalBlocker blocker(m_preview);
        m_preview->setChecked(c->showStitches());
    }
    refreshList();
    const std::optional<qsizetype> index = c->index();
    m_add->setEnabled(c->canAddSection());
    m_remove->setEnabled(index.has_value());
    m_up->setEnabled(c->canMoveSection(-1));
    m_down->setEnabled(c->canMoveSection(1));
    m_selected->setVisible(index.has_value());
    if (index) {
        const SatinSection& s = c->draft().sections[*index];
        // setText moves the cursor to the end, which would disturb typing in the middle of a name.
        // While the user types, the stored name normally equals the text already, and the field is
        // left alone.
        if (m_name->text() != s.name) {
            const QSignalBlocker blocker(m_name);
            m_name->setText(s.name);
        }
        // Both blockers last until the end of this block, covering the two setChecked calls.
        const QSignalBlocker a(m_reverse);
        const QSignalBlocker b(m_startRight);
        m_reverse->setChecked(s.reverseDirection);
        m_startRight->setChecked(s.startOnRight);
    }
    m_addPairs->setText(c->addingPairs() ? QStringLiteral("Finish adding pairs") : QStringLiteral("Add edge pairs"));
    m_addPairs->setIcon(IconRegistry::icon(c->addingPairs() ? QStringLiteral("checkmark") : QStringLiteral("plus.circle")));
    m_hint->setText(c->hint());
    // Inserting and deleting start from the selected rail point, so both buttons wait for one.
    m_insert->setEnabled(c->selectedPoint().has_value());
    m_delete->setEnabled(c->selectedPoint().has_value());
    // This depends on the source shape and not on the draft, so automatic satin stays available
    // while the draft is unfinished.
    m_automatic->setEnabled(c->sourceIsCurrent());

    // The status decides the footer's icon, colour and tone. The apply button follows canApply
    // instead, so it can be disabled although the footer shows the check mark.
    const bool ok = c->status() == SatinColumnEditorController::Status::ready;
    const QColor colour = ok ? Theme::secondaryText(palette()) : Theme::orange();
    m_statusIcon->setPixmap(
        IconRegistry::icon(ok ? QStringLiteral("checkmark.circle") : QStringLiteral("exclamationmark.triangle"), colour).pixmap(14, 14));
    m_status->setText(c->statusText());
    Theme::setTone(m_status, ok ? Theme::Tone::secondary : Theme::Tone::orange);
    m_apply->setEnabled(c->canApply());
}
