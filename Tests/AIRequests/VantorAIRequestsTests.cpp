#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>

#include "AIRequests/AIWorkspace.h"
#include "AIRequests/VantorAIResponses.h"
#include "Model/VantorError.h"
#include "Platform/TextCodec.h"
#include "RelayTestSupport.h"
#include "Support/QtPrinters.h"
#include "Support/JsonTestSupport.h"

using namespace TestSupport;

namespace {

const QByteArray workflow = R"({"version":2,"intent":"explain","summary":"Hi","operations":[],"warnings":[]})";
const QByteArray usage = R"({"model":"m","outputTokens":7,"estimatedUSD":0.5})";

QStringList keys(const JsonValue& object)
{
    QStringList names;
    for (const auto& m : object.GetObject())
        names.append(QString::fromUtf8(m.name.GetString()));
    names.sort();
    return names;
}

VantorAIWorkflowContext smallContext()
{
    EmbroideryShape square;
    square.name = "Square";
    square.polygonContours = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    return VantorAIWorkspace::context({square}, {}, "auto", "outlines", {}, {}, MachineSettings{});
}

struct RequestsTest : ::testing::Test, RelayFixture {
    VantorResult<VantorAIWorkflowResponse> edit(const QByteArray& preview = QByteArray(10, 'p'), CancellationToken token = {})
    {
        return await<VantorAIWorkflowResponse>([&](VantorCompletion<VantorAIWorkflowResponse> done) {
            session->requestAIWorkflow("Make it blue", preview, smallContext(), done, token);
        });
    }
    VantorResult<VantorArtworkResponse> artwork()
    {
        return await<VantorArtworkResponse>([&](VantorCompletion<VantorArtworkResponse> done) {
            session->requestArtwork("A fox", 101.6, 4, "illustration", done);
        });
    }
};

TEST_F(RequestsTest, EditBodyHasExactlyItsSixMembers)
{
    server.enqueue({200, {}, R"({"workflow":)" + workflow + "}"});
    {
        const int n = 10; // not a multiple of three: the base64 text ends in padding
        const auto result = edit(QByteArray(n, 'p'));
        ASSERT_TRUE(result.value);
        EXPECT_FALSE(result.value->requestId || result.value->usage || result.value->credits);
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest& sent = server.requests()[0];
        EXPECT_EQ(sent.path, "/api/app/ai/edit");
        EXPECT_EQ(sent.header("Authorization"), "Bearer token-1");
        const JsonDocument body = JsonDocument::parse(sent.body, kTestJsonBounds);
        EXPECT_EQ(keys(body.root()), QStringList({"build", "context", "deviceId", "preview", "prompt", "protocolVersion"}));
        EXPECT_EQ(Json::requiredInt(body.root(), "protocolVersion"), 2);
        EXPECT_EQ(Json::requiredInt(body.root(), "build"), 305);
        EXPECT_EQ(Json::requiredString(body.root(), "prompt"), "Make it blue");
        EXPECT_EQ(Json::requiredString(body.root(), "deviceId"), "8d0c5c42-2f55-4b6e-9d8c-0f1e2a3b4c5d");
        const QString preview = Json::requiredString(body.root(), "preview");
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
    EXPECT_EQ(keys(body.root()), QStringList({"build", "context", "deviceId", "prompt", "protocolVersion"}));
    const JsonValue& context = Json::requiredMember(body.root(), "context");
    EXPECT_EQ(keys(context), QStringList({"colorCount", "kind", "style", "widthMM"}));
    EXPECT_EQ(Json::requiredString(context, "kind"), "creation");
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
    VantorServiceSession::Settings settings{server.baseURL(), QStringLiteral("d"), QStringLiteral("1.4.2")};
    session = std::make_unique<VantorServiceSession>(settings, tokens);
    session->transport().session().trustCertificateForTesting(server.certificate());
    server.enqueue({200, {}, R"({"workflow":)" + workflow + "}"});
    server.enqueue({200, {}, R"({"imageBase64":"","mimeType":"image/webp","summary":"s"})"});
    ASSERT_TRUE(edit().value);
    ASSERT_TRUE(artwork().value);
    EXPECT_EQ(Json::requiredInt(JsonDocument::parse(server.requests()[0].body, kTestJsonBounds).root(), "build"), 17);
    EXPECT_EQ(Json::requiredInt(JsonDocument::parse(server.requests()[1].body, kTestJsonBounds).root(), "build"), 22);
}

TEST_F(RequestsTest, WithoutDeviceIDNothingIsAskedOrSent)
{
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
    EXPECT_EQ(tokens->calls, 0);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(RequestsTest, CredentialResetWhileTheReplyIsAwaited)
{
    server.setHandler([this](const RecordedRequest& request) {
        session->signOut();
        if (request.path == "/api/app/ai/edit")
            return ScriptedReply{200, {}, R"({"workflow":)" + workflow + R"(,"usage":)" + usage + "}"};
        return ScriptedReply{200, {}, R"({"imageBase64":"","mimeType":"image/webp","summary":"s","usage":)" + usage + "}"};
    });
    const auto editResult = edit();
    const auto editError = errorAs<VantorAIRequestError>(editResult);
    ASSERT_TRUE(editError);
    EXPECT_EQ(editError->message(), VantorAccountError::text(VantorAccountError::Case::unauthorized));
    ASSERT_TRUE(editError->usage());
    EXPECT_EQ(editError->usage()->outputTokens, 7);

    const auto artworkResult = artwork();
    ASSERT_TRUE(errorAs<VantorAccountError>(artworkResult));
    EXPECT_EQ(errorAs<VantorAccountError>(artworkResult)->errorCase(), VantorAccountError::Case::unauthorized);
}

TEST_F(RequestsTest, CancelledEditStopsAfterTheTokenStep)
{
    CancellationToken token;
    token.cancel();
    const auto result = edit(QByteArray(4, 'p'), token);
    EXPECT_TRUE(errorAs<CancellationError>(result));
    EXPECT_EQ(tokens->calls, 1);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(RequestsTest, TokenFailureEndsTheRequestUnchanged)
{
    tokens->failure = std::make_exception_ptr(VantorAccountError::network());
    const auto result = artwork();
    ASSERT_TRUE(errorAs<VantorAccountError>(result));
    EXPECT_EQ(errorAs<VantorAccountError>(result)->errorCase(), VantorAccountError::Case::network);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(VantorAIResponses, RepliesDecodeTheirRecordsAndDropOutOfRangeValues)
{
    const auto editReply = [](const QByteArray& json) {
        return VantorAIWorkflowResponse::fromJson(JsonDocument::parse(json, kTestJsonBounds).root());
    };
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
    const Case cases[] = {{QByteArray(120, 'r'), "0", true, true},
                          {QByteArray(121, 'r'), "9999.99", false, true},
                          {"r", "10000", true, false},
                          {"r", "-0.01", true, false},
                          {"r", "1e400", true, false}};
    for (const Case& c : cases) {
        QByteArray json = R"({"workflow":)" + workflow + R"(,"requestId":")" + c.requestId
            + R"(","usage":{"estimatedUSD":)" + c.cost + "}}";
        if (c.cost == "1e400") {
            EXPECT_THROW(editReply(json), JsonDecodingError); // not a finite number: no reply at all
            continue;
        }
        const auto reply = editReply(json);
        EXPECT_EQ(reply.requestId.has_value(), c.keepsID) << c.requestId.size();
        EXPECT_EQ(reply.usage->estimatedUSD.has_value(), c.keepsCost) << c.cost.toStdString();
    }

    const auto artworkReply = [](const QByteArray& json) {
        return VantorArtworkResponse::fromJson(JsonDocument::parse(json, kTestJsonBounds).root());
    };
    EXPECT_THROW(artworkReply(R"({"imageBase64":"","mimeType":"image/webp"})"), JsonDecodingError);
    EXPECT_THROW(artworkReply(R"({"imageBase64":"","mimeType":"image/webp","summary":"s","credits":1})"),
                 JsonDecodingError);
}

QByteArray webpHeader(int width, int height)
{
    // A VP8X canvas declaration followed by padding: enough for the size to be read.
    QByteArray bytes = "RIFF" + QByteArray(4, '\0') + "WEBPVP8X";
    const auto le = [](quint32 v, int n) {
        QByteArray b;
        for (int i = 0; i < n; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
        return b;
    };
    bytes += le(10, 4) + QByteArray(4, '\0') + le(quint32(width - 1), 3) + le(quint32(height - 1), 3);
    bytes += QByteArray(16, '\0');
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
        if (c.accepted)
            EXPECT_EQ(r.imageData(), valid) << c.name;
        else
            EXPECT_THROW(r.imageData(), VantorError) << c.name;
    }
}

TEST(VantorAIResponses, ArtworkDecodesOffTheMainThreadWithinAPixelCap)
{
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&buffer, "webp").write(picture));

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
