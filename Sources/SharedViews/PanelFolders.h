#pragma once
#include <QString>

// The folder a save panel opens in, as desktop programs choose it: where the user last chose
// in that panel, or beside the design's own file, never the home folder every time.
namespace PanelFolders {

// The folder the panel titled `title` starts in: the one last chosen in it while it is still a
// folder, else the folder of `besideFile` (a design's own file; empty when it has none), else
// the home folder. With `besideFirst` the design's folder comes before the one last chosen, as
// a project is saved again beside itself.
QString start(const QString& title, const QString& besideFile, bool besideFirst);

// The user chose `path` in the panel titled `title`: its folder is remembered for the next time.
void remember(const QString& title, const QString& path);

} // namespace PanelFolders
