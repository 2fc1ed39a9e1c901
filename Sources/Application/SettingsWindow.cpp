#include "Application/SettingsWindow.h"

#include <QKeyEvent>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/ScrollAreas.h"

SettingsWindow::SettingsWindow(QWidget* updatesPane, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Settings"));
    QVBoxLayout* layout = BoxLayouts::column(this, {16, 16, 16, 16});
    m_tabs = new QTabWidget(this);
    // A pane scrolls where the screen is too small for it (a laptop at 150 %).
    QScrollArea* updatesArea = ScrollAreas::frameless(m_tabs);
    updatesArea->setWidget(updatesPane);
    m_tabs->addTab(updatesArea, IconRegistry::icon(QStringLiteral("arrow.triangle.2.circlepath")), QStringLiteral("Updates"));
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
