/*
 * Declares a widget that keeps no correction state itself: what it shows is read from the
 * controller on each refresh, and the accessors hand out the child widgets that show it. The
 * children belong to the widget, so the returned pointers are valid only as long as it lives.
 */
#pragma once
#include <QWidget>

class ExportCorrectionController;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;

// The controls of the correction box: start and stop, the fitting choice, the proposal's
// figures and notes with "Apply corrections", and the status line.
class ExportCorrectionBox : public QWidget {
    Q_OBJECT

public:
    ExportCorrectionBox(ExportCorrectionController* controller, QWidget* parent = nullptr);

    QPushButton* startButton() const { return m_start; }
    QPushButton* stopButton() const { return m_stop; }
    QProgressBar* spinner() const { return m_spinner; }
    QCheckBox* fitBox() const { return m_fit; }
    QWidget* proposalPanel() const { return m_proposal; }
    QLabel* trimsLabel() const { return m_trims; }
    QLabel* shortStitchesLabel() const { return m_short; }
    QLabel* notesLabel() const { return m_notes; }
    QPushButton* applyButton() const { return m_apply; }
    QLabel* messageLabel() const { return m_message; }

private:
    void refresh();

    // Handed in and not owned. It must not be null, and after construction it is read only in
    // answer to its own signal.
    ExportCorrectionController* m_controller;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QProgressBar* m_spinner = nullptr;
    QCheckBox* m_fit = nullptr;
    QWidget* m_proposal = nullptr;
    QLabel* m_trims = nullptr;
    QLabel* m_short = nullptr;
    // Scrolls the notes label once its text is taller than the limit.
    QScrollArea* m_notesArea = nullptr;
    QLabel* m_notes = nullptr;
    QPushButton* m_apply = nullptr;
    QLabel* m_message = nullptr;
};
