/*
 * Sets a toggle's check mark, its arrow and its body's visibility together from one flag.
 */
#include "Platform/UI/Disclosure.h"

#include <QSignalBlocker>
#include <QToolButton>

namespace Disclosure {

void setOpen(QToolButton* toggle, QWidget* body, bool open)
{
    {
        // Blocks only the setChecked() call below.
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(open);
    }
    toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    body->setVisible(open);
}

} // namespace Disclosure
