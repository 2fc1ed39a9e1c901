#pragma once
#include <QDialog>
#include <QList>

#include "Document/StitchDocument.h"
#include "ProductionWindows/BatchSizingController.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ValueField;

// The "Match a collection" sheet: one common outline height for several open designs,
// as large as the preferred height allows while each stays within the width limit.
class BatchSizingView : public QDialog {
    Q_OBJECT

public:
    // The document fields the sheet shows of each open design: its name, its size (the box of
    // its visible outlines, else of its needle commands) and whether it has anything to sew.
    // The store's own changes (designs opened or closed) refresh it too.
    static constexpr StitchDocument::Fields shownFields{StitchDocument::Field::name, StitchDocument::Field::shapes,
                                                        StitchDocument::Field::rawStitches, StitchDocument::Field::stitches};

    explicit BatchSizingView(VantorStore* store, QWidget* parent = nullptr);

    BatchSizingController* controller() const { return m_controller; }
    ValueField* widthField() const { return m_width; }
    ValueField* heightField() const { return m_height; }
    QList<QCheckBox*> designBoxes() const { return m_boxes; }
    QLabel* headline() const { return m_headline; }
    QLabel* refusalNote() const { return m_refusal; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* cancelButton() const { return m_cancel; }
    QList<QLabel*> resultLabels() const { return m_resultLabels; }

private:
    void refresh();
    void rebuildList();
    void rebuildResults();
    void fitHeight();

    BatchSizingController* m_controller;
    ValueField* m_width = nullptr;
    ValueField* m_height = nullptr;
    QScrollArea* m_body = nullptr;
    QScrollArea* m_listScroll = nullptr;
    QVBoxLayout* m_list = nullptr;
    QList<QCheckBox*> m_boxes;
    QList<QLabel*> m_sizeLabels;
    QVBoxLayout* m_results = nullptr;
    QList<QLabel*> m_resultLabels;
    QLabel* m_headline = nullptr;
    QLabel* m_refusal = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_cancel = nullptr;
    QString m_listKey;
    QString m_resultKey;
};
