#include "ValidatedExport.h"

#include "Document/ProjectFile.h"
#include "Document/SharedProjectText.h"
#include "Document/StitchDocument.h"
#include "Platform/Core/MountTable.h"
#include "Production/PackageWriter.h"
#include "Production/ProductionTask.h"

namespace ValidatedExport {

namespace {

CancellationToken performExport(StitchDocument& document, std::optional<ExportAssessment> reviewed,
                                const QSet<QString>& acknowledgedWarningIDs, std::shared_ptr<FilePanel> panel,
                                QObject* context, ExportCompletion done)
{
    CancellationToken token;
    auto fail = [&done](QString message) { done(ExportOutcome{false, std::move(message), std::nullopt}); };
    if (document.isGenerating() || document.generationError()) {
        fail(document.generationError().value_or(QStringLiteral("Wait for stitch generation to finish.")));
        return token;
    }
    // The package content is fixed here, from values, before any panel opens. The project's
    // text is formatted on the worker, from what the design's draft and saves keep: only what
    // changed since is formatted again, and the window's thread formats none of it.
    const QString name = document.name();
    const QString besideFile = document.fileURL().value_or(QString());
    std::function<ExportPipeline::PreparedExport()> assemble =
        [name, stitches = document.stitches(), settings = document.machineSettings(), policy = document.exportPolicy(),
         colors = document.threadPalette(), project = document.projectFile(true), text = document.projectText(),
         acknowledgedWarningIDs, job = document.productionJob(), reviewed = std::move(reviewed)]() {
            const QByteArray projectData = text->pieces(project).joined();
            if (reviewed)
                return ExportPipeline::prepare(name, *reviewed, settings, policy, colors, projectData, acknowledgedWarningIDs, job);
            return ExportPipeline::prepare(name, stitches.toList(), settings, policy, colors, projectData,
                                           acknowledgedWarningIDs, job);
        };
    ProductionTask::run<ExportPipeline::PreparedExport>(
        context, token, std::move(assemble),
        [context, token, name, besideFile, panel, done](ProductionTask::Result<ExportPipeline::PreparedExport> prepared) {
            if (!prepared.value || token.isCancelled()) {
                done(ExportOutcome{false, prepared.errorMessage, std::nullopt});
                return;
            }
            const std::optional<QUrl> destination = panel->chooseSaveDestination(
                SavePanelRequest{QStringLiteral("Export production package"),
                                 ExportPipeline::proposedFileName(name, QStringLiteral(".corvelloexport")), {}, true, besideFile});
            if (!destination || token.isCancelled()) {
                done(ExportOutcome{});
                return;
            }
            // Which medium the chosen folder leads to is taken from the mounts as they were while
            // it was chosen, asking no medium; its links are followed once, where the write
            // starts, and the folder they lead to must still lie on that medium: a stick pulled
            // in between receives nothing, and neither does the disk beneath it.
            std::function<QUrl()> write = [package = std::move(*prepared.value), url = *destination,
                                           whenChosen = panel->mountsWhenChosen()]() {
                const ExportPipeline::Destination target = ExportPipeline::resolved(url, whenChosen);
                ExportPipeline::writePackage(package, target.url, StagingFolder::Move::exclusiveRename, target.medium);
                return url;
            };
            ProductionTask::writeOnMedium<QUrl>(destination->toLocalFile(), {name, destination->toLocalFile()}, context, token,
                                                std::move(write), [done](ProductionTask::Result<QUrl> written) {
                done(ExportOutcome{written.value.has_value(), written.errorMessage, written.value});
            });
        });
    return token;
}

} // namespace

CancellationToken perform(StitchDocument& document, const QSet<QString>& acknowledgedWarningIDs,
                          std::shared_ptr<FilePanel> panel, QObject* context, ExportCompletion done)
{
    return performExport(document, std::nullopt, acknowledgedWarningIDs, std::move(panel), context, std::move(done));
}

CancellationToken perform(StitchDocument& document, const ExportAssessment& reviewed,
                          const QSet<QString>& acknowledgedWarningIDs, std::shared_ptr<FilePanel> panel, QObject* context,
                          ExportCompletion done)
{
    return performExport(document, reviewed, acknowledgedWarningIDs, std::move(panel), context, std::move(done));
}

} // namespace ValidatedExport
