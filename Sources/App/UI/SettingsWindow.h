#pragma once
#include <QWidget>
#include <functional>

class QTabWidget;

// The application's settings window: one tab, "Updates".
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    // updatesPane builds the updates pane; without one the tab says updates are unavailable.
    explicit SettingsWindow(std::function<QWidget*(QWidget*)> updatesPane, QWidget* parent = nullptr);
    QTabWidget* tabs() const { return m_tabs; }

private:
    QTabWidget* m_tabs = nullptr;
};
