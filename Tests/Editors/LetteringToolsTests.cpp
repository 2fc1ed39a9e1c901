#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRawFont>
#include <QRegion>
#include <QSet>
#include <QSlider>
#include <QTextBlock>
#include <QTextLayout>
#include <QTest>
#include <cmath>
#include <memory>

#include "Document/ProjectFile.h"
#include "Document/ProjectValidation.h"
#include "Document/StitchDocument.h"
#include "Editors/LetteringToolsController.h"
#include "Editors/LetteringToolsView.h"
#include "Generators/LetteringGeometry.h"
#include "Model/GeometryTools.h"
#include "Platform/Text/FontEngine.h"
#include "Platform/Text/Graphemes.h"
#include "Workspace/WorkspaceController.h"
#include "Workspace/WorkspaceWindow.h"
#include "Support/CaseNames.h"
#include "Support/LaunchedWindow.h"
#include "Support/OpenedRevisions.h"
#include "Support/QtPrinters.h"
#include "Support/ShapeOutlines.h"
#include "Support/SquareShape.h"
#include "Support/Waiting.h"
#include "Support/ShapeIdentifiers.h"
#include "Support/PaintLog.h"

namespace {

using ShapeOutlines::boundsOf;
using SquareShape::square;

std::unique_ptr<StitchDocument> document(const QList<EmbroideryShape>& shapes)
{
    auto doc = std::make_unique<StitchDocument>(QUuid::createUuid(), QStringLiteral("Design"), shapes);
    doc->setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{}; });
    return doc;
}

// A lettering group as the sheet would add it, moved to (x, y).
QList<EmbroideryShape> group(const QString& text, double x, double y)
{
    LetteringOptions o;
    o.text = text;
    o.fontName = QStringLiteral("LiberationSans-Bold");
    o.colorHex = QStringLiteral("#112233");
    o.stitchType = StitchType::fill;
    QList<EmbroideryShape> glyphs = LetteringGeometry::shapes(o, 1);
    for (EmbroideryShape& g : glyphs) {
        g.offsetX = x;
        g.offsetY = y;
    }
    return glyphs;
}

QList<EmbroideryShape> lettering(const ShapeList& shapes)
{
    QList<EmbroideryShape> out;
    for (const EmbroideryShape& s : shapes)
        if (s.lettering)
            out.append(s);
    return out;
}

// Installed fonts as a table, so the family rules can be checked against known styles.
LetteringFonts fakeFonts()
{
    static const QHash<QString, QList<LetteringFontMember>> table{
        {QStringLiteral("Alpha Sans"), {{QStringLiteral("AlphaSans-Bold"), QStringLiteral("Bold")}, {QStringLiteral("AlphaSans-Reg"), QStringLiteral("REGULAR")}}},
        {QStringLiteral("beta serif"), {{QStringLiteral("BetaSerif-Light"), QStringLiteral("Light")}, {QStringLiteral("BetaSerif-Bold"), QStringLiteral("Bold")}}},
        {QStringLiteral("Gamma"), {}},
        {QStringLiteral("Delta Sans"), {{QStringLiteral("DeltaSans-Italic"), QStringLiteral("Italic")}, {QStringLiteral("DeltaSans-Regular"), QStringLiteral("Regular")}}},
        // No "Regular", in the font layer's order: the lightest face is no book weight.
        {QStringLiteral("Zeta"), {{QStringLiteral("Zeta-Thin"), QStringLiteral("Thin"), 100},
                                  {QStringLiteral("Zeta-Light"), QStringLiteral("Light"), 300},
                                  {QStringLiteral("Zeta-BookItalic"), QStringLiteral("Book Italic"), 400, true},
                                  {QStringLiteral("Zeta-BookCondensed"), QStringLiteral("Book Condensed"), 400, false, 75},
                                  {QStringLiteral("Zeta-Medium"), QStringLiteral("Medium"), 500},
                                  {QStringLiteral("Zeta-Bold"), QStringLiteral("Bold"), 700}}},
        {QStringLiteral("Eta"), {{QStringLiteral("Eta-Light"), QStringLiteral("Light"), 300},
                                 {QStringLiteral("Eta-Italic"), QStringLiteral("Italic"), 400, true},
                                 {QStringLiteral("Eta-Bold"), QStringLiteral("Bold"), 700}}},
    };
    LetteringFonts fonts;
    fonts.families = [] {
        return QStringList{QStringLiteral("Gamma"), QStringLiteral("beta serif"), QStringLiteral("Delta Sans"), QStringLiteral("Alpha Sans"),
                           QStringLiteral("Zeta"), QStringLiteral("Eta")};
    };
    fonts.members = [](const QString& family) { return table.value(family); };
    fonts.familyOfFont = [](const QString& name) -> std::optional<QString> {
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            for (const LetteringFontMember& m : it.value())
                if (m.postScriptName == name)
                    return it.key();
        return std::nullopt;
    };
    return fonts;
}

TEST(LetteringSheet, OpensWithDefaultsWithoutALetteringSelection)
{
    for (const bool selectPlainShape : {false, true}) {
        auto doc = document({square(0, 0, 10)});
        if (selectPlainShape)
            doc->setSelectedIDs({doc->shapes().first().id});
        LetteringToolsController c(doc.get(), fakeFonts());
        const LetteringOptions& o = c.options();
        EXPECT_FALSE(c.isEditing());
        EXPECT_EQ(c.title(), QStringLiteral("Lettering vantor"));
        EXPECT_EQ(c.commitTitle(), QStringLiteral("Add lettering"));
        EXPECT_EQ(o.text, QStringLiteral("BREVANT"));
        EXPECT_EQ(c.family(), QStringLiteral("Helvetica Neue"));
        EXPECT_EQ(o.fontName, QStringLiteral("HelveticaNeue-Bold"));
        EXPECT_EQ(o.heightMM, 12.0);
        EXPECT_EQ(o.trackingMM, 0.8);
        EXPECT_EQ(o.lineGapMM, 4.0);
        EXPECT_EQ(o.arcDegrees, 0.0);
        EXPECT_EQ(o.colorHex, QStringLiteral("#A8A8A8"));
        EXPECT_EQ(o.stitchType, StitchType::satin);
        EXPECT_EQ(c.preview().size(), 7) << "one glyph per letter of BREVANT";
        EXPECT_TRUE(c.canCommit());
    }
}

