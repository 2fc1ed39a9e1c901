#include "Platform/UI/FocusOrder.h"

#include "Platform/UI/ScrollAreas.h"

namespace FocusOrder {
namespace {

// Every widget of the window's focus chain, region by region; within a region and among the
// widgets of no region, in the chain's order.
QList<QWidget*> ordered(QWidget* window, const QList<QPointer<QWidget>>& regions)
{
    QList<QList<QWidget*>> byRegion(regions.size() + 1);
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        qsizetype at = regions.size();
        for (qsizetype r = 0; r < regions.size(); ++r) {
            QWidget* region = regions[r];
            if (region && (region == w || region->isAncestorOf(w))) {
                at = r;
                break;
            }
        }
        byRegion[at].append(w);
    }
    QList<QWidget*> all;
    for (const QList<QWidget*>& part : std::as_const(byRegion))
        all.append(part);
    return all;
}

bool isStop(QWidget* window, QWidget* w)
{
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && w->isEnabled()
        && w->isVisibleTo(window);
}

} // namespace

QList<QWidget*> stops(QWidget* window, const QList<QPointer<QWidget>>& regions)
{
    QList<QWidget*> result;
    for (QWidget* w : ordered(window, regions))
        if (isStop(window, w))
            result.append(w);
    return result;
}

QWidget* next(QWidget* window, const QList<QPointer<QWidget>>& regions, QWidget* current, bool forward)
{
    const QList<QWidget*> all = ordered(window, regions);
    const qsizetype n = all.size();
    if (n == 0)
        return nullptr;
    const qsizetype at = all.indexOf(current);
    // From nowhere, the walk starts before the first widget (after the last one, backwards).
    qsizetype i = at >= 0 ? at : (forward ? n - 1 : 0);
    for (qsizetype step = 0; step < n; ++step) {
        i = forward ? (i + 1) % n : (i + n - 1) % n;
        if (isStop(window, all[i]))
            return all[i];
    }
    return nullptr;
}

bool move(QWidget* window, const QList<QPointer<QWidget>>& regions, bool forward)
{
    QWidget* current = window->focusWidget();
    QWidget* target = next(window, regions, current, forward);
    if (!target)
        return false;
    target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // A field further down a scrolled panel comes into view as the focus reaches it, as
    // wherever the focus goes.
    ScrollAreas::reveal(target, ScrollAreas::focusMargin);
    return true;
}

} // namespace FocusOrder
