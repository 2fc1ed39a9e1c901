#include "SharedViews/SheetFit.h"
#include "SharedViews/ScreenFit.h"

#include <QDialog>
#include <QLayout>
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
    return {std::max(0, window->width() - edgeMargin), std::max(0, window->height() - edgeMargin)};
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
