/*
 * Checks the results half of the creation sheet: which controls, picture, messages and costs it
 * shows as artwork is generated, digitized, retraced, saved or chosen again from the gallery. The
 * tests script the relay's answers, click the real buttons and compare the panel with the flow
 * behind it. An answer is normally queued before the request and settle() waits until the flow is
 * no longer busy; one test leaves the answer out to look at the locked sheet in between. Later
 * gallery tests fill a session up to its limit of twelve images.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "AIViews/CreationChoice.h"
#include "AIViews/CreationFormPanel.h"
#include "AIViews/CreationResultsPanel.h"
#include "CreationTestSupport.h"
#include "Support/QtPrinters.h"
#include "Model/VantorError.h"
#include "Platform/Core/UserFacingError.h"
#include "Platform/UI/Theme.h"

using namespace CreationTest;

namespace {

// Adds a complete generate step and a few readers for the results column to the sheet fixture.
struct ResultsFixture : SheetTest {
    CreationResultsPanel* results() const { return sheet->results(); }

    // Sends the form as it stands with `subject`, answered by `answer`, and waits for the end.
    void generate(const QString& subject, VantorResult<VantorArtworkResponse> answer)
    {
        form()->subjectEditor()->setPlainText(subject);
        // The answer must be queued before the click, since a request that finds none is held
        // open. The assertions leave only this helper, so a failure here does not stop the calling
        // test.
        relay.answers.push_back(std::move(answer));
        ASSERT_TRUE(form()->generateButton()->isEnabled());
        form()->generateButton()->click();
        ASSERT_TRUE(settle([&] { return !flow().busy; }));
    }
    void generate(const QString& subject, const QByteArray& webp = artworkWebP())
    {
        // The usual case: a successful reply with the given picture, or the standard one when none
        // is named.
        generate(subject, VantorResult<VantorArtworkResponse>::success(artworkReply(webp)));
    }
    // Asks whether the widget would show within the sheet. A hidden parent in between counts as
    // hidden too.
    bool visible(QWidget* w) const { return w->isVisibleTo(sheet.get()); }
    QStringList captions() const
    {
        // Captions come in gallery order, so one comparison shows both how many entries there are
        // and which one is current.
        QStringList list;
        for (QPushButton* entry : results()->galleryEntries())
            list << CreationResultsPanel::entryCaption(entry);
        return list;
    }
};

// A WebP header that declares a 5,000 × 5,000 canvas and holds no picture.
QByteArray oversizedWebP()
{
    QByteArray chunk("VP8X");
    chunk += QByteArray::fromHex("0a000000"); // chunk size 10
    chunk += QByteArray::fromHex("00000000"); // flags, reserved
    // The format stores each side less one, in three bytes with the lowest first: 4,999 is 0x1387
    // and is written as 87 13 00.
    const int side = 5'000 - 1;
    for (int i = 0; i < 2; ++i)
        chunk += QByteArray(1, char(side & 0xFF)) + QByteArray(1, char((side >> 8) & 0xFF)) + QByteArray(1, char(side >> 16));
    chunk += QByteArray(64, '\0');
    QByteArray file("RIFF");
    // The RIFF size counts the "WEBP" tag and the chunk but not the first eight bytes: 4 + 82 = 86
    // here.
    const quint32 size = quint32(4 + chunk.size());
    for (int i = 0; i < 4; ++i)
        file += char((size >> (8 * i)) & 0xFF);
    return file + "WEBP" + chunk;
}

TEST_F(ResultsFixture, ColumnFollowsItsStatesFromEmptyToTracedAndBack)
{
    // One state of the column as a row of expectations. The toggle, retrace and open buttons
    // appear and vanish together, so the toggle's text stands for all three.
    struct Expected {
        const char* step;
        QString header;
        bool placeholder;
        bool stitchPreviewShown;
        bool actions;
        bool digitize; // hint and "Digitize image"
        QString toggle; // empty: no toggle, "Retrace" or "Open editable design"
        bool review;
        QString generateTitle;
    };
    const QImage* previewImage = nullptr;
    // Checks every control again at each step, which catches anything left over from the state
    // before. It expects no progress and no error, so it can be used only once the flow has come
    // to rest.
    const auto check = [&](const Expected& e) {
        SCOPED_TRACE(e.step);
        EXPECT_EQ(results()->headerLabel()->text(), e.header);
        EXPECT_EQ(visible(results()->preview()->placeholder()), e.placeholder);
        EXPECT_EQ(results()->preview()->image().isNull(), e.placeholder);
        if (!e.placeholder) {
            previewImage = e.stitchPreviewShown ? &*flow().stitchPreview : &*flow().image;
            // Compares identity, not looks: the preview must hold the very image the flow has for
            // this state, either the stitch preview or the artwork.
            EXPECT_EQ(results()->preview()->image().cacheKey(), previewImage->cacheKey());
        }
        EXPECT_EQ(visible(results()->gallery()), !e.placeholder);
        EXPECT_EQ(visible(results()->actionRow()), e.actions);
        EXPECT_EQ(visible(results()->saveButton()), e.actions);
        EXPECT_EQ(visible(results()->digitizeHint()), e.digitize);
        EXPECT_EQ(visible(results()->digitizeButton()), e.digitize);
        EXPECT_EQ(visible(results()->toggleButton()), !e.toggle.isEmpty());
        EXPECT_EQ(visible(results()->retraceButton()), !e.toggle.isEmpty());
        EXPECT_EQ(visible(results()->openButton()), !e.toggle.isEmpty());
        if (!e.toggle.isEmpty()) {
            EXPECT_EQ(results()->toggleButton()->text(), e.toggle);
        }
        EXPECT_EQ(visible(results()->reviewLabel()), e.review);
        EXPECT_EQ(visible(results()->costLabel()), e.actions);
        EXPECT_FALSE(visible(results()->progressRow()));
        EXPECT_FALSE(visible(results()->errorLabel()));
        EXPECT_EQ(form()->generateButton()->text(), e.generateTitle);
    };
    const QString generateTitle = QStringLiteral("Generate artwork");
    const QString variation = QStringLiteral("Create variation");

    check({"empty", "ARTWORK", true, false, false, false, {}, false, generateTitle});
    // The form's starting width and colour count, before any test has changed them.
    EXPECT_EQ(results()->setupLabel()->text(), QStringLiteral("4.00 in · 4 colors"));

    generate(QStringLiteral("Two blocks of colour"));
    check({"artwork", "ARTWORK", false, false, true, true, {}, false, variation});
    EXPECT_EQ(captions(), QStringList({"Current"}));
    EXPECT_EQ(results()->costLabel()->text(), QStringLiteral("Provider cost unavailable"));

    // The line follows the form at once, though the artwork was made with four colours; the new
    // count is the one in force when digitizing starts below.
    form()->colorStepper()->setValue(2);
    EXPECT_EQ(results()->setupLabel()->text(), QStringLiteral("4.00 in · 2 colors"));
    results()->digitizeButton()->click();
    // Read straight after the click, before any waiting: the sheet must already be locked and show
    // its progress when the click returns.
    EXPECT_TRUE(visible(results()->progressRow()));
    EXPECT_EQ(results()->statusLabel()->text(), QStringLiteral("Tracing colors and reviewing stitches…"));
    EXPECT_FALSE(form()->isEnabled());
    ASSERT_TRUE(settle([&] { return !flow().busy; }));
    ASSERT_FALSE(flow().error) << flow().error->toStdString();
    check({"stitch preview", "STITCH PREVIEW", false, true, true, false, "Show artwork", true, variation});
    // The expected sentence follows the verdict of the real tracing, so this test does not depend
    // on whether the two blocks happen to pass the stitch review.
    EXPECT_EQ(results()->reviewLabel()->text(),
              flow().quality->canExport
                  ? QStringLiteral("Stitch review completed. Inspect density, trims, and export warnings in the editor "
                                   "before a sew-out.")
                  : QStringLiteral("This stitch plan needs correction. Open it in the editor to inspect and resolve "
                                   "export findings."));

    // The toggle swaps only the picture and its header. The tracing stays, so the review remains
    // and the digitize button does not come back.
    results()->toggleButton()->click();
    check({"digitized artwork", "ARTWORK", false, false, true, false, "Show stitch preview", true, variation});
    results()->toggleButton()->click();
    check({"stitch preview again", "STITCH PREVIEW", false, true, true, false, "Show artwork", true, variation});

    results()->retraceButton()->click();
    // Retracing drops the result and offers the digitize button again; it does not start a new
    // tracing by itself.
    check({"retraced", "ARTWORK", false, false, true, true, {}, false, variation});
    // Retracing keeps the preview's bytes until the next digitize replaces them.
    EXPECT_TRUE(flow().stitchPreviewData);
}

TEST_F(ResultsFixture, ReviewSentenceTakesItsColourFromTheVerdict)
{
    flow().artwork = artworkWebP();
    flow().image = QImage(8, 8, QImage::Format_RGB32);
    EmbroideryShape shape;
    // One empty shape is enough for the column to treat the artwork as digitized, so no real
    // tracing is needed.
    flow().shapes = {shape};
    // The same label is used for both verdicts in turn, so its sentence and its colour must both
    // change when the report does.
    for (const bool canExport : {true, false}) {
        VantorAIQualityReport report;
        report.canExport = canExport;
        flow().quality = report;
        Q_EMIT sheet->controller()->changed();
        const QColor colour = results()->reviewLabel()->palette().color(QPalette::WindowText);
        EXPECT_EQ(colour == Theme::orangeText(results()->reviewLabel()->palette()), !canExport);
        EXPECT_EQ(results()->reviewLabel()->text().startsWith(QStringLiteral("This stitch plan needs correction.")),
                  !canExport);
        // Correction is not an error: the design can still be opened.
        EXPECT_TRUE(visible(results()->openButton()) && results()->openButton()->isEnabled());
    }
}

TEST_F(ResultsFixture, ChoosingAnOlderEntryRestoresItsImageFormAndCost)
{
    // A usage record without an estimate reads "Cost unavailable", while a reply with no usage
    // record at all reads "Provider cost unavailable".
    VantorAIUsage noEstimate;
    noEstimate.model = QStringLiteral("image-model");
    VantorAIUsage tiny;
    // Half of the smallest amount that six decimals can show, so the label gives an upper bound
    // instead of a rounded figure.
    tiny.estimatedUSD = 0.0000005;
    struct Step {
        QString subject;
        QString width;
        int colors;
        int fabric;
        QString composition;
        std::optional<VantorAIUsage> usage;
        QString cost;
    };
    // The three steps differ in every setting, so a field that is not restored when an older entry
    // is chosen keeps a visibly wrong value.
    const QList<Step> steps{
        {QStringLiteral("A lighthouse on a cliff at dusk, waves below, gulls overhead"), "3.5", 3, 1, "Symmetrical", std::nullopt,
         "Provider cost unavailable"},
        {QStringLiteral("A fox"), "4.25", 5, 3, "Wide scene", noEstimate, "Cost unavailable"},
        {QStringLiteral("An owl"), "6.0", 2, 4, "Arch-free", tiny, "< $0.000001 USD"},
    };
    for (const Step& s : steps) {
        form()->widthField()->setText(s.width);
        QTest::keyClick(form()->widthField(), Qt::Key_Return);
        form()->colorStepper()->setValue(s.colors);
        form()->fabricPicker()->setCurrentIndex(s.fabric);
        sheet->controller()->editDirection([&](CreationDirection& d) { d.composition = s.composition; });
        generate(s.subject, VantorResult<VantorArtworkResponse>::success(artworkReply(artworkWebP(), s.usage)));
        EXPECT_EQ(results()->costLabel()->text(), s.cost);
    }
    EXPECT_EQ(captions(), QStringList({"View", "View", "Current"}));
    // The spoken name keeps only the first 45 characters of this subject, which ends it after
    // "below,".
    EXPECT_EQ(results()->galleryEntries().first()->accessibleName(),
              QStringLiteral("View generated variation A lighthouse on a cliff at dusk, waves below,"));

    // Digitize the newest, then go back to the first: its image, form and cost return.
    results()->digitizeButton()->click();
    ASSERT_TRUE(settle([&] { return !flow().busy; }));
    results()->galleryEntries().first()->click();
    EXPECT_EQ(captions(), QStringList({"Current", "View", "View"}));
    // The newest image had been digitized, so going back must replace the stitch preview with the
    // first entry's own picture.
    EXPECT_EQ(results()->preview()->image().cacheKey(), flow().variations.first().image.cacheKey());
    EXPECT_EQ(form()->subjectEditor()->toPlainText(), steps.first().subject);
    EXPECT_EQ(form()->widthField()->text(), QStringLiteral("3.5"));
    EXPECT_EQ(form()->colorStepper()->value(), 3);
    EXPECT_EQ(form()->fabricPicker()->currentIndex(), 1);
    EXPECT_EQ(form()->compositionChoice()->shownValue(), QStringLiteral("Symmetrical"));
    EXPECT_EQ(results()->costLabel()->text(), QStringLiteral("Provider cost unavailable"));
    EXPECT_TRUE(visible(results()->digitizeButton()));
    // The prompt has to belong to the chosen entry again: the first subject and its three colours,
    // with the restored direction.
    EXPECT_EQ(flow().generatedPrompt, flow().direction.brief(steps.first().subject, 3));

    // A free-text composition from an entry is shown as it is.
    results()->galleryEntries().last()->click();
    EXPECT_EQ(form()->compositionChoice()->shownValue(), QStringLiteral("Arch-free"));

    // Choosing the current entry again discards a tracing.
    results()->digitizeButton()->click();
    ASSERT_TRUE(settle([&] { return !flow().busy; }));
    // Makes sure there is a tracing to discard; without it the check after the click would pass
    // for no reason.
    ASSERT_FALSE(flow().shapes.isEmpty());
    results()->galleryEntries().last()->click();
    EXPECT_TRUE(flow().shapes.isEmpty());
    EXPECT_TRUE(visible(results()->digitizeButton()));
}

TEST_F(ResultsFixture, FailedGenerationKeepsThePreviousArtworkAndShowsItsMessage)
{
    generate(QStringLiteral("A first image"));
    // The copy shares its pixels with the flow's image and so has the same cache key, which can be
    // compared even if the flow later gets another image.
    const QImage first = *flow().image;

    struct Case {
        const char* name;
        VantorResult<VantorArtworkResponse> answer;
        std::optional<QString> message;
    };
    // The bytes are a proper WebP and only the declared type is different, so the refusal must
    // come from that type.
    VantorArtworkResponse notWebP = artworkReply(artworkWebP());
    notWebP.mimeType = QStringLiteral("image/png");
    // The cancelled case comes last on purpose: it has no message of its own, so it also shows
    // that the error from the row before is cleared.
    const QList<Case> cases{
        {"relay failure", VantorResult<VantorArtworkResponse>::failure(std::make_exception_ptr(VantorError("The relay is unavailable."))),
         QStringLiteral("The relay is unavailable.")},
        {"oversized image", VantorResult<VantorArtworkResponse>::success(artworkReply(oversizedWebP())),
         QStringLiteral("The image could not be opened.")},
        {"not artwork", VantorResult<VantorArtworkResponse>::success(notWebP),
         QStringLiteral("The generated image is not valid artwork.")},
        {"cancelled", VantorResult<VantorArtworkResponse>::failure(std::make_exception_ptr(CancellationError())),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        generate(QStringLiteral("Another image"), c.answer);
        // A failed answer adds no entry, so it does not use up one of the session's images.
        EXPECT_EQ(flow().variations.size(), 1);
        EXPECT_EQ(results()->preview()->image().cacheKey(), first.cacheKey());
        EXPECT_EQ(captions(), QStringList({"Current"}));
        EXPECT_EQ(results()->costLabel()->text(), QStringLiteral("Provider cost unavailable"));
        EXPECT_EQ(visible(results()->errorLabel()), c.message.has_value());
        EXPECT_EQ(results()->errorLabel()->text(), c.message.value_or(QString()));
        EXPECT_EQ(results()->errorLabel()->palette().color(QPalette::WindowText), Theme::redText(results()->errorLabel()->palette()));
    }
}

TEST_F(ResultsFixture, WhileGeneratingTheSheetIsLockedAndThePreviousArtworkStays)
{
    generate(QStringLiteral("A first image"));
    const qint64 shown = results()->preview()->image().cacheKey();
    // Done by hand because generate() would queue an answer and wait for it, and this test needs
    // the time in between.
    form()->subjectEditor()->setPlainText(QStringLiteral("A second image"));
    form()->generateButton()->click(); // held: the script has no answer yet
    ASSERT_TRUE(flow().busy);

    EXPECT_TRUE(visible(results()->progressRow()));
    EXPECT_EQ(results()->statusLabel()->text(), QStringLiteral("Creating your artwork…"));
    EXPECT_EQ(results()->preview()->image().cacheKey(), shown);
    EXPECT_FALSE(form()->isEnabled());
    EXPECT_FALSE(sheet->doneButton()->isEnabled());
    // A button from each part of the column, the gallery included: choosing another entry now
    // would change the form under a running request.
    for (QWidget* w : {static_cast<QWidget*>(results()->saveButton()), static_cast<QWidget*>(results()->digitizeButton()),
                       static_cast<QWidget*>(results()->galleryEntries().first())})
        EXPECT_FALSE(w->isEnabled());
    // Both ways of closing must be refused while the request is open, because its answer is still
    // to be delivered to this sheet.
    sheet->reject(); // Escape
    sheet->close();
    EXPECT_TRUE(sheet->isVisible());

    // Delivers the answer to the waiting request. The wait below is still needed, as the flow may
    // go on working after the reply arrives.
    relay.held(VantorResult<VantorArtworkResponse>::success(artworkReply(artworkWebP(Qt::green, Qt::black))));
    ASSERT_TRUE(settle([&] { return !flow().busy; }));
    EXPECT_EQ(captions(), QStringList({"View", "Current"}));
    EXPECT_TRUE(form()->isEnabled());
    EXPECT_TRUE(sheet->doneButton()->isEnabled());
    sheet->doneButton()->click();
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(ResultsFixture, SavingArtworkWritesItsBytesAndACancelledPanelChangesNothing)
{
    generate(QStringLiteral("A saved image"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // No answer stands for a user who cancels the save panel. That is not a failure, so no error
    // may appear.
    panel->answer.reset();
    results()->saveButton()->click();
    // The panel collects its titles and names, so these lists must be checked before the next save
    // adds to them.
    EXPECT_EQ(panel->titles, QStringList({"Save generated artwork"}));
    EXPECT_EQ(panel->suggestedNames, QStringList({"Tavolin artwork.webp"}));
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_FALSE(visible(results()->errorLabel()));
    EXPECT_TRUE(visible(results()->digitizeButton()));

    const QString path = dir.filePath(QStringLiteral("fox.webp"));
    panel->answer = path;
    results()->saveButton()->click();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The file must hold the relay's bytes as they came, not a picture encoded a second time.
    EXPECT_EQ(saved.readAll(), *flow().artwork);
    EXPECT_FALSE(visible(results()->errorLabel()));

    // The folders in this path do not exist and saving does not create them, so the write fails.
    // Only some message is required, not its exact wording.
    panel->answer = dir.filePath(QStringLiteral("missing/folder/fox.webp"));
    results()->saveButton()->click();
    EXPECT_TRUE(visible(results()->errorLabel()));
    EXPECT_FALSE(results()->errorLabel()->text().isEmpty());
}

// Where an entry lies in the strip's visible part: whole, cut, or out of view.
enum class InStrip { whole, cut, hidden };
InStrip placeInStrip(QPushButton* entry)
{
    // An entry sits in the strip's content widget, whose parent is the scroll area's viewport.
    // Another widget put between them would make this measure against the wrong one.
    QWidget* viewport = entry->parentWidget()->parentWidget();
    const QRect r(entry->mapTo(viewport, QPoint(0, 0)), entry->size());
    if (viewport->rect().contains(r))
        return InStrip::whole;
    return viewport->rect().intersects(r) ? InStrip::cut : InStrip::hidden;
}

TEST_F(ResultsFixture, GalleryBringsEachNewImageIntoViewAndScrollsBackToTheFirst)
{
    for (int i = 0; i < 12; ++i) {
        generate(QStringLiteral("Image number %1").arg(i + 1));
        // Layout and scrolling may wait for the event loop, so they get a turn before the entry's
        // position is measured.
        QCoreApplication::processEvents();
        ASSERT_EQ(results()->galleryEntries().size(), i + 1);
        EXPECT_EQ(placeInStrip(results()->galleryEntries().last()), InStrip::whole) << "image " << i + 1;
    }
    const QList<QPushButton*> entries = results()->galleryEntries();
    // If all twelve fitted, the scrolling part below would prove nothing.
    EXPECT_NE(placeInStrip(entries.first()), InStrip::whole) << "twelve images overflow the strip";
    // Saves a picture of the sheet only when this variable names a folder; an ordinary run skips
    // it.
    if (const QByteArray dir = qgetenv("CORVELLO_GRAB_DIR"); !dir.isEmpty())
        sheet->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/creation-gallery-12.png"));
    // A plain mouse wheel turns the strip back to the oldest image, which shows whole.
    QWidget* viewport = entries.first()->parentWidget()->parentWidget();
    // Limited to 40 turns, so a strip that ignores the wheel fails the check below instead of
    // looping for ever. Each turn is one upward notch of 120, a vertical movement that has to
    // scroll a horizontal strip.
    for (int turn = 0; turn < 40 && placeInStrip(entries.first()) != InStrip::whole; ++turn) {
        QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
    }
    EXPECT_EQ(placeInStrip(entries.first()), InStrip::whole);
    // Every entry is either whole or cut at the strip's right edge only.
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (placeInStrip(entries[i]) == InStrip::cut) {
            // With the strip at its left end nothing can stick out on the left, so an entry that
            // is cut must begin inside the view.
            EXPECT_GT(entries[i]->mapTo(viewport, QPoint(0, 0)).x(), 0) << "entry " << i;
        }
}

TEST_F(ResultsFixture, TwelveImagesEndTheSessionButEntriesCanStillBeChosenAndDigitized)
{
    const QString limit = QStringLiteral(
        "This session contains 12 images. Save your artwork, then reopen Creation Vantor to start a new session.");
    for (int i = 0; i < 12; ++i) {
        generate(QStringLiteral("Image number %1").arg(i + 1));
        // The message may appear only after the twelfth image, at index 11; with eleven the form
        // must still accept another.
        EXPECT_EQ(form()->validationLabel()->isVisibleTo(form()), i == 11);
    }
    EXPECT_EQ(form()->validationLabel()->text(), limit);
    EXPECT_FALSE(form()->generateButton()->isEnabled());
    // An earlier failed check is reported first.
    form()->subjectEditor()->setPlainText(QString());
    // The subject is checked before the session limit, so an empty one hides the limit's message
    // until a subject is back.
    EXPECT_EQ(form()->validationLabel()->text(), QStringLiteral("Describe your subject to begin."));

    results()->galleryEntries().at(3)->click();
    // Index 3 is the fourth image. Choosing it fills in its subject again, which brings the
    // limit's message back.
    EXPECT_EQ(form()->subjectEditor()->toPlainText(), QStringLiteral("Image number 4"));
    EXPECT_EQ(form()->validationLabel()->text(), limit);
    EXPECT_FALSE(form()->generateButton()->isEnabled());
    // The limit stops new images only; those already made can still be digitized.
    ASSERT_TRUE(results()->digitizeButton()->isEnabled());
    results()->digitizeButton()->click();
    ASSERT_TRUE(settle([&] { return !flow().busy; }));
    EXPECT_FALSE(flow().shapes.isEmpty());
    // Twelve images made twelve requests, so neither choosing an entry nor digitizing it went to
    // the relay.
    EXPECT_EQ(relay.requests, 12);
}

} // namespace
