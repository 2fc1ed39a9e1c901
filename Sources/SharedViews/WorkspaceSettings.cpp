#include "SharedViews/WorkspaceSettings.h"

#include <QSettings>

#include "SharedViews/EditorLayout.h"

static const QString layoutKey = QStringLiteral("workspaceLayout");
static const QString inchesKey = QStringLiteral("useInches");

WorkspaceSettings& WorkspaceSettings::shared()
{
    static WorkspaceSettings* instance = new WorkspaceSettings;
    return *instance;
}

QString WorkspaceSettings::workspaceLayout() const
{
    return QSettings().value(layoutKey, QString::fromLatin1(EditorLayout::defaultValue)).toString();
}

void WorkspaceSettings::setWorkspaceLayout(const QString& value)
{
    if (value == workspaceLayout())
        return;
    QSettings().setValue(layoutKey, value);
    Q_EMIT workspaceLayoutChanged(value);
}

bool WorkspaceSettings::useInches() const { return QSettings().value(inchesKey, true).toBool(); }

void WorkspaceSettings::setUseInches(bool value)
{
    if (value == useInches())
        return;
    QSettings().setValue(inchesKey, value);
    Q_EMIT useInchesChanged(value);
}
