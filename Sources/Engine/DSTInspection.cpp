/*
 * Decodes a DST buffer into stitch commands and refuses it unless the header agrees with the
 * records. inspect walks the 3-byte records once, keeping a running position in DST units while a
 * Movement gathers colour changes and extents. Only at the End record, when those totals are
 * complete, does checkHeader compare them with the fields parseHeaderField read from the header
 * text. A failed check leaves through refuse, which throws, so a partial list is never returned.
 */
#include "Engine/DSTInspection.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <utility>

#include "Engine/DSTRecord.h"
#include "Engine/ExportPipelineFailure.h"
#include "Engine/StitchBufferReserve.h"

namespace DSTExportInspector {
namespace {

constexpr int kHeaderBytes = 512;

[[noreturn]] void refuse(const char* reason)
{
    throw ExportPipeline::Failure::blocked(QStringLiteral("Invalid DST payload: ") + QLatin1String(reason));
}

// Three jump records without movement: 0x83 is the jump bit 0x80 plus the marker bits 0x03.
constexpr std::uint8_t kTrimPattern[9] = {0x00, 0x00, 0x83, 0x00, 0x00, 0x83, 0x00, 0x00, 0x83};

bool isSpaceOrTab(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// One header line "KEY:value" as (key, integer). The value, trimmed of spaces and tabs, must
// be a decimal integer with an optional sign and nothing else, and must fit 64 bits.
std::optional<std::pair<QString, std::int64_t>> parseHeaderField(QStringView line)
{
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    QStringView value = line.mid(colon + 1);
    while (!value.isEmpty() && isSpaceOrTab(value.front()))
        value = value.mid(1);
    while (!value.isEmpty() && isSpaceOrTab(value.back()))
        value.chop(1);
    if (value.isEmpty() || value.size() > kHeaderBytes)
        return std::nullopt;
    char ascii[kHeaderBytes];
    qsizetype n = 0;
    for (QChar c : value) {
        if (c.unicode() > 127)
            return std::nullopt;
        ascii[n++] = char(c.unicode());
    }
    const char* first = ascii;
    const char* last = ascii + n;
    // from_chars takes a minus but no plus, so the plus is skipped here; "+-5" must not then pass
    // as -5.
    if (*first == '+') {
        ++first;
        if (first == last || *first == '-')
            return std::nullopt;
    }
    std::int64_t number = 0;
    const auto result = std::from_chars(first, last, number);
    // Overflow sets ec, and trailing characters such as the "x" in "12x" leave ptr short of last.
    if (result.ec != std::errc() || result.ptr != last)
        return std::nullopt;
    return std::make_pair(line.left(colon).toString(), number);
}

struct Movement {
    std::int64_t records;
    std::int64_t colorChanges;
    std::int64_t maxX, minX, maxY, minY;
};

void checkHeader(const QByteArray& data, const Movement& m)
{
    const QString text = QString::fromUtf8(data.constData(), kHeaderBytes);
    QHash<QString, std::int64_t> fields;
    for (QStringView line : QStringView(text).split(QLatin1Char('\r'), Qt::SkipEmptyParts)) {
        // Lines without an integer value are skipped, and the first of duplicate keys wins.
        if (auto field = parseHeaderField(line); field && !fields.contains(field->first))
            fields.insert(field->first, field->second);
    }
    // ST leaves out the End record: 4 records give ST 3. The minima start at 0 and only fall, so
    // their negations are never negative.
    const std::pair<const char*, std::int64_t> expected[] = {
        {"ST", m.records - 1}, {"CO", m.colorChanges}, {"+X", m.maxX},
        {"-X", -m.minX}, {"+Y", m.maxY}, {"-Y", -m.minY},
    };
    bool agrees = !fields.isEmpty();
    for (const auto& [key, value] : expected) {
        const auto it = fields.constFind(QLatin1String(key));
        agrees = agrees && it != fields.cend() && *it == value;
    }
    if (!agrees)
        refuse("header counts or extents disagree with the encoded movements");
}

} // namespace

QList<StitchPoint> inspect(const QByteArray& data)
{
    const qsizetype size = data.size();
    if (size < kHeaderBytes + 3 || (size - kHeaderBytes) % 3 != 0 || !data.startsWith("LA:"))
        refuse("header or record length");

    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    Movement m{(size - kHeaderBytes) / 3, 0, 0, 0, 0, 0};
    std::int64_t x = 0;
    std::int64_t y = 0; // DST units and orientation
    QList<StitchPoint> out = StitchBufferReserve::take(m.records);

    auto append = [&](StitchCommand command) {
        // For example, x = 25 and y = -10 give 2.5 mm and 1.0 mm. Negating the integer keeps a
        // zero y from becoming -0.0.
        out.append(StitchPoint{double(x) / 10.0, double(-y) / 10.0, command, m.colorChanges});
    };

    qsizetype p = kHeaderBytes;
    while (p < size) {
        const std::uint8_t b0 = bytes[p];
        const std::uint8_t b1 = bytes[p + 1];
        const std::uint8_t b2 = bytes[p + 2];
        if ((b2 & 0x03) != 0x03)
            refuse("record marker");
        if (b2 == 0xF3) {
            if (b0 != 0 || b1 != 0 || p + 3 != size)
                refuse("End must be the last record");
            append(StitchCommand::end);
            checkHeader(data, m);
            if (out.capacity() - out.size() > out.size() / 8)
                out.squeeze(); // many trims: three records each, one command
            return StitchBufferReserve::kept(std::move(out));
        }
        if (b2 != 0xC3 && (b2 & 0x40))
            refuse("unsupported command");
        // Tested before the general decode, which would turn the same bytes into three jumps. The
        // size test keeps memcmp inside the buffer.
        if (size - p >= 9 && std::memcmp(bytes + p, kTrimPattern, 9) == 0) {
            append(StitchCommand::trim);
            p += 9;
            if (p == size)
                refuse("missing End");
            continue;
        }
        // Byte 2 carries weight 81 in bits 2 to 5 only, so its marker and command bits add no
        // movement; 0x07 gives dx = 81.
        const DSTRecord::Step s0 = DSTRecord::bytes.byte[0][b0], s1 = DSTRecord::bytes.byte[1][b1],
                              s2 = DSTRecord::bytes.byte[2][b2];
        x += s0.dx + s1.dx + s2.dx;
        y += s0.dy + s1.dy + s2.dy;
        m.maxX = std::max(m.maxX, x);
        m.minX = std::min(m.minX, x);
        m.maxY = std::max(m.maxY, y);
        m.minY = std::min(m.minY, y);
        StitchCommand command;
        if (b2 == 0xC3) {
            if (b0 != 0 || b1 != 0)
                refuse("moving color stop");
            // Counted before append, so the colour command already carries the index of the block
            // it opens.
            ++m.colorChanges;
            command = StitchCommand::color;
        } else {
            command = (b2 & 0x80) ? StitchCommand::jump : StitchCommand::stitch;
        }
        append(command);
        if (p + 3 == size)
            refuse("missing End");
        p += 3;
    }
    refuse("missing End");
}

} // namespace DSTExportInspector
