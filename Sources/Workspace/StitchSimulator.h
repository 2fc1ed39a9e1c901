#pragma once
#include <QPointer>
#include <QTimer>
#include <QFont>
#include <QWidget>

#include "Document/StitchDocument.h"
#include "Workspace/StitchSimulatorController.h"

class QLabel;
class QSlider;
class QToolButton;
class BlockStrip;

// The playback bar under the design canvas: the thread-block strip and the row of
// controls (command editor, block and command steps, play/pause, position slider, speed
// menu, command counter). Ticks only while on screen; leaving the screen stops playback.
class StitchSimulator : public QWidget {
    Q_OBJECT

public:
    // `timer` repeats every 1/30 s; the bar listens to it only while it is shown.
    StitchSimulator(StitchDocument* doc, QTimer* timer, QWidget* parent = nullptr);

    StitchSimulatorController* controller() const { return m_controller; }
    QWidget* strip() const;
    QToolButton* playButton() const { return m_play; }
    QSlider* slider() const { return m_slider; }
    QToolButton* speedMenu() const { return m_speed; }
    QLabel* counter() const { return m_counter; }
    QToolButton* button(const QString& symbol) const;

    static constexpr int sliderSteps = 1000000;

    // The document fields the bar shows: the playback state, position and speed, and the
    // needle commands with the thread blocks and colours the strip draws.
    static constexpr StitchDocument::Fields shownFields{
        StitchDocument::Field::isPlaying,   StitchDocument::Field::stitchProgress, StitchDocument::Field::playbackSpeed,
        StitchDocument::Field::stitches,    StitchDocument::Field::rawStitches,    StitchDocument::Field::rawThreadColors,
        StitchDocument::Field::shapes};

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    StitchSimulatorController* m_controller = nullptr;
    QPointer<QTimer> m_timer;
    QMetaObject::Connection m_tick;
    BlockStrip* m_strip = nullptr;
    bool m_forceStrip = false; // the next refresh repaints the strip whatever it shows
    QToolButton* m_play = nullptr;
    QSlider* m_slider = nullptr;
    QToolButton* m_speed = nullptr;
    QLabel* m_counter = nullptr;
    // The counter's width and the total and font it was measured for: measuring the text is
    // the refresh's largest cost, and the total changes only with the plan.
    QString m_counterTotal;
    QFont m_counterFont;
    int m_counterWidth = 0;
    QList<QToolButton*> m_buttons;
};
