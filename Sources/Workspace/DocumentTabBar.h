#pragma once
#include <QList>
#include <QPointer>
#include <QWidget>
#include "Workspace/WorkspaceController.h"

class DocumentTab;
class QHBoxLayout;
class QMenu;
class QScrollArea;
class QToolButton;

// The top row of a document window: every open document as a tab, in the store's order,
// in a strip that scrolls sideways, then the new-design button. While the tabs do not fit,
// arrows beside the strip scroll it a tab at a time and a list names every open design, so
// that each one stays a click away.
class DocumentTabBar : public QWidget {
    Q_OBJECT

public:
    explicit DocumentTabBar(WorkspaceController* controller, QWidget* parent = nullptr);

    QList<DocumentTab*> tabs() const;
    QToolButton* newDesignButton() const { return m_newDesign; }
    // Shown only while the tabs overflow the strip.
    QToolButton* scrollLeftButton() const { return m_left; }
    QToolButton* scrollRightButton() const { return m_right; }
    QToolButton* designListButton() const { return m_listButton; }
    // The list the list button opens: one entry per open design, the shown one checked.
    QMenu* designList() const { return m_list; }
    // Whether the tabs are wider than the strip without the arrows and the list.
    bool overflows() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    // Shows the arrows and the list while the tabs overflow, and enables each arrow while the
    // strip can still move that way.
    void updateOverflow();
    // Brings the next tab hidden on that side (-1 left, +1 right) wholly into view.
    void scrollTabs(int direction);
    void fillList();

    QPointer<WorkspaceController> m_controller;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_strip = nullptr;
    QHBoxLayout* m_stripLayout = nullptr;
    QToolButton* m_left = nullptr;
    QToolButton* m_right = nullptr;
    QToolButton* m_listButton = nullptr;
    QMenu* m_list = nullptr;
    QToolButton* m_newDesign = nullptr;
    QList<DocumentTab*> m_tabs;
};
