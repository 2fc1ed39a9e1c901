#pragma once
#include <QWidget>

#include "SharedViews/ValueFieldController.h"

class QLabel;
class QLineEdit;

// The numeric entry control of the side panels: a caption above a small box holding the
// number and its unit. It commits text the user changed on Return and on focus loss. Undo
// and Redo act on the text while the user types, on the window once the value is committed. Its
// owner names what the field is bound to (setTarget) when that can change under the field,
// and calls boundValueMayHaveChanged() when the model may have changed.
class ValueField : public QWidget {
    Q_OBJECT

public:
    ValueField(const QString& title, ValueFieldController::Getter getter, ValueFieldController::Setter setter,
               const QString& unit, QWidget* parent = nullptr);

    ValueFieldController& controller() { return m_controller; }
    QLineEdit* lineEdit() const { return m_edit; }
    void setUnit(const QString& unit);
    // Binds the field to what `target` names; typing for one target never reaches another.
    void setTarget(ValueFieldController::Target target);
    void boundValueMayHaveChanged();
    // Writes what is being typed in the focused field, if any, as leaving the field would,
    // and leaves the focus where it is: a save made while typing keeps the typed value.
    static void commitFocusedField();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showControllerText();

    ValueFieldController m_controller;
    QLineEdit* m_edit = nullptr;
    QLabel* m_unit = nullptr;
};
