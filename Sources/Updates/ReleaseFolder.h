#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// A folder that holds one release of the program as it shipped: the executable's folder "bin"
// with the release's signed manifest, which lists every file of the release in it. An update
// swaps only such a folder, and only when every entry in it is the release's own: installed
// with bin/ in a shared prefix (~/.local, /usr/local), the folder above bin/ holds other
// programs' files and data too, and stays where it is. Entries are looked at and removed
// without following links, so a link in the tree (or in place of the folder) never has its
// target touched.
namespace ReleaseFolder {

// The folder of the release that holds the executable and its manifest.
inline constexpr const char* programFolder = "bin";

// What `folder` holds, as the signed manifest in its program folder tells.
struct Look {
    enum class Kind {
        own,       // every entry is listed by the release
        missing,   // nothing is there
        notFolder, // a link, a file or another kind of entry is there, not a folder
        unsigned_, // no manifest signed with the key lists what it holds
        foreign,   // `entry` (relative to the folder) is not listed by the release
    };
    Kind kind = Kind::missing;
    QString entry;
};

// Looks at `folder` for the release signed with `publicKey` (base64).
Look look(const QString& folder, const QString& publicKey);

// The entries that were made in a folder, relative to it, in the order they were made.
struct MadeEntry {
    QByteArray path;
    bool folder = false;
};

// Removes the entries named (children after what holds them, so in the reverse order of
// making), then `folder` itself, never through a link; an entry that holds something else
// stays, and so does the folder then. True when the folder is gone.
bool removeMade(const QString& folder, const QList<MadeEntry>& made);

// Removes the release in `folder` entry by entry as its manifest lists them, then the folder.
// Nothing is removed unless the folder is wholly the release's own (look() says own): true
// when it is gone.
bool removeRelease(const QString& folder, const QString& publicKey);

} // namespace ReleaseFolder
