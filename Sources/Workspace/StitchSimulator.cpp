/*
 * Builds the playback bar and keeps it in step with the document. Clicks on the strip, the
 * buttons, the slider and the speed menu go to the controller, which changes the document; the
 * document's field notices then call refresh, which copies the new state back into the widgets.
 * The strip paints from the controller's layout and uses the same layout to find the block under
 * the pointer. The timer drives the controller only between a show and a hide event, and hiding
 * also stops playback.
 */
#include "Workspace/StitchSimulator.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "Document/StitchDocument.h"
#include "Platform/Core/ThreadLegibility.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/Theme.h"

// The coloured row of thread blocks; a click jumps to a block's first command.
class BlockStrip : public QWidget {
public:
    BlockStrip(StitchSimulatorController* controller, QWidget* parent)
        : QWidget(parent)
        , m_controller(controller)
    {
        setObjectName(QStringLiteral("threadBlocks"));
        setFixedHeight(5);
        setMouseTracking(true);
    }

    // Blocks narrower than a pixel still answer over a full pixel, and where such spans overlap
    // the first block wins. For places at 10 and 10.4, both 0.4 wide, x = 10.5 gives the first. A
    // gap gives -1.
    qsizetype blockAt(double x) const
    {
        const auto places = m_controller->layout(width());
        for (qsizetype b = 0; b < places.size(); ++b)
            if (x >= places[b].x && x < places[b].x + std::max(places[b].width, 1.0))
                return b;
        return -1;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const auto places = m_controller->layout(width());
        // Counts the blocks whose first command the position has reached, so blocks from this
        // index on are still to come.
        const qsizetype started = m_controller->startedBlocks();
        const QColor ground = palette().color(QPalette::Window);
        constexpr double edgeWidth = ThreadLegibility::smallPictureEdgeWidth;
        for (qsizetype b = 0; b < places.size(); ++b) {
            const QColor c = m_controller->blockColor(b);
            // A block not sewn yet shows faintly, its edge with it.
            p.setOpacity(b >= started ? 0.28 : 1.0);
            const QRectF place(places[b].x, 0, places[b].width, height());
            // A thread too close to the bar's colour lies on an edge inside its place, so the
            // strip keeps its height.
            const QColor edge = ThreadLegibility::edge(c, ground);
            // A block too narrow to show its rounded corners is a plain bar: a design of
            // thousands of blocks paints as quickly as one of a few.
            if (place.width() < 4) {
                if (edge.isValid())
                    p.fillRect(place, edge);
                // The edge shows only above and below the thread colour: insets at the sides would
                // eat up a bar this narrow.
                p.fillRect(edge.isValid() ? place.adjusted(0, edgeWidth, 0, -edgeWidth) : place, c);
                continue;
            }
            const double inset = edge.isValid() ? edgeWidth : 0;
            QPainterPath face;
            face.addRoundedRect(place.adjusted(inset, inset, -inset, -inset), 2, 2);
            ThreadLegibility::fill(p, face, c, ground, edgeWidth);
        }
    }

public:
    // Repaints when the blocks, their colours or the started ones changed since last asked:
    // an edit that leaves the threads as they were leaves the strip alone.
    void refresh(bool force)
    {
        // Playback inside one block alters neither value, so its ticks cost the strip no repaint.
        const std::pair<quint64, qsizetype> shown{m_controller->stripRevision(), m_controller->startedBlocks()};
        if (!force && shown == m_shown)
            return;
        m_shown = shown;
        update();
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        const qsizetype b = blockAt(event->position().x());
        if (b >= 0)
            m_controller->clickBlock(b);
    }

    bool event(QEvent* event) override
    {
        // The tip depends on the block under the pointer, so it is looked up for each request.
        // Over a gap any tip is hidden, and the base class does not see the event.
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            const qsizetype b = blockAt(help->pos().x());
            if (b >= 0)
                QToolTip::showText(help->globalPos(), m_controller->blockHelp(b), this);
            else
                QToolTip::hideText();
            return true;
        }
        return QWidget::event(event);
    }

private:
    StitchSimulatorController* m_controller;
    // -1 is a count startedBlocks cannot return, so the first refresh repaints without being
    // forced.
    std::pair<quint64, qsizetype> m_shown{0, -1};
};

