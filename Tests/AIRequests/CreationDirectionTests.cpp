/*
 * Checks the choices offered for new artwork and the text built from them. The catalogue test pins
 * sizes, order and the fallback for unknown ids. The brief tests take a default direction, change
 * one field at a time and look for the line that field controls. The last test encodes a draft to
 * JSON and back, then damages the JSON to show that decoding is strict.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "AIRequests/CreationDirection.h"
#include "Support/QtPrinters.h"

namespace {

TEST(CreationDirection, CataloguesHoldTheirEntriesInOrder)
{
    const QList<CreationStyle>& styles = CreationStyle::all();
    ASSERT_EQ(styles.size(), 18);
    EXPECT_EQ(styles.front().id, "graphic");
    EXPECT_EQ(styles.back().id, "ornamental");
    // Ends up with 18 entries only if no id is used twice, which a lookup by id relies on.
    QSet<QString> ids;
    for (const CreationStyle& s : styles) {
        ids.insert(s.id);
        EXPECT_TRUE(QStringList({"graphic", "illustration", "botanical", "emblem"}).contains(s.family)) << s.id.toStdString();
        // Exactly one separator, so each detail text has two parts.
        EXPECT_EQ(s.detail.count(QStringLiteral(" · ")), 1) << s.id.toStdString();
        // The brief adds its own full stop after the instruction, so one here would be doubled.
        EXPECT_FALSE(s.instruction.endsWith('.'));
    }
    EXPECT_EQ(ids.size(), 18);
    EXPECT_EQ(CreationStyle::find("wildlife").family, "illustration");
    EXPECT_EQ(CreationStyle::find("wildlife").category, "Nature");
    // An unknown id gives the first style instead of an error, so callers get a usable style
    // either way.
    EXPECT_EQ(CreationStyle::find("zebra").family, "graphic");
    EXPECT_EQ(CreationStyle::find("Zebra").id, "graphic");

    const QList<CreationPalette>& palettes = CreationPalette::all();
    ASSERT_EQ(palettes.size(), 7);
    EXPECT_TRUE(palettes[0].colors.isEmpty());
    EXPECT_EQ(palettes[3].colors.size(), 6);
    EXPECT_EQ(palettes[3].name, "Electric");
    ASSERT_EQ(CreationStarter::all().size(), 4);
    EXPECT_EQ(CreationStarter::all()[2].prompt,
              "A majestic eagle with spread wings and a simple laurel branch, balanced heraldic emblem.");
    EXPECT_EQ(CreationDirection::compositions().size(), 6);
    EXPECT_EQ(CreationDirection::silhouettes().size(), 6);
    EXPECT_EQ(CreationDirection::details(), QStringList({"Bold & simple", "Balanced", "More detail"}));
}

// Pins the whole text, including line order. The prompt is trimmed, and the colour count of 4 does
// not show up because the default palette adds no guidance line.
TEST(CreationDirection, DefaultBriefMatchesTheExample)
{
    EXPECT_EQ(CreationDirection().brief("  A red fox \n", 4),
              "A red fox\n"
              "ART DIRECTION: Modern flat vector artwork with crisp silhouettes and balanced negative space. "
              "Composition: Centered motif. Boundary: Free silhouette.\n"
              "Detail: Balanced. Balance recognizable detail with clean traceable regions.\n"
              "No lettering or numbers.\n"
              "Prioritize bold clean edges; avoid hairlines.\n"
              "Favor connected color regions and minimize isolated specks to reduce stitch travel.");
}

// Each line of the brief appears exactly under its condition.
TEST(CreationDirection, BriefLinesFollowTheirConditions)
{
    // Changes a default direction, so what differs from the default brief comes from that change
    // alone.
    const auto with = [](auto change) {
        CreationDirection d;
        change(d);
        return d;
    };
    struct Case {
        const char* name;
        CreationDirection direction;
        std::int64_t colors;
        QString expectedLine; // must be present
        QString absentText;   // must not be present
    };
    // The palette is cut to the colour count: forest with 2 lists two colours, heritage with 6
    // lists the four it has but still says 6, and a count of 0 is raised to 1. Lettering and
    // exclusions are tested for blankness without their outer spaces but printed with them. Detail
    // names must match in letter case; another spelling is printed as given with the balanced
    // advice.
    const Case cases[] = {
        {"unknown style", with([](auto& d) { d.styleID = "nope"; }), 4,
         "ART DIRECTION: Modern flat vector artwork with crisp silhouettes and balanced negative space. Composition: "
         "Centered motif. Boundary: Free silhouette.", {}},
        {"unknown palette", with([](auto& d) { d.paletteID = "nope"; }), 4, "No lettering or numbers.", "Palette guidance"},
        {"forest two colours", with([](auto& d) { d.paletteID = "forest"; }), 2,
         "Palette guidance: #1E4334, #76866A. Use at most 2 flat colors; do not add shading colors.", {}},
        {"four colours of six", with([](auto& d) { d.paletteID = "heritage"; }), 6,
         "Palette guidance: #173F56, #A33D37, #B38B45, #F0E7D5. Use at most 6 flat colors; do not add shading colors.", {}},
        {"colours clamped to one", with([](auto& d) { d.paletteID = "mono"; }), 0,
         "Palette guidance: #151515. Use at most 1 flat colors; do not add shading colors.", {}},
        {"more detail", with([](auto& d) { d.detail = "More detail"; }), 4,
         "Detail: More detail. Preserve recognizable details while keeping every feature stitchable; omit microtexture.", {}},
        {"bold and simple", with([](auto& d) { d.detail = "Bold & simple"; }), 4,
         "Detail: Bold & simple. Use large simple regions and very few small islands.", {}},
        {"lower-case detail", with([](auto& d) { d.detail = "more detail"; }), 4,
         "Detail: more detail. Balance recognizable detail with clean traceable regions.", {}},
        {"lettering kept as written", with([](auto& d) { d.lettering = " ACME"; }), 4,
         "Requested lettering exactly:  ACME. No additional text. Use substantial readable strokes.", "No lettering"},
        {"blank lettering", with([](auto& d) { d.lettering = "   "; }), 4, "No lettering or numbers.", "Requested lettering"},
        {"exclusions", with([](auto& d) { d.avoid = "text "; }), 4, "Avoid: text .", {}},
        {"blank exclusions", with([](auto& d) { d.avoid = " \n"; }), 4, "No lettering or numbers.", "Avoid:"},
        {"no bold edges", with([](auto& d) { d.boldEdges = false; }), 4, "No lettering or numbers.", "Prioritize bold"},
        {"no connected shapes", with([](auto& d) { d.connectedShapes = false; }), 4, "No lettering or numbers.", "Favor connected"},
    };
    for (const Case& c : cases) {
        const QStringList lines = c.direction.brief("Fox", c.colors).split('\n');
        // The expected text must equal a whole line, while the absent text below is searched for
        // anywhere in the brief.
        EXPECT_TRUE(lines.contains(c.expectedLine)) << c.name << "\n" << lines.join('\n').toStdString();
        if (!c.absentText.isEmpty()) {
            EXPECT_FALSE(lines.join('\n').contains(c.absentText)) << c.name;
        }
    }

    CreationDirection bare = with([](auto& d) {
        d.boldEdges = false;
        d.connectedShapes = false;
    });
    // The four lines that remain are prompt, art direction, detail and lettering. An empty prompt
    // keeps its line, so the brief then starts with a line break.
    EXPECT_EQ(bare.brief("", 3).split('\n').size(), 4);
    EXPECT_TRUE(bare.brief("", 3).startsWith("\nART DIRECTION: "));
}

TEST(CreationDirection, DraftRoundTripsAndRefusesAMissingKey)
{
    CreationDraft draft;
    draft.prompt = "Fox";
    draft.direction.paletteID = "forest";
    draft.direction.lettering = "Hi";
    draft.width = 3.5;
    draft.colors = 5;
    draft.fabric = "Piqué / polo";
    const CreationDraft back = CreationDraft::decode(draft.encoded());
    EXPECT_EQ(back.direction, draft.direction);
    EXPECT_EQ(back.prompt, draft.prompt);
    EXPECT_EQ(back.width, 3.5);
    EXPECT_EQ(back.colors, 5);
    EXPECT_EQ(back.fabric, "Piqué / polo");

    const QByteArray text = draft.encoded();
    // Each text includes its trailing comma, so removing it leaves valid JSON and the error can
    // only come from the missing key. The accented letter is spelled as its two UTF-8 bytes, and
    // the slash is escaped as the encoder writes it.
    for (const char* key : {"\"connectedShapes\":true,", "\"fabric\":\"Piqu\xC3\xA9 \\/ polo\","}) {
        QByteArray broken = text;
        // If the text were not found, replace would change nothing and the case would test an
        // undamaged draft.
        ASSERT_TRUE(broken.contains(key)) << key;
        broken.replace(key, "");
        EXPECT_THROW(CreationDraft::decode(broken), JsonDecodingError) << key;
    }
    QByteArray wrongType = text;
    // A number written as a string is refused, not converted.
    wrongType.replace("\"colors\":5", "\"colors\":\"5\"");
    EXPECT_THROW(CreationDraft::decode(wrongType), JsonDecodingError);
    // JSON has no NaN, so the error comes when encoding and no draft is produced that could not be
    // read back.
    draft.width = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(draft.encoded(), JsonEncodingError);
}

} // namespace
