#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QUrl>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "Platform/Core/Cancellation.h"
#include "Platform/Core/UserFacingError.h"

class QNetworkAccessManager;

// A transfer that did not produce a whole reply. Cancellation is reported as the shared
// CancellationError instead, so every caller treats a cancelled transfer like any other
// cancelled task.
class HTTPSTransferError : public UserFacingError {
public:
    enum class Kind {
        insecureAddress,   // not an https address with a host: nothing was sent
        network,           // no connection, connection lost, host not found
        secureConnection,  // the server's certificate or the TLS handshake failed
        timedOut,          // idle or total time limit reached
        tooLarge,          // the reply body passed its cap while it streamed
    };
    explicit HTTPSTransferError(Kind kind);
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

// The one hardened HTTPS client of the program, shared by the relay client and the
// update layer. Every request goes over https with certificate verification, never
// follows a redirect (the 3xx reply is returned as it is), sends and stores no cookies,
// uses no cache, and enforces its body cap while the reply streams: a declared
// Content-Length past the cap, or one byte received past it, aborts the transfer at once.
// Main thread only; completions are delivered on the main thread.
class HTTPSTransport : public QObject {
    Q_OBJECT
public:
    struct Request {
        QUrl url;
        QByteArray method = "GET";
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        qint64 maxBodyBytes = 65'536;
        // No byte moving in either direction for this long ends the transfer.
        std::chrono::milliseconds idleTimeout{20'000};
        // The whole transfer, connection included.
        std::chrono::milliseconds totalTimeout{210'000};
        CancellationToken cancellation;
        // When set, the body is handed over piece by piece as it arrives (the cap still
        // applies) instead of being kept in the reply; returning false aborts the transfer.
        std::function<bool(const QByteArray& piece)> bodySink;
    };

    struct Reply {
        std::optional<int> statusCode; // absent when the reply carried no HTTP status
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray header(const QByteArray& name) const;
    };

    // Exactly one of the two is set.
    struct Result {
        std::optional<Reply> reply;
        std::exception_ptr error;
    };
    using Completion = std::function<void(Result)>;

    explicit HTTPSTransport(QObject* parent = nullptr);
    ~HTTPSTransport() override;

    // Starts the transfer; `done` runs once on the main thread unless `receiver` is gone
    // by then. An address that is not https with a host fails before anything is sent.
    void send(const Request& request, QObject* receiver, Completion done);

    // Tests only: trust this one certificate in addition to the system's authorities, so a
    // loopback server made by the test can be reached with verification still on.
    void trustCertificateForTesting(const QSslCertificate& certificate);

    // An https address with a host (what send() accepts).
    static bool isSecureAddress(const QUrl& url);

private:
    QNetworkAccessManager& manager();

    QNetworkAccessManager* m_manager = nullptr;
    QList<QSslCertificate> m_testCertificates;
};