// The controller comes first, since the strip and the handlers below hold its pointer, and the
// widgets all exist before the closing refresh writes to them.
StitchSimulator::StitchSimulator(StitchDocument* doc, QTimer* timer, QWidget* parent)
    : QWidget(parent)
    , m_controller(new StitchSimulatorController(doc, this))
    , m_timer(timer)
{
    QVBoxLayout* stack = BoxLayouts::column(this, 0, 0);

    QHBoxLayout* stripRow = BoxLayouts::row(nullptr, {16, 10, 16, 0});
    m_strip = new BlockStrip(m_controller, this);
    stripRow->addWidget(m_strip);
    stack->addLayout(stripRow);

    auto* controls = new QWidget(this);
    controls->setFixedHeight(42);
    QHBoxLayout* row = BoxLayouts::row(controls, {16, 0, 16, 0}, 9);
    QFont small = font();
    small.setPointSizeF(8);
    // The symbol doubles as the object name, which is the key that button() searches for.
    const auto addButton = [&](const QString& symbol, const QString& help, auto action) {
        auto* b = new QToolButton(controls);
        b->setAutoRaise(true);
        b->setObjectName(symbol);
        b->setIcon(IconRegistry::icon(symbol));
        b->setIconSize(QSize(14, 14));
        b->setToolTip(help);
        b->setAccessibleName(help);
        // Reached with Tab, pressed with Space; a click leaves the keys where they were, so
        // Space on the canvas still plays.
        b->setFocusPolicy(Qt::TabFocus);
        connect(b, &QToolButton::clicked, this, action);
        row->addWidget(b);
        m_buttons.append(b);
        return b;
    };
    addButton(QStringLiteral("list.number"), QStringLiteral("Inspect and edit needle commands"),
              [this] { m_controller->inspectCommands(); });
    addButton(QStringLiteral("backward.end.fill"), QStringLiteral("Previous thread block"),
              [this] { m_controller->previousBlock(); });
    addButton(QStringLiteral("backward.frame"), QStringLiteral("Previous needle command"),
              [this] { m_controller->stepBackward(); });
    m_play = addButton(QStringLiteral("play.fill"), QStringLiteral("Play / pause (Space)"),
                       [this] { m_controller->playPause(); });
    m_play->setFixedSize(27, 26);
    m_play->setAutoRaise(false);
    {
        QColor tint = Theme::accent();
        m_play->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 6px; background: rgba(%1,%2,%3,31); }")
                                  .arg(tint.red())
                                  .arg(tint.green())
                                  .arg(tint.blue()));
    }
    addButton(QStringLiteral("forward.frame"), QStringLiteral("Next needle command"),
              [this] { m_controller->stepForward(); });
    addButton(QStringLiteral("forward.end.fill"), QStringLiteral("Next thread block"),
              [this] { m_controller->nextBlock(); });

    m_slider = new QSlider(Qt::Horizontal, controls);
    // The integer range stands in for a fraction: value 250,000 scrubs to 0.25.
    m_slider->setRange(0, sliderSteps);
    m_slider->setFocusPolicy(Qt::TabFocus);
    // The arrows scrub by a hundredth of the plan, Page Up and Page Down by a tenth, Home and
    // End to either end; the buttons beside it step single needle commands.
    m_slider->setSingleStep(sliderSteps / 100);
    m_slider->setPageStep(sliderSteps / 10);
    m_slider->setAccessibleName(QStringLiteral("Playback position"));
    m_slider->setMinimumWidth(80);
    connect(m_slider, &QSlider::valueChanged, this,
            [this](int value) { m_controller->scrub(double(value) / double(sliderSteps)); });
    row->addWidget(m_slider, 1);

    m_speed = new QToolButton(controls);
    m_speed->setAutoRaise(true);
    m_speed->setPopupMode(QToolButton::InstantPopup);
    m_speed->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_speed->setFixedWidth(58);
    m_speed->setFont(small);
    m_speed->setFocusPolicy(Qt::TabFocus);
    m_speed->setAccessibleName(QStringLiteral("Playback speed"));
    m_speed->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    // setMenu does not take ownership, so the menu is made a child of the button.
    auto* menu = new QMenu(m_speed);
    for (const auto& choice : StitchSimulatorController::speedChoices()) {
        // Copied for the handler, which runs long after this loop has ended.
        const double speed = choice.speed;
        menu->addAction(choice.title, this, [this, speed] { m_controller->setSpeed(speed); });
    }
    m_speed->setMenu(menu);
    row->addWidget(m_speed);

    m_counter = new QLabel(controls);
    m_counter->setFont(Labels::monospaced(7.5));
    m_counter->setFixedWidth(106);
    m_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_counter->setToolTip(QStringLiteral("Needle commands, including stitches, jumps, trims, and color changes"));
    row->addWidget(m_counter);
    stack->addWidget(controls);

    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    if (doc)
        doc->onFieldsChanged(shownFields, this, [this] { refresh(); });
    // Shows the present state at once; without a document refresh returns early and the bar stays
    // as built.
    refresh();
}

