#pragma once
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

#include "Document/VantorAITaskRecord.h"
#include "Document/VantorAIWorkflow.h"
#include "AIRequests/VantorAccountError.h"
#include "Platform/Json/JsonReader.h"

// The `credits` object of a reply; only `charged` is used.
struct VantorAICredits {
    std::optional<std::int64_t> charged;
    static VantorAICredits fromJson(const JsonValue& v);
};

// What the relay says about a request is outside input: a request identifier longer than
// 120 characters is dropped, and so is a cost that is not a number in [0, 10,000) USD.
// The usage and credit figures are optional extras of a reply the user has paid for: a
// figure that cannot be read (wrong type, out of range, a number past what a double holds)
// is left out and the reply kept; only a `usage` or `credits` member that is not an
// object at all makes the reply invalid.
namespace VantorAIReplyLimits {
inline constexpr qsizetype maximumRequestIDLength = 120;
inline constexpr double maximumEstimatedUSD = 10'000.0;
// The object's `usage` member, its readable figures only.
std::optional<VantorAIUsage> usage(const JsonValue& object);
// Parses a relay reply body. A number too large for a double anywhere inside a `usage` or
// `credits` member reads as absent instead of failing the whole text; anywhere else it
// still fails (a plan with an unreadable number is not a plan).
JsonDocument parseReply(const QByteArray& body);
} // namespace VantorAIReplyLimits

// The reply of an AI edit request.
struct VantorAIWorkflowResponse {
    VantorAIWorkflow workflow;
    std::optional<QString> requestId;
    std::optional<VantorAIUsage> usage;
    std::optional<VantorAICredits> credits;

    // Presence and JSON types only; the caller validates the workflow.
    static VantorAIWorkflowResponse fromJson(const JsonValue& v);
};

// The reply of an artwork request.
struct VantorArtworkResponse {
    QString imageBase64{};
    QString mimeType{};
    QString summary{};
    std::optional<VantorAIUsage> usage{};
    std::optional<VantorAICredits> credits{};

    // Generated artwork larger than this is refused from its declared size, before decoding.
    static constexpr qint64 maximumPixelCount = 4096LL * 4096LL;

    // The WebP bytes; throws VantorError "The generated image is not valid artwork." unless
    // the reply is strict base64 of at most 1,400,000 characters of a WebP file.
    QByteArray imageData() const;

    static VantorArtworkResponse fromJson(const JsonValue& v);
};

// Decodes generated artwork on a worker thread and delivers the image (or VantorError "The
// image could not be opened.") on the main thread, unless `receiver` is gone by then.
void decodeArtworkImage(const QByteArray& webp, QObject* receiver, VantorCompletion<QImage> done);
// The same work, on the calling thread.
QImage decodeArtworkImageNow(const QByteArray& webp);
