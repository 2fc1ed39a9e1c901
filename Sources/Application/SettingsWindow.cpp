/*
 * Shows settings panes as tabs, each inside its own scroll area. The constructor adds the updates
 * pane through addPane; sizeHint later walks the tabs to find how much room the panes want beyond
 * what their scroll areas ask for. openOver applies that size before placing the window.
 */
#include "Application/SettingsWindow.h"

#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/ScrollAreas.h"
#include "SharedViews/ScreenFit.h"

SettingsWindow::SettingsWindow(QWidget* updatesPane, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Settings"));
    QVBoxLayout* layout = BoxLayouts::column(this, {16, 16, 16, 16});
    m_tabs = new QTabWidget(this);
    addPane(updatesPane, IconRegistry::icon(QStringLiteral("arrow.triangle.2.circlepath")), QStringLiteral("Updates"));
    layout->addWidget(m_tabs);
}

void SettingsWindow::addPane(QWidget* pane, const QIcon& icon, const QString& label)
{
    // A pane scrolls where the screen is too small for it (a laptop at 150 %), downwards only:
    // the window is never narrower than the pane with room for the scroll bar.
    QScrollArea* area = ScrollAreas::frameless(m_tabs);
    // The scroll area takes ownership of the pane, which is therefore deleted with the window.
    area->setWidget(pane);
    area->setMinimumWidth(pane->minimumSizeHint().expandedTo(pane->minimumSize()).width()
                          + area->verticalScrollBar()->sizeHint().width());
    area->setAlignment(Qt::AlignHCenter);
    m_tabs->addTab(area, icon, label);
}

QSize SettingsWindow::sizeHint() const
{
    QSize areas(0, 0);
    QSize panes(0, 0);
    for (int i = 0; i < m_tabs->count(); ++i)
        if (const auto* area = qobject_cast<const QScrollArea*>(m_tabs->widget(i)); area && area->widget()) {
            const QWidget* pane = area->widget();
            QSize whole = pane->sizeHint().expandedTo(pane->minimumSizeHint());
            // A pane with wrapping text can need more height at this width than its hint says.
            if (pane->hasHeightForWidth())
                whole.setHeight(std::max(whole.height(), pane->heightForWidth(whole.width())));
            areas = areas.expandedTo(area->sizeHint());
            panes = panes.expandedTo(whole);
        }
    // Adds only the shortfall: a 500 by 900 pane in an area hinting 500 by 400 adds 500 to the
    // height. The clamp at zero keeps small panes from shrinking the window.
    return QWidget::sizeHint() + (panes - areas).expandedTo(QSize(0, 0));
}

void SettingsWindow::openOver(const QWidget* over)
{
    resize(sizeHint());
    ScreenFit::centreOn(this, over);
}

void SettingsWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
