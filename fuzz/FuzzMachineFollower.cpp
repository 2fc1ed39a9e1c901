// The Machine tab's analysis that follows a plan's edits: the bytes choose a plan of up to five
// chunks and a sequence of edits and settings changes (FollowedEdits), and after each one the
// follower's result must equal a fresh analysis of the same plan and settings on every field.
// Now and then a follow the task cancels comes first: it must leave the follower as it was.
#include "FuzzSupport.h"

#include "Engine/MachineAnalysis.h"
#include "Platform/Core/Cancellation.h"
#include "Support/FollowedEdits.h"

FUZZ_INITIALISE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    // Up to five chunks: from four on, an edit of a few commands follows the density grid rather
    // than walking it again.
    const qsizetype commands = qsizetype((data[0] | data[1] << 8) % 4500) + StitchList::chunkSize * ((data[2] >> 2) % 5);
    const bool ended = (data[2] & 1) != 0;
    const bool cancelled = (data[2] & 2) != 0;
    QList<StitchPoint> plan = FollowedEdits::plan(commands);
    if (ended)
        plan << StitchPoint{0, 0, StitchCommand::end, 0};
    FollowedEdits::Session session(plan);
    FUZZ_CHECK(session.followed() == session.fresh());
    FollowedEdits::EditReader reader(data + 3, size - 3);
    for (int step = 0; step < 24; ++step) {
        const std::optional<FollowedEdits::Edit> edit = reader.next(session.plan().size());
        if (!edit)
            break;
        session.apply(*edit);
        if (cancelled && step % 3 == 0) {
            const CancellationToken token;
            token.cancel();
            const Cancellation::Scope scope(token);
            session.followed();
        }
        FUZZ_CHECK(session.followed() == session.fresh());
    }
    return 0;
}
