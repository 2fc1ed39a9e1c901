/*
 * Carries out single https requests through QNetworkAccessManager and reports each as a reply or
 * an exception. send() turns away a bad address or an already cancelled token, then builds the
 * request with its TLS settings and hands the started reply to a Transfer. The Transfer follows
 * the reply's signals and its own timers; a time limit, the body cap, a refusing sink or a
 * cancelled token sets a flag and aborts the reply. Aborted and completed transfers alike end in
 * finish(), which picks the result, schedules the cleanup and calls the completion last.
 */
#include "Platform/Network/HTTPSTransport.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

namespace {

QString messageFor(HTTPSTransferError::Kind kind)
{
    switch (kind) {
    case HTTPSTransferError::Kind::insecureAddress:
        return QStringLiteral("Only secure https addresses can be contacted. Nothing was sent.");
    case HTTPSTransferError::Kind::network:
        return QStringLiteral("The server could not be reached. Check your internet connection and try again.");
    case HTTPSTransferError::Kind::secureConnection:
        return QStringLiteral("A secure connection to the server could not be established.");
    case HTTPSTransferError::Kind::timedOut:
        return QStringLiteral("The server took too long to answer. Try again later.");
    case HTTPSTransferError::Kind::tooLarge:
        return QStringLiteral("The server sent a reply larger than allowed. It was discarded.");
    }
    return {};
}

// Neither keeps nor hands out cookies: a Set-Cookie from one reply never reaches the
// next request.
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// One transfer in flight: owns its reply, its timers and its body while it streams.
class Transfer final : public QObject {
public:
    // Progress in either direction restarts m_idle, while m_total runs once from here and is never
    // restarted. With the default limits, a server that sends a little every 10 seconds keeps the
    // 20-second idle timer from firing but is still ended by m_total at 210 seconds.
    Transfer(QNetworkReply* reply, const HTTPSTransport::Request& request, QObject* receiver,
             HTTPSTransport::Completion done, QObject* parent)
        : QObject(parent), m_reply(reply), m_cap(request.maxBodyBytes), m_sink(request.bodySink),
          m_cancellation(request.cancellation),
          m_receiver(receiver), m_hasReceiver(receiver != nullptr), m_done(std::move(done))
    {
        m_idle.setSingleShot(true);
        m_idle.setInterval(request.idleTimeout);
        connect(&m_idle, &QTimer::timeout, this, [this] { fail(HTTPSTransferError::Kind::timedOut); });
        m_total.setSingleShot(true);
        m_total.setInterval(request.totalTimeout);
        connect(&m_total, &QTimer::timeout, this, [this] { fail(HTTPSTransferError::Kind::timedOut); });
        // The token has no signal of its own; a short poll keeps abort latency low.
        m_poll.setInterval(20);
        connect(&m_poll, &QTimer::timeout, this, [this] {
            if (m_cancellation.isCancelled())
                cancel();
        });

        connect(reply, &QNetworkReply::metaDataChanged, this, &Transfer::checkDeclaredLength);
        connect(reply, &QNetworkReply::readyRead, this, &Transfer::readBody);
        connect(reply, &QNetworkReply::uploadProgress, this, [this] { m_idle.start(); });
        connect(reply, &QNetworkReply::downloadProgress, this, [this] { m_idle.start(); });
        connect(reply, &QNetworkReply::finished, this, &Transfer::finish);
        m_idle.start();
        m_total.start();
        m_poll.start();
    }

private:
    // The first cause wins; later failures and cancellations are ignored. The flag must be set
    // before abort(), because abort() makes the reply emit finished, and finish() reads the flag
    // to learn why the transfer ended.
    void fail(HTTPSTransferError::Kind kind)
    {
        if (m_failure || m_cancelled)
            return;
        m_failure = kind;
        m_reply->abort();
    }
    void cancel()
    {
        if (m_failure || m_cancelled)
            return;
        m_cancelled = true;
        m_reply->abort();
    }

    // Rejects an oversized reply by its headers. A missing or unreadable length passes, since
    // readBody() counts the real bytes anyway. With the default cap, a declared 65536 is accepted
    // and 65537 fails.
    void checkDeclaredLength()
    {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        bool ok = false;
        const qlonglong declared = length.toLongLong(&ok);
        if (length.isValid() && ok && declared > m_cap)
            fail(HTTPSTransferError::Kind::tooLarge);
    }

    void readBody()
    {
        if (m_failure || m_cancelled)
            return;
        const qint64 available = m_reply->bytesAvailable();
        if (available <= 0)
            return;
        // Tested before reading, so bytes past the cap reach neither m_body nor the sink. With a
        // cap of 65536, 60000 received and 6000 waiting, the sum of 66000 fails the transfer.
        if (m_received + available > m_cap) {
            fail(HTTPSTransferError::Kind::tooLarge);
            return;
        }
        m_received += available;
        // With a sink, m_body stays empty and so does the final reply's body. A sink that returns
        // false ends the transfer as Kind::network.
        if (m_sink) {
            if (!m_sink(m_reply->read(available)))
                fail(HTTPSTransferError::Kind::network);
            return;
        }
        m_body.append(m_reply->read(available));
    }

