#pragma once
#include <QFont>
#include <QMargins>
#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The row every sheet opens with: the sheet's symbol in the accent colour, its title with a
// quieter subtitle beneath, and the sheet's own buttons (usually Done) on the right. Each sheet
// describes its header; this one place lays it out, so every header reads the same way.
namespace SheetHeader {

struct Spec {
    QString symbol{};         // icon registry name; no symbol when empty
    int symbolSize = 28;
    bool symbolAtTop = false; // beside the first line instead of centred on both
    bool accentSymbol = true; // in the accent colour, else the icon's own colours
    QString title{};
    qreal titleScale = 1.5;   // of the sheet's font
    QFont::Weight titleWeight = QFont::Bold;
    qreal titlePoints = 0;    // a fixed size in points, which wins over the scale when set
    bool withSubtitle = true; // a subtitle line, even when its text is set later
    QString subtitle{};
    qreal subtitleScale = 1.0;
    qreal subtitlePoints = 0;
    bool wrapSubtitle = false;
    int titleSpacing = 2;     // between the title and the subtitle
    int spacing = -1;         // between the row's items; the style's default when negative
    QMargins margins{-1, -1, -1, -1}; // the layout's default when any is negative
    QString doneTitle{};      // a Done button on the right; none when empty
    bool doneAtTop = false;
};

struct Parts {
    QHBoxLayout* row = nullptr;
    QVBoxLayout* titles = nullptr;
    QLabel* symbol = nullptr;
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    QPushButton* done = nullptr;

    // Puts a button (or any widget) on the right, before Done.
    void addTrailing(QWidget* widget) const;
};

// Builds the row into a new layout owned by the caller (add it to the sheet's column); the
// labels are children of `host`.
Parts build(QWidget* host, const Spec& spec);
// The same row on a widget of its own, for sheets that place the header as a widget.
Parts buildOn(QWidget* header, const Spec& spec);

} // namespace SheetHeader
