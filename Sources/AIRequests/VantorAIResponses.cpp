/*
 * Turns relay reply bodies into typed responses and artwork bytes into images. parseReply yields
 * the JSON document and the fromJson functions read its members, with cost and token figures going
 * through readableFigure so that a bad one is left out without losing the reply. For artwork,
 * imageData checks the encoded bytes and decodeArtworkImageNow checks the declared size before it
 * decodes. decodeArtworkImage runs that last step on a worker and queues the result to the
 * application object.
 */
#include "AIRequests/VantorAIResponses.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <charconv>
#include <cctype>
#include <cmath>
#include <vector>

#include "Model/VantorError.h"
#include "Platform/Threads/BackgroundWork.h"
#include "Platform/Text/Graphemes.h"
#include "Platform/Images/ImageCodec.h"
#include "Platform/Json/TextCodec.h"

namespace {

// The member read by `read`, or nothing when it is absent or cannot be read.
template <typename T, typename Read>
std::optional<T> readableFigure(const JsonValue& object, const char* key, Read read)
{
    try {
        return read(object, key);
    } catch (const JsonDecodingError&) {
        return std::nullopt;
    }
}

// True when a JSON number's text is too large in magnitude for a double (as opposed to
// too small, which reads as zero).
bool overflowsDouble(const char* begin, const char* end)
{
    // from_chars reports the same error for a number that is too large and one that is too small,
    // so after that error the text itself has to be examined.
    double value;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    if (result.ec != std::errc::result_out_of_range)
        return false;
    // The decimal order of the first significant digit decides between the two ends.
    const char* p = begin + (*begin == '-' ? 1 : 0);
    // Counts the digits of the mantissa, leading zeros included; the point itself takes no
    // position.
    std::int64_t digits = 0;
    std::optional<std::int64_t> digitsBeforePoint;
    std::optional<std::int64_t> firstSignificant;
    for (; p != end && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            digitsBeforePoint = digits;
            continue;
        }
        if (!firstSignificant && *p != '0')
            firstSignificant = digits;
        ++digits;
    }
    // A mantissa of zeros alone is zero whatever its exponent.
    if (!firstSignificant)
        return false;
    // The power of ten of the first significant digit: "12.5" gives 2 - 0 - 1 = 1, and "0.001"
    // gives 1 - 3 - 1 = -3.
    const std::int64_t order = digitsBeforePoint.value_or(digits) - *firstSignificant - 1;
    std::int64_t exponent = 0;
    if (p != end) {
        // from_chars accepts a minus sign but not a plus, so a plus is stepped over. An exponent
        // too long for 64 bits is decided by its sign alone.
        const char* e = p + 1 + (p + 1 != end && *(p + 1) == '+' ? 1 : 0);
        if (std::from_chars(e, end, exponent).ec == std::errc::result_out_of_range)
            return *e != '-';
    }
    // Far past either end of the double range, whatever the digits say.
    if (exponent > 1'000'000'000 || exponent < -1'000'000'000)
        return exponent > 0;
    // A double runs out near 1e308 and 1e-324, so for a number already known to be out of range
    // the sign is enough: "1e400" gives 400 and overflows, "0.001e-400" gives -403 and does not.
    return order + exponent > 0;
}

} // namespace

VantorAICredits VantorAICredits::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "credits");
    return VantorAICredits{readableFigure<std::int64_t>(v, "charged", Json::optionalInt)};
}

std::optional<VantorAIUsage> VantorAIReplyLimits::usage(const JsonValue& object)
{
    const JsonValue* member = Json::member(object, "usage");
    if (!member)
        return std::nullopt;
    const JsonValue& v = Json::requireObject(*member, "usage");
    VantorAIUsage usage;
    usage.model = readableFigure<QString>(v, "model", Json::optionalString);
    usage.inputTokens = readableFigure<std::int64_t>(v, "inputTokens", Json::optionalInt);
    usage.cachedInputTokens = readableFigure<std::int64_t>(v, "cachedInputTokens", Json::optionalInt);
    usage.outputTokens = readableFigure<std::int64_t>(v, "outputTokens", Json::optionalInt);
    usage.reasoningTokens = readableFigure<std::int64_t>(v, "reasoningTokens", Json::optionalInt);
    usage.estimatedUSD = readableFigure<double>(v, "estimatedUSD", Json::optionalDouble);
    usage.pricingSource = readableFigure<QString>(v, "pricingSource", Json::optionalString);
    usage.pricingDate = readableFigure<QString>(v, "pricingDate", Json::optionalString);
    usage.note = readableFigure<QString>(v, "note", Json::optionalString);
    // NaN would pass both comparisons, hence the separate finite test.
    if (usage.estimatedUSD
        && (!std::isfinite(*usage.estimatedUSD) || *usage.estimatedUSD < 0.0 || *usage.estimatedUSD >= maximumEstimatedUSD))
        usage.estimatedUSD.reset();
    return usage;
}

namespace {
// A relay reply: a plan of a few hundred operations, never more than 2 MB or deep nesting.
constexpr JsonBounds replyBounds{2 << 20, 64};
} // namespace