TEST(LetteringSheet, EditingModeTakesTheFirstGlyphsColourAndStitchType)
{
    QList<EmbroideryShape> glyphs = group(QStringLiteral("AB"), 5, 5);
    glyphs[0].colorHex = QStringLiteral("#FF0000");
    glyphs[0].stitchType = StitchType::running;
    auto doc = document(glyphs);
    doc->setSelectedIDs({glyphs[1].id});

    LetteringToolsController c(doc.get(), LetteringFonts::installed());
    ASSERT_TRUE(c.isEditing());
    EXPECT_EQ(c.title(), QStringLiteral("Edit lettering"));
    EXPECT_EQ(c.commitTitle(), QStringLiteral("Update lettering"));
    EXPECT_EQ(c.options().text, QStringLiteral("AB"));
    EXPECT_EQ(c.options().fontName, QStringLiteral("LiberationSans-Bold"));
    EXPECT_EQ(c.family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(c.options().colorHex, QStringLiteral("#FF0000"));
    EXPECT_EQ(c.options().stitchType, StitchType::running);
    // The preview is the group rebuilt where it stands.
    EXPECT_FALSE(c.editError());
    const Bounds2D placed = boundsOf(doc->shapes());
    EXPECT_NEAR(c.previewBounds().center().x, placed.center().x, 1e-6);
    EXPECT_NEAR(c.previewBounds().center().y, placed.center().y, 1e-6);
}

struct CutCase {
    const char* name;
    QString unit; // one user-perceived character
};

void PrintTo(const CutCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class TextCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(TextCut, KeepsTheFirst500Characters)
{
    auto doc = document({});
    LetteringToolsController c(doc.get(), fakeFonts());
    const QString unit = GetParam().unit;
    c.setText(unit.repeated(600));
    EXPECT_EQ(c.options().text, unit.repeated(500));
    EXPECT_EQ(Graphemes::count(c.options().text), 500);
    EXPECT_EQ(c.characterCountText(), QStringLiteral("500/500 characters"));
}

INSTANTIATE_TEST_SUITE_P(Editors, TextCut,
                         ::testing::Values(CutCase{"Ascii", QStringLiteral("a")},
                                           CutCase{"CombiningMark", QStringLiteral("e\u0301")},
                                           CutCase{"EmojiZwjSequence", QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB")},
                                           CutCase{"FlagPair", QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA")}),
                         CaseNames::byName);

// A pasted letter with a long run of marks keeps the first 32 code points of the letter, as
// many as the lettering sets, and a pasted long text its first 500 characters, read no
// further than they reach.
TEST(LetteringSheet, PastedTextIsCutToWhatTheLetteringSets)
{
    auto doc = document({});
    LetteringToolsController c(doc.get(), LetteringFonts::installed());
    const QString acute(QChar(0x0301));
    c.setText(QStringLiteral("A") + acute.repeated(19'990) + QStringLiteral("B"));
    EXPECT_EQ(c.options().text, QStringLiteral("A") + acute.repeated(LetteringGeometry::maximumCodePointsPerCharacter - 1)
                                    + QStringLiteral("B"));
    EXPECT_EQ(c.characterCountText(), QStringLiteral("2/500 characters"));
    EXPECT_FALSE(c.preview().isEmpty());
    EXPECT_FALSE(c.editError());

    // "sawasdee" over and over: four characters a word.
    const QString thai = QStringLiteral("\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35").repeated(40'000);
    c.setText(thai);
    EXPECT_EQ(c.options().text, thai.left(6 * 125));
    EXPECT_EQ(c.characterCountText(), QStringLiteral("500/500 characters"));
}

// What the sheet says about a text entered, and what of it reaches the design: a lone
// surrogate (either half of a pair without the other) never does, and the sheet says it went;
// a letter with thousands of marks is shortened with a word; a text of only invisible
// characters has nothing to sew and nothing to add.
TEST(LetteringSheet, EnteredTextSaysWhatItLostAndWhatItSews)
{
    const QChar high(char16_t(0xD800));
    const QChar low(char16_t(0xDC00));
    const QString acute(QChar(0x0301));
    const QString removedOne = QStringLiteral("A broken character (half of a surrogate pair without its other half) was removed: it "
                                              "cannot be sewn.");
    const QString nothingToSew = QStringLiteral("Nothing to sew: the text has only invisible characters");
    struct Case {
        const char* label;
        QString text;
        QString kept;   // the draft's text, and the text of what the sheet adds
        QString note;   // what the sheet says about the cut
        QString count;  // the footer
        qsizetype glyphs; // -1: some (the shaper may compose a letter with its first mark)
    };
    const Case cases[] = {
        {"lone high surrogate", QStringLiteral("A") + high + QStringLiteral("B"), QStringLiteral("AB"), removedOne,
         QStringLiteral("2/500 characters"), 2},
        {"lone low surrogate", QStringLiteral("A") + low + QStringLiteral("B"), QStringLiteral("AB"), removedOne,
         QStringLiteral("2/500 characters"), 2},
        {"surrogate at the start", low + QStringLiteral("AB"), QStringLiteral("AB"), removedOne, QStringLiteral("2/500 characters"), 2},
        {"surrogate at the end", QStringLiteral("AB") + high, QStringLiteral("AB"), removedOne, QStringLiteral("2/500 characters"), 2},
        {"several lone surrogates", high + QStringLiteral("A") + low + low + QStringLiteral("B"), QStringLiteral("AB"),
         QStringLiteral("3 broken characters (halves of surrogate pairs without their other half) were removed: they cannot be sewn."),
         QStringLiteral("2/500 characters"), 2},
        {"a valid pair", QStringLiteral("A\U0001D400B"), QStringLiteral("A\U0001D400B"), QString(), QStringLiteral("3/500 characters"), 3},
        {"A and 5,000 combining marks", QStringLiteral("A") + acute.repeated(5'000), QStringLiteral("A") + acute.repeated(31),
         QStringLiteral("A character with more than 32 parts (a letter with its accents and marks, or a joined emoji) was shortened to "
                        "its first 32."),
         QStringLiteral("1/500 characters"), -1},
        {"600 letters", QStringLiteral("x").repeated(600), QStringLiteral("x").repeated(500),
         QStringLiteral("Only the first 500 characters are kept."), QStringLiteral("500/500 characters"), 500},
        {"only variation selectors", QStringLiteral("\uFE0F\uFE0E\U000E0100"), QStringLiteral("\uFE0F\uFE0E\U000E0100"), QString(),
         nothingToSew, 0},
        {"only bidi controls", QStringLiteral("\u202E\u2066\u200F\u2069"), QStringLiteral("\u202E\u2066\u200F\u2069"), QString(),
         nothingToSew, 0},
        {"only joiners", QStringLiteral("\u200D\u200D\u200C"), QStringLiteral("\u200D\u200D\u200C"), QString(), nothingToSew, 0},
        {"invisible characters and white space", QStringLiteral(" \u200D\n\uFE0F "), QStringLiteral(" \u200D\n\uFE0F "), QString(),
         nothingToSew, 0},
        {"normal text", QStringLiteral("Hello"), QStringLiteral("Hello"), QString(), QStringLiteral("5/500 characters"), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto doc = document({});
        LetteringToolsController sheet(doc.get(), LetteringFonts::installed());
        sheet.setText(c.text);
        EXPECT_EQ(sheet.options().text, c.kept);
        EXPECT_EQ(sheet.textNote(), c.note);
        EXPECT_EQ(sheet.characterCountText(), c.count);
        const bool sews = c.glyphs != 0;
        if (c.glyphs >= 0) {
            EXPECT_EQ(sheet.preview().size(), c.glyphs);
        }
        EXPECT_EQ(sheet.preview().isEmpty(), !sews);
        EXPECT_EQ(sheet.canCommit(), sews);
        EXPECT_EQ(sheet.addLettering(), sews);
        if (sews) {
            ASSERT_EQ(doc->shapes().size(), sheet.preview().size());
            for (const EmbroideryShape& glyph : doc->shapes())
                EXPECT_EQ(glyph.lettering->options.text, c.kept);
        } else {
            EXPECT_TRUE(doc->shapes().isEmpty());
        }
        // The note tells of the last text entered: a text that loses nothing clears it.
        sheet.setText(QStringLiteral("OK"));
        EXPECT_TRUE(sheet.textNote().isEmpty());
    }
}

// The same paste twice still says what it lost: the second cuts back to the text the first
// left, which changes no draft but is told all the same.
TEST(LetteringSheet, ARepeatedPasteStillSaysWhatItLost)
{
    auto doc = document({});
    LetteringToolsController sheet(doc.get(), fakeFonts());
    const QString pasted = QStringLiteral("A") + QChar(char16_t(0xDC00)) + QStringLiteral("B");
    sheet.setText(pasted);
    sheet.setText(QStringLiteral("AB"));
    ASSERT_TRUE(sheet.textNote().isEmpty());
    int changes = 0;
    QObject::connect(&sheet, &LetteringToolsController::changed, [&changes] { ++changes; });
    sheet.setText(pasted);
    EXPECT_EQ(sheet.options().text, QStringLiteral("AB"));
    EXPECT_FALSE(sheet.textNote().isEmpty());
    EXPECT_GE(changes, 1);
}

// A project file holding a lone surrogate in a lettering record's text (as another program
// writes it, "\ud800") reads back as it was written, and writing it again gives the same
// bytes. The group opens for editing with the surrogate removed and said so, and updates.
TEST(LetteringSheet, ALoneSurrogateInAProjectReadsBackAsWritten)
{
    const QString stored = QStringLiteral("A") + QChar(char16_t(0xD800)) + QStringLiteral("B") + QChar(char16_t(0xDC00));
    const QList<EmbroideryShape> glyphs = group(stored, 10, 10);
    ASSERT_EQ(glyphs.size(), 2) << "the lettering sews no lone surrogate";
    ASSERT_EQ(glyphs[0].lettering->options.text, stored);

    const QByteArray bytes = document(glyphs)->saveData(false);
    EXPECT_TRUE(bytes.contains(R"(A\ud800B\udc00)")) << bytes.left(2000).toStdString();
    EXPECT_FALSE(bytes.contains("A?B")) << "nothing stands in for the surrogates";
    const ProjectFile project = ProjectFile::decode(bytes);
    EXPECT_EQ(project.encoded(), bytes) << "written again, the same bytes";
    auto doc = document({});
    doc->applyProject(project, false);
    ASSERT_EQ(doc->shapes().size(), 2);
    for (const EmbroideryShape& glyph : doc->shapes())
        EXPECT_EQ(glyph.lettering->options.text, stored);
    EXPECT_TRUE(doc->saveData(false).contains(R"(A\ud800B\udc00)")) << "the document saves it as it read it";

    doc->setSelectedIDs({doc->shapes()[0].id});
    LetteringToolsController sheet(doc.get(), LetteringFonts::installed());
    ASSERT_TRUE(sheet.isEditing());
    EXPECT_EQ(sheet.options().text, QStringLiteral("AB"));
    EXPECT_EQ(sheet.textNote(),
              QStringLiteral("2 broken characters (halves of surrogate pairs without their other half) were removed: they cannot be sewn."));
    EXPECT_FALSE(sheet.editError()) << "the group still matches its stored text";
    sheet.setText(QStringLiteral("ABC"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.previewPending(); }, TestWaiting::generousMS));
    ASSERT_TRUE(sheet.updateLettering());
    ASSERT_EQ(doc->shapes().size(), 3);
    EXPECT_EQ(doc->shapes()[0].lettering->options.text, QStringLiteral("ABC"));
}

// A project may hold lettering options the sheet never makes: the project is read as it is,
// and its group is neither set nor rebuilt with them, nothing added has a coordinate that is
// not a number, and the project stays writable. Usable numbers typed over them set the text.
TEST(LetteringSheet, AProjectsOptionsBeyondTheFieldsSetNothing)
{
    struct Case {
        const char* label;
        QString text;
        double heightMM;
        double trackingMM;
        double lineGapMM;
    };
    const Case cases[] = {
        {"tracking 1e308", QStringLiteral("AB"), 12, 1e308, 4},
        {"height and line gap 1e308", QStringLiteral("AB"), 1e308, 0.8, 1e308},
        {"two lines, height and line gap 1e308", QStringLiteral("A\nB"), 1e308, 0.8, 1e308},
        {"two lines, tracking -1e308", QStringLiteral("A\nB"), 12, -1e308, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QList<EmbroideryShape> glyphs = group(c.text, 10, 10);
        ASSERT_EQ(glyphs.size(), 2);
        for (EmbroideryShape& g : glyphs) {
            g.lettering->options.heightMM = c.heightMM;
            g.lettering->options.trackingMM = c.trackingMM;
            g.lettering->options.lineGapMM = c.lineGapMM;
        }
        const QByteArray bytes = document(glyphs)->saveData(false);
        const ProjectFile project = ProjectFile::decode(bytes);
        EXPECT_NO_THROW(ProjectValidation::validate(project));
        auto doc = document({});
        doc->applyProject(project, false);
        ASSERT_EQ(doc->shapes().size(), 2);
        EXPECT_EQ(doc->shapes()[0].lettering->options.trackingMM, c.trackingMM) << "read as it is";
        doc->setSelectedIDs({doc->shapes()[0].id});

        LetteringToolsController sheet(doc.get(), LetteringFonts::installed());
        ASSERT_TRUE(sheet.isEditing());
        EXPECT_TRUE(sheet.preview().isEmpty());
        EXPECT_TRUE(sheet.editError());
        EXPECT_FALSE(sheet.canCommit());
        EXPECT_FALSE(sheet.canAddAsNew());
        EXPECT_FALSE(sheet.commit());
        EXPECT_FALSE(sheet.addLettering());
        EXPECT_EQ(doc->shapes().size(), 2);
        EXPECT_NO_THROW(doc->saveData(false));

        sheet.setHeightMM(12);
        sheet.setTrackingMM(0.8);
        sheet.setLineGapMM(4);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.previewPending(); }, TestWaiting::generousMS));
        EXPECT_EQ(sheet.preview().size(), 2);
        ASSERT_TRUE(sheet.addLettering());
        EXPECT_EQ(doc->shapes().size(), 4);
        EXPECT_NO_THROW(doc->saveData(false));
    }
}

TEST(LetteringSheet, ALineFeedDisablesTheCurveAndKeepsItsAngle)
{
    auto doc = document({});
    LetteringToolsController c(doc.get(), fakeFonts());
    c.setArcDegrees(45);
    const Bounds2D curved = c.previewBounds();
    c.setText(QStringLiteral("AB\nCD"));
    EXPECT_FALSE(c.curveEnabled());
    EXPECT_EQ(c.options().arcDegrees, 45.0);
    EXPECT_EQ(c.curveLabel(), QStringLiteral("45°"));
    c.setText(QStringLiteral("BREVANT"));
    EXPECT_TRUE(c.curveEnabled());
    EXPECT_EQ(c.previewBounds().height(), curved.height());
    c.resetCurve();
    EXPECT_EQ(c.curveLabel(), QStringLiteral("0°"));
    EXPECT_LT(c.previewBounds().height(), curved.height()) << "straight lettering is flatter than an arc";
}

struct FamilyCase {
    const char* name;
    QString family;
    QString fontBefore;
    QString fontAfter;
};

void PrintTo(const FamilyCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class FamilyChoice : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(FamilyChoice, PicksAFontOfTheFamily)
{
    const FamilyCase& p = GetParam();
    auto doc = document({});
    LetteringToolsController c(doc.get(), fakeFonts());
    c.setFontName(p.fontBefore);
    c.setFamily(p.family);
    EXPECT_EQ(c.options().fontName, p.fontAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Editors, FamilyChoice,
    ::testing::Values(FamilyCase{"RegularInAnyCase", "Alpha Sans", "HelveticaNeue-Bold", "AlphaSans-Reg"},
                      FamilyCase{"RegularNotFirst", "Delta Sans", "HelveticaNeue-Bold", "DeltaSans-Regular"},
                      FamilyCase{"NoRegularTakesTheFirst", "beta serif", "HelveticaNeue-Bold", "BetaSerif-Light"},
                      FamilyCase{"NoRegularTakesTheUprightNormalWidthNearestRegular", "Zeta", "HelveticaNeue-Bold", "Zeta-Medium"},
                      FamilyCase{"NoRegularTakesLighterBeforeHeavier", "Eta", "HelveticaNeue-Bold", "Eta-Light"},
                      FamilyCase{"NoMembers", "Gamma", "AlphaSans-Bold", "HelveticaNeue"},
                      FamilyCase{"CurrentFontAlreadyInFamily", "beta serif", "BetaSerif-Bold", "BetaSerif-Bold"}),
    CaseNames::byName);

struct BookFaceCase {
    const char* name;
    QString family;
    QString font;
};

void PrintTo(const BookFaceCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class BookFace : public ::testing::TestWithParam<BookFaceCase> {};

// Installed families without a style named "Regular" (fonts-urw-base35, fonts-ebgaramond):
// choosing one takes its upright face of book weight, never its bold or an italic.
TEST_P(BookFace, AFamilyWithoutARegularStyleGivesItsUprightBookWeight)
{
    const BookFaceCase& p = GetParam();
    auto doc = document({});
    LetteringToolsController c(doc.get(), LetteringFonts::installed());
    c.setFamily(p.family);
    const QList<LetteringFontMember> members = c.members();
    ASSERT_GT(members.size(), 1) << "run scripts/install-deps";
    for (const LetteringFontMember& m : members)
        ASSERT_NE(m.styleName.toLower(), QStringLiteral("regular")) << m.postScriptName.toStdString();
    EXPECT_EQ(c.options().fontName, p.font);
}

INSTANTIATE_TEST_SUITE_P(Editors, BookFace,
                         ::testing::Values(BookFaceCase{"C059", "C059", "C059-Roman"},
                                           BookFaceCase{"P052", "P052", "P052-Roman"},
                                           BookFaceCase{"URWBookman", "URW Bookman", "URWBookman-Light"},
                                           BookFaceCase{"EBGaramond", "EB Garamond", "EBGaramond08-Regular"}),
                         CaseNames::byName);

// A text the chosen face does not wholly cover is sewn in more faces than the one chosen: the
// note names them, and the characters no installed face has.
TEST(LetteringSheet, TheNoteNamesTheFacesThatSewTheText)
{
    auto doc = document({});
    LetteringToolsController c(doc.get(), LetteringFonts::installed());
    c.setFamily(QStringLiteral("Nimbus Sans"));
    ASSERT_EQ(c.options().fontName, QStringLiteral("NimbusSans-Regular")) << "run scripts/install-deps";
    const std::optional<FontFace> nimbus = FontEngine::faceWithPostScriptName(QStringLiteral("NimbusSans-Regular"));
    ASSERT_TRUE(nimbus);
    const std::optional<FontFace> arabic = FontEngine::substituteFace(*nimbus, U'\u0645');
    ASSERT_TRUE(arabic);
    const QString substitute = arabic->family + QLatin1Char(' ') + arabic->style;

    c.setText(QStringLiteral("Wanda"));
    EXPECT_EQ(c.fontSubstitutionNote(), QString());
    c.setText(QStringLiteral("Wanda \u0645\u0631\u062D\u0628\u0627"));
    EXPECT_EQ(c.fontSubstitutionNote(), QStringLiteral("Some letters are not in Nimbus Sans Regular; the lettering is sewn in "
                                                       "Nimbus Sans Regular and ")
                                             + substitute + QLatin1Char('.'));
    EXPECT_EQ(c.preview().size(), 10);
    c.setText(QStringLiteral("\u0645\u0631\u062D\u0628\u0627"));
    EXPECT_EQ(c.fontSubstitutionNote(),
              QStringLiteral("The letters are not in Nimbus Sans Regular; the lettering is sewn in ") + substitute + QLatin1Char('.'));
    // No installed face has the last private-use plane's characters.
    c.setText(QStringLiteral("\U0010FFEF"));
    EXPECT_EQ(c.fontSubstitutionNote(), QStringLiteral("No installed font has U+10FFEF."));
    c.setText(QStringLiteral("Wanda \u0645 \U0010FFEF\U0010FFF0\U0010FFF1\U0010FFF2\U0010FFF3\U0010FFF4\U0010FFF5"));
    EXPECT_EQ(c.fontSubstitutionNote(), QStringLiteral("Some letters are not in Nimbus Sans Regular; the lettering is sewn in "
                                                       "Nimbus Sans Regular and ")
                                             + substitute
                                             + QStringLiteral(". No installed font has U+10FFEF, U+10FFF0, U+10FFF1, U+10FFF2, "
                                                              "U+10FFF3 and 2 other characters."));
}

// The installed fonts' coverage keeps what it read of a font name for the next keystroke: a run
// of texts and names (a name changed, and changed back) reads as a fresh reading of each.
TEST(LetteringSheet, TheCoverageOfEachKeystrokeIsThatOfTheTextReadAfresh)
{
    const LetteringFonts kept = LetteringFonts::installed();
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const QList<std::pair<QString, QString>> steps = {
        {QStringLiteral("NimbusSans-Regular"), QStringLiteral("Wanda")},
        {QStringLiteral("NimbusSans-Regular"), QStringLiteral("Wanda \u0645\u0631") + family},
        {QStringLiteral("NimbusSans-Regular"), QStringLiteral("\u0631") + family + QStringLiteral("\U0010FFEF\nW")},
        {QStringLiteral("UMingHK"), QStringLiteral("\u0631") + family + QStringLiteral("\U0010FFEF\nW\u4E2D")},
        {QStringLiteral("NotoColorEmoji"), QStringLiteral("Wanda")},
        {QStringLiteral("No Such Font"), QStringLiteral("Wanda \u4E2D")},
        {QStringLiteral("NimbusSans-Regular"), QStringLiteral("Wanda \u4E2D")},
        {QStringLiteral("NimbusSans-Regular"), QString()},
    };
    for (const auto& [name, text] : steps) {
        SCOPED_TRACE((name + QStringLiteral(": ") + text).toStdString());
        const LetteringCoverage now = kept.coverage(name, text);
        const LetteringCoverage fresh = LetteringFonts::installed().coverage(name, text);
        EXPECT_EQ(now.faces, fresh.faces);
        EXPECT_EQ(now.missing, fresh.missing);
        EXPECT_EQ(now.bitmapOnly, fresh.bitmapOnly);
        EXPECT_EQ(now.bitmapFaces, fresh.bitmapFaces);
        EXPECT_EQ(now.bitmapFont, fresh.bitmapFont);
    }
}

// On this system the default font is not installed: new lettering starts in the face fontconfig
// gives for it, and the note under the font pickers names that face once.
TEST(LetteringSheet, NewLetteringStartsInTheInstalledStandInForTheDefaultFont)
{
    if (FontEngine::faceWithPostScriptName(QStringLiteral("HelveticaNeue-Bold")))
        GTEST_SKIP() << "the default font is installed here";
    auto doc = document({});
    LetteringToolsView view(doc.get());
    view.show();
    const LetteringToolsController& c = *view.controller();
    ASSERT_EQ(c.familyInUse(), QStringLiteral("Liberation Sans")) << "run scripts/install-deps";
    EXPECT_EQ(c.options().fontName, QStringLiteral("LiberationSans-Bold"));
    EXPECT_EQ(view.familyPicker()->currentText(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(view.stylePicker()->currentText(), QStringLiteral("Bold"));
    EXPECT_EQ(view.fontNote()->text(),
              QStringLiteral("Liberation Sans Bold stands in for the default font HelveticaNeue-Bold, which is not installed here."));

    // Installed faces named outright, of other families and kinds (Type 1 or CFF, a variable
    // font's instance, a face without "Regular", a collection's face), then the stand-in again:
    // each is the user's choice, neither missing nor standing in.
    for (const QString& face : {QStringLiteral("NimbusSans-Regular"), QStringLiteral("Inter-Bold"), QStringLiteral("EBGaramond12-Regular"),
                                QStringLiteral("WenQuanYiMicroHei"), QStringLiteral("LiberationSans-Bold")}) {
        SCOPED_TRACE(face.toStdString());
        const std::optional<FontFace> installed = FontEngine::faceWithPostScriptName(face);
        if (!installed)
            continue;
        view.controller()->setText(QStringLiteral("Hello"));
        view.controller()->setFontName(face);
        EXPECT_EQ(c.fontNameInUse(), face);
        EXPECT_EQ(c.family(), c.familyInUse());
        EXPECT_EQ(view.familyPicker()->currentText(), c.family());
        EXPECT_EQ(c.fontSubstitutionNote(), QString());
    }
    view.controller()->setFontName(QStringLiteral("NoSuchFace-Bold"));
    EXPECT_EQ(c.fontSubstitutionNote(), QStringLiteral("NoSuchFace-Bold is not installed here; the lettering is sewn in Liberation Sans Bold."));
}

// A character only a colour bitmap font has (an emoji only Noto Color Emoji has) sews nothing:
// no glyph, nothing to add, and the note says why rather than that no font has it. A stored
// font name of such a font says it cannot be sewn rather than that it is not installed.
TEST(LetteringSheet, ACharacterOnlyAColourFontHasSewsNothing)
{
    if (!FontEngine::isBitmapFontName(QStringLiteral("NotoColorEmoji")))
        GTEST_SKIP() << "Noto Color Emoji (fonts-noto-color-emoji) is not installed";
    const QString colour = QStringLiteral("Noto Color Emoji, a colour or bitmap font that cannot be sewn.");
    const QString asBox = QStringLiteral(" The text field shows it as a box.");
    const QString asBoxes = QStringLiteral(" The text field shows them as boxes.");
    struct EmojiCase {
        const char* name;
        QString text;
        qsizetype glyphs;
        QString note;
    };
    const QList<EmojiCase> cases = {
        {"alone", QStringLiteral("\U0001FAE8"), 0, QStringLiteral("U+1FAE8 exists only in ") + colour + asBox},
        {"beside letters", QStringLiteral("A\U0001FAE8B"), 2, QStringLiteral("U+1FAE8 exists only in ") + colour + asBox},
        {"a family", QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"), 0,
         QStringLiteral("U+1F468, U+1F469, U+1F467 and U+1F466 exist only in ") + colour + asBoxes},
        {"beside a character no font has", QStringLiteral("\U0001FAE8\U0010FFEF"), 1,
         QStringLiteral("U+1FAE8 exists only in ") + colour + asBox + QStringLiteral(" No installed font has U+10FFEF.")},
    };
    auto doc = document({});
    LetteringToolsView view(doc.get());
    LetteringToolsController& c = *view.controller();
    // Liberation Sans's upright face, by its own PostScript name.
    for (const LetteringFontMember& m : c.members())
        if (m.styleName == QStringLiteral("Regular"))
            c.setFontName(m.postScriptName);
    ASSERT_EQ(c.familyInUse(), QStringLiteral("Liberation Sans")) << "run scripts/install-deps";
    for (const EmojiCase& e : cases) {
        SCOPED_TRACE(e.name);
        c.setText(e.text);
        EXPECT_EQ(c.preview().size(), e.glyphs);
        EXPECT_EQ(c.canAddAsNew(), e.glyphs > 0);
        EXPECT_EQ(view.commitButton()->isEnabled(), e.glyphs > 0);
        EXPECT_EQ(c.fontSubstitutionNote(), e.note);
        EXPECT_EQ(view.fontNote()->text(), e.note);
    }

    const std::optional<FontFace> standIn = LetteringGeometry::faceInUse(QStringLiteral("NotoColorEmoji"));
    ASSERT_TRUE(standIn);
    for (const QString& name : {QStringLiteral("NotoColorEmoji"), QStringLiteral("Noto Color Emoji")}) {
        SCOPED_TRACE(name.toStdString());
        c.setFontName(name);
        c.setText(QStringLiteral("Wanda"));
        EXPECT_EQ(c.fontSubstitutionNote(), name + QStringLiteral(" is a colour or bitmap font that cannot be sewn; the lettering "
                                                                  "is sewn in ")
                                                + standIn->family + QLatin1Char(' ') + standIn->style + QLatin1Char('.'));
        EXPECT_EQ(c.preview().size(), 5);
    }
}

TEST(LetteringSheet, FamilyListIsSortedFilteredAndKeepsTheChosenFamily)
{
    auto doc = document({});
    LetteringToolsController c(doc.get(), fakeFonts());
    EXPECT_EQ(c.families(), (QStringList{"Alpha Sans", "beta serif", "Delta Sans", "Eta", "Gamma", "Zeta"}));
    c.setFamilySearch(QStringLiteral("SANS"));
    EXPECT_EQ(c.filteredFamilies(), (QStringList{"Helvetica Neue", "Alpha Sans", "Delta Sans"}));
    c.setFamilySearch(QStringLiteral("zzz"));
    EXPECT_EQ(c.filteredFamilies(), (QStringList{"Helvetica Neue"}));
    c.setFamily(QStringLiteral("Gamma"));
    c.setFamilySearch(QStringLiteral("amm"));
    EXPECT_EQ(c.filteredFamilies(), (QStringList{"Gamma"}));
}

TEST(LetteringSheet, FontNamesAreMatchedExactlyNeverAsPatterns)
{
    const LetteringFonts fonts = LetteringFonts::installed();
    EXPECT_EQ(fonts.familyOfFont(QStringLiteral("LiberationSans-Bold")), QStringLiteral("Liberation Sans"));
    for (const QString& name : {QStringLiteral("x:file=/etc/passwd"), QStringLiteral("LiberationSans-Bold:weight=80"),
                                QStringLiteral("liberationsans-bold"), QStringLiteral("")})
        EXPECT_FALSE(fonts.familyOfFont(name)) << name.toStdString();
    EXPECT_FALSE(fonts.members(QStringLiteral("Liberation Sans")).isEmpty());
    EXPECT_TRUE(fonts.members(QStringLiteral("Liberation Sans:style=Bold")).isEmpty());
}

struct PlacementCase {
    const char* name;
    QList<EmbroideryShape> shapes;
    Point2D center;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class AddPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(AddPlacement, CentresTheNewGroupAndIsOneUndoStep)
{
    const PlacementCase& p = GetParam();
    auto doc = document(p.shapes);
    doc->setIsPlaying(true);
    LetteringToolsController c(doc.get(), fakeFonts());
    ASSERT_TRUE(c.addLettering());

    const ShapeList added = doc->shapes().mid(p.shapes.size());
    ASSERT_EQ(added.size(), 7);
    const Point2D center = boundsOf(added).center();
    EXPECT_NEAR(center.x, p.center.x, 1e-6);
    EXPECT_NEAR(center.y, p.center.y, 1e-6);
    QSet<QUuid> ids;
    for (const EmbroideryShape& s : added)
        ids.insert(s.id);
    EXPECT_EQ(doc->selectedIDs(), ids);
    EXPECT_TRUE(doc->isDirty());
    EXPECT_FALSE(doc->isPlaying());
    EXPECT_EQ(doc->undoDepthUsed(), 1);
    doc->undo();
    EXPECT_EQ(doc->shapes().size(), p.shapes.size());
}

INSTANTIATE_TEST_SUITE_P(Editors, AddPlacement,
                         ::testing::Values(PlacementCase{"EmptyDocument", {}, {0, 0}},
                                           PlacementCase{"DesignCentre", {square(10, 20, 10), square(30, 30, 20)}, {30, 35}},
                                           PlacementCase{"HiddenShapesCountAsNone", {square(40, 40, 10, false)}, {0, 0}}),
                         CaseNames::byName);

TEST(LetteringSheet, UpdateKeepsTheGroupsPlaceAndRecordsARevision)
{
    const QList<EmbroideryShape> glyphs = group(QStringLiteral("AB"), 12, -4);
    const EmbroideryShape before = square(-40, 0, 10);
    const EmbroideryShape after = square(40, 0, 10);
    auto doc = document(QList<EmbroideryShape>{before} + glyphs + QList<EmbroideryShape>{after});
    doc->setSelectedIDs({glyphs[0].id});
    const Point2D oldCenter = boundsOf(glyphs).center();

    LetteringToolsController c(doc.get(), LetteringFonts::installed());
    c.setText(QStringLiteral("XYZ"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.previewPending(); }, TestWaiting::generousMS));
    ASSERT_TRUE(c.canCommit());
    ASSERT_TRUE(c.updateLettering());

    const ShapeList& shapes = doc->shapes();
    ASSERT_EQ(shapes.size(), 5);
    EXPECT_EQ(shapes.first().id, before.id);
    EXPECT_EQ(shapes.last().id, after.id);
    const ShapeList rebuilt = shapes.mid(1, 3);
    for (const EmbroideryShape& g : rebuilt) {
        ASSERT_TRUE(g.lettering);
        EXPECT_EQ(g.lettering->groupID, glyphs[0].lettering->groupID);
        EXPECT_EQ(g.lettering->options.text, QStringLiteral("XYZ"));
        EXPECT_TRUE(doc->selectedIDs().contains(g.id));
    }
    EXPECT_EQ(doc->selectedIDs().size(), 3);
    const Point2D newCenter = boundsOf(rebuilt).center();
    EXPECT_NEAR(newCenter.x, oldCenter.x, 1e-6);
    EXPECT_NEAR(newCenter.y, oldCenter.y, 1e-6);
    ASSERT_EQ(doc->revisions().size(), 1);
    EXPECT_EQ(doc->revisions().first().title, QStringLiteral("Before updating lettering"));

    doc->undo();
    EXPECT_EQ(lettering(doc->shapes()).size(), 2);
    EXPECT_EQ(doc->revisions().size(), 1) << "undo keeps the recorded revision";
}

TEST(LetteringSheet, AnEditedGroupsPreviewFollowsTheLatestDraft)
{
    const QList<EmbroideryShape> glyphs = group(QStringLiteral("AB"), 30, 10);
    auto doc = document(glyphs);
    doc->setSelectedIDs({glyphs[0].id});
    LetteringToolsController c(doc.get(), LetteringFonts::installed());
    ASSERT_FALSE(c.previewPending()) << "the opening preview is there at once";
    ASSERT_EQ(c.preview().size(), 2);

    c.setText(QStringLiteral("ABCD"));
    c.setText(QStringLiteral("ABC"));
    EXPECT_TRUE(c.previewPending());
    EXPECT_FALSE(c.canCommit()) << "no update before the preview of the draft is known";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.previewPending(); }, TestWaiting::generousMS));
    EXPECT_EQ(c.preview().size(), 3) << "only the latest draft's rebuild is shown";
    EXPECT_TRUE(c.canCommit());
    const Point2D placed = boundsOf(glyphs).center();
    EXPECT_NEAR(c.previewBounds().center().y, placed.y, 1.0);

    c.setText(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.previewPending(); }, TestWaiting::generousMS));
    EXPECT_TRUE(c.preview().isEmpty());
    EXPECT_EQ(c.editError(), QStringLiteral("Type text that produces visible glyphs."));
}

TEST(LetteringSheet, ARevisionRefusedAtTheStorageLimitChangesNothing)
{
    const QList<EmbroideryShape> glyphs = group(QStringLiteral("AB"), 0, 0);
    auto doc = document(glyphs);
    ProjectRevision full;
    full.title = QStringLiteral("Large");
    full.projectData = QByteArray(StitchDocument::maximumRevisionStorageBytes, 'x');
    openWithRevisions(*doc, {full});
    doc->setSelectedIDs({glyphs[0].id});

    LetteringToolsController c(doc.get(), LetteringFonts::installed());
    c.setText(QStringLiteral("CD"));
    EXPECT_FALSE(c.updateLettering());
    EXPECT_EQ(c.editError(), QStringLiteral("Revision storage has reached 96 MB. Save a separate project for additional versions."));
    EXPECT_FALSE(c.canCommit());
    EXPECT_EQ(doc->undoDepthUsed(), 0);
    EXPECT_EQ(doc->revisions().size(), 1);
    ASSERT_EQ(doc->shapes().size(), 2);
    EXPECT_EQ(doc->shapes()[0].id, glyphs[0].id);
    EXPECT_EQ(doc->shapes()[0].lettering->options.text, QStringLiteral("AB"));
}

TEST(LetteringSheet, ALockedGroupCanOnlyBeAddedAsNew)
{
    QList<EmbroideryShape> glyphs = group(QStringLiteral("AB"), 0, 0);
    glyphs[1].locked = true;
    auto doc = document(glyphs);
    doc->setSelectedIDs({glyphs[0].id});
    LetteringToolsController c(doc.get(), LetteringFonts::installed());
    EXPECT_TRUE(c.groupLocked());
    EXPECT_EQ(c.editingNoteIcon(), QStringLiteral("lock"));
    EXPECT_FALSE(c.canCommit());
    EXPECT_TRUE(c.canAddAsNew());
    EXPECT_FALSE(c.editError()) << "a locked group is not rebuilt";

    c.setText(QStringLiteral("NEW"));
    ASSERT_TRUE(c.addLettering());
    ASSERT_EQ(doc->shapes().size(), 5);
    EXPECT_EQ(doc->shapes()[0].id, glyphs[0].id);
    EXPECT_EQ(doc->shapes()[1].id, glyphs[1].id);
    EXPECT_NE(doc->shapes()[2].lettering->groupID, glyphs[0].lettering->groupID);
}

TEST(LetteringSheet, AGroupThatCannotBeRebuiltShowsWhyAndStillAddsAsNew)
{
    QList<EmbroideryShape> glyphs = group(QStringLiteral("AB"), 0, 0);
    glyphs.removeLast();
    auto doc = document(glyphs);
    doc->setSelectedIDs({glyphs[0].id});
    LetteringToolsController c(doc.get(), LetteringFonts::installed());
    EXPECT_EQ(c.editError(), QStringLiteral("Some glyphs were removed from this group. Add the revised text as new lettering to "
                                            "preserve those edits."));
    EXPECT_FALSE(c.canCommit());
    EXPECT_TRUE(c.canAddAsNew());
    EXPECT_FALSE(c.updateLettering());
    EXPECT_EQ(doc->undoDepthUsed(), 0);
}

TEST(LetteringSheet, RawStitchesDisableEveryCommit)
{
    const QList<EmbroideryShape> glyphs = group(QStringLiteral("AB"), 0, 0);
    for (const bool editing : {false, true}) {
        auto doc = document(glyphs);
        if (editing)
            doc->setSelectedIDs({glyphs[0].id});
        doc->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(QList<StitchPoint>{{0, 0, StitchCommand::stitch, 0}, {0, 0, StitchCommand::end, 0}}); }, startingContent);
        LetteringToolsController c(doc.get(), LetteringFonts::installed());
        EXPECT_EQ(c.isEditing(), editing);
        EXPECT_FALSE(c.canCommit());
        EXPECT_FALSE(c.canAddAsNew());
        EXPECT_FALSE(c.addLettering());
        EXPECT_FALSE(c.updateLettering());
        EXPECT_EQ(doc->shapes().size(), 2);
        EXPECT_EQ(doc->undoDepthUsed(), 0);
    }
}

TEST(LetteringSheet, EmptyTextLeavesNothingToAdd)
{
    auto doc = document({});
    LetteringToolsController c(doc.get(), fakeFonts());
    c.setText(QStringLiteral("  \n "));
    EXPECT_TRUE(c.preview().isEmpty());
    EXPECT_FALSE(c.canCommit());
    EXPECT_TRUE(c.sizeText().isEmpty());
    EXPECT_FALSE(c.addLettering());
}

TEST(LetteringSheetView, TypingDrivesTheSheetAndTheMainButtonAdds)
{
    auto doc = document({});
    LetteringToolsView view(doc.get(), nullptr, fakeFonts());
    view.show();
    view.textEditor()->setPlainText(QStringLiteral("A\nB"));
    EXPECT_FALSE(view.curveSlider()->isEnabled());
    EXPECT_TRUE(view.curveNote()->isVisibleTo(&view));
    EXPECT_EQ(view.characterCount()->text(), QStringLiteral("3/500 characters"));
    EXPECT_FALSE(view.addAsNewButton()->isVisibleTo(&view));
    EXPECT_FALSE(view.previewCanvas()->emptyState()->isVisibleTo(&view));

    view.textEditor()->setPlainText(QStringLiteral("x").repeated(600));
    EXPECT_EQ(view.textEditor()->toPlainText().size(), 500);

    view.textEditor()->setPlainText(QString());
    EXPECT_TRUE(view.previewCanvas()->emptyState()->isVisibleTo(&view));
    EXPECT_FALSE(view.commitButton()->isEnabled());

    view.textEditor()->setPlainText(QStringLiteral("OK"));
    QTest::mouseClick(view.commitButton(), Qt::LeftButton);
    EXPECT_EQ(view.result(), QDialog::Accepted);
    EXPECT_EQ(doc->shapes().size(), 2);
}

// The note on a cut stands under the text it concerns while it holds, in the words of the
// controller, and goes with the next entry that loses nothing.
TEST(LetteringSheetView, TheCutNoteShowsUnderTheText)
{
    auto doc = document({});
    LetteringToolsView view(doc.get(), nullptr, fakeFonts());
    view.show();
    EXPECT_TRUE(view.textNote()->isHidden());
    view.textEditor()->setPlainText(QStringLiteral("A") + QString(5'000, QChar(0x0301)));
    EXPECT_EQ(view.textEditor()->toPlainText(), QStringLiteral("A") + QString(31, QChar(0x0301)));
    EXPECT_FALSE(view.textNote()->isHidden());
    EXPECT_EQ(view.textNote()->text(), view.controller()->textNote());
    view.textEditor()->setPlainText(QStringLiteral("\u200D\uFE0F"));
    EXPECT_TRUE(view.textNote()->isHidden());
    EXPECT_EQ(view.characterCount()->text(), QStringLiteral("Nothing to sew: the text has only invisible characters"));
    EXPECT_FALSE(view.commitButton()->isEnabled());
}

TEST(LetteringSheetView, EscapeCancelsWithoutChanges)
{
    auto doc = document({});
    LetteringToolsView view(doc.get(), nullptr, fakeFonts());
    view.show();
    view.textEditor()->setPlainText(QStringLiteral("Hello"));
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(view.result(), QDialog::Rejected);
    EXPECT_TRUE(doc->shapes().isEmpty());
    EXPECT_EQ(doc->undoDepthUsed(), 0);
}

class LetteringSheetWindow : public LaunchedWindow {};

TEST_F(LetteringSheetWindow, TheWindowsTextFlagPresentsItForTheShownDocument)
{
    window->controller()->setShowText(true);
    LetteringToolsView* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = window->findChild<LetteringToolsView*>()) != nullptr; }, TestWaiting::generousMS));
    EXPECT_EQ(sheet->controller()->document(), window->document());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->controller()->showText(); }, TestWaiting::generousMS)) << "closing lowers the flag";
}

} // namespace

