#pragma once
// A relay session pointed at a loopback HTTPS server, with a scripted token source.
#include <QTimer>
#include <functional>
#include <memory>

#include "AIRequests/VantorServiceSession.h"
#include "Support/LoopbackHTTPSServer.h"

namespace TestSupport {

// Hands out "token-1", "token-2", … a moment later, valid for an hour; or holds the
// completion when `hold` is set, so a test can act while a refresh is under way.
class ScriptedTokenSource : public VantorAccessTokenSource {
public:
    void obtainToken(const std::optional<QString>& rejectedToken, VantorCompletion<VantorAccessToken> done) override
    {
        ++calls;
        rejected.append(rejectedToken.value_or(QString()));
        if (hold) {
            held = std::move(done);
            return;
        }
        if (failure) {
            QTimer::singleShot(1, [done, f = failure] { done(VantorResult<VantorAccessToken>::failure(f)); });
            return;
        }
        const QString token = QStringLiteral("token-%1").arg(calls);
        QTimer::singleShot(1, [done, token, validity = validitySeconds] {
            done(VantorResult<VantorAccessToken>::success(
                {token, QDateTime::currentDateTimeUtc().addSecs(validity)}));
        });
    }
    void releaseHeld(const QString& token)
    {
        auto done = std::exchange(held, nullptr);
        done(VantorResult<VantorAccessToken>::success({token, QDateTime::currentDateTimeUtc().addSecs(3600)}));
    }

    int calls = 0;
    int validitySeconds = 3600;
    QStringList rejected;
    bool hold = false;
    std::exception_ptr failure;
    VantorCompletion<VantorAccessToken> held;
};

struct RelayFixture {
    RelayFixture()
    {
        VantorServiceSession::Settings settings;
        settings.relayBaseURL = server.baseURL();
        settings.deviceID = QStringLiteral("8d0c5c42-2f55-4b6e-9d8c-0f1e2a3b4c5d");
        settings.bundleVersion = QStringLiteral("305");
        session = std::make_unique<VantorServiceSession>(settings, tokens);
        session->transport().session().trustCertificateForTesting(server.certificate());
    }

    template <typename R>
    VantorResult<R> await(const std::function<void(VantorCompletion<R>)>& start)
    {
        bool finished = false;
        VantorResult<R> outcome;
        start([&](VantorResult<R> r) {
            outcome = std::move(r);
            finished = true;
        });
        EXPECT_TRUE(waitUntil([&] { return finished; }));
        return outcome;
    }

    LoopbackHTTPSServer server;
    std::shared_ptr<ScriptedTokenSource> tokens = std::make_shared<ScriptedTokenSource>();
    std::unique_ptr<VantorServiceSession> session;
};

// The error of a failed result, rethrown into a typed check.
template <typename E, typename T>
std::optional<E> errorAs(const VantorResult<T>& result)
{
    try {
        if (result.error)
            std::rethrow_exception(result.error);
    } catch (const E& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace TestSupport
