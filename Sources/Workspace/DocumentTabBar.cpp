#include "Workspace/DocumentTabBar.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Platform/UI/AccessibleNames.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/ScrollAreas.h"
#include "Workspace/DocumentTab.h"
#include "Workspace/WorkspaceController.h"

DocumentTabBar::DocumentTabBar(WorkspaceController* controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setFixedHeight(46);
    setAutoFillBackground(false);
    QHBoxLayout* row = BoxLayouts::row(this, 0, 0);

    m_scroll = ScrollAreas::frameless(this, Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->viewport()->installEventFilter(this);
    m_strip = new QWidget(m_scroll);
    m_strip->setAutoFillBackground(false);
    m_stripLayout = BoxLayouts::row(m_strip, {12, 7, 12, 7}, 3);
    m_stripLayout->addStretch(1);
    m_scroll->setWidget(m_strip);
    // setWidget() turns background filling on: the bar paints the one background itself.
    m_strip->setAutoFillBackground(false);
    row->addWidget(m_scroll, 1);
    m_strip->installEventFilter(this);

    // While the tabs overflow: the arrows and the list of every open design.
    const auto overflowButton = [this](const QString& symbol, const QString& help, int width) {
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setFixedSize(width, 28);
        button->setIcon(IconRegistry::icon(symbol));
        button->setIconSize(QSize(14, 14));
        AccessibleNames::title(button, help);
        button->hide();
        return button;
    };
    m_left = overflowButton(QStringLiteral("chevron.left"), QStringLiteral("Scroll the tabs left"), 24);
    m_right = overflowButton(QStringLiteral("chevron.right"), QStringLiteral("Scroll the tabs right"), 24);
    m_listButton = overflowButton(QStringLiteral("chevron.down"), QStringLiteral("All open designs"), 28);
    // A tab at a time, and held down, tab after tab.
    for (QToolButton* arrow : {m_left, m_right}) {
        arrow->setAutoRepeat(true);
        connect(arrow, &QToolButton::clicked, this, [this, arrow] { scrollTabs(arrow == m_left ? -1 : 1); });
    }
    m_list = new QMenu(this);
    connect(m_listButton, &QToolButton::clicked, this, [this] {
        fillList();
        m_list->popup(m_listButton->mapToGlobal(QPoint(0, m_listButton->height())));
        // The shown design is highlighted, so the arrow keys start from it.
        for (QAction* entry : m_list->actions())
            if (entry->isChecked())
                m_list->setActiveAction(entry);
    });
    row->addWidget(m_left);
    row->addWidget(m_right);
    row->addWidget(m_listButton);
    connect(m_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, &DocumentTabBar::updateOverflow);
    connect(m_scroll->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &DocumentTabBar::updateOverflow);

    m_newDesign = new QToolButton(this);
    m_newDesign->setAutoRaise(true);
    m_newDesign->setFixedSize(32, 28);
    m_newDesign->setIcon(IconRegistry::icon(QStringLiteral("plus")));
    m_newDesign->setIconSize(QSize(14, 14));
    AccessibleNames::title(m_newDesign, QStringLiteral("New design"));
    connect(m_newDesign, &QToolButton::clicked, this, [this] {
        if (m_controller)
            m_controller->newDesign();
    });
    row->addWidget(m_newDesign);
    row->addSpacing(10);

    // The tabs show the store's documents and which one this window shows; each tab follows
    // its own document's name and dirty flag. No document's notice changes either: only a
    // change of the store or of the window's choice does.
    connect(controller, &WorkspaceController::changed, this, [this](StitchDocument::Fields fields) {
        if (fields == WorkspaceController::windowChange)
            sync();
    });
    sync();
}

QList<DocumentTab*> DocumentTabBar::tabs() const { return m_tabs; }

void DocumentTabBar::sync()
{
    if (!m_controller || !m_controller->store())
        return;
    const QList<StitchDocument*>& documents = m_controller->store()->documents();
    StitchDocument* shown = m_controller->document();
    bool same = documents.size() == m_tabs.size();
    for (qsizetype i = 0; same && i < documents.size(); ++i)
        same = m_tabs[i]->document() == documents[i];
    if (!same) {
        // Tabs keep their identity while their document stays open.
        QList<DocumentTab*> next;
        for (StitchDocument* document : documents) {
            DocumentTab* tab = nullptr;
            for (DocumentTab* existing : std::as_const(m_tabs))
                if (existing->document() == document)
                    tab = existing;
            if (!tab) {
                QPointer<StitchDocument> target(document);
                tab = new DocumentTab(
                    document, false,
                    [this, target] {
                        if (m_controller && target)
                            m_controller->selectTab(target);
                    },
                    [this, target] {
                        if (m_controller && target)
                            m_controller->closeTab(target);
                    },
                    m_strip);
            }
            next.append(tab);
        }
        for (DocumentTab* old : std::as_const(m_tabs))
            if (!next.contains(old))
                old->deleteLater();
        for (DocumentTab* tab : std::as_const(next))
            m_stripLayout->removeWidget(tab);
        for (qsizetype i = 0; i < next.size(); ++i)
            m_stripLayout->insertWidget(int(i), next[i]);
        m_tabs = next;
    }
    for (DocumentTab* tab : std::as_const(m_tabs)) {
        const bool active = shown && tab->document() == shown;
        const bool changed = active != tab->isActive();
        tab->setActive(active);
        if (active && changed)
            QMetaObject::invokeMethod(this, [this, tab = QPointer<DocumentTab>(tab)] {
                if (!tab)
                    return;
                // A new tab has no place in the strip until the pending layouts have run.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                m_scroll->ensureWidgetVisible(tab, 12, 0);
            }, Qt::QueuedConnection);
    }
}

bool DocumentTabBar::overflows() const
{
    // The room the strip has with the arrows and the list hidden: deciding on the room left
    // beside them would show and hide them in turn.
    const int room = width() - m_newDesign->width() - 10;
    return m_strip->minimumSizeHint().width() > room;
}

void DocumentTabBar::updateOverflow()
{
    const bool overflow = overflows();
    for (QToolButton* button : {m_left, m_right, m_listButton})
        if (button->isVisibleTo(this) != overflow)
            button->setVisible(overflow);
    const QScrollBar* bar = m_scroll->horizontalScrollBar();
    m_left->setEnabled(overflow && bar->value() > bar->minimum());
    m_right->setEnabled(overflow && bar->value() < bar->maximum());
}

void DocumentTabBar::scrollTabs(int direction)
{
    const int from = m_scroll->horizontalScrollBar()->value();
    const int to = from + m_scroll->viewport()->width();
    DocumentTab* next = nullptr;
    // The strip's 12-point margin belongs to the tab beside it.
    for (DocumentTab* tab : std::as_const(m_tabs)) {
        const QRect r = tab->geometry().adjusted(-12, 0, 12, 0);
        if (direction < 0 && r.left() < from)
            next = tab;
        if (direction > 0 && r.right() >= to && !next)
            next = tab;
    }
    if (next)
        m_scroll->ensureWidgetVisible(next, 12, 0);
}

void DocumentTabBar::fillList()
{
    m_list->clear();
    if (!m_controller || !m_controller->store())
        return;
    StitchDocument* shown = m_controller->document();
    for (StitchDocument* document : m_controller->store()->documents()) {
        // The name as the user gave it; a menu would read "&" as a shortcut mark.
        QString title = document->name();
        title.replace(u'&', QStringLiteral("&&"));
        QAction* entry = m_list->addAction(title);
        entry->setCheckable(true);
        entry->setChecked(document == shown);
        QPointer<StitchDocument> target(document);
        connect(entry, &QAction::triggered, this, [this, target] {
            if (m_controller && target)
                m_controller->selectTab(target);
        });
    }
}

void DocumentTabBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateOverflow();
}

bool DocumentTabBar::eventFilter(QObject* watched, QEvent* event)
{
    // Tabs came, went or changed their width.
    if (watched == m_strip && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
        QMetaObject::invokeMethod(this, &DocumentTabBar::updateOverflow, Qt::QueuedConnection);
    // The strip has no scroll bars: a wheel or a touchpad swipe moves it sideways.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() / 2 : wheel->pixelDelta();
        QScrollBar* bar = m_scroll->horizontalScrollBar();
        bar->setValue(bar->value() - (delta.x() != 0 ? delta.x() : delta.y()));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DocumentTabBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    QColor divider = palette().color(QPalette::WindowText);
    divider.setAlphaF(0.12f);
    p.fillRect(QRect(0, height() - 1, width(), 1), divider);
}
