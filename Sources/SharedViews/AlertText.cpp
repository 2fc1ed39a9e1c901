#include "SharedViews/AlertText.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLayout>
#include <QLabel>
#include <QMessageBox>

namespace AlertText {

namespace {

// A title bar's close, maximise and minimise buttons, its icon and its margins.
constexpr int titleBarRoom = 170;

// The margins the box keeps around the row of its buttons.
int besideButtons(const QMessageBox* box)
{
    const QLayout* layout = box->layout();
    const QMargins m = layout ? layout->contentsMargins() : QMargins();
    return m.left() + m.right();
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
    // The row of buttons spans the whole box however it lays itself out again (a detailed text
    // added later rebuilds its layout): its minimum width holds the box at the title's width.
    // The labels keep their own measures, from which the box decides to wrap a long message;
    // a minimum width set on a label would hide its length and leave it cut on one line.
    if (auto* buttons = box->findChild<QDialogButtonBox*>(QLatin1String("qt_msgbox_buttonbox")))
        buttons->setMinimumWidth(qMax(0, titleWidth(box) - besideButtons(box)));
}

} // namespace AlertText
