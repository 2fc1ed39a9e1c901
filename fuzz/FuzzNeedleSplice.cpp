// An edit of needle commands: the bytes choose a plan of up to three chunks (colour changes at
// the needle and away from it, trims, jumps, now and then a command out of its normalised place)
// and a sequence of splices of every command kind, and each splice's result must be, bit for
// bit, what normalising the whole spliced list gives (or nothing for both).
#include "FuzzSupport.h"

#include "Document/NeedleCommandEditing.h"

#include <bit>
#include <cmath>
#include <limits>

FUZZ_INITIALISE()

namespace {

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool atEnd() const { return m_at >= m_size; }
    std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::uint32_t word() { return std::uint32_t(byte()) | std::uint32_t(byte()) << 8; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

StitchCommand kindOf(std::uint8_t b)
{
    static constexpr StitchCommand kinds[] = {StitchCommand::stitch, StitchCommand::jump, StitchCommand::trim,
                                              StitchCommand::color, StitchCommand::end};
    return kinds[b % 5];
}

bool sameBits(const StitchPoint& a, const StitchPoint& b)
{
    return std::bit_cast<quint64>(a.x) == std::bit_cast<quint64>(b.x) && std::bit_cast<quint64>(a.y) == std::bit_cast<quint64>(b.y)
        && a.command == b.command && a.colorIndex == b.colorIndex;
}

bool sameBits(const StitchList& a, const QList<StitchPoint>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < b.size(); ++i)
        if (!sameBits(a[i], b[i]))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes bytes(data, size);
    const qsizetype n = qsizetype(bytes.word() % 13000);
    const std::uint8_t every = std::uint8_t(bytes.byte() % 64 + 2);
    QList<StitchPoint> plan;
    for (qsizetype i = 0; i < n; ++i) {
        StitchCommand c = StitchCommand::stitch;
        if (i % every == every - 1)
            c = i % 3 == 0 ? StitchCommand::trim : StitchCommand::color;
        else if (i % 7 == 6)
            c = StitchCommand::jump;
        plan << StitchPoint{double(i % 97) * 0.3, std::sin(double(i)) * 20, c, 0};
    }
    std::optional<QList<StitchPoint>> normal = NeedleCommandEditing::normalized(plan);
    if (!normal)
        return 0;
    // A colour change now and then at the needle, as the program's writer leaves them.
    QList<StitchPoint> commands = *normal;
    for (qsizetype i = 1; i < commands.size(); ++i)
        if (commands[i].command == StitchCommand::color && i % 2 == 0) {
            commands[i].x = commands[i - 1].x;
            commands[i].y = commands[i - 1].y;
        }
    StitchList list(commands);
    for (int step = 0; step < 32 && !bytes.atEnd(); ++step) {
        const qsizetype count = NeedleCommandEditing::reachableCount(list);
        if (count == 0)
            break;
        const std::uint8_t how = bytes.byte();
        qsizetype at = qsizetype(bytes.word()) % count;
        if (how & 0x80)
            at = count - 1 - at % 3; // at the end
        const qsizetype removing = (how & 3) == 0 ? 0 : std::min(count - at, qsizetype((how & 3) == 3 ? bytes.word() % 600 : 1));
        std::optional<StitchPoint> inserting;
        if ((how & 3) != 1 || removing == 0) {
            const StitchPoint near = at > 0 ? list[at - 1] : StitchPoint{};
            StitchPoint p{near.x, near.y, kindOf(bytes.byte()), near.colorIndex};
            if (how & 0x10) {
                p.x += (double(bytes.byte()) - 128) / 8;
                p.y += (double(bytes.byte()) - 128) / 8;
            }
            if ((how & 0x60) == 0x60)
                p.y = std::numeric_limits<double>::quiet_NaN();
            inserting = p;
        }
        // A command out of its normalised place: the edit then takes the one-pass way.
        if ((how & 0x0C) == 0x0C) {
            const qsizetype i = qsizetype(bytes.word()) % list.size();
            StitchPoint p = list[i];
            p.x += 1;
            list.replace(i, p);
        }
        QList<StitchPoint> whole = list.toList();
        whole.resize(count);
        whole.remove(at, removing);
        if (inserting)
            whole.insert(at, *inserting);
        const std::optional<QList<StitchPoint>> expected = NeedleCommandEditing::normalized(whole);
        const std::optional<StitchList> result =
            NeedleCommandEditing::normalizedSplice(list, count, at, removing, inserting ? &*inserting : nullptr);
        FUZZ_CHECK(result.has_value() == expected.has_value());
        if (!result)
            continue;
        FUZZ_CHECK(sameBits(*result, *expected));
        FUZZ_CHECK(NeedleCommandEditing::isNormalized(*result));
        list = *result;
    }
    return 0;
}
