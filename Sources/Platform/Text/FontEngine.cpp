#include "Platform/Text/FontEngine.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <mutex>
#include <tuple>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <hb-ft.h>
#include <hb-ot.h>
#include <hb.h>

namespace {

// Fontconfig's configuration is process-wide; its calls are serialised here.
std::mutex& fontconfigMutex()
{
    static std::mutex m;
    return m;
}

QString fcString(FcPattern* pattern, const char* object, int n = 0)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, n, &value) != FcResultMatch || !value)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char*>(value));
}

QStringList fcStrings(FcPattern* pattern, const char* object)
{
    QStringList out;
    FcChar8* value = nullptr;
    for (int n = 0; FcPatternGetString(pattern, object, n, &value) == FcResultMatch && value; ++n)
        out.append(QString::fromUtf8(reinterpret_cast<const char*>(value)));
    return out;
}

struct ListedFace {
    FontFace face;
    QString fontconfigPostScriptName; // as fontconfig names the face, before a variable font's instance is renamed
    QStringList families;
    QStringList styles;
    QStringList fullNames;
    bool openType = false; // an OpenType (TrueType or CFF) file rather than Type 1 or another older format
};

ListedFace listedFace(FcPattern* p)
{
    ListedFace f;
    f.face.filePath = fcString(p, FC_FILE);
    int index = 0;
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    f.face.faceIndex = index;
    f.face.postScriptName = fcString(p, FC_POSTSCRIPT_NAME);
    f.fontconfigPostScriptName = f.face.postScriptName;
    f.families = fcStrings(p, FC_FAMILY);
    f.styles = fcStrings(p, FC_STYLE);
    f.fullNames = fcStrings(p, FC_FULLNAME);
    f.face.family = f.families.value(0);
    f.face.style = f.styles.value(0);
    f.face.fullName = f.fullNames.value(0);
    // A variable face states a range rather than a value; its named instances state theirs.
    double weight = FC_WEIGHT_REGULAR;
    if (FcPatternGetDouble(p, FC_WEIGHT, 0, &weight) == FcResultMatch)
        f.face.weight = int(std::lround(FcWeightToOpenTypeDouble(weight)));
    double width = FC_WIDTH_NORMAL;
    if (FcPatternGetDouble(p, FC_WIDTH, 0, &width) == FcResultMatch && width > 0)
        f.face.widthPercent = int(std::lround(width));
    int slant = FC_SLANT_ROMAN;
    if (FcPatternGetInteger(p, FC_SLANT, 0, &slant) == FcResultMatch)
        f.face.italic = slant != FC_SLANT_ROMAN;
    const QString format = fcString(p, FC_FONTFORMAT);
    f.openType = format == QLatin1String("TrueType") || format == QLatin1String("CFF");
    return f;
}

QString alphanumeric(const QString& s)
{
    QString out;
    for (const QChar c : s)
        if (c.isLetterOrNumber() && c.unicode() < 0x80)
            out.append(c);
    return out;
}

// The name a face of a variable font is stored by: fontconfig hands its named instances
// FreeType's made-up PostScript names ("Inter_700wght"), which the upright and the italic
// file of a family share, and both files' default faces carry the family's own name. The
// family and style, as PostScript names are formed ("Inter-BoldItalic"), tell them apart.
QString instanceName(const FontFace& face)
{
    return alphanumeric(face.family) + QLatin1Char('-') + alphanumeric(face.style);
}

