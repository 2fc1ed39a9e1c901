#pragma once
#include <atomic>
#include <memory>

// Cooperative cancellation. A background task owns a token and makes it current on its
// thread with a Scope; the geometry it runs polls Cancellation::isCancelled() (or
// checkCancelled(), which throws CancellationError) at its fixed points, so the
// algorithms keep their plain signatures.
class CancellationToken {
public:
    CancellationToken() : m_flag(std::make_shared<std::atomic_bool>(false)) {}
    void cancel() const { m_flag->store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return m_flag->load(std::memory_order_relaxed); }
    bool operator==(const CancellationToken& other) const { return m_flag == other.m_flag; }

private:
    std::shared_ptr<std::atomic_bool> m_flag;
};

namespace Cancellation {

// True when the token current on this thread has been cancelled (false with none).
bool isCancelled();
// Throws CancellationError when the current token has been cancelled.
void checkCancelled();
// The token current on this thread (a fresh one, never cancelled, when there is none), for
// work that fans out to other threads and makes it current there with a Scope.
CancellationToken current();

// Makes a token current on this thread for its lifetime; scopes nest.
class Scope {
public:
    explicit Scope(const CancellationToken& token);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    const CancellationToken* m_previous;
    CancellationToken m_token;
};

} // namespace Cancellation
