#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <utility>

#include "Platform/Files/FolderLock.h"

class QLocalServer;
class QLocalSocket;

// One running copy of the program per recovery folder, as the desktop's document programs
// do: the copy that holds the folder's lock (RecoveryStore::claim) owns the folder and
// listens on a local socket; a later start hands its arguments, as the bytes the system gave
// it, and its working folder to that copy, which opens them and comes to the front, and the
// later start ends. Where the owner cannot be reached (it does not answer, or it runs on
// another machine that shares the home folder), the later start ends with a sentence and
// never reads or writes the owner's recovery data.
//
// The socket lies in the user's runtime folder (XDG_RUNTIME_DIR, or a folder of the user's
// own under /tmp, mode 0700) and is named after the recovery folder; both ends check that the
// other runs as the same user (SO_PEERCRED), and a hand-over is bounded in size and time.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        primary,     // this copy owns the folder (or locks are unavailable and no copy answered)
        handedOver,  // a running copy took the arguments: end with success
        unreachable, // another copy owns the folder but did not take them: end with message()
    };

    struct Timing {
        // How long a later start looks for the owner's socket: the owner listens as soon as
        // it holds the lock, so a socket missing for this long is not on this machine.
        int listenWaitMS = 3000;
        // How long the owner may take to answer a hand-over: it answers from its main
        // thread, after its start-up (a large session restores within seconds).
        int answerWaitMS = 10000;
    };

    // A hand-over's size, everything included; a same-user peer cannot make the owner keep more.
    static constexpr qsizetype maximumMessageBytes = 16 * 1024 * 1024;

    explicit SingleInstance(QString recoveryDirectory, Timing timing, QObject* parent = nullptr);
    explicit SingleInstance(QString recoveryDirectory, QObject* parent = nullptr)
        : SingleInstance(std::move(recoveryDirectory), Timing(), parent)
    {
    }
    ~SingleInstance() override;

    // Takes the recovery folder, or hands `arguments` and `workingDirectory` to the copy that
    // owns it. The lock and the socket of a primary copy are kept as long as this object.
    Outcome start(const QList<QByteArray>& arguments, const QByteArray& workingDirectory);

    // Why the arguments were not handed over (after Outcome::unreachable).
    const QString& message() const { return m_message; }

    // Where the owner of `recoveryDirectory` listens; none when the user has no private
    // runtime folder (then no copy listens and none can be reached).
    static std::optional<QString> socketPath(const QString& recoveryDirectory);
    // The process's working folder as the system names it (not decoded).
    static QByteArray currentWorkingDirectory();

    // The bytes of a hand-over and their reading; none when they do not form one.
    struct HandOver {
        QList<QByteArray> arguments;
        QByteArray workingDirectory;
    };
    static QByteArray encode(const HandOver& handOver);
    static std::optional<HandOver> decode(const QByteArray& message);

Q_SIGNALS:
    // A later start's arguments, in order, and its working folder; emitted from the event
    // loop once the later start has confirmed that it still waits for the answer.
    void argumentsReceived(const QList<QByteArray>& arguments, const QByteArray& workingDirectory);

private:
    enum class Delivery { delivered, notListening, noAnswer, refused };
    Delivery deliver(const QByteArray& message);
    void listen();
    void accept();
    // What one connection has sent: the bytes of a hand-over so far, then the hand-over,
    // kept until the later start confirms it.
    struct Peer {
        QByteArray buffer;
        std::optional<HandOver> handOver;
    };
    void receive(QLocalSocket* socket, Peer& peer);

    QString m_directory;
    Timing m_timing;
    std::optional<QString> m_socketPath;
    FolderLock m_lock;
    QLocalServer* m_server = nullptr;
    QString m_message;
};
