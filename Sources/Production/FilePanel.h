#pragma once
#include <QString>
#include <QUrl>
#include <optional>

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
};
