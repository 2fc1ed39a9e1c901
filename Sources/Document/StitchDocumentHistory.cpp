// Revisions of the design kept inside the project, and switching a design between its
// outline form and its stitch form while the other form stays preserved.
#include "StitchDocument.h"

#include "Document/ProjectFile.h"
#include "Document/ProjectValidation.h"
#include "Document/SharedProjectText.h"
#include "Generators/ImageDigitizer.h"
#include "Model/VantorError.h"
#include "Platform/Json/ErrorDescription.h"
#include "Platform/Json/TextCodec.h"
#include "Engine/ExportPipeline.h"

// Keeps hashed snapshots of a design as revisions and swaps the design between outlines (m_shapes)
// and needle commands (m_rawStitches). Whether m_rawStitches is set tells the two forms apart.
// Each switch first copies the form being left into the retained artwork or retained stitch plan,
// stages both changes on one Edit, and moves tool and mode only once commit reports the edit
// stored. Recording encodes the project without its revisions and hashes those bytes. Restoring
// checks that hash, decodes and validates, records the present state as a further revision, and
// then commits the old content.
PreservedArtwork StitchDocument::currentArtwork() const
{
    return PreservedArtwork{m_shapes.toList(), m_options, m_imageData, m_sourceName, m_sourceBounds};
}

namespace {

// The cropped tracing preview of a source image; empty without one.
QImage previewOf(const std::optional<QByteArray>& imageData, const DigitizationOptions& options)
{
    if (!imageData)
        return QImage();
    try {
        return ImageDigitizer::croppedPreview(*imageData, options);
    } catch (const std::exception&) {
        // The preview is only an aid: an unreadable source image leaves it empty and the
        // design stays fully usable, so there is nothing to tell the user.
        return QImage();
    }
}

// The content of a decoded project, as an edit's result.
void assignProject(StitchDocument::Edit& edit, const ProjectFile& project)
{
    // Name, revisions and AI tasks are not part of this edit; the callers deal with them.
    edit.setShapes(project.shapes);
    edit.setImageData(project.imageData);
    edit.setSourceName(project.sourceName);
    edit.setOptions(project.options);
    edit.setRawStitches(project.importedStitches);
    edit.setSourceBounds(project.sourceBounds);
    // A project that lacks an optional part gets that part's default here, so nothing of the
    // design open before carries over into the loaded one.
    edit.setMachineSettings(project.machineSettings.value_or(MachineSettings{}));
    edit.setRawThreadColors(project.threadColors.value_or(QStringList{}));
    edit.setRetainedArtwork(project.retainedArtwork);
    edit.setRetainedStitchEdits(project.retainedStitchEdits);
    edit.setExportPolicy(project.exportPolicy.value_or(ExportPolicy::documentDefault()));
    edit.setProductionJob(project.productionJob.value_or(ProductionJob{}));
    // The preview is worked out again from the image and options, since it has to match the
    // options just assigned.
    edit.setSourcePreview(previewOf(project.imageData, project.options));
}

} // namespace

// The selected ids, node and stitch point into the content being replaced, so they must not
// outlive it.
void StitchDocument::clearSelectionForSwitch()
{
    setSelectedIDs({});
    setSelectedNode(std::nullopt);
    setSelectedStitch(std::nullopt);
}

// Call this only after a commit returned stored: an edit that was refused or changed nothing must
// leave selection, tool and view alone.
void StitchDocument::finishSwitch(EditorTool tool, CanvasMode mode)
{
    clearSelectionForSwitch();
    setTool(tool);
    setMode(mode);
    fitCanvas(false);
}

void StitchDocument::applyProject(const ProjectFile& project, bool restoreHistory)
{
    const ChangeBatch batch(this);
    setName(project.name);
    Edit edit(*this);
    assignProject(edit, project);
    edit.commit(startingContent);
    // Without restoreHistory the document's own revision and task lists are left as they are. With
    // it, a project that carries none empties them.
    if (restoreHistory) {
        setRevisions(project.revisions.value_or(QList<ProjectRevision>{}));
        setAiTasks(project.aiTasks.value_or(QList<VantorAITaskRecord>{}));
    }
    clearSelectionForSwitch();
    regenerate();
}

