#pragma once
// What a call tells the user when it fails.
#include <QString>
#include <exception>
#include <functional>

#include "Platform/Core/UserFacingError.h"

// The sentence `call` throws for the user (the message of an `Error`), "other: …" for any
// other exception, or nothing when it returns.
template <typename Error = UserFacingError>
QString thrownMessage(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Error& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
    return {};
}
