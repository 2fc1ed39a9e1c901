#pragma once
#include <QDialog>
#include <QList>
#include <QPainterPath>
#include <QWidget>

#include "Editors/PatchBuilderController.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class ValueField;

// The patch outline preview: the built patch's filled objects (not the placement line) in
// sewing order, fitted with a 22-point margin; only the background without a result.
class PatchBuilderPreview : public QWidget {
    Q_OBJECT

public:
    explicit PatchBuilderPreview(QWidget* parent = nullptr);
    void setResult(const std::optional<PatchBuildResult>& result);
    // The drawn objects, for a look at what the preview holds.
    qsizetype drawnCount() const { return m_paths.size(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_widthMM = 0.0;
    double m_heightMM = 0.0;
    QList<QPainterPath> m_paths;
    QList<QColor> m_colors;
};

// The sheet "Patch builder": a form of patch settings beside a live preview; "Create patch"
// hands the built patch to the completion and closes the sheet.
class PatchBuilderView : public QDialog {
    Q_OBJECT

public:
    PatchBuilderView(QList<EmbroideryShape> artwork, PatchBuilderController::Completion onCreate, QWidget* parent = nullptr);

    PatchBuilderController* controller() const { return m_controller; }
    ValueField* field(const QString& title) const;
    QCheckBox* fitBox() const { return m_fit; }
    QCheckBox* placementBox() const { return m_placement; }
    QLabel* sizeLabel() const { return m_size; }
    QLabel* objectsLabel() const { return m_objects; }
    QLabel* issueLabel() const { return m_issue; }
    QLabel* footerLabel() const { return m_footer; }
    QPushButton* createButton() const { return m_create; }
    PatchBuilderPreview* preview() const { return m_preview; }

private:
    void refresh();
    void create();

    PatchBuilderController* m_controller = nullptr;
    QList<ValueField*> m_fields;
    QList<std::pair<QToolButton*, PatchBuilderController::ColorField>> m_wells;
    QCheckBox* m_fit = nullptr;
    QCheckBox* m_placement = nullptr;
    PatchBuilderPreview* m_preview = nullptr;
    QLabel* m_size = nullptr;
    QLabel* m_objects = nullptr;
    QWidget* m_issueRow = nullptr;
    QLabel* m_issue = nullptr;
    QLabel* m_footer = nullptr;
    QPushButton* m_create = nullptr;
};
