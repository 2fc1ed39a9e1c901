/*
 * Runs VantorServiceSession against a scripted relay and checks how replies become a decoded value
 * or a typed error, what each request carries, and how a 401 leads to a token refresh and a
 * resend. Most tests build a RelayFixture, queue the replies, start a request and then compare the
 * result with what relay.server recorded and what relay.tokens counted. Holding a refresh open
 * lets a test act between the 401 and the new token. The last two tests need no relay: they cover
 * the stored settings and a session without a usable address.
 */
#include <gtest/gtest.h>

#include <QSettings>

#include "AIRequests/VantorServiceSession.h"
#include "RelayTestSupport.h"
#include "Support/QtPrinters.h"

using namespace TestSupport;

namespace {

// The smallest reply record: one required string.
struct SessionProbe {
    QString ok;
    // The "wrong shape" row depends on the string requirement: {"ok":5} is valid JSON, yet has to
    // end as invalidResponse.
    static SessionProbe fromJson(const JsonValue& v) { return SessionProbe{Json::requiredString(Json::requireObject(v), "ok")}; }
};

// The path decides both the error type and the size limit. Failures on the two AI paths mostly
// arrive as VantorAIRequestError, while the account path reports VantorAccountError.
const QString edit = QStringLiteral("/api/app/ai/edit");
const QString create = QStringLiteral("/api/app/ai/create");
const QString other = QStringLiteral("/api/app/account");
// Expected when an AI failure brings no usable message: an empty body, an envelope with only a
// code, or an envelope that does not decode. The comparison is exact, so a change of wording in
// the session must be repeated here.
const QString unavailableAI = QStringLiteral("AI is temporarily unavailable. Your design has not changed.");

// The detail is inserted as raw JSON without quoting or escaping, so callers pass a complete JSON
// value: {"code":"x"} becomes {"error":{"code":"x"}}.
QByteArray envelope(const QByteArray& detail) { return R"({"error":)" + detail + "}"; }

// A JSON reply of exactly `size` bytes that decodes as a SessionProbe.
QByteArray probeOfSize(qsizetype size)
{
    QByteArray body = R"({"ok":"yes"})";
    // The padding goes right after the opening brace, where JSON allows white space, so the text
    // still decodes. The bare body has 12 bytes, so a size of 131,072 inserts 131,060 spaces; a
    // size below 12 could not be met.
    body.insert(1, QByteArray(size - body.size(), ' '));
    return body;
}

// Success, aiError and cancelled have their own branch in the switch below; the others are looked
// up in its map. A new enumerator needs one or the other, because map::at throws for a missing
// key.
enum class Expect { success, invalidResponse, unauthorized, unavailable, network, rateLimited, aiError, cancelled };

// The table fills this by position, so the order of the fields matters. A new field belongs at the
// end with a default, or existing rows would shift their values.
struct Row {
    const char* name{};
    QString path{};
    // One reply for each request the row expects: the test compares the number of requests with
    // the size of this list, so a surplus reply fails the row.
    std::vector<ScriptedReply> replies{};
    std::optional<QString> bearer{};
    // Tells the session that this call already is a resend. A 401 then ends as unauthorized with
    // no further refresh, which keeps a rejected token from looping.
    bool retried{};
    Expect expect{};
    // Compared for each row that ends in a VantorAccountError, so the default also asserts that
    // errors other than rateLimited report 0.
    int seconds = 0;             // rateLimited
    // Must be set for aiError rows, since the check dereferences it. An empty string differs from
    // no message: the session has to pass it on instead of using the fallback sentence.
    std::optional<QString> message{}; // aiError
    bool usage = false;          // aiError carries usage
    int refreshes = 0;
};

TEST(VantorServiceSession, StatusLadder)
{
    // 0.25 has an exact binary form, so the check below can compare the decoded estimate with
    // plain equality.
    const QByteArray usageJson = R"({"model":"m","inputTokens":10,"estimatedUSD":0.25})";
    // Rows at a limit come in pairs: 131,072 bytes pass for an edit and 131,073 do not. An
    // oversized 500 gives invalidResponse, not an AI error, so size outranks status. A retryAfter
    // is held between 1 and 86,400 seconds, so 0 becomes 1 and 100,000 becomes 86,400; without a
    // whole number the wait is 60. A code of the wrong type voids the whole envelope, which is why
    // the "hidden" message must not appear.
    const std::vector<Row> rows = {
        {"2xx decodes", edit, {{200, {}, R"({"ok":"yes"})"}}, "t", false, Expect::success},
        {"201 decodes", other, {{201, {}, R"({"ok":"yes"})"}}, std::nullopt, false, Expect::success},
        {"2xx empty body", edit, {{200, {}, ""}}, "t", false, Expect::invalidResponse},
        {"2xx not JSON", edit, {{200, {}, "<html>"}}, "t", false, Expect::invalidResponse},
        {"2xx wrong shape", edit, {{200, {}, R"({"ok":5})"}}, "t", false, Expect::invalidResponse},
        {"edit body at the cap", edit, {{200, {}, probeOfSize(131'072)}}, "t", false, Expect::success},
        {"edit body one past the cap", edit, {{200, {}, probeOfSize(131'073)}}, "t", false, Expect::invalidResponse},
        {"other path cap", other, {{200, {}, probeOfSize(65'537)}}, "t", false, Expect::invalidResponse},
        {"create cap is larger", create, {{200, {}, probeOfSize(1'500'000)}}, "t", false, Expect::success},
        {"oversized error body", edit, {{500, {}, QByteArray(131'073, ' ')}}, "t", false, Expect::invalidResponse},
        {"AI 429 with message", edit, {{429, {}, envelope(R"({"code":"busy","message":"Slow down.","usage":)" + usageJson + "}")}},
         "t", false, Expect::aiError, 0, "Slow down.", true},
        {"AI 503 without body", edit, {{503, {}, ""}}, "t", false, Expect::aiError, 0, unavailableAI},
        {"AI 500 code only", create, {{500, {}, envelope(R"({"code":"x","usage":)" + usageJson + "}")}}, "t", false,
         Expect::aiError, 0, unavailableAI, true},
        {"AI empty message stays", edit, {{400, {}, envelope(R"({"code":"x","message":""})")}}, "t", false,
         Expect::aiError, 0, QString("")},
        {"AI 302 not followed", edit, {{302, {{"Location", "https://127.0.0.1:1/x"}}, ""}}, "t", false, Expect::aiError,
         0, unavailableAI},
        {"AI bad envelope is absent", edit, {{500, {}, envelope(R"({"code":7,"message":"hidden"})")}}, "t", false,
         Expect::aiError, 0, unavailableAI},
        {"429 retryAfter 0", other, {{429, {}, envelope(R"({"code":"rate","retryAfter":0})")}}, "t", false,
         Expect::rateLimited, 1},
        {"429 retryAfter huge", other, {{429, {}, envelope(R"({"code":"rate","retryAfter":100000})")}}, "t", false,
         Expect::rateLimited, 86'400},
        {"429 without envelope", other, {{429, {}, ""}}, "t", false, Expect::rateLimited, 60},
        {"429 fractional retryAfter", other, {{429, {}, envelope(R"({"code":"rate","retryAfter":1.5})")}}, "t", false,
         Expect::rateLimited, 60},
        {"503 other path", other, {{503, {}, ""}}, "t", false, Expect::unavailable},
        {"500 other path", other, {{500, {}, ""}}, "t", false, Expect::network},
        {"302 other path", other, {{302, {}, ""}}, "t", false, Expect::network},
        {"401 without bearer", edit, {{401, {}, envelope(R"({"code":"session_expired"})")}}, std::nullopt, false,
         Expect::unauthorized},
        {"401 already retried", edit, {{401, {}, envelope(R"({"code":"session_expired"})")}}, "t", true,
         Expect::unauthorized},
        {"401 other code", edit, {{401, {}, envelope(R"({"code":"forbidden"})")}}, "t", false, Expect::unauthorized},
        {"401 without envelope", other, {{401, {}, ""}}, "t", false, Expect::unauthorized},
        {"401 expired, retry succeeds", edit,
         {{401, {}, envelope(R"({"code":"session_expired"})")}, {200, {}, R"({"ok":"again"})"}}, "t", false,
         Expect::success, 0, std::nullopt, false, 1},
        {"401 login required, retry rejected", other,
         {{401, {}, envelope(R"({"code":"login_required"})")}, {401, {}, envelope(R"({"code":"session_expired"})")}},
         "t", false, Expect::unauthorized, 0, std::nullopt, false, 1},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new fixture for each row starts the refresh and request counts at zero and keeps a
        // token obtained in one row out of the next.
        RelayFixture relay;
        for (const ScriptedReply& reply : row.replies)
            relay.server.enqueue(reply);
        const VantorResult<SessionProbe> result = relay.await<SessionProbe>([&](VantorCompletion<SessionProbe> done) {
            relay.session->request<SessionProbe>(row.path, QByteArray(R"({"q":1})"), row.bearer, row.retried, done);
        });
        EXPECT_EQ(relay.tokens->calls, row.refreshes);
        // Catches a missing resend as well as an unwanted one, for instance a second request after
        // a 401 that was already retried.
        EXPECT_EQ(relay.server.requests().size(), qsizetype(row.replies.size()));
        switch (row.expect) {
        case Expect::success:
            EXPECT_TRUE(result.value.has_value());
            break;
        case Expect::aiError: {
            const auto e = errorAs<VantorAIRequestError>(result);
            // A failed ASSERT leaves the whole test, so the rows after it are not run; it is
            // needed because the next lines dereference e.
            ASSERT_TRUE(e);
            EXPECT_EQ(e->message(), *row.message);
            EXPECT_EQ(e->usage().has_value(), row.usage);
            if (row.usage) {
                EXPECT_EQ(e->usage()->estimatedUSD, 0.25);
            }
            break;
        }
        case Expect::cancelled:
            EXPECT_TRUE(errorAs<CancellationError>(result));
            break;
        default: {
            const auto e = errorAs<VantorAccountError>(result);
            ASSERT_TRUE(e);
            const std::map<Expect, VantorAccountError::Case> cases = {
                {Expect::invalidResponse, VantorAccountError::Case::invalidResponse},
                {Expect::unauthorized, VantorAccountError::Case::unauthorized},
                {Expect::unavailable, VantorAccountError::Case::unavailable},
                {Expect::network, VantorAccountError::Case::network},
                {Expect::rateLimited, VantorAccountError::Case::rateLimited}};
            EXPECT_EQ(e->errorCase(), cases.at(row.expect));
            EXPECT_EQ(e->retryAfterSeconds(), row.seconds);
        }
        }
    }
}

// The 401 makes the session refresh, naming "stale" as the rejected token, and send the same body
// again under the new one. The second half sends neither body nor bearer: it must go out as a GET,
// and without an Authorization header even though this session has just refreshed a token.
TEST(VantorServiceSession, RequestCarriesHeadersBodyAndTheRefreshedBearer)
{
    RelayFixture relay;
    relay.server.enqueue({401, {}, envelope(R"({"code":"session_expired"})")});
    relay.server.enqueue({200, {}, R"({"ok":"yes"})"});
    const auto result = relay.await<SessionProbe>([&](VantorCompletion<SessionProbe> done) {
        relay.session->request<SessionProbe>(edit, QByteArray(R"({"q":1})"), QStringLiteral("stale"), false, done);
    });
    ASSERT_TRUE(result.value);
    ASSERT_EQ(relay.server.requests().size(), 2);
    const RecordedRequest& first = relay.server.requests()[0];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.path, "/api/app/ai/edit");
    EXPECT_EQ(first.header("Accept"), "application/json");
    EXPECT_EQ(first.header("Cache-Control"), "no-store");
    EXPECT_EQ(first.header("Content-Type"), "application/json");
    EXPECT_EQ(first.header("Authorization"), "Bearer stale");
    EXPECT_EQ(first.body, R"({"q":1})");
    EXPECT_EQ(relay.tokens->rejected, QStringList{"stale"});
    // The token source numbers its tokens by refresh call, so token-1 proves that the resend used
    // the first refresh.
    EXPECT_EQ(relay.server.requests()[1].header("Authorization"), "Bearer token-1");
    EXPECT_EQ(relay.server.requests()[1].body, R"({"q":1})");

    relay.server.enqueue({200, {}, R"({"ok":"yes"})"});
    relay.await<SessionProbe>([&](VantorCompletion<SessionProbe> done) {
        relay.session->request<SessionProbe>(other, std::nullopt, std::nullopt, false, done);
    });
    const RecordedRequest& get = relay.server.requests()[2];
    EXPECT_EQ(get.method, "GET");
    EXPECT_FALSE(get.hasHeader("Content-Type"));
    EXPECT_FALSE(get.hasHeader("Authorization"));
}

// Two ways a 401 ends without a resend. If the refresh fails, the caller gets the refresh's own
// error, here unavailable, and not unauthorized. If the user signs out during the refresh, the
// caller gets a cancellation and the late token is dropped.
TEST(VantorServiceSession, RefreshFailureAndCredentialResetEndTheRetry)
{
    {
        RelayFixture relay;
        relay.tokens->failure = std::make_exception_ptr(VantorAccountError::unavailable());
        relay.server.enqueue({401, {}, envelope(R"({"code":"session_expired"})")});
        const auto result = relay.await<SessionProbe>([&](VantorCompletion<SessionProbe> done) {
            relay.session->request<SessionProbe>(edit, std::nullopt, QStringLiteral("t"), false, done);
        });
        ASSERT_TRUE(errorAs<VantorAccountError>(result));
        EXPECT_EQ(errorAs<VantorAccountError>(result)->errorCase(), VantorAccountError::Case::unavailable);
    }
    {
        RelayFixture relay;
        relay.tokens->hold = true;
        relay.server.enqueue({401, {}, envelope(R"({"code":"session_expired"})")});
        bool finished = false;
        VantorResult<SessionProbe> result;
        // Started directly and not through relay.await, because the test has to act while the
        // request is still open.
        relay.session->request<SessionProbe>(edit, std::nullopt, QStringLiteral("t"), false, [&](VantorResult<SessionProbe> r) {
            result = std::move(r);
            finished = true;
        });
        // The sign-out must fall after the refresh has begun and before its token arrives; without
        // this wait it could come before the 401 was even handled.
        ASSERT_TRUE(waitUntil([&] { return bool(relay.tokens->held); }));
        relay.session->signOut();
        relay.tokens->releaseHeld(QStringLiteral("late"));
        ASSERT_TRUE(waitUntil([&] { return finished; }));
        EXPECT_TRUE(errorAs<CancellationError>(result));
        EXPECT_EQ(relay.server.requests().size(), 1); // not resent
        EXPECT_FALSE(relay.session->accessToken());   // the late token is not kept
    }
}

// Callers that arrive during a refresh join it instead of starting their own. The counts after
// releaseHeld and after the fourth call are read without waiting, so those completions must run
// before the calls return.
TEST(VantorServiceSession, ConcurrentCallersShareOneRefresh)
{
    RelayFixture relay;
    relay.tokens->hold = true;
    int completed = 0;
    for (int i = 0; i < 3; ++i)
        relay.session->ensureAccessToken(std::nullopt, [&](std::exception_ptr e) {
            EXPECT_FALSE(e);
            ++completed;
        });
    EXPECT_EQ(relay.tokens->calls, 1);
    relay.tokens->releaseHeld(QStringLiteral("shared"));
    EXPECT_EQ(completed, 3);
    EXPECT_EQ(relay.session->accessToken(), QStringLiteral("shared"));

    // A good token is returned at once; the rejected one, or one about to expire, is refreshed.
    relay.tokens->hold = false;
    relay.session->ensureAccessToken(std::nullopt, [&](std::exception_ptr) { ++completed; });
    EXPECT_EQ(completed, 4);
    EXPECT_EQ(relay.tokens->calls, 1);
    // Applies to the next token, not to "shared". Rejecting "shared" brings token-2 with 30
    // seconds left, which counts as about to expire, so the last call refreshes again though it
    // rejects nothing. That makes three refreshes in all.
    relay.tokens->validitySeconds = 30;
    relay.session->ensureAccessToken(QStringLiteral("shared"), [&](std::exception_ptr) { ++completed; });
    ASSERT_TRUE(waitUntil([&] { return completed == 5; }));
    EXPECT_EQ(relay.session->accessToken(), QStringLiteral("token-2"));
    relay.session->ensureAccessToken(std::nullopt, [&](std::exception_ptr) { ++completed; });
    ASSERT_TRUE(waitUntil([&] { return completed == 6; }));
    EXPECT_EQ(relay.tokens->calls, 3);
    // An ordinary refresh never raises the generation.
    EXPECT_EQ(relay.session->generation(), 0);
}

// An accepted address is lower-case https with a host and an optional port, and nothing after it:
// even a trailing slash is refused. The second half stores a plain http address, which must load
// as empty, and loads twice to show that the device ID made by the first load is saved.
TEST(VantorServiceSession, SettingsKeepOnlySecureBaseAddressesAndAStableDeviceID)
{
    struct Case {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {{"https://relay.example.net", true},  {"https://127.0.0.1:8443", true},
                          {"http://relay.example.net", false},  {"https://relay.example.net/", false},
                          {"https://relay.example.net/api", false}, {"https://user@relay.example.net", false},
                          {"https://relay.example.net?x=1", false}, {"https://relay.example.net#f", false},
                          {"HTTPS://relay.example.net", false},  {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(VantorServiceSession::isRelayBaseURL(QString::fromUtf8(c.text)), c.accepted) << c.text;

    QSettings store;
    // With no stored ID the first load has to create one, so an ID left by an earlier run cannot
    // satisfy the checks.
    store.remove(QLatin1String(VantorServiceSession::deviceIDKey));
    store.setValue(QLatin1String(VantorServiceSession::relayBaseURLKey), QStringLiteral("http://relay.example.net"));
    const auto first = VantorServiceSession::loadSettings(store);
    const auto second = VantorServiceSession::loadSettings(store);
    EXPECT_TRUE(first.relayBaseURL.isEmpty());
    ASSERT_TRUE(first.deviceID);
    EXPECT_FALSE(QUuid::fromString(*first.deviceID).isNull());
    EXPECT_EQ(first.deviceID, second.deviceID);
    // QSettings outlives the process, so both keys are removed to keep later runs and tests from
    // reading them.
    store.remove(QLatin1String(VantorServiceSession::deviceIDKey));
    store.remove(QLatin1String(VantorServiceSession::relayBaseURLKey));
}

// The session drops an http address on construction, as the empty relayBaseURL shows. A request
// then ends as notSetUp, so the bearer is never sent to that address.
TEST(VantorServiceSession, NoRelayAddressFailsWithoutSending)
{
    VantorServiceSession session(VantorServiceSession::Settings{QStringLiteral("http://127.0.0.1:9"), QStringLiteral("d"), {}});
    EXPECT_TRUE(session.relayBaseURL().isEmpty());
    bool finished = false;
    session.request<SessionProbe>(edit, std::nullopt, QStringLiteral("secret"), false, [&](VantorResult<SessionProbe> r) {
        // Inside the lambda a failed ASSERT leaves only the lambda; finished then stays false and
        // the wait below fails too.
        ASSERT_TRUE(errorAs<VantorAccountError>(r));
        EXPECT_EQ(errorAs<VantorAccountError>(r)->errorCase(), VantorAccountError::Case::notSetUp);
        finished = true;
    });
    EXPECT_TRUE(waitUntil([&] { return finished; }));
}

} // namespace
