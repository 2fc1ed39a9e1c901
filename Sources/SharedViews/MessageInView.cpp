#include "SharedViews/MessageInView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

#include "Platform/UI/ScrollAreas.h"

namespace MessageInView {

namespace {

// Room kept around a revealed line, so it does not sit flush against the viewport's edge.
constexpr int revealMargin = 12;

// Whether `widget` lies whole inside every scroll area's viewport on its way up.
bool wholeInView(QWidget* widget, const QList<QScrollArea*>& areas)
{
    for (QScrollArea* area : areas) {
        const QRect r(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
        if (!area->viewport()->rect().contains(r) && r.height() <= area->viewport()->height())
            return false;
    }
    return true;
}

// Brings `widget` into view; false when it is not yet whole in view (a content that is still
// growing, its scroll range not yet as tall as it).
bool revealNow(QWidget* widget)
{
    // A row that was hidden a moment ago has no place yet: let the layouts that were asked
    // for (the row's, the content's, the scroll area's resizing of its content) run first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QList<QScrollArea*> areas = ScrollAreas::holding(widget);
    for (QScrollArea* area : areas)
        if (QLayout* layout = area->widget()->layout())
            layout->activate();
    if (!widget->isVisibleTo(widget->window()))
        return true;
    // Innermost first: an outer area then scrolls to where the inner one put the line.
    ScrollAreas::reveal(widget, revealMargin);
    return wholeInView(widget, areas);
}

// A content that grew with the line (a panel with a few rows) may reach its scroll area a
// turn or two later: the line is brought into view again until it is whole and has kept its
// size over one more turn, a few times at most.
constexpr int revealAttempts = 6;
constexpr int revealRetryMS = 16;

void revealSoon(QPointer<QWidget> widget, int attemptsLeft, int delayMS, QSize seen)
{
    QTimer::singleShot(delayMS, widget, [widget, attemptsLeft, seen] {
        if (!widget)
            return;
        const bool whole = revealNow(widget);
        if ((!whole || widget->size() != seen) && attemptsLeft > 1)
            revealSoon(widget, attemptsLeft - 1, revealRetryMS, widget->size());
    });
}

} // namespace

void reveal(QWidget* widget)
{
    if (!widget || ScrollAreas::holding(widget).isEmpty())
        return;
    revealSoon(QPointer<QWidget>(widget), revealAttempts, 0, QSize());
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
