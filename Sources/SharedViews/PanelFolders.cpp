#include "SharedViews/PanelFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace PanelFolders {

namespace {

QString settingsKey(const QString& title) { return QStringLiteral("panelFolders/") + title; }

// A stored folder is taken only while it is still a folder (a stick may have gone).
QString folderOf(const QString& folder)
{
    return !folder.isEmpty() && QDir::isAbsolutePath(folder) && QFileInfo(folder).isDir() ? folder : QString();
}

} // namespace

QString start(const QString& title, const QString& besideFile, bool besideFirst)
{
    const QString last = folderOf(QSettings().value(settingsKey(title)).toString());
    const QString beside = besideFile.isEmpty() ? QString() : folderOf(QFileInfo(besideFile).absolutePath());
    for (const QString& folder : besideFirst ? QStringList{beside, last} : QStringList{last, beside})
        if (!folder.isEmpty())
            return folder;
    return QDir::homePath();
}

void remember(const QString& title, const QString& path)
{
    if (path.isEmpty())
        return;
    QSettings().setValue(settingsKey(title), QFileInfo(path).absolutePath());
}

} // namespace PanelFolders
