/*
 * Takes items off the front of a layout until one is left.
 */
#include "Platform/UI/RowLists.h"

#include <QBoxLayout>
#include <QWidget>

namespace RowLists {

void clearAboveStretch(QBoxLayout* layout)
{
    while (layout->count() > 1) {
        QLayoutItem* item = layout->takeAt(0);
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over the item, and deleting it leaves its widget alive.
        delete item;
    }
}

} // namespace RowLists
