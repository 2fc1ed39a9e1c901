#pragma once
#include <QString>
#include <exception>
#include <functional>
#include <optional>

#include "Platform/Core/UserFacingError.h"

// The relay client's failures that are not the relay's own AI messages.
class VantorAccountError : public UserFacingError {
public:
    // `notSetUp`: no relay address or no access-token source is configured, so there is no
    // sign-in to renew and nothing was sent; `unauthorized`: the relay refused the credentials.
    enum class Case { rateLimited, invalidResponse, unauthorized, unavailable, network, notSetUp };

    static VantorAccountError rateLimited(int seconds) { return VantorAccountError(Case::rateLimited, seconds); }
    static VantorAccountError invalidResponse() { return VantorAccountError(Case::invalidResponse); }
    static VantorAccountError unauthorized() { return VantorAccountError(Case::unauthorized); }
    static VantorAccountError unavailable() { return VantorAccountError(Case::unavailable); }
    static VantorAccountError network() { return VantorAccountError(Case::network); }
    static VantorAccountError notSetUp() { return VantorAccountError(Case::notSetUp); }

    Case errorCase() const noexcept { return m_case; }
    // The seconds to wait; 0 for every other case.
    int retryAfterSeconds() const noexcept { return m_seconds; }

    static QString text(Case c);

private:
    explicit VantorAccountError(Case c, int seconds = 0) : UserFacingError(text(c)), m_case(c), m_seconds(seconds) {}
    Case m_case;
    int m_seconds;
};

inline QString VantorAccountError::text(Case c)
{
    switch (c) {
    case Case::rateLimited:
        return QStringLiteral("Please wait before trying again. Too many requests were made.");
    case Case::invalidResponse:
        return QStringLiteral("The account service returned an invalid response. Please try again.");
    case Case::unauthorized:
        return QStringLiteral("Your Tavolin sign-in is missing or has expired. Sign in again, then retry. "
                              "Your design has not changed.");
    case Case::unavailable:
        return QStringLiteral("Tavolin is temporarily unavailable. Please try again later. "
                              "Your projects can still be saved.");
    case Case::network:
        return QStringLiteral("Could not reach Tavolin. Check your internet connection and try again. "
                              "Your projects can still be saved.");
    case Case::notSetUp:
        return QStringLiteral("AI is not set up in this copy of Tavolin Vantor: no access to an AI service is configured, "
                              "so nothing was sent. Your design has not changed, and every tool outside AI works without it.");
    }
    return {};
}

// The outcome of an asynchronous step: a value, or the error it failed with.
template <typename T>
struct VantorResult {
    std::optional<T> value;
    std::exception_ptr error;

    static VantorResult success(T v) { return VantorResult{std::move(v), nullptr}; }
    static VantorResult failure(std::exception_ptr e) { return VantorResult{std::nullopt, std::move(e)}; }
    // The value, or the error rethrown.
    const T& get() const
    {
        if (error)
            std::rethrow_exception(error);
        return *value;
    }
};

template <typename T>
using VantorCompletion = std::function<void(VantorResult<T>)>;

// Completion of a step without a value: null on success.
using VantorDone = std::function<void(std::exception_ptr)>;
