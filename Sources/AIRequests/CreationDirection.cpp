/*
 * Holds the catalogues of styles, palettes and starting ideas for AI artwork, and turns a user's
 * choices into the text brief for the image. Choices refer to catalogue entries by id, and an
 * unknown id falls back to the first entry, so the order of the lists matters. The brief is built
 * line by line, with the subject first and optional lines left out when they have nothing to say.
 * A draft of the choices can be written as JSON and read back, and both directions must agree on
 * the key names.
 */
#include "AIRequests/CreationDirection.h"

#include <algorithm>

namespace {

// The catalogue entry with exactly this id, else the catalogue's first (its default).
template <typename Entry>
const Entry& entryOrFirst(const QList<Entry>& entries, const QString& id)
{
    // The match is exact and case-sensitive. The list must not be empty, since the fallback takes
    // its front. The result refers into the list itself, so the list has to outlive it; the
    // catalogues passed in are static and do.
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == id; });
    return it != entries.end() ? *it : entries.front();
}

} // namespace

const QList<CreationStyle>& CreationStyle::all()
{
    // Built on the first call and kept for the life of the program, so references to entries stay
    // valid. The first entry is the default: an id such as "neon" resolves to "graphic". Drafts
    // store these ids, so renaming one silently moves older drafts to that default. The
    // instruction texts carry no final period because the brief adds it.
    static const QList<CreationStyle> styles = {
        {"graphic", "Modern graphic", "Graphic", "square.on.circle", "Crisp silhouettes · confident shapes",
         "Modern flat vector artwork with crisp silhouettes and balanced negative space", "graphic"},
        {"minimal", "Quiet minimal", "Graphic", "circle.lefthalf.filled", "Essential forms · generous space",
         "Minimal luxury graphic, very few essential shapes and generous negative space", "graphic"},
        {"deco", "Art Deco", "Graphic", "building.columns", "Geometric rhythm · elegant symmetry",
         "Art Deco geometric ornament with stepped forms and elegant symmetry", "graphic"},
        {"retro", "Retro poster", "Illustration", "sun.max", "Bold curves · nostalgic color",
         "1970s retro poster illustration, broad curved forms and simplified sunburst motifs", "illustration"},
        {"psychedelic", "Psychedelic", "Illustration", "sparkles", "Flowing forms · surreal motifs",
         "Psychedelic illustration with flowing organic shapes, surreal motifs and bold separated colors; no tiny "
         "fractals",
         "illustration"},
        {"woodcut", "Woodcut", "Illustration", "tree", "Carved character · broad marks",
         "Woodcut-inspired illustration with broad carved marks; avoid fine hatching and hairlines", "illustration"},
        {"tattoo", "Traditional tattoo", "Illustration", "heart.fill", "Strong outlines · classic symbolism",
         "Traditional tattoo flash with substantial outlines, clear symbols and flat solid fills", "illustration"},
        {"botanical", "Botanical", "Nature", "leaf", "Elegant foliage · clean petals",
         "Elegant botanical artwork with distinct petals, simplified leaves and graceful stems thick enough to stitch",
         "botanical"},
        {"wildlife", "Wildlife", "Nature", "pawprint", "Expressive animals · clear anatomy",
         "Stylized wildlife illustration with recognizable anatomy and broad separated color regions", "illustration"},
        {"landscape", "Landscape", "Nature", "mountain.2", "Layered scenery · broad horizons",
         "Layered landscape with broad terrain shapes and clearly separated foreground and background", "illustration"},
        {"crest", "Heritage crest", "Identity", "shield.lefthalf.filled", "Formal balance · heraldic detail",
         "Heritage heraldic crest with balanced symbolic elements and simplified ornament", "emblem"},
        {"varsity", "Varsity badge", "Identity", "medal", "Athletic energy · bold emblem",
         "Athletic varsity badge with strong block geometry and an unmistakable focal symbol", "emblem"},
        {"mascot", "Mascot", "Identity", "bolt.shield", "Expressive character · team identity",
         "Bold sports mascot emblem with expressive character, thick outlines and strong silhouette", "emblem"},
        {"monogram", "Monogram", "Identity", "textformat", "Letter-led mark · restrained detail",
         "Refined monogram using only explicitly requested letters; clearly separated substantial letter strokes",
         "emblem"},
        {"snakeskin", "Snakeskin", "Pattern", "squareshape.split.3x3", "Organic scales · irregular markings",
         "Natural snakeskin-inspired pattern with varied overlapping scale shapes, irregular dark markings and a "
         "central belly-scale rhythm; avoid a uniform hexagonal honeycomb",
         "graphic"},
        {"cow", "Cow print", "Pattern", "circle.hexagongrid.fill", "Irregular patches · open spacing",
         "Organic cow-hide pattern with irregular rounded patches, varied scale and ample negative space", "graphic"},
        {"zebra", "Zebra stripes", "Pattern", "line.3.horizontal.decrease", "Tapered stripes · directional flow",
         "Natural zebra-inspired stripes with irregular taper and branching, broad stitchable bands", "graphic"},
        {"ornamental", "Ornamental", "Pattern", "seal", "Decorative rhythm · flowing curves",
         "Elegant ornamental repeat with broad flowing curves and simplified decorative details", "graphic"},
    };
    return styles;
}

