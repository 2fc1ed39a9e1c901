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
    // Over the sheet when it is a window on screen: the window it belongs to is raised first,
    // then the sheets stacked on it up to this one, which gets the keys.
    int runAbout(const Alert& alert, SheetWork& sheet) override;

private:
    static int ask(const Alert& alert, QWidget* parent);

    QPointer<QWidget> m_parent;
};
