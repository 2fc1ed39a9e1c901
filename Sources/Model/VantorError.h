#pragma once
#include "Platform/Core/UserFacingError.h"

// The shared user-facing error: one complete sentence addressed to the user, shown unchanged.
class VantorError : public UserFacingError {
public:
    explicit VantorError(QString message) : UserFacingError(std::move(message)) {}
};
