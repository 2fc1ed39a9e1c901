/*
 * Builds the needle-command dialog and keeps its widgets in step with a
 * StitchCommandEditorController. The constructor creates the controller and table model first,
 * then stacks the sections from header to footer. Clicks go to the controller, and its signals
 * come back into refresh, which reads the whole state again, or into scrollTo. The widgets hold no
 * document state, and edits go straight to the document, so closing the dialog has nothing to
 * commit or roll back. The main state kept here is m_changeTarget, which ties the change button's
 * caption to what its click does.
 */
#include "Editors/StitchCommandEditor.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "Document/StitchDocument.h"
#include "Editors/NeedleCommandTableModel.h"
#include "Platform/UI/AccessibleNames.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/FaintPanel.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/Segments.h"
#include "Platform/UI/Theme.h"
#include "Platform/UI/PushButtons.h"
#include "SharedViews/SheetHeader.h"

namespace {

// The corners of the mode notices.
constexpr qreal noticeRadius = 10;

// Works on its own copy of the font, so the caller's font is untouched. The font must be sized in
// points: one sized in pixels reports -1 from pointSizeF. With factor 0.9, a 10-point font becomes
// 9 points.
QFont scaled(QFont font, double factor, QFont::Weight weight = QFont::Normal)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

// Scales from the font the new label starts with, so factors are relative to the application's
// text size rather than absolute sizes.
QLabel* textLabel(const QString& text, QWidget* parent, double factor = 1.0, QFont::Weight weight = QFont::Normal,
                  bool secondary = false)
{
    auto* label = new QLabel(text, parent);
    // QLabel would otherwise guess the format and could render text that looks like markup as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(scaled(label->font(), factor, weight));
    if (secondary)
        Theme::setTone(label, Theme::Tone::secondary);
    return label;
}

// The table's column header strip: a faint band behind small semibold titles.
class TableHeader : public QHeaderView {
public:
    explicit TableHeader(QWidget* parent)
        : QHeaderView(Qt::Horizontal, parent)
    {
    }

protected:
    // Paints the whole section without calling the base class, so the style's own section frame
    // and sort arrow do not appear. Title and alignment are asked of the model on each paint, so
    // the header needs a model before it can be drawn.
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        // The band is the text colour at 3.5 percent opacity, so it darkens a light theme and
        // lightens a dark one without a second colour.
        QColor band = palette().color(QPalette::WindowText);
        band.setAlphaF(0.035f);
        painter->fillRect(rect, band);
        QFont font = this->font();
        font.setPointSizeF(7);
        font.setWeight(QFont::DemiBold);
        painter->setFont(font);
        painter->setPen(Theme::secondaryText(palette()));
        const int alignment = model()->headerData(logicalIndex, Qt::Horizontal, Qt::TextAlignmentRole).toInt();
        // The 7-point inset on both sides uses up the 14 points that buildList adds to most column
        // widths: the number column is 76 wide, which leaves 62 for its title.
        painter->drawText(rect.adjusted(7, 0, -7, 0), alignment,
                          model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString());
    }
};

