// Direct editing of the needle commands: inspecting one, inserting trims and colour changes,
// switching stitches and jumps, deleting commands, and the thread colour of a colour block.
#include "StitchDocument.h"

#include <algorithm>

#include "Document/NeedleCommandEditing.h"

namespace {

// Edits the needle commands one at a time. Inserting, switching and deleting check their index
// against the reachable commands, build a normalised list with a splice, and pass it to one shared
// step that stores it and then inspects the edited place. A colour change that comes or goes takes
// its palette entry along in the same edit, so blocks and thread colours stay matched. Recolouring
// a block leaves the commands alone and commits the palette by itself.
const QString placeholderThreadColor = QStringLiteral("#A8A8A8");

} // namespace

void StitchDocument::inspectNeedleCommand(qsizetype index)
{
    const ChangeBatch batch(this);
    if (index < 0 || index >= m_stitches.size())
        return;
    // Refused after the first end command.
    if (NeedleCommandEditing::firstEndIndex(m_stitches) < index)
        return;
    setIsPlaying(false);
    setSelectedIDs({});
    setSelectedNode(std::nullopt);
    setSelectedStitch(index);
    setMode(CanvasMode::stitches);
    setShowNeedlePoints(true);
    // Progress includes the inspected command itself: index 4 of 10 gives 5 / 10 = 0.5, and the
    // last one gives 1.0.
    setStitchProgress(double(index + 1) / double(std::max<qsizetype>(m_stitches.size(), 1)));
}

// Stores a candidate edit, already passed through the normalisation (nothing when it failed).
bool StitchDocument::applyNeedleCommandEdit(std::optional<StitchList> commands, qsizetype selecting,
                                            std::optional<QStringList> palette)
{
    if (!commands)
        return false;
    // Read before the list is moved into the edit, because the clamp below still needs it.
    const qsizetype count = commands->size();
    Edit edit(*this);
    edit.setRawStitches(std::move(commands));
    if (palette)
        edit.setRawThreadColors(std::move(*palette));
    edit.select({});
    // The node selection and the inspected command change only once the edit is stored; a failed
    // commit returns before them.
    if (edit.commit() != EditResult::stored)
        return false;
    setSelectedNode(std::nullopt);
    // A deletion can leave the requested index past the end of the shorter list: index 5 with 5
    // commands left becomes 4.
    inspectNeedleCommand(std::clamp<qsizetype>(selecting, 0, count - 1));
    return true;
}

bool StitchDocument::insertNeedleCommand(StitchCommand command, qsizetype before)
{
    const ChangeBatch batch(this);
    if ((command != StitchCommand::trim && command != StitchCommand::color) || m_isGenerating || !m_rawStitches)
        return false;
    const StitchList& raw = *m_rawStitches;
    const qsizetype count = NeedleCommandEditing::reachableCount(raw);
    // The new command goes in front of an existing reachable one, never after the last: with 10
    // reachable commands, 0 to 9 are accepted.
    if (before < 0 || before >= count)
        return false;

    // The command takes the position and colour of the one before it, so it adds no needle travel.
    // At the front there is none to copy, and it sits at the origin with colour 0.
    StitchPoint inserted{0.0, 0.0, command, 0};
    if (before > 0) {
        const StitchPoint& previous = raw[before - 1];
        inserted = StitchPoint{previous.x, previous.y, command, previous.colorIndex};
    }

    std::optional<StitchList> commands = NeedleCommandEditing::normalizedSplice(raw, count, before, 0, &inserted);
    if (!commands)
        return false;
    std::optional<QStringList> palette;
    if (command == StitchCommand::color) {
        // The new block's number, counted on the normalised commands, is where its colour goes.
        palette = threadPalette();
        // With three colours and a new block 1, the placeholder becomes entry 1 and the old
        // entries 1 and 2 move to 2 and 3. A block number past the palette's end is clamped, which
        // appends the colour.
        const std::int64_t block = (*commands)[before].colorIndex;
        palette->insert(qsizetype(std::clamp<std::int64_t>(block, 0, palette->size())), placeholderThreadColor);
    }
    return applyNeedleCommandEdit(std::move(commands), before, std::move(palette));
}

bool StitchDocument::changeNeedleCommand(qsizetype index, StitchCommand to)
{
    const ChangeBatch batch(this);
    if (!NeedleCommandEditing::movesNeedle(to) || m_isGenerating || !m_rawStitches)
        return false;
    const StitchList& raw = *m_rawStitches;
    const qsizetype count = NeedleCommandEditing::reachableCount(raw);
    if (index < 0 || index >= count)
        return false;
    const StitchCommand current = raw[index].command;
    // Both the old and the new kind must move the needle, and asking for the kind already there
    // returns false without an edit.
    if (!NeedleCommandEditing::movesNeedle(current) || current == to)
        return false;
    // The copy keeps position and colour index; only the kind differs. One command is removed and
    // one put in, and no palette is passed, so the thread colours stay.
    StitchPoint changed = raw[index];
    changed.command = to;
    return applyNeedleCommandEdit(NeedleCommandEditing::normalizedSplice(raw, count, index, 1, &changed), index);
}

bool StitchDocument::deleteNeedleCommand(qsizetype index)
{
    const ChangeBatch batch(this);
    if (m_isGenerating || !m_rawStitches)
        return false;
    const StitchList& raw = *m_rawStitches;
    const qsizetype count = NeedleCommandEditing::reachableCount(raw);
    if (index < 0 || index >= count || raw[index].command == StitchCommand::end)
        return false;

    const bool removesColorChange = raw[index].command == StitchCommand::color;
    // The block the removed colour change starts, counted as the normalisation counts it.
    std::int64_t block = 0;
    if (removesColorChange) {
        // Stored colour indices count only in a normalised list. Otherwise the colour changes up
        // to and including this one are counted, so the second one gives block 2.
        if (NeedleCommandEditing::isNormalized(raw))
            block = raw[index].colorIndex; // a normalised colour change carries its block's number
        else
            raw.forEachSpan(0, index + 1, [&block](std::span<const StitchPoint> span, qsizetype) {
                for (const StitchPoint& p : span)
                    block += p.command == StitchCommand::color;
            });
    }

    std::optional<QStringList> palette;
    if (removesColorChange && block >= 0) {
        palette = threadPalette();
        // The stitches after the change join the block before it, so the removed block's own
        // colour goes: of three colours, deleting the change to block 1 keeps entries 0 and 2.
        // Without an entry for the block, the reset leaves the stored colours untouched.
        if (block < palette->size())
            palette->removeAt(qsizetype(block));
        else
            palette.reset();
    }
    return applyNeedleCommandEdit(NeedleCommandEditing::normalizedSplice(raw, count, index, 1, nullptr), index,
                                  std::move(palette));
}

void StitchDocument::setRawThreadColor(const QString& color, qsizetype block)
{
    const ChangeBatch batch(this);
    if (!m_rawStitches)
        return;
    // The whole palette is stored back, not just the changed entry, and a block without an entry
    // is ignored rather than added.
    QStringList palette = threadPalette();
    if (block < 0 || block >= palette.size())
        return;
    palette[block] = color;
    Edit edit(*this);
    edit.setRawThreadColors(std::move(palette));
    edit.commit({EditEnd::markDirty});
}
