#pragma once
#include <QString>
#include <exception>

// The sentence shown for a failure: a user-facing error's own message, a sentence for a
// malformed file, otherwise the exception's text.
QString errorDescription(const std::exception& error);
QString errorDescription(std::exception_ptr error);
