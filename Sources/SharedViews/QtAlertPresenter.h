#pragma once
#include <QPointer>
#include <QWidget>

#include "App/AlertPresenter.h"

// The store's alerts as modal message boxes; texts are shown as plain text.
class QtAlertPresenter : public AlertPresenter {
public:
    explicit QtAlertPresenter(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }
    int run(const Alert& alert) override;

private:
    QPointer<QWidget> m_parent;
};
