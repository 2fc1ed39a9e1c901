#pragma once
#include <QtGlobal>

// Base64 coders for the large byte arrays of project files (images, revision payloads):
// table-driven, twelve bits per lookup, writing into memory the caller sized.
namespace Base64Json {

// The encoders may write up to this many bytes past the text they return.
inline constexpr qsizetype kSlack = 8;

// Standard alphabet with padding, "/" written as "\/" (the canonical JSON form of the
// character). `size` must be a multiple of 3 unless `last`. `out` has room for
// (size + 2) / 3 * 8 + kSlack bytes. Returns the number of characters written.
qsizetype encodeEscaped(const unsigned char* in, qsizetype size, char* out, bool last);

// The same without escaping: exactly (size + 2) / 3 * 4 characters, plus kSlack room.
qsizetype encode(const unsigned char* in, qsizetype size, char* out);

// encodeEscaped of a text that arrives in pieces of any length: a piece's last one or two
// bytes wait for the next piece to complete their group, so the characters are exactly
// those of the whole text encoded at once, without the text ever being gathered.
class EscapedStream {
public:
    // The room `out` needs for append() of `size` bytes, and for finish().
    static constexpr qsizetype room(qsizetype size) { return (size + 4) / 3 * 8 + kSlack; }
    // Encodes the whole groups the carried bytes and `in` make; returns the characters written.
    qsizetype append(const unsigned char* in, qsizetype size, char* out);
    // The carried bytes with their padding; the stream is then empty again.
    qsizetype finish(char* out);

private:
    unsigned char m_carry[3] = {};
    qsizetype m_carried = 0;
};

// Strict decoding (length a multiple of four, no white space, padding only at the end,
// unused bits zero) into `out`, which has room for size / 4 * 3 bytes. Returns the number
// of bytes written, or -1 when the text is not strict base64.
qsizetype decode(const char* text, qsizetype size, char* out);

} // namespace Base64Json
