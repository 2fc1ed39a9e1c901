#include "Platform/UI/SheetFocus.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>
#include <algorithm>

namespace {

// When each modal window was last shown, as a running count. Qt asks the shown modal windows
// the last shown first, so a modal window is never blocked by one shown before it: of two
// sheets of one window the later blocks the earlier and not the reverse, and a question asked
// over a window blocks the sheets already there. Without the order the two would seem to block
// each other, and each would hand the keys to the other in turn.
const char* const shownAtProperty = "corvelloModalShownAt";
// One count for every filter (main thread only, as every window), so that the order stays one
// while two contexts watch.
qulonglong showCount = 0;

class ShowOrder : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The show event comes just before Qt puts the window first among the modal ones.
        if (event->type() == QEvent::Show && watched->isWindowType()) {
            auto* window = static_cast<QWindow*>(watched);
            if (window->isModal())
                window->setProperty(shownAtProperty, ++showCount);
        }
        return false;
    }
};

qulonglong shownAt(const QWindow* window) { return window->property(shownAtProperty).toULongLong(); }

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

// As Qt decides it: the shown modal windows are asked the last shown first. The first that is
// the window itself or one it belongs to leaves it unblocked; before that, the first
// application-modal one blocks it, and so does the first window-modal one of the family the
// window belongs to.
QWindow* blockerOf(const QWindow* window)
{
    QWindowList modal;
    for (QWindow* candidate : QGuiApplication::topLevelWindows()) {
        const Qt::WindowType type = candidate->type();
        if (candidate->isVisible() && candidate->isModal() && type != Qt::Popup && type != Qt::ToolTip)
            modal.append(candidate);
    }
    std::stable_sort(modal.begin(), modal.end(), [](const QWindow* a, const QWindow* b) { return shownAt(a) > shownAt(b); });
    for (QWindow* candidate : std::as_const(modal)) {
        if (isWithin(window, candidate))
            return nullptr;
        if (candidate->modality() == Qt::ApplicationModal)
            return candidate;
        for (const QWindow* w = window; w; w = ownerOf(w))
            if (isWithin(candidate, w))
                return candidate;
    }
    return nullptr;
}

} // namespace

QWindow* SheetFocus::frontOf(QWindow* window)
{
    if (!window)
        return nullptr;
    // Each step goes to a modal window shown later than the last one, so the walk ends, at the
    // one nothing blocks.
    QWindow* front = nullptr;
    for (QWindow* next = blockerOf(window); next; next = blockerOf(next))
        front = next;
    return front;
}

void SheetFocus::bringSheetsForward(QObject* context)
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    app->installEventFilter(new ShowOrder(context));
    QObject::connect(app, &QGuiApplication::focusWindowChanged, context, [](QWindow* focused) {
        if (QWindow* front = frontOf(focused)) {
            front->raise();
            front->requestActivate();
        }
    });
}
