/*
 * Keeps two workspace preferences in memory in front of the stored settings: the first read of a
 * value fills its cached copy, a setter compares with that copy before it stores and signals, and
 * reload() refills both copies and signals what differs.
 */
#include "SharedViews/WorkspaceSettings.h"

#include "Platform/Core/SettingsStatus.h"
#include "SharedViews/EditorLayout.h"

static const QString layoutKey = QStringLiteral("workspaceLayout");
static const QString inchesKey = QStringLiteral("useInches");

namespace {

QString storedLayout()
{
    return SettingsStatus::value(layoutKey, QString::fromLatin1(EditorLayout::defaultValue)).toString();
}

bool storedInches()
{
    return SettingsStatus::value(inchesKey, true).toBool();
}

} // namespace

WorkspaceSettings& WorkspaceSettings::shared()
{
    // The instance is never deleted, so views torn down late at exit can still reach it.
    static WorkspaceSettings* instance = new WorkspaceSettings;
    return *instance;
}

QString WorkspaceSettings::workspaceLayout() const
{
    if (!m_workspaceLayout)
        m_workspaceLayout = storedLayout();
    return *m_workspaceLayout;
}

void WorkspaceSettings::setWorkspaceLayout(const QString& value)
{
    if (value == workspaceLayout())
        return;
    // The cached copy changes before the signal, so a slot that reads the value back gets the new
    // one.
    m_workspaceLayout = value;
    SettingsStatus::store(layoutKey, value);
    Q_EMIT workspaceLayoutChanged(value);
}

bool WorkspaceSettings::useInches() const
{
    if (!m_useInches)
        m_useInches = storedInches();
    return *m_useInches;
}

void WorkspaceSettings::setUseInches(bool value)
{
    if (value == useInches())
        return;
    m_useInches = value;
    SettingsStatus::store(inchesKey, value);
    Q_EMIT useInchesChanged(value);
}

void WorkspaceSettings::reload()
{
    const QString layout = storedLayout();
    const bool inches = storedInches();
    // A value that nobody has read yet has no cached copy to differ from, so it is filled without
    // a signal.
    const bool layoutChanged = m_workspaceLayout && *m_workspaceLayout != layout;
    const bool inchesChanged = m_useInches && *m_useInches != inches;
    // Both copies are set before either signal goes out, so a slot never sees one new value beside
    // one old one.
    m_workspaceLayout = layout;
    m_useInches = inches;
    if (layoutChanged)
        Q_EMIT workspaceLayoutChanged(layout);
    if (inchesChanged)
        Q_EMIT useInchesChanged(inches);
}
