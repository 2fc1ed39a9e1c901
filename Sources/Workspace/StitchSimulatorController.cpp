/*
 * Translates between the document's playback progress, a fraction from 0 to 1, and the counts,
 * thread blocks and texts that the playback bar shows. Document signals only mark caches as stale;
 * queries bring the blocks and the palette up to date through refreshCaches, which raises
 * m_revision when either really changed and so outdates the held layout. The actions work the
 * other way and write to the document, grouping related changes in a batch.
 */
#include "Workspace/StitchSimulatorController.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <utility>

#include "Document/ContentMeasures.h"

namespace {

QColor colorOf(const QString& hex)
{
    const ThreadColor::Rgb rgb = ThreadColor::fromHex(hex);
    return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue));
}

} // namespace

StitchSimulatorController::StitchSimulatorController(StitchDocument* document, QObject* parent)
    : QObject(parent)
    , m_document(document)
{
    if (!document)
        return;
    // Marked at each assignment, so a cache asked for between an assignment and its notice
    // is already brought up to date.
    connect(
        document, &StitchDocument::fieldDidChange, this,
        [this](StitchDocument::Field field) {
            using Field = StitchDocument::Field;
            if (field == Field::stitches)
                m_planAssigned = true;
            else if (field == Field::shapes || field == Field::rawStitches || field == Field::rawThreadColors)
                m_colorsAssigned = true;
        },
        Qt::DirectConnection);
}

// Truncates, so a command counts once it is complete: 0.5 of 7 gives 3. The negated test also
// catches NaN, and the comparison with n keeps an oversized value out of the integer cast.
qsizetype StitchSimulatorController::visibleCount() const
{
    if (!m_document)
        return 0;
    const qsizetype n = m_document->stitches().size();
    const double raw = std::trunc(m_document->stitchProgress() * double(n));
    if (!(raw > 0.0))
        return 0;
    return raw >= double(n) ? n : qsizetype(raw);
}

void StitchSimulatorController::refreshCaches() const
{
    if (!m_document)
        return;
    const bool first = !m_built;
    const bool plan = first || std::exchange(m_planAssigned, false);
    const bool colors = first || std::exchange(m_colorsAssigned, false);
    if (!plan && !colors)
        return;
    m_built = true;
    const bool raw = m_document->rawStitches().has_value();
    if (plan) {
        // The document keeps the plan's colour changes: a plan with the same blocks (a command
        // moved) leaves the strip as it is.
        const qsizetype total = m_document->stitches().size();
        const QList<ContentMeasures::ColorChange>& changes = m_document->measures().colorChanges();
        // The first block has no colour change of its own, hence the size plus one. The total is
        // compared too, as it sets the length of the last block.
        bool same = !first && total == m_blocksTotal && m_blocks.size() == changes.size() + 1;
        for (qsizetype k = 0; same && k < changes.size(); ++k)
            same = m_blocks[k + 1].start == changes[k].index && m_blocks[k + 1].colorIndex == changes[k].colorIndex;
        if (!same) {
            m_blocks.clear();
            m_blocks.reserve(changes.size() + 1);
            // Changes at 40 and 90 give blocks starting at 0, 40 and 90; a plan without changes,
            // even an empty one, is a single block.
            m_blocks.append(Block{0, 0});
            for (const ContentMeasures::ColorChange& change : changes)
                m_blocks.append(Block{change.index, change.colorIndex});
            m_blocksTotal = total;
            ++m_revision;
        }
    }
    // An imported plan's palette reaches as far as its highest colour index.
    if (colors || (raw && plan)) {
        const QStringList& palette = m_document->measures().threadPalette();
        // Comparing the hex strings leaves the revision alone when the same palette is assigned
        // again.
        if (first || palette != m_heldPalette) {
            m_palette.clear();
            for (const QString& hex : palette)
                m_palette.append(colorOf(hex));
            m_heldPalette = palette;
            ++m_revision;
        }
    }
}

