#pragma once
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Platform/Core/SettingsStatus.h"

// The application's settings kept, for the life of this object, in a folder of the test's own,
// in one of the states a user's configuration folder can be in, holding the settings file
// `existing` when one is given. `folder` is where the settings file goes; `repair` makes it
// writable again. Afterwards the settings are where they were and
// SettingsStatus has seen a write succeed there.
//
// Tests run as root, and root writes into a read-only folder unless it gives up
// CAP_DAC_OVERRIDE: for a read-only folder the calling thread (where the settings are written)
// drops that capability from its effective set until `repair` or the end. Where even that does
// not refuse the write, `skipReason` says why the state cannot be made.
class SettingsFolder {
public:
    enum class State { working, fileInTheWay, fileAbove, readOnly };

    explicit SettingsFolder(State state, const QByteArray& existing = {}) : m_previous(QSettings().fileName())
    {
        m_base = m_root.path() + QStringLiteral("/config");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_base);
        m_file = QSettings().fileName();
        m_folder = QFileInfo(m_file).absolutePath();
        if (!existing.isEmpty() && QDir().mkpath(m_folder))
            if (QFile f(m_file); f.open(QIODevice::WriteOnly))
                f.write(existing);
        switch (state) {
        case State::working:
            break;
        case State::fileInTheWay:
            QDir().mkpath(QFileInfo(m_folder).absolutePath());
            m_blocker = m_folder;
            touch(m_blocker);
            break;
        case State::fileAbove:
            m_blocker = m_base;
            touch(m_blocker);
            break;
        case State::readOnly:
            QDir().mkpath(m_folder);
            QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
            m_readOnly = true;
            if (::geteuid() == 0)
                giveUpOverride();
            if (QFile probe(m_folder + QStringLiteral("/probe")); probe.open(QIODevice::WriteOnly)) {
                probe.remove();
                m_skipReason = QStringLiteral("this process writes into a read-only folder: it runs as root and cannot give up "
                                              "CAP_DAC_OVERRIDE");
            }
            break;
        }
    }

    ~SettingsFolder()
    {
        repair();
        // The default location: its relative part (organisation and application) is the same.
        const QString relative = m_file.mid(m_base.size());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_previous.chopped(relative.size()));
        const QString probe = QStringLiteral("settingsFolderProbe");
        SettingsStatus::store(probe, true);
        QSettings().remove(probe);
    }

    SettingsFolder(const SettingsFolder&) = delete;
    SettingsFolder& operator=(const SettingsFolder&) = delete;

    const QString& folder() const { return m_folder; }
    const QString& file() const { return m_file; }
    const QString& skipReason() const { return m_skipReason; }
    // What the settings file holds on disk (empty when there is none).
    QByteArray onDisk() const
    {
        QFile f(m_file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void repair()
    {
        restoreOverride();
        if (m_readOnly)
            QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_readOnly = false;
        if (!m_blocker.isEmpty())
            QFile::remove(m_blocker);
        m_blocker.clear();
    }

private:
    static void touch(const QString& path)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write("not a folder\n");
    }

    void giveUpOverride()
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (::syscall(SYS_capget, &header, m_capabilities) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_capabilities[0], m_capabilities[1]};
        reduced[CAP_TO_INDEX(CAP_DAC_OVERRIDE)].effective &= ~CAP_TO_MASK(CAP_DAC_OVERRIDE);
        m_droppedOverride = ::syscall(SYS_capset, &header, reduced) == 0;
    }

    void restoreOverride()
    {
        if (!m_droppedOverride)
            return;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        ::syscall(SYS_capset, &header, m_capabilities);
        m_droppedOverride = false;
    }

    QTemporaryDir m_root;
    QString m_previous;
    QString m_base;
    QString m_file;
    QString m_folder;
    QString m_blocker;
    QString m_skipReason;
    bool m_readOnly = false;
    bool m_droppedOverride = false;
    __user_cap_data_struct m_capabilities[2] = {};
};
