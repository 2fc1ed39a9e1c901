/*
 * Checks the AI requests a VantorServiceSession sends to its relay and how the replies are
 * decoded. The session tests use RelayFixture, which joins a loopback server, a scripted token
 * source and a session; they start a request, wait for its completion, then look at the error
 * type, the token calls and the recorded requests. Because the token is obtained before anything
 * is sent, those two counts tell how far a request got. The response tests need no network and
 * feed JSON or image bytes straight to the decoders. Both groups build replies by splicing the
 * shared workflow and usage fragments into larger JSON texts.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>

#include "AIRequests/AIWorkspace.h"
#include "AIRequests/VantorAIResponses.h"
#include "Model/VantorError.h"
#include "Platform/Json/TextCodec.h"
#include "RelayTestSupport.h"
#include "Support/QtPrinters.h"
#include "Support/JsonTestSupport.h"
#include "Support/Waiting.h"

using namespace TestSupport;

namespace {

// Spliced in as the workflow member that an edit reply must have. Later checks rely on the summary
// "Hi" and on the exact text "version":2, which one test replaces.
const QByteArray workflow = R"({"version":2,"intent":"explain","summary":"Hi","operations":[],"warnings":[]})";

// The smallest reply record: one required string.
struct Probe {
    QString ok;
    static Probe fromJson(const JsonValue& v) { return Probe{Json::requiredString(Json::requireObject(v), "ok")}; }
};
// Tests compare against the 7 output tokens and the cost of 0.5, so changing these figures means
// changing those checks.
const QByteArray usage = R"({"model":"m","outputTokens":7,"estimatedUSD":0.5})";

// Sorting makes the comparison independent of member order, so expected lists must be written
// alphabetically. Comparing whole lists catches extra members as well as missing ones.
QStringList keys(const JsonValue& object)
{
    QStringList names;
    for (const auto& m : object.GetObject())
        names.append(QString::fromUtf8(m.name.GetString()));
    names.sort();
    return names;
}

// One closed 10 by 10 square is all the geometry a request needs here. The "outlines" argument
// comes back as the context's kind in the edit body test.
VantorAIWorkflowContext smallContext()
{
    EmbroideryShape square;
    square.name = "Square";
    square.polygonContours = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    return VantorAIWorkspace::context({square}, {}, "auto", "outlines", {}, {}, MachineSettings{});
}

// Inheriting from RelayFixture gives each test a fresh server, token source and session, so call
// and request counts start at zero.
struct RequestsTest : ::testing::Test, RelayFixture {
    VantorResult<VantorAIWorkflowResponse> edit(const QByteArray& preview = QByteArray(10, 'p'), CancellationToken token = {})
    {
        return await<VantorAIWorkflowResponse>([&](VantorCompletion<VantorAIWorkflowResponse> done) {
            session->requestAIWorkflow("Make it blue", preview, smallContext(), done, token);
        });
    }
    // The width, colour count and style passed here are the values ArtworkBodyHasExactlyItsMembers
    // looks for in the sent body.
    VantorResult<VantorArtworkResponse> artwork()
    {
        return await<VantorArtworkResponse>([&](VantorCompletion<VantorArtworkResponse> done) {
            session->requestArtwork("A fox", 101.6, 4, "illustration", done);
        });
    }
};

const QByteArray expiredEnvelope = R"({"error":{"code":"session_expired"}})";

// Where a request can hang: the token source never answers, the relay takes the request
// and never answers, the relay stalls after its headers, or the token refresh after a 401
// never answers.
enum class Stage { token, send, reply, refresh };

const char* stageName(Stage stage)
{
    switch (stage) {
    case Stage::token: return "token";
    case Stage::send: return "send";
    case Stage::reply: return "reply";
    case Stage::refresh: return "refresh";
    }
    // The four enumerators return above; this gives the function a value on the remaining path.
    return "";
}

// Scripts the relay and the token source so a request hangs at `stage`; returns when it does.
void hangAt(RelayFixture& relay, Stage stage)
{
    switch (stage) {
    case Stage::token:
        // The source still counts the call, then keeps the completion instead of answering, which
        // is what reached looks for.
        relay.tokens->hold = true;
        break;
    case Stage::send:
        // Unlike the reply stage below, the client does not even get headers here.
        relay.server.setHandler([](const RecordedRequest&) { return ScriptedReply{200, {}, {}, ScriptedReply::Mode::silent}; });
        break;
    case Stage::reply:
        relay.server.setHandler([](const RecordedRequest&) {
            return ScriptedReply{200, {}, {}, ScriptedReply::Mode::stall, 100};
        });
        break;
    case Stage::refresh:
        // Hold is switched on only once the relay has the first request, so the first token is
        // issued normally and just the refresh gets stuck. Capturing the shared pointer keeps the
        // source alive for as long as the handler.
        relay.server.setHandler([tokens = relay.tokens](const RecordedRequest&) {
            tokens->hold = true; // the refresh this 401 asks for never answers
            return ScriptedReply{401, {}, expiredEnvelope};
        });
        break;
    }
}

// Tells whether the request has arrived at the point hangAt prepared. For refresh the source must
// have been called twice: once for the first token, which was answered, and once after the 401,
// which is held.
bool reached(RelayFixture& relay, Stage stage)
{
    switch (stage) {
    case Stage::token:
        return relay.tokens->calls == 1 && relay.tokens->held;
    case Stage::send:
    case Stage::reply:
        // Both stages look alike from here, since the relay records one request in either; they
        // differ only in what it sends back.
        return relay.server.requests().size() == 1;
    case Stage::refresh:
        return relay.tokens->calls == 2 && relay.tokens->held;
    }
    return false;
}

// Cancelling ends an edit or artwork request wherever it hangs, and promptly: the token
// wait, the transfer and the refresh all answer to the request's cancellation.
TEST(VantorAIRequests, CancelEndsARequestStuckAtEveryStage)
{
    // Four stages with two request kinds make eight runs, each with its own fixture, so the counts
    // reached depends on start again at zero.
    for (const Stage stage : {Stage::token, Stage::send, Stage::reply, Stage::refresh})
        for (const bool isEdit : {true, false}) {
            SCOPED_TRACE(testing::Message() << stageName(stage) << (isEdit ? ", edit" : ", artwork"));
            RelayFixture relay;
            hangAt(relay, stage);
            CancellationToken token;
            bool finished = false;
            std::exception_ptr error;
            if (isEdit)
                relay.session->requestAIWorkflow(
                    "Make it blue", QByteArray(4, 'p'), smallContext(),
                    [&](VantorResult<VantorAIWorkflowResponse> r) {
                        // Keeping only the exception pointer lets the checks below serve both
                        // result types.
                        error = r.error;
                        finished = true;
                    },
                    token);
            else
                relay.session->requestArtwork(
                    "A fox", 101.6, 4, "illustration",
                    [&](VantorResult<VantorArtworkResponse> r) {
                        error = r.error;
                        finished = true;
                    },
                    token);
            // Cancelling before this point would test an earlier stage than the one named in the
            // trace.
            ASSERT_TRUE(waitUntil([&] { return reached(relay, stage); }));
            // It stays stuck on its own...
            waitUntil([] { return false; }, 200);
            // The wait above has a condition that cannot come true, so it simply keeps events
            // running for 200 ms. A request that ended by itself in that time would make the
            // cancellation check meaningless.
            ASSERT_FALSE(finished);
            // ...and ends once cancelled.
            token.cancel();
            ASSERT_TRUE(waitUntil([&] { return finished; }, TestWaiting::generousMS));
            // errorAs takes a result, so the bare pointer is wrapped in a failed one; the int is
            // only a placeholder type.
            EXPECT_TRUE(errorAs<CancellationError>(VantorResult<int>::failure(error)));
        }
}

// The request's time limit covers the token wait and the refresh too, not only the transfer.
TEST(VantorAIRequests, TimeLimitEndsAWaitForATokenThatNeverComes)
{
    for (const Stage stage : {Stage::token, Stage::refresh}) {
        SCOPED_TRACE(stageName(stage));
        RelayFixture relay;
        hangAt(relay, stage);
        // The string result is just a carrier that lets await handle two calls with different
        // completion types.
        const auto result = relay.await<QString>([&](VantorCompletion<QString> done) {
            // Adapts a completion that reports a bare exception pointer, where null means success,
            // to the result type await expects.
            const auto finish = [done](std::exception_ptr e) {
                done(e ? VantorResult<QString>::failure(e) : VantorResult<QString>::success("token"));
            };
            // The refresh branch passes the token "stale" itself, so the request goes to the relay
            // without asking the source first. Its completion forwards only the error, so an
            // unexpected success would carry a null error and fail the check below.
            if (stage == Stage::token)
                relay.session->ensureAccessToken(std::nullopt, finish, {}, QDeadlineTimer(2'000));
            else
                relay.session->request<Probe>(
                    "/api/app/ai/edit", QByteArray("{}"), QStringLiteral("stale"), false,
                    [done](VantorResult<Probe> r) { done(VantorResult<QString>::failure(r.error)); }, {},
                    QDeadlineTimer(2'000));
        });
        // One call is right for both stages here, while reached expects two for refresh: there the
        // first token also came from the source, but here the caller supplied it.
        EXPECT_EQ(relay.tokens->calls, 1); // the wait (or the refresh after the 401) did start
        const auto timedOut = errorAs<HTTPSTransferError>(result);
        ASSERT_TRUE(timedOut);
        EXPECT_EQ(timedOut->kind(), HTTPSTransferError::Kind::timedOut);
    }

    // A refresh nobody waits for any more is given up: the next caller asks again.
    RelayFixture relay;
    relay.tokens->hold = true;
    bool first = false;
    // The 100 ms deadline ends the caller's wait, while the source goes on holding the completion
    // it was given.
    relay.session->ensureAccessToken(std::nullopt, [&](std::exception_ptr) { first = true; }, {}, QDeadlineTimer(100));
    ASSERT_TRUE(waitUntil([&] { return first; }));
    // This affects only later calls. The completion already held stays where it is until
    // releaseHeld is called.
    relay.tokens->hold = false;
    const auto again = relay.await<QString>([&](VantorCompletion<QString> done) {
        relay.session->ensureAccessToken(std::nullopt, [done](std::exception_ptr e) {
            done(e ? VantorResult<QString>::failure(e) : VantorResult<QString>::success("token"));
        });
    });
    EXPECT_FALSE(again.error);
    EXPECT_EQ(relay.tokens->calls, 2);
    // The source names tokens after its call count, so "token-2" proves that the session took the
    // answer to the second call.
    EXPECT_EQ(relay.session->accessToken(), QStringLiteral("token-2"));
    // The given-up refresh answering late changes nothing.
    relay.tokens->releaseHeld(QStringLiteral("late"));
    EXPECT_EQ(relay.session->accessToken(), QStringLiteral("token-2"));
}

TEST_F(RequestsTest, EditBodyHasExactlyItsSixMembers)
{
    // The reply has nothing but the required workflow, so the request ID, usage and credits must
    // come out empty.
    server.enqueue({200, {}, R"({"workflow":)" + workflow + "}"});
    {
        const int n = 10; // not a multiple of three: the base64 text ends in padding
        const auto result = edit(QByteArray(n, 'p'));
        ASSERT_TRUE(result.value);
        EXPECT_FALSE(result.value->requestId || result.value->usage || result.value->credits);
        ASSERT_EQ(server.requests().size(), 1);
        // The reference points into the server's record, so the count is asserted first.
        const RecordedRequest& sent = server.requests()[0];
        EXPECT_EQ(sent.path, "/api/app/ai/edit");
        EXPECT_EQ(sent.header("Authorization"), "Bearer token-1");
        const JsonDocument body = JsonDocument::parse(sent.body, kTestJsonBounds);
        // Checks the complete set of names, so a member added to the request later fails here
        // until it is listed.
        EXPECT_EQ(keys(body.root()), QStringList({"build", "context", "deviceId", "preview", "prompt", "protocolVersion"}));
        EXPECT_EQ(Json::requiredInt(body.root(), "protocolVersion"), 2);
        // The fixture sets the bundle version as the text "305"; the body must carry it as a
        // number.
        EXPECT_EQ(Json::requiredInt(body.root(), "build"), 305);
        EXPECT_EQ(Json::requiredString(body.root(), "prompt"), "Make it blue");
        EXPECT_EQ(Json::requiredString(body.root(), "deviceId"), "8d0c5c42-2f55-4b6e-9d8c-0f1e2a3b4c5d");
        const QString preview = Json::requiredString(body.root(), "preview");
        // The prefix "data:image/png;base64," is 22 characters long. Ten bytes give 4 * ((10 + 2)
        // / 3) = 16 base64 characters, padding included, so 38 in total.
        EXPECT_EQ(preview.size(), 22 + 4 * ((n + 2) / 3));
        EXPECT_TRUE(preview.startsWith("data:image/png;base64,"));
        EXPECT_EQ(TextCodec::decodeBase64(preview.mid(22).toLatin1()), QByteArray(n, 'p'));
        const JsonValue& context = Json::requiredMember(body.root(), "context");
        ASSERT_TRUE(context.IsObject());
        EXPECT_EQ(Json::requiredString(context, "kind"), "outlines");
    }
}

TEST_F(RequestsTest, ArtworkBodyHasExactlyItsMembers)
{
    server.enqueue({200, {}, R"({"imageBase64":"","mimeType":"image/png","summary":"s","credits":{}})"});
    const auto result = artwork();
    ASSERT_TRUE(result.value); // any media type decodes here; the image check refuses it later
    EXPECT_THROW(result.value->imageData(), VantorError);
    const JsonDocument body = JsonDocument::parse(server.requests().at(0).body, kTestJsonBounds);
    EXPECT_EQ(server.requests().at(0).path, "/api/app/ai/create");
    // Same as the edit body except that there is no preview.
    EXPECT_EQ(keys(body.root()), QStringList({"build", "context", "deviceId", "prompt", "protocolVersion"}));
    const JsonValue& context = Json::requiredMember(body.root(), "context");
    EXPECT_EQ(keys(context), QStringList({"colorCount", "kind", "style", "widthMM"}));
    EXPECT_EQ(Json::requiredString(context, "kind"), "creation");
    // The width must travel as a floating-point number, and the next check requires it to come
    // back as exactly 101.6.
    EXPECT_TRUE(Json::requiredMember(context, "widthMM").IsDouble());
    EXPECT_EQ(Json::requiredDouble(context, "widthMM"), 101.6);
    EXPECT_EQ(Json::requiredInt(context, "colorCount"), 4);
    EXPECT_EQ(Json::requiredString(context, "style"), "illustration");
    EXPECT_EQ(Json::requiredInt(body.root(), "build"), 305);
}

TEST(VantorAIRequests, BuildNumberFallsBackUnlessItIsADecimalInteger)
{
    struct Case {
        QVariant value;
        std::int64_t expected; // with fallback 17
    };
    // One leading sign is allowed, but spaces, dots, doubled signs and non-ASCII digits are not.
    // 9223372036854775807 is the largest 64-bit signed value, so one more overflows to the
    // fallback. The value must also be text: the integer variant 305 falls back too.
    const Case cases[] = {{QString("305"), 305},
                          {QString("+5"), 5},
                          {QString("-3"), -3},
                          {QString("9223372036854775807"), 9223372036854775807LL},
                          {QString("9223372036854775808"), 17},
                          {QString("1.4.2"), 17},
                          {QString(""), 17},
                          {QString("+-5"), 17},
                          {QString(" 5"), 17},
                          {QString("٣"), 17},
                          {QVariant(305), 17},
                          {QVariant(), 17}};
    for (const Case& c : cases)
        EXPECT_EQ(VantorServiceSession::buildNumber(c.value, 17), c.expected) << c.value.toString().toStdString();
}

TEST_F(RequestsTest, FallbackBuildNumbersDifferByRequest)
{
    // "1.4.2" is not an integer, so both requests have to use their fallback build number.
    VantorServiceSession::Settings settings{server.baseURL(), QStringLiteral("d"), QStringLiteral("1.4.2")};
    // Replacing the session also replaces its transport, so the certificate must be trusted again
    // before anything is sent.
    session = std::make_unique<VantorServiceSession>(settings, tokens);
    session->transport().session().trustCertificateForTesting(server.certificate());
    server.enqueue({200, {}, R"({"workflow":)" + workflow + "}"});
    server.enqueue({200, {}, R"({"imageBase64":"","mimeType":"image/webp","summary":"s"})"});
    ASSERT_TRUE(edit().value);
    ASSERT_TRUE(artwork().value);
    // An edit falls back to 17 and an artwork request to 22. The indexes follow the order in which
    // the two were sent above.
    EXPECT_EQ(Json::requiredInt(JsonDocument::parse(server.requests()[0].body, kTestJsonBounds).root(), "build"), 17);
    EXPECT_EQ(Json::requiredInt(JsonDocument::parse(server.requests()[1].body, kTestJsonBounds).root(), "build"), 22);
}

TEST_F(RequestsTest, WithoutDeviceIDNothingIsAskedOrSent)
{
    // The new session's transport is not told to trust the server, which does not matter because
    // nothing may be sent.
    session = std::make_unique<VantorServiceSession>(VantorServiceSession::Settings{server.baseURL(), std::nullopt, {}}, tokens);
    for (bool isEdit : {true, false}) {
        std::exception_ptr error = isEdit ? edit().error : artwork().error;
        try {
            std::rethrow_exception(error);
        } catch (const VantorAccountError& e) {
            EXPECT_EQ(e.errorCase(), VantorAccountError::Case::unauthorized);
        } catch (...) {
            ADD_FAILURE() << "another error";
        }
    }
    // Zero calls show that the missing device ID is noticed before the token step, not merely
    // before sending.
    EXPECT_EQ(tokens->calls, 0);
    EXPECT_TRUE(server.requests().isEmpty());
}

// Without a relay address or a token source no access is set up: both requests say so, ask
// nothing and send nothing. A sign-in the relay refuses keeps its own sentence.
TEST_F(RequestsTest, WithoutAccessSetUpTheRequestsSaySoAndSendNothing)
{
    const VantorServiceSession::Settings relayOnly{server.baseURL(), QStringLiteral("d"), {}};
    const VantorServiceSession::Settings tokensOnly{QString(), QStringLiteral("d"), {}};
    // Covers the relay address and the token source missing one at a time and then together. An
    // empty address string counts as no relay.
    const struct {
        const char* name;
        VantorServiceSession::Settings settings;
        std::shared_ptr<VantorAccessTokenSource> tokens;
    } cases[] = {{"no token source", relayOnly, nullptr}, {"no relay", tokensOnly, tokens}, {"neither", tokensOnly, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session = std::make_unique<VantorServiceSession>(c.settings, c.tokens);
        for (const std::exception_ptr& error : {edit().error, artwork().error}) {
            try {
                std::rethrow_exception(error);
            } catch (const VantorAccountError& e) {
                EXPECT_EQ(e.errorCase(), VantorAccountError::Case::notSetUp);
                // Signing in cannot help when access was never set up, so the message must not
                // suggest it in either spelling or any letter case.
                EXPECT_FALSE(e.message().contains(QStringLiteral("sign in"), Qt::CaseInsensitive) || e.message().contains(QStringLiteral("sign-in"), Qt::CaseInsensitive));
            } catch (...) {
                ADD_FAILURE() << "another error";
            }
        }
    }
    // Counts the fixture's own source, which the "no relay" case hands to the session, so having a
    // source is not enough for it to be asked.
    EXPECT_EQ(tokens->calls, 0);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_NE(VantorAccountError::text(VantorAccountError::Case::unauthorized),
              VantorAccountError::text(VantorAccountError::Case::notSetUp));
}

TEST_F(RequestsTest, CredentialResetWhileTheReplyIsAwaited)
{
    // Signing out from inside the handler places the reset after the request has reached the relay
    // and before its reply is handled. Both replies are otherwise good, so the reset alone causes
    // the failures.
    server.setHandler([this](const RecordedRequest& request) {
        session->signOut();
        if (request.path == "/api/app/ai/edit")
            return ScriptedReply{200, {}, R"({"workflow":)" + workflow + R"(,"usage":)" + usage + "}"};
        return ScriptedReply{200, {}, R"({"imageBase64":"","mimeType":"image/webp","summary":"s","usage":)" + usage + "}"};
    });
    const auto editResult = edit();
    // A failed edit still reports the usage the relay sent, wrapped with the unauthorized text, so
    // the 7 output tokens are not lost.
    const auto editError = errorAs<VantorAIRequestError>(editResult);
    ASSERT_TRUE(editError);
    EXPECT_EQ(editError->message(), VantorAccountError::text(VantorAccountError::Case::unauthorized));
    ASSERT_TRUE(editError->usage());
    EXPECT_EQ(editError->usage()->outputTokens, 7);

    const auto artworkResult = artwork();
    // The artwork request ends with the plain account error even though its reply carried the same
    // usage.
    ASSERT_TRUE(errorAs<VantorAccountError>(artworkResult));
    EXPECT_EQ(errorAs<VantorAccountError>(artworkResult)->errorCase(), VantorAccountError::Case::unauthorized);
}

TEST_F(RequestsTest, CancelledEditStopsAfterTheTokenStep)
{
    CancellationToken token;
    // Cancelled before the request starts, yet the source is still asked once: the edit ends after
    // the token step and before sending.
    token.cancel();
    const auto result = edit(QByteArray(4, 'p'), token);
    EXPECT_TRUE(errorAs<CancellationError>(result));
    EXPECT_EQ(tokens->calls, 1);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(RequestsTest, TokenFailureEndsTheRequestUnchanged)
{
    // The source answers with this error instead of a token. It must come out with its type and
    // case intact, and nothing may reach the relay.
    tokens->failure = std::make_exception_ptr(VantorAccountError::network());
    const auto result = artwork();
    ASSERT_TRUE(errorAs<VantorAccountError>(result));
    EXPECT_EQ(errorAs<VantorAccountError>(result)->errorCase(), VantorAccountError::Case::network);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(VantorAIResponses, RepliesDecodeTheirRecordsAndDropOutOfRangeValues)
{
    // As the relay client decodes a reply.
    const auto editReply = [](const QByteArray& json) {
        // parseReply has to come first because the cases below hold numbers such as 1e400, which
        // no double can represent.
        return VantorAIWorkflowResponse::fromJson(VantorAIReplyLimits::parseReply(json).root());
    };
    // The workflow is required; a request ID alone does not make a reply.
    EXPECT_THROW(editReply(R"({"requestId":"r"})"), JsonDecodingError);
    const auto full = editReply(R"({"workflow":)" + workflow + R"(,"requestId":"req-1","credits":{"charged":3},"usage":)"
                                + usage + "}");
    EXPECT_EQ(full.requestId, "req-1");
    EXPECT_EQ(full.credits->charged, 3);
    EXPECT_EQ(full.usage->estimatedUSD, 0.5);

    struct Case {
        QByteArray requestId;
        QByteArray cost;
        bool keepsID;
        bool keepsCost;
    };
    // A request ID is kept up to 120 characters and dropped at 121. A cost is kept at 0 and
    // 9999.99 and dropped at 10000, below zero or when it overflows.
    const Case cases[] = {{QByteArray(120, 'r'), "0", true, true},
                          {QByteArray(121, 'r'), "9999.99", false, true},
                          {"r", "10000", true, false},
                          {"r", "-0.01", true, false},
                          {"r", "1e400", true, false}};
    for (const Case& c : cases) {
        QByteArray json = R"({"workflow":)" + workflow + R"(,"requestId":")" + c.requestId
            + R"(","usage":{"estimatedUSD":)" + c.cost + "}}";
        // Decoding must succeed in all five cases: a value out of range costs only itself, and the
        // other field is judged separately.
        const auto reply = editReply(json);
        EXPECT_EQ(reply.requestId.has_value(), c.keepsID) << c.requestId.size();
        EXPECT_EQ(reply.usage->estimatedUSD.has_value(), c.keepsCost) << c.cost.toStdString();
    }

    // A usage or credit figure that cannot be read is left out and the paid reply kept; an
    // unreadable number anywhere else still refuses the reply.
    struct Figures {
        QByteArray usage;
        QByteArray credits;
        // False means the whole reply is refused; the fields after it then have no part in the
        // test.
        bool kept;
        std::optional<std::int64_t> outputTokens{};
        bool keepsCost = false;
        std::optional<std::int64_t> charged{};
    };
    // In the first row 7 tokens and 2 credits survive while the cost 1e400 is dropped. In the
    // fourth, 1e30 is too large for a 64-bit count, but 1e-400 merely underflows, so that cost is
    // kept. The fifth puts 1e400 in a nested array beside a string that looks like a usage member.
    // A usage of 1e400 is left out, whereas a usage that is text refuses the reply.
    const Figures figures[] = {
        {R"({"outputTokens":7,"estimatedUSD":1e400})", R"({"charged":2})", true, 7, false, 2},
        {R"({"outputTokens":-1E+999,"estimatedUSD":0.5})", R"({"charged":1e400})", true, std::nullopt, true, std::nullopt},
        {R"({"outputTokens":"many","estimatedUSD":"cheap","model":5})", R"({"charged":1.5})", true, std::nullopt, false,
         std::nullopt},
        {R"({"outputTokens":1e30,"estimatedUSD":1e-400})", R"({"charged":99999999999999999999})", true, std::nullopt, true,
         std::nullopt},
        {R"({"nested":{"deep":[1e400,"\"usage\":1e400"]},"outputTokens":3})", "{}", true, 3, false, std::nullopt},
        {"1e400", "1e400", true, std::nullopt, false, std::nullopt},
        {R"("text")", "{}", false},
    };
    for (const Figures& f : figures) {
        SCOPED_TRACE(f.usage.toStdString());
        const QByteArray json = R"({"workflow":)" + workflow + R"(,"usage":)" + f.usage + R"(,"credits":)" + f.credits + "}";
        if (!f.kept) {
            EXPECT_THROW(editReply(json), JsonDecodingError);
            continue;
        }
        VantorAIWorkflowResponse reply;
        // Declared outside the macro so that the decoded reply can still be read by the checks
        // below.
        ASSERT_NO_THROW(reply = editReply(json)) << json.toStdString();
        EXPECT_EQ(reply.workflow.summary, "Hi");
        // Treats a missing usage record and a missing field alike, so a row expecting no value
        // accepts either.
        EXPECT_EQ(reply.usage ? reply.usage->outputTokens : std::nullopt, f.outputTokens);
        EXPECT_EQ(reply.usage && reply.usage->estimatedUSD.has_value(), f.keepsCost);
        EXPECT_EQ(reply.credits ? reply.credits->charged : std::nullopt, f.charged);
    }
    // A number no double holds inside the plan itself is not left out: the reply is refused.
    QByteArray badPlan = workflow;
    // The usage in this reply also holds 1e400, which alone would be tolerated, so the refusal
    // must come from the number placed in the plan.
    badPlan.replace(R"("version":2)", R"("version":2,"scale":1e400)");
    EXPECT_THROW(editReply(R"({"workflow":)" + badPlan + R"(,"usage":{"estimatedUSD":1e400}})"), JsonDecodingError);
    // The leniency covers usage and credits only: an unreadable number as the request ID refuses
    // the reply.
    EXPECT_THROW(editReply(R"({"workflow":)" + workflow + R"(,"requestId":1e400})"), JsonDecodingError);

    const auto artworkReply = [](const QByteArray& json) {
        return VantorArtworkResponse::fromJson(VantorAIReplyLimits::parseReply(json).root());
    };
    EXPECT_EQ(artworkReply(R"({"imageBase64":"","mimeType":"image/webp","summary":"s","usage":{"estimatedUSD":1e400}})")
                  .summary,
              "s");
    // The summary is required for artwork, as the workflow is for an edit.
    EXPECT_THROW(artworkReply(R"({"imageBase64":"","mimeType":"image/webp"})"), JsonDecodingError);
    // A readable number where the credits object belongs is a wrong shape and refuses the reply,
    // unlike the 1e400 credits that were left out above.
    EXPECT_THROW(artworkReply(R"({"imageBase64":"","mimeType":"image/webp","summary":"s","credits":1})"),
                 JsonDecodingError);
}

// Width and height must be from 1 to 16,777,216, because each is stored less one in three bytes.
QByteArray webpHeader(int width, int height)
{
    // A VP8X canvas declaration followed by padding: enough for the size to be read.
    QByteArray bytes = "RIFF" + QByteArray(4, '\0') + "WEBPVP8X";
    // Writes the lowest n bytes of v, least significant first: le(10, 4) gives 0A 00 00 00.
    const auto le = [](quint32 v, int n) {
        QByteArray b;
        for (int i = 0; i < n; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
        return b;
    };
    // The chunk length 10 covers four flag bytes and two sizes of three bytes. A width of 8 is
    // stored as 7.
    bytes += le(10, 4) + QByteArray(4, '\0') + le(quint32(width - 1), 3) + le(quint32(height - 1), 3);
    bytes += QByteArray(16, '\0');
    // Filled in last, since the total length is known only now. The field leaves out the first
    // eight bytes, so 46 bytes in all are recorded as 38.
    bytes.replace(4, 4, le(quint32(bytes.size() - 8), 4));
    return bytes;
}

TEST(VantorAIResponses, ArtworkImageChecks)
{
    const QByteArray valid = webpHeader(8, 8);
    struct Case {
        const char* name;
        QString mime;
        QString base64;
        bool accepted;
    };
    // The refused rows each spoil one thing about the accepted one: media type, base64 text,
    // length or a signature. The media type is case-sensitive, and a line break inside the base64
    // is not skipped.
    const Case cases[] = {
        {"webp", "image/webp", TextCodec::encodeBase64(valid), true},
        {"other media type", "image/png", TextCodec::encodeBase64(valid), false},
        {"media type in capitals", "image/WEBP", TextCodec::encodeBase64(valid), false},
        {"line break", "image/webp", TextCodec::encodeBase64(valid).insert(8, '\n'), false},
        {"not base64", "image/webp", "****", false},
        {"32 bytes", "image/webp", TextCodec::encodeBase64(valid.left(32)), false},
        {"not RIFF", "image/webp", TextCodec::encodeBase64(QByteArray("RIFX") + valid.mid(4)), false},
        {"not WEBP", "image/webp", TextCodec::encodeBase64(valid.left(8) + "WAVE" + valid.mid(12)), false},
        {"too long", "image/webp", TextCodec::encodeBase64(valid + QByteArray(1'050'000, '\0')), false},
    };
    for (const Case& c : cases) {
        VantorArtworkResponse r{c.base64, c.mime, "s", std::nullopt};
        // The bytes must come back unchanged. This header has no picture data and still passes, so
        // imageData checks the container and does not decode pixels.
        if (c.accepted)
            EXPECT_EQ(r.imageData(), valid) << c.name;
        else
            EXPECT_THROW(r.imageData(), VantorError) << c.name;
    }
}

TEST(VantorAIResponses, ArtworkDecodesOffTheMainThreadWithinAPixelCap)
{
    // The sides differ, so a swapped width and height would be caught by the size check.
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // Needs a Qt image plugin that can write WebP; without one the test stops here.
    ASSERT_TRUE(QImageWriter(&buffer, "webp").write(picture));

    // The completion comes later, so this waits for it as RelayFixture's await does, without
    // needing a relay.
    const auto decode = [](const QByteArray& bytes) {
        bool finished = false;
        VantorResult<QImage> outcome;
        decodeArtworkImage(bytes, nullptr, [&](VantorResult<QImage> r) {
            outcome = std::move(r);
            finished = true;
        });
        EXPECT_TRUE(waitUntil([&] { return finished; }));
        return outcome;
    };
    const auto small = decode(buffer.data());
    ASSERT_TRUE(small.value);
    EXPECT_EQ(small.value->size(), QSize(16, 12));
    // A header declaring 5,000 × 5,000 pixels is refused before any decoding.
    const auto huge = decode(webpHeader(5000, 5000));
    ASSERT_TRUE(errorAs<VantorError>(huge));
    EXPECT_EQ(errorAs<VantorError>(huge)->message(), "The image could not be opened.");
}

} // namespace
