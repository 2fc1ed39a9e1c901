/*
 * Turns the creation form into generated artwork and keeps the session's images. generate checks
 * the form, saves it as a draft and sends a request with copies of its values; receiveArtwork
 * takes the reply, has the image decoded and adds it as the active variation. restore puts an
 * earlier variation back without a new request. Results derived from the artwork are cleared
 * whenever the artwork or the setup changes, and changed() is emitted only after the whole state
 * is updated.
 */
#include "AIRequests/AICreationController.h"

#include <cmath>

#include "AIRequests/AIBackgroundTask.h"
#include "Platform/Json/ErrorDescription.h"
#include "App/DocumentFilePanel.h"
#include "App/VantorStore.h"
#include "Model/VantorError.h"
#include "Document/ProjectFileAccess.h"
#include "Platform/Core/SettingsStatus.h"
#include "Platform/Text/Graphemes.h"

namespace {

// The limits are held in millimetres, about 0.394 and 19.685 inches. The message in
// validationMessage rounds them inward, so both widths it names are accepted.
bool widthAllowed(double inches)
{
    const double mm = inches * AICreationController::millimetresPerInch;
    return std::isfinite(inches) && mm >= 10.0 && mm <= 500.0;
}

// The saved form is kept only when it could be sent again as it stands.
bool draftAllowed(double width, std::int64_t colors, const QString& prompt)
{
    return widthAllowed(width) && colors >= 1 && colors <= 6 && Graphemes::count(prompt) <= 2'000;
}

} // namespace

AICreationController::AICreationController(VantorStore* store, AIRelayCalls relay, QObject* parent)
    : QObject(parent), m_store(store), m_relay(std::move(relay))
{
    // Only the stored text is loaded here; the form stays as it is until restoreDraft is called.
    savedDraft = SettingsStatus::value(QLatin1String(CreationDraft::settingsKey), QString()).toString();
}

AICreationController::~AICreationController()
{
    m_generation.cancel();
}

void AICreationController::cancel()
{
    // busy stays set for now. It is cleared when the pending reply or decoding step ends through
    // the failure path in receiveArtwork.
    m_generation.cancel();
}

QString AICreationController::creationBrief() const
{
    return direction.brief(prompt, colors);
}

