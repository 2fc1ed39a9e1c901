#pragma once
#include <QString>
#include <QUrl>
#include <optional>

#include "Platform/Core/MountTable.h"

// What a save panel is asked: its title, the proposed name, an optional message, whether it
// may create folders, and the design's own file, beside which it may start (empty when the
// design has none or several designs go).
struct SavePanelRequest {
    QString title;
    QString proposedName;
    QString message;
    bool canCreateDirectories = true;
    QString besideFile;
};

// The save panel the production flows ask for a destination. The flows stay free of
// widgets: the application hands in a panel shown over its window; tests hand in a fake.
// Called on the main thread; modal.
class FilePanel {
public:
    virtual ~FilePanel() = default;
    // The chosen location, or nothing when the user cancelled.
    virtual std::optional<QUrl> chooseSaveDestination(const SavePanelRequest& request) = 0;
    // Which media the location chosen last lay on while the user chose it: the mount table as
    // it is now, right after the panel returned, with the tables the panel read while it was
    // open (MountTable::Table::addSeen). A panel that keeps none gives the table now.
    virtual MountTable::Table mountsWhenChosen() const { return MountTable::Table::read(); }
};
