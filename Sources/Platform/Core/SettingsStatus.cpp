#include "Platform/Core/SettingsStatus.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

QString systemReason(int error) { return QString::fromStdString(std::generic_category().message(error)) + QLatin1Char('.'); }

// Whether this process may change `path` as its writes would: with its effective user and
// capabilities, so a read-only mount or a folder the user cannot write is seen as the write sees it.
bool mayWrite(const QString& path, int mode) { return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), mode, AT_EACCESS) == 0; }

// The first thing on the way to the settings file that refuses a write, in words; none where the
// folder and the file can be written. Qt makes the missing folders and writes the file through a
// lock file and a temporary file beside it, so the deepest folder that exists must take new entries.
std::optional<QString> obstacleTo(const QString& file)
{
    const QString folder = QFileInfo(file).absolutePath();
    QString existing = QStringLiteral("/");
    QString path;
    for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        struct stat status {};
        if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
            if (errno == ENOENT)
                break;
            return systemReason(errno);
        }
        if (!S_ISDIR(status.st_mode))
            return path == folder ? QStringLiteral("a file of that name is in the way.")
                                  : QStringLiteral("\u201C%1\u201D is a file, not a folder.").arg(path);
        existing = path;
    }
    if (!mayWrite(existing, W_OK | X_OK))
        return systemReason(errno);
    if (existing == folder && QFileInfo::exists(file) && !mayWrite(file, W_OK)) {
        const QString reason = systemReason(errno);
        return QStringLiteral("the file \u201C%1\u201D cannot be changed: %2").arg(QFileInfo(file).fileName(), reason);
    }
    return std::nullopt;
}

// Why a file of `bytes` bytes cannot be written into `folder` when nothing refuses it access (a
// full disk, a quota, a failing device): Qt does not say why a write failed, so one is tried
// beside it and taken back. None when the trial succeeds.
std::optional<QString> writeRefusal(const QString& folder, qint64 bytes)
{
    QByteArray name = QFile::encodeName(folder) + "/.settings-check-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return systemReason(errno);
    const QByteArray block(4096, '\n');
    int error = 0;
    for (qint64 written = 0; written < bytes && !error;) {
        const ssize_t n = ::write(fd, block.constData(), size_t(std::min<qint64>(block.size(), bytes - written)));
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            written += n;
    }
    if (!error && ::fsync(fd) != 0 && errno != EINVAL)
        error = errno;
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = errno;
    ::unlink(name.constData());
    return error ? std::optional<QString>(systemReason(error)) : std::nullopt;
}

// The deepest folder on the way to `file` that exists.
QString deepestExistingFolder(const QString& file)
{
    QFileInfo folder(QFileInfo(file).absolutePath());
    while (!folder.isDir() && !folder.isRoot())
        folder = QFileInfo(folder.absolutePath());
    return folder.absoluteFilePath();
}

// Whether the write just made was kept. An access error means the write failed, except that Qt
// also reports one for every QSettings when the application names no organisation; a format
// error (a damaged file, which is then written over) hides whether the write failed. Where the
// status cannot tell, the disk does: the file is there and nothing refuses a write.
bool wasKept(const QSettings& settings)
{
    const QString file = settings.fileName();
    if (settings.status() == QSettings::AccessError && !settings.organizationName().isEmpty())
        return false;
    return QFileInfo::exists(file) && !obstacleTo(file);
}

} // namespace

SettingsStatus& SettingsStatus::shared()
{
    static SettingsStatus* const instance = new SettingsStatus;
    return *instance;
}

void SettingsStatus::store(const QString& key, const QVariant& value)
{
    QSettings settings;
    settings.setValue(key, value);
    shared().written(settings, key);
}

void SettingsStatus::written(QSettings& settings, const QString& key)
{
    settings.sync();
    const QString file = settings.fileName();
    if (!wasKept(settings)) {
        m_unsaved[file].insert(key, settings.value(key));
        record(m_heldReason ? *m_heldReason : failureSentence(file));
        return;
    }
    // Changes that could not be written before: Qt forgets them once no QSettings holds the
    // file, so they are given again.
    if (auto unsaved = m_unsaved.find(file); unsaved != m_unsaved.end()) {
        unsaved->remove(key);
        for (auto i = unsaved->cbegin(); i != unsaved->cend(); ++i)
            settings.setValue(i.key(), i.value());
        settings.sync();
        if (!wasKept(settings)) {
            record(failureSentence(file));
            return;
        }
        m_unsaved.erase(unsaved);
    }
    record(std::nullopt);
}

QVariant SettingsStatus::value(const QSettings& settings, const QString& key, const QVariant& fallback)
{
    const SettingsStatus& status = shared();
    if (auto unsaved = status.m_unsaved.constFind(settings.fileName()); unsaved != status.m_unsaved.cend())
        if (auto kept = unsaved->constFind(key); kept != unsaved->cend())
            return *kept;
    return settings.value(key, fallback);
}

QVariant SettingsStatus::value(const QString& key, const QVariant& fallback) { return value(QSettings(), key, fallback); }

std::optional<QString> SettingsStatus::notice() const
{
    if (m_dismissed)
        return std::nullopt;
    return m_failure;
}

void SettingsStatus::dismiss()
{
    if (!m_failure || m_dismissed)
        return;
    m_dismissed = true;
    Q_EMIT noticeChanged();
}

QString SettingsStatus::failureSentence(const QString& settingsFile)
{
    const QFileInfo info(settingsFile);
    std::optional<QString> reason = obstacleTo(settingsFile);
    if (!reason) {
        // As large as the file Qt writes in place of the one there.
        const qint64 bytes = std::max<qint64>(info.exists() ? info.size() : 0, 0) + 4096;
        if (const std::optional<QString> refused = writeRefusal(deepestExistingFolder(settingsFile), bytes))
            reason = QStringLiteral("the file \u201C%1\u201D could not be written: %2").arg(info.fileName(), *refused);
        else
            reason = QStringLiteral("the file \u201C%1\u201D could not be written.").arg(info.fileName());
    }
    return QStringLiteral("Settings could not be saved in \u201C%1\u201D: %2 Changes last until you quit.").arg(info.absolutePath(), *reason);
}

void SettingsStatus::holdForTheSession(const QString& reason) { m_heldReason = reason; }

void SettingsStatus::record(std::optional<QString> failure)
{
    const std::optional<QString> before = notice();
    if (!failure)
        m_dismissed = false;
    m_failure = std::move(failure);
    if (notice() != before)
        Q_EMIT noticeChanged();
}
