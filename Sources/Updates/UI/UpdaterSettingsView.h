#pragma once
#include <QPointer>
#include <QWidget>

#include "Updates/VantorUpdaterController.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

// The "Updates" pane of the settings window. It keeps no state of its own: it shows the
// controller's state and sends every action to the controller.
class UpdaterSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit UpdaterSettingsView(VantorUpdaterController& updater, QWidget* parent = nullptr);
    static constexpr QSize designedSize{520, 490};
    QSize sizeHint() const override;

private:
    void refresh();

    QPointer<VantorUpdaterController> m_updater;
    QLabel* m_version = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_sourceLabel = nullptr;
    QLabel* m_source = nullptr;
    QLabel* m_lastCheckedLabel = nullptr;
    QLabel* m_lastChecked = nullptr;
    QPushButton* m_check = nullptr;
    QGroupBox* m_automatic = nullptr;
    QCheckBox* m_automaticChecks = nullptr;
    QCheckBox* m_automaticDownloads = nullptr;
    QLabel* m_footer = nullptr;
    QGroupBox* m_paused = nullptr;
};