QWidget* StitchSimulator::strip() const { return m_strip; }

// Returns null for an unknown name. The play button answers to "play.fill" or "pause.fill",
// whichever it shows at the time, because refresh renames it.
QToolButton* StitchSimulator::button(const QString& symbol) const
{
    for (QToolButton* b : m_buttons)
        if (b->objectName() == symbol)
            return b;
    return nullptr;
}

// Copies the document's state into the widgets. It runs again and again while playback moves, so
// the icon, the counter width and the strip are touched only when what they show has changed.
void StitchSimulator::refresh()
{
    StitchDocument* doc = m_controller->document();
    if (!doc)
        return;
    const QString playSymbol = doc->isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    if (m_play->objectName() != playSymbol) {
        m_play->setObjectName(playSymbol);
        m_play->setIcon(IconRegistry::icon(playSymbol));
    }
    {
        // setValue would otherwise emit valueChanged, and the handler's scrub would pause playback
        // and write the rounded slider position back as the progress.
        const QSignalBlocker block(m_slider);
        const double progress = std::clamp(doc->stitchProgress(), 0.0, 1.0);
        m_slider->setValue(int(std::lround(progress * sliderSteps)));
    }
    m_speed->setText(m_controller->speedLabel());
    const QString counter = m_controller->counterText();
    m_counter->setText(counter);
    // Wide enough for the total shown twice ("1,000,000 / 1,000,000" with a large design), so
    // the count neither clips nor makes the row jump as playback runs; set only when it changes,
    // as a new width lays the row out again.
    const QString total = counter.section(QStringLiteral(" / "), 1);
    // The text after the separator is the total: "12 / 5,000" yields "5,000", which is measured as
    // "5,000 / 5,000" plus 6 pixels, with 106 as the least width.
    if (m_counterWidth == 0 || total != m_counterTotal || m_counter->font() != m_counterFont) {
        m_counterTotal = total;
        m_counterFont = m_counter->font();
        m_counterWidth =
            std::max(106, m_counter->fontMetrics().horizontalAdvance(total + QStringLiteral(" / ") + total) + 6);
    }
    if (m_counter->minimumWidth() != m_counterWidth)
        m_counter->setFixedWidth(m_counterWidth);
    Theme::setTone(m_counter, Theme::Tone::secondary);
    m_strip->refresh(m_forceStrip);
    // Cleared only after use: the early return above, taken without a document, leaves a forced
    // repaint pending.
    m_forceStrip = false;
}

// A show event can come again without a hide in between, and a second connection would advance
// playback twice per timeout; testing m_tick rules that out.
void StitchSimulator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_timer && !m_tick) {
        m_tick = connect(m_timer, &QTimer::timeout, m_controller, &StitchSimulatorController::tick);
        if (!m_timer->isActive())
            m_timer->start();
    }
}

// The timer is stopped here whoever started it, so anything else listening to it would get no more
// timeouts either. The handle is emptied because showEvent tests it before connecting again.
void StitchSimulator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_tick) {
        disconnect(m_tick);
        m_tick = {};
        if (m_timer)
            m_timer->stop();
    }
    m_controller->stopUnseen();
}

// The background is already filled from the Window role; this adds a one-pixel line along the top.
void StitchSimulator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.12f);
    p.fillRect(QRect(0, 0, width(), 1), line);
}

void StitchSimulator::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) {
        // The strip's thread edges depend on the Window colour, which its revision and started
        // count do not reflect, so a palette change has to force the repaint.
        m_forceStrip = true;
        refresh();
    }
    QWidget::changeEvent(event);
}
