#include "SharedLibrary.h"

#include "Document/ProjectFileAccess.h"
#include "Document/ProjectValidation.h"
#include "Engine/DST.h"
#include "Platform/Json/ParseBuffer.h"
#include "Platform/Json/TextCodec.h"
#include "Production/PackageAssembly.h"
#include "Production/PackageWriter.h"
#include "Production/ProductionTask.h"
#include "Production/SharedLibraryDetail.h"
#include "Platform/Files/FileDescriptor.h"
#include "Platform/Files/LocalFileName.h"
#include "Platform/Threads/ParallelWork.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SharedLibraryService {

namespace {

constexpr qint64 readBlockBytes = qint64(4) << 20;

// The largest size each package file can have, from what it holds: the approval record is a
// few hundred bytes of names, an identifier, a digest and two dates (its free texts, the
// revision title and the approver, get 64 KiB); a DST holds at most the production limit
// of 2,000,000 three-byte records after its 512-byte header; the project is a project file
// of at most 128 MiB; the two text files only print what the project holds. A manifest
// that gives a file more is refused before anything of it is read or parsed.
qint64 maximumEntryBytes(const QString& name)
{
    if (name == approvalFileName)
        return maximumApprovalBytes;
    if (name == ExportPipeline::dstFileName)
        return 512 + 3 * 2'000'000;
    return maximumPackageFileBytes;
}

[[noreturn]] void refuse(const QString& sentence) { throw Failure::invalid(sentence); }
[[noreturn]] void refuse(const char* sentence) { refuse(QString::fromUtf8(sentence)); }

const char* const unsupported = "This folder is not a supported approved production package.";
const char* const unfinishedPackage = "This package is unfinished: writing it ended before all of its files were in "
                                      "place. Publish its approved revision again to replace it.";
const char* const beingPublished = "This package is being published now. Refresh the library when its publication "
                                   "has finished.";
const char* const mismatch = "The packaged DST or production settings do not match the approved project.";

QString jobSummary(const ProjectFile& project)
{
    if (!project.productionJob)
        return {};
    QStringList parts;
    for (const QString* part : {&project.productionJob->customer, &project.productionJob->jobNumber,
                                &project.productionJob->orderReference})
        if (!part->isEmpty())
            parts << *part;
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace

namespace Detail {

QList<QByteArray> visibleNames(int folderFd, const QString& path)
{
    const int listFd = ::dup(folderFd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        const int error = errno;
        if (listFd >= 0)
            ::close(listFd);
        throw FileSystemError(error, QStringLiteral("listed"), path);
    }
    ::rewinddir(dir);
    QList<QByteArray> names;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            names << QByteArray(entry->d_name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        throw FileSystemError(error, QStringLiteral("listed"), path);
    return names;
}

// Its letters are ASCII, so no other byte lower-cases into one of them.
bool isPackageName(const QByteArray& name)
{
    const qsizetype dot = name.lastIndexOf('.');
    return dot > 0 && name.mid(dot + 1).toLower() == "corvelloexport";
}

QByteArray readRegularFile(int folderFd, const QString& name, qint64 maximumBytes)
{
    const FileDescriptor file(::openat(folderFd, QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd < 0)
        refuse(QStringLiteral("The package entry is unavailable or is a symbolic link: ") + name);
    struct stat status {};
    if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 || status.st_size > maximumBytes)
        refuse(QStringLiteral("A package entry is not a regular file or exceeds its supported size: ") + name);
    // Cancellation is polled every 4 MiB of a large file.
    ParseBuffer::ReadResult read = ParseBuffer::readToEnd(file.fd, status.st_size, maximumBytes, readBlockBytes,
                                                          [] { Cancellation::checkCancelled(); });
    if (read.error != 0)
        refuse("A package file could not be read completely.");
    if (read.overCap)
        refuse("A package file grew while being read. Refresh and try again.");
    if (read.bytes.size() != status.st_size)
        refuse("A package file changed while it was being read. Refresh and try again.");
    return std::move(read.bytes);
}

std::pair<SharedLibraryEntry, QByteArray> inspect(const QByteArray& package, JsonParser& parser)
{
    const QString shownPath = LocalFileName::shown(package);
    struct stat status {};
    if (::lstat(package.constData(), &status) != 0)
        throw FileSystemError(errno, QStringLiteral("examined"), shownPath);
    if (!S_ISDIR(status.st_mode))
        refuse("Production packages must be real folders, not symbolic links.");

    // The folder is opened once and every file is read relative to it, so a package that is
    // swapped or renamed while it is verified cannot mix the files of two packages.
    const FileDescriptor folder(::open(package.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd < 0)
        refuse("The package folder is unavailable or is a symbolic link.");
    // A write that ended before the package was whole leaves it marked, or empty where it
    // only claimed the name; it is named so, not by the first file it lacks. One that a running
    // write holds is being published now.
    switch (FolderPublication::stateOf(folder.fd)) {
    case FolderPublication::State::unfinished:
        refuse(unfinishedPackage);
    case FolderPublication::State::beingWritten:
        refuse(beingPublished);
    case FolderPublication::State::other:
        break;
    }

    const ExportPipeline::Manifest manifest = ExportPipeline::Manifest::decode(
        Detail::readRegularFile(folder.fd, ExportPipeline::manifestFileName, maximumManifestBytes));
    static const QRegularExpression revisionPattern(QStringLiteral("^[0-9a-f]{64}$"));
    const QSet<QString> listedNames{ExportPipeline::dstFileName, ExportPipeline::projectFileName,
                                    ExportPipeline::threadGuideFileName, ExportPipeline::operatorReportFileName,
                                    approvalFileName};
    QSet<QString> names;
    for (const ExportPipeline::Manifest::FileDigest& f : manifest.files)
        names.insert(f.name);
    const QByteArray folderName = package.mid(package.lastIndexOf('/') + 1);
    if (manifest.formatVersion != 1 || manifest.files.size() != 5 || names != listedNames
        || !revisionPattern.match(manifest.revisionID).hasMatch()
        || folderName != (manifest.revisionID + QStringLiteral(".corvelloexport")).toUtf8())
        refuse(unsupported);

    QSet<QByteArray> expected{ExportPipeline::manifestFileName.toUtf8()};
    for (const QString& name : listedNames)
        expected.insert(name.toUtf8());
    const QList<QByteArray> present = visibleNames(folder.fd, shownPath);
    if (QSet<QByteArray>(present.cbegin(), present.cend()) != expected || present.size() != expected.size())
        refuse("The package contains unexpected or missing files.");

    // The declared sizes are judged as a whole before any file is opened: a package too
    // large overall is refused as such, not for whichever entry the reading reaches first.
    qint64 total = 0;
    for (const ExportPipeline::Manifest::FileDigest& f : manifest.files) {
        if (f.bytes < 0 || f.bytes > maximumPackageFileBytes)
            refuse("The package manifest contains an invalid file entry.");
        total += f.bytes;
        if (total > maximumPackageBytes)
            refuse("The package exceeds the supported 192 MB size.");
    }

    QHash<QString, QByteArray> files;
    QString projectDigest;
    for (const ExportPipeline::Manifest::FileDigest& f : manifest.files) {
        Cancellation::checkCancelled();
        const QByteArray bytes = Detail::readRegularFile(folder.fd, f.name, std::min<qint64>(f.bytes, maximumEntryBytes(f.name)));
        Cancellation::checkCancelled();
        const QString digest = TextCodec::sha256Hex(bytes);
        if (bytes.size() != f.bytes || digest != f.sha256)
            refuse(QStringLiteral("Checksum verification failed for ") + f.name
                   + QStringLiteral(". The package was changed or is still syncing."));
        if (f.name == ExportPipeline::projectFileName)
            projectDigest = digest;
        files.insert(f.name, bytes);
    }

    // Approvals are not signed: anyone who can write to the library can write an approval.
    // What is checked is that it names the exact project bytes the manifest seals and a
    // non-empty approver.
    const SharedApprovalRecord approval = SharedApprovalRecord::decode(files.value(approvalFileName));
    const QByteArray projectData = files.value(ExportPipeline::projectFileName);
    if (approval.formatVersion != 1 || approval.projectContentHash != manifest.revisionID
        || projectDigest != manifest.revisionID || approval.approvedBy.trimmed().isEmpty())
        refuse("The approval does not match the packaged project revision.");

    Cancellation::checkCancelled();
    const ProjectFile project = ProjectFile::decode(QByteArray(projectData), parser); // shared, not copied
    Cancellation::checkCancelled();
    ProjectValidation::validate(project);
    if (!project.importedStitches || project.importedStitches->isEmpty())
        refuse("The shared approval is missing its frozen stitch plan.");
    if (project.name != manifest.designName || effectiveSettings(project) != manifest.machineSettings
        || !(effectivePolicy(project) == manifest.exportPolicy))
        refuse(mismatch);
    Cancellation::checkCancelled();
    const QList<StitchPoint> frozen = project.importedStitches->toList();
    if (EmbroideryEngine::encodeDST(frozen, project.name) != files.value(ExportPipeline::dstFileName))
        refuse(mismatch);
    Cancellation::checkCancelled();

    const ExportAssessment reviewed =
        ExportPipeline::review(project.name, frozen, manifest.machineSettings, manifest.exportPolicy);
    const QSet<QString> acknowledged(manifest.acknowledgedWarnings.cbegin(), manifest.acknowledgedWarnings.cend());
    if (!reviewed.canExport() || !acknowledged.contains(reviewed.requiredAcknowledgments()))
        refuse("The approved package does not pass production validation or is missing warning acknowledgments.");

    SharedLibraryEntry entry;
    // The name is the revision's digest and the extension, so the path is text that names it.
    entry.packageURL = QUrl::fromLocalFile(QFile::decodeName(package));
    entry.designName = project.name;
    entry.jobSummary = jobSummary(project);
    entry.approval = approval;
    entry.stitchCount = reviewed.analysis.stitchCount;
    if (const std::optional<Bounds2D>& sewn = reviewed.analysis.sewnBounds) {
        entry.widthMM = sewn->width();
        entry.heightMM = sewn->height();
    }
    return {entry, projectData};
}

} // namespace Detail

std::pair<SharedLibraryEntry, QByteArray> inspect(const QUrl& package)
{
    JsonParser parser;
    return Detail::inspect(QFile::encodeName(QDir::cleanPath(package.toLocalFile())), parser);
}

SharedLibraryScan scan(const QUrl& folder, const std::optional<QString>& mountPoint, const ScanProgress& progress,
                       const QStringList& mediaElsewhere, QString* foundOn)
{
    const QString library = Detail::checkedFolder(folder, mountPoint.value_or(QString()));
    const QByteArray libraryBytes = QFile::encodeName(library);
    QList<QByteArray> names;
    {
        const FileDescriptor fd(::open(libraryBytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.fd < 0)
            Detail::throwFolderFailure(errno, "listed", library, mountPoint.value_or(QString()));
        for (const QByteArray& name : Detail::visibleNames(fd.fd, library))
            if (Detail::isPackageName(name))
                names << name;
    }
    Detail::reportFoundOn(mountPoint, Detail::libraryMedium(library, mountPoint, !names.isEmpty(), mediaElsewhere), foundOn);
    // In the order of the names' bytes, which is their text's order where they are UTF-8.
    std::stable_sort(names.begin(), names.end());

    SharedLibraryScan result;
    result.truncated = names.size() > maximumScannedPackages;
    if (result.truncated)
        names.resize(maximumScannedPackages);
    if (progress)
        progress(0, names.size());

    // Packages are verified independently, so they are verified at once, as many as there
    // are cores; each outcome keeps its package's place, so the result is the one a scan in
    // name order gives. Every worker polls the scan's own cancellation.
    struct Outcome {
        std::optional<SharedLibraryEntry> entry;
        QString reason;
    };
    std::vector<Outcome> outcomes(size_t(names.size()));
    std::atomic<qsizetype> next = 0;
    std::atomic<qsizetype> examined = 0;
    std::atomic_bool cancelled = false;
    const QList<QByteArray>& listed = names;
    // One call per worker, each taking the next package until none is left: a worker keeps
    // its parser's buffers from one package to the next. When fewer threads can be had,
    // the first worker to run does the rest and the later ones find nothing left.
    const qsizetype workers = std::clamp<qsizetype>(ParallelWork::threadCount(), 1, std::max<qsizetype>(1, names.size()));
    ParallelWork::forEach(workers, [&](qsizetype) {
        JsonParser parser; // the worker's packages are parsed into the buffers of the one before
        for (qsizetype i = next++; i < listed.size() && !cancelled; i = next++) {
            try {
                Cancellation::checkCancelled();
                outcomes[size_t(i)].entry = Detail::inspect(libraryBytes + '/' + listed[i], parser).first;
            } catch (const CancellationError&) {
                cancelled = true;
            } catch (const std::exception& error) {
                outcomes[size_t(i)].reason = ProductionTask::description(error);
            }
            if (progress && !cancelled)
                progress(++examined, listed.size());
        }
    });
    if (cancelled)
        throw CancellationError();

    for (qsizetype i = 0; i < names.size(); ++i) {
        Outcome& o = outcomes[size_t(i)];
        if (o.entry)
            result.entries.append(std::move(*o.entry));
        else
            result.rejected.append(SharedLibraryScan::Rejected{LocalFileName::shown(names[i]), std::move(o.reason)});
    }
    std::stable_sort(result.entries.begin(), result.entries.end(), [](const SharedLibraryEntry& a, const SharedLibraryEntry& b) {
        return b.approval.publishedAt < a.approval.publishedAt;
    });
    return result;
}

} // namespace SharedLibraryService
