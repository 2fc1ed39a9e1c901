#pragma once
#include <QObject>

#include "Platform/Core/MountTable.h"

class QFileDialog;

// The media a file dialog showed its folders on. A stick may be pulled while the dialog is
// open, its mount point staying behind as a bare folder on the disk beneath; the table read
// once the dialog returns places the folder there. So the mount table is read when the dialog
// opens and again whenever it shows a folder (it entered one, or the current entry changed),
// which asks no medium, and the write judges its folder by all of them.
class PanelMedia : public QObject {
public:
    // Watches `dialog` (watch()).
    explicit PanelMedia(QFileDialog& dialog);
    // Reads the table now and whenever `dialog` shows a folder, while both live.
    void watch(QFileDialog& dialog);
    // The tables read while the dialogs were open, added to the one read now.
    MountTable::Table whenChosen() const;

private:
    void read();
    MountTable::Table m_seen;
};
