#include "Application/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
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
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "App/RecoveryStore.h"
#include "Platform/Files/AtomicFileWrite.h"
#include "Platform/Files/FileDescriptor.h"

namespace {

// "Corvello hand-over", then the length of the rest, big-endian.
const QByteArray kMagic = QByteArrayLiteral("CVHO");
constexpr qsizetype kHeaderBytes = 8;
// The owner answers a complete hand-over with kAccepted (or kRefused); the later start then
// confirms with kConfirmed that it is still waiting. Only a confirmed hand-over is opened: a
// later start that gave up waiting has told its user that nothing was opened. The owner then
// says where it shows its window and closes the connection; one of an earlier version closes
// it at once, and a later start of an earlier version has closed its end already.
constexpr char kAccepted = 'A';
constexpr char kRefused = 'R';
constexpr char kConfirmed = 'K';
constexpr int kRetryMS = 100;
// Where the owner shows its window is a line or two; anything longer is cut.
constexpr qsizetype kDisplayAnswerBytes = 4096;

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

// The process at the other end of a connected local socket, when it runs as this user.
std::optional<ucred> peerOfThisUser(qintptr descriptor)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (descriptor >= 0 && ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0
        && size == sizeof credentials && credentials.uid == ::geteuid())
        return credentials;
    return std::nullopt;
}

bool peerIsThisUser(qintptr descriptor)
{
    return peerOfThisUser(descriptor).has_value();
}

// A later start's connection to the owner, made with the system's own calls: Qt's sockets
// need an application object and its event loop, and a later start hands over before it has
// one (from a shell without a display it never has one). Every call is bounded in time.
class OwnerConnection {
public:
    // Connects within `waitMS` to the socket at `name`; false when nothing listens there.
    bool connect(const QByteArray& name, bool abstract, int waitMS)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        socklen_t length = 0;
        if (abstract) {
            // As Qt names it: a zero byte, then the name, with no end mark.
            if (name.size() + 1 > qsizetype(sizeof address.sun_path))
                return false;
            std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
            length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
        } else {
            if (name.isEmpty() || name.size() >= qsizetype(sizeof address.sun_path))
                return false;
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size()) + 1);
        }
        m_socket = FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!m_socket)
            return false;
        // A connect waits while the owner's queue of connections is full; no longer than this.
        timeval limit {};
        limit.tv_sec = waitMS / 1000;
        limit.tv_usec = (waitMS % 1000) * 1000;
        ::setsockopt(m_socket.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (::connect(m_socket.fd, reinterpret_cast<const sockaddr*>(&address), length) != 0)
            return false;
        return ::fcntl(m_socket.fd, F_SETFL, ::fcntl(m_socket.fd, F_GETFL) | O_NONBLOCK) == 0;
    }

    int descriptor() const { return m_socket.fd; }

    // False when the bytes could not all be written before `deadline`; `closed` tells whether
    // the owner had closed its end.
    bool write(const QByteArray& bytes, const QDeadlineTimer& deadline, bool& closed)
    {
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t sent = ::send(m_socket.fd, bytes.constData() + written, size_t(bytes.size() - written), MSG_NOSIGNAL);
            if (sent > 0) {
                written += sent;
                continue;
            }
            if (sent < 0 && (errno == EPIPE || errno == ECONNRESET)) {
                closed = true;
                return false;
            }
            if (sent < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (!await(POLLOUT, deadline))
                return false;
        }
        return true;
    }

    // Up to `limit` bytes: what came before the owner closed its end, or what came before
    // `deadline` or `enough` bytes. `closed` tells whether the owner closed its end.
    QByteArray read(qsizetype enough, qsizetype limit, const QDeadlineTimer& deadline, bool& closed)
    {
        QByteArray bytes;
        char buffer[4096];
        while (bytes.size() < enough) {
            const qsizetype wanted = std::min<qsizetype>(qsizetype(sizeof buffer), limit - bytes.size());
            const ssize_t got = ::recv(m_socket.fd, buffer, size_t(wanted), 0);
            if (got > 0) {
                bytes.append(buffer, qsizetype(got));
                if (bytes.size() >= limit)
                    break;
                continue;
            }
            if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                closed = true;
                break;
            }
            if (!await(POLLIN, deadline))
                break;
        }
        return bytes;
    }