// The files of variable fonts (caller holds the lock). Their faces are the named instances
// fontconfig lists beside the bare variable face.
QSet<QString> variableFiles()
{
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcPatternAddBool(pattern, FC_VARIABLE, FcTrue);
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    QSet<QString> files;
    if (set) {
        for (int i = 0; i < set->nfont; ++i)
            files.insert(fcString(set->fonts[i], FC_FILE));
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return files;
}

// Scalable faces, optionally narrowed by one string property. Fontconfig compares strings
// loosely (case, blanks), so callers compare the results exactly themselves.
QList<ListedFace> listFaces(const char* object = nullptr, const QString& value = QString())
{
    std::lock_guard lock(fontconfigMutex());
    const QSet<QString> variableFaceFiles = variableFiles();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    if (object) {
        const QByteArray utf8 = value.toUtf8();
        FcPatternAddString(pattern, object, reinterpret_cast<const FcChar8*>(utf8.constData()));
    }
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_POSTSCRIPT_NAME, FC_FULLNAME, FC_FILE, FC_INDEX,
                                            FC_VARIABLE, FC_WEIGHT, FC_WIDTH, FC_SLANT, FC_FONTFORMAT, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    QList<ListedFace> out;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcBool variable = FcFalse;
            // The bare variable face stands for its named instances, which are listed too.
            if (FcPatternGetBool(set->fonts[i], FC_VARIABLE, 0, &variable) == FcResultMatch && variable)
                continue;
            ListedFace f = listedFace(set->fonts[i]);
            if (f.face.filePath.isEmpty() || f.face.family.isEmpty())
                continue;
            if (variableFaceFiles.contains(f.face.filePath)) {
                // Its named instances carry the family's names only: name them by their style.
                f.face.postScriptName = instanceName(f.face);
                f.face.fullName = f.face.family + QLatin1Char(' ') + f.face.style;
                f.fullNames = {f.face.fullName};
            }
            out.append(f);
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    // Deterministic order whatever the cache order: OpenType files before the Type 1 copies of
    // the same fonts (fonts-urw-base35 installs both, and the Type 1 folder sorts first), then
    // by file and face index. Every lookup takes the first face that fits, so a name finds the
    // file with the font's full tables.
    std::sort(out.begin(), out.end(), [](const ListedFace& a, const ListedFace& b) {
        if (a.openType != b.openType)
            return a.openType;
        return a.face.filePath != b.face.filePath ? a.face.filePath < b.face.filePath
                                                  : a.face.faceIndex < b.face.faceIndex;
    });
    return out;
}

QString withoutBlanks(QString s)
{
    s.remove(QLatin1Char(' '));
    return s;
}

// "HelveticaNeue" -> ["Helvetica", "Neue"]; digits and capitals after a lower-case letter start words.
QStringList camelWords(const QString& s)
{
    QStringList words;
    QString current;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        const bool boundary = !current.isEmpty() && c.isUpper() && i > 0 && s[i - 1].isLower();
        if (boundary) {
            words.append(current);
            current.clear();
        }
        current.append(c);
    }
    if (!current.isEmpty())
        words.append(current);
    return words;
}

const QStringList& genericFamilies()
{
    static const QStringList generics = {QStringLiteral("sans-serif"), QStringLiteral("serif"),
                                         QStringLiteral("monospace"), QStringLiteral("cursive"),
                                         QStringLiteral("fantasy"), QStringLiteral("system-ui"),
                                         QStringLiteral("emoji"), QStringLiteral("math")};
    return generics;
}

// The family list fontconfig's substitution rules make of one family name (caller holds the lock).
QStringList substitutedFamilies(const QString& family)
{
    FcPattern* pattern = FcPatternCreate();
    const QByteArray utf8 = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.constData()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    QStringList out = fcStrings(pattern, FC_FAMILY);
    FcPatternDestroy(pattern);
    return out;
}

// The families fontconfig's alias rules put in place of `family`, the family itself first.
// The list stops where the generic fallback starts: at a generic name, or at the first
// family a generic name expands to (fontconfig inserts its preferred families there).
QStringList aliasFamilies(const QString& family)
{
    std::lock_guard lock(fontconfigMutex());
    QSet<QString> fallbackHeads;
    for (const QString& generic : genericFamilies()) {
        fallbackHeads.insert(generic);
        const QStringList expanded = substitutedFamilies(generic);
        if (!expanded.isEmpty())
            fallbackHeads.insert(expanded.first());
    }
    const QStringList all = substitutedFamilies(family);
    QStringList out;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (i > 0 && fallbackHeads.contains(all[i]))
            break;
        if (i == 0 && genericFamilies().contains(all[i], Qt::CaseInsensitive))
            break; // a generic name is no font name
        if (!out.contains(all[i]))
            out.append(all[i]);
    }
    return out;
}

