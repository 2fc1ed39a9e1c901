#pragma once
#include <functional>

#include "App/AlertPresenter.h"

class QMessageBox;
class QWidget;

// A question asked over a sheet without blocking the window under it, as a sheet asks before
// work the user did in it is dropped.
namespace SheetQuestion {

// Shows `alert` as a window-modal warning over `sheet`, titled `title`, with its texts shown
// whole (AlertText::fit): the first button is the default, "Cancel" is the one Escape presses,
// any other is destructive. Once the question has closed, so that the sheet never closes under
// it, `answered` gets the index of the button chosen (-1 when it was closed otherwise). The
// question deletes itself once closed.
QMessageBox* ask(QWidget* sheet, const QString& title, const Alert& alert, std::function<void(int)> answered);

} // namespace SheetQuestion
