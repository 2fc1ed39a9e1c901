/*
 * Traces a generated image into embroidery shapes, reviews the resulting stitch plan and opens the
 * outcome as a new document. The tracing step works only on the values handed to it, so it can run
 * in the background; the controller starts it, then stores the shapes, report and preview for the
 * sheet. Opening is a separate later step that uses those stored results and the settings
 * remembered when tracing began. It commits the design as one edit before it adds the AI task
 * record.
 */
#include "AIRequests/CreationDigitize.h"

#include <cmath>

#include "AIModel/AIEditing.h"
#include "AIRequests/AIBackgroundTask.h"
#include "AIRequests/AIEditRun.h"
#include "AIRequests/AICreationController.h"
#include "Platform/Json/ErrorDescription.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Engine/EmbroideryEngine.h"
#include "Engine/GenerationPreflight.h"
#include "Generators/ImageDigitizer.h"
#include "Model/VantorError.h"
#include "Platform/Text/Graphemes.h"
#include "Engine/ExportPipeline.h"

// Several garment fabrics share the custom machine fabric, so the mapping cannot be reversed. The
// switch has no default, which lets compilers warn about an unhandled enumerator; the last return
// serves values outside the enumeration.
FabricType CreationDigitize::machineFabric(FabricPreset fabric)
{
    switch (fabric) {
    case FabricPreset::cotton:
        return FabricType::wovenCotton;
    case FabricPreset::hoodie:
        return FabricType::cottonHoodie;
    case FabricPreset::twill:
        return FabricType::patch;
    case FabricPreset::pique:
    case FabricPreset::delicate:
        return FabricType::custom;
    }
    return FabricType::custom;
}

MachineSettings CreationDigitize::machineSettings(FabricPreset fabric)
{
    MachineSettings settings; // 310 × 180 mm hoop, 3 mm margin, 650 spm, 7.0 / 0.3 mm thresholds, no density limits
    settings.presetID = HoopPreset::rectangle310;
    settings.operatorNotes.clear();
    settings.densityNeedleLimit.reset();
    settings.densityThreadLimit.reset();
    settings.fabric = machineFabric(fabric);
    return settings;
}

ExportPolicy CreationDigitize::exportPolicy()
{
    return ExportPolicy{302.26, std::nullopt};
}

CreationDigitize::Result CreationDigitize::run(double widthMM, std::int64_t colorCount, const QByteArray& image,
                                               FabricPreset fabric)
{
    DigitizationOptions options;
    options.widthMM = widthMM;
    // The same threshold is written into the document's options when the design is opened. Change
    // both together, or the document will record a value the tracing did not use.
    options.threshold = 0.02;
    options.colorCount = colorCount;
    options.ignoreBackground = true;
    options.detail.reset();
    QList<EmbroideryShape> shapes = ImageDigitizer::digitize(image, options);
    for (EmbroideryShape& shape : shapes)
        shape = FabricPresets::applying(fabric, shape);

    const MachineSettings settings = machineSettings(fabric);
    const ExportPolicy policy = exportPolicy();
    // Comes before stitch generation, so a design beyond the limits is refused without paying for
    // its plan.
    if (const std::optional<QString> issue = GenerationPreflight::issue(shapes))
        throw VantorError(*issue);
    Cancellation::checkCancelled();
    // Generated once: the review and the preview both use this plan.
    const QList<StitchPoint> stitches = EmbroideryEngine::generate(shapes);
    Cancellation::checkCancelled();
    if (stitches.isEmpty())
        throw VantorError(
            QStringLiteral("The proposed edit could not generate a valid stitch plan. No changes were applied."));

    const QString name = QStringLiteral("AI creation");
    const ExportAssessment review = ExportPipeline::review(name, stitches, settings, policy);
    // A new design has no earlier state, so the review of an empty plan under the same settings
    // and policy supplies the report's "before" figures.
    const ExportAssessment empty = ExportPipeline::review(name, {}, settings, policy);
    Result result;
    result.report.before = empty.analysis;
    result.report.after = review.analysis;
    result.report.findings = review.findings;
    result.report.canExport = review.canExport();

    QList<Bounds2D> boxes;
    // The preview is framed by the box enclosing the base bounds of the traced shapes.
    for (const EmbroideryShape& shape : shapes)
        boxes.append(shape.baseBounds());
    result.preview = VantorAIEditing::preview(shapes, stitches, Bounds2D::enclosingBounds(boxes));
    result.shapes = std::move(shapes);
    return result;
}

// ---- The creation sheet's digitize and open actions (main thread) ----

