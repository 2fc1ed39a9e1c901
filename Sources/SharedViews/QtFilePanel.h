#pragma once
#include <QPointer>
#include <QWidget>

#include "Production/FilePanel.h"

// The save panel of the production flows as a window-modal file dialog over `parent`.
class QtFilePanel : public FilePanel {
public:
    explicit QtFilePanel(QWidget* parent = nullptr) : m_parent(parent) {}
    std::optional<QUrl> chooseSaveDestination(const SavePanelRequest& request) override;

private:
    QPointer<QWidget> m_parent;
};
