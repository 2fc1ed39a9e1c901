#pragma once
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "Inspector/ProductionPanelController.h"

class QAbstractButton;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QListView;
class MachineIssuesModel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SheetPresenter;
class StitchDocument;
class ValueField;

// The content of the inspector's "Machine" tab: whether the design fits the hoop, the hoop
// and production setup, the size limits, the plan's statistics and estimates, the density
// map, the findings, the needle-command inspection and the operator notes. It draws its
// controller's state and refreshes on the document's and the controller's change signals.
class ProductionPanel : public QWidget {
    Q_OBJECT

public:
    // The document fields the panel reads itself (the analysis, its progress and the view
    // state come from the controller's signals): the machine settings (hoop, margin, fabric,
    // speed, thresholds, density limits, notes), the hoop and jump travel switches, the needle
    // commands and whether a plan is being generated (centring, the fit card, the badge, the
    // density map's button) and the needle command the inspection list highlights. The size
    // limits follow the document on their own.
    static constexpr StitchDocument::Fields shownFields{
        StitchDocument::Field::machineSettings, StitchDocument::Field::showHoop,     StitchDocument::Field::showJumps,
        StitchDocument::Field::stitches,        StitchDocument::Field::isGenerating, StitchDocument::Field::selectedStitch};

    ProductionPanel(StitchDocument* document, QWidget* parent = nullptr, ProductionPanelController::Analyzer analyzer = {});

    ProductionPanelController& controller() { return *m_controller; }
    // The value field titled `title` (first match), for tests and tools.
    ValueField* valueField(const QString& title) const;
    // The button, checkbox or disclosure titled `title`, for tests and tools.
    QAbstractButton* button(const QString& title) const;
    QComboBox* hoopPicker() const { return m_hoopPicker; }
    QComboBox* fabricPicker() const { return m_fabricPicker; }
    QComboBox* filterPicker() const { return m_filterPicker; }
    QPlainTextEdit* notesEditor() const { return m_notes; }
    // The needle-command inspection list and its rows.
    QListView* issueList() const { return m_issueList; }
    MachineIssuesModel* issueModel() const { return m_issueModel; }
    // Every label text currently visible in the panel, top to bottom, for tests and tools.
    QStringList visibleTexts() const;
    SheetPresenter* densityPresenter() const { return m_density; }

private:
    void refresh();
    void rebuildFindings();
    void rebuildIssues();

    QWidget* header(QWidget* parent);
    QWidget* fitCard(QWidget* parent);
    QWidget* hoopSection(QWidget* parent);
    QWidget* setupSection(QWidget* parent);
    QWidget* statisticsSection(QWidget* parent);
    QWidget* diagnosticsSection(QWidget* parent);
    QWidget* inspectionSection(QWidget* parent);
    QWidget* notesSection(QWidget* parent);
    QWidget* title(const QString& symbol, const QString& text, QWidget* parent);
    // A new section under its title; the section is the layout's widget.
    QVBoxLayout* titledSection(QWidget* parent, const QString& symbol, const QString& text);
    // Controls whose clicks go straight to the controller, kept in the panel's button list.
    QPushButton* addButton(QBoxLayout* into, const QString& symbol, const QString& text, QWidget* parent,
                           void (ProductionPanelController::*action)(), Qt::Alignment alignment = {});
    void addCheckBox(QBoxLayout* into, const QString& text, QWidget* parent, bool (ProductionPanelController::*get)() const,
                     void (ProductionPanelController::*set)(bool));
    QToolButton* addDisclosure(QBoxLayout* into, const QString& text, QWidget* parent, QFont::Weight weight);
    ValueField* addField(QLayout* into, const QString& title, std::function<double()> get, std::function<void(double)> set,
                         const QString& unit, QWidget* parent);

    QPointer<StitchDocument> m_document;
    ProductionPanelController* m_controller = nullptr;
    SheetPresenter* m_density = nullptr;
    QList<std::function<void()>> m_refreshers;
    QList<QPointer<ValueField>> m_fields;
    QList<QAbstractButton*> m_buttons;
    QComboBox* m_hoopPicker = nullptr;
    QComboBox* m_fabricPicker = nullptr;
    QComboBox* m_filterPicker = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    QVBoxLayout* m_findings = nullptr;
    QList<MachineWarning> m_shownFindings;
    bool m_findingsBuilt = false;
    QListView* m_issueList = nullptr;
    MachineIssuesModel* m_issueModel = nullptr;
    QLabel* m_noIssues = nullptr;
    QLabel* m_moreIssues = nullptr;
};
