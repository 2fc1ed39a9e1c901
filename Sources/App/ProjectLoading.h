#pragma once
#include <QByteArray>

#include "Document/ProjectFile.h"

namespace ProjectLoading {

// Decodes project bytes as the project file format writes them and validates them.
// Throws the decoder's or the validator's error.
ProjectFile decodeValidated(const QByteArray& bytes);
// The same, taking the bytes over, and giving their fingerprint (hashed while they are
// parsed): opening a large project then keeps no copy of its text.
ProjectFile decodeValidated(QByteArray&& bytes, QString& fingerprint);

} // namespace ProjectLoading
