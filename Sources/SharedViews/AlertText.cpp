#include "SharedViews/AlertText.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QRect>

namespace AlertText {

namespace {

// A title bar's close, maximise and minimise buttons, its icon and its margins.
constexpr int titleBarRoom = 170;

// What the box lays beside its message: its margins and the icon's column.
int besideMessage(const QMessageBox* box)
{
    int beside = 0;
    if (const auto* grid = qobject_cast<const QGridLayout*>(box->layout())) {
        const QMargins m = grid->contentsMargins();
        beside += m.left() + m.right() + qMax(0, grid->horizontalSpacing());
    }
    if (const auto* icon = box->findChild<QLabel*>(QLatin1String("qt_msgbox_icon_label")))
        beside += icon->sizeHint().width();
    return beside;
}

} // namespace

int titleWidth(const QMessageBox* box)
{
    QFont bold = box->font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + titleBarRoom;
}

void fit(QMessageBox* box)
{
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"})
        if (auto* label = box->findChild<QLabel*>(QLatin1String(name)))
            label->setTextFormat(Qt::PlainText);
    // The message label is kept however the box lays itself out again (a detailed text added
    // later rebuilds its layout): its minimum width holds the box at the title's width. Only
    // a message narrower than that gets it: the box wraps a message only when the message
    // does not fit its own width, so a smaller minimum would cut a longer message off.
    if (auto* label = box->findChild<QLabel*>(QLatin1String("qt_msgbox_label"))) {
        const int room = qMax(0, titleWidth(box) - besideMessage(box));
        const int message = QFontMetrics(label->font()).boundingRect(QRect(), Qt::TextExpandTabs, label->text()).width()
                            + label->contentsMargins().left() + label->contentsMargins().right() + 2 * label->margin();
        label->setMinimumWidth(message < room ? room : 0);
    }
}

} // namespace AlertText
