#pragma once
#include <QObject>
#include <QPointer>

#include "Application/QuitGuard.h"
#include "App/VantorStore.h"

class AlertPresenter;

// Prepares the process at launch and guards quitting. It learns the store only once a
// window has come on screen.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(AlertPresenter& prompt, QObject* parent = nullptr);

    QPointer<VantorStore> store;

    void applicationDidFinishLaunching();
    QuitGuard::Reply applicationShouldTerminate();

private:
    AlertPresenter& m_prompt;
};
