/*
 * Declares a dialog that ties one controller to the widgets that edit and preview its lettering.
 * The public accessors hand out the dialog's own controls, while updating the display and
 * committing are private steps. The members at the end record what was last shown, next to the
 * widgets themselves.
 */
#pragma once
#include <QDialog>
#include <QList>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <utility>

#include "Editors/LetteringPreviewCanvas.h"
#include "Editors/LetteringToolsController.h"
#include "Generators/LetteringGeometry.h"

// Only pointers to these classes appear below, so declaring them is enough here; a source file
// that calls into one must include its full header.
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QToolButton;
class ValueField;

// The lettering sheet: types text into glyph outlines in an installed font, previews them
// and adds them to the document or rebuilds the selected lettering group.
class LetteringToolsView : public QDialog {
    Q_OBJECT

public:
    // Omitting `fonts` evaluates LetteringFonts::installed() anew at that call. Passing another
    // set means giving `parent` too, even as nullptr.
    LetteringToolsView(StitchDocument* document, QWidget* parent = nullptr,
                       LetteringFonts fonts = LetteringFonts::installed());

    // These are const but return non-const pointers, so a holder of a const view can still change
    // the controls.
    LetteringToolsController* controller() const { return m_controller; }
    QPlainTextEdit* textEditor() const { return m_text; }
    QLineEdit* familySearchField() const { return m_search; }
    QComboBox* familyPicker() const { return m_familyPicker; }
    QComboBox* stylePicker() const { return m_stylePicker; }
    QSlider* curveSlider() const { return m_curve; }
    QLabel* curveNote() const { return m_curveNote; }
    QLabel* fontNote() const { return m_fontNote; }
    QLabel* textNote() const { return m_textNote; }
    QPushButton* addAsNewButton() const { return m_addAsNew; }
    QPushButton* commitButton() const { return m_commit; }
    QLabel* characterCount() const { return m_count; }
    LetteringPreviewCanvas* previewCanvas() const { return m_canvas; }

private:
    void refresh();
    // The glyph count and size under the preview, shown with the preview they describe.
    void showPreviewInfo();
    void commit();
    void addAsNew();

    LetteringToolsController* m_controller = nullptr;
    QLabel* m_title = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QLabel* m_textNote = nullptr;
    QLineEdit* m_search = nullptr;
    QComboBox* m_familyPicker = nullptr;
    QComboBox* m_stylePicker = nullptr;
    QList<ValueField*> m_fields;
    QLabel* m_curveValue = nullptr;
    QSlider* m_curve = nullptr;
    QLabel* m_curveNote = nullptr;
    QLabel* m_fontNote = nullptr;
    QToolButton* m_thread = nullptr;
    QButtonGroup* m_stitch = nullptr;
    LetteringPreviewCanvas* m_canvas = nullptr;
    QLabel* m_glyphs = nullptr;
    QLabel* m_size = nullptr;
    QWidget* m_editingRow = nullptr;
    QLabel* m_editingIcon = nullptr;
    QLabel* m_editingText = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_addAsNew = nullptr;
    QPushButton* m_commit = nullptr;
    // Having no value differs from holding an empty string, so a comparison with an empty string
    // still finds a difference before the first value is stored.
    std::optional<QString> m_threadShown;
    QStringList m_shownFamilies;
    QString m_shownStyleFamily;
    bool m_stylesShown = false;
};