JsonDocument VantorAIReplyLimits::parseReply(const QByteArray& body)
{
    try {
        // The scan below runs only for a body that fails here, so a readable reply is parsed once
        // and unchanged.
        return JsonDocument::parse(body, replyBounds);
    } catch (const JsonDecodingError&) {
        // One pass over the text, as the parser would read it: strings are skipped whole,
        // and a number that no double holds inside a usage or credits member becomes null.
        struct Container {
            bool isObject;
            // True at any depth inside a usage or credits member, because a nested container takes
            // the flag from its parent.
            bool figures;
        };
        std::vector<Container> stack;
        QList<std::pair<qsizetype, qsizetype>> unreadable; // start, length
        QByteArray lastKey;
        bool expectingKey = false;
        // Set from the colon after such a key until its value begins; it covers a bare number as
        // well as an object or array.
        bool figuresNext = false;
        const char* text = body.constData();
        const qsizetype n = body.size();
        const auto inFigures = [&] { return figuresNext || (!stack.empty() && stack.back().figures); };
        for (qsizetype i = 0; i < n;) {
            const char c = text[i];
            if (c == '"') {
                qsizetype j = i + 1;
                // A backslash takes the next character with it, so an escaped quote does not end
                // the string. An unterminated string runs past the end and stops the outer loop.
                while (j < n && text[j] != '"')
                    j += text[j] == '\\' ? 2 : 1;
                if (expectingKey)
                    lastKey = body.mid(i + 1, j - i - 1);
                else
                    figuresNext = false;
                expectingKey = false;
                i = j + 1;
            } else if (c == '{' || c == '[') {
                // The flag must be read before the next line clears it, or the container of a
                // usage value would not be marked.
                stack.push_back({c == '{', inFigures()});
                figuresNext = false;
                expectingKey = c == '{';
                ++i;
            } else if (c == '}' || c == ']') {
                if (!stack.empty())
                    stack.pop_back();
                expectingKey = false;
                ++i;
            } else if (c == ':') {
                figuresNext = lastKey == "usage" || lastKey == "credits";
                ++i;
            } else if (c == ',') {
                // After a comma a string is a key only in an object; in an array it is a value and
                // must not replace lastKey.
                expectingKey = !stack.empty() && stack.back().isObject;
                ++i;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                qsizetype j = i + 1;
                while (j < n && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '.' || text[j] == 'e'
                                 || text[j] == 'E' || text[j] == '+' || text[j] == '-'))
                    ++j;
                if (inFigures() && overflowsDouble(text + i, text + j))
                    unreadable.append({i, j - i});
                figuresNext = false;
                i = j;
            } else {
                // The letters of true, false and null are a value and end the wait for one; white
                // space leaves the flag set.
                if (std::isalpha(static_cast<unsigned char>(c)))
                    figuresNext = false;
                ++i;
            }
        }
        // With nothing to replace, the parser's original error goes on to the caller.
        if (unreadable.isEmpty())
            throw;
        QByteArray repaired;
        repaired.reserve(body.size());
        qsizetype copied = 0;
        // The ranges were found from left to right and do not overlap, so copying the gaps between
        // them is enough: {"usage":{"estimatedUSD":1e999}} becomes
        // {"usage":{"estimatedUSD":null}}.
        for (const auto& [start, length] : unreadable) {
            repaired.append(body.mid(copied, start - copied));
            repaired.append("null");
            copied = start + length;
        }
        repaired.append(body.mid(copied));
        // The same bounds still fit: a number too large for a double takes at least five
        // characters, as in "1e309", so null never lengthens the text. Any other fault in the body
        // throws here.
        return JsonDocument::parse(repaired, replyBounds);
    }
}

VantorAIWorkflowResponse VantorAIWorkflowResponse::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "reply");
    VantorAIWorkflowResponse r;
    r.workflow = Json::requiredRecord<VantorAIWorkflow>(v, "workflow");
    r.requestId = Json::optionalString(v, "requestId");
    // The limit counts graphemes, not the UTF-16 units of QString::size.
    if (r.requestId && Graphemes::count(*r.requestId) > VantorAIReplyLimits::maximumRequestIDLength)
        r.requestId.reset();
    r.usage = VantorAIReplyLimits::usage(v);
    r.credits = Json::optionalRecord<VantorAICredits>(v, "credits");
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
    r.credits = Json::optionalRecord<VantorAICredits>(v, "credits");
    return r;
}

QByteArray VantorArtworkResponse::imageData() const
{
    const auto invalid = [] { return VantorError(QStringLiteral("The generated image is not valid artwork.")); };
    if (mimeType != QLatin1String("image/webp") || imageBase64.size() > 1'400'000)
        throw invalid();
    // toLatin1 cannot keep characters outside Latin-1, so the text is converted back and compared,
    // which refuses a reply containing one.
    const QByteArray ascii = imageBase64.toLatin1();
    if (QString::fromLatin1(ascii) != imageBase64)
        throw invalid();
    const std::optional<QByteArray> bytes = TextCodec::decodeBase64(ascii);
    // A WebP file starts with "RIFF", a four-byte size and then "WEBP" at offset 8. The length
    // test comes first, so those bytes exist.
    if (!bytes || bytes->size() <= 32 || !bytes->startsWith("RIFF") || bytes->mid(8, 4) != "WEBP")
        throw invalid();
    return *bytes;
}

QImage decodeArtworkImageNow(const QByteArray& webp)
{
    const auto unreadable = [] { return VantorError(QStringLiteral("The image could not be opened.")); };
    // The limit is on area, so 8192 x 2048 passes just as 4096 x 4096 does. The product is taken
    // in 64 bits because two int sides can overflow an int.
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
    // The QPointer turns null when the receiver is destroyed; hasReceiver tells that apart from a
    // call made with no receiver, which still gets its result.
    QPointer<QObject> guard(receiver);
    BackgroundWork::start([webp, guard, hasReceiver = receiver != nullptr, done] {
        VantorResult<QImage> result;
        // Every exception is stored in the result, so it reaches the completion instead of
        // escaping on the worker.
        try {
            result = VantorResult<QImage>::success(decodeArtworkImageNow(webp));
        } catch (...) {
            result = VantorResult<QImage>::failure(std::current_exception());
        }
        // Queued to the application object, so the receiver test and the completion run together
        // on its thread, not on the worker.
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
