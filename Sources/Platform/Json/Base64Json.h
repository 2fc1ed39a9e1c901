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

// Strict decoding (length a multiple of four, no white space, padding only at the end,
// unused bits zero) into `out`, which has room for size / 4 * 3 bytes. Returns the number
// of bytes written, or -1 when the text is not strict base64.
qsizetype decode(const char* text, qsizetype size, char* out);

} // namespace Base64Json
