/*
 * Answers HTTPS requests from a script on the event loop of the thread that made the server, so a
 * test must keep that loop running while its client waits. A finished handshake leads to accept(),
 * which gives the socket a shared Connection. read() gathers bytes until a request is complete,
 * records it and picks a reply, and respond() writes that reply as its mode asks. A connection
 * carries one request, while the reply queue, the recorded requests and the byte count belong to
 * the whole server.
 */
#pragma once
// A scripted HTTPS server on 127.0.0.1 for network tests: a certificate made at run time
// (trusted by nothing but the test that asks for it), scripted replies, recorded requests.
#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "Support/Waiting.h"

namespace TestSupport {

struct TestIdentity {
    QSslCertificate certificate;
    QSslKey key;
};

// A self-signed P-256 certificate for localhost and 127.0.0.1, valid for a day.
inline TestIdentity makeLoopbackIdentity()
{
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    X509* x509 = X509_new();
    // X.509 counts versions from zero, so 2 means version 3, the one that may carry the extensions
    // added below.
    X509_set_version(x509, 2);
    // The mask keeps the low 31 bits of the clock, so the serial is never negative and fits a
    // 32-bit long.
    ASN1_INTEGER_set(X509_get_serialNumber(x509), long(QDateTime::currentMSecsSinceEpoch() & 0x7fffffff));
    // Starting an hour back keeps the certificate valid for a clock that runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x509), 86400);
    X509_set_pubkey(x509, pkey);
    X509_NAME* name = X509_get_subject_name(x509);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(x509, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x509, x509, nullptr, nullptr, 0);
    // Clients match the host against the alternative names, and baseURL() uses the address, so the
    // IP entry is needed beside the DNS one. CA:TRUE lets a test name this same certificate as its
    // trusted authority.
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        // X509_add_ext stores a copy, so the extension made here is still ours to free.
        X509_add_ext(x509, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // The signature covers the fields and extensions set above, so signing has to come after them.
    X509_sign(x509, pkey, EVP_sha256());

    BIO* certBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certBio, x509);
    BIO* keyBio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(keyBio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    // The pointer leads into the BIO's own memory; the QByteArray copies the bytes, so they
    // outlive BIO_free.
    const auto bioBytes = [](BIO* bio) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        return QByteArray(data, qsizetype(size));
    };
    TestIdentity identity{QSslCertificate(bioBytes(certBio), QSsl::Pem),
                          QSslKey(bioBytes(keyBio), QSsl::Ec, QSsl::Pem)};
    BIO_free(certBio);
    BIO_free(keyBio);
    X509_free(x509);
    EVP_PKEY_free(pkey);
    return identity;
}

struct RecordedRequest {
    QByteArray method;
    QByteArray path;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Gives the first match when a header is repeated. An absent header and one with an empty
    // value both give an empty result; hasHeader() tells them apart.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
    bool hasHeader(const QByteArray& name) const
    {
        for (const auto& [key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
};

struct ScriptedReply {
    enum class Mode {
        whole,  // headers and the whole body at once
        silent, // the request is taken and never answered, not even with headers
        stall,  // headers, then silence
        drip,   // headers, then one body byte every dripIntervalMS, without end
        stream, // no Content-Length: 64 KiB chunks until the client hangs up or streamLimit is sent
    };
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers{};
    QByteArray body{};
    Mode mode = Mode::whole;
    std::optional<qint64> declaredLength{}; // a Content-Length other than the body's
    int dripIntervalMS = 50;
    qint64 streamLimit = 64LL * 1024 * 1024;
};

class LoopbackHTTPSServer {
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    explicit LoopbackHTTPSServer(TestIdentity identity = makeLoopbackIdentity()) : m_identity(std::move(identity))
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(m_identity.certificate);
        tls.setPrivateKey(m_identity.key);
        // The server asks the client for no certificate.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(tls);
        // Port 0 lets the system choose a free port, so servers in parallel tests don't collide;
        // baseURL() reads the chosen one back.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] { accept(); });
    }

    const QSslCertificate& certificate() const { return m_identity.certificate; }
    QString baseURL() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort()); }
    // Nothing is put between the port and `path`, so `path` must begin with a slash.
    QUrl url(const QString& path) const { return QUrl(baseURL() + path); }

    // Replies in order; once the queue is empty the handler answers (a 404 without one).
    void enqueue(ScriptedReply reply) { m_queue.append(std::move(reply)); }
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    const QList<RecordedRequest>& requests() const { return m_requests; }
    qint64 bodyBytesSent() const { return m_bodyBytesSent; }
    bool clientHungUp() const { return m_clientHungUp; }

private:
    // Shared by the socket's signal handlers and m_connections. The socket is only watched, not
    // owned, because it deletes itself after disconnecting; the timer has no parent and lives as
    // long as this record.
    struct Connection {
        QPointer<QSslSocket> socket;
        QByteArray buffer;
        bool answered = false;
        std::unique_ptr<QTimer> timer;
    };

