#include "Engine/DST.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Engine/DSTRecord.h"
#include "Engine/StitchBufferReserve.h"

namespace EmbroideryEngine {

QString EngineError::description(Case errorCase)
{
    switch (errorCase) {
    case Case::noStitches:
        return QStringLiteral("There are no stitches to export.");
    case Case::invalidCoordinate:
        return QStringLiteral("A stitch contains an invalid coordinate.");
    case Case::oversizedDesign:
        return QStringLiteral("The design exceeds the DST header size limit.");
    case Case::invalidDST:
        return QStringLiteral("This file is not a complete Tajima DST design.");
    case Case::unsupportedSequin:
        return QStringLiteral("Sequin DST commands are not supported.");
    case Case::tooManyCommands:
        return QStringLiteral("This DST file has more than 1,000,000 needle commands. "
                              "Split the design into smaller files and open each one.");
    case Case::coordinateOutOfRange:
        return QStringLiteral("This DST file moves the needle more than 100,000 mm from the hoop center. "
                              "Check the file, or export it again from the machine software.");
    case Case::tooManyColorChanges:
        return QStringLiteral("This DST file has more than 999 color changes. "
                              "Reduce the thread changes and export the design again.");
    }
    return {};
}

namespace {

constexpr int kHeaderBytes = 512;
constexpr int kMaxStep = 121;               // largest displacement of one record, units
constexpr qsizetype kMaxRecords = 9'999'999; // End included; keeps ST within 7 digits
constexpr double kCoordinateLimitMM = 9999.0;

// The three record bytes (as b0 | b1 << 8 | b2 << 16) that one axis value sets, for every
// value -121 ... +121: its balanced-ternary digits, largest weight first.
struct AxisTables {
    std::array<std::uint32_t, 2 * kMaxStep + 1> x{};
    std::array<std::uint32_t, 2 * kMaxStep + 1> y{};
};

constexpr std::uint32_t axisBits(int r, bool yAxis)
{
    std::uint32_t bits = 0;
    for (const DSTRecord::Component& c : DSTRecord::components) {
        const int half = (c.weight - 1) / 2;
        const int plus = yAxis ? c.yPlus : c.xPlus;
        const int minus = yAxis ? c.yMinus : c.xMinus;
        if (r > half) {
            bits |= std::uint32_t(1) << (c.byte * 8 + plus);
            r -= c.weight;
        } else if (r < -half) {
            bits |= std::uint32_t(1) << (c.byte * 8 + minus);
            r += c.weight;
        }
    }
    return bits;
}

constexpr AxisTables makeAxisTables()
{
    AxisTables t;
    for (int r = -kMaxStep; r <= kMaxStep; ++r) {
        t.x[std::size_t(r + kMaxStep)] = axisBits(r, false);
        t.y[std::size_t(r + kMaxStep)] = axisBits(r, true);
    }
    return t;
}
constexpr AxisTables kAxis = makeAxisTables();

// Nearest integer, halves away from zero, exact for |v| < 2^52: v minus its truncation is
// computed without rounding, so the comparison with one half is exact.
inline std::int32_t roundHalfAway(double v)
{
    const auto whole = static_cast<std::int64_t>(v);
    const double fraction = v - static_cast<double>(whole);
    // Branch-free: the fractions of real plans are unpredictable.
    return static_cast<std::int32_t>(whole + std::int64_t(fraction >= 0.5) - std::int64_t(fraction <= -0.5));
}

constexpr std::uint32_t kStitchBase = 0x03u << 16;
constexpr std::uint32_t kJumpBase = 0x83u << 16;
constexpr std::uint32_t kColorRecord = 0xC3u << 16;

// The bits of one movement record; dx is plan X, dy plan y (DST Y is -dy).
inline std::uint32_t recordBits(int dx, int dy, std::uint32_t base)
{
    return base | kAxis.x[std::size_t(dx + kMaxStep)] | kAxis.y[std::size_t(kMaxStep - dy)];
}

// Needle position and the extents of every position reached; plan orientation, units.
struct Needle {
    int x = 0;
    int y = 0;
    int maxX = 0, minX = 0, maxY = 0, minY = 0;

    void moveTo(int nx, int ny)
    {
        x = nx;
        y = ny;
        maxX = std::max(maxX, x);
        minX = std::min(minX, x);
        maxY = std::max(maxY, y);
        minY = std::min(minY, y);
    }
};

// Stores one record. On little-endian machines as one 4-byte word whose fourth byte lands in
// the next record's slot (the buffer keeps a spare byte at its end).
inline char* putRecord(char* out, std::uint32_t bits)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &bits, 4);
    } else {
        out[0] = char(bits & 0xFF);
        out[1] = char((bits >> 8) & 0xFF);
        out[2] = char(bits >> 16);
    }
    return out + 3;
}