QPushButton* captionButton(const QString& title, const QString& symbol, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    if (!symbol.isEmpty())
        button->setIcon(IconRegistry::icon(symbol));
    button->setFont(scaled(button->font(), 0.9));
    // Push buttons in a QDialog are auto-default unless told otherwise, so Return could trigger an
    // edit such as a delete.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// The order matters here: the controller exists before the body runs, because the build methods
// connect to it, and the signals are connected only after all sections are built, because refresh
// dereferences their widgets without checking them.
StitchCommandEditor::StitchCommandEditor(StitchDocument* document, QWidget* parent)
    : QDialog(parent)
    , m_controller(new StitchCommandEditorController(document, this))
{
    setWindowTitle(QStringLiteral("Needle commands"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(800, 700);
    // Must come before buildList, which hands the model to the table.
    m_model = new NeedleCommandTableModel(m_controller, this);

    QVBoxLayout* column = BoxLayouts::column(this, 0, 0);
    column->addWidget(buildHeader());
    column->addWidget(Labels::hairline(this));
    column->addWidget(buildModeNotice());
    column->addWidget(buildFilterRow());
    // The list alone has a stretch factor, so it takes the height that the other sections leave of
    // the fixed 700.
    column->addWidget(buildList(), 1);
    column->addWidget(Labels::hairline(this));
    column->addWidget(buildEditingControls());
    column->addWidget(Labels::hairline(this));
    column->addWidget(buildFooter());

    connect(m_controller, &StitchCommandEditorController::changed, this, &StitchCommandEditor::refresh);
    connect(m_controller, &StitchCommandEditorController::rowsReset, this, &StitchCommandEditor::refresh);
    connect(m_controller, &StitchCommandEditorController::scrollRequested, this, &StitchCommandEditor::scrollTo);
    // No signal has arrived yet, so this first call fills in the labels, notices and enabled
    // states that the build methods left blank.
    refresh();
}

QWidget* StitchCommandEditor::buildHeader()
{
    auto* header = new QWidget(this);
    const SheetHeader::Parts parts = SheetHeader::buildOn(header, {.symbol = QStringLiteral("list.number"),
                                                                   .symbolSize = 24,
                                                                   .title = QStringLiteral("Needle commands"),
                                                                   .titleWeight = QFont::DemiBold,
                                                                   .titleSpacing = 3,
                                                                   .spacing = 12,
                                                                   .margins = {24, 24, 24, 24}});
    // The subtitle label stays empty here; refresh writes the document's name into it.
    m_name = parts.subtitle;
    // These buttons show only an icon, so the help text also serves as the accessible name;
    // without it a screen reader would have nothing to read out.
    const auto historyButton = [header](const QString& symbol, const QString& help) {
        auto* button = new QToolButton(header);
        button->setIcon(IconRegistry::icon(symbol));
        button->setToolTip(help);
        button->setAccessibleName(help);
        button->setAutoRaise(true);
        return button;
    };
    m_undo = historyButton(QStringLiteral("arrow.uturn.backward"), QStringLiteral("Undo"));
    m_redo = historyButton(QStringLiteral("arrow.uturn.forward"), QStringLiteral("Redo"));
    connect(m_undo, &QToolButton::clicked, m_controller, &StitchCommandEditorController::undo);
    connect(m_redo, &QToolButton::clicked, m_controller, &StitchCommandEditorController::redo);
    parts.addTrailing(m_undo);
    parts.addTrailing(m_redo);
    return header;
}

// Builds both notices into one host. Refresh shows exactly one of them, depending on
// isStitchEditing, so the section never shows both or neither once the constructor has finished.
QWidget* StitchCommandEditor::buildModeNotice()
{
    auto* host = new QWidget(this);
    QVBoxLayout* layout = BoxLayouts::column(host, {24, 16, 24, 16});

    m_outlineNotice = new FaintPanel(noticeRadius, Theme::accentTint(0.07f), host);
    QHBoxLayout* outline = BoxLayouts::row(m_outlineNotice, 13, 14);
    outline->addWidget(Labels::icon(QStringLiteral("square.stack.3d.up"), 18, m_outlineNotice, Theme::accent()), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(textLabel(QStringLiteral("Generated from editable outlines"), m_outlineNotice, 1.0, QFont::DemiBold));
    QLabel* explanation = textLabel(QStringLiteral("Your outlines remain in this project. Create a stitch version for direct needle "
                                                   "edits, then switch between Outlines and Stitch edits in the workspace. Both "
                                                   "versions are saved and recovered."),
                                    m_outlineNotice, 0.9, QFont::Normal, true);
    // Without wrapping, the label would ask for the full width of its text on one line, far more
    // than the fixed 800 of the dialog.
    explanation->setWordWrap(true);
    texts->addWidget(explanation);
    outline->addLayout(texts, 1);
    outline->addSpacing(8);
    m_enable = PushButtons::plain(QStringLiteral("Enable stitch editing"), m_outlineNotice);
    // The style sheet replaces the native drawing of the button, including its greyed look, so the
    // disabled state needs a rule of its own. The accent colour is written in as text when the
    // dialog is built.
    m_enable->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; padding: 5px 12px; }"
                                           "QPushButton:disabled { background: rgba(128,128,128,90); }")
                                .arg(Theme::accent().name()));
    // Its focus frame in the colour that shows on the accent.
    Theme::makeProminent(m_enable);
    connect(m_enable, &QPushButton::clicked, m_controller, &StitchCommandEditorController::enableStitchEditing);
    outline->addWidget(m_enable, 0, Qt::AlignTop);
    layout->addWidget(m_outlineNotice);

    m_editingNotice = new FaintPanel(noticeRadius, QColor(), host);
    QHBoxLayout* editing = BoxLayouts::row(m_editingNotice, 13, 9);
    editing->addWidget(Labels::icon(QStringLiteral("pencil.and.list.clipboard"), 16, m_editingNotice, Theme::accent()));
    editing->addWidget(textLabel(QStringLiteral("Stitch editing is enabled. Changes update the preview and export; save a project to "
                                                "retain them."),
                                 m_editingNotice, 0.9, QFont::Normal, true),
                       1);
    layout->addWidget(m_editingNotice);
    return host;
}

// Makes one checkable segment for each filter. The button group uses the filter's enum value as
// the button id, which lets a click be cast back to a filter and lets filterButton look the button
// up.
QWidget* StitchCommandEditor::buildFilterRow()
{
    auto* host = new QWidget(this);
    QHBoxLayout* row = BoxLayouts::row(host, {24, 0, 24, 12});
    auto* segments = new QWidget(host);
    segments->setAccessibleName(QStringLiteral("Commands"));
    segments->setFixedWidth(390);
    QHBoxLayout* segmentRow = BoxLayouts::row(segments, 0, 0);
    m_filters = new QButtonGroup(segments);
    m_filters->setExclusive(true);
    const QList<NeedleCommandFilter>& filters = allNeedleCommandFilters();
    const QString text = palette().color(QPalette::WindowText).name();
    for (int i = 0; i < filters.size(); ++i) {
        auto* button = new QToolButton(segments);
        button->setText(rawValue(filters[i]));
        button->setCheckable(true);
        Theme::makeSegment(button);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Only the outer ends are rounded, so the row reads as one control: the first button gets
        // its left corners, the last its right corners, and those between get none.
        const QString corners = i == 0 ? QStringLiteral("border-top-left-radius: 5px; border-bottom-left-radius: 5px;")
            : i == filters.size() - 1  ? QStringLiteral("border-top-right-radius: 5px; border-bottom-right-radius: 5px;")
                                       : QString();
        // %1 takes the corner rules, %2 the accent and %3 the text colour. All three go in through
        // a single arg call, so a percent sign in one value cannot be taken for a later
        // placeholder.
        button->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid rgba(128,128,128,0.35); padding: 3px 6px; "
                                             "background: transparent; color: %3; %1 }"
                                             "QToolButton:checked { background: %2; color: white; border-color: %2; }")
                                  .arg(corners, Theme::accent().name(), text));
        m_filters->addButton(button, int(filters[i]));
        segmentRow->addWidget(button);
    }
    // idClicked is sent for user clicks and not for setChecked, so refresh can check a button to
    // match the controller without setting the filter again.
    connect(m_filters, &QButtonGroup::idClicked, this,
            [this](int id) { m_controller->setFilter(NeedleCommandFilter(id)); });
    Segments::keyboardPicker(m_filters);
    row->addWidget(segments);
    row->addStretch(1);
    m_count = textLabel(QString(), host, 0.9, QFont::Normal, true);
    row->addWidget(m_count);
    return host;
}

