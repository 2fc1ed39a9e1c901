#pragma once
#include <QDialog>
#include <QWidget>

#include "Inspector/DensityMapController.h"

class QAbstractButton;
class QLabel;

// The map of the density sheet: draws the controller's grid and selects the clicked cell.
class DensityMapCanvas : public QWidget {
    Q_OBJECT

public:
    DensityMapCanvas(DensityMapController* controller, QWidget* parent = nullptr);
    DensityMapController::Palette mapPalette() const;

Q_SIGNALS:
    void cellClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    DensityMapController* m_controller;
};

// The modal "Stitch density" sheet of the Machine tab: a snapshot of the analysis's density
// grid, coloured against the review thresholds, with the measurements of a clicked cell.
// It changes nothing in the document; "Done" or Escape closes it.
class DensityMapSheet : public QDialog {
    Q_OBJECT

public:
    DensityMapSheet(StitchDensityReport report, Bounds2D bounds, double needleLimit, double threadLimit, QWidget* parent = nullptr);

    DensityMapController& controller() { return m_controller; }
    DensityMapCanvas* map() const { return m_map; }
    QAbstractButton* measureButton(bool needles) const { return needles ? m_needlesButton : m_threadButton; }
    QLabel* cellLine() const { return m_cellLine; }

private:
    void refresh();

    DensityMapController m_controller;
    DensityMapCanvas* m_map = nullptr;
    QAbstractButton* m_needlesButton = nullptr;
    QAbstractButton* m_threadButton = nullptr;
    QLabel* m_cellLine = nullptr;
};