// "HelveticaNeue-Bold", the default font, is not installed; Alpha Sans Bold stands in for it.
LetteringFonts fontsWithoutTheDefault()
{
    LetteringFonts fonts = fakeFonts();
    const auto standsIn = [](const QString& name) {
        return name == QStringLiteral("HelveticaNeue-Bold") || name == QStringLiteral("AlphaSans-Bold");
    };
    fonts.faceInUse = [standsIn](const QString& name) -> std::optional<LetteringFontMember> {
        if (standsIn(name))
            return LetteringFontMember{QStringLiteral("AlphaSans-Bold"), QStringLiteral("Bold")};
        return std::nullopt;
    };
    fonts.familyInUse = [standsIn](const QString& name) -> std::optional<QString> {
        if (standsIn(name))
            return QStringLiteral("Alpha Sans");
        return std::nullopt;
    };
    return fonts;
}

// New lettering starts in the default font's stand-in and says once, under the font pickers,
// which face stands in; lettering that names the missing font (a group from a file) keeps its
// font and is told that it is missing.
TEST(LetteringSheetView, AMissingFontShowsTheStylesOfTheFontItIsDrawnIn)
{
    QList<EmbroideryShape> stored = group(QStringLiteral("AB"), 10, 10);
    for (EmbroideryShape& g : stored)
        g.lettering->options.fontName = QStringLiteral("HelveticaNeue-Bold");
    const struct Case {
        const char* what;
        QList<EmbroideryShape> shapes;
        const char* fontName;
        const char* note;
    } cases[] = {
        {"new lettering", {}, "AlphaSans-Bold",
         "Alpha Sans Bold stands in for the default font HelveticaNeue-Bold, which is not installed here."},
        {"a group that names the missing font", stored, "HelveticaNeue-Bold",
         "HelveticaNeue-Bold is not installed here; the lettering is sewn in Alpha Sans Bold."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = document(c.shapes);
        if (!c.shapes.isEmpty())
            doc->setSelectedIDs({doc->shapes().first().id});
        LetteringToolsView view(doc.get(), nullptr, fontsWithoutTheDefault());
        view.show();
        ASSERT_EQ(view.stylePicker()->count(), 2);
        EXPECT_EQ(view.stylePicker()->currentText(), QStringLiteral("Bold"));
        EXPECT_EQ(view.controller()->options().fontName, QString::fromUtf8(c.fontName));
        // The family picker names the family sewn, never the missing one, and a note says so.
        EXPECT_EQ(view.familyPicker()->currentText(), QStringLiteral("Alpha Sans"));
        EXPECT_EQ(view.familyPicker()->findText(QStringLiteral("Helvetica Neue")), -1);
        EXPECT_FALSE(view.fontNote()->isHidden());
        EXPECT_EQ(view.fontNote()->text(), QString::fromUtf8(c.note));
        view.controller()->setFontName(QStringLiteral("AlphaSans-Reg"));
        EXPECT_TRUE(view.fontNote()->isHidden()) << "an installed font the user chose needs no note";
        view.controller()->setFontName(QStringLiteral("AlphaSans-Bold"));
        EXPECT_TRUE(view.fontNote()->isHidden()) << "the stand-in chosen again is the user's own choice";
    }

    auto doc = document({});
    LetteringToolsView view(doc.get(), nullptr, fontsWithoutTheDefault());
    view.show();
    // Cancel and the main button keep space between them.
    QPushButton* cancel = nullptr;
    for (QPushButton* b : view.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Cancel"))
            cancel = b;
    ASSERT_NE(cancel, nullptr);
    const QRect a(cancel->mapTo(&view, QPoint(0, 0)), cancel->size());
    const QRect b(view.commitButton()->mapTo(&view, QPoint(0, 0)), view.commitButton()->size());
    EXPECT_GT(b.left() - a.right(), 1);
}

// A keystroke that keeps the preview's fit repaints only the glyphs it changed, their old and
// new places: a letter changed on the short middle line leaves the long lines above and below
// unpainted. A keystroke that changes the fit (the longest line grows) repaints everything.
TEST(LetteringSheetView, PreviewRepaintsOnlyTheGlyphsThatChanged)
{
    LetteringPreviewCanvas canvas;
    canvas.resize(500, 400);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    LetteringOptions o;
    o.fontName = QStringLiteral("LiberationSans-Bold");
    o.text = QStringLiteral("WWWWWWWW\nabc\nWWWWWWWW");
    LetteringGeometry::IncrementalLayout draft;
    const LetteringGeometry::Placement first = draft.place(o, 1);
    ASSERT_EQ(first.glyphs.size(), 19);
    canvas.setPlacement(first, Qt::black);
    QCoreApplication::processEvents();

    PaintLog spy(&canvas);
    o.text = QStringLiteral("WWWWWWWW\nabd\nWWWWWWWW");
    const LetteringGeometry::Placement second = draft.place(o, 1);
    ASSERT_EQ(second.bounds, first.bounds) << "the fit stays";
    canvas.setPlacement(second, Qt::black);
    QCoreApplication::processEvents();
    ASSERT_GT(spy.paints, 0);
    for (qsizetype i = 0; i < second.glyphs.size(); ++i) {
        SCOPED_TRACE(i);
        if (second.glyphs[i].line == 1)
            EXPECT_TRUE(spy.region.intersects(canvas.glyphArea(i))) << "a glyph of the edited line";
        else
            EXPECT_FALSE(spy.region.intersects(canvas.glyphArea(i))) << "a glyph of a line the keystroke kept";
    }
    EXPECT_TRUE(spy.region.boundingRect().height() < canvas.height() / 2);

    spy.clear();
    o.text = QStringLiteral("WWWWWWWWW\nabd\nWWWWWWWW");
    const LetteringGeometry::Placement third = draft.place(o, 1);
    canvas.setPlacement(third, Qt::black);
    QCoreApplication::processEvents();
    for (qsizetype i = 0; i < third.glyphs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(QRegion(canvas.glyphArea(i)).subtracted(spy.region).isEmpty()) << "a new fit moves every glyph";
    }
    // The card's rounded edge lies outside every glyph: it is not drawn again.
    const QRect edge = canvas.rect();
    for (const QRect& strip : {QRect(edge.left(), edge.top(), edge.width(), 4), QRect(edge.left(), edge.bottom() - 3, edge.width(), 4),
                               QRect(edge.left(), edge.top(), 4, edge.height()), QRect(edge.right() - 3, edge.top(), 4, edge.height())})
        EXPECT_FALSE(spy.region.intersects(strip));
}

// The text field shows characters only a colour face has as its own missing-glyph box: it
// never sets them in the colour emoji face, whose bitmaps Qt decodes on every layout, while
// every other character still falls back to the face that has it (a CJK character here).
TEST(LetteringSheetView, TheTextFieldSetsNoColourFace)
{
    if (!FontEngine::isBitmapFontName(QStringLiteral("NotoColorEmoji")))
        GTEST_SKIP() << "Noto Color Emoji (fonts-noto-color-emoji) is not installed";
    const QString colourFace = QStringLiteral("Noto Color Emoji");
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const QString text = QStringLiteral("A") + family + QStringLiteral("\u4E2D\U0001FAE8");
    const auto facesOf = [](const QList<QGlyphRun>& runs) {
        QStringList faces;
        for (const QGlyphRun& run : runs)
            faces.append(run.rawFont().familyName());
        return faces;
    };

    auto doc = document({});
    LetteringToolsView view(doc.get());
    view.show();
    view.textEditor()->setPlainText(text);
    QCoreApplication::processEvents();
    const QTextBlock block = view.textEditor()->document()->firstBlock();
    ASSERT_TRUE(block.layout());
    // Laid out as drawn.
    view.textEditor()->document()->documentLayout()->blockBoundingRect(block);
    const QStringList faces = facesOf(block.layout()->glyphRuns());
    EXPECT_FALSE(faces.contains(colourFace)) << faces.join(QStringLiteral(", ")).toStdString();
    const qsizetype cjk = text.indexOf(QChar(0x4E2D));
    const QList<QGlyphRun> cjkRuns = block.layout()->glyphRuns(int(cjk), 1);
    ASSERT_EQ(cjkRuns.size(), 1);
    EXPECT_NE(cjkRuns.first().rawFont().familyName(), facesOf(block.layout()->glyphRuns(0, 1)).value(0))
        << "the CJK character falls back to a face that has it";
    EXPECT_NE(cjkRuns.first().glyphIndexes().value(0), 0u);

    // The same text in the field's font, as Qt lays it out on its own, is set in the colour face.
    QTextLayout stock(text, view.textEditor()->font());
    stock.beginLayout();
    stock.createLine();
    stock.endLayout();
    EXPECT_TRUE(facesOf(stock.glyphRuns()).contains(colourFace));
}

// Glyphs get their identifiers when they are added, not as the text is typed: every shape,
// contour and node added has one of its own, none handed out to the preview before, none shared
// with an earlier group from the same draft, and the outlines are those of the text set afresh.
TEST(LetteringSheet, AddedGlyphsGetIdentifiersOfTheirOwn)
{
    auto doc = document({});
    QSet<QUuid> seen;
    qsizetype count = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        doc->setSelectedIDs({});
        LetteringToolsController c(doc.get());
        ASSERT_FALSE(c.isEditing());
        c.setFontName(QStringLiteral("LiberationSans-Bold"));
        c.setText(QStringLiteral("OO\nO"));
        c.setText(QStringLiteral("OOO\nOO"));
        const auto [previewIds, previewCount] = identifiersOf(c.preview());
        EXPECT_EQ(previewIds.size(), previewCount);
        seen += previewIds;
        count += previewCount;
        const qsizetype before = doc->shapes().size();
        ASSERT_TRUE(c.addLettering());
        QList<EmbroideryShape> added;
        for (qsizetype i = before; i < doc->shapes().size(); ++i)
            added.append(doc->shapes()[i]);
        ASSERT_EQ(added.size(), 5);
        const auto [addedIds, addedCount] = identifiersOf(added);
        seen += addedIds;
        count += addedCount;
        QList<EmbroideryShape> fresh = LetteringGeometry::shapes(c.options(), 1);
        ShapeOutlines::expectSameOutlines(added, fresh);
    }
    EXPECT_EQ(seen.size(), count) << "an identifier handed out twice";
    EXPECT_FALSE(seen.contains(QUuid()));
}

namespace {

// Grabs of the preview as the canvas painted every glyph straight onto itself, before its inside
// was kept as an image and drawn in strips: Latin lines, a CJK line and an arc, each as placed
// outlines in one colour and as a rebuilt group's shapes in two.
struct PreviewPicture {
    const char* name;
    const char* file; // in the fixtures' LetteringPreview folder, without ".png"
    const char* font;
    QString text;
    double arcDegrees;
};

LetteringOptions pictureOptions(const PreviewPicture& picture)
{
    LetteringOptions o;
    o.fontName = QString::fromLatin1(picture.font);
    o.text = picture.text;
    o.arcDegrees = picture.arcDegrees;
    return o;
}

QList<EmbroideryShape> inTwoColours(QList<EmbroideryShape> shapes)
{
    for (qsizetype i = 0; i < shapes.size(); ++i)
        shapes[i].colorHex = i % 2 ? QStringLiteral("#AA2233") : QStringLiteral("#227744");
    return shapes;
}

QImage grabbed(LetteringPreviewCanvas& canvas)
{
    QCoreApplication::processEvents();
    return canvas.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void PrintTo(const PreviewPicture& p, std::ostream* os) { CaseNames::print(p.name, os); }

class PreviewPictures : public ::testing::TestWithParam<PreviewPicture> {};

TEST_P(PreviewPictures, AreThoseTheCanvasAlwaysPainted)
{
    const PreviewPicture& picture = GetParam();
    if (!FontEngine::faceNamed(QString::fromLatin1(picture.font)))
        GTEST_SKIP() << picture.font << " is not installed";
    const LetteringOptions o = pictureOptions(picture);
    const QString folder = QStringLiteral(CORVELLO_FIXTURES "/LetteringPreview/");
    LetteringGeometry::IncrementalLayout draft;
    LetteringPreviewCanvas placed;
    placed.resize(420, 300);
    placed.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&placed));
    placed.setPlacement(draft.place(o, 1), QColor(QStringLiteral("#1f5fa8")));
    const QImage expected(folder + QString::fromLatin1(picture.file) + QStringLiteral(".png"));
    ASSERT_FALSE(expected.isNull());
    EXPECT_TRUE(grabbed(placed) == expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));

    LetteringPreviewCanvas shapes;
    shapes.resize(420, 300);
    shapes.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shapes));
    const QList<EmbroideryShape> glyphs = inTwoColours(LetteringGeometry::shapes(o, 1));
    shapes.setPreview(glyphs, GeometryTools::enclosingBounds(glyphs));
    const QImage expectedShapes(folder + QString::fromLatin1(picture.file) + QStringLiteral("_shapes.png"));
    ASSERT_FALSE(expectedShapes.isNull());
    EXPECT_TRUE(grabbed(shapes) == expectedShapes.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

INSTANTIATE_TEST_SUITE_P(LetteringSheetView, PreviewPictures,
                         ::testing::Values(PreviewPicture{"LatinLines", "latin_lines", "LiberationSans-Bold",
                                                          QStringLiteral("Sphinx of black\nquartz, judge\nmy vow! 0123"), 0.0},
                                           PreviewPicture{"CjkLine", "cjk_line", "UMingHK",
                                                          QStringLiteral("永和九年歲在癸丑暮春之初會于會稽山陰之蘭亭修禊事也"), 0.0},
                                           PreviewPicture{"LatinArc", "latin_arc", "DejaVuSerif", QStringLiteral("Curved lettering"), 120.0}),
                         CaseNames::byName);

} // namespace