// The bytes of the file under construction. Records are written through a raw pointer after
// the header's 512 bytes, which are filled in last. The writer keeps its pointer and limit in
// local variables (so byte stores cannot alias its needle state) and calls room() only when
// the limit is reached.
class RecordBuffer {
public:
    // Allocations are exact (resize alone would add growth room), so a file sized right keeps
    // no slack and only one that grew or was cut early is shrunk at the end.
    explicit RecordBuffer(qsizetype expectedRecords)
        : m_bytes(kHeaderBytes + 3 * std::clamp<qsizetype>(expectedRecords, 16, kMaxRecords) + 1, Qt::Uninitialized)
    {
    }

    char* begin() { return m_bytes.data() + kHeaderBytes; }

    // A record may be stored at out while out < limit(): the spare byte stays in the buffer,
    // and the record count stays within what the header can count with the End.
    char* limit()
    {
        char* records = m_bytes.data() + kHeaderBytes;
        return std::min(m_bytes.data() + m_bytes.size() - 3, records + 3 * (kMaxRecords - 1));
    }

    // Room for `count` more records at out; returns out in the (possibly moved) buffer. A design
    // is refused for its record count as soon as it cannot fit, so a plan of huge moves never
    // grows an unbounded buffer; nothing written later could change that outcome.
    [[gnu::noinline]] char* room(char* out, qsizetype count)
    {
        const qsizetype used = out - m_bytes.data();
        if ((used - kHeaderBytes) / 3 + count > kMaxRecords - 1)
            throw EngineError(EngineError::Case::oversizedDesign);
        if (m_bytes.size() - used < 3 * count + 1) {
            const qsizetype wanted = std::max(m_bytes.size() * 2, used + 3 * count + 1);
            const qsizetype grown = std::min<qsizetype>(wanted, kHeaderBytes + 3 * kMaxRecords + 1);
            m_bytes.reserve(grown);
            m_bytes.resize(grown);
        }
        return m_bytes.data() + used;
    }

    // Appends the End record (which may take the slot the limit keeps free), writes the header
    // and returns the file.
    QByteArray finish(char* out, const QByteArray& headerText)
    {
        qsizetype used = out - m_bytes.data();
        if (m_bytes.size() - used < 3) {
            m_bytes.reserve(used + 3);
            m_bytes.resize(used + 3);
        }
        char* end = m_bytes.data() + used;
        end[0] = 0;
        end[1] = 0;
        end[2] = char(0xF3);
        used += 3;
        m_bytes.truncate(used);
        // The buffer was sized for every command and grows by doubling; a plan cut by an early
        // end, or one whose long moves made it grow, would otherwise hand back a file that
        // holds up to twice its size.
        if (m_bytes.capacity() - m_bytes.size() > m_bytes.size() / 8)
            m_bytes.squeeze();
        char* header = m_bytes.data();
        std::memcpy(header, headerText.constData(), std::size_t(headerText.size()));
        header[headerText.size()] = char(0x1A);
        std::memset(header + headerText.size() + 1, 0x20, std::size_t(kHeaderBytes - headerText.size() - 1));
        return std::move(m_bytes);
    }

private:
    QByteArray m_bytes;
};

// A move longer than one record: n = ceil(span / 121) records, the j-th landing on the start
// plus the rounded fraction j/n of the move, so the last lands on the target.
[[gnu::noinline]] char* splitMove(RecordBuffer& buffer, char* out, Needle& needle, int tx, int ty, std::uint32_t base)
{
    const int dx = tx - needle.x;
    const int dy = ty - needle.y;
    const int span = std::max(std::abs(dx), std::abs(dy));
    const int n = (span + kMaxStep - 1) / kMaxStep;
    const int x0 = needle.x;
    const int y0 = needle.y;
    out = buffer.room(out, n);
    for (int j = 1; j <= n; ++j) {
        const int nx = x0 + roundHalfAway(double(dx) * double(j) / double(n));
        const int ny = y0 + roundHalfAway(double(dy) * double(j) / double(n));
        out = putRecord(out, recordBits(nx - needle.x, ny - needle.y, base));
        needle.moveTo(nx, ny);
    }
    return out;
}

