#include "SharedLibrary.h"

#include "Document/ProjectFileAccess.h"
#include "Document/ProjectValidation.h"
#include "Engine/DST.h"
#include "Platform/TextCodec.h"
#include "Production/PackageAssembly.h"
#include "Production/ProductionTask.h"
#include "Production/SharedLibraryDetail.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SharedLibraryService {

namespace {

constexpr qint64 readBufferBytes = 65536;

[[noreturn]] void refuse(const QString& sentence) { throw Failure::invalid(sentence); }
[[noreturn]] void refuse(const char* sentence) { refuse(QString::fromUtf8(sentence)); }

const char* const unsupported = "This folder is not a supported approved production package.";
const char* const mismatch = "The packaged DST or production settings do not match the approved project.";

struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The names in the open folder, those beginning with "." left out.
QStringList visibleNames(int folderFd, const QString& path)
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
    QStringList names;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            names << QFile::decodeName(entry->d_name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        throw FileSystemError(error, QStringLiteral("listed"), path);
    return names;
}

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

bool byteOrderLess(const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); }

} // namespace

namespace Detail {

QByteArray readRegularFile(int folderFd, const QString& name, qint64 maximumBytes)
{
    const Descriptor file(::openat(folderFd, QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd < 0)
        refuse(QStringLiteral("The package entry is unavailable or is a symbolic link: ") + name);
    struct stat status {};
    if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 || status.st_size > maximumBytes)
        refuse(QStringLiteral("A package entry is not a regular file or exceeds its supported size: ") + name);
    QByteArray data;
    data.reserve(qsizetype(status.st_size) + 1);
    char buffer[readBufferBytes];
    for (;;) {
        const qint64 request = std::min<qint64>(readBufferBytes, maximumBytes + 1 - data.size());
        const ssize_t got = ::read(file.fd, buffer, size_t(request));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            refuse("A package file could not be read completely.");
        }
        if (got == 0) {
            if (data.size() != status.st_size)
                refuse("A package file changed while it was being read. Refresh and try again.");
            return data;
        }
        data.append(buffer, qsizetype(got));
        if (data.size() > maximumBytes)
            refuse("A package file grew while being read. Refresh and try again.");
    }
}

} // namespace Detail

std::pair<SharedLibraryEntry, QByteArray> inspect(const QUrl& package)
{
    const QString given = package.toLocalFile();
    struct stat status {};
    if (::lstat(QFile::encodeName(given).constData(), &status) != 0)
        throw FileSystemError(errno, QStringLiteral("examined"), given);
    if (!S_ISDIR(status.st_mode))
        refuse("Production packages must be real folders, not symbolic links.");

    // The folder is opened once and every file is read relative to it, so a package that is
    // swapped or renamed while it is verified cannot mix the files of two packages.
    const QString root = QDir::cleanPath(given);
    const Descriptor folder(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd < 0)
        refuse("The package folder is unavailable or is a symbolic link.");

    const ExportPipeline::Manifest manifest = ExportPipeline::Manifest::decode(
        Detail::readRegularFile(folder.fd, ExportPipeline::manifestFileName, maximumManifestBytes));
    static const QRegularExpression revisionPattern(QStringLiteral("^[0-9a-f]{64}$"));
    const QSet<QString> listedNames{ExportPipeline::dstFileName, ExportPipeline::projectFileName,
                                    ExportPipeline::threadGuideFileName, ExportPipeline::operatorReportFileName,
                                    approvalFileName};
    QSet<QString> names;
    for (const ExportPipeline::Manifest::FileDigest& f : manifest.files)
        names.insert(f.name);
    const QString folderName = root.mid(root.lastIndexOf(QLatin1Char('/')) + 1);
    if (manifest.formatVersion != 1 || manifest.files.size() != 5 || names != listedNames
        || !revisionPattern.match(manifest.revisionID).hasMatch()
        || folderName != manifest.revisionID + QStringLiteral(".corvelloexport"))
        refuse(unsupported);

    const QStringList present = visibleNames(folder.fd, root);
    if (QSet<QString>(present.cbegin(), present.cend()) != listedNames + QSet<QString>{ExportPipeline::manifestFileName}
        || present.size() != listedNames.size() + 1)
        refuse("The package contains unexpected or missing files.");

    QHash<QString, QByteArray> files;
    QString projectDigest;
    qint64 total = 0;
    for (const ExportPipeline::Manifest::FileDigest& f : manifest.files) {
        if (f.bytes < 0 || f.bytes > maximumPackageFileBytes)
            refuse("The package manifest contains an invalid file entry.");
        total += f.bytes;
        if (total > maximumPackageBytes)
            refuse("The package exceeds the supported 192 MB size.");
        const QByteArray bytes = Detail::readRegularFile(folder.fd, f.name, f.bytes);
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

    const ProjectFile project = ProjectFile::decode(projectData);
    ProjectValidation::validate(project);
    if (!project.importedStitches || project.importedStitches->isEmpty())
        refuse("The shared approval is missing its frozen stitch plan.");
    if (project.name != manifest.designName || effectiveSettings(project) != manifest.machineSettings
        || !(effectivePolicy(project) == manifest.exportPolicy))
        refuse(mismatch);
    if (EmbroideryEngine::encodeDST(*project.importedStitches, project.name) != files.value(ExportPipeline::dstFileName))
        refuse(mismatch);

    const ExportAssessment reviewed =
        ExportPipeline::review(project.name, *project.importedStitches, manifest.machineSettings, manifest.exportPolicy);
    const QSet<QString> acknowledged(manifest.acknowledgedWarnings.cbegin(), manifest.acknowledgedWarnings.cend());
    if (!reviewed.canExport() || !acknowledged.contains(reviewed.requiredAcknowledgments()))
        refuse("The approved package does not pass production validation or is missing warning acknowledgments.");

    SharedLibraryEntry entry;
    entry.packageURL = QUrl::fromLocalFile(root);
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

SharedLibraryScan scan(const QUrl& folder)
{
    const QString library = Detail::checkedFolder(folder);
    QStringList names;
    {
        const Descriptor fd(::open(QFile::encodeName(library).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.fd < 0)
            throw FileSystemError(errno, QStringLiteral("listed"), library);
        for (const QString& name : visibleNames(fd.fd, library)) {
            const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
            if (dot > 0 && name.mid(dot + 1).toLower() == QLatin1String("corvelloexport"))
                names << name;
        }
    }
    std::stable_sort(names.begin(), names.end(), byteOrderLess);

    SharedLibraryScan result;
    result.truncated = names.size() > maximumScannedPackages;
    if (result.truncated)
        names.resize(maximumScannedPackages);
    for (const QString& name : names) {
        Cancellation::checkCancelled();
        try {
            result.entries.append(inspect(QUrl::fromLocalFile(library + QLatin1Char('/') + name)).first);
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception& error) {
            result.rejected.append(SharedLibraryScan::Rejected{name, ProductionTask::description(error)});
        }
    }
    std::stable_sort(result.entries.begin(), result.entries.end(), [](const SharedLibraryEntry& a, const SharedLibraryEntry& b) {
        return b.approval.publishedAt < a.approval.publishedAt;
    });
    return result;
}

} // namespace SharedLibraryService