// A keystroke that changes the fit of a preview with many outline points (a long line of CJK
// characters) does not wait for every glyph to be flattened again: the last picture, moved and
// scaled, stands in while the new one is drawn in the background, and what is then shown is,
// pixel for pixel, the preview drawn at once. Keystrokes that come meanwhile, and a new size,
// give up the drawing under way for one of the latest preview. Also for a thread as light as the
// card, which every glyph draws on its edge.
TEST(LetteringSheetView, ANewFitOfAHeavyPreviewIsDrawnInTheBackgroundAsAtOnce)
{
    if (!FontEngine::faceNamed(QStringLiteral("UMingHK")))
        GTEST_SKIP() << "AR PL UMing HK is not installed";
    LetteringOptions o;
    o.fontName = QStringLiteral("UMingHK");
    const QString passage = QStringLiteral("永和九年歲在癸丑暮春之初會于會稽山陰之蘭亭修禊事也羣賢畢至少長咸集此地有崇山峻嶺");
    const QColor threads[] = {Qt::black, LetteringPreviewCanvas().palette().color(QPalette::Base)};
    for (const QColor& thread : threads) {
        SCOPED_TRACE(thread.name().toStdString());
        LetteringGeometry::IncrementalLayout draft;
        const auto placed = [&](const QString& text) {
            o.text = text;
            return draft.place(o, 1);
        };
        const auto freshPicture = [&](const LetteringGeometry::Placement& placement, QSize size) {
            LetteringPreviewCanvas fresh;
            fresh.resize(size);
            fresh.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&fresh));
            fresh.setPlacement(placement, thread);
            EXPECT_FALSE(fresh.drawingInBackground()) << "a first preview has no picture to stand in";
            return grabbed(fresh);
        };
        const auto settled = [](LetteringPreviewCanvas& canvas) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !canvas.drawingInBackground(); }, TestWaiting::generousMS));
            return grabbed(canvas);
        };

        LetteringPreviewCanvas canvas;
        canvas.resize(420, 300);
        canvas.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
        const QString text = passage.repeated(4);
        canvas.setPlacement(placed(text), thread);
        const QImage before = grabbed(canvas);

        // A character typed at the end: the line grows and every glyph gets smaller.
        const LetteringGeometry::Placement typed = placed(text + QStringLiteral("永"));
        canvas.setPlacement(typed, thread);
        ASSERT_TRUE(canvas.drawingInBackground()) << "enough outline points to draw in the background";
        const QImage standIn = canvas.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_FALSE(standIn == before) << "the frame after the key shows the change";
        EXPECT_TRUE(settled(canvas) == freshPicture(typed, canvas.size()));

        // Keystrokes one after another while the drawing is under way.
        canvas.setPlacement(placed(text + QStringLiteral("永和")), thread);
        QCoreApplication::processEvents();
        canvas.setPlacement(placed(text.left(text.size() - 3)), thread);
        QCoreApplication::processEvents();
        const LetteringGeometry::Placement last = placed(text.left(text.size() - 2));
        canvas.setPlacement(last, thread);
        EXPECT_TRUE(settled(canvas) == freshPicture(last, canvas.size()));

        // A new size while drawing.
        const LetteringGeometry::Placement resized = placed(text);
        canvas.setPlacement(resized, thread);
        ASSERT_TRUE(canvas.drawingInBackground());
        canvas.resize(460, 320);
        EXPECT_FALSE(canvas.drawingInBackground());
        EXPECT_TRUE(settled(canvas) == freshPicture(resized, canvas.size()));
    }
}

