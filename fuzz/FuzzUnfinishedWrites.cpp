// What a write that ended leaves for the clearing to read: the marker of its claim, the list
// beside its staging folder, the note in it and its record, each as the input gives it.
// Whatever they say, the clearing by the next write into the folder and by the next start
// removes no file of the user's whose digest the input does not name, inside the folders the
// write made or anywhere else.
#include "FuzzContainer.h"
#include "FuzzSupport.h"

#include "Platform/Crypto/Sha256.h"
#include "Platform/Files/FolderPublication.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

FUZZ_INITIALISE()

namespace {

const QStringList parts{QStringLiteral("marker"), QStringLiteral("list"), QStringLiteral("note"), QStringLiteral("record")};
// The id of the ended write, whose staging folder and record carry it.
const QString writeId = QStringLiteral("0b5c3a44-2f7e-4d4b-9a55-8a2b2f7c1d10");

void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

bool holds(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir root;
    const QByteArray input = FuzzSupport::bytes(data, size);
    const QMap<QString, QByteArray> files = FuzzContainer::read(input, parts);
    const QString parent = root.filePath(QStringLiteral("stick"));
    const QString records = root.filePath(QStringLiteral("records"));
    const QString outside = root.filePath(QStringLiteral("Documents"));
    for (const QString& folder : {parent, records})
        QDir(folder).removeRecursively();
    const QString staging = parent + QStringLiteral("/.corvello-export-") + writeId;
    QDir().mkpath(parent + QStringLiteral("/Order/inner"));
    QDir().mkpath(staging);
    QDir().mkpath(records);
    QDir().mkpath(outside);

    // The write's own files, and the user's beside them.
    put(parent + QStringLiteral("/Order/a.txt"), "alpha");
    put(parent + QStringLiteral("/Order/inner/c.txt"), "gamma");
    put(staging + QStringLiteral("/b.txt"), "beta");
    const QList<std::pair<QString, QByteArray>> users{{parent + QStringLiteral("/Order/photo.jpg"), "sun"},
                                                      {parent + QStringLiteral("/Order/inner/beach.jpg"), "sand"},
                                                      {staging + QStringLiteral("/photo.jpg"), "moon"},
                                                      {parent + QStringLiteral("/mine.txt"), "mine"},
                                                      {outside + QStringLiteral("/letter.txt"), "Dear"}};
    for (const auto& [path, bytes] : users)
        put(path, bytes);
    if (files.contains(QStringLiteral("marker")))
        put(parent + QStringLiteral("/Order/") + QString::fromLatin1(FolderPublication::markerName), files.value(QStringLiteral("marker")));
    if (files.contains(QStringLiteral("note")))
        put(staging + QLatin1Char('/') + QString::fromLatin1(FolderPublication::noteName), files.value(QStringLiteral("note")));
    if (files.contains(QStringLiteral("list")))
        put(staging + QStringLiteral(".written"), files.value(QStringLiteral("list")));
    if (files.contains(QStringLiteral("record"))) {
        // A path in the record stands for the folders of this run.
        QByteArray record = files.value(QStringLiteral("record"));
        record.replace("@", QFile::encodeName(root.path()));
        put(records + QLatin1Char('/') + writeId, record);
    }

    FolderPublication::setRecordFolder(records);
    FuzzSupport::refusalsAllowed([&] { FolderPublication next(parent + QStringLiteral("/Next"), ".corvello-export-"); });
    FuzzSupport::refusalsAllowed([&] { FolderPublication::clear(FolderPublication::records()); });
    for (const auto& [path, bytes] : users)
        FUZZ_CHECK(holds(path, bytes) || input.contains(Sha256::hashHex(bytes).toLatin1()));
    return 0;
}
