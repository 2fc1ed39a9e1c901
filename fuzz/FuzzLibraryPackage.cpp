// Library inspection: a package folder made of the input's files is verified as the
// library scan verifies it. The files are sealed first (the manifest lists their true
// digests, the folder and the approval name the project's hash), so the fuzzer reaches
// the approval, the project and the stitch plan behind the checksums, as a person who
// edits a package by hand and seals it again would.
#include "FuzzContainer.h"
#include "FuzzSupport.h"

#include "Platform/Json/TextCodec.h"
#include "Production/PackageAssembly.h"
#include "Production/SharedLibrary.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QStringList& packageNames()
{
    static const QStringList names{ExportPipeline::manifestFileName,       ExportPipeline::projectFileName,
                                   ExportPipeline::dstFileName,            ExportPipeline::threadGuideFileName,
                                   ExportPipeline::operatorReportFileName, SharedLibraryService::approvalFileName};
    return names;
}

void seal(QMap<QString, QByteArray>& files)
{
    const QString revision = TextCodec::sha256Hex(files.value(ExportPipeline::projectFileName));
    FuzzSupport::refusalsAllowed([&] {
        SharedApprovalRecord approval = SharedApprovalRecord::decode(files.value(SharedLibraryService::approvalFileName));
        approval.projectContentHash = revision;
        files.insert(SharedLibraryService::approvalFileName, approval.encoded());
    });
    FuzzSupport::refusalsAllowed([&] {
        ExportPipeline::Manifest manifest = ExportPipeline::Manifest::decode(files.value(ExportPipeline::manifestFileName));
        manifest.revisionID = revision;
        for (ExportPipeline::Manifest::FileDigest& f : manifest.files)
            if (files.contains(f.name) && f.name != ExportPipeline::manifestFileName)
                f = ExportPipeline::Manifest::FileDigest::of(f.name, files.value(f.name));
        files.insert(ExportPipeline::manifestFileName, manifest.encoded());
    });
}

} // namespace

FUZZ_INITIALISE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static QTemporaryDir library;
    QMap<QString, QByteArray> files = FuzzContainer::read(FuzzSupport::bytes(data + 1, size - 1), packageNames());
    const bool sealed = (data[0] & 1) == 0;
    if (sealed)
        seal(files);
    const QString folder = library.filePath(TextCodec::sha256Hex(files.value(ExportPipeline::projectFileName))
                                            + QStringLiteral(".corvelloexport"));
    QDir().mkpath(folder);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QFile file(folder + QLatin1Char('/') + it.key());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(it.value());
    }
    FuzzSupport::refusalsAllowed([&] {
        const auto [entry, project] = SharedLibraryService::inspect(QUrl::fromLocalFile(folder));
        FUZZ_CHECK(project == files.value(ExportPipeline::projectFileName));
        FUZZ_CHECK(!entry.approval.approvedBy.trimmed().isEmpty());
    });
    QDir(folder).removeRecursively();
    return 0;
}
