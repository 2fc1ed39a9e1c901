#pragma once
// A FAT32 file system as USB sticks carry it, mounted through FUSE as a desktop without the
// kernel's driver mounts it (fusefat): an image made with mkfs.fat in a temporary folder,
// mounted read-write, unmounted when the mount goes. Where the machine cannot mount it (no
// usable /dev/fuse, as in many containers; a tool missing; the mount refused), `whyNot()`
// says why in a sentence, for GTEST_SKIP().
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <unistd.h>

class FatMount {
public:
    // A stick of `mebibytes` (64 MiB, the smallest size mkfs.fat makes FAT32 of, unless told).
    explicit FatMount(int mebibytes = 64) { m_whyNot = mount(mebibytes); }
    ~FatMount() { unmount(); }
    FatMount(const FatMount&) = delete;
    FatMount& operator=(const FatMount&) = delete;

    // Empty when the file system is mounted.
    const QString& whyNot() const { return m_whyNot; }
    // The mounted file system's top folder.
    QString path() const { return m_dir.filePath(QStringLiteral("stick")); }
    QString filePath(const QString& name) const { return path() + QLatin1Char('/') + name; }

    // Pulls the stick as a desktop does when it goes: a lazy unmount, which leaves the bare
    // mount-point folder on the disk beneath. True when the mount is gone.
    bool pull()
    {
        if (!m_mounted || !run(m_fusermount, {QStringLiteral("-u"), QStringLiteral("-z"), path()}).succeeded)
            return false;
        m_mounted = false;
        return !isMounted();
    }

    // Puts the pulled stick back at the same place, as a desktop mounts it again. True when
    // it is mounted.
    bool plugIn()
    {
        if (m_mounted)
            return false;
        // The pulled stick's process ends once nothing holds the old mount; two would share the image.
        for (int wait = 0; wait < 100 && daemon() != 0; ++wait)
            QThread::msleep(50);
        return daemon() == 0 && attach().isEmpty();
    }

    // Stops the process that serves the mount (SIGSTOP), as a medium stops answering, and waits
    // until every thread of it has stopped: a thread still running could take a request and
    // leave its caller waiting in the kernel where no signal reaches it. True when stopped.
    static bool stop(pid_t daemon)
    {
        if (daemon <= 0 || ::kill(daemon, SIGSTOP) != 0)
            return false;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(daemon);
        for (int wait = 0; wait < 2000; ++wait) {
            bool stopped = true;
            for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile status(tasks + QLatin1Char('/') + task + QStringLiteral("/stat"));
                // "pid (name) state …": the state follows the name's closing parenthesis.
                const QByteArray line = status.open(QIODevice::ReadOnly) ? status.readAll() : QByteArray();
                const qsizetype close = line.lastIndexOf(')');
                if (close < 0 || close + 2 >= line.size() || line.at(close + 2) != 'T')
                    stopped = false;
            }
            if (stopped)
                return true;
            QThread::msleep(10);
        }
        return false;
    }

    // Kills the process that serves the mount, as a stick's driver dies. Between requests
    // (`inFlight` false) it is gone when this returns; otherwise it is stopped, so that the
    // request the caller makes next waits for it, and killed while that request waits by the
    // thread returned (join it).
    std::thread killDriver(pid_t daemon, bool inFlight) const
    {
        if (!inFlight) {
            ::kill(daemon, SIGKILL);
            while (::kill(daemon, 0) == 0 && this->daemon() == daemon)
                std::this_thread::yield();
            return {};
        }
        stop(daemon);
        return std::thread([daemon] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(daemon, SIGKILL);
        });
    }

    // Resumes a stopped mount's process however the test that stopped it ends: a stick left
    // stopped would hold every later reader of it, the unmount included.
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    };

    // The fusefat process that serves the mount (it leaves the process that started it), or 0.
    pid_t daemon() const
    {
        const QByteArray image = QFile::encodeName(m_dir.filePath(QStringLiteral("stick.img")));
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const pid_t pid = pid_t(entry.toInt(&number));
            if (!number)
                continue;
            QFile command(QStringLiteral("/proc/%1/cmdline").arg(entry));
            if (!command.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> words = command.readAll().split('\0');
            if (!words.isEmpty() && words.first().endsWith("fusefat") && words.contains(image))
                return pid;
        }
        return 0;
    }

