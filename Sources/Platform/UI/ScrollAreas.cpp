#include "Platform/UI/ScrollAreas.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "Platform/UI/Theme.h"

namespace ScrollAreas {

namespace {

// The follower an area has, so that an area within another can tell the outer one to look again.
const char* const followerProperty = "corvelloFocusFollower";

// The area's focus frame. The area's content covers the whole area, so a frame the area drew
// itself would be painted over: this one lies above the content and lets the pointer through.
class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget* area)
        : QWidget(area)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        Theme::paintFocusFrame(painter, rect(), palette(), 4);
    }
};

bool hasRange(const QScrollBar* bar) { return bar->maximum() > bar->minimum(); }

// Whether a control in `content` takes the focus from Tab, enabled or not (a control enabled
// later is a stop then, and the area must not be one beside it).
bool holdsAStop(const QWidget* content)
{
    const QList<QWidget*> children = content->findChildren<QWidget*>();
    for (const QWidget* w : children)
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->isWindow() && w->isVisibleTo(content))
            return true;
    return false;
}

// The value of a scroll bar that shows the span [start, end) of the content in a view `size`
// long, now showing from `value` on: unchanged when the span shows, its start when the span is
// longer than the view.
int revealedValue(int value, int size, int start, int end, int margin)
{
    if (start >= value && end <= value + size)
        return value;
    margin = std::min(margin, std::max(0, size - (end - start)) / 2);
    if (start < value || end - start > size)
        return start - margin;
    return end + margin - size;
}

// The application's focus, followed into view once for every scroll area.
void followTheFocus()
{
    static bool following = false;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (following || !app)
        return;
    following = true;
    QObject::connect(app, &QApplication::focusChanged, app, [app](QWidget*, QWidget* now) {
        if (!now || holding(now).isEmpty())
            return;
        reveal(now, focusMargin);
        // Once more after the layouts the focus change set off have placed the control.
        QTimer::singleShot(0, app, [focused = QPointer<QWidget>(now)] {
            if (focused && focused->hasFocus())
                reveal(focused, focusMargin);
        });
    });
}

class FocusFollower : public QObject {
public:
    explicit FocusFollower(QScrollArea* area)
        : QObject(area)
        , m_area(area)
        , m_ring(new FocusRing(area))
    {
        area->setProperty(followerProperty, QVariant::fromValue<QObject*>(this));
        area->setFocusPolicy(Qt::NoFocus);
        m_settle.setSingleShot(true);
        m_settle.setInterval(0);
        connect(&m_settle, &QTimer::timeout, this, &FocusFollower::settle);
        for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
            connect(bar, &QScrollBar::rangeChanged, this, [this] { m_settle.start(); });
            // The user scrolled (wheel, keys, the bar): the view stays where the user put it.
            connect(bar, &QScrollBar::actionTriggered, this, [this] { m_keepFocusInView = false; });
        }
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
            connect(app, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
                m_keepFocusInView = m_area->widget() && m_area->widget()->isAncestorOf(now);
            });
        area->installEventFilter(this);
        area->viewport()->installEventFilter(this);
        watchContent();
    }

    // Whether the area follows the control in it that has the focus as its content changes: from
    // when the control gets the focus or is brought into view until something else is.
    void setKeepFocusInView(bool keep) { m_keepFocusInView = keep; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Resize:
            if (watched == m_area)
                showRing();
            break;
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
            // The area's content comes into the viewport once it is set.
            if (watched == m_area->viewport())
                watchContent();
            m_settle.start();
            break;
        case QEvent::LayoutRequest:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            m_settle.start();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void watchContent()
    {
        QWidget* content = m_area->widget();
        if (content == m_content)
            return;
        if (m_content)
            m_content->removeEventFilter(this);
        m_content = content;
        if (content)
            content->installEventFilter(this);
        m_settle.start();
    }

    void settle()
    {
        QWidget* content = m_area->widget();
        const bool scrolls = hasRange(m_area->verticalScrollBar()) || hasRange(m_area->horizontalScrollBar());
        const bool stop = content && scrolls && !holdsAStop(content);
        const Qt::FocusPolicy policy = stop ? Qt::StrongFocus : Qt::NoFocus;
        // The content grew or moved under the control with the focus (a list filled in above it
        // once a review has run): the control stays in view once the user moves the focus with
        // keys in that window. The focus a sheet gives its first control as it opens does not
        // pull the sheet away from its title.
        if (QWidget* focused = QApplication::focusWidget(); m_keepFocusInView && content && content->isAncestorOf(focused)
            && focused->window()->testAttribute(Qt::WA_KeyboardFocusChange))
            reveal(focused, focusMargin);
        if (m_area->focusPolicy() == policy)
            return;
        m_area->setFocusPolicy(policy);
        // An area around this one is a stop only while nothing in it is: it looks again.
        for (QWidget* w = m_area->parentWidget(); w; w = w->parentWidget())
            if (auto* outer = static_cast<FocusFollower*>(w->property(followerProperty).value<QObject*>()))
                outer->m_settle.start();
    }

    void showRing()
    {
        m_ring->setGeometry(m_area->rect());
        m_ring->setVisible(m_area->hasFocus());
        m_ring->raise();
    }

    QScrollArea* m_area;
    FocusRing* m_ring;
    QPointer<QWidget> m_content;
    QTimer m_settle;
    bool m_keepFocusInView = false;
};

} // namespace

QScrollArea* frameless(QWidget* parent, Qt::ScrollBarPolicy vertical)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(vertical);
    followFocus(area);
    return area;
}

void followFocus(QScrollArea* area)
{
    followTheFocus();
    if (area && !area->property(followerProperty).isValid())
        new FocusFollower(area);
}

QList<QScrollArea*> holding(const QWidget* widget)
{
    QList<QScrollArea*> areas;
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget() && area->widget()->isAncestorOf(widget))
            areas.append(area);
    return areas;
}

void reveal(QWidget* widget, int margin)
{
    for (QScrollArea* area : holding(widget)) {
        if (auto* follower = static_cast<FocusFollower*>(area->property(followerProperty).value<QObject*>()))
            follower->setKeepFocusInView(widget->hasFocus());
        const QWidget* content = area->widget();
        const QRect r(widget->mapTo(content, QPoint(0, 0)), widget->size());
        const QSize view = area->viewport()->size();
        QScrollBar* h = area->horizontalScrollBar();
        QScrollBar* v = area->verticalScrollBar();
        // Where the content shows from: the bars' values, or the content's own place while it
        // is smaller than the view.
        const QPoint at(std::max(h->value(), -content->x()), std::max(v->value(), -content->y()));
        h->setValue(revealedValue(at.x(), view.width(), r.left(), r.right() + 1, margin));
        v->setValue(revealedValue(at.y(), view.height(), r.top(), r.bottom() + 1, margin));
    }
}

} // namespace ScrollAreas
