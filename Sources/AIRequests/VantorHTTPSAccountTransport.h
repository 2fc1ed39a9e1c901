#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

#include "Document/VantorAITaskRecord.h"
#include "AIRequests/VantorAccountError.h"
#include "Platform/Network/HTTPSTransport.h"

// The relay's JSON error envelope. Anything that does not have this exact shape counts as
// no envelope at all.
struct VantorServiceError {
    struct Detail {
        QString code;
        std::optional<std::int64_t> retryAfter;
        std::optional<QString> message;
        std::optional<VantorAIUsage> usage;
    };
    Detail error;

    static std::optional<VantorServiceError> decode(const QByteArray& body);
};

// The relay's transport: the one hardened HTTPS session with the relay's per-path time
// limits and reply caps.
class VantorHTTPSAccountTransport {
public:
    static constexpr const char* editPath = "/api/app/ai/edit";
    static constexpr const char* createPath = "/api/app/ai/create";
    static constexpr std::chrono::milliseconds resourceTimeout{210'000};

    struct Validated {
        QByteArray body;
        int statusCode = 0;
    };

    // Largest accepted reply body for a request address (65,536 without one).
    static qint64 bodyLimit(const std::optional<QUrl>& url);
    static std::chrono::milliseconds requestTimeout(const std::optional<QUrl>& url);
    static bool isAIPath(const QString& path);

    // The body and status of an HTTP reply within its path's cap; throws invalidResponse.
    static Validated validateResponse(const HTTPSTransport::Reply& reply, const std::optional<QUrl>& requestURL);

    // The shared HTTPS session (its connection manager is made on first use).
    HTTPSTransport& session() { return m_session; }

    // Sends and validates. A body past the cap, wherever it was noticed, is invalidResponse;
    // every other transfer failure arrives unchanged.
    void send(HTTPSTransport::Request request, QObject* receiver, VantorCompletion<Validated> done);

private:
    HTTPSTransport m_session;
};
