#pragma once
#include <Qt>

class QScrollArea;
class QWidget;

// The scroll areas of the panels and sheets.
namespace ScrollAreas {

// A frameless area whose content takes its width, so it never scrolls sideways; `vertical`
// says when its vertical bar shows.
QScrollArea* frameless(QWidget* parent, Qt::ScrollBarPolicy vertical = Qt::ScrollBarAsNeeded);

} // namespace ScrollAreas
