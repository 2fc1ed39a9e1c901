#pragma once
#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "Document/StitchDocument.h"

// Playback of a document's needle plan: the timer tick, the controls' actions and what the
// playback bar shows. The position, the running flag and the speed live in the document,
// so the canvas, its keyboard and the needle-command editor act on the same playback.
class StitchSimulatorController : public QObject {
    Q_OBJECT

public:
    // One thread block of the plan: where it starts and which thread it sews.
    struct Block {
        qsizetype start = 0;
        std::int64_t colorIndex = 0;
    };
    // A block's place in the strip, in points from the strip's left edge.
    struct Slot {
        double x = 0.0;
        double width = 0.0;
    };

    static constexpr int ticksPerSecond = 30;
    static constexpr double blockGap = 2.0;
    static constexpr double minimumBlockWidth = 2.0;

    explicit StitchSimulatorController(StitchDocument* document, QObject* parent = nullptr);

    StitchDocument* document() const { return m_document; }

    // ⌊stitchProgress × N⌋ clamped to 0…N.
    qsizetype visibleCount() const;
    // (0, 0), then one block per colour change. Built once per plan.
    const QList<Block>& blocks() const;
    // End of block b: the next block's start, or N.
    qsizetype blockEnd(qsizetype b) const;
    // The blocks laid out across `width` points; they never leave the strip.
    QList<Slot> layout(double width) const;
    QColor blockColor(qsizetype b) const;
    bool blockStarted(qsizetype b) const { return visibleCount() >= blocks().at(b).start; }
    // How many blocks have started at the current position.
    qsizetype startedBlocks() const;
    // Changes whenever the blocks or their colours change: the strip repaints only then, or
    // when the position starts another block.
    quint64 stripRevision() const
    {
        refreshCaches();
        return m_revision;
    }
    QString blockHelp(qsizetype b) const;
    QString counterText() const;
    QString speedLabel() const { return speedLabel(m_document ? m_document->playbackSpeed() : 0.0); }

    static QString speedLabel(double speed);
    struct SpeedChoice {
        QString title;
        double speed;
    };
    static const QList<SpeedChoice>& speedChoices();
    static QList<Slot> layout(const QList<qsizetype>& lengths, qsizetype total, double width);

    // One timer event: advance by speed / 30 commands unless stopped, generating or empty.
    void tick();
    void playPause();
    void clickBlock(qsizetype b);
    // A position written by the slider stops playback and is stored as given.
    void scrub(double progress);
    void setSpeed(double speed);
    void stepBackward() { step(-1); }
    void stepForward() { step(1); }
    void previousBlock();
    void nextBlock();
    void inspectCommands();
    // The bar left the screen: playback never runs unseen.
    void stopUnseen();

private:
    void step(qsizetype delta);
    void refreshCaches() const;

    QPointer<StitchDocument> m_document;
    // What the document assigned since the caches were built: the plan (the blocks follow),
    // what its thread colours come from (the palette follows).
    mutable bool m_built = false;
    mutable bool m_planAssigned = false;
    mutable bool m_colorsAssigned = false;
    mutable QList<Block> m_blocks;
    mutable qsizetype m_blocksTotal = 0; // the plan's length the blocks were laid for
    mutable QList<QColor> m_palette;
    mutable QStringList m_heldPalette; // the thread colours m_palette was made from
    mutable quint64 m_revision = 0;
    // The last layout asked for, kept until the blocks change or another width is asked.
    mutable QList<Slot> m_layout;
    mutable double m_layoutWidth = -1.0;
    mutable quint64 m_layoutRevision = 0;
};
