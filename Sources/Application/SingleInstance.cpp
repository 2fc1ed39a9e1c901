#include "Application/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "App/RecoveryStore.h"

namespace {

// "Corvello hand-over", then the length of the rest, big-endian.
const QByteArray kMagic = QByteArrayLiteral("CVHO");
constexpr qsizetype kHeaderBytes = 8;
// The owner answers a complete hand-over with kAccepted (or kRefused); the later start then
// confirms with kConfirmed that it is still waiting. Only a confirmed hand-over is opened: a
// later start that gave up waiting has told its user that nothing was opened.
constexpr char kAccepted = 'A';
constexpr char kRefused = 'R';
constexpr char kConfirmed = 'K';
constexpr int kRetryMS = 100;

// A folder only this user can enter: a link is followed only where the environment names the
// folder (XDG_RUNTIME_DIR), never under /tmp, where anyone may have put it.
bool isPrivateFolder(const QByteArray& path, bool followLink)
{
    struct stat status {};
    const int found = followLink ? ::stat(path.constData(), &status) : ::lstat(path.constData(), &status);
    return found == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

std::optional<QByteArray> runtimeFolder()
{
    const QByteArray environment = qgetenv("XDG_RUNTIME_DIR");
    if (environment.startsWith('/') && isPrivateFolder(environment, true))
        return environment;
    const QByteArray fallback = "/tmp/corvello-" + QByteArray::number(quint64(::geteuid()));
    if (::mkdir(fallback.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (isPrivateFolder(fallback, false))
        return fallback;
    return std::nullopt;
}

// Whether the process at the other end of a connected local socket runs as this user.
bool peerIsThisUser(qintptr descriptor)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    return descriptor >= 0
           && ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0
           && size == sizeof credentials && credentials.uid == ::geteuid();
}

void appendNumber(QByteArray& out, quint32 value)
{
    const quint32 bigEndian = qToBigEndian(value);
    out.append(reinterpret_cast<const char*>(&bigEndian), sizeof bigEndian);
}

// Reads a big-endian number at `at`, moving past it; false past the end.
bool readNumber(const QByteArray& in, qsizetype& at, quint32& value)
{
    if (in.size() - at < 4)
        return false;
    value = qFromBigEndian<quint32>(in.constData() + at);
    at += 4;
    return true;
}

bool readBytes(const QByteArray& in, qsizetype& at, QByteArray& bytes)
{
    quint32 length = 0;
    if (!readNumber(in, at, length) || quint64(in.size() - at) < length)
        return false;
    bytes = in.mid(at, qsizetype(length));
    at += qsizetype(length);
    return true;
}

// Ends a connection that is of no further use; the socket goes with it.
void drop(QLocalSocket* socket)
{
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
}

} // namespace

SingleInstance::SingleInstance(QString recoveryDirectory, Timing timing, QObject* parent)
    : QObject(parent)
    , m_directory(std::move(recoveryDirectory))
    , m_timing(timing)
{
}

SingleInstance::~SingleInstance()
{
    // The socket file goes while the lock is still held: a copy that takes the folder after
    // this one listens on a socket this one can no longer remove.
    delete m_server;
}

std::optional<QString> SingleInstance::socketPath(const QString& recoveryDirectory)
{
    const std::optional<QByteArray> folder = runtimeFolder();
    if (!folder)
        return std::nullopt;
    const QFileInfo info(recoveryDirectory);
    const QString canonical = info.canonicalFilePath();
    const QByteArray name = QFile::encodeName(canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical);
    const QByteArray digest = QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex().left(16);
    return QFile::decodeName(*folder + "/corvello-" + digest + ".socket");
}

QByteArray SingleInstance::currentWorkingDirectory()
{
    QByteArray buffer(4096, '\0');
    while (!::getcwd(buffer.data(), size_t(buffer.size()))) {
        if (errno != ERANGE || buffer.size() > 1048576)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return QByteArray(buffer.constData());
}

QByteArray SingleInstance::encode(const HandOver& handOver)
{
    QByteArray body;
    appendNumber(body, quint32(handOver.workingDirectory.size()));
    body.append(handOver.workingDirectory);
    appendNumber(body, quint32(handOver.arguments.size()));
    for (const QByteArray& argument : handOver.arguments) {
        appendNumber(body, quint32(argument.size()));
        body.append(argument);
    }
    QByteArray message = kMagic;
    appendNumber(message, quint32(body.size()));
    return message + body;
}

std::optional<SingleInstance::HandOver> SingleInstance::decode(const QByteArray& message)
{
    qsizetype at = kMagic.size();
    quint32 length = 0;
    if (!message.startsWith(kMagic) || !readNumber(message, at, length) || quint64(message.size() - at) != length)
        return std::nullopt;
    HandOver handOver;
    quint32 count = 0;
    if (!readBytes(message, at, handOver.workingDirectory) || !readNumber(message, at, count)
        || quint64(count) > quint64(message.size() - at) / 4) // each takes at least its length
        return std::nullopt;
    handOver.arguments.reserve(qsizetype(count));
    for (quint32 i = 0; i < count; ++i) {
        QByteArray argument;
        if (!readBytes(message, at, argument))
            return std::nullopt;
        handOver.arguments.append(argument);
    }
    if (at != message.size())
        return std::nullopt;
    return handOver;
}

SingleInstance::Outcome SingleInstance::start(const QList<QByteArray>& arguments, const QByteArray& workingDirectory)
{
    const QByteArray message = encode({arguments, workingDirectory});
    const QString folder = QDir::toNativeSeparators(m_directory);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        m_lock = RecoveryStore::claim(m_directory);
        if (!m_socketPath)
            m_socketPath = socketPath(m_directory);
        if (m_lock.isHeld()) {
            listen();
            return Outcome::primary;
        }
        if (message.size() > maximumMessageBytes) {
            m_message = QStringLiteral("Too many files were given at once to hand them to the running copy of Tavolin "
                                       "Vantor. Open them from its window instead.");
            return Outcome::unreachable;
        }
        const Delivery delivery = deliver(message);
        if (delivery == Delivery::delivered)
            return Outcome::handedOver;
        // Where the file system keeps no locks, only a copy that answers shows that one runs.
        if (m_lock.state() != FolderLock::State::heldElsewhere && delivery == Delivery::notListening) {
            listen();
            return Outcome::primary;
        }
        if (delivery == Delivery::notListening && waited.elapsed() < m_timing.listenWaitMS) {
            QThread::msleep(kRetryMS);
            continue;
        }
        // The owner may have ended while it was waited for.
        if (delivery == Delivery::noAnswer) {
            if (FolderLock again = RecoveryStore::claim(m_directory); again.isHeld()) {
                m_lock = std::move(again);
                listen();
                return Outcome::primary;
            }
        }
        switch (delivery) {
        case Delivery::noAnswer:
            m_message = QStringLiteral("Tavolin Vantor is already running but did not answer within %1 seconds: it may "
                                       "be busy or not responding. Nothing was opened, and its recovery folder "
                                       "\u201C%2\u201D was left untouched. Wait for it or close it, then try again.")
                            .arg(QString::number((m_timing.answerWaitMS + 999) / 1000), folder);
            break;
        case Delivery::refused:
            m_message = QStringLiteral("The running copy of Tavolin Vantor refused the files handed to it. Nothing was "
                                       "opened, and its recovery folder \u201C%1\u201D was left untouched.")
                            .arg(folder);
            break;
        case Delivery::notListening:
        case Delivery::delivered:
            m_message = QStringLiteral("Another copy of Tavolin Vantor is using the recovery folder \u201C%1\u201D but "
                                       "cannot be reached from here: it may be running on another computer that shares "
                                       "this home folder. Nothing was opened, and its recovery data was left untouched. "
                                       "Close that copy, then try again.")
                            .arg(folder);
            break;
        }
        return Outcome::unreachable;
    }
}

SingleInstance::Delivery SingleInstance::deliver(const QByteArray& message)
{
    if (!m_socketPath)
        return Delivery::notListening;
    QLocalSocket socket;
    socket.connectToServer(*m_socketPath);
    if (!socket.waitForConnected(m_timing.listenWaitMS) || !peerIsThisUser(socket.socketDescriptor()))
        return Delivery::notListening;
    QElapsedTimer answer;
    answer.start();
    const auto remaining = [&] { return int(std::max<qint64>(0, m_timing.answerWaitMS - answer.elapsed())); };
    const auto stopped = [&] {
        return socket.state() == QLocalSocket::ConnectedState ? Delivery::noAnswer : Delivery::notListening;
    };
    socket.write(message);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(remaining()))
            return stopped();
    while (socket.bytesAvailable() == 0)
        if (!socket.waitForReadyRead(remaining()))
            return stopped();
    char reply = 0;
    socket.getChar(&reply);
    if (reply != kAccepted)
        return Delivery::refused;
    socket.write(&kConfirmed, 1);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(m_timing.answerWaitMS))
            return stopped();
    return Delivery::delivered;
}