// Whether the three records from `record` are what a reader takes for a trim: three jumps,
// each at most 8 units on both axes, that return to where they started.
bool readsAsTrim(const std::uint8_t* record)
{
    const auto& t = DSTRecord::bytes.byte;
    int sx = 0;
    int sy = 0;
    for (int k = 0; k < 3; ++k) {
        const std::uint8_t* r = record + 3 * k;
        if ((r[2] & 0xC3) != 0x83)
            return false;
        const int dx = t[0][r[0]].dx + t[1][r[1]].dx + t[2][r[2]].dx;
        const int dy = t[0][r[0]].dy + t[1][r[1]].dy + t[2][r[2]].dy;
        if (std::abs(dx) > 8 || std::abs(dy) > 8)
            return false;
        sx += dx;
        sy += dy;
    }
    return sx == 0 && sy == 0;
}

// Machines and readers take three small jumps that come back to where they started for a trim.
// Plain jumps can form that pattern (a design scaled down shrinks a third-party file's trim
// code, or a move out and back, into it), and the file would then cut the thread where the
// plan only moves. The records are read as a reader reads them, from the start; every window
// that would be taken for a trim and is not one of the plan's trims gets its first record
// replaced by two jumps of the same sum, each 9 units or more on one axis, so no window that
// holds either can look like a trim. Windows before it kept their reading (a record too long
// to be in a trim never makes one), windows after it are unchanged, so one pass finds every
// record to replace. The detour is 0.9 mm, sideways on a jump, where no needle drops.
// Returns the end of the records; the needle's extents are taken again over what is written.
[[gnu::noinline]] char* keepJumpsFromReadingAsTrims(RecordBuffer& buffer, char* out, const QList<qsizetype>& trimStarts,
                                                    Needle& needle)
{
    const auto* records = reinterpret_cast<const std::uint8_t*>(buffer.begin());
    const qsizetype count = (out - buffer.begin()) / 3;
    QList<qsizetype> replace;
    qsizetype nextTrim = 0;
    for (qsizetype i = 0; i + 2 < count;) {
        if (nextTrim < trimStarts.size() && trimStarts[nextTrim] == i) {
            i += 3;
            ++nextTrim;
            continue;
        }
        if (readsAsTrim(records + 3 * i))
            replace.append(i);
        ++i;
    }
    if (replace.isEmpty())
        return out;

    const QByteArray old(buffer.begin(), 3 * count);
    const auto* from = reinterpret_cast<const std::uint8_t*>(old.constData());
    out = buffer.room(buffer.begin(), count + replace.size());
    const auto& t = DSTRecord::bytes.byte;
    const Needle before = needle;
    Needle replay;
    qsizetype nextReplace = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const std::uint8_t* r = from + 3 * i;
        const int dx = t[0][r[0]].dx + t[1][r[1]].dx + t[2][r[2]].dx;
        const int dy = -(t[0][r[0]].dy + t[1][r[1]].dy + t[2][r[2]].dy); // plan orientation
        if (nextReplace < replace.size() && replace[nextReplace] == i) {
            ++nextReplace;
            // Out along the axis where the record itself allows 9 units on both halves,
            // preferring a turn point inside the extents the design already has.
            struct Detour {
                int ex, ey;
            };
            const std::array<Detour, 4> detours{{{dx <= 0 ? 9 : -9, 0}, {dx >= 0 ? -9 : 9, 0}, {0, dy <= 0 ? 9 : -9}, {0, dy >= 0 ? -9 : 9}}};
            Detour chosen = detours[0];
            for (const Detour& d : detours) {
                const int tx = replay.x + dx - d.ex;
                const int ty = replay.y + dy - d.ey;
                if (tx <= before.maxX && tx >= before.minX && ty <= before.maxY && ty >= before.minY) {
                    chosen = d;
                    break;
                }
            }
            out = putRecord(out, recordBits(dx - chosen.ex, dy - chosen.ey, kJumpBase));
            replay.moveTo(replay.x + dx - chosen.ex, replay.y + dy - chosen.ey);
            out = putRecord(out, recordBits(chosen.ex, chosen.ey, kJumpBase));
            replay.moveTo(replay.x + chosen.ex, replay.y + chosen.ey);
            continue;
        }
        out = putRecord(out, std::uint32_t(r[0]) | std::uint32_t(r[1]) << 8 | std::uint32_t(r[2]) << 16);
        replay.moveTo(replay.x + dx, replay.y + dy);
    }
    needle = replay;
    return out;
}

