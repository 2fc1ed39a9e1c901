#pragma once
#include <QByteArray>

#include "Document/ProjectFile.h"

namespace ProjectLoading {

// Decodes project bytes as the project file format writes them and validates them.
// Throws the decoder's or the validator's error.
ProjectFile decodeValidated(const QByteArray& bytes);

} // namespace ProjectLoading
