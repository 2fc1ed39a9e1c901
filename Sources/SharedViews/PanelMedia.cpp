#include "SharedViews/PanelMedia.h"

#include <QFileDialog>

PanelMedia::PanelMedia(QFileDialog& dialog) { watch(dialog); }

void PanelMedia::watch(QFileDialog& dialog)
{
    read();
    connect(&dialog, &QFileDialog::directoryEntered, this, &PanelMedia::read);
    connect(&dialog, &QFileDialog::currentChanged, this, &PanelMedia::read);
}

void PanelMedia::read() { m_seen.addSeen(MountTable::Table::read()); }

MountTable::Table PanelMedia::whenChosen() const
{
    MountTable::Table table = MountTable::Table::read();
    table.addSeen(m_seen);
    return table;
}
