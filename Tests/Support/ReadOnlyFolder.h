#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <utility>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// A folder made for the life of this object that refuses new entries, as a home folder
// mounted or set read-only does. Tests run as root, which writes there all the same unless it
// gives up CAP_DAC_OVERRIDE: the calling thread drops it from its effective set until the end,
// and so do the threads it starts meanwhile (a thread starts with its creator's set). Where even
// that does not refuse a write, `skipReason` says why the folder cannot be made.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(QString path) : m_path(std::move(path))
    {
        const QByteArray native = QFile::encodeName(m_path);
        if (::mkdir(native.constData(), 0500) != 0 && ::chmod(native.constData(), 0500) != 0) {
            m_skipReason = QStringLiteral("the folder could not be made");
            return;
        }
        if (::geteuid() == 0) {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            if (::syscall(SYS_capget, &header, m_capabilities) == 0) {
                __user_cap_data_struct reduced[2] = {m_capabilities[0], m_capabilities[1]};
                reduced[CAP_TO_INDEX(CAP_DAC_OVERRIDE)].effective &= ~CAP_TO_MASK(CAP_DAC_OVERRIDE);
                m_dropped = ::syscall(SYS_capset, &header, reduced) == 0;
            }
        }
        const QByteArray probe = native + "/probe";
        if (::mkdir(probe.constData(), 0700) == 0) {
            ::rmdir(probe.constData());
            m_skipReason = QStringLiteral("this process writes into a read-only folder: it runs as root and cannot give up "
                                          "CAP_DAC_OVERRIDE");
        }
    }

    ~ReadOnlyFolder()
    {
        if (m_dropped) {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            ::syscall(SYS_capset, &header, m_capabilities);
        }
        ::chmod(QFile::encodeName(m_path).constData(), 0700);
    }

    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    const QString& path() const { return m_path; }
    const QString& skipReason() const { return m_skipReason; }

private:
    QString m_path;
    QString m_skipReason;
    bool m_dropped = false;
    __user_cap_data_struct m_capabilities[2] = {};
};