// Builds a stack of two pages, the table and the empty panel. Refresh picks the page by the
// filtered count.
QWidget* StitchCommandEditor::buildList()
{
    m_listStack = new QStackedWidget(this);
    // The list keeps the sheet's side margins: a table view places its header and rows over
    // its whole width whatever margins it is given itself.
    m_listStack->setContentsMargins(24, 0, 24, 0);
    m_table = new QTableView(m_listStack);
    AccessibleNames::describe(m_table, QStringLiteral("Needle commands"));
    // The header is replaced before any column is set up, since horizontalHeader() returns
    // whichever header is installed at that moment and settings made on the old one would be lost.
    m_table->setHorizontalHeader(new TableHeader(m_table));
    // Row heights are set before the model arrives: changing them afterwards walks every row.
    QHeaderView* rows = m_table->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(22);
    m_table->setModel(m_model);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    // The selected command lives in the document, not in the view. With selection off, the table
    // still reports clicks but keeps no second selection that could drift from the document's.
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The arrows walk the rows; Tab leaves the table for the editing buttons and Done.
    m_table->setTabKeyNavigation(false);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setIconSize(QSize(12, 12));
    // Column settings come after setModel because sections exist only once the header has a model;
    // setting the mode or size of a single column needs its section to be there.
    QHeaderView* columns = m_table->horizontalHeader();
    columns->setFixedHeight(28);
    columns->setSectionsClickable(false);
    columns->setHighlightSections(false);
    columns->setSectionResizeMode(QHeaderView::Fixed);
    // The stretching command column takes what the fixed ones leave. Those add up to 76 + 69 + 92
    // + 92 + 118 = 447, and the dialog's 800 less two margins of 24 is 752, so about 305 remain,
    // less the width of a vertical scroll bar.
    columns->setSectionResizeMode(NeedleCommandTableModel::command, QHeaderView::Stretch);
    // Each fixed column's width plus the 14-point spacing between cells.
    columns->resizeSection(NeedleCommandTableModel::number, 62 + 14);
    columns->resizeSection(NeedleCommandTableModel::thread, 55 + 14);
    columns->resizeSection(NeedleCommandTableModel::x, 78 + 14);
    columns->resizeSection(NeedleCommandTableModel::y, 78 + 14);
    columns->resizeSection(NeedleCommandTableModel::length, 94 + 24);
    // Passes the command's id instead of the table row, because the two differ under a filter: the
    // third row listed may be the fortieth command of the plan.
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex& index) {
        m_controller->choose(qsizetype(index.data(NeedleCommandTableModel::idRole).toLongLong()));
    });
    m_listStack->addWidget(m_table);

    m_empty = new QWidget(m_listStack);
    // Equal stretches above and below keep the icon and both lines centred vertically.
    auto* empty = new QVBoxLayout(m_empty);
    empty->addStretch(1);
    const QColor secondary = Theme::secondaryText(palette());
    empty->addWidget(Labels::icon(QStringLiteral("point.topleft.down.curvedto.point.bottomright.up"), 36, m_empty, secondary), 0,
                     Qt::AlignHCenter);
    empty->addWidget(textLabel(QStringLiteral("No commands in this view"), m_empty, 1.3, QFont::DemiBold), 0, Qt::AlignHCenter);
    empty->addWidget(textLabel(QStringLiteral("Choose another filter or generate a stitch plan."), m_empty, 1.0, QFont::Normal, true),
                     0, Qt::AlignHCenter);
    empty->addStretch(1);
    m_listStack->addWidget(m_empty);
    return m_listStack;
}

