#include "SharedViews/PanelMedia.h"

#include <QFileDialog>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

PanelMedia::PanelMedia(QFileDialog& dialog)
    : m_mounts(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC))
{
    // The kernel marks the open table as changed (an exceptional condition) whenever a mount
    // comes or goes.
    if (m_mounts >= 0) {
        m_mountsChanged = std::make_unique<QSocketNotifier>(qintptr(m_mounts), QSocketNotifier::Exception);
        connect(m_mountsChanged.get(), &QSocketNotifier::activated, this, &PanelMedia::read);
    }
    watch(dialog);
}

PanelMedia::~PanelMedia()
{
    m_mountsChanged.reset();
    if (m_mounts >= 0)
        ::close(m_mounts);
}

void PanelMedia::watch(QFileDialog& dialog)
{
    read();
    connect(&dialog, &QFileDialog::directoryEntered, this, &PanelMedia::read);
    // Where the kernel tells of every mount that comes or goes, the table read on entering a
    // folder and on those changes is every table the panel showed: a read on each selection
    // (every arrow key and letter typed) would add nothing.
    if (!m_mountsChanged)
        connect(&dialog, &QFileDialog::currentChanged, this, &PanelMedia::read);
}

void PanelMedia::read() { m_seen.addSeen(MountTable::Table::read()); }

MountTable::Table PanelMedia::whenChosen() const
{
    MountTable::Table table = MountTable::Table::read();
    table.addSeen(m_seen);
    return table;
}
