#pragma once
#include <QString>
#include <QStringList>

#include <memory>

class QFileDialog;
class QWidget;

// The folder a file panel opens in, as desktop programs choose it: where the user last chose
// in that panel, or beside the design's own file, never the home folder every time. A panel
// opens on the window's thread, and a folder on a stick that stopped answering (its driver
// hung, a share whose server went quiet) holds whatever looks at it: so each folder is asked on
// the threads of its medium, and one that does not answer at once is passed over for the next
// (then the home folder), and offered in the panel for the user to go back to.
namespace PanelFolders {

// How long the window waits for the folders to answer, all together: 30 ms unless set (by
// tests that look at where a panel opens on a busy machine). A machine so busy that a folder on a
// disk that answers takes longer opens the panel in the next one, with that folder offered in
// its list.
int answerMS();
void setAnswerMS(int milliseconds);

struct Start {
    QString folder;         // where the panel opens
    QStringList passedOver; // folders that came before it but did not answer in time
};

// The folder the panel titled `title` starts in: the one last chosen in it while it is still a
// folder, else the folder of `besideFile` (a design's own file; empty when it has none), else
// the home folder. With `besideFirst` the design's folder comes before the one last chosen, as
// a project is saved again beside itself.
Start start(const QString& title, const QString& besideFile, bool besideFirst);

// A file dialog titled `title` that opens in `start.folder` and offers the folders passed over
// in its history (its "Look in" list), for the user to go back to once they answer. Qt's dialogs
// remember, for the whole process and in their settings, the folder the last one showed, and a
// new one looks at that folder on the window's thread as it is made, before it is given its
// own: made here, it finds `start.folder` there instead.
std::unique_ptr<QFileDialog> made(QWidget* parent, const QString& title, const Start& start);
// The dialog has been answered (what it gives has been read): it lets go of the folder it
// showed last, which the next dialog would otherwise look at as it is made (see made()).
void answered(QFileDialog& dialog);

// The user chose `path` in the panel titled `title`: its folder is remembered for the next time.
void remember(const QString& title, const QString& path);

} // namespace PanelFolders
