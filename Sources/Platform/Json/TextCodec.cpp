#include "Platform/Json/TextCodec.h"

#include "Platform/Json/Base64Json.h"
#include "Platform/Json/JsonReader.h"
#include "Platform/Crypto/Sha256.h"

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
    if (id.isNull() && text != QByteArrayView("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

std::optional<QUuid> parseUuid(const QString& text)
{
    const QByteArray latin = text.toLatin1();
    if (latin.size() != text.size())
        return std::nullopt;
    return parseUuid(QByteArrayView(latin));
}

// Qt's encoder measured fastest for plain (unescaped) text here; it sizes its output exactly.
QByteArray encodeBase64(const QByteArray& bytes) { return bytes.toBase64(); }

// Decodes straight into a buffer of the final size: images and revision payloads run to
// tens of megabytes, so no per-byte append.
std::optional<QByteArray> decodeBase64(QByteArrayView text)
{
    const qsizetype n = text.size();
    if (n % 4 != 0)
        return std::nullopt;
    if (n == 0)
        return QByteArray();
    const int padding = text[n - 1] != '=' ? 0 : (text[n - 2] == '=' ? 2 : 1);
    // Decoded bytes are often a project text that is parsed next (recovery sessions,
    // revisions): the parser's spare bytes come with them, so it parses them in place.
    QByteArray out;
    out.reserve(n / 4 * 3 - padding + kJsonReadPadding);
    out.resize(n / 4 * 3 - padding);
    if (Base64Json::decode(text.data(), n, out.data()) != out.size())
        return std::nullopt;
    return out;
}

QByteArray sha256(QByteArrayView bytes) { return Sha256::hash(bytes); }

QString sha256Hex(QByteArrayView bytes) { return Sha256::hashHex(bytes); }

bool isSha256Hex(const QString& text)
{
    if (text.size() != 64)
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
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
        if (u > 127 || hexValue(char(u)) < 0)
            return false;
    }
    return true;
}

} // namespace TextCodec