const CreationStyle& CreationStyle::find(const QString& id)
{
    return entryOrFirst(all(), id);
}

const QList<CreationPalette>& CreationPalette::all()
{
    // The first entry is the fallback and has no colors, which makes the brief leave out its
    // palette line. The color order matters elsewhere, because a small color count keeps only the
    // front of the list: "forest" with two colors gives #1E4334 and #76866A.
    static const QList<CreationPalette> palettes = {
        {"auto", "From my description", {}},
        {"mono", "Ink & ivory", {"#151515", "#F5F0E5"}},
        {"forest", "Forest", {"#1E4334", "#76866A", "#C9B791", "#F2E8D5"}},
        {"vivid", "Electric", {"#722EC9", "#F24A9C", "#00A9B7", "#F4CF38", "#162650", "#FAF4E8"}},
        {"heritage", "Heritage", {"#173F56", "#A33D37", "#B38B45", "#F0E7D5"}},
        {"sunset", "Desert sunset", {"#D65835", "#EBA34A", "#D9BE94", "#71485D"}},
        {"pastel", "Soft pastels", {"#DCA7B8", "#A5BBD1", "#B7C7A4", "#F3E8CC"}},
    };
    return palettes;
}

const QList<CreationStarter>& CreationStarter::all()
{
    // The last two texts of each starter are a style id and a palette id, and must match entries
    // in the catalogues above. A misspelled one would quietly resolve to the default entry. A
    // starter's own id is separate, so "forest" can name both a starter and a palette.
    static const QList<CreationStarter> starters = {
        {"forest", "Dream forest", "tree", "A trippy forest with oversized mushrooms, winding river and radiant sun.",
         "psychedelic", "vivid"},
        {"flower", "Botanical mark", "leaf", "A graceful magnolia blossom with two leaves, elegant balanced petals.",
         "botanical", "forest"},
        {"eagle", "Heritage eagle", "shield",
         "A majestic eagle with spread wings and a simple laurel branch, balanced heraldic emblem.", "crest",
         "heritage"},
        {"mountains", "Alpine badge", "mountain.2", "An alpine landscape with a mountain peak, pine trees and a rising sun.",
         "landscape", "forest"},
    };
    return starters;
}

const QStringList& CreationDirection::compositions()
{
    // These texts go word for word into the brief and are also what a draft stores, so rewording
    // one changes the request and leaves older drafts with the former wording.
    static const QStringList list = {"Centered motif",       "Symmetrical",          "Circular composition",
                                     "Wide scene",           "Vertical arrangement", "All-over pattern"};
    return list;
}

const QStringList& CreationDirection::silhouettes()
{
    static const QStringList list = {"Free silhouette",   "Round badge", "Shield badge",
                                     "Rounded rectangle", "Arch",        "Diamond"};
    return list;
}

const QStringList& CreationDirection::details()
{
    // The brief compares the chosen text with the first and last of these literally. Rewording
    // either one only here would make it get the sentence meant for "Balanced".
    static const QStringList list = {"Bold & simple", "Balanced", "More detail"};
    return list;
}

const CreationPalette& CreationDirection::palette() const
{
    // Resolved on each call from the stored id, so a draft with an unknown palette behaves like
    // "auto" instead of failing.
    return entryOrFirst(CreationPalette::all(), paletteID);
}

