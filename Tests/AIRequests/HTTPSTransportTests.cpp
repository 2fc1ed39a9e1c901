/*
 * Runs HTTPSTransport against a loopback HTTPS server and pins what a caller receives for the
 * different ways a transfer can end. A test first scripts the server, then sends through run,
 * which waits for the completion and hands back an Outcome. Replies are read from result.reply;
 * failures are sorted by exception type through transferError and cancelled. Several tests then
 * read the server's own record of requests and bytes, which shows what crossed the wire whatever
 * the transport reported. Scripting has to come before run, because the reply must be ready when
 * the request arrives.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "Platform/Network/HTTPSTransport.h"
#include "Support/LoopbackHTTPSServer.h"
#include "Support/QtPrinters.h"

using namespace TestSupport;
using namespace std::chrono_literals;

namespace {

struct Outcome {
    bool done = false;
    HTTPSTransport::Result result;

    // Gives nullopt both when there is no error and when the error is of another type, so
    // comparing the result with a kind fails in either case.
    std::optional<HTTPSTransferError::Kind> transferError() const
    {
        try {
            if (result.error)
                std::rethrow_exception(result.error);
        } catch (const HTTPSTransferError& e) {
            return e.kind();
        } catch (...) {
        }
        return std::nullopt;
    }
    // Cancellation arrives as its own exception type and not as an HTTPSTransferError kind, so
    // transferError returns nullopt for it.
    bool cancelled() const
    {
        try {
            if (result.error)
                std::rethrow_exception(result.error);
        } catch (const CancellationError&) {
            return true;
        } catch (...) {
        }
        return false;
    }
};

class HTTPSTransportTest : public ::testing::Test {
protected:
    // Trust has to be in place before the first request, or the handshake with the loopback server
    // would fail as it does for the stranger in UntrustedCertificateFails.
    HTTPSTransportTest() { transport.trustCertificateForTesting(server.certificate()); }

    // Turns the callback interface into a blocking call. If the wait runs out, the expectation
    // fails but the test goes on with an Outcome whose done is still false.
    Outcome run(HTTPSTransport::Request request)
    {
        Outcome outcome;
        transport.send(request, nullptr, [&outcome](HTTPSTransport::Result r) {
            outcome.result = std::move(r);
            outcome.done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return outcome.done; }));
        return outcome;
    }
    HTTPSTransport::Request get(const QString& path, qint64 cap = 65'536)
    {
        HTTPSTransport::Request request;
        request.url = server.url(path);
        request.maxBodyBytes = cap;
        return request;
    }

    // Declared before the transport, so it is built first for the constructor to read its
    // certificate, and destroyed last.
    LoopbackHTTPSServer server;
    HTTPSTransport transport;
};

TEST_F(HTTPSTransportTest, BodyCapAcceptsTheLimitAndRefusesOneBytePast)
{
    struct Case {
        qint64 bodySize;
        bool accepted;
    };
    // The cap is inclusive: with a cap of 1000, a body of 1000 bytes passes and 1001 fails. An
    // empty body must still produce a reply.
    const Case cases[] = {{1000, true}, {1001, false}, {0, true}};
    for (const Case& c : cases) {
        server.enqueue({200, {}, QByteArray(c.bodySize, 'a')});
        const Outcome outcome = run(get("/cap", 1000));
        if (c.accepted) {
            ASSERT_TRUE(outcome.result.reply) << c.bodySize;
            EXPECT_EQ(outcome.result.reply->body.size(), c.bodySize);
            EXPECT_EQ(outcome.result.reply->statusCode, 200);
        } else {
            EXPECT_EQ(outcome.transferError(), HTTPSTransferError::Kind::tooLarge) << c.bodySize;
        }
    }
}

TEST_F(HTTPSTransportTest, UnannouncedStreamPastTheCapIsAbortedEarly)
{
    ScriptedReply reply;
    // No declared length is set, so the cap can only be noticed by counting bytes as they come in.
    reply.mode = ScriptedReply::Mode::stream;
    server.enqueue(reply);
    const Outcome outcome = run(get("/stream", 100'000));
    EXPECT_EQ(outcome.transferError(), HTTPSTransferError::Kind::tooLarge);
    // The caller may have its error before the server sees the connection close, so the byte count
    // is read only after the hang-up.
    ASSERT_TRUE(waitUntil([&] { return server.clientHungUp(); }));
    EXPECT_LT(server.bodyBytesSent(), 8 * 1024 * 1024); // far short of the 64 MiB on offer
}

TEST_F(HTTPSTransportTest, DeclaredLengthPastTheCapAbortsBeforeTheBodyArrives)
{
    ScriptedReply reply;
    reply.mode = ScriptedReply::Mode::stall;
    // The server stalls after its headers, so no body byte can trip the cap of 1000; the declared
    // 10,000,000 alone must do it.
    reply.declaredLength = 10'000'000;
    server.enqueue(reply);
    const Outcome outcome = run(get("/declared", 1000));
    EXPECT_EQ(outcome.transferError(), HTTPSTransferError::Kind::tooLarge);
}

TEST_F(HTTPSTransportTest, RedirectIsReturnedNotFollowed)
{
    // The target lies on this same server, so following the redirect would show up as a second
    // recorded request.
    server.enqueue({302, {{"Location", server.baseURL().toUtf8() + "/elsewhere"}}, "moved"});
    const Outcome outcome = run(get("/start"));
    ASSERT_TRUE(outcome.result.reply);
    EXPECT_EQ(outcome.result.reply->statusCode, 302);
    EXPECT_EQ(outcome.result.reply->body, "moved");
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(HTTPSTransportTest, CookiesAreNeitherStoredNorSentAndNothingIsCached)
{
    // This reply invites both behaviours: a cookie valid for every path and an hour of freshness.
    // The second request uses the same URL, so either would show.
    server.enqueue({200, {{"Set-Cookie", "session=secret; Path=/"}, {"Cache-Control", "max-age=3600"}}, "first"});
    server.enqueue({200, {}, "second"});
    const Outcome first = run(get("/a"));
    const Outcome second = run(get("/a"));
    ASSERT_TRUE(first.result.reply && second.result.reply);
    EXPECT_EQ(second.result.reply->body, "second"); // not served from a cache
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_FALSE(server.requests()[1].hasHeader("Cookie"));
}

TEST_F(HTTPSTransportTest, IdleAndTotalTimeLimits)
{
    ScriptedReply stalled;
    stalled.mode = ScriptedReply::Mode::stall;
    stalled.declaredLength = 100;
    server.enqueue(stalled);
    HTTPSTransport::Request idle = get("/idle");
    idle.idleTimeout = 300ms;
    EXPECT_EQ(run(idle).transferError(), HTTPSTransferError::Kind::timedOut);

    // A byte every 50 ms keeps the transfer from idling; only the total limit ends it. The
    // total limit counts the TLS handshake too, which a loaded or instrumented machine
    // stretches past any fixed figure: both limits are set past one whole request as it runs
    // here, so the body is dripping when the total limit strikes.
    server.enqueue(ScriptedReply{});
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(run(get("/whole")).result.reply);
    const std::chrono::milliseconds oneRequest(clock.elapsed());
    ScriptedReply dripping;
    dripping.mode = ScriptedReply::Mode::drip;
    // At one byte every 50 ms, 1000 bytes would take about 50 seconds, so the body cannot finish
    // before the limit.
    dripping.declaredLength = 1000;
    server.enqueue(dripping);
    HTTPSTransport::Request total = get("/drip");
    // If one request took 200 ms, the idle limit is 1400 ms and the total limit 1000 ms. The total
    // limit stays 400 ms shorter, so it strikes first.
    total.idleTimeout = 1000ms + 2 * oneRequest;
    total.totalTimeout = 600ms + 2 * oneRequest;
    const Outcome outcome = run(total);
    EXPECT_EQ(outcome.transferError(), HTTPSTransferError::Kind::timedOut);
    EXPECT_GT(server.bodyBytesSent(), 2); // it was moving when the total limit struck
}

TEST_F(HTTPSTransportTest, CancellationTokenAbortsTheTransfer)
{
    // Cancelled once the server holds the request (not after a fixed time, which a slow
    // handshake may outlast), while the reply stalls after its headers.
    HTTPSTransport::Request request = get("/slow");
    // This copy shares its state with the token inside the request, so cancelling it from the
    // handler reaches the running transfer.
    CancellationToken token = request.cancellation;
    server.setHandler([token](const RecordedRequest&) {
        token.cancel();
        ScriptedReply stalled;
        stalled.mode = ScriptedReply::Mode::stall;
        stalled.declaredLength = 100;
        return stalled;
    });
    const Outcome outcome = run(request);
    EXPECT_TRUE(outcome.cancelled());

    HTTPSTransport::Request early = get("/never");
    early.cancellation.cancel();
    EXPECT_TRUE(run(early).cancelled());
    // The count is still the one from the first transfer: a request cancelled before it is sent
    // never reaches the server.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(HTTPSTransportTest, UntrustedCertificateFails)
{
    LoopbackHTTPSServer stranger; // its own certificate, trusted by nobody
    stranger.enqueue({200, {}, "should not arrive"});
    HTTPSTransport::Request request;
    request.url = stranger.url("/x");
    EXPECT_EQ(run(request).transferError(), HTTPSTransferError::Kind::secureConnection);
}

TEST_F(HTTPSTransportTest, OnlyHttpsAddressesAreContacted)
{
    // The first address differs from the working one only in its scheme; the others have a foreign
    // scheme, no host, or no URL form at all. The four share one error kind.
    for (const QString& address : {server.baseURL().replace("https:", "http:") + "/x", QString("ftp://127.0.0.1/x"),
                                   QString("https:///nohost"), QString("not an address")}) {
        HTTPSTransport::Request request;
        request.url = QUrl(address);
        request.headers = {{"Authorization", "Bearer secret"}};
        EXPECT_EQ(run(request).transferError(), HTTPSTransferError::Kind::insecureAddress) << address.toStdString();
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(HTTPSTransportTest, PostSendsBodyAndHeaders)
{
    // A status of 201 rather than 200 shows that the server's own code is passed through.
    server.enqueue({201, {}, "{}"});
    HTTPSTransport::Request request = get("/post");
    request.method = "POST";
    request.body = R"({"a":1})";
    request.headers = {{"Content-Type", "application/json"}};
    const Outcome outcome = run(request);
    ASSERT_TRUE(outcome.result.reply);
    EXPECT_EQ(outcome.result.reply->statusCode, 201);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, "POST");
    EXPECT_EQ(server.requests()[0].body, R"({"a":1})");
    EXPECT_EQ(server.requests()[0].header("Content-Type"), "application/json");
}

} // namespace
