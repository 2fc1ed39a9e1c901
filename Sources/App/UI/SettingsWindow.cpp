/*
 * Builds a window around a single tab, whose content comes from the caller's builder or, failing
 * that, from a plain label.
 */
#include "App/UI/SettingsWindow.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Platform/UI/IconRegistry.h"

SettingsWindow::SettingsWindow(std::function<QWidget*(QWidget*)> updatesPane, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    m_tabs = new QTabWidget(this);
    // An empty builder and one that returns null both lead to the label.
    QWidget* pane = updatesPane ? updatesPane(m_tabs) : nullptr;
    if (!pane) {
        // Made without a parent: addTab hands it to the tab widget, which then deletes it.
        auto* label = new QLabel(QStringLiteral("Software updates are not available in this build."));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        pane = label;
    }
    m_tabs->addTab(pane, IconRegistry::icon(QStringLiteral("arrow.triangle.2.circlepath")), QStringLiteral("Updates"));
    layout->addWidget(m_tabs);
    resize(520, 320);
}
