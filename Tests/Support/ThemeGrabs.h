#pragma once
#include <QCoreApplication>
#include <QString>
#include <QWidget>

#include "App/VantorStore.h"

// With CORVELLO_GRAB_DIR set, `widget` is saved there in the light and the dark theme (as
// `<name>-Light.png` and `<name>-Dark.png`), for a look at it as a user sees it; the store's
// theme is put back afterwards.
inline void grabInBothThemes(VantorStore* store, QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("CORVELLO_GRAB_DIR");
    if (folder.isEmpty())
        return;
    const AppTheme was = store->theme();
    for (const AppTheme theme : {AppTheme::light, AppTheme::dark}) {
        store->setTheme(theme);
        QCoreApplication::processEvents();
        widget->grab().save(folder + QStringLiteral("/%1-%2.png").arg(name, rawValue(theme)));
    }
    store->setTheme(was);
    QCoreApplication::processEvents();
}
