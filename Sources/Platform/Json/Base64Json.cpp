/*
 * Turns bytes into base64 text and back through lookup tables that take twelve bits, or two
 * characters, at a time. Three bytes make 24 bits, split into a high and a low half that are
 * looked up separately; an incomplete last group takes a slower path of its own. The stream class
 * holds no coder: it regroups arriving pieces into threes and hands them to the escaping encoder,
 * so only its carried bytes persist between calls. All tables are built together on first use and
 * only read afterwards.
 */
#include "Platform/Json/Base64Json.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace Base64Json {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two characters for each twelve bits, with "/" escaped: up to four bytes, stored in the
// low bytes of `text` (little-endian order of output), and their count.
struct Pair {
    std::uint32_t text;
    std::uint32_t length;
};

struct Tables {
    std::array<Pair, 4096> escaped;
    std::array<std::uint16_t, 4096> plain;
    std::array<std::uint16_t, 65536> pairValue; // two characters -> twelve bits, or kInvalid
};
// Decoded pairs are at most 0x0FFF, so the top four bits are set for this value alone and one mask
// detects it.
constexpr std::uint16_t kInvalid = 0xFFFF;

// A local static is initialised exactly once even when several threads make the first call.
const Tables& tables()
{
    static const Tables t = [] {
        Tables tb{};
        for (int v = 0; v < 4096; ++v) {
            const char a = kAlphabet[v >> 6], b = kAlphabet[v & 63];
            unsigned char bytes[4] = {};
            std::uint32_t n = 0;
            for (char c : {a, b}) {
                if (c == '/')
                    bytes[n++] = '\\';
                bytes[n++] = static_cast<unsigned char>(c);
            }
            // Copied in and later out by memcpy, the characters keep their order whatever the
            // machine's byte order. Value 0xFFF, two slashes, becomes four characters; value 0
            // stays two.
            std::uint32_t text;
            std::memcpy(&text, bytes, 4);
            tb.escaped[size_t(v)] = {text, n};
            const unsigned char two[2] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b)};
            std::memcpy(&tb.plain[size_t(v)], two, 2);
        }
        std::array<int, 256> value;
        value.fill(-1);
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(kAlphabet[i])] = i;
        for (int first = 0; first < 256; ++first)
            for (int second = 0; second < 256; ++second) {
                const unsigned char two[2] = {static_cast<unsigned char>(first), static_cast<unsigned char>(second)};
                std::uint16_t key;
                std::memcpy(&key, two, 2);
                const int a = value[size_t(first)], b = value[size_t(second)];
                // "=" has no value, so a pair containing it is invalid too; decode relies on this
                // to refuse padding in the middle of the text.
                tb.pairValue[key] = (a < 0 || b < 0) ? kInvalid : std::uint16_t((a << 6) | b);
            }
        return tb;
    }();
    return t;
}

// The last one or two bytes as characters and "=" padding.
qsizetype encodeTail(const unsigned char* in, qsizetype left, char* out, bool escape)
{
    // `left` is 1 or 2, and the second byte is read only when it exists. The single byte 0x41
    // gives v = 0x410000, sextets 16 and 16, hence "QQ==".
    const std::uint32_t v = (std::uint32_t(in[0]) << 16) | (left == 2 ? std::uint32_t(in[1]) << 8 : 0);
    const char chars[4] = {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], left == 2 ? kAlphabet[(v >> 6) & 63] : '=', '='};
    qsizetype n = 0;
    for (char c : chars) {
        if (escape && c == '/')
            out[n++] = '\\';
        out[n++] = c;
    }
    return n;
}

} // namespace

qsizetype encodeEscaped(const unsigned char* in, qsizetype size, char* out, bool last)
{
    const Tables& t = tables();
    char* o = out;
    const qsizetype whole = size / 3 * 3;
    for (qsizetype i = 0; i < whole; i += 3) {
        const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        const Pair& high = t.escaped[v >> 12];
        const Pair& low = t.escaped[v & 0xFFF];
        // Four bytes are copied even when only two count; the next copy overwrites the surplus,
        // and after the last one it falls into the kSlack room.
        std::memcpy(o, &high.text, 4);
        o += high.length;
        std::memcpy(o, &low.text, 4);
        o += low.length;
    }
    if (last && whole < size)
        o += encodeTail(in + whole, size - whole, o, true);
    return o - out;
}