// A block is started when its start is at or before the visible count: with starts 0, 40 and 90, a
// count of 39 gives 1 and a count of 40 gives 2. The binary search relies on the starts being in
// ascending order.
qsizetype StitchSimulatorController::startedBlocks() const
{
    const QList<Block>& all = blocks();
    const qsizetype visible = visibleCount();
    return std::upper_bound(all.begin(), all.end(), visible, [](qsizetype v, const Block& b) { return v < b.start; })
           - all.begin();
}

const QList<StitchSimulatorController::Block>& StitchSimulatorController::blocks() const
{
    refreshCaches();
    return m_blocks;
}

qsizetype StitchSimulatorController::blockEnd(qsizetype b) const
{
    const QList<Block>& all = blocks();
    if (b + 1 < all.size())
        return all[b + 1].start;
    return m_document ? m_document->stitches().size() : 0;
}

// Shares the width left after the gaps by command count, then raises short blocks to the minimum.
// Were the gap 2 and the minimum below 20, lengths 50, 30 and 20 of a total of 100 in a width of
// 104 would be placed at 0, 52 and 84.
QList<StitchSimulatorController::Slot> StitchSimulatorController::layout(const QList<qsizetype>& lengths, qsizetype total,
                                                                        double width)
{
    const qsizetype count = lengths.size();
    QList<Slot> places;
    if (count == 0)
        return places;
    const double available = std::max(width, 0.0);
    const double share = std::max(available - double(count - 1) * blockGap, 0.0);
    QList<double> widths;
    widths.reserve(count);
    double sum = 0.0;
    for (qsizetype length : lengths) {
        const double w = std::max(share * double(length) / double(std::max<qsizetype>(total, 1)), minimumBlockWidth);
        widths.append(w);
        sum += w;
    }
    // Too many short blocks for the strip: shrink the gaps first, then the blocks, so every
    // block stays inside.
    double gap = blockGap;
    // Were the gap 2, five blocks summing to 96 in a width of 100 would have their gaps squeezed
    // to 1; a sum of 200 gets no gaps and a scale of 0.5. A lone block has no gap to divide by.
    if (sum + double(count - 1) * gap > available) {
        gap = count > 1 ? std::max((available - sum) / double(count - 1), 0.0) : 0.0;
        if (sum > available && sum > 0.0) {
            const double scale = available / sum;
            for (double& w : widths)
                w *= scale;
        }
    }
    double x = 0.0;
    places.reserve(count);
    for (double w : widths) {
        places.append(Slot{x, w});
        x += w + gap;
    }
    return places;
}

QList<StitchSimulatorController::Slot> StitchSimulatorController::layout(double width) const
{
    // This call must stay ahead of the cache test: it may raise m_revision, which the test
    // compares. One layout is held, for the last width asked.
    const QList<Block>& all = blocks();
    if (m_layoutWidth == width && m_layoutRevision == m_revision)
        return m_layout;
    const qsizetype total = m_document ? m_document->stitches().size() : 0;
    QList<qsizetype> lengths;
    lengths.reserve(all.size());
    for (qsizetype b = 0; b < all.size(); ++b)
        lengths.append((b + 1 < all.size() ? all[b + 1].start : total) - all[b].start);
    m_layout = layout(lengths, total, width);
    m_layoutWidth = width;
    m_layoutRevision = m_revision;
    return m_layout;
}

// blocks() also refreshes m_palette, so it comes before the range check. b must be an existing
// block, while a colour index outside the palette gives the fallback.
QColor StitchSimulatorController::blockColor(qsizetype b) const
{
    static const QColor fallback = colorOf(QStringLiteral("#AEB1BD"));
    const std::int64_t index = blocks().at(b).colorIndex;
    if (index < 0 || index >= m_palette.size())
        return fallback;
    return m_palette[qsizetype(index)];
}

