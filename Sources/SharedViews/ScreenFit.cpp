#include "SharedViews/ScreenFit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace ScreenFit {

namespace {

QMargins marginsOf(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    return handle && handle->isVisible() ? handle->frameMargins() : QMargins();
}

QSize grown(QSize size, const QMargins& m) { return {size.width() + m.left() + m.right(), size.height() + m.top() + m.bottom()}; }

QSize shrunk(QSize size, const QMargins& m)
{
    return {std::max(0, size.width() - m.left() - m.right()), std::max(0, size.height() - m.top() - m.bottom())};
}

QSize minimumOf(const QWidget* window) { return window->minimumSize().expandedTo(window->minimumSizeHint()); }

// Applies a frame: a top-level widget's size is its content's, its position its frame's.
void setFrame(QWidget* window, const QRect& frame, const QMargins& margins)
{
    window->resize(shrunk(frame.size(), margins));
    window->move(frame.topLeft());
}

QScreen* screenOf(const QWidget* widget)
{
    if (widget)
        if (QScreen* s = widget->screen())
            return s;
    return QGuiApplication::primaryScreen();
}

// A window is sized before it is shown, when a window manager has not yet framed it: its
// title bar and borders are learnt only once it is on screen, a moment after it shows. The
// watcher looks at the decoration whenever the window shows, moves, resizes or is activated
// (a window manager frames a window before it reports its place and activates it), and when
// the decoration is new, keeps the whole frame inside the screen's available area once.
class FrameWatcher : public QObject {
public:
    static constexpr const char* name = "screenFitFrameWatcher";

    explicit FrameWatcher(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(QLatin1String(name));
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window) {
            switch (event->type()) {
            case QEvent::Show:
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::WindowActivate:
            case QEvent::ActivationChange:
            case QEvent::WindowStateChange:
                look();
                break;
            case QEvent::Hide:
                // A window shown again may be framed anew.
                m_seen = QMargins();
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void look()
    {
        const QMargins margins = marginsOf(m_window);
        if (margins == m_seen)
            return;
        m_seen = margins;
        if (margins.isNull() || m_pending)
            return;
        // Not from inside the window's own event: the fit moves and resizes it.
        m_pending = true;
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            keepInside(m_window);
        });
    }

    QWidget* m_window;
    QMargins m_seen;
    bool m_pending = false;
};

// Keeps `window` inside its screen whenever its decoration becomes known or changes.
void watchFrame(QWidget* window)
{
    if (window && window->isWindow() && !window->findChild<QObject*>(QLatin1String(FrameWatcher::name), Qt::FindDirectChildrenOnly))
        new FrameWatcher(window);
}

} // namespace

QRect fitted(QRect frame, QRect available, QSize minimum)
{
    if (available.isEmpty())
        return frame;
    QSize size = frame.size().boundedTo(available.size()).expandedTo(minimum);
    QRect out(frame.topLeft(), size);
    // Moved in: right and bottom edges first, so a frame wider than the area starts at its left.
    if (out.right() > available.right())
        out.moveRight(available.right());
    if (out.bottom() > available.bottom())
        out.moveBottom(available.bottom());
    if (out.left() < available.left())
        out.moveLeft(available.left());
    if (out.top() < available.top())
        out.moveTop(available.top());
    return out;
}

QMargins frameMargins(const QWidget* window)
{
    if (const QMargins own = marginsOf(window); !own.isNull())
        return own;
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible())
            if (const QMargins m = marginsOf(other); !m.isNull())
                return m;
    return {};
}

void openAt(QWidget* window, QSize designed, const std::optional<QRect>& stored)
{
    watchFrame(window);
    QScreen* screen = nullptr;
    if (stored)
        screen = QGuiApplication::screenAt(stored->center());
    if (!screen)
        screen = screenOf(window);
    if (!screen) {
        window->resize(stored ? stored->size() : designed);
        return;
    }
    // A window opened on a screen other than the primary one is placed there.
    if (window->isWindow() && window->screen() != screen)
        window->setScreen(screen);
    const QRect available = screen->availableGeometry();
    const QMargins margins = frameMargins(window);
    const QSize minimum = grown(minimumOf(window), margins);
    if (stored) {
        setFrame(window, fitted(QRect(stored->topLeft(), grown(stored->size(), margins)), available, minimum), margins);
        return;
    }
    QRect frame(QPoint(), grown(designed, margins).boundedTo(available.size()));
    frame.moveCenter(available.center());
    setFrame(window, fitted(frame, available, minimum), margins);
}

void keepInside(QWidget* window)
{
    QScreen* screen = screenOf(window);
    if (!screen || !window->isVisible() || window->isMaximized() || window->isFullScreen())
        return;
    const QRect available = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    if (available.contains(frame))
        return;
    const QMargins margins = frameMargins(window);
    setFrame(window, fitted(frame, available, grown(minimumOf(window), margins)), margins);
}

void centreOn(QWidget* window, const QWidget* parent)
{
    watchFrame(window);
    const QWidget* host = parent ? parent->window() : nullptr;
    QScreen* screen = screenOf(host ? host : window);
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QMargins margins = frameMargins(window);
    QRect frame(QPoint(), grown(window->size(), margins));
    frame.moveCenter(host ? host->frameGeometry().center() : available.center());
    frame = fitted(frame, available, grown(minimumOf(window), margins));
    setFrame(window, frame, margins);
}

} // namespace ScreenFit
