// Revisions of the design kept inside the project, and switching a design between its
// outline form and its stitch form while the other form stays preserved.
#include "StitchDocument.h"

#include "Document/ProjectFile.h"
#include "Document/ProjectValidation.h"
#include "Generators/ImageDigitizer.h"
#include "Model/VantorError.h"
#include "Platform/Json/TextCodec.h"
#include "Engine/ExportPipeline.h"

PreservedArtwork StitchDocument::currentArtwork() const
{
    return PreservedArtwork{m_shapes.toList(), m_options, m_imageData, m_sourceName, sourceBounds};
}

void StitchDocument::showPreviewOf(const std::optional<QByteArray>& imageData, const DigitizationOptions& options)
{
    setSourcePreview(QImage());
    if (!imageData)
        return;
    try {
        setSourcePreview(ImageDigitizer::croppedPreview(*imageData, options));
    } catch (const std::exception&) {
        // The preview is only an aid: an unreadable source image leaves it empty and the
        // design stays fully usable, so there is nothing to tell the user.
    }
}

void StitchDocument::clearSelectionForSwitch()
{
    setSelectedIDs({});
    setSelectedNode(std::nullopt);
    setSelectedStitch(std::nullopt);
}

void StitchDocument::finishSwitch(EditorTool tool, CanvasMode mode)
{
    clearSelectionForSwitch();
    setTool(tool);
    setMode(mode);
    finishEdit();
    fitCanvas(false);
}

void StitchDocument::applyProject(const ProjectFile& project, bool restoreHistory)
{
    const ChangeBatch batch(this);
    setName(project.name);
    setShapes(project.shapes);
    setImageData(project.imageData);
    setSourceName(project.sourceName);
    setOptions(project.options);
    setRawStitches(project.importedStitches);
    sourceBounds = project.sourceBounds;
    setMachineSettings(project.machineSettings.value_or(MachineSettings{}));
    setRawThreadColors(project.threadColors.value_or(QStringList{}));
    setRetainedArtwork(project.retainedArtwork);
    setRetainedStitchEdits(project.retainedStitchEdits);
    setExportPolicy(project.exportPolicy.value_or(ExportPolicy::documentDefault()));
    setProductionJob(project.productionJob.value_or(ProductionJob{}));
    if (restoreHistory) {
        setRevisions(project.revisions.value_or(QList<ProjectRevision>{}));
        setAiTasks(project.aiTasks.value_or(QList<VantorAITaskRecord>{}));
    }
    clearSelectionForSwitch();
    showPreviewOf(m_imageData, m_options);
    regenerate();
}

ProjectRevision StitchDocument::recordRevision(const QString& title, const std::optional<QString>& approvedBy)
{
    const ChangeBatch batch(this);
    const QString trimmedTitle = title.trimmed();
    if (trimmedTitle.isEmpty())
        throw VantorError(QStringLiteral("Give this revision a name."));

    QByteArray data;
    if (!approvedBy) {
        data = saveData(false);
    } else {
        if (approvedBy->trimmed().isEmpty())
            throw VantorError(QStringLiteral("Enter the operator approving this revision."));
        if (m_isGenerating || m_generationError || stitchCount() == 0)
            throw VantorError(QStringLiteral("Wait for a valid stitch plan before approving a production revision."));
        if (!ExportPipeline::review(m_name, m_stitches, m_machineSettings, m_exportPolicy).canExport())
            throw VantorError(QStringLiteral("Resolve export validation errors before approving this revision."));
        data = saveData(false);
        if (!m_rawStitches) {
            // An approval freezes the exact reviewed needle commands: the revision is in
            // stitch form, with the outlines preserved beside them.
            ProjectFile frozen = ProjectFile::decode(data);
            const QStringList palette = threadPalette();
            frozen.retainedArtwork = currentArtwork();
            frozen.retainedStitchEdits =
                PreservedStitchPlan{m_stitches, palette, ProjectFingerprint::outlines(m_shapes), Timestamp::now()};
            frozen.shapes = {};
            frozen.importedStitches = m_stitches;
            frozen.threadColors = palette;
            data = frozen.encoded();
        }
    }

    qsizetype total = data.size();
    for (const ProjectRevision& r : m_revisions)
        total += r.projectData.size();
    if (total > maximumRevisionStorageBytes)
        throw VantorError(
            QStringLiteral("Revision storage has reached 96 MB. Save a separate project for additional versions."));

    ProjectRevision revision;
    revision.id = QUuid::createUuid();
    revision.title = trimmedTitle;
    revision.createdAt = Timestamp::now();
    revision.approvedBy = approvedBy;
    revision.contentHash = ProjectFingerprint::hash(data);
    revision.projectData = std::move(data);

    QList<ProjectRevision> revisions = m_revisions;
    revisions.append(revision);
    setRevisions(std::move(revisions));
    setIsDirty(true);
    return revision;
}

