#pragma once
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QRect>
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

// What the label, tick box or button needs: a wrapping label the height its width takes.
inline QSize needed(const QWidget* widget)
{
    if (auto* l = qobject_cast<const QLabel*>(widget); l && l->wordWrap())
        return {0, l->heightForWidth(l->width())};
    return widget->sizeHint();
}

// The labels, tick boxes and buttons shown in `part` of `window` that are smaller than they
// need, or that lie, outside scrolling content, past an edge of the window or of a widget that
// holds them: one line each, saying where and how large.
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
        if (scrolls(w, window))
            continue;
        QRect seen = r & window->rect();
        for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
            seen &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
        if (seen != r)
            found << QStringLiteral("%1 shows only %2×%3").arg(describe(w, r)).arg(seen.width()).arg(seen.height());
    }
    return found;
}

} // namespace WholeControls
