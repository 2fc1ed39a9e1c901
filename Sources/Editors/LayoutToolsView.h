#pragma once
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "Editors/LayoutToolsController.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;
class QVBoxLayout;
class ValueField;

// The "Arrange & build" panel of the inspector's Layout tab: alignment, spacing, mirror and
// quarter turns of the editable selection, combining and separating, centring the design,
// and the collapsible "Repeat grid" and "Build a shape" sections.
class LayoutToolsView : public QWidget {
    Q_OBJECT

public:
    explicit LayoutToolsView(StitchDocument* document, QWidget* parent = nullptr);

    LayoutToolsController* controller() const { return m_controller; }
    // The button whose help text, accessible name or title is `name` (first match).
    QAbstractButton* button(const QString& name) const;
    QLabel* selectionCount() const { return m_count; }
    QLabel* stayInPlaceNote() const { return m_note; }
    QToolButton* repeatToggle() const { return m_repeatToggle; }
    QToolButton* buildToggle() const { return m_buildToggle; }
    QWidget* repeatSection() const { return m_repeatContent; }
    QWidget* buildSection() const { return m_buildContent; }
    QPushButton* repeatButton() const { return m_repeat; }
    QPushButton* addButton() const { return m_add; }
    QComboBox* primitivePicker() const { return m_primitive; }
    QSpinBox* columnsStepper() const { return m_columns; }
    QSpinBox* rowsStepper() const { return m_rows; }
    QSpinBox* sidesStepper() const { return m_sides; }
    // The value field titled `title` ("Width", "Corner radius" …).
    ValueField* valueField(const QString& title) const;

private:
    QWidget* buildAlignmentStrip();
    QWidget* buildRepeatSection();
    QWidget* buildShapeSection();
    QToolButton* sectionToggle(const QString& title);
    // A section that opens under its toggle; returns the layout of its content, whose parent is the section.
    QVBoxLayout* collapsibleSection(const QString& title, void (LayoutToolsController::*setExpanded)(bool), QToolButton*& toggle,
                                    QWidget*& content);
    ValueField* addField(const QString& title, std::function<double()> get, std::function<void(double)> set, QWidget* parent);
    void refresh();

    LayoutToolsController* m_controller = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_note = nullptr;
    QList<QAbstractButton*> m_buttons;
    QList<QAbstractButton*> m_alignButtons;
    QList<QAbstractButton*> m_spacingButtons;
    QList<QAbstractButton*> m_turnButtons;
    QPushButton* m_combine = nullptr;
    QPushButton* m_separate = nullptr;
    QPushButton* m_center = nullptr;
    QToolButton* m_repeatToggle = nullptr;
    QWidget* m_repeatContent = nullptr;
    QSpinBox* m_columns = nullptr;
    QSpinBox* m_rows = nullptr;
    QPushButton* m_repeat = nullptr;
    QToolButton* m_buildToggle = nullptr;
    QWidget* m_buildContent = nullptr;
    QComboBox* m_primitive = nullptr;
    QWidget* m_radiusField = nullptr;
    QWidget* m_thicknessField = nullptr;
    QSpinBox* m_sides = nullptr;
    QPushButton* m_add = nullptr;
    QList<QPointer<ValueField>> m_fields;
};
