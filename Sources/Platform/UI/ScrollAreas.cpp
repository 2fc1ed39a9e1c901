#include "Platform/UI/ScrollAreas.h"

#include <QScrollArea>

namespace ScrollAreas {

QScrollArea* frameless(QWidget* parent, Qt::ScrollBarPolicy vertical)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(vertical);
    return area;
}

} // namespace ScrollAreas
