#include "AIRequests/VantorAIResponses.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <cmath>

#include "Model/VantorError.h"
#include "Platform/Graphemes.h"
#include "Platform/ImageCodec.h"
#include "Platform/TextCodec.h"

VantorAICredits VantorAICredits::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "credits");
    return VantorAICredits{Json::optionalInt(v, "charged")};
}

std::optional<VantorAIUsage> VantorAIReplyLimits::usage(const JsonValue& object)
{
    const JsonValue* member = Json::member(object, "usage");
    if (!member)
        return std::nullopt;
    VantorAIUsage usage = VantorAIUsage::fromJson(*member);
    if (usage.estimatedUSD
        && (!std::isfinite(*usage.estimatedUSD) || *usage.estimatedUSD < 0.0 || *usage.estimatedUSD >= maximumEstimatedUSD))
        usage.estimatedUSD.reset();
    return usage;
}

VantorAIWorkflowResponse VantorAIWorkflowResponse::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "reply");
    VantorAIWorkflowResponse r;
    r.workflow = VantorAIWorkflow::fromJson(Json::requiredMember(v, "workflow"));
    r.requestId = Json::optionalString(v, "requestId");
    if (r.requestId && Graphemes::count(*r.requestId) > VantorAIReplyLimits::maximumRequestIDLength)
        r.requestId.reset();
    r.usage = VantorAIReplyLimits::usage(v);
    if (const JsonValue* credits = Json::member(v, "credits"))
        r.credits = VantorAICredits::fromJson(*credits);
    return r;
}

VantorArtworkResponse VantorArtworkResponse::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "reply");
    VantorArtworkResponse r;
    r.imageBase64 = Json::requiredString(v, "imageBase64");
    r.mimeType = Json::requiredString(v, "mimeType");
    r.summary = Json::requiredString(v, "summary");
    r.usage = VantorAIReplyLimits::usage(v);
    if (const JsonValue* credits = Json::member(v, "credits"))
        r.credits = VantorAICredits::fromJson(*credits);
    return r;
}

QByteArray VantorArtworkResponse::imageData() const
{
    const auto invalid = [] { return VantorError(QStringLiteral("The generated image is not valid artwork.")); };
    if (mimeType != QLatin1String("image/webp") || imageBase64.size() > 1'400'000)
        throw invalid();
    const QByteArray ascii = imageBase64.toLatin1();
    if (QString::fromLatin1(ascii) != imageBase64)
        throw invalid();
    const std::optional<QByteArray> bytes = TextCodec::decodeBase64(ascii);
    if (!bytes || bytes->size() <= 32 || !bytes->startsWith("RIFF") || bytes->mid(8, 4) != "WEBP")
        throw invalid();
    return *bytes;
}

QImage decodeArtworkImageNow(const QByteArray& webp)
{
    const auto unreadable = [] { return VantorError(QStringLiteral("The image could not be opened.")); };
    const QSize declared = ImageCodec::declaredSize(webp);
    if (!declared.isValid() || declared.isEmpty()
        || qint64(declared.width()) * qint64(declared.height()) > VantorArtworkResponse::maximumPixelCount)
        throw unreadable();
    QImage image;
    try {
        image = ImageCodec::decode(webp);
    } catch (const UserFacingError&) {
        throw unreadable();
    }
    if (image.isNull())
        throw unreadable();
    return image;
}

void decodeArtworkImage(const QByteArray& webp, QObject* receiver, VantorCompletion<QImage> done)
{
    QPointer<QObject> guard(receiver);
    QThreadPool::globalInstance()->start([webp, guard, hasReceiver = receiver != nullptr, done] {
        VantorResult<QImage> result;
        try {
            result = VantorResult<QImage>::success(decodeArtworkImageNow(webp));
        } catch (...) {
            result = VantorResult<QImage>::failure(std::current_exception());
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, hasReceiver, done, result] {
                if (hasReceiver && !guard)
                    return;
                done(result);
            },
            Qt::QueuedConnection);
    });
}
