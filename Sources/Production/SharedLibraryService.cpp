#include "SharedLibrary.h"

#include "Document/ProjectFileAccess.h"
#include "Document/ProjectValidation.h"
#include "Platform/Core/MountTable.h"
#include "Platform/Files/FileDescriptor.h"
#include "Platform/Files/MediumLoss.h"
#include "Platform/Json/TextCodec.h"
#include "Production/PackageAssembly.h"
#include "Production/PackageWriter.h"
#include "Production/SharedLibraryDetail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SharedLibraryService {

namespace {

[[noreturn]] void refuseRequest(const char* sentence) { throw Failure::invalid(QString::fromUtf8(sentence)); }

const char* const integrityFailed = "The approved revision failed its content integrity check.";

} // namespace

MachineSettings effectiveSettings(const ProjectFile& project) { return project.machineSettings.value_or(MachineSettings{}); }

ExportPolicy effectivePolicy(const ProjectFile& project)
{
    return project.exportPolicy.value_or(ExportPolicy::documentDefault());
}

QStringList effectivePalette(const ProjectFile& project) { return project.threadColors.value_or(QStringList()); }

namespace Detail {

void throwFolderFailure(int error, const char* operation, const QString& library, const QString& mountPoint)
{
    // A stick whose driver went answers with the end of its connection: it is not connected.
    if (MediumLoss::isGone(error, library, mountPoint))
        throw MountTable::MediumGoneError(library);
    throw FileSystemError(error, QString::fromLatin1(operation), library);
}

QString checkedFolder(const QUrl& folder, const QString& mountPoint)
{
    if (!folder.isLocalFile())
        refuseRequest("Choose a local or mounted shared folder.");
    const QString cleaned = QDir::cleanPath(QDir(folder.toLocalFile()).absolutePath());
    const QString canonical = QFileInfo(cleaned).canonicalFilePath();
    const QString resolved = canonical.isEmpty() ? cleaned : canonical;
    // A stick that was pulled leaves its bare mount point, an empty folder on the internal
    // disk, where the library was: it is named as gone rather than read as an empty library
    // or written into.
    MountTable::requireMedium(resolved, mountPoint);
    struct stat status {};
    if (::stat(QFile::encodeName(resolved).constData(), &status) != 0)
        throwFolderFailure(errno, "opened", resolved, mountPoint);
    if (!S_ISDIR(status.st_mode))
        refuseRequest("The selected library is not an accessible folder.");
    return resolved;
}

QString libraryMedium(const QString& library, const std::optional<QString>& mountPoint, bool holdsPackages,
                      const QStringList& mediaElsewhere)
{
    const QString now = MountTable::holding(library).point;
    if (!mountPoint)
        return now;
    if (!mountPoint->isEmpty())
        return *mountPoint;
    // A folder remembered by an earlier version carries no record of its medium, and one chosen
    // on a stick that has been pulled since is now the stick's bare mount point: an empty folder
    // on the disk beneath, where a package written would hide under the stick once it is back.
    // Recording the medium the folder lies on now could record that bare folder. So the medium
    // is learned only from what the folder shows of being the library:
    // - a folder that is itself where a medium is mounted lies on that medium (a bare mount
    //   point is never a mount point itself);
    // - a folder that holds package folders lies on the medium that holds it now (a stick's bare
    //   mount point holds nothing);
    // - a folder that is neither tells nothing: the scan and the publication say so (it may be
    //   a stick that is not connected), and nothing is published into it until the user
    //   chooses it again, which records its medium.
    // A medium learned so holds the write that follows as a recorded one does. Nothing learned
    // is stored: a bare mount point holding packages (written there by a version that did not
    // check) would otherwise be stored as the library's medium for good. For the same reason
    // packages prove nothing in a folder where a medium is mounted at other times and none is
    // now (a mount point of fstab, a removable medium's folder, the medium recorded for
    // another library): the previous version may have put them on the bare mount point while
    // the stick was out.
    if (now.isEmpty() || now == library)
        return now;
    if (holdsPackages && !MountTable::beneathAnAbsentMedium(library, mediaElsewhere))
        return now;
    throw UnknownMediumError(library, holdsPackages);
}

void reportFoundOn(const std::optional<QString>& mountPoint, const QString& medium, QString* foundOn)
{
    if (!foundOn || !mountPoint || !mountPoint->isEmpty() || medium.isEmpty())
        return;
    // A stick's bare mount point, where packages may have been put while it was out, lies on
    // the disk of the root folder or of the home folder: that is never recorded.
    if (medium == MountTable::holding(QStringLiteral("/")).point || medium == MountTable::holding(QDir::homePath()).point)
        return;
    *foundOn = medium;
}

ProjectFile frozenProject(const ProjectRevision& revision)
{
    if (!revision.approvedBy || revision.approvedBy->trimmed().isEmpty())
        refuseRequest("Publish an approved project revision. Save an approved version in Project versions first.");
    if (revision.projectData.size() > maximumPackageFileBytes)
        refuseRequest(integrityFailed);
    if (TextCodec::sha256Hex(revision.projectData) != revision.contentHash)
        refuseRequest(integrityFailed);
    ProjectFile project = ProjectFile::decode(revision.projectData);
    ProjectValidation::validate(project);
    if (!project.importedStitches || project.importedStitches->isEmpty())
        refuseRequest("This approval has no frozen stitch plan. Create a new approved version with the current app before "
               "publishing it.");
    return project;
}

} // namespace Detail

