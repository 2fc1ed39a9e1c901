#pragma once
#include <QWidget>

class QTabWidget;

// The application's settings window: one tab, "Updates", holding the given pane.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    explicit SettingsWindow(QWidget* updatesPane, QWidget* parent = nullptr);
    QTabWidget* tabs() const { return m_tabs; }

private:
    QTabWidget* m_tabs = nullptr;
};
