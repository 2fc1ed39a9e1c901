#pragma once
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QRect>
#include <QScrollBar>
#include <QSize>
#include <QStringList>
#include <QWidget>

// Whether what a window shows is whole: its labels, tick boxes and buttons at least as large as
// their size hints, and those outside scrolling content inside the window. A larger system
// text (125 %, 150 %) leaves a window fewer pixels: what does not fit must scroll, never shrink.
namespace WholeControls {

// Inside the content of a scroll area that lies in `window`.
inline bool scrolls(const QWidget* widget, const QWidget* window)
{
    for (const QWidget* w = widget->parentWidget(); w && w != window; w = w->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(w))
            return true;
    return false;
}

inline QString describe(const QWidget* widget, const QRect& r)
{
    QString text;
    if (auto* b = qobject_cast<const QAbstractButton*>(widget))
        text = b->text();
    else if (auto* l = qobject_cast<const QLabel*>(widget))
        text = l->text().left(50);
    return QStringLiteral("%1 \"%2\" at %3,%4 %5×%6")
        .arg(QString::fromLatin1(widget->metaObject()->className()), text)
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height());
}

// Where `widget` lies in a scroll area of `window` beyond what that area's scroll bars reach (a
// pane wider than an area that never scrolls sideways): a line saying how far, or nothing.
inline QString unreachable(const QWidget* widget, const QWidget* window)
{
    for (const QWidget* w = widget->parentWidget(); w && w != window; w = w->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(w);
        if (!area || !area->viewport()->isAncestorOf(widget))
            continue;
        const QScrollBar* h = area->horizontalScrollBar();
        const QScrollBar* v = area->verticalScrollBar();
        const QRect inContent = QRect(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size()).translated(h->value(), v->value());
        // A bar turned off keeps its range, but no user reaches it.
        const auto range = [area](const QScrollBar* bar) { return bar->isVisibleTo(area) ? bar->maximum() : 0; };
        const QRect reach(0, 0, area->viewport()->width() + range(h), area->viewport()->height() + range(v));
        if (!reach.contains(inContent))
            return QStringLiteral("lies at %1,%2 %3×%4 of a scroll area that reaches %5×%6")
                .arg(inContent.x()).arg(inContent.y()).arg(inContent.width()).arg(inContent.height())
                .arg(reach.width()).arg(reach.height());
    }
    return {};
}

// What the label, tick box or button needs: a wrapping label the height its width takes.
inline QSize needed(const QWidget* widget)
{
    if (auto* l = qobject_cast<const QLabel*>(widget); l && l->wordWrap())
        return {0, l->heightForWidth(l->width())};
    return widget->sizeHint();
}

// The labels, tick boxes and buttons shown in `part` of `window` that are smaller than they
// need, that lie, outside scrolling content, past an edge of the window or of a widget that
// holds them, or, inside it, where no scroll bar reaches: one line each, saying where and how
// large.
inline QStringList cut(const QWidget* part, const QWidget* window)
{
    QStringList found;
    QList<const QWidget*> controls;
    for (const QWidget* w : part->findChildren<QWidget*>())
        if (qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w))
            controls.append(w);
    for (const QWidget* w : controls) {
        if (!w->isVisibleTo(window) || (qobject_cast<const QLabel*>(w) && static_cast<const QLabel*>(w)->text().isEmpty()
                                        && static_cast<const QLabel*>(w)->pixmap().isNull()))
            continue;
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        const QSize need = needed(w);
        if (w->width() < need.width() || w->height() < need.height())
            found << QStringLiteral("%1 needs %2×%3").arg(describe(w, r)).arg(need.width()).arg(need.height());
        if (scrolls(w, window)) {
            if (const QString beyond = unreachable(w, window); !beyond.isEmpty())
                found << describe(w, r) + QLatin1Char(' ') + beyond;
            continue;
        }
        QRect seen = r & window->rect();
        for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
            seen &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
        if (seen != r)
            found << QStringLiteral("%1 shows only %2×%3").arg(describe(w, r)).arg(seen.width()).arg(seen.height());
    }
    return found;
}

} // namespace WholeControls
