#include "Application/SettingsWindow.h"

#include <QKeyEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"

SettingsWindow::SettingsWindow(QWidget* updatesPane, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Settings"));
    QVBoxLayout* layout = BoxLayouts::column(this, {16, 16, 16, 16});
    m_tabs = new QTabWidget(this);
    m_tabs->addTab(updatesPane, IconRegistry::icon(QStringLiteral("arrow.triangle.2.circlepath")), QStringLiteral("Updates"));
    layout->addWidget(m_tabs);
}

void SettingsWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
