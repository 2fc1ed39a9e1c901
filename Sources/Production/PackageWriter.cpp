#include "PackageWriter.h"

#include "Document/ProjectFileAccess.h"
#include "Production/BatchExport.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Core/MountTable.h"
#include "Platform/Files/ChosenFolder.h"
#include "Platform/Text/Graphemes.h"
#include "Platform/Threads/MediaWork.h"
#include "Platform/Threads/ParallelWork.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <exception>
#include <vector>

namespace {

using ExportPipeline::Failure;

// The protocol's failures in the production pipeline's words; its own sentences (a folder that
// takes no new entries, a medium that is gone) pass as they are.
[[noreturn]] void rethrowInPackageWords(const FolderPublicationError& error)
{
    switch (error.kind()) {
    case FolderPublicationError::Kind::invalidDestination:
        throw Failure::invalidDestination();
    case FolderPublicationError::Kind::destinationTaken:
        throw Failure::destinationExists();
    case FolderPublicationError::Kind::changed:
        throw Failure::changedPackage();
    case FolderPublicationError::Kind::fileSystem:
        throw FileSystemError(error.errorCode(), QString::fromLatin1(error.operation()), error.path());
    case FolderPublicationError::Kind::unwritableFolder:
    case FolderPublicationError::Kind::notConnected:
    case FolderPublicationError::Kind::diskFull:
        break;
    }
    throw error;
}

template <typename Step> auto inPackageWords(Step step)
{
    try {
        return step();
    } catch (const FolderPublicationError& error) {
        rethrowInPackageWords(error);
    }
}

// A package's manifest as the seal of its write: what proves the files of a write of an earlier
// version, which kept no list of them (see FolderPublication::setSealReader).
std::optional<QList<FolderPublication::SealedFile>> manifestSeal(const QByteArray& bytes)
{
    try {
        QList<FolderPublication::SealedFile> files;
        for (const ExportPipeline::Manifest::FileDigest& file : ExportPipeline::Manifest::decode(bytes).files)
            files.append({QFile::encodeName(file.name), file.bytes, file.sha256.toLatin1()});
        return files;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A batch's manifest as the seal of its packages' manifests: each design's manifest, by its
// digest alone (the batch lists no sizes). A batch lists at least one design.
std::optional<QList<FolderPublication::SealedFile>> batchManifestSeal(const QByteArray& bytes)
{
    try {
        QList<FolderPublication::SealedFile> files;
        for (const BatchExportPipeline::Manifest::Item& design : BatchExportPipeline::Manifest::decode(bytes).designs)
            files.append({QFile::encodeName(design.directoryName + QLatin1Char('/') + ExportPipeline::manifestFileName), -1,
                          design.manifestSHA256.toLatin1()});
        if (files.isEmpty())
            return std::nullopt;
        return files;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void manifestsSealPackages()
{
    static const bool set = [] {
        // The packages' seals first: a batch's seals theirs.
        FolderPublication::setSealReader(QFile::encodeName(ExportPipeline::manifestFileName), manifestSeal);
        FolderPublication::setSealReader(QFile::encodeName(BatchExportPipeline::manifestFileName), batchManifestSeal);
        return true;
    }();
    Q_UNUSED(set);
}

} // namespace

StagingFolder::StagingFolder(const QUrl& destination, const char* prefix, const QString& seal,
                             const std::optional<QString>& medium)
{
    const QString path = destination.isLocalFile() ? destination.toLocalFile() : QString();
    if (path.isEmpty())
        throw Failure::invalidDestination();
    manifestsSealPackages();
    m_publication = inPackageWords(
        [&] { return std::make_unique<FolderPublication>(path, prefix, QFile::encodeName(seal), medium); });
}

QByteArray StagingFolder::writeVerified(const QString& name, const QByteArray& bytes, const QString& sha256)
{
    inPackageWords([&] {
        try {
            m_publication->writeVerified(QFile::encodeName(name), bytes, sha256.toLatin1());
        } catch (const FolderPublicationError& error) {
            throw m_publication->explained(error, bytes.size());
        }
    });
    return bytes;
}

void StagingFolder::publish(Move move)
{
    inPackageWords([&] {
        try {
            m_publication->publish(move);
        } catch (const FolderPublicationError& error) {
            throw m_publication->explained(error);
        }
    });
}

namespace ExportPipeline {

bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'))
        && !name.contains(QChar(0));
}

QString proposedFileName(const QString& designName, const QString& extension)
{
    constexpr qsizetype maximumNameBytes = 200;
    QString cleaned;
    cleaned.reserve(designName.size());
    for (const QChar c : designName)
        cleaned.append(c == QLatin1Char('/') || c.category() == QChar::Other_Control ? QLatin1Char('-') : c);
    cleaned = cleaned.trimmed();
    qsizetype dots = 0;
    while (dots < cleaned.size() && cleaned[dots] == QLatin1Char('.'))
        ++dots;
    cleaned = cleaned.mid(dots).trimmed();
    // Every character takes at least one byte, so the byte budget bounds the characters too.
    cleaned = withinNameBudget(cleaned, maximumNameBytes, maximumNameBytes);
    return cleaned + extension;
}

QString withinNameBudget(const QString& name, qsizetype maximumCharacters, qsizetype maximumBytes)
{
    QString cut = Graphemes::prefix(name, maximumCharacters);
    qsizetype characters = Graphemes::count(cut);
    while (cut.toUtf8().size() > maximumBytes)
        cut = Graphemes::prefix(cut, --characters);
    cut = cut.trimmed();
    return cut.isEmpty() ? QStringLiteral("Untitled") : cut;
}

QUrl writePackage(const PreparedExport& package, const QUrl& destination, StagingFolder::Move move,
                  const std::optional<QString>& medium)
{
    StagingFolder staging(destination, ".corvello-export-", manifestFileName, medium);
    for (auto it = package.files.cbegin(); it != package.files.cend(); ++it)
        if (!isPlainFileName(it.key()))
            throw Failure::changedPackage();
    Cancellation::checkCancelled();

    // The files are written, synced and read back at once, on as many threads as can be
    // had: their syncs then share the file system's commits instead of waiting for
    // one another. A failure is reported for the first file in name order that failed, as a
    // write one file after another would report it; nothing is published after a failure.
    const QList<QString> names = package.files.keys();
    std::vector<std::exception_ptr> failures(size_t(names.size()));
    ParallelWork::forEach(names.size(), [&](qsizetype i) {
        try {
            Cancellation::checkCancelled();
            staging.writeVerified(names[i], package.files.value(names[i]), package.digests.value(names[i]));
        } catch (...) {
            failures[size_t(i)] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    Cancellation::checkCancelled();
    staging.publish(move);
    return destination;
}

Destination resolved(const QUrl& destination, const MountTable::Table& whenChosen)
{
    if (!destination.isLocalFile())
        return {destination, std::nullopt};
    const QString path = destination.toLocalFile();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || slash == path.size() - 1)
        return {destination, std::nullopt};
    const ChosenFolder::Resolved folder = ChosenFolder::resolve(slash == 0 ? QStringLiteral("/") : path.left(slash), whenChosen);
    return {QUrl::fromLocalFile(QDir(folder.path).filePath(path.mid(slash + 1))),
            folder.medium.isEmpty() ? std::nullopt : std::optional<QString>(folder.medium)};
}

} // namespace ExportPipeline

namespace UnfinishedPackages {

void setRecordFolder(std::optional<QString> folder) { FolderPublication::setRecordFolder(std::move(folder)); }

std::optional<QString> recordFolder() { return FolderPublication::recordFolder(); }

FolderPublication::Clearing clearLeftovers()
{
    manifestsSealPackages();
    return FolderPublication::clear(FolderPublication::records());
}

QString clearedMessage(const QStringList& destinations)
{
    if (destinations.size() == 1)
        return QStringLiteral("The production package \u201C%1\u201D was not finished when its export or publication "
                              "ended, and nothing of it is left there. Export or publish it again.")
            .arg(destinations.first());
    return QStringLiteral("These production packages were not finished when their exports or publications ended, and "
                          "nothing of them is left there. Export or publish them again:\n")
        + destinations.join(QLatin1Char('\n'));
}

QString clearingMessage(const FolderPublication::Clearing& clearing)
{
    QStringList sentences;
    if (!clearing.cleared.isEmpty())
        sentences.append(clearedMessage(clearing.cleared));
    if (!clearing.left.isEmpty())
        // What stays is what could not be proven the write's own by its content: a file put
        // there since, one changed since, or one of an earlier version whose seals do not hold.
        sentences.append(QStringLiteral("A production package was not finished when its export or publication ended, and "
                                        "its folder holds files that could not be shown to be the ones the export "
                                        "wrote, so the folder was left as it is with those files. Remove what is left "
                                        "of the package yourself once you have kept what you need:\n")
                         + clearing.left.join(QLatin1Char('\n')));
    if (!clearing.ignored.isEmpty())
        sentences.append(QStringLiteral("A record of an unfinished export does not match this program's own records, so "
                                        "nothing it names was touched. It was kept beside them with the ending "
                                        "\u201C.ignored\u201D:\n")
                         + clearing.ignored.join(QLatin1Char('\n')));
    return sentences.join(QStringLiteral("\n\n"));
}

void clearAtStart(std::function<void(const QString& message)> tell)
{
    manifestsSealPackages();
    const std::optional<QString> folder = recordFolder();
    if (!folder)
        return;
    MediaWork::start(*folder, [folder = *folder, tell = std::move(tell)] {
        // One task per medium, so that a silent one holds only its own records.
        QHash<QString, QList<FolderPublication::Record>> byMedium;
        QStringList media;
        for (const FolderPublication::Record& record : FolderPublication::records()) {
            const QString medium = MountTable::holding(FolderPublication::parentOf(record)).point;
            if (!byMedium.contains(medium))
                media.append(medium);
            byMedium[medium].append(record);
        }
        for (const QString& medium : media) {
            const QList<FolderPublication::Record> records = byMedium.value(medium);
            MediaWork::start(FolderPublication::parentOf(records.first()), [records, tell] {
                const QString message = clearingMessage(FolderPublication::clear(records));
                if (!message.isEmpty())
                    MediaWork::report([tell, message] { tell(message); });
            });
        }
    });
}

} // namespace UnfinishedPackages