    void accept()
    {
        while (QTcpSocket* pending = m_server.nextPendingConnection()) {
            auto* socket = qobject_cast<QSslSocket*>(pending);
            auto connection = std::make_shared<Connection>();
            connection->socket = socket;
            QObject::connect(socket, &QIODevice::readyRead, socket, [this, connection] { read(*connection); });
            QObject::connect(socket, &QAbstractSocket::disconnected, socket, [this, connection] {
                if (connection->timer)
                    connection->timer->stop();
                // Set when a connection ends after its request was complete, whichever side closed
                // it. It therefore shows a client leaving only in modes where the server keeps the
                // connection open, such as silent, stall and drip.
                if (connection->answered)
                    m_clientHungUp = true;
                connection->socket->deleteLater();
            });
            m_connections.append(connection);
        }
    }

    void read(Connection& c)
    {
        // Bytes that follow the answered request are ignored.
        if (c.answered)
            return;
        c.buffer.append(c.socket->readAll());
        // Without the blank line the head is still incomplete; the buffer keeps what came for the
        // next readyRead.
        const qsizetype end = c.buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        RecordedRequest request;
        const QList<QByteArray> lines = c.buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        qint64 length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            if (line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0)
                length = line.mid(colon + 1).trimmed().toLongLong();
        }
        // With the blank line at index 100 and a Content-Length of 20, the buffer must hold 124
        // bytes before the request counts. Without that header the length is 0 and the recorded
        // body is empty.
        if (c.buffer.size() - (end + 4) < length)
            return;
        request.body = c.buffer.mid(end + 4, length);
        // Set before responding, so a silent reply also uses up the connection's one request.
        c.answered = true;
        m_requests.append(request);
        ScriptedReply reply = !m_queue.isEmpty() ? m_queue.takeFirst()
            : m_handler                        ? m_handler(request)
                                               : ScriptedReply{404, {}, {}};
        respond(c, reply);
    }

    void respond(Connection& c, const ScriptedReply& reply)
    {
        if (reply.mode == ScriptedReply::Mode::silent)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\nConnection: close\r\n";
        for (const auto& [name, value] : reply.headers)
            head += name + ": " + value + "\r\n";
        // A stream has no stated length; closing the connection marks its end.
        if (reply.mode != ScriptedReply::Mode::stream)
            head += "Content-Length: " + QByteArray::number(reply.declaredLength.value_or(reply.body.size())) + "\r\n";
        head += "\r\n";
        c.socket->write(head);
        QSslSocket* socket = c.socket;
        switch (reply.mode) {
        case ScriptedReply::Mode::silent:
            break;
        case ScriptedReply::Mode::whole:
            c.socket->write(reply.body);
            m_bodyBytesSent += reply.body.size();
            // disconnectFromHost() closes after the pending bytes are written. With a declared
            // length the connection stays open: 10 body bytes declared as 100 leave the client
            // waiting for 90.
            if (!reply.declaredLength)
                c.socket->disconnectFromHost();
            break;
        case ScriptedReply::Mode::stall:
            break;
        case ScriptedReply::Mode::drip:
            // reply.body is not sent in this mode, yet its size still sets the Content-Length
            // unless declaredLength is given.
            c.timer = std::make_unique<QTimer>();
            QObject::connect(c.timer.get(), &QTimer::timeout, socket, [this, socket] {
                socket->write("x");
                ++m_bodyBytesSent;
            });
            c.timer->start(reply.dripIntervalMS);
            break;
        case ScriptedReply::Mode::stream: {
            c.timer = std::make_unique<QTimer>();
            const qint64 limit = reply.streamLimit;
            QObject::connect(c.timer.get(), &QTimer::timeout, socket, [this, socket, limit, timer = c.timer.get()] {
                // Checked before each chunk, so the last one may pass the limit: with 100 KiB on a
                // fresh server, two chunks go out, 128 KiB in total.
                if (m_bodyBytesSent >= limit) {
                    timer->stop();
                    socket->disconnectFromHost();
                    return;
                }
                // Skips a tick while the client reads slowly, so at most 320 KiB wait in the
                // socket and the byte count stays near what was really taken.
                if (socket->bytesToWrite() > 256 * 1024)
                    return;
                socket->write(QByteArray(64 * 1024, 'y'));
                m_bodyBytesSent += 64 * 1024;
            });
            c.timer->start(1);
            break;
        }
        }
    }

    TestIdentity m_identity;
    QSslServer m_server;
    QList<ScriptedReply> m_queue;
    Handler m_handler;
    QList<RecordedRequest> m_requests;
    QList<std::shared_ptr<Connection>> m_connections;
    // Counts body bytes handed to the sockets, over all connections, and is never reset.
    qint64 m_bodyBytesSent = 0;
    bool m_clientHungUp = false;
};

// Runs the event loop until `done` holds or the deadline passes; returns `done()`.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMS = 10'000)
{
    return TestWaiting::runEventsUntil(done, timeoutMS);
}

} // namespace TestSupport