// The 16 ASCII bytes of the design label: printable ASCII kept, any other scalar "_",
// cut after 16 scalars, padded with spaces.
QByteArray designLabel(const QString& name)
{
    QByteArray label;
    label.reserve(16);
    const QChar* c = name.constData();
    const QChar* end = c + name.size();
    while (c < end && label.size() < 16) {
        const char16_t u = c->unicode();
        if (QChar::isHighSurrogate(u) && c + 1 < end && (c + 1)->isLowSurrogate()) {
            label.append('_');
            c += 2;
            continue;
        }
        label.append(u >= 32 && u <= 126 ? char(u) : '_');
        ++c;
    }
    while (label.size() < 16)
        label.append(' ');
    return label;
}

QByteArray headerText(const QString& name, qsizetype records, int colorChanges, int maxX, int minX, int maxDstY,
                      int minDstY, int finalX, int finalDstY)
{
    char buffer[160];
    const int written = std::snprintf(buffer, sizeof buffer,
                                      "ST:%7lld\rCO:%3d\r+X:%5d\r-X:%5d\r+Y:%5d\r-Y:%5d\r"
                                      "AX:%c%5d\rAY:%c%5d\rMX:+%5d\rMY:+%5d\rPD:******\r",
                                      static_cast<long long>(records), colorChanges, maxX, -minX, maxDstY, -minDstY,
                                      finalX < 0 ? '-' : '+', std::abs(finalX), finalDstY < 0 ? '-' : '+',
                                      std::abs(finalDstY), 0, 0);
    QByteArray text = QByteArrayLiteral("LA:") + designLabel(name) + '\r';
    text.append(buffer, written);
    return text;
}

// Writes a plan held whole (QList) or in chunks (StitchList), read in order once to check and
// size it and once to write it.
template <typename Plan> QByteArray encodePlan(const Plan& stitches, const QString& name)
{
    // Both input checks in one pass (no needle stitch wins over a bad coordinate), which also
    // sizes the output: one record per command, three per trim, two per colour stop.
    bool hasStitch = false;
    bool badCoordinate = false;
    qsizetype expectedRecords = 1;
    for (const StitchPoint& s : stitches) {
        hasStitch |= s.command == StitchCommand::stitch;
        // Written as a negated "<" so that NaN counts as invalid.
        badCoordinate |= !(std::fabs(s.x) < kCoordinateLimitMM) | !(std::fabs(s.y) < kCoordinateLimitMM);
        expectedRecords += s.command == StitchCommand::trim ? 3 : s.command == StitchCommand::color ? 2 : 1;
    }
    if (!hasStitch)
        throw EngineError(EngineError::Case::noStitches);
    if (badCoordinate)
        throw EngineError(EngineError::Case::invalidCoordinate);

    RecordBuffer buffer(expectedRecords);
    char* out = buffer.begin();
    char* limit = buffer.limit();
    Needle needle;
    int colorChanges = 0;
    QList<qsizetype> trimStarts; // record index of each trim the plan asks for

    // Moves the needle to (tx, ty) with stitch or jump records.
    auto moveTo = [&](int tx, int ty, std::uint32_t base) {
        const int dx = tx - needle.x;
        const int dy = ty - needle.y;
        if (unsigned(dx + kMaxStep) <= unsigned(2 * kMaxStep) && unsigned(dy + kMaxStep) <= unsigned(2 * kMaxStep))
            [[likely]] {
            if (out >= limit) [[unlikely]] {
                out = buffer.room(out, 1);
                limit = buffer.limit();
            }
            out = putRecord(out, recordBits(dx, dy, base));
            needle.moveTo(tx, ty);
        } else {
            Needle moved = needle;
            out = splitMove(buffer, out, moved, tx, ty, base);
            needle = moved;
            limit = buffer.limit();
        }
    };
    auto put = [&](std::uint32_t bits, int count) {
        if (limit - out < 3 * count) [[unlikely]] {
            out = buffer.room(out, count);
            limit = buffer.limit();
        }
        for (int i = 0; i < count; ++i)
            out = putRecord(out, bits);
    };

    for (const StitchPoint& s : stitches) {
        const StitchCommand c = s.command;
        if (c == StitchCommand::stitch || c == StitchCommand::jump) [[likely]] {
            moveTo(roundHalfAway(10.0 * s.x), roundHalfAway(10.0 * s.y),
                   c == StitchCommand::stitch ? kStitchBase : kJumpBase);
        } else if (c == StitchCommand::trim) {
            // Three zero jumps; the trim's own coordinates are not used and the needle stays.
            trimStarts.append((out - buffer.begin()) / 3);
            put(kJumpBase, 3);
        } else if (c == StitchCommand::color) {
            const int tx = roundHalfAway(10.0 * s.x);
            const int ty = roundHalfAway(10.0 * s.y);
            if (tx != needle.x || ty != needle.y)
                moveTo(tx, ty, kJumpBase);
            // Beyond 999 the header's CO field overflows; nothing later can change the outcome.
            if (++colorChanges > dstMaximumColorChanges)
                throw EngineError(EngineError::Case::oversizedDesign);
            put(kColorRecord, 1);
        } else {
            break; // end: the End record follows; later commands are ignored
        }
    }

    out = keepJumpsFromReadingAsTrims(buffer, out, trimStarts, needle);
    const qsizetype records = (out - buffer.begin()) / 3 + 1;
    // DST Y is the negated plan y: its largest value is -minY, its smallest -maxY.
    const QByteArray text = headerText(name, records - 1, colorChanges, needle.maxX, needle.minX, -needle.minY,
                                       -needle.maxY, needle.x, -needle.y);
    return buffer.finish(out, text);
}

} // namespace

