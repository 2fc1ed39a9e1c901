/*
 * Tracks one current token per thread through a pointer that Scope sets and restores, so scopes
 * must end in reverse order.
 */
#include "Platform/Core/Cancellation.h"
#include "Platform/Core/UserFacingError.h"

namespace {
thread_local const CancellationToken* currentToken = nullptr;
}

namespace Cancellation {

bool isCancelled()
{
    return currentToken && currentToken->isCancelled();
}

void checkCancelled()
{
    if (isCancelled())
        throw CancellationError();
}

CancellationToken current()
{
    return currentToken ? *currentToken : CancellationToken();
}

Scope::Scope(const CancellationToken& token) : m_previous(currentToken), m_token(token)
{
    // Points at the scope's own copy, which shares its flag with the caller's token.
    currentToken = &m_token;
}

Scope::~Scope()
{
    currentToken = m_previous;
}

} // namespace Cancellation
