#pragma once

class QMessageBox;

// What an alert shows of its texts: all of them, as they stand.
namespace AlertText {

// Shows the message and the informative text as plain text (a path or a file's name is never
// read as markup), and makes the alert wide enough that the window manager shows its title
// whole beside its buttons: a short message would otherwise leave a box so narrow that the
// title is cut ("Couldn't complete…"). Call it once the texts are set, and again when the
// message changes.
void fit(QMessageBox* box);

// The width an alert keeps for its title: the title in the bold face title bars use, and the
// room the window manager's buttons and margins take.
int titleWidth(const QMessageBox* box);

} // namespace AlertText
