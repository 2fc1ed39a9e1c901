#pragma once

class QHBoxLayout;
class QVBoxLayout;
class QWidget;

// The box layouts the panels and sheets are built from: a layout that owns its widget's
// geometry, with the same margin on every side and the room between its items.
namespace BoxLayouts {

QVBoxLayout* column(QWidget* owner, int margin, int spacing);
QHBoxLayout* row(QWidget* owner, int margin, int spacing);

} // namespace BoxLayouts
