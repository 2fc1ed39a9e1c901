#pragma once
#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

class QSettings;

// Whether the program's stored settings can be kept. Qt holds a change it could not write in
// memory for the rest of the session and says so only through QSettings::status(), so every
// place that changes a stored setting writes through here: `store`, or `written` for a
// QSettings the caller filled. The change is written at once and the outcome recorded.
//
// While writes fail, `notice` is one sentence naming the settings folder; `noticeChanged` is
// sent when it appears, changes or goes, never for a further failing write. The windows show
// it until a write succeeds again or the user dismisses it.
class SettingsStatus : public QObject {
    Q_OBJECT

public:
    static SettingsStatus& shared();

    // Sets `key` in the application's settings and writes them now.
    static void store(const QString& key, const QVariant& value);
    // Writes `settings` now and records whether its changes were kept. Called on any thread;
    // the outcome is recorded on this object's thread.
    void written(QSettings& settings);

    // The sentence shown while settings cannot be kept, unless the user dismissed it.
    std::optional<QString> notice() const;
    // The user closed the notice: it stays away until a write succeeds and a later one fails.
    void dismiss();

    // Why the settings file at `settingsFile` cannot be written, as the sentence `notice`
    // shows: the folder, what stands in the way, and that changes last until the program quits.
    static QString failureSentence(const QString& settingsFile);

Q_SIGNALS:
    void noticeChanged();

private:
    SettingsStatus() = default;
    void record(std::optional<QString> failure);

    std::optional<QString> m_failure;
    bool m_dismissed = false;
};