namespace {

// A sheet on the screen with its text field focused and the caret at the end of the text.
struct ShownSheet {
    std::unique_ptr<StitchDocument> doc = document({});
    LetteringToolsView view{doc.get()};

    explicit ShownSheet(const QString& text)
    {
        view.controller()->setFontName(QStringLiteral("LiberationSans-Bold"));
        view.textEditor()->setPlainText(text);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.textEditor()->setFocus();
        view.textEditor()->moveCursor(QTextCursor::End);
        settle();
    }
    void settle()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view.previewCanvas()->paintPending(); }, TestWaiting::generousMS));
        QCoreApplication::processEvents();
    }
};

} // namespace

// A key's echo in the text field reaches the screen in a frame of its own: the preview it
// changes is painted in the next one.
TEST(LetteringSheetView, TheTypedTextIsShownAFrameBeforeItsPreview)
{
    ShownSheet sheet(QStringLiteral("Lettering"));
    PaintLog field(sheet.view.textEditor()->viewport());
    PaintLog canvas(sheet.view.previewCanvas());
    QTest::keyClick(sheet.view.textEditor(), Qt::Key_S);
    EXPECT_EQ(sheet.view.controller()->options().text, QStringLiteral("Letterings")) << "the draft follows the key at once";
    EXPECT_EQ(canvas.paints, 0);
    QCoreApplication::processEvents();
    EXPECT_GT(field.paints, 0) << "the echo's frame";
    EXPECT_EQ(canvas.paints, 0) << "the echo's frame waits for no glyph";
    EXPECT_TRUE(QTest::qWaitFor([&] { return canvas.paints > 0; }, TestWaiting::generousMS)) << "the next frame";
}