void StitchDocument::restoreRevision(const ProjectRevision& revision)
{
    const ChangeBatch batch(this);
    if (ProjectFingerprint::hash(revision.projectData) != revision.contentHash)
        throw VantorError(
            QStringLiteral("This revision failed its integrity check. The current project was not changed."));
    const ProjectFile project = ProjectFile::decode(revision.projectData);
    ProjectValidation::validate(project);
    recordRevision(QStringLiteral("Before restoring \u201C") + revision.title + QStringLiteral("\u201D"));
    checkpoint();
    applyProject(project, false);
    setIsDirty(true);
    setIsPlaying(false);
    regenerate();
    fitCanvas(false);
}

void StitchDocument::convertToStitchEditing()
{
    const ChangeBatch batch(this);
    if (m_rawStitches || m_stitches.isEmpty() || m_isGenerating)
        return;
    if (m_retainedStitchEdits) {
        try {
            recordRevision(QStringLiteral("Before creating a new stitch version"));
        } catch (const std::exception& error) {
            const auto* userFacing = dynamic_cast<const UserFacingError*>(&error);
            setGenerationError(userFacing ? userFacing->message() : QString::fromUtf8(error.what()));
            return;
        }
    }
    checkpoint();
    const QStringList palette = threadPalette();
    setRetainedArtwork(currentArtwork());
    setRetainedStitchEdits(
        PreservedStitchPlan{m_stitches, palette, ProjectFingerprint::outlines(m_shapes), Timestamp::now()});
    setRawThreadColors(palette);
    setRawStitches(m_stitches);
    setShapes({});
    setSelectedIDs({});
    setSelectedNode(std::nullopt);
    setTool(EditorTool::nodes);
    setMode(CanvasMode::stitches);
    finishEdit();
}

void StitchDocument::returnToOutlineEditing()
{
    const ChangeBatch batch(this);
    if (!m_rawStitches || !m_retainedArtwork)
        return;
    checkpoint();
    const PreservedArtwork artwork = *m_retainedArtwork;
    std::optional<QString> fingerprint;
    if (m_retainedStitchEdits && m_retainedStitchEdits->outlineFingerprint)
        fingerprint = m_retainedStitchEdits->outlineFingerprint;
    else
        fingerprint = ProjectFingerprint::outlines(artwork.shapes);
    setRetainedStitchEdits(PreservedStitchPlan{*m_rawStitches, m_rawThreadColors, fingerprint, Timestamp::now()});

    setShapes(artwork.shapes);
    setOptions(artwork.options);
    setImageData(artwork.imageData);
    setSourceName(artwork.sourceName);
    sourceBounds = artwork.sourceBounds;
    showPreviewOf(m_imageData, m_options);
    setRawStitches(std::nullopt);
    setRawThreadColors({});

    finishSwitch(EditorTool::select, CanvasMode::thread);
}

void StitchDocument::resumeStitchEditing()
{
    const ChangeBatch batch(this);
    if (m_rawStitches || !m_retainedStitchEdits)
        return;
    checkpoint();
    const PreservedStitchPlan plan = *m_retainedStitchEdits;
    setRetainedArtwork(currentArtwork());
    setRawStitches(plan.stitches);
    setRawThreadColors(plan.threadColors);
    setShapes({});
    finishSwitch(EditorTool::nodes, CanvasMode::stitches);
}

bool StitchDocument::hasPreservedOutlines() const
{
    return m_retainedArtwork && !m_retainedArtwork->shapes.isEmpty();
}

bool StitchDocument::editedStitchesAreStale() const
{
    if (!m_retainedStitchEdits || !m_retainedStitchEdits->outlineFingerprint)
        return false;
    if (!m_rawStitches)
        return m_retainedStitchEdits->isStale(ProjectFingerprint::outlines(m_shapes));
    return m_retainedStitchEdits->isStale(
        ProjectFingerprint::outlines(m_retainedArtwork ? m_retainedArtwork->shapes : QList<EmbroideryShape>{}));
}