// The titles and the change button start without text; refresh fills them from the selection and
// decides which buttons are enabled.
QWidget* StitchCommandEditor::buildEditingControls()
{
    auto* host = new QWidget(this);
    QVBoxLayout* column = BoxLayouts::column(host, 20, 12);

    auto* titleRow = new QHBoxLayout;
    m_selectionTitle = textLabel(QString(), host, 1.0, QFont::DemiBold);
    titleRow->addWidget(m_selectionTitle);
    titleRow->addStretch(1);
    m_threadBlock = textLabel(QString(), host, 0.9, QFont::Normal, true);
    titleRow->addWidget(m_threadBlock);
    column->addLayout(titleRow);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_trim = captionButton(QStringLiteral("Trim before"), QStringLiteral("scissors"), host);
    m_color = captionButton(QStringLiteral("Color change before"), QStringLiteral("paintpalette"), host);
    m_change = captionButton(QString(), QString(), host);
    m_delete = captionButton(QStringLiteral("Delete"), QString(), host);
    Theme::setTone(m_delete, Theme::Tone::red);
    connect(m_trim, &QPushButton::clicked, this, [this] { m_controller->insertBefore(StitchCommand::trim); });
    connect(m_color, &QPushButton::clicked, this, [this] { m_controller->insertBefore(StitchCommand::color); });
    // Uses the target stored by the last refresh rather than asking the controller again, so the
    // click performs what the caption offered. The optional is empty while no switch is possible,
    // and must be tested before it is dereferenced.
    connect(m_change, &QPushButton::clicked, this, [this] {
        if (m_changeTarget)
            m_controller->changeSelected(*m_changeTarget);
    });
    // The slot's bool result is dropped, as with the other edits, so an edit the document refuses
    // shows no message here.
    connect(m_delete, &QPushButton::clicked, m_controller, &StitchCommandEditorController::deleteSelected);
    buttons->addWidget(m_trim);
    buttons->addWidget(m_color);
    buttons->addStretch(1);
    buttons->addWidget(m_change);
    buttons->addWidget(m_delete);
    column->addLayout(buttons);

    QLabel* noteLabel = textLabel(QStringLiteral("Trim and color changes are inserted at the previous needle position. Stitch/jump "
                                                 "conversion retains the endpoint. The final End command is protected."),
                                  host, 0.8, QFont::Normal, true);
    noteLabel->setWordWrap(true);
    column->addWidget(noteLabel);
    return host;
}