// Reports failure by throwing, and every check comes before setRevisions, so a failed call adds no
// revision. Without approvedBy the design is kept in whatever state it is; with it, the stitch
// plan must be finished and exportable, and an outline design is stored in stitch form.
ProjectRevision StitchDocument::recordRevision(const QString& title, const std::optional<QString>& approvedBy)
{
    const ChangeBatch batch(this);
    const QString trimmedTitle = title.trimmed();
    if (trimmedTitle.isEmpty())
        throw VantorError(QStringLiteral("Give this revision a name."));

    // The design's content as a project file without its revisions (saveData(false), byte for
    // byte), from the text its draft and saves keep: only what changed since is formatted
    // again, and hashed again only from the first change on. While no writer keeps that text
    // (none has written the design yet) there is nothing to reuse, and a text kept now would
    // go with this call: the content is encoded once, hashed as it is written.
    SharedProjectText::Sealed content;
    const auto seal = [&] {
        if (m_projectText.expired())
            content.bytes = saveData(false, content.hash);
        else
            content = projectText()->sealed(projectFile(false));
    };
    if (!approvedBy) {
        seal();
    } else {
        // Trimming serves only this test. The name is stored as it was passed, whereas the title
        // is stored trimmed.
        if (approvedBy->trimmed().isEmpty())
            throw VantorError(QStringLiteral("Enter the operator approving this revision."));
        // The approval freezes m_stitches, so that list must be the finished, non-empty result of
        // an error-free generation.
        if (m_isGenerating || m_generationError || stitchCount() == 0)
            throw VantorError(QStringLiteral("Wait for a valid stitch plan before approving a production revision."));
        const QList<StitchPoint> reviewed = m_stitches.toList();
        if (!ExportPipeline::review(m_name, reviewed, m_machineSettings, m_exportPolicy).canExport())
            throw VantorError(QStringLiteral("Resolve export validation errors before approving this revision."));
        // In stitch form the needle commands already are the design's content, so the ordinary
        // encoding freezes them.
        if (m_rawStitches) {
            seal();
        } else {
            // An approval freezes the exact reviewed needle commands: the revision is in
            // stitch form, with the outlines preserved beside them.
            ProjectFile frozen = ProjectFile::decode(projectText()->pieces(projectFile(false)).joined());
            // Read once, so that the preserved plan and the frozen project name the same colours.
            const QStringList palette = threadPalette();
            frozen.retainedArtwork = currentArtwork();
            frozen.retainedStitchEdits =
                PreservedStitchPlan{reviewed, palette, ProjectFingerprint::outlines(m_shapes), Timestamp::now()};
            // Only the decoded copy is turned into stitch form; the open document keeps its
            // outlines. Restoring this revision later passes importedStitches to setRawStitches,
            // so the design then opens in stitch form.
            frozen.shapes = {};
            frozen.importedStitches = m_stitches;
            frozen.threadColors = palette;
            content.bytes = frozen.encoded();
            // The hash must cover exactly the bytes stored, because restoreRevision hashes
            // projectData again and compares.
            content.hash = ProjectFingerprint::hash(content.bytes);
        }
    }

    // The new revision counts together with all kept ones, and reaching the limit exactly is
    // allowed: at 96 MB, 90 MB kept plus 6 MB passes, plus 7 MB is refused. The size has to be
    // read before the bytes are moved into the revision below.
    qsizetype total = content.bytes.size();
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
    revision.contentHash = std::move(content.hash);
    revision.projectData = std::move(content.bytes);

    QList<ProjectRevision> revisions = m_revisions;
    revisions.append(revision);
    setRevisions(std::move(revisions));
    return revision;
}

bool StitchDocument::restoreRevision(const ProjectRevision& revision)
{
    const ChangeBatch batch(this);
    // Checked before decoding, so bytes that differ from what was recorded never reach the
    // decoder.
    if (ProjectFingerprint::hash(revision.projectData) != revision.contentHash)
        return refuse(
            QStringLiteral("This revision failed its integrity check. The current project was not changed."));
    ProjectFile project;
    try {
        project = ProjectFile::decode(revision.projectData);
        ProjectValidation::validate(project);
        // Comes after decoding and validation, so an unreadable revision leaves no needless
        // snapshot, and before the edit, so it captures the state about to be replaced. It counts
        // towards the storage limit: if there is no room for it, the restore stops here.
        recordRevision(QStringLiteral("Before restoring \u201C") + revision.title + QStringLiteral("\u201D"));
    } catch (const std::exception& error) {
        return refuse(errorDescription(error));
    }
    setName(project.name);
    Edit edit(*this);
    assignProject(edit, project);
    edit.select({});
    const EditResult result = edit.commit();
    if (result == EditResult::refused)
        return false;
    if (result == EditResult::stored)
        clearSelectionForSwitch();
    fitCanvas(false);
    return true;
}

