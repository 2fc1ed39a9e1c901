/*
 * Lays out a sheet's header row from a description: an optional symbol, a column with the title
 * and subtitle, and an optional closing button. The pieces come back as pointers, null where the
 * description left them out. Trailing widgets are added afterwards, placed by looking the button
 * up in the finished row.
 */
#include "SharedViews/SheetHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Platform/UI/Labels.h"
#include "Platform/UI/Theme.h"

namespace SheetHeader {

void Parts::addTrailing(QWidget* widget) const
{
    // With symbol, titles and Done in the row, Done is at 2: the widget goes in there, takes
    // Done's alignment and moves Done to 3. Repeated calls therefore read left to right.
    const int at = done ? row->indexOf(done) : row->count();
    row->insertWidget(at, widget, 0, done && row->itemAt(at) ? row->itemAt(at)->alignment() : Qt::Alignment());
}

Parts build(QWidget* host, const Spec& spec)
{
    Parts parts;
    parts.row = new QHBoxLayout;
    // One negative side discards all four.
    if (spec.margins.left() >= 0 && spec.margins.top() >= 0 && spec.margins.right() >= 0 && spec.margins.bottom() >= 0)
        parts.row->setContentsMargins(spec.margins);
    if (spec.spacing >= 0)
        parts.row->setSpacing(spec.spacing);
    if (!spec.symbol.isEmpty()) {
        parts.symbol = Labels::icon(spec.symbol, spec.symbolSize, host, spec.accentSymbol ? Theme::accent() : QColor());
        parts.row->addWidget(parts.symbol, 0, spec.symbolAtTop ? Qt::AlignTop : Qt::AlignVCenter);
    }
    parts.titles = new QVBoxLayout;
    parts.titles->setSpacing(spec.titleSpacing);
    parts.title = Labels::weighted(spec.title, host, spec.titleScale, spec.titleWeight);
    if (spec.titlePoints > 0)
        parts.title->setFont(Labels::sized(parts.title->font(), spec.titlePoints, spec.titleWeight));
    parts.titles->addWidget(parts.title);
    if (spec.withSubtitle || !spec.subtitle.isEmpty()) {
        parts.subtitle = Labels::weighted(spec.subtitle, host, spec.subtitleScale, QFont::Normal, true);
        if (spec.subtitlePoints > 0)
            parts.subtitle->setFont(Labels::sized(parts.subtitle->font(), spec.subtitlePoints));
        parts.subtitle->setWordWrap(spec.wrapSubtitle);
        parts.titles->addWidget(parts.subtitle);
    }
    // The only stretch in the row, so spare width goes to the titles and pushes later items to the
    // right edge.
    parts.row->addLayout(parts.titles, 1);
    if (!spec.doneTitle.isEmpty()) {
        parts.done = new QPushButton(spec.doneTitle, host);
        // Buttons in a dialog are auto-default otherwise, and Return could press this one.
        parts.done->setAutoDefault(false);
        parts.row->addWidget(parts.done, 0, spec.doneAtTop ? Qt::AlignTop : Qt::Alignment());
    }
    return parts;
}

Parts buildOn(QWidget* header, const Spec& spec)
{
    Parts parts = build(header, spec);
    header->setLayout(parts.row);
    return parts;
}

} // namespace SheetHeader