QString CreationDirection::brief(const QString& subject, std::int64_t colors) const
{
    // A count of zero or less is treated as one, so the palette line names at least one color and
    // never asks for "at most 0".
    colors = std::max<std::int64_t>(colors, 1);
    QStringList lines;
    // The subject has to stay first, because a new document is named after the first line of its
    // prompt.
    lines << subject.trimmed();
    lines << QStringLiteral("ART DIRECTION: ") + CreationStyle::find(styleID).instruction + QStringLiteral(". Composition: ")
            + composition + QStringLiteral(". Boundary: ") + silhouette + QStringLiteral(".");
    QString sentence;
    // Any text other than the two compared here, including one from an older draft, gets the
    // balanced sentence. The text itself is still quoted in the line below.
    if (detail == QLatin1String("More detail"))
        sentence = QStringLiteral("Preserve recognizable details while keeping every feature stitchable; omit microtexture.");
    else if (detail == QLatin1String("Bold & simple"))
        sentence = QStringLiteral("Use large simple regions and very few small islands.");
    else
        sentence = QStringLiteral("Balance recognizable detail with clean traceable regions.");
    lines << QStringLiteral("Detail: ") + detail + QStringLiteral(". ") + sentence;
    const QStringList& paletteColors = palette().colors;
    // The palette is cut to the color count, but the stated maximum is the count itself. "vivid"
    // has six colors, so a count of 4 names its first four and says at most 4. "mono" with a count
    // of 8 names both of its colors and still allows 8.
    if (!paletteColors.isEmpty()) {
        const QString count = QString::number(colors);
        lines << QStringLiteral("Palette guidance: ") + paletteColors.mid(0, qsizetype(std::min<std::int64_t>(colors, paletteColors.size()))).join(QStringLiteral(", "))
                + QStringLiteral(". Use at most ") + count + QStringLiteral(" flat colors; do not add shading colors.");
    }
    // Blank or space-only lettering counts as none, and the brief then forbids text outright
    // instead of staying silent. Trimming is used only for the test; the lettering is inserted as
    // typed, since the line asks for it exactly.
    if (!lettering.trimmed().isEmpty())
        lines << QStringLiteral("Requested lettering exactly: ") + lettering
                + QStringLiteral(". No additional text. Use substantial readable strokes.");
    else
        lines << QStringLiteral("No lettering or numbers.");
    if (boldEdges)
        lines << QStringLiteral("Prioritize bold clean edges; avoid hairlines.");
    if (connectedShapes)
        lines << QStringLiteral("Favor connected color regions and minimize isolated specks to reduce stitch travel.");
    // Tested without surrounding spaces, so a field holding only blanks does not produce an empty
    // "Avoid" line.
    if (!avoid.trimmed().isEmpty())
        lines << QStringLiteral("Avoid: ") + avoid + QStringLiteral(".");
    // With "auto", no lettering, nothing to avoid and both switches off, four entries remain:
    // subject, art direction, detail and the ban on lettering.
    return lines.join(QLatin1Char('\n'));
}

// The keys are the ones the reader below asks for by name. Renaming a key on one side only would
// break the reading of saved drafts.
void CreationDirection::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("avoid", avoid);
    w.member("boldEdges", boldEdges);
    w.member("composition", composition);
    w.member("connectedShapes", connectedShapes);
    w.member("detail", detail);
    w.member("lettering", lettering);
    w.member("paletteID", paletteID);
    w.member("silhouette", silhouette);
    w.member("styleID", styleID);
    w.endObject();
}

// The nine fields are read as required, with no defaults supplied here, so adding another in the
// same way would affect drafts saved without it. Values are not compared with the catalogues; an
// unknown style or palette id is accepted and resolved to a default only when it is used.
CreationDirection CreationDirection::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "direction");
    CreationDirection d;
    d.styleID = Json::requiredString(v, "styleID");
    d.composition = Json::requiredString(v, "composition");
    d.silhouette = Json::requiredString(v, "silhouette");
    d.paletteID = Json::requiredString(v, "paletteID");
    d.detail = Json::requiredString(v, "detail");
    d.lettering = Json::requiredString(v, "lettering");
    d.avoid = Json::requiredString(v, "avoid");
    d.boldEdges = Json::requiredBool(v, "boldEdges");
    d.connectedShapes = Json::requiredBool(v, "connectedShapes");
    return d;
}

QByteArray CreationDraft::encoded() const
{
    JsonWriter w;
    w.beginObject();
    w.member("colors", colors);
    // The direction is written as a nested object by its own writer, so its fields do not mix with
    // those of the draft.
    w.member("direction", direction);
    w.member("fabric", fabric);
    w.member("prompt", prompt);
    w.member("width", width);
    w.endObject();
    return w.take();
}

CreationDraft CreationDraft::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "draft");
    CreationDraft d;
    d.prompt = Json::requiredString(v, "prompt");
    d.direction = Json::requiredRecord<CreationDirection>(v, "direction");
    // Width and color count are taken as stored. Their limits apply later: digitizing refuses a
    // width outside its range, and the brief raises a color count below one.
    d.width = Json::requiredDouble(v, "width");
    d.colors = Json::requiredInt(v, "colors");
    d.fabric = Json::requiredString(v, "fabric");
    return d;
}

CreationDraft CreationDraft::decode(const QByteArray& json)
{
    // Parsing is bounded, the first bound being 1,048,576, so oversized input is not accepted
    // without limit. The parsed document stays in a local variable while its root is converted.
    const JsonDocument document = JsonDocument::parse(json, JsonBounds{1 << 20, 16});
    return fromJson(document.root());
}
