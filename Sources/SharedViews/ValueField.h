#pragma once
#include <QWidget>

#include "SharedViews/ValueFieldController.h"

class QLabel;
class QLineEdit;

// The numeric entry control of the side panels: a caption above a small box holding the
// number and its unit. It commits on Return and, when the text was edited, on focus loss;
// its owner calls boundValueMayHaveChanged() when the model may have changed.
class ValueField : public QWidget {
    Q_OBJECT

public:
    ValueField(const QString& title, ValueFieldController::Getter getter, ValueFieldController::Setter setter,
               const QString& unit, QWidget* parent = nullptr);

    ValueFieldController& controller() { return m_controller; }
    QLineEdit* lineEdit() const { return m_edit; }
    void setUnit(const QString& unit);
    void boundValueMayHaveChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showControllerText();

    ValueFieldController m_controller;
    QLineEdit* m_edit = nullptr;
    QLabel* m_unit = nullptr;
};
