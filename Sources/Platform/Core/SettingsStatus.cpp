#include "Platform/Core/SettingsStatus.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QThread>

#include <cerrno>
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

} // namespace

SettingsStatus& SettingsStatus::shared()
{
    static SettingsStatus* const instance = [] {
        auto* status = new SettingsStatus;
        // Its notices reach the windows, which live on the main thread.
        if (QCoreApplication* app = QCoreApplication::instance(); app && status->thread() != app->thread())
            status->moveToThread(app->thread());
        return status;
    }();
    return *instance;
}

void SettingsStatus::store(const QString& key, const QVariant& value)
{
    QSettings settings;
    settings.setValue(key, value);
    shared().written(settings);
}

void SettingsStatus::written(QSettings& settings)
{
    settings.sync();
    const QString file = settings.fileName();
    bool kept = true;
    switch (settings.status()) {
    case QSettings::NoError:
        // A write that leaves no file behind was not kept, whatever the status says.
        kept = QFileInfo::exists(file) || settings.allKeys().isEmpty();
        break;
    case QSettings::AccessError:
        kept = false;
        break;
    case QSettings::FormatError:
        // A damaged file is written over; its error, read first, hides whether that write failed.
        kept = !obstacleTo(file);
        break;
    }
    std::optional<QString> failure;
    if (!kept)
        failure = failureSentence(file);
    QMetaObject::invokeMethod(this, [this, failure] { record(failure); });
}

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
    const QString reason =
        obstacleTo(settingsFile).value_or(QStringLiteral("the file \u201C%1\u201D could not be written.").arg(info.fileName()));
    return QStringLiteral("Settings could not be saved in \u201C%1\u201D: %2 Changes last until you quit.").arg(info.absolutePath(), reason);
}

void SettingsStatus::record(std::optional<QString> failure)
{
    const std::optional<QString> before = notice();
    if (!failure)
        m_dismissed = false;
    m_failure = std::move(failure);
    if (notice() != before)
        Q_EMIT noticeChanged();
}
