/*
 * Builds the fixed-size density dialog around one DensityMapController, which holds the report
 * snapshot, the chosen measure and the clicked cell. The canvas keeps only a pointer to that
 * controller, asks it to paint and forwards left clicks to it. A click changes the controller
 * first, then schedules a repaint and emits cellClicked, on which the dialog rewrites its cell
 * line. Switching the measure goes from the button group to the controller and repaints the map
 * alone.
 */
#include "Inspector/DensityMapSheet.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/Theme.h"
#include "Platform/UI/PushButtons.h"
#include "Platform/UI/Segments.h"
#include "SharedViews/SheetHeader.h"

namespace {

using Labels::sized;

} // namespace

DensityMapCanvas::DensityMapCanvas(DensityMapController* controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(200, 150);
    setAccessibleName(QStringLiteral("Density map"));
}

DensityMapController::Palette DensityMapCanvas::mapPalette() const
{
    // The order must follow the fields of Palette: background, accent, above, outline. The colours
    // are looked up at each paint, so a changed widget palette shows at the next repaint.
    return {palette().color(QPalette::Base), Theme::accent(), Theme::orange(), palette().color(QPalette::WindowText)};
}

void DensityMapCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The map is laid out for the widget's current size; mousePressEvent passes the same size, so
    // a click is resolved with the geometry that was drawn.
    m_controller->paint(painter, QSizeF(size()), mapPalette());
}

void DensityMapCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_controller->click(event->position(), QSizeF(size()));
    // update() only schedules the repaint, so cellClicked usually reaches the dialog before the
    // map is redrawn. Both read the selection that click() has already stored.
    update();
    Q_EMIT cellClicked();
}

DensityMapSheet::DensityMapSheet(StitchDensityReport report, Bounds2D bounds, double needleLimit, double threadLimit, QWidget* parent)
    : QDialog(parent)
    , m_controller(std::move(report), bounds, needleLimit, threadLimit)
{
    setWindowTitle(QStringLiteral("Stitch density"));
    setFixedSize(820, 620);
    const QColor secondary = Theme::secondaryText(palette());
    QVBoxLayout* layout = BoxLayouts::column(this, 24, 16);

    const SheetHeader::Parts parts = SheetHeader::build(this, {.title = QStringLiteral("Stitch density"),
                                                               .titleWeight = QFont::DemiBold,
                                                               .titlePoints = 15,
                                                               .subtitle = QStringLiteral("Actual needle commands \u00B7 1 \u00D7 1 mm grid"),
                                                               .subtitlePoints = 9.5,
                                                               .margins = {0, 0, 0, 0}});
    QHBoxLayout* header = parts.row;
    auto* measure = new QWidget(this);
    measure->setAccessibleName(QStringLiteral("Measure"));
    measure->setFixedWidth(310);
    QHBoxLayout* segments = BoxLayouts::row(measure, 0, 0);
    auto* group = new QButtonGroup(measure);
    const QStringList options{QStringLiteral("Needle penetrations"), QStringLiteral("Sewn thread")};
    for (int i = 0; i < options.size(); ++i) {
        auto* b = new QToolButton(measure);
        b->setText(options[i]);
        b->setCheckable(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        Theme::makeSegment(b);
        // The id is the index in `options`: 0 for needle penetrations, 1 for sewn thread. The two
        // button members and the idClicked handler rely on this order.
        group->addButton(b, i);
        segments->addWidget(b);
    }
    m_needlesButton = group->button(0);
    m_threadButton = group->button(1);
    // Matches the controller's initial measure. setChecked() does not emit idClicked, so the
    // handler below, which uses m_map, cannot run before the canvas exists.
    m_needlesButton->setChecked(true);
    Segments::keyboardPicker(group);
    connect(group, &QButtonGroup::idClicked, this, [this](int id) {
        m_controller.setNeedles(id == 0);
        m_map->update();
    });
    header->addWidget(measure, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    m_map = new DensityMapCanvas(&m_controller, this);
    // The only row with a stretch factor: the map takes the height the other rows leave.
    layout->addWidget(m_map, 1);
    connect(m_map, &DensityMapCanvas::cellClicked, this, &DensityMapSheet::refresh);

    auto* legend = new QHBoxLayout;
    legend->setSpacing(5);
    auto* swatch = new QLabel(this);
    // Uses the orange that mapPalette() hands over for cells above the threshold, so the legend
    // matches the map. The device pixel ratio keeps the 12 by 12 swatch sharp on dense screens.
    swatch->setPixmap(IconRegistry::icon(QStringLiteral("square.fill"), Theme::orange()).pixmap(QSize(12, 12), devicePixelRatioF()));
    legend->addWidget(swatch);
    legend->addWidget(Labels::atSize(QStringLiteral("Above review threshold"), this, 8.5, Theme::orange()));
    legend->addStretch(1);
    QLabel* peak = Labels::atSize(m_controller.peakText(), this, 8.5);
    peak->setFont(Labels::monospaced(peak->font().pointSizeF()));
    legend->addWidget(peak);
    layout->addLayout(legend);

    // Starts empty; refresh() at the end of the constructor gives it its text, font and tone.
    m_cellLine = Labels::atSize(QString(), this, 8.5);
    layout->addWidget(m_cellLine);

    QLabel* note = Labels::atSize(QStringLiteral("Includes foundation and tie stitches; excludes jump travel. Hotspots are review prompts, not proof "
                                       "of damage or sew-out quality. Adjust thresholds in Machine \u2192 Inspection thresholds."),
                        this, 8.5, secondary);
    note->setWordWrap(true);
    layout->addWidget(note);
    if (m_controller.incomplete())
        layout->addWidget(Labels::atSize(QStringLiteral("Analysis incomplete: this map must not be treated as a complete density check."), this,
                               9.5, Theme::orange()));
    // An empty text means no cells were left out; the row is then not created, so it leaves no gap
    // in the layout.
    if (const QString truncation = m_controller.truncationText(); !truncation.isEmpty())
        layout->addWidget(Labels::atSize(truncation, this, 8.5));

    auto* footer = new QHBoxLayout;
    footer->addWidget(Labels::atSize(QStringLiteral("Snapshot of the stitch plan when opened"), this, 8.5, secondary));
    footer->addStretch(1);
    auto* done = PushButtons::primary(QStringLiteral("Done"), this);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(done);
    layout->addLayout(footer);
    refresh();
}

// Sets text, font and tone on every call, because a click on an empty place clears the selection
// and the line must then lose the look of a measured cell. With a cell it is monospaced at the
// label's present size, so repeated clicks do not change the size.
void DensityMapSheet::refresh()
{
    const bool selected = m_controller.selected().has_value();
    m_cellLine->setText(m_controller.cellText());
    m_cellLine->setFont(selected ? Labels::monospaced(m_cellLine->font().pointSizeF()) : sized(font(), 8.5));
    Theme::setTone(m_cellLine, selected ? Theme::Tone::primary : Theme::Tone::secondary);
}
