#include "Platform/UI/WheelGuard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>

namespace WheelGuard {

namespace {

// The controls whose value the wheel steps. A scroll bar is a slider too, but scrolling is
// what the wheel is for.
bool stepsValueOnWheel(const QObject* object)
{
    if (qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractSpinBox*>(object))
        return true;
    return qobject_cast<const QAbstractSlider*>(object) && !qobject_cast<const QScrollBar*>(object);
}

// Qt gives a control whose policy includes the wheel the focus before the control sees the
// wheel, which would make every control under the pointer a focused one: such a control keeps
// the focus from Tab and clicks only.
void refuseWheelFocus(QWidget* control)
{
    if ((control->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        control->setFocusPolicy(Qt::StrongFocus);
}

class Guard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Polish && stepsValueOnWheel(watched)) {
            refuseWheelFocus(static_cast<QWidget*>(watched));
        } else if (event->type() == QEvent::Wheel && stepsValueOnWheel(watched)
                   && !static_cast<QWidget*>(watched)->hasFocus()) {
            // Ignored, the wheel travels on to the control's parents as any unwanted wheel
            // does, up to the scroll area that holds the control.
            event->ignore();
            return true;
        }
        return false;
    }
};

} // namespace

void install()
{
    static QPointer<Guard> guard;
    QCoreApplication* app = QCoreApplication::instance();
    if (guard || !qobject_cast<QApplication*>(app))
        return;
    guard = new Guard(app);
    app->installEventFilter(guard);
    // Controls polished before the guard came keep no wheel focus either.
    for (QWidget* widget : QApplication::allWidgets())
        if (stepsValueOnWheel(widget))
            refuseWheelFocus(widget);
}

} // namespace WheelGuard
