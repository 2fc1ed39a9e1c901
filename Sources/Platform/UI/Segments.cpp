/*
 * Gives a button group a single Tab stop and arrow-key selection. keyboardPicker puts one shared
 * event filter on the buttons present at the call, so a button added to the group later gets no
 * arrow keys. An arrow press clicks the neighbour, and each toggle recomputes the stop from the
 * group's checked button.
 */
#include "Platform/UI/Segments.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEvent>
#include <QKeyEvent>

namespace Segments {

namespace {

// The one stop: the chosen segment, or the first one while none is chosen.
void placeStop(QButtonGroup* group)
{
    const QList<QAbstractButton*> buttons = group->buttons();
    QAbstractButton* stop = group->checkedButton();
    if (!stop && !buttons.isEmpty())
        stop = buttons.first();
    for (QAbstractButton* b : buttons)
        b->setFocusPolicy(b == stop ? Qt::TabFocus : Qt::NoFocus);
}

class ArrowKeys : public QObject {
public:
    explicit ArrowKeys(QButtonGroup* group)
        : QObject(group)
        , m_group(group)
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        auto* from = qobject_cast<QAbstractButton*>(watched);
        // Arrow keys can carry the keypad modifier, so it is ignored; with Shift, Ctrl or the like
        // held, the key passes through untouched.
        if (!from || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        int step = 0;
        switch (key->key()) {
        case Qt::Key_Left: step = from->layoutDirection() == Qt::RightToLeft ? 1 : -1; break;
        case Qt::Key_Right: step = from->layoutDirection() == Qt::RightToLeft ? -1 : 1; break;
        case Qt::Key_Up: step = -1; break;
        case Qt::Key_Down: step = 1; break;
        default: return false;
        }
        const QList<QAbstractButton*> buttons = m_group->buttons();
        // Steps in the order of the group's list, past disabled or hidden segments, without
        // wrapping: from index 0 with 1 disabled, Right clicks 2.
        for (qsizetype i = buttons.indexOf(from) + step; i >= 0 && i < buttons.size(); i += step) {
            QAbstractButton* next = buttons[i];
            if (!next->isEnabled() || next->isHidden())
                continue;
            next->click();
            // The stop is the chosen segment now, so the focus can go to it.
            placeStop(m_group);
            next->setFocus(Qt::TabFocusReason);
            break;
        }
        return true; // at either end the arrow stays on the picker
    }

private:
    QButtonGroup* m_group;
};

} // namespace

void keyboardPicker(QButtonGroup* group)
{
    auto* keys = new ArrowKeys(group);
    for (QAbstractButton* b : group->buttons()) {
        b->installEventFilter(keys);
        // Covers changes made by clicks or by code; the group as context ends the connection with
        // it.
        QObject::connect(b, &QAbstractButton::toggled, group, [group] { placeStop(group); });
    }
    placeStop(group);
}

} // namespace Segments
