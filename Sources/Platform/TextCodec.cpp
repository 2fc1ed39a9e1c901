/*
 * Converts UUIDs, base64 and SHA-256 digests to and from text, and checks the spelling of digests
 * and colours. The readers are strict: input in any other form gives nullopt or false, never a
 * repaired value. UUIDs and colours share one hex digit reader, and base64 decoding looks its
 * characters up in a constant table built on first use.
 */
#include "TextCodec.h"

#include <QCryptographicHash>
#include <array>

namespace TextCodec {

QString uuidText(const QUuid& id)
{
    return QString::fromLatin1(id.toByteArray(QUuid::WithoutBraces).toUpper());
}

static int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The shape is checked here first because QUuid::fromString also takes other spellings, such as
// one in braces.
std::optional<QUuid> parseUuid(QByteArrayView text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const bool dash = (i == 8 || i == 13 || i == 18 || i == 23);
        if (dash ? text[i] != '-' : hexValue(text[i]) < 0)
            return std::nullopt;
    }
    QUuid id = QUuid::fromString(QLatin1StringView(text.data(), text.size()));
    // fromString reports failure as a null id, so a null result counts only when the text spells
    // that id out.
    if (id.isNull() && text != QByteArrayView("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

std::optional<QUuid> parseUuid(const QString& text)
{
    const QByteArray latin = text.toLatin1();
    // Characters outside Latin-1 may be dropped or replaced: a drop changes the length, and a
    // question mark fails the digit and dash checks.
    if (latin.size() != text.size())
        return std::nullopt;
    return parseUuid(QByteArrayView(latin));
}

QByteArray encodeBase64(const QByteArray& bytes) { return bytes.toBase64(); }

// Value of each base64 character, -1 for every other byte.
static const std::array<signed char, 256>& base64Values()
{
    static const std::array<signed char, 256> table = [] {
        std::array<signed char, 256> t;
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    return table;
}

// Decodes straight into a buffer of the final size: images and revision payloads run to
// tens of megabytes, so no per-byte append.
std::optional<QByteArray> decodeBase64(QByteArrayView text)
{
    const qsizetype n = text.size();
    if (n % 4 != 0)
        return std::nullopt;
    // Must come before the padding test, which reads the last two bytes.
    if (n == 0)
        return QByteArray();
    const auto& values = base64Values();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    // Padding only at the very end: one or two "=" in the last group.
    const int padding = in[n - 1] != '=' ? 0 : (in[n - 2] == '=' ? 2 : 1);
    // "TWE=" has one padding character, so 4 / 4 * 3 - 1 = 2 bytes. The buffer starts
    // uninitialized, and each successful path fills it completely.
    QByteArray out(n / 4 * 3 - padding, Qt::Uninitialized);
    char* o = out.data();
    // A padded last group is decoded separately, so "=" anywhere earlier meets -1 in the table and
    // is refused.
    const qsizetype whole = padding ? n - 4 : n;
    for (qsizetype i = 0; i < whole; i += 4) {
        const int a = values[in[i]], b = values[in[i + 1]], c = values[in[i + 2]], d = values[in[i + 3]];
        // One -1 among the four makes the combined value negative.
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const quint32 triple = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6) | quint32(d);
        o[0] = char((triple >> 16) & 0xFF);
        o[1] = char((triple >> 8) & 0xFF);
        o[2] = char(triple & 0xFF);
        o += 3;
    }
    if (padding) {
        const unsigned char* last = in + n - 4;
        const int a = values[last[0]], b = values[last[1]];
        const int c = padding == 2 ? 0 : values[last[2]];
        if ((a | b | c) < 0)
            return std::nullopt;
        const quint32 triple = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6);
        // The bits beyond the encoded bytes must be zero.
        if (padding == 2 && (triple & 0xFFFF) != 0)
            return std::nullopt;
        // "TWE=" leaves zero here, while "TWF=" leaves 0x40 and is refused, though both would give
        // the same two bytes.
        if (padding == 1 && (triple & 0xFF) != 0)
            return std::nullopt;
        *o++ = char((triple >> 16) & 0xFF);
        if (padding == 1)
            *o++ = char((triple >> 8) & 0xFF);
    }
    return out;
}

QByteArray sha256(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QString sha256Hex(QByteArrayView bytes)
{
    return QString::fromLatin1(sha256(bytes).toHex());
}

bool isSha256Hex(const QString& text)
{
    if (text.size() != 64)
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Lower case only, as sha256Hex writes it, so a digest has one accepted spelling.
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f')))
            return false;
    }
    return true;
}

bool isColorHex(const QString& text)
{
    if (text.size() != 7 || text[0] != QLatin1Char('#'))
        return false;
    for (qsizetype i = 1; i < 7; ++i) {
        const char16_t u = text[i].unicode();
        // The range test precedes the narrowing to char: U+0141 would otherwise become 0x41 and
        // pass as "A".
        if (u > 127 || hexValue(char(u)) < 0)
            return false;
    }
    return true;
}

} // namespace TextCodec
