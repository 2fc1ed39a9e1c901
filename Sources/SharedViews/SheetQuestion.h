#pragma once
#include <QPointer>
#include <functional>

#include "App/AlertPresenter.h"
#include "App/SheetWork.h"

class QDialog;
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

// Cancel, Escape and the close button of a sheet that can hold work the user has not applied:
// false when it holds none, so the sheet closes as any other; otherwise the sheet's question is
// asked over it (titled `title`), or brought forward when it is already shown in `question`,
// and the answer settles the work.
bool askAboutWork(QDialog* sheet, SheetWork& work, QPointer<QMessageBox>& question, const QString& title);

// The work was settled another way (the quit guard asked): the sheet's own question goes.
void withdraw(QPointer<QMessageBox>& question);

} // namespace SheetQuestion
