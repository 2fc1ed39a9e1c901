/*
 * Sets the application's identity, then launches the main object and runs the event loop.
 */
#include <QApplication>
#include <QIcon>

#include "App/UI/CorvelloApp.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvello"));
    QApplication::setOrganizationName(QStringLiteral("Corvello"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tavolin Vantor"));
    QGuiApplication::setDesktopFileName(QStringLiteral("corvello"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/corvello/corvello.png")));
    // Declared after app, so it is destroyed first, while QApplication still exists.
    CorvelloApp corvello;
    corvello.launch();
    return QApplication::exec();
}
