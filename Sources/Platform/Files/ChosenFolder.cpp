#include "Platform/Files/ChosenFolder.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace ChosenFolder {

namespace {

// As many links as the system follows in one path before it reports a loop.
constexpr int linkBudget = 40;

QByteArrayList components(const QByteArray& path)
{
    QByteArrayList parts = path.split('/');
    parts.removeAll(QByteArray());
    return parts;
}

// The link's target as its bytes; empty when it cannot be read.
QByteArray linkTarget(const QByteArray& link)
{
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlink(link.constData(), target.data(), size_t(target.size()));
    return length > 0 && length < target.size() ? target.left(length) : QByteArray();
}

} // namespace

QString linksResolved(const QString& path)
{
    const QString absolute = QDir::current().absoluteFilePath(path);
    QByteArrayList pending = components(QFile::encodeName(absolute));
    QByteArray done; // resolved so far, without links; empty: the root
    bool present = true; // every entry of `done` exists
    int links = 0;
    while (!pending.isEmpty()) {
        const QByteArray part = pending.takeFirst();
        if (part == ".")
            continue;
        if (part == "..") {
            // `done` holds no link, so its parent is where ".." leads.
            done.truncate(std::max<qsizetype>(done.lastIndexOf('/'), 0));
            continue;
        }
        const QByteArray next = done + '/' + part;
        struct stat status {};
        // Past an entry that is not there (or cannot be looked at) nothing is asked any more.
        present = present && ::lstat(next.constData(), &status) == 0;
        if (present && S_ISLNK(status.st_mode)) {
            const QByteArray target = linkTarget(next);
            if (target.isEmpty() || ++links > linkBudget)
                return absolute;
            if (target.startsWith('/'))
                done.clear();
            pending = components(target) + pending;
            continue;
        }
        done = next;
    }
    return done.isEmpty() ? QStringLiteral("/") : QFile::decodeName(done);
}

namespace {

// Refuses `folder` unless it lies on the medium it lay on by `whenChosen`, when the panel
// returned, and on none whose mount point it lies beneath now of those it lay on while the
// panel was open. Gives the medium of the return.
QString requireMediumOfChoice(const QString& folder, const MountTable::Table& whenChosen)
{
    const QString medium = whenChosen.holding(folder).point;
    MountTable::requireMedium(folder, medium);
    for (const QString& seen : whenChosen.seenHolding(folder))
        if (MountTable::uncoveredSince(folder, seen))
            throw MountTable::MediumGoneError(folder);
    return medium;
}

} // namespace

Resolved resolve(const QString& folder, const MountTable::Table& whenChosen)
{
    const QString chosen = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    // The folder as chosen first: a medium gone from under it leaves whatever lies beneath,
    // whose links lead nowhere the user meant.
    requireMediumOfChoice(chosen, whenChosen);
    const QString path = linksResolved(chosen);
    return {path, requireMediumOfChoice(path, whenChosen)};
}

} // namespace ChosenFolder
