#include "Application/SettingsWindow.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "Platform/UI/IconRegistry.h"

SettingsWindow::SettingsWindow(QWidget* updatesPane, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    m_tabs = new QTabWidget(this);
    m_tabs->addTab(updatesPane, IconRegistry::icon(QStringLiteral("arrow.triangle.2.circlepath")), QStringLiteral("Updates"));
    layout->addWidget(m_tabs);
}
