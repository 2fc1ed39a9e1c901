/*
 * Takes the creation form through its whole course: validation, artwork requests, the gallery, the
 * saved draft, tracing and opening the result as a design. ScriptedArtwork stands in for the relay
 * and answers from a queue, so no request leaves the test. The controller works asynchronously: a
 * test starts generate() or digitize(), sees `busy` set, then waits with settle() until it falls.
 * Form fields are plain members written directly, which is why a changed setup has to be announced
 * with setupChanged(). DraftSetting keeps the saved form from passing between the tests that use
 * it.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <cmath>
#include <limits>

#include "AIFlowTestSupport.h"
#include "AIRequests/AICreationController.h"
#include "AIRequests/CreationDigitize.h"
#include "App/DocumentFilePanel.h"
#include "App/VantorStore.h"
#include "Model/VantorError.h"
#include "Platform/Text/Graphemes.h"
#include "Platform/Json/TextCodec.h"
#include "Support/ArtworkWebP.h"
#include "Support/QtPrinters.h"

using namespace AIFlowTest;

namespace {

using TestArtwork::artworkWebP;

// A reply that passes as a finished image by default. Another `mime` with the same bytes tests the
// type check by itself.
VantorArtworkResponse artworkReply(const QByteArray& webp, const QString& mime = QStringLiteral("image/webp"))
{
    VantorArtworkResponse r;
    r.imageBase64 = QString::fromLatin1(TextCodec::encodeBase64(webp));
    r.mimeType = mime;
    r.summary = QStringLiteral("A fox.");
    VantorAIUsage usage;
    usage.model = QStringLiteral("image-model");
    r.usage = usage;
    r.credits = VantorAICredits{2};
    return r;
}

// Answers artwork requests from a script, a moment later.
struct ScriptedArtwork {
    // Taken from the front, one per request. front() on an empty deque is undefined, so a test
    // must queue an answer for each call to generate().
    std::deque<VantorResult<VantorArtworkResponse>> answers;
    // The requests as received, in order: prompt, width in millimetres, colours, style.
    QList<std::tuple<QString, double, std::int64_t, QString>> requests;
    // The callback keeps `this`, so the script must outlive the controller that uses it. The
    // gallery test declares it first.
    AIRelayCalls relay()
    {
        AIRelayCalls calls;
        calls.requestArtwork = [this](const QString& prompt, double widthMM, std::int64_t colors, const QString& style,
                                      VantorCompletion<VantorArtworkResponse> done, CancellationToken) {
            requests.append({prompt, widthMM, colors, style});
            auto answer = answers.front();
            answers.pop_front();
            // Queued, so `done` runs only after generate() has returned and the test can see
            // `busy`. The answer is captured by copy because it has already left the queue.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [done, answer] { done(answer); }, Qt::QueuedConnection);
        };
        return calls;
    }
};

// Removes the saved form on entry and on exit, so a test neither starts from a leftover draft nor
// leaves one behind, even if an ASSERT ends it early.
struct DraftSetting {
    DraftSetting() { QSettings().remove(QLatin1String(CreationDraft::settingsKey)); }
    ~DraftSetting() { QSettings().remove(QLatin1String(CreationDraft::settingsKey)); }
};

} // namespace

// When several rules are broken, the first in the order is reported. The last two cases show that
// the subject and the width come before the session limit. No message at all means that the form
// can be sent.
TEST(AICreationController, FormRulesInOrderWithTheirBoundaries)
{
    const QString describe = QStringLiteral("Describe your subject to begin.");
    const QString subjectLimit = QStringLiteral("Keep the subject description within 1,100 characters.");
    const QString letteringLimit = QStringLiteral("Keep lettering within 100 characters.");
    const QString avoidLimit = QStringLiteral("Keep exclusions within 180 characters.");
    const QString briefLimit =
        QStringLiteral("Shorten the description or exclusions; the complete brief must fit 2,000 characters.");
    const QString widthLimit = QStringLiteral("Choose a width between 0.40 and 19.68 inches.");
    const QString sessionLimit = QStringLiteral(
        "This session contains 12 images. Save your artwork, then reopen Creation Vantor to start a new session.");
    const auto a = [](int n) { return QString(n, QLatin1Char('a')); };
    // Pads the composition so that the brief of subject "Fox" is exactly `length` characters.
    const auto briefOf = [](qsizetype length) {
        return [length](AICreationController& c) {
            c.direction.composition.clear();
            c.direction.composition = QString(length - Graphemes::count(c.creationBrief()), QLatin1Char('c'));
            ASSERT_EQ(Graphemes::count(c.creationBrief()), length);
        };
    };
    struct Case {
        const char* name;
        std::function<void(AICreationController&)> change;
        std::optional<QString> message;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The minimum of three ignores blanks around the text, while the maximum counts them: two
    // blanks and 1,099 letters make 1,101. Characters are counted as seen, so three emoji pass as
    // three though a QString holds six units. The width limits are 10 and 500 mm: 0.39 in is 9.906
    // mm and fails, 19.685 in is 499.999 mm and passes.
    const std::vector<Case> cases = {
        {"a plain subject", [](auto&) {}, std::nullopt},
        {"two letters among blanks", [](auto& c) { c.prompt = QStringLiteral("  ab \n"); }, describe},
        {"three letters", [](auto& c) { c.prompt = QStringLiteral("abc"); }, std::nullopt},
        {"three emoji", [](auto& c) { c.prompt = QStringLiteral("🦊🦊🦊"); }, std::nullopt},
        {"1,100 characters", [&](auto& c) { c.prompt = a(1'100); }, std::nullopt},
        {"1,101 characters", [&](auto& c) { c.prompt = a(1'101); }, subjectLimit},
        {"1,101 with blanks", [&](auto& c) { c.prompt = QStringLiteral("  ") + a(1'099); }, subjectLimit},
        {"lettering 100", [&](auto& c) { c.direction.lettering = a(100); }, std::nullopt},
        {"lettering 101", [&](auto& c) { c.direction.lettering = a(101); }, letteringLimit},
        {"exclusions 180", [&](auto& c) { c.direction.avoid = a(180); }, std::nullopt},
        {"exclusions 181", [&](auto& c) { c.direction.avoid = a(181); }, avoidLimit},
        {"brief 2,000", briefOf(2'000), std::nullopt},
        {"brief 2,001", briefOf(2'001), briefLimit},
        {"10 mm", [](auto& c) { c.width = 10.0 / 25.4; }, std::nullopt},
        {"500 mm", [](auto& c) { c.width = 500.0 / 25.4; }, std::nullopt},
        {"0.39 in", [](auto& c) { c.width = 0.39; }, widthLimit},
        {"19.685 in", [](auto& c) { c.width = 19.685; }, std::nullopt},
        {"19.69 in", [](auto& c) { c.width = 19.69; }, widthLimit},
        {"not a number", [&](auto& c) { c.width = nan; }, widthLimit},
        {"11 images", [](auto& c) { c.variations = QList<CreationVariation>(11); }, std::nullopt},
        {"12 images", [](auto& c) { c.variations = QList<CreationVariation>(12); }, sessionLimit},
        {"12 images and a short subject", [](auto& c) { c.variations = QList<CreationVariation>(12); c.prompt = "ab"; },
         describe},
        {"12 images and a bad width", [](auto& c) { c.variations = QList<CreationVariation>(12); c.width = 0; },
         widthLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AICreationController controller(nullptr, {});
        // A valid form to begin with, so the message can come only from the case's own change.
        controller.prompt = QStringLiteral("Fox");
        c.change(controller);
        EXPECT_EQ(controller.validationMessage(), c.message);
    }
}

// Two images succeed, a third is refused and a fourth request is cancelled. Only the first two may
// enter the gallery, and restoring one must bring back the form it was made with.
TEST(AICreationController, GalleryGrowsAndAnEarlierImageCanBeRestored)
{
    ScriptedArtwork relay;
    const QByteArray webp = artworkWebP();
    // One answer for each generate() below. The third holds the same good image and differs only
    // in the case of its type.
    relay.answers = {VantorResult<VantorArtworkResponse>::success(artworkReply(webp)),
                     VantorResult<VantorArtworkResponse>::success(artworkReply(webp)),
                     VantorResult<VantorArtworkResponse>::success(artworkReply(webp, QStringLiteral("image/WEBP"))),
                     VantorResult<VantorArtworkResponse>::failure(std::make_exception_ptr(CancellationError()))};
    AICreationController controller(nullptr, relay.relay());
    DraftSetting clean;
    // Runs one request to its end. `busy` and the status are checked straight after the call,
    // while the answer is still waiting in the event queue.
    const auto generate = [&] {
        controller.generate();
        EXPECT_TRUE(controller.busy);
        EXPECT_EQ(controller.status, QStringLiteral("Creating your artwork…"));
        ASSERT_TRUE(settle([&] { return !controller.busy; }));
    };

    controller.prompt = QStringLiteral(" A fox ");
    controller.direction.styleID = QStringLiteral("no such style");
    controller.fabric = FabricPreset::twill;
    generate();
    ASSERT_EQ(relay.requests.size(), 1);
    // The relay gets the full brief, not the bare prompt. The blanks around the subject are passed
    // on as typed, and 4 is the colour count of an untouched form.
    EXPECT_EQ(std::get<0>(relay.requests[0]), controller.direction.brief(QStringLiteral(" A fox "), 4));
    // The form holds inches and the request millimetres: 4 × 25.4 = 101.6.
    EXPECT_DOUBLE_EQ(std::get<1>(relay.requests[0]), 101.6);
    // An unknown style id falls back to "graphic" and does not stop the request.
    EXPECT_EQ(std::get<3>(relay.requests[0]), CreationStyle::find(QStringLiteral("graphic")).family);

    controller.prompt = QStringLiteral("A wolf");
    controller.colors = 3;
    controller.width = 5.0;
    // A trace put in by hand, so that its removal by the next image can be seen.
    controller.shapes = {square("Traced", 0, 10)};
    generate();
    ASSERT_EQ(controller.variations.size(), 2);
    EXPECT_EQ(controller.activeVariation, controller.variations[1].id);
    EXPECT_EQ(controller.variations[1].prompt, QStringLiteral("A wolf"));
    EXPECT_EQ(controller.artwork, webp);
    EXPECT_TRUE(controller.shapes.isEmpty()); // a new image clears the trace
    // Taken from the form at the time of the request: 5 × 25.4 = 127.
    EXPECT_DOUBLE_EQ(controller.generatedWidth, 127.0);
    EXPECT_EQ(controller.generatedColors, 3);
    EXPECT_FALSE(controller.error);

    // A refused image and a cancelled request leave the gallery and the current image alone.
    generate();
    // The type is compared with its case: "image/WEBP" is refused although the bytes are those
    // accepted before.
    EXPECT_EQ(controller.error, QStringLiteral("The generated image is not valid artwork."));
    // Cleared so that an error found after the next call can only come from the cancelled request,
    // which must stay silent.
    controller.error.reset();
    generate();
    EXPECT_FALSE(controller.error);
    EXPECT_EQ(controller.variations.size(), 2);
    EXPECT_EQ(controller.activeVariation, controller.variations[1].id);

    controller.shapes = {square("Traced", 0, 10)};
    // The form now holds the wolf's values and a trace. Restoring the first image must replace the
    // values and drop the trace, without adding to the gallery.
    controller.restore(controller.variations[0]);
    EXPECT_EQ(controller.prompt, QStringLiteral(" A fox "));
    EXPECT_EQ(controller.colors, 4);
    EXPECT_DOUBLE_EQ(controller.width, 4.0);
    EXPECT_EQ(controller.fabric, FabricPreset::twill);
    EXPECT_EQ(controller.activeVariation, controller.variations[0].id);
    // `prompt` returns as the user typed it, while generatedPrompt is the whole brief that was
    // sent.
    EXPECT_EQ(controller.generatedPrompt, controller.direction.brief(QStringLiteral(" A fox "), 4));
    EXPECT_TRUE(controller.shapes.isEmpty());
    EXPECT_EQ(controller.variations.size(), 2);
}

// A draft is read as a whole or not at all, except for the fabric: an unknown name falls back to
// cotton and the rest is kept. Colours or a width out of range reject the entire draft.
TEST(AICreationController, SavedFormRoundTripsAndOutOfRangeFormsAreIgnored)
{
    DraftSetting clean;
    {
        AICreationController form(nullptr, {});
        form.prompt = QStringLiteral("A heron");
        form.direction.lettering = QStringLiteral("LAKE");
        form.width = 6.5;
        form.colors = 5;
        form.fabric = FabricPreset::twill;
        form.saveDraft();
    }
    // A second controller, so the values can only have come through the settings.
    AICreationController reopened(nullptr, {});
    reopened.restoreDraft();
    EXPECT_EQ(reopened.prompt, QStringLiteral("A heron"));
    EXPECT_EQ(reopened.direction.lettering, QStringLiteral("LAKE"));
    EXPECT_DOUBLE_EQ(reopened.width, 6.5);
    EXPECT_EQ(reopened.colors, 5);
    EXPECT_EQ(reopened.fabric, FabricPreset::twill);

    struct Case {
        const char* name;
        double width;
        std::int64_t colors;
        QString fabric;
        bool restored;
        FabricPreset expected;
    };
    for (const Case& c : {Case{"unknown fabric", 4.0, 4, "Silk", true, FabricPreset::cotton},
                          Case{"seven colours", 4.0, 7, "Patch twill", false, FabricPreset::hoodie},
                          Case{"zero width", 0.0, 4, "Patch twill", false, FabricPreset::hoodie}}) {
        SCOPED_TRACE(c.name);
        const CreationDraft draft{QStringLiteral("Saved"), CreationDirection{}, c.width, c.colors, c.fabric};
        // Written straight to the settings, because saveDraft() does not save a form that could
        // not be sent.
        QSettings().setValue(QLatin1String(CreationDraft::settingsKey), QString::fromUtf8(draft.encoded()));
        AICreationController form(nullptr, {});
        // Differs from both the fallback, cotton, and the stored "Patch twill", so a hoodie
        // afterwards shows that the draft left the form alone.
        form.fabric = FabricPreset::hoodie;
        form.restoreDraft();
        EXPECT_EQ(form.prompt == QStringLiteral("Saved"), c.restored);
        EXPECT_EQ(form.fabric, c.expected);
    }

    // A form that could not be sent is not saved; a session with images keeps its form.
    AICreationController form(nullptr, {});
    form.restoreDraft();
    // Holds the draft of the last table case, so a write by saveDraft() would show as a different
    // text.
    const QString saved = QSettings().value(QLatin1String(CreationDraft::settingsKey)).toString();
    form.colors = 9;
    form.saveDraft();
    EXPECT_EQ(QSettings().value(QLatin1String(CreationDraft::settingsKey)).toString(), saved);
    AICreationController busyGallery(nullptr, {});
    busyGallery.variations = QList<CreationVariation>(1);
    busyGallery.restoreDraft();
    EXPECT_TRUE(busyGallery.prompt.isEmpty());
}

TEST(AICreationController, SavedArtworkIsWrittenAsItIs)
{
    // Stands in for the file dialog: it returns the path in `answer` and records the title and the
    // suggested name, which also show whether it was called.
    struct Panel : DocumentFilePanel {
        std::optional<QString> answer;
        QString title, name;
        std::optional<QStringList> chooseFilesToOpen(const QString&, const QStringList&) override { return {}; }
        std::optional<QString> chooseSaveDestination(const QString& t, const QString& n, const QStringList&, const QString&) override
        {
            title = t;
            name = n;
            return answer;
        }
    } panel;
    QTemporaryDir dir;
    AICreationController controller(nullptr, {});
    controller.saveArtwork(panel);
    EXPECT_TRUE(panel.title.isEmpty()); // no image, no panel
    controller.artwork = artworkWebP();
    panel.answer = dir.filePath(QStringLiteral("fox.webp"));
    controller.saveArtwork(panel);
    EXPECT_EQ(panel.title, QStringLiteral("Save generated artwork"));
    EXPECT_EQ(panel.name, QStringLiteral("Tavolin artwork.webp"));
    QFile written(*panel.answer);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Byte for byte the image received: saving does not encode it again.
    EXPECT_EQ(written.readAll(), *controller.artwork);
    // The folder does not exist, so the file cannot be opened, and the failure must reach `error`.
    panel.answer = dir.filePath(QStringLiteral("missing/folder/fox.webp"));
    controller.saveArtwork(panel);
    EXPECT_TRUE(controller.error);
}

// Pique and delicate have no machine type of their own and map to custom, so the preset cannot be
// recovered from the type.
TEST(CreationDigitize, FabricMapping)
{
    const std::vector<std::pair<FabricPreset, FabricType>> table = {
        {FabricPreset::cotton, FabricType::wovenCotton}, {FabricPreset::hoodie, FabricType::cottonHoodie},
        {FabricPreset::pique, FabricType::custom},       {FabricPreset::twill, FabricType::patch},
        {FabricPreset::delicate, FabricType::custom}};
    for (const auto& [preset, type] : table) {
        EXPECT_EQ(CreationDigitize::machineFabric(preset), type) << rawValue(preset).toStdString();
        EXPECT_EQ(CreationDigitize::machineSettings(preset).fabric, type);
    }
}

// Goes from a finished image to an open document in four steps: a refused width, a trace, a
// changed setup that discards it, and a second trace that is opened.
TEST(CreationDigitize, TracedArtworkOpensAsANewDesign)
{
    VantorStore store(std::nullopt);
    // Declared after the store so that it is destroyed first; it holds a pointer to the store.
    AICreationController controller(&store, {});
    bool closed = false;
    QObject::connect(&controller, &AICreationController::closeRequested, [&] { closed = true; });
    controller.artwork = artworkWebP();
    // Image, reply and brief are set by hand, as if generate() had just finished. No relay is
    // needed, since digitizing makes no request here.
    controller.response = artworkReply(*controller.artwork);
    controller.generatedPrompt = QStringLiteral("A red and a blue block side by side on white cloth\nART DIRECTION: …");
    controller.colors = 2;
    controller.fabric = FabricPreset::pique;

    // 0.3 in is 7.62 mm, below the 10 mm minimum. The refusal comes at once, without `busy` ever
    // being seen.
    controller.width = 0.3;
    controller.digitize();
    EXPECT_FALSE(controller.busy);
    EXPECT_EQ(controller.error, QStringLiteral("Choose a width of 10–500 mm."));

    controller.width = 4.0;
    controller.digitize();
    EXPECT_TRUE(controller.busy);
    ASSERT_TRUE(settle([&] { return !controller.busy; }));
    // Also shows that a new digitize clears the refusal left by the narrow width above.
    ASSERT_FALSE(controller.error) << controller.error->toStdString();
    EXPECT_DOUBLE_EQ(controller.generatedWidth, 101.6);
    EXPECT_EQ(controller.generatedColors, 2);
    EXPECT_EQ(controller.generatedFabric, FabricPreset::pique);
    ASSERT_FALSE(controller.shapes.isEmpty());
    // The shapes carry the preset's own name, so pique stays distinct here although its machine
    // type is only custom.
    for (const EmbroideryShape& s : controller.shapes)
        EXPECT_EQ(s.effectiveSettings().fabricProfile, rawValue(FabricPreset::pique));
    ASSERT_TRUE(controller.quality);
    // There were no stitches before the trace, so the earlier side of the comparison is zero.
    EXPECT_EQ(controller.quality->before.stitchCount, 0);
    EXPECT_EQ(controller.quality->before.colorChangeCount, 0);
    EXPECT_GT(controller.quality->after.stitchCount, 0);
    EXPECT_TRUE(controller.stitchPreview && controller.stitchPreviewData);

    // A changed setup clears the trace: nothing opens until it is digitized again.
    controller.colors = 3;
    // Needed after the assignment: `colors` is a plain member and writing it tells the controller
    // nothing.
    controller.setupChanged();
    // Counted here rather than assumed to be zero, as the checks concern only what apply() adds.
    const qsizetype open = store.documents().size();
    controller.apply();
    EXPECT_EQ(store.documents().size(), open);
    EXPECT_FALSE(closed);

    controller.colors = 2;
    controller.fabric = FabricPreset::twill;
    controller.digitize();
    ASSERT_TRUE(settle([&] { return !controller.busy; }));
    controller.fabric = FabricPreset::hoodie; // the form moved on; the last digitize's setup opens
    controller.apply();
    ASSERT_EQ(store.documents().size(), open + 1);
    EXPECT_TRUE(closed);
    const StitchDocument* design = store.documents().last();
    EXPECT_EQ(store.activeID(), design->id());
    // The name uses the first 40 characters of the brief, which cut "white" after its first
    // letter.
    EXPECT_EQ(design->name(), QStringLiteral("AI · A red and a blue block side by side on w"));
    EXPECT_EQ(design->sourceName(), QStringLiteral("AI generated artwork.webp"));
    EXPECT_EQ(design->imageData(), controller.artwork);
    EXPECT_EQ(design->shapes().size(), controller.shapes.size());
    EXPECT_DOUBLE_EQ(design->options().widthMM, 101.6);
    EXPECT_EQ(design->options().colorCount, 2);
    EXPECT_DOUBLE_EQ(design->options().threshold, 0.02);
    // Patch belongs to twill, the fabric of the last trace. The hoodie chosen since would have
    // given cottonHoodie.
    EXPECT_EQ(design->machineSettings().fabric, FabricType::patch);
    EXPECT_EQ(design->productionJob().material, QStringLiteral("Patch twill"));
    EXPECT_EQ(design->productionJob().notes,
              QStringLiteral("AI creation brief: ") + controller.generatedPrompt
                  + QStringLiteral("\nReview tracing, thread colors, density, and export warnings. Test sew-out required."));
    ASSERT_EQ(design->aiTasks().size(), 1);
    const VantorAITaskRecord& record = design->aiTasks().first();
    EXPECT_EQ(record.status, QStringLiteral("Artwork digitized"));
    EXPECT_EQ(record.prompt, controller.generatedPrompt);
    // The record takes the model and the charge of 2 credits from the artwork reply set above.
    ASSERT_TRUE(record.usage);
    EXPECT_EQ(record.usage->model, QStringLiteral("image-model"));
    EXPECT_EQ(record.creditsCharged, 2);
    // Left unset even though the reply carried the summary "A fox."
    EXPECT_FALSE(record.summary || record.requestID || record.workflow);
    // The new design counts as unsaved from the start.
    EXPECT_TRUE(design->isDirty());
}
