/*
 * Builds the dialog for recording a sew-out and keeps its widgets and the controller in step.
 * Edits flow one way, from each widget's signal into a controller field, and refresh() brings the
 * controller's verdict back to the add button and the line beside it. Closing runs through
 * reject(), which may put a question first; settle() then carries out the answer. The dialog is
 * accepted only after the controller's add() has returned true.
 */
#include "ProductionWindows/SewOutEntryView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "SharedViews/ValueField.h"
#include "ProductionWindows/ProductionSheetParts.h"
#include "SharedViews/SheetHeader.h"
#include "SharedViews/SheetQuestion.h"
#include "Platform/UI/AccessibleNames.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/PushButtons.h"

using namespace ProductionSheetParts;

namespace {

// The starting text goes in through the constructor, before a caller connects anything, so filling
// a field never counts as an edit.
QLineEdit* textField(const QString& placeholder, const QString& text, QWidget* parent)
{
    auto* edit = new QLineEdit(text, parent);
    AccessibleNames::fieldTitle(edit, placeholder);
    return edit;
}

} // namespace

SewOutEntryView::SewOutEntryView(const ProductionJob& job, SewOutEntryController::AddAction onAdd, QWidget* parent)
    : QDialog(parent)
    , m_controller(job, std::move(onAdd))
{
    setWindowTitle(QStringLiteral("Record a sew-out"));
    setFixedWidth(570);
    // Must run before the widgets are built: the setup fields and the result buttons take their
    // starting state from the controller once, here in the constructor.
    m_controller.appear();

    QVBoxLayout* column = BoxLayouts::column(this, 24, 16);
    column->addLayout(SheetHeader::build(this, {.title = QStringLiteral("Record a sew-out"),
                                                .titleScale = 1.6,
                                                .titleWeight = QFont::DemiBold,
                                                .withSubtitle = false,
                                                .margins = {0, 0, 0, 0}})
                          .row);

    m_revision = textField(QStringLiteral("Revision label or export manifest revision"), QString(), this);
    // textEdited fires for the user's typing but not for setText(), so text set by code does not
    // reach the controller. The revision is one of the two fields canAdd() looks at, hence the
    // refresh().
    connect(m_revision, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_controller.revision = text;
        refresh();
    });
    column->addWidget(m_revision);

    auto* resultRow = new QHBoxLayout;
    resultRow->setSpacing(12);
    resultRow->addWidget(Labels::label(QStringLiteral("Result"), this, ProductionSheetParts::textFont(this, TextStyle::body)));
    m_results = new QButtonGroup(this);
    m_results->setExclusive(true);
    for (const SewOutRecord::Result r : allSewOutResults()) {
        auto* button = new QRadioButton(rawValue(r), this);
        button->setChecked(r == m_controller.result);
        // The enum value serves as the button's id; the idClicked handler casts it back and
        // resultButton() looks buttons up by it.
        m_results->addButton(button, int(r));
        resultRow->addWidget(button);
    }
    resultRow->addStretch();
    // idClicked comes from a click, not from setChecked(), so checking the starting button above
    // writes nothing back. The result has no part in canAdd(), so no refresh() is needed.
    connect(m_results, &QButtonGroup::idClicked, this, [this](int id) { m_controller.result = SewOutRecord::Result(id); });
    column->addLayout(resultRow);

    // Puts two fields side by side at equal stretch, so they share the row's width evenly.
    const auto pair = [column](QLineEdit* a, QLineEdit* b) {
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        line->addWidget(a, 1);
        line->addWidget(b, 1);
        column->addLayout(line);
    };
    m_operator = textField(QStringLiteral("Operator"), m_controller.operatorName, this);
    m_machine = textField(QStringLiteral("Machine"), m_controller.machine, this);
    m_material = textField(QStringLiteral("Material"), m_controller.material, this);
    m_stabilizer = textField(QStringLiteral("Stabilizer"), m_controller.stabilizer, this);
    // These four write straight to the controller without refresh(): the setup fields may be empty
    // and do not decide whether the record can be added. They do count in hasEntries().
    connect(m_operator, &QLineEdit::textEdited, this, [this](const QString& t) { m_controller.operatorName = t; });
    connect(m_machine, &QLineEdit::textEdited, this, [this](const QString& t) { m_controller.machine = t; });
    connect(m_material, &QLineEdit::textEdited, this, [this](const QString& t) { m_controller.material = t; });
    connect(m_stabilizer, &QLineEdit::textEdited, this, [this](const QString& t) { m_controller.stabilizer = t; });
    pair(m_operator, m_machine);
    pair(m_material, m_stabilizer);

    auto* measures = new QHBoxLayout;
    measures->setSpacing(12);
    // The field gets a getter and a setter instead of a copy, so the controller's width stays the
    // one stored value. A zero left here ends up as no measurement in the record.
    m_width = new ValueField(
        QStringLiteral("Measured width"), [this] { return m_controller.width; }, [this](double v) { m_controller.width = v; },
        QStringLiteral("mm"), this);
    m_height = new ValueField(
        QStringLiteral("Measured height"), [this] { return m_controller.height; }, [this](double v) { m_controller.height = v; },
        QStringLiteral("mm"), this);
    measures->addWidget(m_width, 1);
    measures->addWidget(m_height, 1);
    column->addLayout(measures);
    column->addWidget(Labels::label(QStringLiteral("Leave measurements at zero if not measured."), this, ProductionSheetParts::textFont(this, TextStyle::caption), Theme::Tone::secondary));

    column->addWidget(Labels::label(QStringLiteral("Sample observations"), this, ProductionSheetParts::textFont(this, TextStyle::captionMedium)));
    auto* frame = new Card(this, 8, Qt::transparent);
    frame->setObjectName(QStringLiteral("observationsFrame"));
    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(0.1f);
    // The selector by object name keeps the border on the frame itself; a bare rule would also
    // apply to the editor inside it. HexArgb is needed to carry the outline's alpha of 0.1, which
    // the default colour name leaves out.
    frame->setStyleSheet(QStringLiteral("#observationsFrame { border: 1px solid %1; border-radius: 8px; }").arg(outline.name(QColor::HexArgb)));
    QVBoxLayout* frameLayout = BoxLayouts::column(frame, {6, 6, 6, 6});
    m_notes = new QPlainTextEdit(frame);
    m_notes->setAccessibleName(QStringLiteral("Sample observations"));
    m_notes->setFrameShape(QFrame::NoFrame);
    m_notes->setFixedHeight(100);
    // Tab moves on to the next control, as in every field; the observations hold no tabs.
    m_notes->setTabChangesFocus(true);
    // Unlike textEdited above, textChanged also fires when code sets the text, so notes set by a
    // program reach the controller too. The notes are the other field canAdd() looks at.
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        m_controller.notes = m_notes->toPlainText();
        refresh();
    });
    frameLayout->addWidget(m_notes);
    column->addWidget(frame);

    auto* hint = Labels::label(QStringLiteral("Use the revision from the export manifest to identify the exact file that was sewn."), this, ProductionSheetParts::textFont(this, TextStyle::caption), Theme::Tone::secondary);
    hint->setWordWrap(true);
    column->addWidget(hint);

    auto* buttons = new QHBoxLayout;
    m_missing = Labels::label(QString(), this, ProductionSheetParts::textFont(this, TextStyle::caption), Theme::Tone::secondary);
    m_missing->setWordWrap(true);
    buttons->addWidget(m_missing, 1);
    m_cancel = PushButtons::cancel(this, this);
    buttons->addWidget(m_cancel);
    m_add = PushButtons::primary(QStringLiteral("Add record"), this);
    // The dialog stays open with its entries intact when add() returns false.
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (m_controller.add())
            accept();
    });
    buttons->addWidget(m_add);
    column->addLayout(buttons);

    // Has to come after m_add and m_missing exist, since refresh() uses both. It also sets the
    // starting state: with revision and notes empty, the button is disabled and the line asks for
    // both.
    refresh();
    adjustSize();
}

