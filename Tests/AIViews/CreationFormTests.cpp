/*
 * Checks the form half of the creation sheet: how edits in its widgets reach the flow, and when
 * they are refused, saved or allowed to discard a digitized result. Most tests act on real widgets
 * through the fixture and then compare the flow's state with what the form shows. Two tests call
 * the sheet controller's colour and width conversions directly. Widths are committed by the Return
 * key, and lettering and exclusions by the signal for user edits, so setting a field's text is not
 * enough on its own.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "AIViews/CreationChoice.h"
#include "AIViews/CreationFormPanel.h"
#include "CreationTestSupport.h"
#include "Support/QtPrinters.h"
#include "Platform/UI/Theme.h"

using namespace CreationTest;

namespace {

// Adds typing, choosing and a made-up digitized result to the sheet fixture. Widgets are reached
// through form() at each use, because some tests replace the sheet halfway.
struct FormFixture : SheetTest {
    void typeWidth(const QString& text) const
    {
        // Setting the text is not a user's edit; the Return key that follows is what commits the
        // width.
        form()->widthField()->setText(text);
        QTest::keyClick(form()->widthField(), Qt::Key_Return);
    }
    void choose(CreationChoice* choice, const QString& option) const
    {
        // Opens the list as a user would and finds the option by its accessible name. A failed
        // assertion here ends only this helper, so the calling test goes on and may report further
        // failures.
        choice->click();
        ASSERT_TRUE(choice->expanded());
        for (QPushButton* button : choice->optionButtons()) {
            if (button->accessibleName() == option) {
                button->click();
                return;
            }
        }
        FAIL() << "no option " << option.toStdString();
    }
    // A digitized result to be discarded, over a generated image that stays.
    void fakeTrace() const
    {
        // The state is written straight into the flow, so changed() has to be emitted by hand for
        // the panels to follow. The artwork and image are set as well, because the tests expect
        // them to outlive the tracing.
        flow().artwork = artworkWebP();
        flow().image = QImage(8, 8, QImage::Format_RGB32);
        EmbroideryShape shape;
        shape.polygonContours = {{{0, 0}, {10, 0}, {10, 10}}};
        flow().shapes = {shape};
        flow().quality = VantorAIQualityReport{};
        flow().stitchPreviewData = QByteArray("png");
        flow().stitchPreview = QImage(4, 4, QImage::Format_RGB32);
        Q_EMIT sheet->controller()->changed();
    }
    bool traceCleared() const
    {
        // True only when all four parts are gone. A test that expects false is therefore satisfied
        // as soon as one part remains.
        return flow().shapes.isEmpty() && !flow().quality && !flow().stitchPreview && !flow().stitchPreviewData;
    }
};

TEST_F(FormFixture, ValidationLineFollowsTheFormChecksAtTheirBoundaries)
{
    const QString describe = QStringLiteral("Describe your subject to begin.");
    const QString tooLong = QStringLiteral("Keep the subject description within 1,100 characters.");
    const QString widthRule = QStringLiteral("Choose a width between 0.40 and 19.68 inches.");
    struct Case {
        QString subject;
        QString width;
        QString lettering;
        QString avoid;
        std::optional<QString> message;
        bool counterOrange;
    };
    // The rows sit on both sides of each limit: 2 and 3 characters, 1,100 and 1,101, 0.39 and
    // 0.394, 19.685 and 19.69. The third row has 1,208 characters of white space; it still counts
    // as no subject, yet its counter turns orange, because the counter goes by raw length. The
    // accepted widths reach slightly past the two-decimal figures in the message, so the limits
    // can't be read off that text.
    const QList<Case> cases{
        {QString(), "4.0", {}, {}, describe, false},
        {QStringLiteral("ab"), "4.0", {}, {}, describe, false},
        {QStringLiteral("  \n\n   \n") + QString(1'200, QLatin1Char(' ')), "4.0", {}, {}, describe, true},
        {QStringLiteral("abc"), "4.0", {}, {}, std::nullopt, false},
        {QString(1'100, QLatin1Char('a')), "4.0", {}, {}, std::nullopt, false},
        {QString(1'101, QLatin1Char('a')), "4.0", {}, {}, tooLong, true},
        {QStringLiteral("A fox"), "4.0", QString(101, QLatin1Char('L')), {}, QStringLiteral("Keep lettering within 100 characters."), false},
        {QStringLiteral("A fox"), "4.0", QString(100, QLatin1Char('L')), QString(181, QLatin1Char('x')),
         QStringLiteral("Keep exclusions within 180 characters."), false},
        {QStringLiteral("A fox"), "0.39", {}, {}, widthRule, false},
        {QStringLiteral("A fox"), "0.394", {}, {}, std::nullopt, false},
        {QStringLiteral("A fox"), "19.685", {}, {}, std::nullopt, false},
        {QStringLiteral("A fox"), "19.69", {}, {}, widthRule, false},
    };
    sheet->controller()->setShowAdvanced(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject.left(12).toStdString() + " / " + c.width.toStdString());
        form()->subjectEditor()->setPlainText(c.subject);
        typeWidth(c.width);
        form()->letteringField()->setText(c.lettering);
        // QLineEdit does not emit textEdited for setText, so the signal a typing user would cause
        // is sent by hand, here and for the exclusions.
        Q_EMIT form()->letteringField()->textEdited(c.lettering);
        form()->avoidField()->setText(c.avoid);
        Q_EMIT form()->avoidField()->textEdited(c.avoid);

        EXPECT_EQ(form()->validationLabel()->isVisibleTo(form()), c.message.has_value());
        // A valid form must both hide the line and empty it, so no old message is left for later.
        EXPECT_EQ(form()->validationLabel()->text(), c.message.value_or(QString()));
        EXPECT_EQ(form()->generateButton()->isEnabled(), !c.message.has_value());
        const QColor counter = form()->counterLabel()->palette().color(QPalette::WindowText);
        EXPECT_EQ(counter == Theme::orangeText(form()->counterLabel()->palette()), c.counterOrange);
        EXPECT_EQ(form()->counterLabel()->text(), QString::number(c.subject.size()) + QStringLiteral("/1100"));
    }
}

TEST_F(FormFixture, StartersSetSubjectStylePaletteAndColourCountOnly)
{
    struct Case {
        QString name;
        QString style;
        QString palette;
        std::int64_t colors;
    };
    const QList<Case> cases{
        {QStringLiteral("Dream forest"), QStringLiteral("psychedelic"), QStringLiteral("vivid"), 6},
        {QStringLiteral("Botanical mark"), QStringLiteral("botanical"), QStringLiteral("forest"), 4},
        {QStringLiteral("Heritage eagle"), QStringLiteral("crest"), QStringLiteral("heritage"), 4},
        {QStringLiteral("Alpine badge"), QStringLiteral("landscape"), QStringLiteral("forest"), 4},
    };
    ASSERT_EQ(form()->starterButtons().size(), cases.size());
    // Everything a starter must leave alone is given a value of its own. The style and palette
    // stay unset here because the chip replaces them.
    CreationDirection others;
    others.composition = QStringLiteral("Symmetrical");
    others.silhouette = QStringLiteral("Arch");
    others.detail = QStringLiteral("More detail");
    others.lettering = QStringLiteral("EST 1921");
    others.avoid = QStringLiteral("tiny stars");
    others.boldEdges = false;
    others.connectedShapes = false;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case& c = cases.at(i);
        SCOPED_TRACE(c.name.toStdString());
        // The direction is put back for each chip, since the one before has already changed its
        // style and palette.
        sheet->controller()->editDirection([&](CreationDirection& d) { d = others; });
        typeWidth(QStringLiteral("5.5"));
        form()->fabricPicker()->setCurrentIndex(3);

        QPushButton* chip = form()->starterButtons().at(i);
        EXPECT_EQ(chip->text(), c.name);
        chip->click();
        // The chips are expected in the same order as CreationStarter::all(), so one index serves
        // both lists.
        const CreationStarter& starter = CreationStarter::all().at(i);
        EXPECT_EQ(form()->subjectEditor()->toPlainText(), starter.prompt);
        EXPECT_EQ(flow().direction.styleID, c.style);
        EXPECT_EQ(flow().direction.paletteID, c.palette);
        EXPECT_EQ(flow().colors, c.colors);
        EXPECT_EQ(form()->colorStepper()->value(), c.colors);
        EXPECT_EQ(form()->styleButton()->accessibleName(),
                  QStringLiteral("Choose artwork style: ") + CreationStyle::find(c.style).name);

        // Comparing the whole direction, with just the two IDs swapped in, shows a starter that
        // touches any other compared field.
        CreationDirection expected = others;
        expected.styleID = c.style;
        expected.paletteID = c.palette;
        EXPECT_EQ(flow().direction, expected);
        EXPECT_DOUBLE_EQ(flow().width, 5.5);
        EXPECT_EQ(flow().fabric, FabricPreset::twill);
    }
}

TEST_F(FormFixture, PaletteListChoosesByNameAndOnlyColouredPalettesSetTheCount)
{
    // Three differs from the four colours of Forest and the two of Ink & ivory, so a palette that
    // sets the count can be told from one that leaves it.
    form()->colorStepper()->setValue(3);
    choose(form()->paletteChoice(), QStringLiteral("From my description"));
    EXPECT_EQ(flow().direction.paletteID, QStringLiteral("auto"));
    EXPECT_EQ(flow().colors, 3);
    EXPECT_TRUE(form()->swatches().isEmpty());

    choose(form()->paletteChoice(), QStringLiteral("Forest"));
    EXPECT_FALSE(form()->paletteChoice()->expanded());
    EXPECT_EQ(flow().direction.paletteID, QStringLiteral("forest"));
    // The count is the number of colours in the palette: Forest has the four swatches listed
    // below.
    EXPECT_EQ(flow().colors, 4);
    EXPECT_EQ(form()->paletteChoice()->shownValue(), QStringLiteral("Forest"));
    QStringList labels;
    for (QWidget* swatch : form()->swatches())
        labels << swatch->accessibleName();
    EXPECT_EQ(labels, QStringList({"#1E4334", "#76866A", "#C9B791", "#F2E8D5"}));
    EXPECT_TRUE(form()->swatches().first()->isVisibleTo(form()));

    choose(form()->paletteChoice(), QStringLiteral("Ink & ivory"));
    EXPECT_EQ(flow().colors, 2);
    choose(form()->paletteChoice(), QStringLiteral("From my description"));
    // The count does not go back to an earlier value; it stays at the two that Ink & ivory set.
    EXPECT_EQ(flow().colors, 2);
    EXPECT_TRUE(form()->swatches().isEmpty());

    // A name that no palette has changes nothing.
    sheet->controller()->choosePalette(QStringLiteral("Forest"));
    sheet->controller()->choosePalette(QStringLiteral("forest"));
    EXPECT_EQ(flow().direction.paletteID, QStringLiteral("forest"));
}

TEST(CreationPaletteColor, ReadsHexAndGivesBlackForAnythingElse)
{
    struct Case {
        QString text;
        QColor expected;
    };
    // Each pair of hex digits is one channel: 1E, 43 and 34 give 30, 67 and 52. One bad digit
    // turns the whole colour black instead of spoiling a single channel.
    const QList<Case> cases{
        {QStringLiteral("#1E4334"), QColor(30, 67, 52)},
        {QStringLiteral("#f2e8d5"), QColor(242, 232, 213)},
        {QStringLiteral("#"), QColor(0, 0, 0)},
        {QString(), QColor(0, 0, 0)},
        {QStringLiteral("#12G456"), QColor(0, 0, 0)},
        {QStringLiteral("#FFFFFFFF"), QColor(255, 255, 255)},
    };
    for (const Case& c : cases) {
        const QColor color = CreationSheetController::paletteColor(c.text);
        EXPECT_EQ(color.rgb(), c.expected.rgb()) << c.text.toStdString();
        // QColor::rgb() reports full opacity whatever the colour holds, so the alpha needs a check
        // of its own.
        EXPECT_EQ(color.alpha(), 255);
    }
}

TEST(CreationWidthField, ShowsOneOrTwoFractionalDigitsInTheUsersLocale)
{
    struct Case {
        double inches;
        QLocale locale;
        QString text;
    };
    // One decimal is kept even for whole inches, a third is rounded away, and thousands are not
    // grouped. The German rows need a decimal comma both when written and when read back.
    const QList<Case> cases{
        {4.0, QLocale::c(), "4.0"},
        {4.25, QLocale::c(), "4.25"},
        {4.2, QLocale::c(), "4.2"},
        {0.394, QLocale::c(), "0.39"},
        {1234.5, QLocale::c(), "1234.5"},
        {4.25, QLocale(QLocale::German), "4,25"},
        {4.0, QLocale(QLocale::German), "4,0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CreationSheetController::widthText(c.inches, c.locale), c.text);
        // The text holds at most two decimals, so reading it back gives the rounded width: 0.394
        // is shown as "0.39" and returns as 0.39.
        EXPECT_EQ(CreationSheetController::parseWidth(c.text, c.locale), std::round(c.inches * 100) / 100);
    }
    EXPECT_FALSE(CreationSheetController::parseWidth(QStringLiteral("wide"), QLocale::c()));
}

TEST_F(FormFixture, WidthColourAndFabricChangesClearTheTracingButKeepTheImage)
{
    const QList<std::pair<const char*, std::function<void()>>> changes{
        {"width", [&] { typeWidth(QStringLiteral("6.5")); }},
        {"colors", [&] { form()->colorStepper()->stepUp(); }},
        {"fabric", [&] { form()->fabricPicker()->setCurrentIndex(form()->fabricPicker()->currentIndex() + 1); }},
    };
    // The changes run one after another on the same form. Each round needs a new made-up tracing,
    // because the change before it has just cleared the last one.
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        fakeTrace();
        change();
        EXPECT_TRUE(traceCleared());
        // The generated image does not depend on these settings, so it must survive for another
        // digitizing without a new request.
        EXPECT_TRUE(flow().artwork && flow().image);
    }

    // The subject and the art direction are free to change under a tracing.
    fakeTrace();
    form()->subjectEditor()->setPlainText(QStringLiteral("A new subject"));
    choose(form()->compositionChoice(), QStringLiteral("Wide scene"));
    form()->boldEdgesToggle()->click();
    EXPECT_FALSE(traceCleared());
    // A width typed again unchanged is no change either.
    typeWidth(QStringLiteral("6.50"));
    // "6.50" is the 6.5 committed in the first round above. The width is compared as a number, so
    // a different spelling clears nothing.
    EXPECT_FALSE(traceCleared());
}

TEST_F(FormFixture, TheDraftReturnsWhenShownAndIsSavedWhenClosed)
{
    form()->subjectEditor()->setPlainText(QStringLiteral("A heron over reeds"));
    choose(form()->paletteChoice(), QStringLiteral("Heritage"));
    choose(form()->shapeChoice(), QStringLiteral("Round badge"));
    typeWidth(QStringLiteral("5.25"));
    form()->fabricPicker()->setCurrentIndex(3);
    sheet->doneButton()->click();
    EXPECT_FALSE(sheet->isVisible());

    // Assigning a new sheet replaces the closed one, so everything read below comes from the saved
    // draft and not from widgets that kept their contents.
    sheet = openSheet();
    EXPECT_EQ(form()->subjectEditor()->toPlainText(), QStringLiteral("A heron over reeds"));
    EXPECT_EQ(form()->paletteChoice()->shownValue(), QStringLiteral("Heritage"));
    EXPECT_EQ(form()->shapeChoice()->shownValue(), QStringLiteral("Round badge"));
    EXPECT_EQ(form()->widthField()->text(), QStringLiteral("5.25"));
    // The test never sets this count; it came with the Heritage palette and must be saved along
    // with it.
    EXPECT_EQ(form()->colorStepper()->value(), 4);
    EXPECT_EQ(form()->fabricPicker()->currentText(), QStringLiteral("Patch twill"));

    // A width outside the limits is not stored: the last valid form comes back.
    typeWidth(QStringLiteral("24"));
    // This subject is valid by itself, but the form is stored whole or not at all, so the bad
    // width of 24 keeps it from being saved too.
    form()->subjectEditor()->setPlainText(QStringLiteral("Something else"));
    sheet->reject();
    sheet = openSheet();
    EXPECT_EQ(form()->subjectEditor()->toPlainText(), QStringLiteral("A heron over reeds"));
    EXPECT_EQ(form()->widthField()->text(), QStringLiteral("5.25"));

    // A sheet taken down with its window keeps the form as well.
    form()->subjectEditor()->setPlainText(QStringLiteral("A lighthouse"));
    // Destroys the sheet without the Done button or reject(), so saving can't depend on those two
    // paths alone.
    sheet.reset();
    sheet = openSheet();
    EXPECT_EQ(form()->subjectEditor()->toPlainText(), QStringLiteral("A lighthouse"));
}

TEST_F(FormFixture, CollapsibleSectionsAndTheBriefThatWouldBeSent)
{
    // Both sections start closed, and each has its own toggle.
    EXPECT_FALSE(form()->advancedSection()->isVisibleTo(form()));
    EXPECT_FALSE(form()->briefText()->isVisibleTo(form()));
    form()->advancedToggle()->click();
    form()->briefToggle()->click();
    EXPECT_TRUE(form()->advancedSection()->isVisibleTo(form()));
    EXPECT_TRUE(form()->briefText()->isVisibleTo(form()));

    form()->subjectEditor()->setPlainText(QStringLiteral("  A red fox  "));
    form()->letteringField()->setText(QStringLiteral("FOX"));
    Q_EMIT form()->letteringField()->textEdited(QStringLiteral("FOX"));
    choose(form()->detailChoice(), QStringLiteral("Bold & simple"));
    // The preview has to match the text the flow builds, so that the user reads the brief itself
    // and not a separate wording of it.
    EXPECT_EQ(form()->briefText()->text(), flow().creationBrief());
    // The spaces around the subject are trimmed, and a line break separates it from the rest of
    // the brief.
    EXPECT_TRUE(form()->briefText()->text().startsWith(QStringLiteral("A red fox\n")));
    EXPECT_TRUE(form()->briefText()->text().contains(QStringLiteral("FOX")));
    EXPECT_TRUE(form()->briefText()->text().contains(QStringLiteral("Bold & simple")));
}

// Return commits what was typed; leaving the field afterwards must not commit the rounded
// text it now shows ("0.39" is out of range, "4.13" would clear the trace).
TEST_F(FormFixture, LeavingTheWidthFieldAfterReturnKeepsTheTypedWidth)
{
    // Both widths have a third decimal that the field rounds away, giving "0.39" and "4.13", so a
    // commit of the shown text would be noticed.
    for (const char* typed : {"0.394", "4.125"}) {
        SCOPED_TRACE(typed);
        QLineEdit* width = form()->widthField();
        width->setFocus();
        width->selectAll();
        // Real key presses, unlike the setText in typeWidth, so the field sees the same edits as
        // from a user.
        QTest::keyClicks(width, QString::fromUtf8(typed));
        QTest::keyClick(width, Qt::Key_Return);
        EXPECT_DOUBLE_EQ(flow().width, QString::fromUtf8(typed).toDouble());
        form()->subjectEditor()->setFocus();
        width->clearFocus();
        // Lets work that was queued when the field lost focus run before the width is checked
        // again.
        QCoreApplication::processEvents();
        EXPECT_DOUBLE_EQ(flow().width, QString::fromUtf8(typed).toDouble());
        // Typing the shown text again changes nothing either.
        width->setFocus();
        width->selectAll();
        // Types "0.39" over the shown "0.39". The width must stay 0.394, so an unchanged text has
        // to be recognised and not parsed as a new value.
        QTest::keyClicks(width, width->text());
        QTest::keyClick(width, Qt::Key_Return);
        EXPECT_DOUBLE_EQ(flow().width, QString::fromUtf8(typed).toDouble());
    }
}

} // namespace