private:
    static constexpr unsigned long kFuseMagic = 0x65735546;

    // A program on the search path or in the system folders that hold mkfs.fat.
    static QString tool(const QString& name)
    {
        const QString found = QStandardPaths::findExecutable(name);
        return found.isEmpty() ? QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                               : found;
    }

    struct Outcome {
        bool succeeded = false;
        QString said; // what it printed
    };

    // Runs a tool to its end.
    static Outcome run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForStarted(10000))
            return {false, process.errorString()};
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished(5000);
            return {false, QStringLiteral("it did not finish within 30 seconds")};
        }
        QString said = QString::fromLocal8Bit(process.readAll()).trimmed();
        const bool succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (!succeeded && said.isEmpty())
            said = QStringLiteral("exit code %1").arg(process.exitCode());
        return {succeeded, said};
    }

    bool isMounted() const
    {
        struct statfs status {};
        return ::statfs(QFile::encodeName(path()).constData(), &status) == 0
            && static_cast<unsigned long>(status.f_type) == kFuseMagic;
    }

    QString mount(int mebibytes)
    {
        const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fuse < 0)
            return QStringLiteral("no usable /dev/fuse on this machine (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fuse);
        const QString fusefat = tool(QStringLiteral("fusefat"));
        if (fusefat.isEmpty())
            return QStringLiteral("no fusefat program (Debian package fusefat, which scripts/install-deps installs)");
        const QString mkfs = tool(QStringLiteral("mkfs.fat"));
        if (mkfs.isEmpty())
            return QStringLiteral("no mkfs.fat program (Debian package dosfstools)");
        m_fusermount = tool(QStringLiteral("fusermount"));
        if (m_fusermount.isEmpty())
            m_fusermount = tool(QStringLiteral("fusermount3"));
        if (m_fusermount.isEmpty())
            return QStringLiteral("no fusermount program (Debian package fuse)");
        if (!m_dir.isValid() || !QDir(m_dir.path()).mkdir(QStringLiteral("stick")))
            return QStringLiteral("no temporary folder for the image");
        const QString image = m_dir.filePath(QStringLiteral("stick.img"));
        // The image is sparse: a large stick costs only what is written to it.
        const Outcome made = run(mkfs, {QStringLiteral("-F"), QStringLiteral("32"), QStringLiteral("-C"), image,
                                        QString::number(std::max(mebibytes, 64) * 1024)});
        if (!made.succeeded)
            return QStringLiteral("mkfs.fat could not make the image: ") + made.said;
        m_fusefat = fusefat;
        return attach();
    }

    // Mounts the image at path(); empty when it is mounted.
    QString attach()
    {
        const QString image = m_dir.filePath(QStringLiteral("stick.img"));
        // fusefat ends with success also when the mount is refused; what it or fusermount
        // said about FUSE tells why (it prints the volume's layout besides).
        const Outcome mounted = run(m_fusefat, {QStringLiteral("-o"), QStringLiteral("rw+"), image, path()});
        for (int wait = 0; wait < 20 && mounted.succeeded && !isMounted(); ++wait)
            QThread::msleep(100);
        if (isMounted()) {
            m_mounted = true;
            return {};
        }
        QStringList reasons;
        for (const QString& line : mounted.said.split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("fuse"), Qt::CaseInsensitive))
                reasons.append(line.trimmed());
        return QStringLiteral("fusefat could not mount the image: ")
            + (reasons.isEmpty() ? mounted.said.section(QLatin1Char('\n'), -1).trimmed() : reasons.join(QStringLiteral("; ")));
    }

    void unmount()
    {
        if (!m_mounted)
            return;
        // A file still closing can keep the mount busy for a moment; a lazy unmount ends it
        // when nothing holds it any more.
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (run(m_fusermount, {QStringLiteral("-u"), path()}).succeeded)
                return;
            QThread::msleep(100);
        }
        run(m_fusermount, {QStringLiteral("-u"), QStringLiteral("-z"), path()});
    }

    QTemporaryDir m_dir;
    QString m_fusefat;
    QString m_fusermount;
    bool m_mounted = false;
    QString m_whyNot;
};

// A home folder of its own holding `stick`, a link to the stick's mount point, as users make
// one to reach it: `made` says whether the link could be made.
struct LinkToStick {
    explicit LinkToStick(const FatMount& stick) : made(QFile::link(stick.path(), link)) {}
    QTemporaryDir home;
    const QString link = QDir(home.path()).filePath(QStringLiteral("stick"));
    const bool made;
};
