#include "SharedViews/MessageInView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

namespace MessageInView {

namespace {

// Room kept around a revealed line, so it does not sit flush against the viewport's edge.
constexpr int revealMargin = 12;

QList<QScrollArea*> scrollAreasHolding(QWidget* widget)
{
    QList<QScrollArea*> areas;
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget() && area->widget()->isAncestorOf(widget))
            areas.append(area);
    return areas;
}

void revealNow(QWidget* widget)
{
    // A row that was hidden a moment ago has no place yet: let the layouts that were asked
    // for (the row's, the content's, the scroll area's resizing of its content) run first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QList<QScrollArea*> areas = scrollAreasHolding(widget);
    for (QScrollArea* area : areas)
        if (QLayout* layout = area->widget()->layout())
            layout->activate();
    if (!widget->isVisibleTo(widget->window()))
        return;
    // Innermost first: an outer area then scrolls to where the inner one put the line.
    for (QScrollArea* area : areas)
        area->ensureWidgetVisible(widget, revealMargin, revealMargin);
}

} // namespace

void reveal(QWidget* widget)
{
    if (!widget || scrollAreasHolding(widget).isEmpty())
        return;
    QTimer::singleShot(0, widget, [guarded = QPointer<QWidget>(widget)] {
        if (guarded)
            revealNow(guarded);
    });
}

void show(QWidget* row, QLabel* label, const std::optional<QString>& text)
{
    if (!row)
        row = label;
    const bool news = text && (label->text() != *text || row->isHidden());
    label->setText(text.value_or(QString()));
    row->setVisible(text.has_value());
    if (news)
        reveal(row);
}

} // namespace MessageInView
