#pragma once
#include <QString>
#include <QStringList>
#include <optional>

#include "Platform/Core/MountTable.h"

// The open and save panels the store shows. The application installs one that shows
// the desktop's file dialogs; tests install one that answers from a script.
class DocumentFilePanel {
public:
    virtual ~DocumentFilePanel() = default;

    // The chosen files in the panel's order, or nothing when the user cancelled.
    // nameFilters are dialog filters such as "Images (*.png *.jpg)".
    virtual std::optional<QStringList> chooseFilesToOpen(const QString& title, const QStringList& nameFilters) = 0;

    // The chosen destination, or nothing when the user cancelled. The panel itself asks
    // before replacing an existing file. besideFile: the design's own file, beside which the
    // panel may start (empty when it has none).
    virtual std::optional<QString> chooseSaveDestination(const QString& title, const QString& suggestedName,
                                                         const QStringList& nameFilters, const QString& besideFile) = 0;
    // Which media the destination chosen last lay on while the user chose it: the mount table
    // as it is now, right after the panel returned, with the tables the panel read while it was
    // open (MountTable::Table::addSeen). A panel that keeps none gives the table now.
    virtual MountTable::Table mountsWhenChosen() const { return MountTable::Table::read(); }
};