QWidget* StitchCommandEditor::buildFooter()
{
    auto* host = new QWidget(this);
    QHBoxLayout* row = BoxLayouts::row(host, {24, 18, 24, 18});
    row->addWidget(textLabel(QStringLiteral("Selecting a row highlights its destination and scrubs the preview."), host, 0.9,
                             QFont::Normal, true));
    row->addStretch(1);
    m_done = PushButtons::primary(QStringLiteral("Done"), host);
    // Lets QDialog press Done on Return, while the editing buttons are opted out in captionButton.
    m_done->setAutoDefault(true);
    // Takes the same route as Escape, so both ways of closing give the result code Rejected;
    // callers should not read that as cancelled edits.
    connect(m_done, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(m_done);
    return host;
}

// Returns null when no segment was made for the filter, which refresh checks before using it.
QAbstractButton* StitchCommandEditor::filterButton(NeedleCommandFilter filter) const
{
    return m_filters->button(int(filter));
}

// Rewrites every changing widget from the controller, whatever caused the signal, so no section
// depends on knowing what changed. It can run several times for one action and must stay free of
// calls that alter the controller.
void StitchCommandEditor::refresh()
{
    // The document may be null. The name is then empty and undo and redo are off, while the
    // controller's own getters handle the null case for the rest.
    StitchDocument* doc = m_controller->document();
    m_name->setText(doc ? doc->name() : QString());
    m_undo->setEnabled(doc && doc->canUndo());
    m_redo->setEnabled(doc && doc->canRedo());

    const bool editing = m_controller->isStitchEditing();
    m_outlineNotice->setVisible(!editing);
    m_editingNotice->setVisible(editing);
    m_enable->setEnabled(m_controller->canEnableStitchEditing());

    if (QAbstractButton* chosen = filterButton(m_controller->filter()); chosen && !chosen->isChecked())
        chosen->setChecked(true);
    m_count->setText(m_controller->countText());
    m_listStack->setCurrentWidget(m_controller->filteredCount() > 0 ? static_cast<QWidget*>(m_table) : m_empty);

    m_selectionTitle->setText(m_controller->selectionTitle());
    m_threadBlock->setText(m_controller->threadBlockText());
    const bool canInsert = m_controller->canInsert();
    m_trim->setEnabled(canInsert);
    m_color->setEnabled(canInsert);
    // Stored before the caption is set, since the click handler reads it. A selected stitch offers
    // a jump and a selected jump offers a stitch; for trims, color changes and the end command
    // there is no target, and the button is hidden.
    m_changeTarget = m_controller->changeTarget();
    m_change->setVisible(m_changeTarget.has_value());
    if (m_changeTarget)
        m_change->setText(*m_changeTarget == StitchCommand::jump ? QStringLiteral("Change to jump") : QStringLiteral("Change to stitch"));
    // Visibility follows the kind of command, but enabling also needs an editable plan, so during
    // generation the button stays in place and is only greyed.
    m_change->setEnabled(canInsert && m_changeTarget.has_value());
    m_delete->setEnabled(m_controller->canDelete());
}

// The position is a row of the filtered list, not a command id. The range check skips positions
// the model does not list, and it also makes the narrowing to int harmless, as rowCount is itself
// an int.
void StitchCommandEditor::scrollTo(qsizetype position)
{
    if (position >= 0 && position < m_model->rowCount())
        m_table->scrollTo(m_model->index(int(position), 0), QAbstractItemView::PositionAtCenter);
}
