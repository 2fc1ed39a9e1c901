#pragma once
#include <QPointer>
#include <QWidget>

#include "Production/FilePanel.h"

// The save panel of the production flows as a window-modal file dialog over `parent`.
class QtFilePanel : public FilePanel {
public:
    explicit QtFilePanel(QWidget* parent = nullptr) : m_parent(parent) {}
    std::optional<QUrl> chooseSaveDestination(const SavePanelRequest& request) override;
    // The media its last dialog showed its folders on (PanelMedia).
    MountTable::Table mountsWhenChosen() const override { return m_whenChosen; }

private:
    QPointer<QWidget> m_parent;
    MountTable::Table m_whenChosen;
};
