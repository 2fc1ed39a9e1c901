#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUuid>
#include <optional>

// Text forms shared by every file the program writes.
namespace TextCodec {

// "3F2504E0-4F89-11D3-9A0C-0305E82C3301": 36 characters, upper case, no braces.
QString uuidText(const QUuid& id);
// Reads the 36-character form in either letter case; anything else (braces, other
// lengths, stray characters) is refused.
std::optional<QUuid> parseUuid(QByteArrayView text);
std::optional<QUuid> parseUuid(const QString& text);

// Standard alphabet with padding. Decoding is strict: length a multiple of four,
// no white space, padding only at the end, unused bits zero.
QByteArray encodeBase64(const QByteArray& bytes);
std::optional<QByteArray> decodeBase64(QByteArrayView text);

// SHA-256 as 64 lower-case hexadecimal characters.
QString sha256Hex(QByteArrayView bytes);
QByteArray sha256(QByteArrayView bytes);
bool isSha256Hex(const QString& text);

// "#" followed by six hexadecimal digits, either case.
bool isColorHex(const QString& text);

} // namespace TextCodec