    void finish()
    {
        m_idle.stop();
        m_total.stop();
        m_poll.stop();
        // Collects bytes still waiting in the reply. This call can itself fail on the cap or the
        // sink, so the outcome is chosen only afterwards.
        if (!m_failure && !m_cancelled)
            readBody();

        HTTPSTransport::Result result;
        const QNetworkReply::NetworkError error = m_reply->error();
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The order of these tests matters: after an abort() from fail() Qt reports
        // OperationCanceledError, so m_failure must be looked at before the reply's own error, or
        // a timeout would come out as a cancellation. The token is asked again because it may have
        // been cancelled since the last poll.
        if (m_cancelled || (m_cancellation.isCancelled() && !m_failure)) {
            result.error = std::make_exception_ptr(CancellationError());
        } else if (m_failure) {
            result.error = std::make_exception_ptr(HTTPSTransferError(*m_failure));
        } else if (error == QNetworkReply::SslHandshakeFailedError) {
            result.error = std::make_exception_ptr(HTTPSTransferError(HTTPSTransferError::Kind::secureConnection));
        } else if (error == QNetworkReply::TimeoutError) {
            result.error = std::make_exception_ptr(HTTPSTransferError(HTTPSTransferError::Kind::timedOut));
        } else if (error == QNetworkReply::OperationCanceledError) {
            result.error = std::make_exception_ptr(CancellationError());
        } else if (error != QNetworkReply::NoError && (!status.isValid() || error < 200 || error == QNetworkReply::ProtocolFailure)) {
            // Below 200 are connection and proxy failures; from 200 on Qt only mirrors
            // the HTTP status of a reply that did arrive.
            result.error = std::make_exception_ptr(HTTPSTransferError(HTTPSTransferError::Kind::network));
        } else {
            // HTTP error statuses arrive here too: for a 404 Qt reports ContentNotFoundError,
            // which is 203, so the caller gets a reply with statusCode 404. A connection lost
            // halfway has an error below 200 and was already turned into a failure above.
            HTTPSTransport::Reply reply;
            if (status.isValid())
                reply.statusCode = status.toInt();
            reply.body = std::move(m_body);
            for (const auto& pair : m_reply->rawHeaderPairs())
                reply.headers.append({pair.first, pair.second});
            result.reply = std::move(reply);
        }
        m_reply->deleteLater();
        deleteLater();
        // A null m_receiver alone could mean that none was given or that it has been destroyed;
        // only the second case drops the completion.
        if (m_hasReceiver && !m_receiver)
            return;
        if (m_done)
            m_done(std::move(result));
    }

    QNetworkReply* m_reply;
    qint64 m_cap;
    std::function<bool(const QByteArray&)> m_sink;
    qint64 m_received = 0;
    CancellationToken m_cancellation;
    QPointer<QObject> m_receiver;
    bool m_hasReceiver;
    HTTPSTransport::Completion m_done;
    QByteArray m_body;
    QTimer m_idle;
    QTimer m_total;
    QTimer m_poll;
    std::optional<HTTPSTransferError::Kind> m_failure;
    bool m_cancelled = false;
};

} // namespace

HTTPSTransferError::HTTPSTransferError(Kind kind) : UserFacingError(messageFor(kind)), m_kind(kind) {}

// Names compare without regard to case. The first match wins when a name repeats, and no match
// gives an empty array.
QByteArray HTTPSTransport::Reply::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HTTPSTransport::HTTPSTransport(QObject* parent) : QObject(parent) {}

HTTPSTransport::~HTTPSTransport() = default;

bool HTTPSTransport::isSecureAddress(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

void HTTPSTransport::trustCertificateForTesting(const QSslCertificate& certificate)
{
    m_testCertificates.append(certificate);
}

QNetworkAccessManager& HTTPSTransport::manager()
{
    // Made on first use and kept: one connection pool, one configuration.
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        m_manager->setCookieJar(new NoCookieJar(m_manager));
        m_manager->setCache(nullptr);
        m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        m_manager->setStrictTransportSecurityEnabled(false);
    }
    return *m_manager;
}

void HTTPSTransport::send(const Request& request, QObject* receiver, Completion done)
{
    // Answers refused requests from a zero timer, so `done` does not run inside send() itself. The
    // receiver is checked when the timer fires, as finish() does for real transfers.
    const auto deliverLater = [receiver, hasReceiver = receiver != nullptr, done](std::exception_ptr error) {
        QPointer<QObject> guard(receiver);
        QTimer::singleShot(0, [guard, hasReceiver, done, error] {
            if (hasReceiver && !guard)
                return;
            Result result;
            result.error = error;
            if (done)
                done(std::move(result));
        });
    };
    if (!isSecureAddress(request.url)) {
        deliverLater(std::make_exception_ptr(HTTPSTransferError(HTTPSTransferError::Kind::insecureAddress)));
        return;
    }
    if (request.cancellation.isCancelled()) {
        deliverLater(std::make_exception_ptr(CancellationError()));
        return;
    }

    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Plain bytes only: the cap then counts what is stored, and no decompression runs.
    networkRequest.setRawHeader("Accept-Encoding", "identity");
    // setRawHeader() replaces an earlier value of the same name, so a caller's header overrides
    // one set above, and the last of repeated entries wins.
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    if (!m_testCertificates.isEmpty()) {
        QList<QSslCertificate> authorities = tls.caCertificates();
        authorities.append(m_testCertificates);
        tls.setCaCertificates(authorities);
    }
    networkRequest.setSslConfiguration(tls);

    // The test is for a null body, not an empty one: a GET with an empty but non-null body goes
    // through sendCustomRequest().
    QNetworkReply* reply = request.body.isNull() && request.method == "GET"
        ? manager().get(networkRequest)
        : manager().sendCustomRequest(networkRequest, request.method, request.body);
    // No pointer is kept: the Transfer is a child of this transport and deletes itself in
    // finish(). It copies what it needs from `request`.
    new Transfer(reply, request, receiver, std::move(done), this);
}
