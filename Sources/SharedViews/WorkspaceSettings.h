#pragma once
#include <QObject>
#include <QString>

// The workspace preferences every window shares ("workspaceLayout", "useInches"). One
// instance per application, so a change made in one window reaches all of them.
class WorkspaceSettings : public QObject {
    Q_OBJECT

public:
    static WorkspaceSettings& shared();

    QString workspaceLayout() const;
    void setWorkspaceLayout(const QString& value);
    bool useInches() const;
    void setUseInches(bool value);

Q_SIGNALS:
    void workspaceLayoutChanged(const QString& value);
    void useInchesChanged(bool value);

private:
    WorkspaceSettings() = default;
};