QString StitchSimulatorController::blockHelp(qsizetype b) const
{
    return QStringLiteral("Thread block %1 · command %2").arg(b + 1).arg(blocks().at(b).start + 1);
}

QString StitchSimulatorController::counterText() const
{
    const QLocale locale;
    const qsizetype n = m_document ? m_document->stitches().size() : 0;
    // The bar's refresh splits this text at " / " to measure the total, so the separator has to
    // match there.
    return locale.toString(qlonglong(visibleCount())) + QStringLiteral(" / ") + locale.toString(qlonglong(n));
}

// The limits 200 and 1000 themselves are Normal, and the offered choices 120, 600 and 2,400 get
// one label each.
QString StitchSimulatorController::speedLabel(double speed)
{
    if (speed < 200)
        return QStringLiteral("Slow");
    if (speed > 1000)
        return QStringLiteral("Fast");
    return QStringLiteral("Normal");
}

const QList<StitchSimulatorController::SpeedChoice>& StitchSimulatorController::speedChoices()
{
    static const QList<SpeedChoice> choices{
        {QStringLiteral("Slow · 120 commands/s"), 120},
        {QStringLiteral("Normal · 600 commands/s"), 600},
        {QStringLiteral("Fast · 2,400 commands/s"), 2400},
    };
    return choices;
}

void StitchSimulatorController::tick()
{
    if (!m_document || !m_document->isPlaying() || m_document->isGenerating())
        return;
    const qsizetype n = m_document->stitches().size();
    if (n == 0)
        return;
    // At 30 ticks a second a speed of 600 adds 20 commands, or 0.02 of a plan of 1,000. Progress
    // is a fraction, so parts of a command add up across ticks, and the cap makes the end exactly
    // 1.
    const double next =
        std::min(m_document->stitchProgress() + m_document->playbackSpeed() / double(ticksPerSecond) / double(n), 1.0);
    const StitchDocument::ChangeBatch batch(m_document);
    m_document->setStitchProgress(next);
    if (next >= 1.0)
        m_document->setIsPlaying(false);
}

void StitchSimulatorController::playPause()
{
    if (!m_document)
        return;
    const StitchDocument::ChangeBatch batch(m_document);
    // From the end, the next tick would stop playback again at once, so it starts over from 0.
    if (m_document->stitchProgress() >= 1.0)
        m_document->setStitchProgress(0.0);
    m_document->setIsPlaying(!m_document->isPlaying());
}

void StitchSimulatorController::clickBlock(qsizetype b)
{
    if (!m_document || b < 0 || b >= blocks().size())
        return;
    const qsizetype start = blocks().at(b).start;
    const StitchDocument::ChangeBatch batch(m_document);
    m_document->setIsPlaying(false);
    m_document->setStitchProgress(double(start) / double(std::max<qsizetype>(m_document->stitches().size(), 1)));
}

void StitchSimulatorController::scrub(double progress)
{
    if (!m_document)
        return;
    const StitchDocument::ChangeBatch batch(m_document);
    // Paused, or the next tick would move on from the position being set.
    m_document->setIsPlaying(false);
    m_document->setStitchProgress(progress);
}

void StitchSimulatorController::setSpeed(double speed)
{
    if (m_document)
        m_document->setPlaybackSpeed(speed);
}

void StitchSimulatorController::step(qsizetype delta)
{
    if (m_document)
        m_document->stepPlayback(delta);
}

void StitchSimulatorController::previousBlock()
{
    if (m_document)
        m_document->jumpPlayback(false);
}

void StitchSimulatorController::nextBlock()
{
    if (m_document)
        m_document->jumpPlayback(true);
}

void StitchSimulatorController::inspectCommands()
{
    if (m_document)
        m_document->setShowCommandEditor(true);
}

// Called when the bar is hidden: with no ticks left to move it, the document would otherwise go on
// saying that it is playing.
void StitchSimulatorController::stopUnseen()
{
    if (m_document && m_document->isPlaying())
        m_document->setIsPlaying(false);
}
