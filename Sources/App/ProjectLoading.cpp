#include "ProjectLoading.h"

#include "Document/ProjectValidation.h"
#include "Document/StitchDocument.h"
#include "Generators/ImageDigitizer.h"

namespace ProjectLoading {

ProjectFile decodeValidated(const QByteArray& bytes)
{
    QByteArray own = bytes;
    ProjectFile project = ProjectFile::decode(std::move(own));
    ProjectValidation::validate(project);
    return project;
}

void apply(StitchDocument& document, const ProjectFile& project, bool restoreHistory)
{
    document.setName(project.name);
    document.setShapes(project.shapes);
    document.setImageData(project.imageData);
    document.setSourceName(project.sourceName);
    document.setOptions(project.options);
    document.sourceBounds = project.sourceBounds;
    document.setMachineSettings(project.machineSettings.value_or(MachineSettings()));
    document.setRawStitches(project.importedStitches);
    document.setRawThreadColors(project.importedStitches ? project.threadColors.value_or(QStringList()) : QStringList());
    document.setRetainedArtwork(project.retainedArtwork);
    document.setRetainedStitchEdits(project.retainedStitchEdits);
    document.setExportPolicy(project.exportPolicy.value_or(ExportPolicy::documentDefault()));
    document.setProductionJob(project.productionJob.value_or(ProductionJob()));
    if (restoreHistory) {
        document.setRevisions(project.revisions.value_or(QList<ProjectRevision>()));
        document.setAiTasks(project.aiTasks.value_or(QList<VantorAITaskRecord>()));
    }
    document.setSelectedIDs({});
    document.setSelectedNode(std::nullopt);
    document.setSelectedStitch(std::nullopt);
    QImage preview;
    if (project.imageData) {
        try {
            preview = ImageDigitizer::croppedPreview(*project.imageData, project.options);
        } catch (...) {
            // A stored image that cannot be previewed leaves the preview empty.
        }
    }
    document.setSourcePreview(preview);
    document.regenerate();
}

} // namespace ProjectLoading