void AICreationController::digitize()
{
    if (!artwork)
        return;
    busy = true;
    error.reset();
    status = QStringLiteral("Tracing colors and reviewing stitches…");
    // The sheet holds inches, while tracing takes millimetres: 4 inches become 101.6 mm. Both ends
    // of the 10 to 500 range are accepted, and 20 inches, at 508 mm, is refused.
    const double widthMM = width * millimetresPerInch;
    if (!std::isfinite(widthMM) || widthMM < 10.0 || widthMM > 500.0) {
        busy = false;
        error = QStringLiteral("Choose a width of 10–500 mm.");
        Q_EMIT changed();
        return;
    }
    // Remembered because the controls can change after tracing. Opening the design reads these
    // values, not the live ones.
    generatedWidth = widthMM;
    generatedColors = colors;
    generatedFabric = fabric;
    Q_EMIT changed();

    // The work captures copies of the width, color count, image and fabric rather than the
    // controller, so the background step does not read members the main thread may be changing.
    // Only the completion touches the controller.
    AIBackground::run<CreationDigitize::Result>(
        this, CancellationToken(),
        [widthMM, colorCount = colors, data = *artwork, tuned = fabric] {
            return CreationDigitize::run(widthMM, colorCount, data, tuned);
        },
        [this](VantorResult<CreationDigitize::Result> result) {
            if (result.error) {
                error = errorDescription(result.error);
            } else {
                shapes = result.value->shapes;
                quality = result.value->report;
                stitchPreviewData = result.value->preview;
                const QImage decoded = QImage::fromData(result.value->preview, "PNG");
                // A preview that cannot be decoded leaves no image to show, but its bytes, the
                // shapes and the report are still kept.
                stitchPreview = decoded.isNull() ? std::nullopt : std::optional<QImage>(decoded);
            }
            busy = false;
            Q_EMIT changed();
        });
}

void AICreationController::apply()
{
    if (shapes.isEmpty() || !artwork || !m_store)
        return;
    // A design that could not be saved opens no document.
    if (const std::optional<QString> refusal = StitchDocument::newDesignRefusal(shapes)) {
        error = *refusal;
        Q_EMIT changed();
        return;
    }
    StitchDocument* document = m_store->newDocument();
    if (!document)
        return;
    // Lives until the function returns, so it spans the naming, the edit and the task list.
    const StitchDocument::ChangeBatch batch(document);
    // Only the first line of the prompt names the document, cut to 40 characters. "Blue fox"
    // followed by direction lines gives "AI · Blue fox".
    const QString subjectLine = generatedPrompt.section(QLatin1Char('\n'), 0, 0);
    document->setName(QStringLiteral("AI · ") + Graphemes::prefix(subjectLine, 40));

    // The traced artwork becomes the design, the image its source, with the options it was
    // traced with.
    StitchDocument::Edit edit(*document);
    // Starts from the document's own options, so fields not set here keep their values.
    DigitizationOptions options = edit.options();
    options.widthMM = generatedWidth;
    options.colorCount = generatedColors;
    options.threshold = 0.02;
    edit.setOptions(options);
    edit.setShapes(shapes);
    edit.setImageData(*artwork);
    edit.setSourceName(QStringLiteral("AI generated artwork.webp"));
    edit.select({});
    MachineSettings settings = edit.machineSettings();
    settings.fabric = CreationDigitize::machineFabric(generatedFabric);
    edit.setMachineSettings(settings);
    ProductionJob job = edit.productionJob();
    job.material = rawValue(generatedFabric);
    job.notes = QStringLiteral("AI creation brief: ") + generatedPrompt
        + QStringLiteral("\nReview tracing, thread colors, density, and export warnings. Test sew-out required.");
    edit.setProductionJob(job);
    // The task record, the canvas fit, the recovery flush and the close request all depend on the
    // edit having been stored.
    if (edit.commit() != EditResult::stored)
        return;

    VantorAITaskRecord record;
    record.prompt = Graphemes::prefix(generatedPrompt, AIEditRun::maximumPromptLength);
    record.status = QStringLiteral("Artwork digitized");
    // Usage and credits are recorded only when a response is held; otherwise the record carries
    // just the prompt and status.
    if (response) {
        record.usage = AIEditRun::storable(response->usage);
        if (response->credits)
            record.creditsCharged = response->credits->charged;
    }
    // This is a copy of the document's list, so the extended list has to be set back. The recovery
    // flush follows once the document changes are done.
    QList<VantorAITaskRecord> tasks = document->aiTasks();
    AIEditRun::appendTask(tasks, std::move(record));
    document->setAiTasks(tasks);
    document->fitCanvas(false);
    m_store->flushRecovery();
    Q_EMIT closeRequested();
}