// The keys' preview waits for the next turn of the event loop: adding the lettering before
// it adds what was typed.
TEST(LetteringSheetView, LetteringAddedRightAfterTheKeysHasTheTypedText)
{
    auto doc = document({});
    LetteringToolsController c(doc.get(), fakeFonts());
    c.setText(QString());
    c.typeText(QStringLiteral("O"));
    c.typeText(QStringLiteral("OK"));
    EXPECT_EQ(c.options().text, QStringLiteral("OK"));
    ASSERT_TRUE(c.previewEmpty()) << "the preview was made at once";
    EXPECT_TRUE(c.addLettering());
    EXPECT_EQ(doc->shapes().size(), 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(doc->shapes().size(), 2);
}

// However the keystrokes came (typed, deleted, in the middle of a line, a line added), the
// preview they leave is, pixel for pixel, the preview of their text shown afresh.
TEST(LetteringSheetView, APreviewTypedIsThePreviewOfItsTextShownAfresh)
{
    if (!FontEngine::faceNamed(QStringLiteral("LiberationSans-Bold")))
        GTEST_SKIP() << "Liberation Sans Bold is not installed";
    ShownSheet typed(QStringLiteral("WWWWWWWW\nabc\nWWWWWWWW"));
    QPlainTextEdit* field = typed.view.textEditor();
    QTextCursor caret = field->textCursor();
    caret.setPosition(12); // after "abc"
    field->setTextCursor(caret);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, QStringLiteral("xyz"));
    typed.settle();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClicks(field, QStringLiteral("Q"));
    typed.settle();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Backspace);
    typed.settle();
    const QString text = QStringLiteral("WWWWWWWW\nabxy\nWWWWWWWW");
    ASSERT_EQ(typed.view.controller()->options().text, text);

    ShownSheet fresh(text);
    ASSERT_EQ(fresh.view.previewCanvas()->size(), typed.view.previewCanvas()->size());
    EXPECT_TRUE(typed.view.previewCanvas()->grab().toImage() == fresh.view.previewCanvas()->grab().toImage());
}