// Gives null when no button has this result's id, as button() then finds nothing and the cast
// passes null on.
QRadioButton* SewOutEntryView::resultButton(SewOutRecord::Result result) const
{
    return qobject_cast<QRadioButton*>(m_results->button(int(result)));
}

void SewOutEntryView::reject()
{
    // Closes directly only when askAboutWork() returns false; otherwise the dialog stays open and
    // the closing is left to settle().
    if (!SheetQuestion::askAboutWork(this, *this, m_question, windowTitle()))
        QDialog::reject();
}

// An empty optional means that closing loses nothing. Setup fields still equal to the job's do not
// count as work.
std::optional<Alert> SewOutEntryView::unappliedWork() const
{
    if (!m_controller.hasEntries())
        return std::nullopt;
    return m_controller.unaddedEntriesAlert();
}

SheetWork::Outcome SewOutEntryView::settle(const QString& choice)
{
    SheetQuestion::withdraw(m_question);
    if (choice == QLatin1String("Discard")) {
        // Calls the base class because this class's own reject() would find the same entries still
        // in the form and ask again.
        QDialog::reject();
        return Outcome::dropped;
    }
    // The choice is tested first, so add() runs for no other answer. "Cancel", or an add() that
    // returns false, falls through to kept and leaves the form open.
    if (choice == QLatin1String("Add record") && m_controller.add()) {
        accept();
        return Outcome::applied;
    }
    return Outcome::kept;
}

// Asks nothing. A form that lacks its revision or notes is neither added nor closed, and its
// entries stay.
void SewOutEntryView::keepForEnding()
{
    if (m_controller.add())
        accept();
}

// Call this after each change to the revision or the notes. Both lines rest on the same two
// fields, so the button is enabled exactly when the text beside it is empty.
void SewOutEntryView::refresh()
{
    m_add->setEnabled(m_controller.canAdd());
    m_missing->setText(m_controller.missingText());
}
