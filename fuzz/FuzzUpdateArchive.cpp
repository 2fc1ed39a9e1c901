// Unpacking an update archive into an empty folder. Whatever the archive holds, nothing is
// written beside the folder, no link inside it leads out of it, and what the unpacking noted
// as made (also when it was refused part way) is all there is to remove: the folder goes
// whole with it.
#include "FuzzSupport.h"

#include "Updates/ReleaseFolder.h"
#include "Updates/UpdateArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Every link in `root`, followed as the file system follows it, stays inside `root`.
bool linksStayInside(const QString& root)
{
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    QDirIterator it(root, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        if (!entry.isSymLink())
            continue;
        const QString target = entry.canonicalFilePath(); // empty when the target does not exist
        if (!target.isEmpty() && target != canonicalRoot && !target.startsWith(canonicalRoot + QLatin1Char('/'))) {
            std::fprintf(stderr, "link %s leads to %s\n", qPrintable(entry.filePath()), qPrintable(target));
            return false;
        }
    }
    return true;
}

} // namespace

FUZZ_INITIALISE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir sandbox;
    const QString archive = sandbox.filePath(QStringLiteral("update.tar"));
    const QString run = sandbox.filePath(QStringLiteral("run"));
    const QString destination = run + QStringLiteral("/install");
    QDir(run).removeRecursively();
    QDir().mkpath(destination);
    {
        QFile file(archive);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    QList<ReleaseFolder::MadeEntry> made;
    FuzzSupport::refusalsAllowed([&] { UpdateArchive::extract(archive, destination, &made); });
    FUZZ_CHECK(QDir(run).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
               == QStringList{QStringLiteral("install")});
    FUZZ_CHECK(linksStayInside(destination));
    FUZZ_CHECK(ReleaseFolder::removeMade(destination, made));
    FUZZ_CHECK(QDir(run).isEmpty());
    QDir(run).removeRecursively();
    return 0;
}
