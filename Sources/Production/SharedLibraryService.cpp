#include "SharedLibrary.h"

#include "Document/ProjectFileAccess.h"
#include "Document/ProjectValidation.h"
#include "Platform/Core/MountTable.h"
#include "Platform/Json/TextCodec.h"
#include "Production/PackageAssembly.h"
#include "Production/PackageWriter.h"
#include "Production/SharedLibraryDetail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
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
        throw FileSystemError(errno, QStringLiteral("opened"), resolved);
    if (!S_ISDIR(status.st_mode))
        refuseRequest("The selected library is not an accessible folder.");
    return resolved;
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
             const QString& mountPoint)
{
    const QString library = Detail::checkedFolder(folder, mountPoint);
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

    prepared.files.remove(ExportPipeline::manifestFileName);
    prepared.files.insert(approvalFileName, approval.encoded());
    manifest.files.clear();
    for (auto it = prepared.files.cbegin(); it != prepared.files.cend(); ++it)
        manifest.files.append(ExportPipeline::Manifest::FileDigest::of(it.key(), it.value()));
    prepared.files.insert(ExportPipeline::manifestFileName, manifest.encoded());

    // A library package is named by its revision. What a publication of it that ended left
    // under that name is cleared by the write itself, through the staging folder that ended
    // publication left beside it; a claim that a running publication holds stays, and this one
    // is refused with `destinationExists`: the revision is in the library, or about to be.
    const QString destination = library + QLatin1Char('/') + revision.contentHash + QStringLiteral(".corvelloexport");
    return ExportPipeline::writePackage(prepared, QUrl::fromLocalFile(destination));
}

} // namespace SharedLibraryService