UnknownMediumError::UnknownMediumError(const QString& folder, bool holdsPackages)
    : UserFacingError(
          (holdsPackages
               ? QStringLiteral("Which disk or share \u201C%1\u201D is on was not recorded when it was chosen with an earlier "
                                "version, and a disk is mounted at that folder at other times: the packages in it may have "
                                "been put on the disk beneath while that disk was out. Connect the disk and press Refresh, "
                                "or choose the folder again to publish into it.")
               : QStringLiteral("\u201C%1\u201D holds no production packages, and which disk or share it is on was "
                                "not recorded when it was chosen with an earlier version: it may be on a disk that is "
                                "not connected. Connect the disk and press Refresh, or choose the folder again to "
                                "publish into it."))
              .arg(folder))
{
}

bool isUnavailable(const std::exception& failure)
{
    if (dynamic_cast<const MountTable::MediumGoneError*>(&failure) || dynamic_cast<const UnknownMediumError*>(&failure))
        return true;
    const auto* publication = dynamic_cast<const FolderPublicationError*>(&failure);
    return publication && publication->kind() == FolderPublicationError::Kind::notConnected;
}

ExportAssessment review(const ProjectRevision& revision)
{
    const ProjectFile project = Detail::frozenProject(revision);
    ExportAssessment assessment =
        ExportPipeline::review(project.name, project.importedStitches->toList(), effectiveSettings(project), effectivePolicy(project));
    if (assessment.analysis.stitchCount >= 1
        && !ExportPipeline::paletteCovers(effectivePalette(project), ExportPipeline::threadBlockCount(assessment)))
        throw ExportPipeline::Failure::incompletePalette();
    return assessment;
}

QUrl publish(const ProjectRevision& revision, const QUrl& folder, const QSet<QString>& acknowledgedWarningIDs,
             const std::optional<QString>& mountPoint, const QStringList& mediaElsewhere, QString* foundOn)
{
    const QString library = Detail::checkedFolder(folder, mountPoint.value_or(QString()));
    bool holdsPackages = false;
    if (mountPoint && mountPoint->isEmpty()) {
        const FileDescriptor fd(::open(QFile::encodeName(library).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.fd < 0)
            Detail::throwFolderFailure(errno, "listed", library, mountPoint.value_or(QString()));
        const QList<QByteArray> names = Detail::visibleNames(fd.fd, library);
        holdsPackages = std::any_of(names.cbegin(), names.cend(), Detail::isPackageName);
    }
    const QString medium = Detail::libraryMedium(library, mountPoint, holdsPackages, mediaElsewhere);
    Detail::reportFoundOn(mountPoint, medium, foundOn);
    const ProjectFile project = Detail::frozenProject(revision);
    ExportPipeline::PreparedExport prepared = ExportPipeline::prepare(
        project.name, project.importedStitches->toList(), effectiveSettings(project), effectivePolicy(project), effectivePalette(project),
        revision.projectData, acknowledgedWarningIDs, project.productionJob);

    const auto manifestBytes = prepared.files.constFind(ExportPipeline::manifestFileName);
    if (manifestBytes == prepared.files.cend())
        throw ExportPipeline::Failure::changedPackage();
    ExportPipeline::Manifest manifest = ExportPipeline::Manifest::decode(*manifestBytes);

    SharedApprovalRecord approval;
    approval.projectRevisionID = revision.id;
    approval.projectContentHash = revision.contentHash;
    approval.title = revision.title;
    approval.approvedBy = revision.approvedBy->trimmed();
    approval.approvedAt = revision.createdAt;
    approval.publishedAt = PackageDate::wholeSeconds(Timestamp::now());

    // The package's files keep the digests their assembly computed; the approval record and the
    // manifest that now seals it are hashed here, and every digest goes with the files to the
    // write, which hashes nothing again.
    prepared.files.remove(ExportPipeline::manifestFileName);
    prepared.digests.remove(ExportPipeline::manifestFileName);
    prepared.files.insert(approvalFileName, approval.encoded());
    prepared.digests.remove(approvalFileName);
    manifest.files.clear();
    for (auto it = prepared.files.cbegin(); it != prepared.files.cend(); ++it) {
        const QString digest = prepared.digests.value(it.key());
        manifest.files.append(digest.isEmpty() ? ExportPipeline::Manifest::FileDigest::of(it.key(), it.value())
                                               : ExportPipeline::Manifest::FileDigest{it.key(), digest, it.value().size()});
        prepared.digests.insert(it.key(), manifest.files.last().sha256);
    }
    const QByteArray sealed = manifest.encoded();
    prepared.digests.insert(ExportPipeline::manifestFileName, TextCodec::sha256Hex(sealed));
    prepared.files.insert(ExportPipeline::manifestFileName, sealed);

    // A library package is named by its revision. What a publication of it that ended left
    // under that name is cleared by the write itself, through the staging folder that ended
    // publication left beside it; a claim that a running publication holds stays, and this one
    // is refused with `destinationExists`: the revision is in the library, or about to be.
    // Preparing a large design takes seconds: the write checks again that the folder still lies
    // on its medium where it starts, so a stick pulled meanwhile receives nothing.
    const QString destination = QDir(library).filePath(revision.contentHash + QStringLiteral(".corvelloexport"));
    return ExportPipeline::writePackage(prepared, QUrl::fromLocalFile(destination), StagingFolder::Move::exclusiveRename,
                                        medium.isEmpty() ? std::nullopt : std::optional<QString>(medium));
}

} // namespace SharedLibraryService
