#pragma once
#include <QWidget>

class QIcon;
class QTabWidget;

// The application's settings window: one tab, "Updates", holding the given pane.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    explicit SettingsWindow(QWidget* updatesPane, QWidget* parent = nullptr);
    QTabWidget* tabs() const { return m_tabs; }

    // Room for the largest pane whole: a pane's scroll area asks for only part of the screen.
    QSize sizeHint() const override;
    // Sized to show its panes whole, centred on `over` (the window the user works in) and kept
    // inside that window's screen: a pane scrolls only where the screen is too small for it.
    void openOver(const QWidget* over);

protected:
    // Escape closes the window, as it closes every sheet.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void addPane(QWidget* pane, const QIcon& icon, const QString& label);

    QTabWidget* m_tabs = nullptr;
};