// Metric-compatible families the setup installs for the common proprietary ones.
QString pinnedStandIn(const QString& family)
{
    static const QHash<QString, QString> standIns = {
        {QStringLiteral("Helvetica Neue"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("HelveticaNeue"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("Helvetica"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("Arial"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("Times"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")},
        {QStringLiteral("Courier"), QStringLiteral("Liberation Mono")},
    };
    return standIns.value(family);
}

// A variable font's named instance by a name this layer gives it and fontconfig does not know
// (fontconfig names every instance of a file by the family alone): its PostScript name
// ("InterDisplay-Bold") or its full name ("Inter Display Bold"). The files are read in name
// order, as the family list reads them, so a name finds the face that list shows.
std::optional<FontFace> variableInstance(QString FontFace::*field, const QString& name)
{
    QSet<QString> files;
    {
        std::lock_guard lock(fontconfigMutex());
        files = variableFiles();
    }
    QStringList sorted(files.cbegin(), files.cend());
    std::sort(sorted.begin(), sorted.end());
    for (const QString& file : sorted)
        for (const ListedFace& f : listFaces(FC_FILE, file))
            if (f.face.*field == name)
                return f.face;
    return std::nullopt;
}

std::optional<FontFace> faceWithFamilyAndStyleKey(const QString& family, const QString& styleKey)
{
    for (const ListedFace& f : listFaces(FC_FAMILY, family)) {
        if (!f.families.contains(family))
            continue;
        for (const QString& style : f.styles)
            if (withoutBlanks(style) == styleKey)
                return f.face;
    }
    return std::nullopt;
}

} // namespace

struct Font::Data {
    std::mutex mutex;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FontFace info;
    double unitsPerEm = 1000.0;
    double capHeightUnits = 0.0;
    hb_font_t* shaper = nullptr; // made on first use, under the mutex

    ~Data()
    {
        if (shaper)
            hb_font_destroy(shaper);
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

std::optional<Font> Font::open(const FontFace& face, double size)
{
    auto d = std::make_shared<Data>();
    if (FT_Init_FreeType(&d->library) != 0)
        return std::nullopt;
    const QByteArray path = face.filePath.toUtf8();
    if (FT_New_Face(d->library, path.constData(), face.faceIndex, &d->face) != 0)
        return std::nullopt;
    if (!FT_IS_SCALABLE(d->face) || d->face->units_per_EM == 0)
        return std::nullopt;
    FT_Select_Charmap(d->face, FT_ENCODING_UNICODE);
    d->info = face;
    if (d->info.postScriptName.isEmpty())
        if (const char* ps = FT_Get_Postscript_Name(d->face))
            d->info.postScriptName = QString::fromUtf8(ps);
    d->unitsPerEm = d->face->units_per_EM;

    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(d->face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->version >= 2 && os2->sCapHeight > 0) {
        d->capHeightUnits = os2->sCapHeight;
    } else {
        const FT_UInt h = FT_Get_Char_Index(d->face, 'H');
        if (h != 0 && FT_Load_Glyph(d->face, h, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0
            && d->face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            FT_BBox box;
            FT_Outline_Get_CBox(&d->face->glyph->outline, &box);
            d->capHeightUnits = double(box.yMax);
        } else {
            d->capHeightUnits = double(d->face->ascender);
        }
    }
    return Font(std::move(d), size);
}

const FontFace& Font::face() const { return m_d->info; }
Font Font::withSize(double size) const { return Font(m_d, size); }
double Font::unitsPerEm() const { return m_d->unitsPerEm; }
double Font::capHeight() const { return m_d->capHeightUnits * m_size / m_d->unitsPerEm; }
double Font::ascent() const { return double(m_d->face->ascender) * m_size / m_d->unitsPerEm; }
double Font::descent() const { return -double(m_d->face->descender) * m_size / m_d->unitsPerEm; }

std::uint32_t Font::glyphForCodePoint(char32_t codePoint) const
{
    std::lock_guard lock(m_d->mutex);
    return FT_Get_Char_Index(m_d->face, FT_ULong(codePoint));
}

QList<std::uint32_t> Font::glyphsForCharacters(const QString& text) const
{
    QList<std::uint32_t> glyphs;
    glyphs.reserve(text.size());
    std::lock_guard lock(m_d->mutex);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            glyphs.append(FT_Get_Char_Index(m_d->face, QChar::surrogateToUcs4(c, text[i + 1])));
            glyphs.append(0);
            ++i;
        } else if (c.isSurrogate()) {
            glyphs.append(0);
        } else {
            glyphs.append(FT_Get_Char_Index(m_d->face, c.unicode()));
        }
    }
    return glyphs;
}

double Font::advance(std::uint32_t glyph) const
{
    std::lock_guard lock(m_d->mutex);
    FT_Fixed units = 0;
    if (glyph >= FT_UInt(m_d->face->num_glyphs)
        || FT_Get_Advance(m_d->face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &units) != 0)
        return 0.0;
    return double(units) * m_size / m_d->unitsPerEm;
}

double Font::kerning(std::uint32_t left, std::uint32_t right) const
{
    std::lock_guard lock(m_d->mutex);
    FT_Face face = m_d->face;
    if (!FT_HAS_KERNING(face) || left >= FT_UInt(face->num_glyphs) || right >= FT_UInt(face->num_glyphs))
        return 0.0;
    FT_Vector delta{0, 0};
    if (FT_Get_Kerning(face, left, right, FT_KERNING_UNSCALED, &delta) != 0)
        return 0.0;
    return double(delta.x) * m_size / m_d->unitsPerEm;
}

namespace {

// Shaping happens in font units times this, so positions keep fractions of a unit (a variable
// font's instances interpolate to them) while HarfBuzz works in integers.
constexpr int shapingUnitsPerFontUnit = 16;

} // namespace

QList<ShapedGlyph> Font::shape(QStringView line, qsizetype start, qsizetype length, std::uint32_t script,
                               bool rightToLeft, bool optionalLigatures) const
{
    QList<ShapedGlyph> out;
    if (start < 0 || length <= 0 || start + length > line.size() || line.size() > std::numeric_limits<int>::max())
        return out;
    std::lock_guard lock(m_d->mutex);
    if (!m_d->shaper) {
        const int scale = int(m_d->unitsPerEm) * shapingUnitsPerFontUnit;
        if (FT_IS_SFNT(m_d->face)) {
            // The HarfBuzz face reads the tables through the FreeType face, so glyph indices
            // are the ones the outlines are taken by; HarfBuzz's own OpenType functions give
            // the advances, at the instance the face index names.
            hb_face_t* face = hb_ft_face_create_referenced(m_d->face);
            m_d->shaper = hb_font_create(face);
            hb_face_destroy(face);
            hb_font_set_scale(m_d->shaper, scale, scale);
            if (const unsigned instance = unsigned(m_d->info.faceIndex) >> 16; instance > 0)
                hb_font_set_var_named_instance(m_d->shaper, instance - 1);
        } else {
            // A Type 1 face has no OpenType tables, no character map among them: HarfBuzz's
            // own functions would find no glyph. FreeType's functions map the characters and
            // give the advances, scaled by the face's size: a size of `scale` in 26.6 points at
            // 72 dpi makes one font unit as many shaping units as above. The outlines and
            // metrics of this class are read unscaled, so the size touches nothing else.
            FT_Set_Char_Size(m_d->face, scale, scale, 72, 72);
            m_d->shaper = hb_ft_font_create_referenced(m_d->face);
            hb_font_set_scale(m_d->shaper, scale, scale);
        }
    }
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(line.utf16()), int(line.size()), unsigned(start),
                        int(length));
    hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, hb_script_t(script));
    hb_buffer_set_invisible_glyph(buffer, invisibleGlyph);
    hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
    static const hb_feature_t noOptionalLigatures[] = {
        {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('d', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    };
    hb_shape(m_d->shaper, buffer, optionalLigatures ? nullptr : noOptionalLigatures,
             optionalLigatures ? 0u : unsigned(std::size(noOptionalLigatures)));
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
    const double toPoints = m_size / (m_d->unitsPerEm * shapingUnitsPerFontUnit);
    out.reserve(qsizetype(count));
    for (unsigned i = 0; i < count; ++i)
        out.append(ShapedGlyph{info[i].codepoint, qsizetype(info[i].cluster), position[i].x_advance * toPoints,
                               position[i].x_offset * toPoints, position[i].y_offset * toPoints});
    hb_buffer_destroy(buffer);
    return out;
}

namespace {

struct OutlineBuilder {
    GeometryPath path;
    double scale = 1.0;
    bool open = false;
    QPointF start;
    QList<GeometryPath::Element> pending; // the current contour, closed when it ends

    QPointF point(const FT_Vector* v) const { return QPointF(double(v->x) * scale, double(v->y) * scale); }

    void closeContour()
    {
        if (!open)
            return;
        // FreeType ends every contour with an explicit line back to its start; a close says that already.
        if (!pending.isEmpty() && pending.last().type == GeometryPath::ElementType::lineTo
            && pending.last().points[0] == start)
            pending.removeLast();
        path.moveTo(start);
        for (const GeometryPath::Element& e : pending) {
            switch (e.type) {
            case GeometryPath::ElementType::lineTo: path.lineTo(e.points[0]); break;
            case GeometryPath::ElementType::quadTo: path.quadTo(e.points[0], e.points[1]); break;
            case GeometryPath::ElementType::cubicTo: path.cubicTo(e.points[0], e.points[1], e.points[2]); break;
            default: break;
            }
        }
        path.closeSubpath();
        pending.clear();
        open = false;
    }

    static OutlineBuilder* self(void* user) { return static_cast<OutlineBuilder*>(user); }
    static int moveTo(const FT_Vector* to, void* user)
    {
        OutlineBuilder* b = self(user);
        b->closeContour();
        b->start = b->point(to);
        b->open = true;
        return 0;
    }
    static int lineTo(const FT_Vector* to, void* user)
    {
        OutlineBuilder* b = self(user);
        b->pending.append(GeometryPath::Element{GeometryPath::ElementType::lineTo, {b->point(to), {}, {}}});
        return 0;
    }
    static int conicTo(const FT_Vector* control, const FT_Vector* to, void* user)
    {
        OutlineBuilder* b = self(user);
        b->pending.append(
            GeometryPath::Element{GeometryPath::ElementType::quadTo, {b->point(control), b->point(to), {}}});
        return 0;
    }
    static int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
    {
        OutlineBuilder* b = self(user);
        b->pending.append(
            GeometryPath::Element{GeometryPath::ElementType::cubicTo, {b->point(c1), b->point(c2), b->point(to)}});
        return 0;
    }
};

} // namespace

std::optional<GeometryPath> Font::glyphPath(std::uint32_t glyph) const
{
    std::lock_guard lock(m_d->mutex);
    FT_Face face = m_d->face;
    if (glyph >= FT_UInt(face->num_glyphs))
        return std::nullopt;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return std::nullopt;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_contours <= 0)
        return std::nullopt;
    OutlineBuilder builder;
    builder.scale = m_size / m_d->unitsPerEm;
    FT_Outline_Funcs funcs{};
    funcs.move_to = &OutlineBuilder::moveTo;
    funcs.line_to = &OutlineBuilder::lineTo;
    funcs.conic_to = &OutlineBuilder::conicTo;
    funcs.cubic_to = &OutlineBuilder::cubicTo;
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &builder) != 0)
        return std::nullopt;
    builder.closeContour();
    if (builder.path.isEmpty())
        return std::nullopt;
    return builder.path;
}

namespace {

// The readers behind FontEngine's lookups, which keep their answers per font set (below).

QList<FontFamily> readInstalledFamilies()
{
    QList<FontFamily> families;
    QHash<QString, qsizetype> indexOf;
    for (const ListedFace& f : listFaces()) {
        auto it = indexOf.find(f.face.family);
        if (it == indexOf.end()) {
            it = indexOf.insert(f.face.family, families.size());
            families.append(FontFamily{f.face.family, {}});
        }
        FontFamily& family = families[*it];
        const bool duplicate = std::any_of(family.faces.cbegin(), family.faces.cend(), [&](const FontFace& g) {
            return !f.face.postScriptName.isEmpty() && g.postScriptName == f.face.postScriptName;
        });
        if (!duplicate)
            family.faces.append(f.face);
    }
    // The platform's order of a family's members: normal width first, then by weight, upright
    // before italic; the style name settles the rest.
    for (FontFamily& family : families)
        std::stable_sort(family.faces.begin(), family.faces.end(), [](const FontFace& a, const FontFace& b) {
            const auto key = [](const FontFace& f) {
                return std::make_tuple(f.widthPercent != 100, f.widthPercent, f.weight, f.italic);
            };
            const auto ka = key(a);
            const auto kb = key(b);
            return ka != kb ? ka < kb : a.style < b.style;
        });
    std::sort(families.begin(), families.end(), [](const FontFamily& a, const FontFamily& b) {
        const int c = a.name.compare(b.name, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return families;
}

std::optional<FontFace> readFaceWithPostScriptName(const QString& name)
{
    if (name.isEmpty())
        return std::nullopt;
    const QList<ListedFace> listed = listFaces(FC_POSTSCRIPT_NAME, name);
    for (const ListedFace& f : listed)
        if (f.face.postScriptName == name)
            return f.face;
    // The name fontconfig gives a variable font's instances ("Inter_700wght", or the family's
    // own name for its default face), as documents may have stored it: the upright and the
    // italic file share it, and the upright instance is the one the name alone means.
    const auto slanted = [](const FontFace& face) {
        return face.style.contains(QLatin1String("Italic")) || face.style.contains(QLatin1String("Oblique"));
    };
    std::optional<FontFace> alias;
    for (const ListedFace& f : listed)
        if (f.fontconfigPostScriptName == name && (!alias || (slanted(*alias) && !slanted(f.face))))
            alias = f.face;
    if (alias)
        return alias;
    return variableInstance(&FontFace::postScriptName, name);
}

std::optional<FontFace> readFaceWithFamily(const QString& family, const QString& style)
{
    if (family.isEmpty())
        return std::nullopt;
    for (const ListedFace& f : listFaces(FC_FAMILY, family))
        if (f.families.contains(family) && f.styles.contains(style))
            return f.face;
    return std::nullopt;
}

std::optional<FontFace> readFaceNamed(const QString& name)
{
    if (name.isEmpty())
        return std::nullopt;
    if (std::optional<FontFace> exact = FontEngine::faceWithPostScriptName(name))
        return exact;
    for (const ListedFace& f : listFaces(FC_FULLNAME, name))
        if (f.fullNames.contains(name))
            return f.face;
    if (std::optional<FontFace> instance = variableInstance(&FontFace::fullName, name))
        return instance;

    // Family-Style, the form of PostScript names; no style means the regular face.
    const qsizetype dash = name.indexOf(QLatin1Char('-'));
    const QString familyPart = dash < 0 ? name : name.left(dash);
    const QString styleKey = dash < 0 ? QStringLiteral("Regular") : withoutBlanks(name.mid(dash + 1));
    if (familyPart.isEmpty() || styleKey.isEmpty())
        return std::nullopt;
    const QStringList words = camelWords(familyPart);
    QStringList candidates;
    for (qsizetype n = words.size(); n >= 1; --n)
        candidates.append(words.mid(0, n).join(QLatin1Char(' ')));
    if (!candidates.contains(familyPart))
        candidates.prepend(familyPart);
    for (const QString& candidate : candidates) {
        // The family itself, then the stand-in the setup installs, then the machine's aliases:
        // which other clones a machine happens to have must not change the glyphs of a design.
        QStringList families = aliasFamilies(candidate);
        const QString standIn = pinnedStandIn(candidate);
        if (!standIn.isEmpty()) {
            families.removeAll(standIn);
            families.insert(families.isEmpty() || families.first() != candidate ? 0 : 1, standIn);
        }
        for (const QString& family : families)
            if (std::optional<FontFace> face = faceWithFamilyAndStyleKey(family, styleKey))
                return face;
    }
    return std::nullopt;
}

std::optional<FontFace> readSystemFace(bool bold)
{
    std::lock_guard lock(fontconfigMutex());
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::optional<FontFace> face;
    if (match) {
        ListedFace f = listedFace(match);
        if (!f.face.filePath.isEmpty())
            face = f.face;
        if (face && variableFiles().contains(face->filePath))
            face->postScriptName = instanceName(*face);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return face;
}

// Whether an installed colour or bitmap face goes by `name`: its PostScript, full or family
// name, or the name read as Family-Style with the family's blanks left out.
bool readIsBitmapFontName(const QString& name)
{
    if (name.isEmpty())
        return false;
    const qsizetype dash = name.indexOf(QLatin1Char('-'));
    const QString familyPart = dash < 0 ? name : name.left(dash);
    std::lock_guard lock(fontconfigMutex());
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_OUTLINE, FcFalse);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_POSTSCRIPT_NAME, FC_FULLNAME, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    bool found = false;
    if (set) {
        for (int i = 0; i < set->nfont && !found; ++i) {
            FcPattern* p = set->fonts[i];
            const QStringList families = fcStrings(p, FC_FAMILY);
            found = fcString(p, FC_POSTSCRIPT_NAME) == name || families.contains(name)
                || fcStrings(p, FC_FULLNAME).contains(name)
                || std::any_of(families.cbegin(), families.cend(),
                               [&familyPart](const QString& f) { return withoutBlanks(f) == familyPart; });
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

// Everything the lookups read of one font set. The set is told by fontconfig's configuration
// (a new one when fontconfig rereads changed font folders; it is held referenced, so no later
// configuration takes its address), its font sets and the number of fonts the program added.
struct FontSetCache {
    std::uint64_t generation = 0;
    FcConfig* config = nullptr;
    FcFontSet* systemFonts = nullptr;
    FcFontSet* applicationFonts = nullptr;
    int applicationFontCount = 0;

    std::mutex mutex; // guards the tables; never held while fontconfig is asked
    std::optional<QList<FontFamily>> families;
    QHash<QString, std::optional<FontFace>> named;
    QHash<QString, std::optional<FontFace>> byPostScriptName;
    QHash<QString, std::optional<FontFace>> byFamilyAndStyle;
    QHash<QString, bool> bitmapNames;
    std::optional<FontFace> system[2];
    bool systemRead[2] = {false, false};
    QHash<QString, std::optional<Font>> fonts;
    QHash<QString, FontFallback> fallbacks;

    FontSetCache() = default;
    FontSetCache(const FontSetCache&) = delete;
    FontSetCache& operator=(const FontSetCache&) = delete;
    ~FontSetCache()
    {
        if (config)
            FcConfigDestroy(config);
    }
};

std::shared_ptr<FontSetCache>& currentFontSetCache()
{
    static std::shared_ptr<FontSetCache> cache;
    return cache;
}

// The cache of the font set fontconfig has loaded now.
std::shared_ptr<FontSetCache> fontSetCache()
{
    std::lock_guard lock(fontconfigMutex());
    // As every listing does: fontconfig rereads its folders when they changed, at most every
    // few seconds.
    FcInitBringUptoDate();
    FcConfig* config = FcConfigGetCurrent();
    FcFontSet* system = FcConfigGetFonts(config, FcSetSystem);
    FcFontSet* application = FcConfigGetFonts(config, FcSetApplication);
    const int applicationCount = application ? application->nfont : 0;
    std::shared_ptr<FontSetCache>& cache = currentFontSetCache();
    if (!cache || cache->config != config || cache->systemFonts != system || cache->applicationFonts != application
        || cache->applicationFontCount != applicationCount) {
        static std::uint64_t generations = 0;
        auto fresh = std::make_shared<FontSetCache>();
        fresh->generation = ++generations;
        fresh->config = FcConfigReference(config);
        fresh->systemFonts = system;
        fresh->applicationFonts = application;
        fresh->applicationFontCount = applicationCount;
        cache = std::move(fresh);
    }
    return cache;
}

// The value kept under `key`, read by `read` the first time. Two threads may both read a value
// not kept yet; the readers are pure, so either answer is the same.
template <typename Value, typename Read>
Value remembered(FontSetCache& cache, QHash<QString, Value>& table, const QString& key, Read&& read)
{
    {
        std::lock_guard lock(cache.mutex);
        const auto it = table.constFind(key);
        if (it != table.cend())
            return *it;
    }
    Value value = read();
    std::lock_guard lock(cache.mutex);
    table.insert(key, value);
    return value;
}

// Every field of a face, so that a kept face answers with the names its caller gave.
QString faceIdentity(const FontFace& face)
{
    return face.filePath + QLatin1Char('\n') + QString::number(face.faceIndex) + QLatin1Char('\n') + face.postScriptName
        + QLatin1Char('\n') + face.family + QLatin1Char('\n') + face.style + QLatin1Char('\n') + face.fullName
        + QLatin1Char('\n') + QString::number(face.weight) + QLatin1Char('\n') + QString::number(face.widthPercent)
        + QLatin1Char('\n') + QString::number(face.italic ? 1 : 0);
}

} // namespace

namespace FontEngine {

QList<FontFamily> installedFamilies()
{
    const std::shared_ptr<FontSetCache> cache = fontSetCache();
    {
        std::lock_guard lock(cache->mutex);
        if (cache->families)
            return *cache->families;
    }
    QList<FontFamily> families = readInstalledFamilies();
    std::lock_guard lock(cache->mutex);
    cache->families = families;
    return families;
}

std::optional<FontFace> faceWithPostScriptName(const QString& name)
{
    const std::shared_ptr<FontSetCache> cache = fontSetCache();
    return remembered(*cache, cache->byPostScriptName, name, [&name] { return readFaceWithPostScriptName(name); });
}

std::optional<FontFace> faceWithFamily(const QString& family, const QString& style)
{
    const std::shared_ptr<FontSetCache> cache = fontSetCache();
    return remembered(*cache, cache->byFamilyAndStyle, family + QLatin1Char('\n') + style,
                      [&] { return readFaceWithFamily(family, style); });
}

std::optional<FontFace> faceNamed(const QString& name)
{
    const std::shared_ptr<FontSetCache> cache = fontSetCache();
    return remembered(*cache, cache->named, name, [&name] { return readFaceNamed(name); });
}

std::optional<FontFace> substituteFace(const FontFace& base, char32_t codePoint)
{
    return fallbackFor(base).faceFor(codePoint);
}

std::optional<FontFace> systemFace(bool bold)
{
    const std::shared_ptr<FontSetCache> cache = fontSetCache();
    const int k = bold ? 1 : 0;
    {
        std::lock_guard lock(cache->mutex);
        if (cache->systemRead[k])
            return cache->system[k];
    }
    std::optional<FontFace> face = readSystemFace(bold);
    std::lock_guard lock(cache->mutex);
    cache->system[k] = face;
    cache->systemRead[k] = true;
    return face;
}

std::optional<Font> fontNamed(const QString& name, double size)
{
    if (std::optional<FontFace> face = faceNamed(name))
        return sharedFont(*face, size);
    return std::nullopt;
}

std::optional<Font> systemFont(double size, bool bold)
{
    if (std::optional<FontFace> face = systemFace(bold))
        return sharedFont(*face, size);
    return std::nullopt;
}

bool isBitmapFontName(const QString& name)
{
    const std::shared_ptr<FontSetCache> cache = fontSetCache();
    return remembered(*cache, cache->bitmapNames, name, [&name] { return readIsBitmapFontName(name); });
}

std::optional<Font> sharedFont(const FontFace& face, double size)
{
    const std::shared_ptr<FontSetCache> cache = fontSetCache();
    const std::optional<Font> font
        = remembered(*cache, cache->fonts, faceIdentity(face), [&] { return Font::open(face, size); });
    if (font)
        return font->withSize(size);
    return std::nullopt;
}

FontFallback fallbackFor(const FontFace& base)
{
    const std::shared_ptr<FontSetCache> cache = fontSetCache();
    const QString key = faceIdentity(base);
    {
        std::lock_guard lock(cache->mutex);
        const auto it = cache->fallbacks.constFind(key);
        if (it != cache->fallbacks.cend())
            return *it;
    }
    FontFallback fallback(base);
    std::lock_guard lock(cache->mutex);
    cache->fallbacks.insert(key, fallback);
    return fallback;
}

std::uint64_t fontSetGeneration() { return fontSetCache()->generation; }

void forgetFontSet()
{
    std::lock_guard lock(fontconfigMutex());
    currentFontSetCache().reset();
}

} // namespace FontEngine

struct FontFallback::Data {
    FontFace base;
    FcFontSet* sorted = nullptr;
    QSet<QString> variable;
    // The answers given, outline faces and bitmap faces apart.
    std::mutex mutex;
    QHash<char32_t, std::optional<FontFace>> found[2];

    Data() = default;
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    ~Data()
    {
        if (sorted)
            FcFontSetDestroy(sorted);
    }
};

FontFallback::FontFallback(const FontFace& base) : d(std::make_shared<Data>())
{
    d->base = base;
    std::lock_guard lock(fontconfigMutex());
    FcPattern* pattern = FcPatternCreate();
    if (!base.family.isEmpty()) {
        const QByteArray family = base.family.toUtf8();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.constData()));
    }
    if (!base.style.isEmpty()) {
        const QByteArray style = base.style.toUtf8();
        FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(style.constData()));
    }
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    d->sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    d->variable = variableFiles();
}

std::optional<FontFace> FontFallback::faceFor(char32_t codePoint) const { return find(codePoint, true); }

std::optional<FontFace> FontFallback::bitmapFaceFor(char32_t codePoint) const { return find(codePoint, false); }

std::optional<FontFace> FontFallback::find(char32_t codePoint, bool outline) const
{
    if (!d->sorted)
        return std::nullopt;
    {
        std::lock_guard lock(d->mutex);
        const auto it = d->found[outline ? 0 : 1].constFind(codePoint);
        if (it != d->found[outline ? 0 : 1].cend())
            return *it;
    }
    std::optional<FontFace> out;
    {
        std::lock_guard lock(fontconfigMutex());
        for (int i = 0; i < d->sorted->nfont && !out; ++i) {
            FcPattern* candidate = d->sorted->fonts[i];
            FcCharSet* chars = nullptr;
            FcBool isOutline = FcFalse;
            if (FcPatternGetCharSet(candidate, FC_CHARSET, 0, &chars) != FcResultMatch || !chars
                || !FcCharSetHasChar(chars, FcChar32(codePoint)))
                continue;
            // A face that states nothing counts as an outline face, as fontconfig's listings take it.
            const bool candidateOutline
                = FcPatternGetBool(candidate, FC_OUTLINE, 0, &isOutline) != FcResultMatch || isOutline;
            if (candidateOutline != outline)
                continue;
            ListedFace f = listedFace(candidate);
            if (f.face.filePath.isEmpty() || f.face == d->base)
                continue;
            if (d->variable.contains(f.face.filePath))
                f.face.postScriptName = instanceName(f.face);
            out = f.face;
        }
    }
    std::lock_guard lock(d->mutex);
    d->found[outline ? 0 : 1].insert(codePoint, out);
    return out;
}