QByteArray encodeDST(const QList<StitchPoint>& stitches, const QString& name) { return encodePlan(stitches, name); }

template <std::same_as<StitchList> Plan> QByteArray encodeDST(const Plan& stitches, const QString& name)
{
    return encodePlan(stitches, name);
}
template QByteArray encodeDST(const StitchList& stitches, const QString& name);

QList<StitchPoint> decodeDST(const QByteArray& data)
{
    using Case = EngineError::Case;
    const qsizetype size = data.size();
    if (size < kHeaderBytes + 3 || !data.startsWith("LA:"))
        throw EngineError(Case::invalidDST);

    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    const auto& t0 = DSTRecord::bytes.byte[0];
    const auto& t1 = DSTRecord::bytes.byte[1];
    const auto& t2 = DSTRecord::bytes.byte[2];

    // Every command comes from at least one record; the reading limit bounds the rest.
    QList<StitchPoint> plan = StitchBufferReserve::take(std::min<qsizetype>((size - kHeaderBytes) / 3, dstMaximumReadCommands));

    std::int64_t x = 0;
    std::int64_t y = 0; // plan orientation, units
    std::int64_t colorIndex = 0;
    qsizetype p = kHeaderBytes;

    auto append = [&](StitchCommand command) {
        if (plan.size() >= dstMaximumReadCommands)
            throw EngineError(Case::tooManyCommands);
        plan.append(StitchPoint{double(x) / 10.0, double(y) / 10.0, command, colorIndex});
    };
    for (;;) {
        if (p + 2 >= size)
            throw EngineError(Case::invalidDST);
        const std::uint8_t b0 = bytes[p];
        const std::uint8_t b1 = bytes[p + 1];
        const std::uint8_t b2 = bytes[p + 2];
        if ((b2 & 0x03) != 0x03)
            throw EngineError(Case::invalidDST);
        if ((b2 & 0xF3) == 0xF3) {
            append(StitchCommand::end);
            // The reservation counted every record; give back what trims or ignored bytes
            // after the End left unused, so the plan holds no idle megabytes.
            if (plan.capacity() - plan.size() > plan.size() / 8)
                plan.squeeze();
            return StitchBufferReserve::kept(std::move(plan));
        }
        const std::uint8_t kind = b2 & 0xC3;
        if (kind == 0x83 && p + 8 < size && readsAsTrim(bytes + p)) {
            append(StitchCommand::trim);
            p += 9;
            continue;
        }
        x += t0[b0].dx + t1[b1].dx + t2[b2].dx;
        y -= t0[b0].dy + t1[b1].dy + t2[b2].dy;
        StitchCommand command;
        if (kind == 0xC3) {
            if (++colorIndex > dstMaximumColorChanges)
                throw EngineError(Case::tooManyColorChanges);
            command = StitchCommand::color;
        } else if (kind == 0x43) {
            throw EngineError(Case::unsupportedSequin);
        } else {
            command = (b2 & 0x80) ? StitchCommand::jump : StitchCommand::stitch;
        }
        if (std::abs(x) > dstMaximumReadCoordinateUnits || std::abs(y) > dstMaximumReadCoordinateUnits)
            throw EngineError(Case::coordinateOutOfRange);
        append(command);
        p += 3;
    }
}

} // namespace EmbroideryEngine
