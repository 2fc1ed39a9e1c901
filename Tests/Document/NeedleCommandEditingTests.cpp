/*
 * Runs single-command edits of a stitch document (insert, delete, change) and checks what each
 * leaves behind. Plans are written as letter strings that commands() turns into stitch points, and
 * a table pairs each starting plan with an edit and its expected outcome. One parameterised test
 * applies the edit, compares commands, palette, selection and undo depth, walks the result as a
 * sewing sequence, then undoes it. Separate tests cover non-finite positions, the cut at the first
 * end, inspection, and refusal in outline form.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Document/NeedleCommandEditing.h"
#include "EditingTestSupport.h"
#include "Support/CaseNames.h"
#include "Support/CommandLetters.h"

using namespace CommandLetters;
using namespace EditingTestSupport;

namespace {

// Stitches and jumps at (i + 1, i + 1); the other commands at the last needle position.
QList<StitchPoint> commands(const std::string& letters)
{
    QList<StitchPoint> out;
    double last = 0;
    std::int64_t block = 0;
    for (size_t i = 0; i < letters.size(); ++i) {
        const StitchCommand c = commandOf(letters[i]);
        // Counted before the point is appended, so a colour change carries the index of the block
        // it opens: "SSCS" gets 0, 0, 1, 1.
        block += c == StitchCommand::color;
        // Trims, colour changes and the end leave the needle where it is: "SSTSE" sits at 1, 2, 2,
        // 4, 4.
        if (c == StitchCommand::stitch || c == StitchCommand::jump)
            last = double(i + 1);
        out.append(StitchPoint{last, last, c, block});
    }
    return out;
}

const QString c0 = QStringLiteral("#100000"), c1 = QStringLiteral("#200000"), c2 = QStringLiteral("#300000");
const QString placeholder = QStringLiteral("#A8A8A8");

// When applied is false the test returns early, so result, palette and selected are not read and
// stay empty.
struct NeedleCase {
    const char* name;
    QList<StitchPoint> initial;
    std::function<bool(StitchDocument&)> edit;
    bool applied;
    std::string result;  // expected commands when applied
    QStringList palette; // expected raw thread colours when applied
    qsizetype selected;
};

void PrintTo(const NeedleCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

// Three colour blocks: S S | C S S | C S, then the end.
const std::string threeBlocks = "SSCSSCSE";

// One stitch and 999 "CS" pairs hold 999 colour changes in 1000 blocks, so inserting one more
// makes the thousandth.
QList<StitchPoint> thousandthColorChange()
{
    std::string s = "S";
    for (int i = 0; i < 999; ++i)
        s += "CS";
    return commands(s + "E");
}

QList<StitchPoint> strayTrim()
{
    // The trim at index 2 starts at the needle, (2, 2), and is moved away. An edit elsewhere in
    // the list must bring it back there.
    QList<StitchPoint> list = commands("SSTSE");
    list[2].x = 50;
    list[2].y = -50;
    return list;
}

// S S | C S E, the colour change at (9, 9) as a DST colour-change record that moves puts it,
// and a trim after it there.
QList<StitchPoint> movingColourChange()
{
    QList<StitchPoint> list = commands("SSCTSE");
    for (const qsizetype i : {2, 3}) {
        list[i].x = 9;
        list[i].y = 9;
    }
    return list;
}

// Indexes count from 0 in the starting letters, and an insert goes before its index. A colour at 4
// in "SSCSSCSE" splits the middle block, so the new block's placeholder lands between c1 and c2.
const NeedleCase needleCases[] = {
    {"TrimBeforeTheFirstCommandSitsAtTheOrigin", commands(threeBlocks),
     [](StitchDocument& d) { return d.insertNeedleCommand(StitchCommand::trim, 0); }, true, "TSSCSSCSE", {c0, c1, c2}, 0},
    {"ColourInsideBlockOneAddsAPlaceholderBlock", commands(threeBlocks),
     [](StitchDocument& d) { return d.insertNeedleCommand(StitchCommand::color, 4); }, true, "SSCSCSCSE",
     {c0, c1, placeholder, c2}, 4},
    {"DeletingTheColourOfBlockTwoMergesItsColourAway", commands(threeBlocks),
     [](StitchDocument& d) { return d.deleteNeedleCommand(5); }, true, "SSCSSSE", {c0, c1}, 5},
    {"DeletingTheLastStitchSelectsTheNewLastCommand", commands(threeBlocks),
     [](StitchDocument& d) { return d.deleteNeedleCommand(6); }, true, "SSCSSCE", {c0, c1, c2}, 6},
    {"DeletingTheEndIsRefused", commands(threeBlocks), [](StitchDocument& d) { return d.deleteNeedleCommand(7); },
     false, {}, {}, 0},
    {"StitchBecomesAJump", commands(threeBlocks),
     [](StitchDocument& d) { return d.changeNeedleCommand(3, StitchCommand::jump); }, true, "SSCJSCSE", {c0, c1, c2}, 3},
    {"TrimCannotBecomeAJump", commands("SSTSE"),
     [](StitchDocument& d) { return d.changeNeedleCommand(2, StitchCommand::jump); }, false, {}, {}, 0},
    {"JumpCannotBecomeAJump", commands("SJSE"),
     [](StitchDocument& d) { return d.changeNeedleCommand(1, StitchCommand::jump); }, false, {}, {}, 0},
    {"CommandsAfterTheEndAreDropped", commands("SSESS"),
     [](StitchDocument& d) { return d.changeNeedleCommand(0, StitchCommand::jump); }, true, "JSE", {c0}, 0},
    {"IndexBeyondTheEndIsRefused", commands("SSESS"), [](StitchDocument& d) { return d.deleteNeedleCommand(3); },
     false, {}, {}, 0},
    {"AListWithoutAnEndGainsOne", commands("SSCS"),
     [](StitchDocument& d) { return d.changeNeedleCommand(0, StitchCommand::jump); }, true, "JSCSE", {c0, c1}, 0},
    {"AStrayTrimMovesToTheNeedle", strayTrim(),
     [](StitchDocument& d) { return d.changeNeedleCommand(0, StitchCommand::jump); }, true, "JSTSE", {c0}, 0},
    {"TheThousandthColourChangeIsRefused", thousandthColorChange(),
     [](StitchDocument& d) { return d.insertNeedleCommand(StitchCommand::color, 1); }, false, {}, {}, 0},
    {"AColourChangeKeepsTheMoveItWasReadWith", movingColourChange(),
     [](StitchDocument& d) { return d.changeNeedleCommand(1, StitchCommand::jump); }, true, "SJCTSE", {c0, c1}, 1},
    {"AColourChangeThatMovesOutlivesTheStitchBeforeIt", movingColourChange(),
     [](StitchDocument& d) { return d.deleteNeedleCommand(1); }, true, "SCTSE", {c0, c1}, 1},
    {"OnlyTrimsAndColoursAreInserted", commands(threeBlocks),
     [](StitchDocument& d) { return d.insertNeedleCommand(StitchCommand::jump, 1); }, false, {}, {}, 0},
};

class NeedleCommandEdits : public ::testing::TestWithParam<NeedleCase> {};

TEST_P(NeedleCommandEdits, Apply)
{
    const NeedleCase& c = GetParam();
    auto doc = stitchDocument(c.initial, {c0, c1, c2});
    // A copy, since the edit changes the document's own list and both the refusal and undo checks
    // need the old one.
    const StitchList before = *doc->rawStitches();

    EXPECT_EQ(c.edit(*doc), c.applied);
    if (!c.applied) {
        // A refused edit must leave no trace: same commands, same colours and no undo step.
        EXPECT_EQ(letters(*doc->rawStitches()), letters(before));
        EXPECT_EQ(doc->rawThreadColors(), (QStringList{c0, c1, c2}));
        EXPECT_FALSE(doc->canUndo());
        return;
    }
    const StitchList& raw = *doc->rawStitches();
    EXPECT_EQ(letters(raw), c.result);
    // Only the leading colours are compared, because the document starts with three even when the
    // plan has fewer blocks. The palette size below checks the number in use.
    EXPECT_EQ(doc->rawThreadColors().mid(0, c.palette.size()), c.palette);
    EXPECT_EQ(doc->threadPalette().size(), c.palette.size());
    EXPECT_EQ(doc->selectedStitch(), c.selected);
    EXPECT_EQ(doc->stitches().size(), raw.size());
    EXPECT_EQ(doc->undoDepthUsed(), 1);

    // The result is a valid sewing sequence: stitches and jumps move the needle, and so does a
    // colour change with a move of its own (the one at (9, 9)), which the edit keeps.
    const auto carriesMove = [](const StitchPoint& p) { return p.command == StitchCommand::color && p.x == 9 && p.y == 9; };
    // The needle starts at the origin in block 0, which is why a trim inserted first must sit at
    // (0, 0).
    double lastX = 0, lastY = 0;
    std::int64_t block = 0;
    for (const StitchPoint& p : raw) {
        block += p.command == StitchCommand::color;
        // Commands that move the needle update it first and so match themselves; the position
        // checks bite on trims, the end and other colour changes.
        if (p.command == StitchCommand::stitch || p.command == StitchCommand::jump || carriesMove(p)) {
            lastX = p.x;
            lastY = p.y;
        }
        EXPECT_EQ(p.x, lastX);
        EXPECT_EQ(p.y, lastY);
        EXPECT_EQ(p.colorIndex, block);
    }
    // The walk alone would accept a colour change pulled back to the stitch before it; equal
    // counts show that its move survived.
    EXPECT_EQ(std::count_if(raw.begin(), raw.end(), carriesMove), std::count_if(c.initial.begin(), c.initial.end(), carriesMove));

    doc->undo();
    EXPECT_EQ(letters(*doc->rawStitches()), letters(before));
    EXPECT_EQ(doc->rawThreadColors(), (QStringList{c0, c1, c2}));
}

INSTANTIATE_TEST_SUITE_P(Document, NeedleCommandEdits, ::testing::ValuesIn(needleCases),
                         CaseNames::byName);

TEST(NeedleCommandEditing, NormalisationRefusesNonFinitePositions)
{
    QList<StitchPoint> list = commands("SSE");
    list[1].y = std::nan("");
    EXPECT_FALSE(NeedleCommandEditing::normalized(list));
    // Finite again, so the end's position is the sole reason left for a refusal.
    list[1].y = 1;
    list[2].x = INFINITY; // an end command off the map is refused too
    EXPECT_FALSE(NeedleCommandEditing::normalized(list));
}

// The first end is kept and the rest dropped. A list without an end comes back as it is, with none
// added.
TEST(NeedleCommandEditing, ReachableStopsAtTheFirstEnd)
{
    EXPECT_EQ(letters(NeedleCommandEditing::reachable(commands("SEJE"))), "SE");
    EXPECT_EQ(letters(NeedleCommandEditing::reachable(commands("SJ"))), "SJ");
}

TEST(NeedleCommandEditing, InspectingShowsTheCommandInTheStitchView)
{
    auto doc = stitchDocument(commands("SSSESS"));
    // Playback is switched on first so that the check below shows inspecting stops it.
    doc->setIsPlaying(true);
    doc->inspectNeedleCommand(1);
    EXPECT_EQ(doc->selectedStitch(), 1);
    EXPECT_FALSE(doc->isPlaying());
    EXPECT_TRUE(doc->showNeedlePoints());
    EXPECT_EQ(doc->mode(), CanvasMode::stitches);
    // Progress includes the inspected command and counts the whole list, even the two stitches
    // after the end: index 1 of 6 gives 2/6.
    EXPECT_DOUBLE_EQ(doc->stitchProgress(), 2.0 / 6.0);

    doc->inspectNeedleCommand(4); // after the end command
    doc->inspectNeedleCommand(-1);
    EXPECT_EQ(doc->selectedStitch(), 1);
}

TEST(NeedleCommandEditing, EditsAreRefusedInOutlineForm)
{
    // The document holds a shape rather than stitches, so each edit must return false and record
    // no undo step.
    auto doc = outlineDocument({square(0, 0, 10)});
    EXPECT_FALSE(doc->insertNeedleCommand(StitchCommand::trim, 0));
    EXPECT_FALSE(doc->deleteNeedleCommand(0));
    EXPECT_FALSE(doc->changeNeedleCommand(0, StitchCommand::jump));
    EXPECT_FALSE(doc->canUndo());
}

} // namespace
