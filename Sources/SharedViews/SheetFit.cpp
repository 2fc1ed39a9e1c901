#include "SharedViews/SheetFit.h"
#include "SharedViews/ScreenFit.h"

#include <QBoxLayout>
#include <QDialog>
#include <QFrame>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>

#include "Platform/UI/ScrollAreas.h"

namespace SheetFit {

namespace {
constexpr int edgeMargin = 16;

// A divider line laid straight into a sheet's column.
bool isLine(QLayoutItem* item)
{
    const auto* frame = qobject_cast<const QFrame*>(item->widget());
    return frame && (frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine);
}

// Moves what lies between the sheet's header (the first row of its column) and its footer (the
// last), without the dividers that close them, into a scroll area that takes their place.
QScrollArea* scrollBody(QDialog* sheet)
{
    auto* column = qobject_cast<QBoxLayout*>(sheet->layout());
    if (!column || column->direction() != QBoxLayout::TopToBottom || sheet->findChild<QScrollArea*>(QLatin1String(bodyName)))
        return nullptr;
    int first = 1;
    int last = column->count() - 2;
    while (first <= last && isLine(column->itemAt(first)))
        ++first;
    while (last >= first && isLine(column->itemAt(last)))
        --last;
    if (first > last)
        return nullptr;
    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(column->spacing());
    for (int i = first; i <= last; ++i) {
        const int stretch = column->stretch(first);
        QLayoutItem* item = column->takeAt(first);
        if (QWidget* w = item->widget()) {
            delete item;
            bodyColumn->addWidget(w, stretch);
        } else if (QLayout* l = item->layout()) {
            l->setParent(nullptr);
            bodyColumn->addLayout(l, stretch);
        } else {
            bodyColumn->addItem(item);
            bodyColumn->setStretch(bodyColumn->count() - 1, stretch);
        }
    }
    QScrollArea* area = ScrollAreas::frameless(sheet);
    area->setObjectName(QLatin1String(bodyName));
    area->setWidget(body);
    // The area never scrolls sideways: it is as wide as its content needs.
    area->setMinimumWidth(body->minimumSizeHint().width() + area->verticalScrollBar()->sizeHint().width());
    column->insertWidget(first, area, 1);
    return area;
}
} // namespace

QSize room(const QWidget* host)
{
    const QWidget* window = host ? host->window() : nullptr;
    if (!window)
        return {};
    QSize room(std::max(0, window->width() - edgeMargin), std::max(0, window->height() - edgeMargin));
    // A sheet is a window of its own: with its title bar and borders (a window manager gives
    // it the decoration it gives the host) it stays inside the screen's available area.
    if (const QScreen* screen = window->screen()) {
        const QRect available = screen->availableGeometry();
        const QMargins m = ScreenFit::frameMargins(window);
        room = room.boundedTo(QSize(std::max(0, available.width() - m.left() - m.right()),
                                    std::max(0, available.height() - m.top() - m.bottom())));
    }
    return room;
}

void fitToHost(QDialog* sheet, const QWidget* host)
{
    const QSize available = room(host);
    if (!sheet || available.isEmpty())
        return;
    const QSize designed = sheet->maximumSize() == sheet->minimumSize() ? sheet->minimumSize() : sheet->size();
    if (designed.width() > available.width() || designed.height() > available.height()) {
        // What the content cannot do without: its layout's minimum (a scroll area or a list
        // asks for little, so the difference goes there).
        QSize needed = sheet->layout() ? sheet->layout()->minimumSize() : QSize(0, 0);
        // Taller than the room even at its smallest: the body scrolls between the header and the
        // footer, which stay in view with the sheet's buttons.
        if (needed.height() > available.height() && scrollBody(sheet)) {
            sheet->layout()->invalidate();
            needed = sheet->layout()->minimumSize();
        }
        const QSize bounded(std::min(designed.width(), std::max(available.width(), needed.width())),
                            std::min(designed.height(), std::max(available.height(), needed.height())));
        sheet->setMinimumSize(bounded);
        sheet->setMaximumSize(designed);
        sheet->resize(bounded);
    }
    ScreenFit::centreOn(sheet, host);
}

} // namespace SheetFit