// Typing in a text that sews nothing (emoji, joiners) leaves the empty preview as it is: no
// repaint of the card or its empty state for a keystroke that changed nothing in it.
TEST(LetteringSheetView, AnEmptyPreviewThatStaysEmptyIsNotRepainted)
{
    ShownSheet sheet(QStringLiteral("\u200D"));
    ASSERT_TRUE(sheet.view.previewCanvas()->emptyState()->isVisibleTo(&sheet.view));
    PaintLog canvas(sheet.view.previewCanvas());
    QTest::keyClick(sheet.view.textEditor(), Qt::Key_Space);
    sheet.settle();
    ASSERT_TRUE(TestWaiting::finishBackgroundWork()); // a layout of the new text, had one run, delivered
    EXPECT_EQ(sheet.view.controller()->options().text, QStringLiteral("\u200D "));
    EXPECT_EQ(canvas.paints, 0);
    EXPECT_TRUE(sheet.view.previewCanvas()->emptyState()->isVisibleTo(&sheet.view));
}

namespace lettering_keys {

// The stitch type is one stop, at the chosen type; the arrows choose another and take the stop
// with them. The sheet opens with the keys in its text, not on the column that scrolls it.
TEST(LetteringSheet, TheStitchTypeIsOneStopAtTheChosenType)
{
    auto doc = document({SquareShape::square(0, 0, 10)});
    LetteringToolsView view(doc.get(), nullptr, fakeFonts());
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ASSERT_EQ(view.controller()->options().stitchType, StitchType::satin);
    EXPECT_EQ(QApplication::focusWidget(), view.textEditor());
    const auto typeStops = [&view] {
        QStringList stops;
        QWidget* start = QApplication::focusWidget();
        for (int i = 0; i < 100; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            if (auto* b = qobject_cast<QPushButton*>(now); b && b->isCheckable())
                stops << b->text();
            if (now == start)
                break;
        }
        return stops;
    };
    EXPECT_EQ(typeStops(), QStringList{QStringLiteral("Satin")});
    const auto onSatin = [] {
        auto* b = qobject_cast<QPushButton*>(QApplication::focusWidget());
        return b && b->text() == QStringLiteral("Satin");
    };
    for (int i = 0; i < 100 && !onSatin(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(onSatin());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(view.controller()->options().stitchType, StitchType::running);
    EXPECT_EQ(typeStops(), QStringList{QStringLiteral("Running")});
}

} // namespace lettering_keys