void SingleInstance::listen()
{
    if (!m_socketPath) {
        std::fprintf(stderr, "No private runtime folder: files given to a later start cannot be handed to this copy.\n");
        return;
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Only the folder's owner listens here: a socket left behind belongs to a copy that ended.
    QLocalServer::removeServer(*m_socketPath);
    if (!m_server->listen(*m_socketPath)) {
        std::fprintf(stderr, "Files given to a later start cannot be handed to this copy: %s\n",
                     qPrintable(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerIsThisUser(socket->socketDescriptor())) {
            drop(socket);
            continue;
        }
        // Qt reads no more from the system than the largest hand-over, and a peer that has
        // not finished within the answer time is dropped.
        socket->setReadBufferSize(maximumMessageBytes);
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [socket] { drop(socket); });
        deadline->start(m_timing.answerWaitMS);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto peer = std::make_shared<Peer>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, peer] { receive(socket, *peer); });
        if (socket->bytesAvailable() > 0)
            receive(socket, *peer);
    }
}

void SingleInstance::receive(QLocalSocket* socket, Peer& peer)
{
    if (peer.handOver) {
        char confirmation = 0;
        if (!socket->getChar(&confirmation))
            return;
        const HandOver handOver = std::move(*peer.handOver);
        drop(socket);
        if (confirmation == kConfirmed)
            Q_EMIT argumentsReceived(handOver.arguments, handOver.workingDirectory);
        return;
    }
    peer.buffer += socket->read(maximumMessageBytes - peer.buffer.size());
    if (peer.buffer.size() < kHeaderBytes)
        return;
    if (!peer.buffer.startsWith(kMagic)) {
        drop(socket);
        return;
    }
    const quint64 length = qFromBigEndian<quint32>(peer.buffer.constData() + kMagic.size());
    const bool tooLarge = length > quint64(maximumMessageBytes - kHeaderBytes);
    if (!tooLarge && quint64(peer.buffer.size()) < kHeaderBytes + length)
        return;
    peer.handOver = tooLarge ? std::nullopt : decode(peer.buffer.left(kHeaderBytes + qsizetype(length)));
    peer.buffer = QByteArray();
    if (!peer.handOver) {
        socket->write(&kRefused, 1);
        socket->disconnectFromServer(); // after the answer is written
        socket->disconnect(this);
        return;
    }
    socket->write(&kAccepted, 1);
    if (socket->bytesAvailable() > 0)
        receive(socket, peer);
}
