#pragma once
#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include "App/SheetWork.h"
#include "ProductionWindows/SewOutEntryController.h"

class QButtonGroup;
class QLineEdit;
class QPlainTextEdit;
class QLabel;
class QPushButton;
class QRadioButton;
class ValueField;

// The "Record a sew-out" form over the production workspace: it builds one sew-out record
// and hands it to its presenter's action; it never changes the document itself.
class SewOutEntryView : public QDialog, public SheetWork {
    Q_OBJECT

public:
    SewOutEntryView(const ProductionJob& job, SewOutEntryController::AddAction onAdd, QWidget* parent = nullptr);

    SewOutEntryController& controller() { return m_controller; }
    QLineEdit* revisionField() const { return m_revision; }
    QRadioButton* resultButton(SewOutRecord::Result result) const;
    QLineEdit* operatorField() const { return m_operator; }
    QLineEdit* machineField() const { return m_machine; }
    QLineEdit* materialField() const { return m_material; }
    QLineEdit* stabilizerField() const { return m_stabilizer; }
    ValueField* widthField() const { return m_width; }
    ValueField* heightField() const { return m_height; }
    QPlainTextEdit* notesEditor() const { return m_notes; }
    QPushButton* addButton() const { return m_add; }
    // What the form still needs before "Add record" is enabled.
    QLabel* missingLine() const { return m_missing; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The question asked before what was entered is dropped (while it is shown).
    QMessageBox* closeQuestion() const { return m_question; }

    // "Cancel", Escape and closing the window: with something entered, asks first whether to
    // add it, keep editing or discard it.
    void reject() override;

    std::optional<Alert> unappliedWork() const override;
    Outcome settle(const QString& choice) override;
    // Adds the record when the form can add it as it stands.
    void keepForEnding() override;

private:
    void refresh();

    SewOutEntryController m_controller;
    QLineEdit* m_revision = nullptr;
    QButtonGroup* m_results = nullptr;
    QLineEdit* m_operator = nullptr;
    QLineEdit* m_machine = nullptr;
    QLineEdit* m_material = nullptr;
    QLineEdit* m_stabilizer = nullptr;
    ValueField* m_width = nullptr;
    ValueField* m_height = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    QPushButton* m_add = nullptr;
    QLabel* m_missing = nullptr;
    QPushButton* m_cancel = nullptr;
    QPointer<QMessageBox> m_question;
};
