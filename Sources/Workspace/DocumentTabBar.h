#pragma once
#include <QList>
#include <QPointer>
#include <QWidget>
#include "Workspace/WorkspaceController.h"

class DocumentTab;
class QHBoxLayout;
class QScrollArea;
class QToolButton;

// The top row of a document window: every open document as a tab, in the store's order,
// in a strip that scrolls sideways, then the new-design button.
class DocumentTabBar : public QWidget {
    Q_OBJECT

public:
    explicit DocumentTabBar(WorkspaceController* controller, QWidget* parent = nullptr);

    QList<DocumentTab*> tabs() const;
    QToolButton* newDesignButton() const { return m_newDesign; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();

    QPointer<WorkspaceController> m_controller;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_strip = nullptr;
    QHBoxLayout* m_stripLayout = nullptr;
    QToolButton* m_newDesign = nullptr;
    QList<DocumentTab*> m_tabs;
};
