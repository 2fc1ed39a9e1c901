#include "Platform/UI/SheetFocus.h"

#include <QGuiApplication>
#include <QWindow>

namespace {

QWindow* ownerOf(const QWindow* window)
{
    return window->parent() ? window->parent() : window->transientParent();
}

bool isWithin(const QWindow* window, const QWindow* ancestor)
{
    for (const QWindow* w = window; w; w = ownerOf(w))
        if (w == ancestor)
            return true;
    return false;
}

// As Qt decides it: an application-modal window blocks every window but its own; a
// window-modal one blocks every window of the family it belongs to but its own.
bool blocks(const QWindow* modal, const QWindow* window)
{
    if (modal == window || !modal->isVisible() || isWithin(window, modal))
        return false;
    switch (modal->modality()) {
    case Qt::ApplicationModal:
        return true;
    case Qt::WindowModal:
        for (const QWindow* w = window; w; w = ownerOf(w))
            if (isWithin(modal, w))
                return true;
        return false;
    case Qt::NonModal:
        break;
    }
    return false;
}

QWindow* blockerOf(const QWindow* window)
{
    const QWindowList all = QGuiApplication::topLevelWindows();
    for (QWindow* candidate : all) {
        const Qt::WindowType type = candidate->type();
        if (type != Qt::Popup && type != Qt::ToolTip && blocks(candidate, window))
            return candidate;
    }
    return nullptr;
}

} // namespace

QWindow* SheetFocus::frontOf(QWindow* window)
{
    if (!window)
        return nullptr;
    QWindow* front = blockerOf(window);
    // Each step goes to a window that blocks the last one; a family of n windows has at most n
    // steps, and the bound keeps an odd family (two dialogs modal to each other) from looping.
    for (qsizetype steps = QGuiApplication::topLevelWindows().size(); front && steps > 0; --steps) {
        QWindow* next = blockerOf(front);
        if (!next)
            break;
        front = next;
    }
    return front;
}

void SheetFocus::bringSheetsForward(QObject* context)
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    QObject::connect(app, &QGuiApplication::focusWindowChanged, context, [](QWindow* focused) {
        if (QWindow* front = frontOf(focused)) {
            front->raise();
            front->requestActivate();
        }
    });
}
