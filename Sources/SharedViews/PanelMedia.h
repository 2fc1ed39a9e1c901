#pragma once
#include <QObject>

#include <memory>

#include "Platform/Core/MountTable.h"

class QFileDialog;
class QSocketNotifier;

// The media a file dialog showed its folders on. A stick may be pulled while the dialog is
// open, its mount point staying behind as a bare folder on the disk beneath; the table read
// once the dialog returns places the folder there. So the mount table is read when the dialog
// opens, whenever it enters a folder, and whenever the system mounts or unmounts something
// meanwhile (a stick plugged in under the folder shown), which asks no medium; where the
// system cannot tell of those changes, also whenever the current entry changes. The write
// judges its folder by all of them.
class PanelMedia : public QObject {
public:
    // Watches `dialog` (watch()) and the mounts, for as long as this object lives.
    explicit PanelMedia(QFileDialog& dialog);
    ~PanelMedia() override;
    // Reads the table now and whenever `dialog` shows a folder (see above), while both live.
    void watch(QFileDialog& dialog);
    // The tables read while the dialogs were open, added to the one read now.
    MountTable::Table whenChosen() const;

private:
    void read();
    MountTable::Table m_seen;
    int m_mounts = -1; // the kernel's table, polled for its changes
    std::unique_ptr<QSocketNotifier> m_mountsChanged;
};
