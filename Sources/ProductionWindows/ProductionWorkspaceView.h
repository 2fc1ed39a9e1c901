#pragma once
#include <QDialog>
#include <QMap>
#include <QList>
#include <QMessageBox>
#include <QPointer>

#include "App/SheetWork.h"
#include "ProductionWindows/ProductionWorkspaceController.h"
#include "ProductionWindows/SewOutEntryView.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
namespace ProductionSheetParts {
class LazyCards;
}

// The "Production workspace" sheet of the document window: job details, thread
// assignments and the sew-out log of the active design, edited in a working copy that
// "Save job details" writes back as one undo step and "Cancel" drops.
class ProductionWorkspaceView : public QDialog, public SheetWork {
    Q_OBJECT

public:
    // The document fields the sheet shows: the design's name and, on the thread cards, its
    // thread palette (from the visible shapes, or from the needle commands' colour indices and
    // the raw thread colours of a design held as needle commands).
    static constexpr StitchDocument::Fields shownFields{StitchDocument::Field::name, StitchDocument::Field::shapes,
                                                        StitchDocument::Field::rawStitches, StitchDocument::Field::stitches,
                                                        StitchDocument::Field::rawThreadColors};

    explicit ProductionWorkspaceView(StitchDocument* document, QWidget* parent = nullptr);

    ProductionWorkspaceController* controller() const { return m_controller; }
    QLineEdit* field(ProductionWorkspaceController::TextField field) const { return m_fields.value(field); }
    QPlainTextEdit* notesEditor() const { return m_notes; }
    QComboBox* statusPicker() const { return m_status; }
    QSpinBox* quantityStepper() const { return m_quantity; }
    QToolButton* sectionButton(ProductionWorkspaceController::Section section) const;
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* recordSampleButton() const { return m_recordSample; }
    QLabel* footer() const { return m_footer; }
    QWidget* threadsPage() const { return m_threadsHost; }
    QWidget* samplesPage() const { return m_samplesHost; }
    // The sew-out form while it is shown.
    SewOutEntryView* sampleSheet() const { return m_sampleSheet; }
    // The question about unsaved edits while it is shown.
    QMessageBox* unsavedQuestion() const { return m_question; }

    // Cancel, Escape and the window's close button: edits not yet saved are asked about
    // (Save, Cancel, Discard) before they are dropped.
    void reject() override;
    // Writes the working copy to the design and closes, as "Save job details" does.
    void saveAndClose();
    // Closes and drops the working copy without asking.
    void discardAndClose();

    // Edits of the working copy not saved: Save, Cancel, Discard.
    std::optional<Alert> unappliedWork() const override;
    Outcome settle(const QString& choice) override;
    // Saves the edits into the design.
    void keepForEnding() override;

private:
    QWidget* buildHeader();
    QWidget* buildSectionList();
    QWidget* buildDetails();
    QWidget* buildThreads();
    QWidget* buildSamples();
    QWidget* buildFooter();
    QWidget* row(QList<QWidget*> widgets, int spacing);
    void refresh();
    void rebuildThreadCards();
    QWidget* threadCard(const ProductionWorkspaceController::ThreadCard& card);
    void rebuildSampleCards();
    QWidget* sampleCard(const ProductionWorkspaceController::SewOutCard& card);
    void presentSampleSheet();

    ProductionWorkspaceController* m_controller;
    QMap<ProductionWorkspaceController::TextField, QLineEdit*> m_fields;
    QList<QToolButton*> m_sectionButtons;
    QStackedWidget* m_pages = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    QComboBox* m_status = nullptr;
    QSpinBox* m_quantity = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_footer = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_recordSample = nullptr;
    QWidget* m_threadsHost = nullptr;
    QVBoxLayout* m_threadCards = nullptr;
    ProductionSheetParts::LazyCards* m_threadLazy = nullptr;
    QWidget* m_samplesHost = nullptr;
    QVBoxLayout* m_sampleCards = nullptr;
    ProductionSheetParts::LazyCards* m_sampleLazy = nullptr;
    QString m_shownThreadKey;
    QString m_shownSampleKey;
    QPointer<SewOutEntryView> m_sampleSheet;
    QPointer<QMessageBox> m_question;
};