// Returns the first problem found, or nothing when the form can be sent.
std::optional<QString> AICreationController::validationMessage() const
{
    // Surrounding spaces don't count towards the minimum, so "cat" passes and " ab " doesn't. The
    // upper limit below does count them.
    if (Graphemes::count(prompt.trimmed()) <= 2)
        return QStringLiteral("Describe your subject to begin.");
    if (Graphemes::count(prompt) > 1'100)
        return QStringLiteral("Keep the subject description within 1,100 characters.");
    if (Graphemes::count(direction.lettering) > 100)
        return QStringLiteral("Keep lettering within 100 characters.");
    if (Graphemes::count(direction.avoid) > 180)
        return QStringLiteral("Keep exclusions within 180 characters.");
    // The parts can each be within their limit and still add up to too much, so the assembled
    // brief is measured as well.
    if (Graphemes::count(creationBrief()) > maximumBriefLength)
        return QStringLiteral("Shorten the description or exclusions; the complete brief must fit 2,000 characters.");
    if (!widthAllowed(width))
        return QStringLiteral("Choose a width between 0.40 and 19.68 inches.");
    // Counts images already held: with eleven one more may be made, with twelve none.
    if (variations.size() >= maximumSessionImages)
        return QStringLiteral("This session contains 12 images. Save your artwork, then reopen Creation Vantor to start a "
                              "new session.");
    return std::nullopt;
}

// Emits nothing itself, so callers can finish their own changes first and announce them together.
void AICreationController::clearTrace()
{
    shapes.clear();
    quality.reset();
    stitchPreview.reset();
    stitchPreviewData.reset();
}

// The artwork itself stays; only what was derived from it under the old setup goes.
void AICreationController::setupChanged()
{
    clearTrace();
    Q_EMIT changed();
}

void AICreationController::generate()
{
    if (validationMessage())
        return;
    saveDraft();
    busy = true;
    error.reset();
    status = QStringLiteral("Creating your artwork…");
    // Copies are taken because the form can be edited while the request runs, and the variation
    // must record what was asked for. The brief is the full text sent; the subject is the plain
    // prompt that restore puts back.
    const QString brief = creationBrief();
    const double widthMM = width * millimetresPerInch;
    const std::int64_t colorCount = colors;
    const QString style = CreationStyle::find(direction.styleID).family;
    const QString subject = prompt;
    const CreationDirection requested = direction;
    const FabricPreset requestedFabric = fabric;
    Q_EMIT changed();

    // A new token for each request keeps an earlier cancellation from stopping this one.
    m_generation = CancellationToken();
    // The reply may arrive after the controller is destroyed; the guarded pointer is then null and
    // the reply is ignored.
    QPointer<AICreationController> self(this);
    m_relay.requestArtwork(
        brief, widthMM, colorCount, style,
        [self, brief, widthMM, colorCount, subject, requested, requestedFabric](VantorResult<VantorArtworkResponse> reply) {
            if (self)
                self->receiveArtwork(brief, widthMM, colorCount, subject, requested, requestedFabric, std::move(reply));
        },
        m_generation);
}

void AICreationController::receiveArtwork(const QString& brief, double widthMM, std::int64_t colorCount,
                                          const QString& subject, const CreationDirection& requested,
                                          FabricPreset requestedFabric, VantorResult<VantorArtworkResponse> reply)
{
    // Every failure ends here so that busy is always cleared. A cancellation shows no error, since
    // the user asked for it.
    const auto fail = [this](const std::exception_ptr& failure) {
        if (!AIBackground::isCancellation(failure))
            error = errorDescription(failure);
        busy = false;
        Q_EMIT changed();
    };
    VantorArtworkResponse answer;
    QByteArray data;
    // A failed request and a reply whose image data can't be extracted are handled alike, before
    // anything in the session has changed.
    try {
        answer = reply.get();
        data = answer.imageData();
    } catch (...) {
        fail(std::current_exception());
        return;
    }
    // Decoded on a worker thread (refused by its declared size first), so a large image
    // never stalls the window; the sheet stays busy until the image is in.
    decodeArtworkImage(data, this,
                       [this, fail, brief, widthMM, colorCount, subject, requested, requestedFabric, answer, data,
                        token = m_generation](VantorResult<QImage> decoded) {
                           // Decoding may finish after a cancel. The token was copied when
                           // decoding began, so this asks about its own request even if
                           // m_generation has been replaced since.
                           if (token.isCancelled()) {
                               fail(std::make_exception_ptr(CancellationError()));
                               return;
                           }
                           if (decoded.error) {
                               fail(decoded.error);
                               return;
                           }
                           CreationVariation variation;
                           variation.data = data;
                           variation.image = *decoded.value;
                           variation.response = answer;
                           variation.prompt = subject;
                           variation.direction = requested;
                           // The form works in inches and the request in millimetres: 4 inches
                           // went out as 101.6 and is stored as 4 again, ready for restore.
                           variation.width = widthMM / millimetresPerInch;
                           variation.colors = colorCount;
                           variation.fabric = requestedFabric;
                           variations.append(variation);
                           activeVariation = variation.id;
                           artwork = variation.data;
                           image = variation.image;
                           response = answer;
                           generatedPrompt = brief;
                           generatedWidth = widthMM;
                           generatedColors = colorCount;
                           // Cleared before the signal, so listeners never see the new image
                           // beside the old one's stitches.
                           clearTrace();
                           busy = false;
                           Q_EMIT changed();
                       });
}

void AICreationController::restore(const CreationVariation& variation)
{
    artwork = variation.data;
    image = variation.image;
    response = variation.response;
    prompt = variation.prompt;
    direction = variation.direction;
    width = variation.width;
    colors = variation.colors;
    fabric = variation.fabric;
    activeVariation = variation.id;
    // A variation keeps the subject and direction but not the brief, so the brief is built again
    // from them.
    generatedPrompt = variation.direction.brief(variation.prompt, variation.colors);
    generatedWidth = variation.width * millimetresPerInch;
    generatedColors = variation.colors;
    error.reset();
    clearTrace();
    Q_EMIT changed();
}

// Writes the received bytes as they are, without encoding the image again. Having no artwork or
// closing the panel ends quietly; only a failed write sets an error.
void AICreationController::saveArtwork(DocumentFilePanel& panel)
{
    if (!artwork)
        return;
    const std::optional<QString> destination = panel.chooseSaveDestination(
        QStringLiteral("Save generated artwork"), QStringLiteral("Tavolin artwork.webp"),
        {QStringLiteral("WebP image (*.webp)")}, QString());
    if (!destination)
        return;
    try {
        // Atomic: a failed write leaves any earlier file at the destination intact.
        ProjectFileAccess::write(*artwork, *destination);
    } catch (const std::exception& e) {
        error = errorDescription(e);
        Q_EMIT changed();
    }
}

void AICreationController::saveDraft()
{
    if (!draftAllowed(width, colors, prompt))
        return;
    CreationDraft draft{prompt, direction, width, colors, rawValue(fabric)};
    try {
        savedDraft = QString::fromUtf8(draft.encoded());
    } catch (const std::exception&) {
        // If encoding fails, the previous draft stays both in memory and in the settings.
        return;
    }
    SettingsStatus::store(QLatin1String(CreationDraft::settingsKey), savedDraft);
}

void AICreationController::restoreDraft()
{
    // Once the session has images, the form may belong to one of them, so the draft no longer
    // replaces it.
    if (!variations.isEmpty() || savedDraft.isEmpty())
        return;
    // Decoded into a local first, so an unreadable or out-of-range draft leaves the form
    // untouched.
    CreationDraft draft;
    try {
        draft = CreationDraft::decode(savedDraft.toUtf8());
    } catch (const std::exception&) {
        return;
    }
    if (!draftAllowed(draft.width, draft.colors, draft.prompt))
        return;
    prompt = draft.prompt;
    direction = draft.direction;
    width = draft.width;
    colors = draft.colors;
    // An unknown fabric falls back to cotton instead of losing the rest of the draft.
    fabric = fabricPresetFromRaw(draft.fabric).value_or(FabricPreset::cotton);
    Q_EMIT changed();
}