qsizetype encode(const unsigned char* in, qsizetype size, char* out)
{
    const Tables& t = tables();
    char* o = out;
    const qsizetype whole = size / 3 * 3;
    for (qsizetype i = 0; i < whole; i += 3) {
        const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        std::memcpy(o, &t.plain[v >> 12], 2);
        std::memcpy(o + 2, &t.plain[v & 0xFFF], 2);
        o += 4;
    }
    if (whole < size)
        o += encodeTail(in + whole, size - whole, o, false);
    return o - out;
}

qsizetype EscapedStream::append(const unsigned char* in, qsizetype size, char* out)
{
    char* o = out;
    if (m_carried > 0) {
        while (m_carried < 3 && size > 0) {
            m_carry[m_carried++] = *in++;
            --size;
        }
        // Still no whole group: the piece has been absorbed into the carry.
        if (m_carried < 3)
            return 0;
        o += encodeEscaped(m_carry, 3, o, false);
        m_carried = 0;
    }
    const qsizetype whole = size / 3 * 3;
    o += encodeEscaped(in, whole, o, false);
    // The carry is empty here, so the one or two leftovers fit. With one byte carried and a piece
    // of six, two complete the group, three are encoded and one waits.
    for (qsizetype i = whole; i < size; ++i)
        m_carry[m_carried++] = in[i];
    return o - out;
}

qsizetype EscapedStream::finish(char* out)
{
    // Between calls at most two bytes are carried; with none, nothing is written and the result is
    // 0.
    const qsizetype n = encodeEscaped(m_carry, m_carried, out, true);
    m_carried = 0;
    return n;
}

qsizetype decode(const char* text, qsizetype size, char* out)
{
    if (size % 4 != 0)
        return -1;
    // Returns before the padding test, which reads the last two characters.
    if (size == 0)
        return 0;
    const Tables& t = tables();
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    // Padding only at the very end: one or two "=" in the last group.
    const int padding = in[size - 1] != '=' ? 0 : (in[size - 2] == '=' ? 2 : 1);
    const qsizetype whole = padding ? size - 4 : size;
    char* o = out;
    std::uint32_t invalid = 0;
    for (qsizetype i = 0; i < whole; i += 4) {
        std::uint16_t first, second;
        std::memcpy(&first, in + i, 2);
        std::memcpy(&second, in + i + 2, 2);
        const std::uint32_t a = t.pairValue[first], b = t.pairValue[second];
        invalid |= (a | b) & 0xF000u; // a bit above the twelve: kInvalid
        // "QUJD" gives 0x414 and 0x243, so v = 0x414243, the bytes of "ABC". An invalid pair still
        // writes bytes, so `out` is meaningful only when the result is not -1.
        const std::uint32_t v = (a << 12) | b;
        o[0] = char(v >> 16);
        o[1] = char(v >> 8);
        o[2] = char(v);
        o += 3;
        // Checked per block rather than per group: a bad character stops the decode soon.
        if ((i & 0xFFF) == 0 && invalid)
            return -1;
    }
    // Catches bad characters met since the last check inside the loop.
    if (invalid)
        return -1;
    if (padding) {
        const unsigned char* last = in + size - 4;
        std::uint16_t first;
        std::memcpy(&first, last, 2);
        const std::uint32_t a = t.pairValue[first];
        std::uint32_t b = 0;
        if (padding == 1) {
            const unsigned char two[2] = {last[2], 'A'}; // 'A' is zero
            std::uint16_t key;
            std::memcpy(&key, two, 2);
            b = t.pairValue[key];
        }
        if (a == kInvalid || b == kInvalid)
            return -1;
        const std::uint32_t v = (a << 12) | b;
        // The bits beyond the encoded bytes must be zero.
        if (padding == 2 && (v & 0xFFFF) != 0)
            return -1;
        // "QUI=" gives v = 0x414200 and passes; "QUJ=" gives 0x414240, whose leftover bits are
        // set, and is refused.
        if (padding == 1 && (v & 0xFF) != 0)
            return -1;
        *o++ = char(v >> 16);
        if (padding == 1)
            *o++ = char(v >> 8);
    }
    return o - out;
}

} // namespace Base64Json
