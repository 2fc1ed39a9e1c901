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
// later start ends, saying where they went: the running copy answers with the display it
// shows its window on. Where the owner cannot be reached (it does not answer, it could not
// listen, or it runs on another machine that shares the home folder), the later start ends
// with a sentence and never reads or writes the owner's recovery data.
//
// The hand-over needs neither a display nor an application object: a later start is made
// before the toolkit looks for a display, so one from a shell without a display (ssh) or
// from another display reaches the running copy all the same. The owner listens once its
// event loop exists (listen()); a later start waits for its socket meanwhile.
//
// The socket lies in the owner's runtime folder (XDG_RUNTIME_DIR, or a folder of the user's
// own under /tmp, mode 0700) and is named after the recovery folder. Where that folder cannot
// take it (no permission to write, a path longer than a socket name may be, or a socket there
// that still answers), the owner listens on a name in the abstract namespace instead, which
// any shell of the machine can reach. The owner records where it listens, or why it could not,
// with its computer and process, in listenerFileName next to the folder's lock: a later start
// reads that, so it finds the owner whatever its own environment says, and says "another
// computer" only when the record names one. Both ends check that the other runs as the same
// user (SO_PEERCRED), and a hand-over is bounded in size and time.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        primary,     // this copy owns the folder (or its lock file cannot be made and no copy answered): listen()
        handedOver,  // a running copy took the arguments: say message() and end with success
        unreachable, // another copy owns the folder but did not take them: end with message()
    };

    // Where a copy shows its window: the toolkit's platform ("xcb", "wayland", "offscreen", ...)
    // and, for a platform with displays, the display's name (":1", "wayland-0").
    struct Display {
        QByteArray platform;
        QByteArray name;
    };

    struct Timing {
        // How long a later start looks for the owner's socket: the owner listens as soon as
        // it has its application object after it takes the lock (a fraction of a second), so
        // a socket missing for this long is not on this machine.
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
    // owns it. Needs no application object. The lock of a primary copy is kept as long as
    // this object.
    Outcome start(const QList<QByteArray>& arguments, const QByteArray& workingDirectory);
    // A primary copy takes later starts' files from here on, and tells them that it shows its
    // window on `display`. Needs the application object (the socket is served by its event
    // loop); the socket is kept as long as this object.
    void listen(const Display& display);

    // Where the arguments went (after Outcome::handedOver), or why they were not handed over
    // (after Outcome::unreachable).
    const QString& message() const { return m_message; }
    // Why a primary copy cannot take a later start's files (it could not listen): a sentence
    // for its window. A later start says the same.
    const std::optional<QString>& listenProblem() const { return m_listenProblem; }

    // Where the owner of `recoveryDirectory` listens first; none when the user has no private
    // runtime folder.
    static std::optional<QString> socketPath(const QString& recoveryDirectory);
    // Where it listens when that cannot take its socket: a name in the abstract namespace.
    static QString abstractSocketName(const QString& recoveryDirectory);
    // The owner's record in the recovery folder: its process (FolderLock::Process) and one of
    // "socket=<path>", "abstract=<name>" or "problem=<sentence>".
    static inline const QString listenerFileName = QStringLiteral(".listener");
    // The process's working folder as the system names it (not decoded).
    static QByteArray currentWorkingDirectory();

    // The bytes of a hand-over and their reading; none when they do not form one.
    struct HandOver {
        QList<QByteArray> arguments;
        QByteArray workingDirectory;
    };
    static QByteArray encode(const HandOver& handOver);
    static std::optional<HandOver> decode(const QByteArray& message);
    // What the owner says after a confirmed hand-over, as "key=value" lines, and its reading;
    // an owner of an earlier version says nothing, which reads as an unknown display.
    static QByteArray encodeDisplay(const Display& display);
    static Display decodeDisplay(const QByteArray& answer);
    // The sentence a later start says after its `arguments` were handed to the owner with
    // process id `pid` (0: unknown) that shows its window on `display`.
    static QString handedOverMessage(const QList<QByteArray>& arguments, const Display& display, qint64 pid);

Q_SIGNALS:
    // A later start's arguments, in order, and its working folder; emitted from the event
    // loop once the later start has confirmed that it still waits for the answer.
    void argumentsReceived(const QList<QByteArray>& arguments, const QByteArray& workingDirectory);

private:
    enum class Delivery { delivered, notListening, noAnswer, refused };
    // A place the owner may listen at.
    struct Place {
        QString name;
        bool abstract = false;
    };
    // What the owner's record says, as read by a later start.
    struct Listener {
        std::optional<Place> place;
        std::optional<QString> problem;
        QByteArray otherComputer; // the name of the computer the owner runs on, when not this one
    };
    std::optional<Listener> readListener() const;
    Delivery deliver(const Place& place, const QByteArray& message);
    void record(const QByteArray& where);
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
    QByteArray m_displayAnswer; // the owner's: encodeDisplay()
    // The later start's: what the owner that took the arguments said, and its process.
    Display m_ownerDisplay;
    qint64 m_ownerPid = 0;
    QLocalServer* m_server = nullptr;
    bool m_recorded = false;
    QString m_message;
    std::optional<QString> m_listenProblem;
};
