#pragma once
#include <QObject>
#include <QString>
#include <optional>

// The workspace preferences every window shares ("workspaceLayout", "useInches"). One
// instance per application, so a change made in one window reaches all of them. Each value
// is read from the stored settings once and then kept: views read them on every refresh,
// and follow a change through the signals.
class WorkspaceSettings : public QObject {
    Q_OBJECT

public:
    static WorkspaceSettings& shared();

    QString workspaceLayout() const;
    void setWorkspaceLayout(const QString& value);
    bool useInches() const;
    void setUseInches(bool value);
    // Reads the stored values again (after the settings were changed behind this object's
    // back, as a reset does) and announces the ones that differ.
    void reload();

Q_SIGNALS:
    void workspaceLayoutChanged(const QString& value);
    void useInchesChanged(bool value);

private:
    WorkspaceSettings() = default;

    mutable std::optional<QString> m_workspaceLayout;
    mutable std::optional<bool> m_useInches;
};
