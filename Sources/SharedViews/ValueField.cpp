#include "SharedViews/ValueField.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "Platform/UI/AccessibleNames.h"
#include "Platform/UI/Theme.h"

ValueField::ValueField(const QString& title, ValueFieldController::Getter getter, ValueFieldController::Setter setter,
                       const QString& unit, QWidget* parent)
    : QWidget(parent)
    , m_controller(std::move(getter), std::move(setter))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* caption = new QLabel(title, this);
    caption->setTextFormat(Qt::PlainText);
    QFont captionFont = caption->font();
    captionFont.setPointSizeF(8);
    caption->setFont(captionFont);
    Theme::setTone(caption, Theme::Tone::secondary);
    column->addWidget(caption);

    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("valueBox"));
    box->setStyleSheet(QStringLiteral("#valueBox { background: palette(base); border: 1px solid rgba(128,128,128,60); border-radius: 6px; }"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(2);
    m_edit = new QLineEdit(box);
    m_edit->setFrame(false);
    m_edit->setStyleSheet(QStringLiteral("background: transparent;"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(9.5);
    m_edit->setFont(mono);
    m_edit->setMinimumWidth(40);
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);
    m_unit = new QLabel(unit, box);
    QFont unitFont = m_unit->font();
    unitFont.setPointSizeF(7.5);
    m_unit->setFont(unitFont);
    Theme::setTone(m_unit, Theme::Tone::secondary);
    row->addWidget(m_unit);
    column->addWidget(box);
    // The caption above the box names the number a screen reader reads.
    AccessibleNames::caption(caption, m_edit);

    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& text) { m_controller.setText(text); });
    m_controller.refresh();
    showControllerText();
}

void ValueField::setUnit(const QString& unit)
{
    m_unit->setText(unit);
}

void ValueField::setTarget(ValueFieldController::Target target)
{
    m_controller.setTarget(std::move(target));
    showControllerText();
}

void ValueField::showControllerText()
{
    if (m_edit->text() != m_controller.text())
        m_edit->setText(m_controller.text());
}

void ValueField::boundValueMayHaveChanged()
{
    m_controller.boundValueMayHaveChanged();
    showControllerText();
}

void ValueField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_controller.refresh();
    showControllerText();
}

void ValueField::commitFocusedField()
{
    QWidget* focus = QApplication::focusWidget();
    ValueField* found = nullptr;
    for (QWidget* w = focus ? focus->parentWidget() : nullptr; w && !found; w = w->parentWidget())
        found = qobject_cast<ValueField*>(w);
    if (!found || found->m_edit != focus)
        return;
    const QPointer<ValueField> field(found);
    found->m_controller.commitOnFocusLoss();
    // Writing may rebuild the panel that holds the field.
    if (field)
        field->showControllerText();
}

namespace {

bool isUndoOrRedo(QEvent* event)
{
    const auto* key = static_cast<QKeyEvent*>(event);
    return key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo);
}

} // namespace

bool ValueField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::ShortcutOverride) {
            // The line edit claims Undo and Redo for its own text. While the user types they
            // stay the text's; once the typed value is committed (or nothing was typed) they
            // belong to the window: not claimed here, its Undo and Redo act on the document.
            if (isUndoOrRedo(event) && !m_controller.isTyping()) {
                event->ignore();
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Where the window has no Undo to take them (a sheet, or nothing to undo), they
            // still never undo the text of a committed value.
            if (isUndoOrRedo(event) && !m_controller.isTyping())
                return true;
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                m_controller.commitOnReturn();
                showControllerText();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            m_controller.commitOnFocusLoss();
            showControllerText();
        }
    }
    return QWidget::eventFilter(watched, event);
}
