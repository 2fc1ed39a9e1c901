#pragma once
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "SharedViews/ValueFieldController.h"

class CreationChoice;
class CreationPopover;
class CreationSheetController;
struct CreationDirection;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class StyleBrowserView;

// The creation sheet's left column: the brief form in three numbered sections (the idea,
// the art direction, the embroidery setup), the brief review, the form's check and the
// generate button. Disabled as a whole while a step runs.
class CreationFormPanel : public QWidget {
    Q_OBJECT

public:
    explicit CreationFormPanel(CreationSheetController* controller, QWidget* parent = nullptr);

    QPlainTextEdit* subjectEditor() const { return m_subject; }
    QLabel* counterLabel() const { return m_counter; }
    QList<QPushButton*> starterButtons() const { return m_starters; }
    QPushButton* styleButton() const { return m_styleButton; }
    StyleBrowserView* styleBrowser() const;
    CreationChoice* compositionChoice() const { return m_composition; }
    CreationChoice* shapeChoice() const { return m_shape; }
    CreationChoice* paletteChoice() const { return m_palette; }
    CreationChoice* detailChoice() const { return m_detail; }
    // The palette's swatches in order (none for a palette without colours).
    QList<QWidget*> swatches() const { return m_swatches; }
    QLineEdit* widthField() const { return m_width; }
    QSpinBox* colorStepper() const { return m_colors; }
    QComboBox* fabricPicker() const { return m_fabric; }
    QToolButton* advancedToggle() const { return m_advancedToggle; }
    QWidget* advancedSection() const { return m_advanced; }
    QLineEdit* letteringField() const { return m_lettering; }
    QLineEdit* avoidField() const { return m_avoid; }
    QCheckBox* boldEdgesToggle() const { return m_boldEdges; }
    QCheckBox* connectedShapesToggle() const { return m_connected; }
    QToolButton* briefToggle() const { return m_briefToggle; }
    QLabel* briefText() const { return m_brief; }
    // The form's failed check in orange; hidden while the form may be sent.
    QLabel* validationLabel() const { return m_validation; }
    QPushButton* generateButton() const { return m_generate; }

    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildForm();
    void commitWidth();
    void syncStyleBrowser();
    void rebuildSwatches();
    // A field, a check box and a disclosure that write straight to the direction or the sheet's state.
    QLineEdit* directionField(const QString& placeholder, QString CreationDirection::*text, QWidget* parent);
    QCheckBox* directionToggle(const QString& title, bool CreationDirection::*flag, QWidget* parent);
    QToolButton* stateDisclosure(const QString& title, bool (CreationSheetController::*shown)() const,
                                 void (CreationSheetController::*setShown)(bool), QWidget* parent);

    QPointer<CreationSheetController> m_controller;
    QPlainTextEdit* m_subject = nullptr;
    QLabel* m_counter = nullptr;
    QList<QPushButton*> m_starters;
    QPushButton* m_styleButton = nullptr;
    QLabel* m_styleSymbol = nullptr;
    QLabel* m_styleName = nullptr;
    QLabel* m_styleDetail = nullptr;
    QPointer<CreationPopover> m_stylePopover;
    StyleBrowserView* m_browser = nullptr;
    CreationChoice* m_composition = nullptr;
    CreationChoice* m_shape = nullptr;
    CreationChoice* m_palette = nullptr;
    CreationChoice* m_detail = nullptr;
    QWidget* m_swatchRow = nullptr;
    QHBoxLayout* m_swatchLayout = nullptr;
    QList<QWidget*> m_swatches;
    QStringList m_swatchColors;
    QLineEdit* m_width = nullptr;
    // The width field's rules: only text the user changed is committed, so leaving the
    // field after Return never writes the rounded text back.
    std::optional<ValueFieldController> m_widthEntry;
    QSpinBox* m_colors = nullptr;
    QComboBox* m_fabric = nullptr;
    QToolButton* m_advancedToggle = nullptr;
    QWidget* m_advanced = nullptr;
    QLineEdit* m_lettering = nullptr;
    QLineEdit* m_avoid = nullptr;
    QCheckBox* m_boldEdges = nullptr;
    QCheckBox* m_connected = nullptr;
    QToolButton* m_briefToggle = nullptr;
    QLabel* m_brief = nullptr;
    QLabel* m_validation = nullptr;
    QPushButton* m_generate = nullptr;
    bool m_refreshing = false;
};
