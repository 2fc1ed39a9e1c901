#pragma once
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

class QSettings;

// Whether the program's stored settings can be kept. Qt says that a change could not be
// written only through QSettings::status(), and drops it when no settings file existed yet, so
// every place that changes a stored setting writes through here: `store`, or `written` for a
// QSettings the caller filled, and reads through `value`. The change is written at once and
// the outcome recorded. A change that could not be written is kept here and read back for the
// rest of the session, and written again with the next change that can be, so nothing the user
// changed is lost once the folder works.
//
// While writes fail, `notice` is one sentence naming the settings folder; `noticeChanged` is
// sent when it appears, changes or goes, never for a further failing write. The windows show
// it until a write succeeds again or the user dismisses it. Main thread.
class SettingsStatus : public QObject {
    Q_OBJECT

public:
    static SettingsStatus& shared();

    // Sets `key` in the application's settings and writes them now.
    static void store(const QString& key, const QVariant& value);
    // Writes `settings`, in which the caller has just set `key`, now and records whether the
    // change was kept.
    void written(QSettings& settings, const QString& key);
    // The value of `key`: the last one given this session where it could not be written,
    // otherwise the stored one (`fallback` when there is none).
    static QVariant value(const QSettings& settings, const QString& key, const QVariant& fallback = {});
    // The same from the application's settings.
    static QVariant value(const QString& key, const QVariant& fallback = {});

    // The sentence shown while settings cannot be kept, unless the user dismissed it.
    std::optional<QString> notice() const;
    // The user closed the notice: it stays away until a write succeeds and a later one fails.
    void dismiss();

    // Why the settings file at `settingsFile` cannot be written, as the sentence `notice`
    // shows: the folder, what stands in the way, and that changes last until the program quits.
    static QString failureSentence(const QString& settingsFile);
    // Settings are knowingly kept nowhere this session (the environment names no folder they
    // may go to): a failed write is told with `reason`, not with the stand-in path it failed on.
    void holdForTheSession(const QString& reason);

Q_SIGNALS:
    void noticeChanged();

private:
    SettingsStatus() = default;
    void record(std::optional<QString> failure);

    // The changes not yet written, by settings file: the value each key was last given.
    QHash<QString, QVariantMap> m_unsaved;
    std::optional<QString> m_failure;
    std::optional<QString> m_heldReason;
    bool m_dismissed = false;
};