private:
    bool await(short events, const QDeadlineTimer& deadline)
    {
        pollfd wanted {m_socket.fd, events, 0};
        for (;;) {
            const int ready = ::poll(&wanted, 1, int(std::max<qint64>(0, deadline.remainingTime())));
            if (ready > 0)
                return true;
            if (ready == 0 || errno != EINTR)
                return false;
        }
    }

    FileDescriptor m_socket;
};

QString fileList(const QList<QByteArray>& arguments)
{
    if (arguments.size() == 1)
        return QStringLiteral("\u201C%1\u201D was").arg(QFile::decodeName(arguments.first()));
    return QStringLiteral("%1 files were").arg(QString::number(arguments.size()));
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

// The record is a few lines; anything longer is not one.
constexpr qsizetype kListenerRecordBytes = 16384;

QByteArray readSmallFile(const QString& path)
{
    const FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    QByteArray bytes(kListenerRecordBytes, '\0');
    const ssize_t got = ::read(file.fd, bytes.data(), size_t(bytes.size()));
    return got > 0 ? bytes.left(qsizetype(got)) : QByteArray();
}

// Why a socket could not be made at `name`, in words for the user.
QString listenFailure(const QString& name, const QLocalServer& server)
{
    if (QFile::encodeName(name).size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return QStringLiteral("the path is longer than a socket name may be");
    QString reason = server.errorString();
    reason.remove(QStringLiteral("QLocalServer::listen: "));
    return reason;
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
    // The socket file and the record go while the lock is still held: a copy that takes the
    // folder after this one listens on a socket, and records it, where this one no longer can.
    delete m_server;
    if (m_recorded)
        QFile::remove(QDir(m_directory).filePath(listenerFileName));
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

QString SingleInstance::abstractSocketName(const QString& recoveryDirectory)
{
    const QFileInfo info(recoveryDirectory);
    const QString canonical = info.canonicalFilePath();
    const QByteArray name = QFile::encodeName(canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical);
    const QByteArray digest = QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("corvello-%1-%2").arg(quint64(::geteuid())).arg(QString::fromLatin1(digest));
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

QByteArray SingleInstance::encodeDisplay(const Display& display)
{
    const auto line = [](const QByteArray& key, QByteArray value) { return key + '=' + value.replace('\n', ' ') + '\n'; };
    return line("platform", display.platform) + line("display", display.name);
}

SingleInstance::Display SingleInstance::decodeDisplay(const QByteArray& answer)
{
    return {FolderLock::Process::field(answer, "platform").value_or(QByteArray()),
            FolderLock::Process::field(answer, "display").value_or(QByteArray())};
}

QString SingleInstance::handedOverMessage(const QList<QByteArray>& arguments, const Display& display, qint64 pid)
{
    // Where the user looks for the window: the display's name as the user's shell names it.
    const QString name = QString::fromUtf8(display.name);
    const QString process = pid > 0 ? QStringLiteral("process %1").arg(QString::number(pid)) : QString();
    const auto aside = [](QStringList parts) {
        parts.removeAll(QString());
        const QString joined = parts.join(QStringLiteral(", "));
        return joined.isEmpty() ? joined : QStringLiteral(" (%1)").arg(joined);
    };
    QString where;
    if (display.platform == "xcb" && !name.isEmpty())
        where = QStringLiteral(" on display %1").arg(name) + aside({process});
    else if (display.platform.startsWith("wayland") && !name.isEmpty())
        where = QStringLiteral(" on the Wayland display \u201C%1\u201D").arg(name) + aside({process});
    else if (!display.platform.isEmpty())
        where = QStringLiteral(" without a window on any display")
                + aside({QStringLiteral("platform \u201C%1\u201D").arg(QString::fromUtf8(display.platform)), process});
    else
        where = aside({process});
    if (arguments.isEmpty())
        return QStringLiteral("Tavolin Vantor is already running%1 and was asked to show its window.").arg(where);
    // Handed over is all this start knows: the running copy may still refuse a file (missing,
    // damaged, a folder), and says so in its own window.
    return QStringLiteral("%1 handed over to Tavolin Vantor, which is already running%2; it shows there whether it could "
                          "open %3.")
        .arg(fileList(arguments), where, arguments.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
}

SingleInstance::Outcome SingleInstance::start(const QList<QByteArray>& arguments, const QByteArray& workingDirectory)
{
    const QByteArray message = encode({arguments, workingDirectory});
    const QString folder = QDir::toNativeSeparators(m_directory);
    if (!m_socketPath)
        m_socketPath = socketPath(m_directory);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        m_lock = RecoveryStore::claim(m_directory);
        if (m_lock.isHeld())
            return Outcome::primary;
        if (m_lock.state() == FolderLock::State::undecided) {
            m_message = RecoveryStore::undecidedOwnerMessage(m_directory, m_lock) + QStringLiteral(" Nothing was opened.");
            return Outcome::unreachable;
        }
        if (message.size() > maximumMessageBytes) {
            m_message = QStringLiteral("Too many files were given at once to hand them to the running copy of Tavolin "
                                       "Vantor. Open them from its window instead.");
            return Outcome::unreachable;
        }
        // Where the owner said it listens; without a record of a running owner (it has not
        // written one yet, or it is of an earlier version), where it listens by default.
        const std::optional<Listener> listener = readListener();
        if (listener && listener->problem) {
            m_message = QStringLiteral("Tavolin Vantor is already running. %1 Nothing was opened, and its recovery folder "
                                       "\u201C%2\u201D was left untouched. Open the files from its window instead.")
                            .arg(*listener->problem, folder);
            return Outcome::unreachable;
        }
        QList<Place> places;
        if (listener && listener->place)
            places.append(*listener->place);
        else if (!listener || listener->otherComputer.isEmpty()) {
            if (m_socketPath)
                places.append({*m_socketPath, false});
            places.append({abstractSocketName(m_directory), true});
        }
        Delivery delivery = Delivery::notListening;
        for (const Place& place : std::as_const(places)) {
            delivery = deliver(place, message);
            if (delivery != Delivery::notListening)
                break;
        }
        if (delivery == Delivery::delivered) {
            m_message = handedOverMessage(arguments, m_ownerDisplay, m_ownerPid);
            return Outcome::handedOver;
        }
        // Where the folder's lock file cannot be made, only a copy that answers shows that one runs.
        if (m_lock.state() != FolderLock::State::heldElsewhere && delivery == Delivery::notListening)
            return Outcome::primary;
        if (delivery == Delivery::notListening && waited.elapsed() < m_timing.listenWaitMS) {
            QThread::msleep(kRetryMS);
            continue;
        }
        // The owner may have ended while it was waited for.
        if (delivery == Delivery::noAnswer) {
            if (FolderLock again = RecoveryStore::claim(m_directory); again.isHeld()) {
                m_lock = std::move(again);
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
            if (listener && !listener->otherComputer.isEmpty())
                m_message = QStringLiteral("Another copy of Tavolin Vantor is using the recovery folder \u201C%1\u201D on "
                                           "the computer \u201C%2\u201D, which shares this home folder, and cannot be "
                                           "reached from here. Nothing was opened, and its recovery data was left "
                                           "untouched. Close that copy, then try again.")
                                .arg(folder, QString::fromUtf8(listener->otherComputer));
            else
                m_message = QStringLiteral("Another copy of Tavolin Vantor is using the recovery folder \u201C%1\u201D but "
                                           "cannot be reached from here. Nothing was opened, and its recovery data was "
                                           "left untouched. Close that copy, then try again.")
                                .arg(folder);
            break;
        }
        return Outcome::unreachable;
    }
}

std::optional<SingleInstance::Listener> SingleInstance::readListener() const
{
    const QByteArray record = readSmallFile(QDir(m_directory).filePath(listenerFileName));
    const std::optional<FolderLock::Process> process = FolderLock::Process::decode(record);
    if (!process)
        return std::nullopt;
    Listener listener;
    const std::optional<bool> running = process->isRunning();
    if (!running) {
        listener.otherComputer = process->host.isEmpty() ? QByteArrayLiteral("?") : process->host;
        return listener;
    }
    if (!*running)
        return std::nullopt; // left by a copy that ended
    if (const std::optional<QByteArray> path = FolderLock::Process::field(record, "socket"); path && !path->isEmpty())
        listener.place = Place{QFile::decodeName(*path), false};
    else if (const std::optional<QByteArray> name = FolderLock::Process::field(record, "abstract"); name && !name->isEmpty())
        listener.place = Place{QFile::decodeName(*name), true};
    else if (const std::optional<QByteArray> problem = FolderLock::Process::field(record, "problem"); problem && !problem->isEmpty())
        listener.problem = QString::fromUtf8(*problem);
    else
        return std::nullopt;
    return listener;
}

SingleInstance::Delivery SingleInstance::deliver(const Place& place, const QByteArray& message)
{
    OwnerConnection connection;
    if (!connection.connect(QFile::encodeName(place.name), place.abstract, m_timing.listenWaitMS))
        return Delivery::notListening;
    const std::optional<ucred> owner = peerOfThisUser(connection.descriptor());
    if (!owner)
        return Delivery::notListening;
    const QDeadlineTimer deadline(m_timing.answerWaitMS);
    bool closed = false;
    const auto stopped = [&] { return closed ? Delivery::notListening : Delivery::noAnswer; };
    if (!connection.write(message, deadline, closed))
        return stopped();
    const QByteArray reply = connection.read(1, 1, deadline, closed);
    if (reply.isEmpty())
        return stopped();
    if (reply.front() != kAccepted)
        return Delivery::refused;
    if (!connection.write(QByteArray(1, kConfirmed), QDeadlineTimer(m_timing.answerWaitMS), closed))
        return stopped();
    // The owner has the files now; what it says about its display comes at once, and a
    // silent owner only leaves the display unnamed.
    m_ownerPid = owner->pid;
    const QByteArray said = connection.read(kDisplayAnswerBytes, kDisplayAnswerBytes, QDeadlineTimer(m_timing.answerWaitMS), closed);
    m_ownerDisplay = decodeDisplay(said);
    return Delivery::delivered;
}

void SingleInstance::listen(const Display& display)
{
    m_displayAnswer = encodeDisplay(display);
    m_server = new QLocalServer(this);
    std::optional<std::pair<QString, QString>> firstFailure; // where, and why
    bool listening = false;
    if (m_socketPath) {
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        // Only the folder's owner listens here: a socket left behind belongs to a copy that
        // ended. One that still answers is left alone (a copy whose folder is elsewhere, or
        // of another version), and this copy listens on its other name.
        QLocalSocket probe;
        probe.connectToServer(*m_socketPath);
        if (probe.waitForConnected(1000)) {
            probe.abort();
            firstFailure = {*m_socketPath, QStringLiteral("another program listens there")};
        } else {
            QLocalServer::removeServer(*m_socketPath);
            listening = m_server->listen(*m_socketPath);
            if (listening)
                record("socket=" + QFile::encodeName(*m_socketPath));
            else
                firstFailure = {*m_socketPath, listenFailure(*m_socketPath, *m_server)};
        }
    }
    if (!listening) {
        const QString name = abstractSocketName(m_directory);
        m_server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
        listening = m_server->listen(name);
        if (listening)
            record("abstract=" + QFile::encodeName(name));
        else if (!firstFailure)
            firstFailure = {QLatin1Char('@') + name, listenFailure(name, *m_server)};
    }
    if (!listening) {
        m_listenProblem = QStringLiteral("Files opened from another start of Tavolin Vantor cannot reach it: it could not "
                                         "listen at \u201C%1\u201D (%2).")
                              .arg(firstFailure->first, firstFailure->second);
        std::fprintf(stderr, "%s\n", qPrintable(*m_listenProblem));
        record("problem=" + m_listenProblem->toUtf8().replace('\n', ' '));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

void SingleInstance::record(const QByteArray& where)
{
    // Where the folder cannot be written, neither can recovery be: a later start then finds
    // this copy at its default place, or becomes the owner of nothing.
    try {
        AtomicFileWrite write(m_directory, listenerFileName);
        write.append(FolderLock::Process::current().encoded() + where + '\n');
        write.commit();
        m_recorded = true;
    } catch (const AtomicFileWriteError&) {
    }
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
        if (confirmation != kConfirmed) {
            drop(socket);
            return;
        }
        // The later start says where its files went; the connection ends once this is written,
        // which is before the files are opened.
        socket->disconnect(this);
        socket->write(m_displayAnswer);
        socket->flush();
        socket->disconnectFromServer();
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
