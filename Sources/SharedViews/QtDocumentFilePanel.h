#pragma once
#include <QPointer>
#include <QWidget>

#include "App/DocumentFilePanel.h"

// The store's open and save panels as the desktop's file dialogs, modal to `parent`.
class QtDocumentFilePanel : public DocumentFilePanel {
public:
    explicit QtDocumentFilePanel(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }

    std::optional<QStringList> chooseFilesToOpen(const QString& title, const QStringList& nameFilters) override;
    std::optional<QString> chooseSaveDestination(const QString& title, const QString& suggestedName,
                                                 const QStringList& nameFilters) override;

private:
    QPointer<QWidget> m_parent;
};
