#include "Application/AppDelegate.h"

#include "App/VantorStore.h"

AppDelegate::AppDelegate(AlertPresenter& prompt, QObject* parent)
    : QObject(parent)
    , m_prompt(prompt)
{
}

void AppDelegate::applicationDidFinishLaunching()
{
    // Window tabbing, the dock and the activation policy have no counterpart on a Linux
    // desktop; the theme is applied when a store is already known.
    if (store)
        store->applyTheme();
}

QuitGuard::Reply AppDelegate::applicationShouldTerminate()
{
    if (!store)
        return QuitGuard::decide(nullptr, m_prompt);
    QuitGuard::StoreDocuments documents(*store);
    return QuitGuard::decide(&documents, m_prompt, PackageWritesUnderWay::current());
}
