#include "SharedViews/SheetFit.h"
#include "SharedViews/ScreenFit.h"

#include <QDialog>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace SheetFit {

namespace {
constexpr int edgeMargin = 16;
}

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
        const QSize needed = sheet->layout() ? sheet->layout()->minimumSize() : QSize(0, 0);
        const QSize bounded(std::min(designed.width(), std::max(available.width(), needed.width())),
                            std::min(designed.height(), std::max(available.height(), needed.height())));
        sheet->setMinimumSize(bounded);
        sheet->setMaximumSize(designed);
        sheet->resize(bounded);
    }
    ScreenFit::centreOn(sheet, host);
}

} // namespace SheetFit