void StitchDocument::convertToStitchEditing()
{
    const ChangeBatch batch(this);
    if (m_rawStitches || m_stitches.isEmpty() || m_isGenerating)
        return;
    // The edit below overwrites the retained plan, so the present state is recorded first. If that
    // fails, the conversion is given up rather than losing the earlier stitch edits.
    if (m_retainedStitchEdits) {
        try {
            recordRevision(QStringLiteral("Before creating a new stitch version"));
        } catch (const std::exception& error) {
            const auto* userFacing = dynamic_cast<const UserFacingError*>(&error);
            setGenerationError(userFacing ? userFacing->message() : QString::fromUtf8(error.what()));
            return;
        }
    }
    const QStringList palette = threadPalette();
    Edit edit(*this);
    // Both snapshots read the outline form while it is still in place, before the shapes are
    // emptied. The fingerprint stored with the plan lets editedStitchesAreStale notice later
    // outline changes.
    edit.setRetainedArtwork(currentArtwork());
    edit.setRetainedStitchEdits(
        PreservedStitchPlan{m_stitches.toList(), palette, ProjectFingerprint::outlines(m_shapes), Timestamp::now()});
    edit.setRawThreadColors(palette);
    edit.setRawStitches(m_stitches);
    edit.setShapes({});
    edit.select({});
    if (edit.commit() != EditResult::stored)
        return;
    // finishSwitch is not used because it would also refit the canvas, and the stitches here are
    // the same list as before the switch.
    setSelectedNode(std::nullopt);
    setTool(EditorTool::nodes);
    setMode(CanvasMode::stitches);
}

// Does nothing for stitches without retained artwork, as there are no outlines to go back to.
void StitchDocument::returnToOutlineEditing()
{
    const ChangeBatch batch(this);
    if (!m_rawStitches || !m_retainedArtwork)
        return;
    const PreservedArtwork artwork = *m_retainedArtwork;
    std::optional<QString> fingerprint;
    // The fingerprint must keep naming the outlines the stitches were made from. Say a plan was
    // made from outlines A, the outlines became B, and the plan was resumed: the retained artwork
    // is now B, and hashing it here would make the plan look current.
    if (m_retainedStitchEdits && m_retainedStitchEdits->outlineFingerprint)
        fingerprint = m_retainedStitchEdits->outlineFingerprint;
    else
        fingerprint = ProjectFingerprint::outlines(artwork.shapes);
    Edit edit(*this);
    // The needle commands and their colours go into the plan here, since the same edit clears both
    // below.
    edit.setRetainedStitchEdits(
        PreservedStitchPlan{m_rawStitches->toList(), m_rawThreadColors, fingerprint, Timestamp::now()});
    edit.setShapes(artwork.shapes);
    edit.setOptions(artwork.options);
    edit.setImageData(artwork.imageData);
    edit.setSourceName(artwork.sourceName);
    edit.setSourceBounds(artwork.sourceBounds);
    edit.setSourcePreview(previewOf(artwork.imageData, artwork.options));
    edit.setRawStitches(std::nullopt);
    edit.setRawThreadColors({});
    if (edit.commit() == EditResult::stored)
        finishSwitch(EditorTool::select, CanvasMode::thread);
}

// Puts the preserved plan back even if the outlines have changed since; editedStitchesAreStale
// reports that separately. The artwork is captured afresh, so outline work done in the meantime is
// what a later return brings back.
void StitchDocument::resumeStitchEditing()
{
    const ChangeBatch batch(this);
    if (m_rawStitches || !m_retainedStitchEdits)
        return;
    const PreservedStitchPlan plan = *m_retainedStitchEdits;
    Edit edit(*this);
    edit.setRetainedArtwork(currentArtwork());
    edit.setRawStitches(plan.stitches);
    edit.setRawThreadColors(plan.threadColors);
    edit.setShapes({});
    if (edit.commit() == EditResult::stored)
        finishSwitch(EditorTool::nodes, CanvasMode::stitches);
}

// Stricter than the test in returnToOutlineEditing, which also accepts artwork with an empty shape
// list.
bool StitchDocument::hasPreservedOutlines() const
{
    return m_retainedArtwork && !m_retainedArtwork->shapes.isEmpty();
}

// Without a plan or a fingerprint there is nothing to compare, which counts as not stale.
bool StitchDocument::editedStitchesAreStale() const
{
    if (!m_retainedStitchEdits || !m_retainedStitchEdits->outlineFingerprint)
        return false;
    // In outline form the live shapes are compared. In stitch form m_shapes has been emptied, so
    // the retained artwork stands in for them.
    if (!m_rawStitches)
        return m_retainedStitchEdits->isStale(ProjectFingerprint::outlines(m_shapes));
    return m_retainedStitchEdits->isStale(
        ProjectFingerprint::outlines(m_retainedArtwork ? m_retainedArtwork->shapes : QList<EmbroideryShape>{}));
}
