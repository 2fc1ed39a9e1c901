#pragma once
#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

#include "Engine/StitchDensity.h"
#include "Model/Models.h"

class QPainter;

// Where the density map puts the design: millimetres to map points. The design's box is
// centred, with 16 points plus one millimetre free on the tighter side; y grows downward as
// in design coordinates. A map too small to hold anything, or a box that is not finite, has
// no geometry: nothing is drawn and no click finds a cell.
struct DensityMapGeometry {
    double scale = 0.0; // points per millimetre
    double offsetX = 0.0;
    double offsetY = 0.0;

    static std::optional<DensityMapGeometry> of(const QSizeF& size, const Bounds2D& bounds);
    QRectF cellRect(std::int64_t x, std::int64_t y) const;
    // The cell under a map point; none when it lies outside the representable grid.
    std::optional<std::pair<std::int64_t, std::int64_t>> cellAt(const QPointF& point) const;
};

// The state of the "Stitch density" sheet, without widgets: a snapshot of one analysis's
// density report and limits, the chosen measure and the clicked cell.
class DensityMapController {
public:
    DensityMapController(StitchDensityReport report, Bounds2D bounds, double needleLimit, double threadLimit);

    const StitchDensityReport& report() const { return m_report; }
    const Bounds2D& bounds() const { return m_bounds; }
    double needleLimit() const { return m_needleLimit; }
    double threadLimit() const { return m_threadLimit; }

    bool needles() const { return m_needles; }
    void setNeedles(bool needles) { m_needles = needles; }
    const std::optional<StitchDensityCell>& selected() const { return m_selected; }

    // The cell's measure against its limit under the chosen measure.
    double ratio(const StitchDensityCell& cell) const;
    static bool aboveThreshold(double ratio) { return ratio > 1.0; }
    static double opacity(double ratio);

    // A click at a map point of a map of `size`: selects the first kept cell there, or none.
    void click(const QPointF& point, const QSizeF& size);

    QString peakText() const;
    QString cellText() const;
    // Shown only when the analysis stopped early.
    bool incomplete() const { return !m_report.complete; }
    // Shown only when fewer cells were kept than measured; empty otherwise.
    QString truncationText() const;

    struct Palette {
        QColor background;
        QColor accent;
        QColor above;   // cells above the threshold
        QColor outline; // the selected cell
    };
    // Draws the map into a rectangle of `size` at the painter's origin.
    void paint(QPainter& painter, const QSizeF& size, const Palette& palette) const;

private:
    StitchDensityReport m_report;
    Bounds2D m_bounds;
    double m_needleLimit;
    double m_threadLimit;
    bool m_needles = true;
    std::optional<StitchDensityCell> m_selected;
};
