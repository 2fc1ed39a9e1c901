// Replies of the AI relay: the first byte picks the reply (edit plan, artwork, error
// envelope), the rest is its body. Each is read as the relay client reads it.
#include "FuzzSupport.h"

#include "AIRequests/VantorAIResponses.h"
#include "AIRequests/VantorHTTPSAccountTransport.h"
#include "Platform/Json/JsonReader.h"

FUZZ_INITIALISE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray body = FuzzSupport::bytes(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        FuzzSupport::refusalsAllowed([&] {
            const JsonDocument document = VantorAIReplyLimits::parseReply(body);
            const VantorAIWorkflowResponse reply = VantorAIWorkflowResponse::fromJson(document.root());
            reply.workflow.validate();
            if (reply.usage)
                reply.usage->costLabel();
        });
        break;
    case 1:
        FuzzSupport::refusalsAllowed([&] {
            const JsonDocument document = VantorAIReplyLimits::parseReply(body);
            const VantorArtworkResponse reply = VantorArtworkResponse::fromJson(document.root());
            const QImage image = decodeArtworkImageNow(reply.imageData());
            FUZZ_CHECK(qint64(image.width()) * image.height() <= VantorArtworkResponse::maximumPixelCount);
        });
        break;
    default:
        VantorServiceError::decode(body);
        break;
    }
    return 0;
}
