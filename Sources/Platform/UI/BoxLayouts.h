#pragma once
#include <QMargins>

class QHBoxLayout;
class QVBoxLayout;
class QWidget;

// The box layouts the panels and sheets are built from: a layout that owns its widget's
// geometry (or, with no owner, one nested in another layout), with its margins and the room
// between its items. A spacing of -1 keeps the style's own.
namespace BoxLayouts {

// The same margin on every side.
QVBoxLayout* column(QWidget* owner, int margin, int spacing);
QHBoxLayout* row(QWidget* owner, int margin, int spacing);

QVBoxLayout* column(QWidget* owner, const QMargins& margins, int spacing = -1);
QHBoxLayout* row(QWidget* owner, const QMargins& margins, int spacing = -1);

} // namespace BoxLayouts
