#include "Editors/LetteringToolsController.h"

#include <QCollator>
#include <QCoreApplication>
#include <QHash>
#include <QScopedValueRollback>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <tuple>

#include "Platform/Json/ErrorDescription.h"
#include "Document/StitchDocument.h"
#include "Generators/LetteringGeometry.h"
#include "Generators/LetteringGroupEditor.h"
#include "Model/GeometryTools.h"
#include "Model/VantorError.h"
#include "Platform/Threads/BackgroundWork.h"
#include "Platform/Text/FontEngine.h"
#include "Platform/Text/Graphemes.h"
#include "Platform/Text/LineTypesetter.h"
#include "Platform/Core/NumberFormat.h"
#include "Platform/Core/UserFacingError.h"

static_assert(LetteringToolsController::maximumCharacters == LetteringGeometry::maximumCharacters,
              "the sheet holds exactly the text the lettering sets");

const QString LetteringToolsController::revisionTitle = QStringLiteral("Before updating lettering");

LetteringFonts LetteringFonts::installed()
{
    // One listing per sheet: fontconfig's list of every face is read once, here.
    struct Listing {
        QStringList names;
        QHash<QString, QList<LetteringFontMember>> members;
    };
    auto listing = std::make_shared<Listing>();
    for (const FontFamily& family : FontEngine::installedFamilies()) {
        listing->names.append(family.name);
        QList<LetteringFontMember>& members = listing->members[family.name];
        for (const FontFace& face : family.faces)
            if (!face.postScriptName.isEmpty())
                members.append(LetteringFontMember{face.postScriptName, face.style, face.weight, face.italic, face.widthPercent});
    }
    LetteringFonts fonts;
    fonts.families = [listing] { return listing->names; };
    fonts.members = [listing](const QString& family) { return listing->members.value(family); };
    fonts.familyOfFont = [](const QString& name) -> std::optional<QString> {
        if (const std::optional<FontFace> face = FontEngine::faceWithPostScriptName(name))
            return face->family;
        return std::nullopt;
    };
    // The face the lettering geometry actually sets a name in, fallback included.
    fonts.faceInUse = [](const QString& name) -> std::optional<LetteringFontMember> {
        if (const std::optional<FontFace> face = LetteringGeometry::faceInUse(name))
            return LetteringFontMember{face->postScriptName, face->style, face->weight, face->italic, face->widthPercent};
        return std::nullopt;
    };
    fonts.familyInUse = [](const QString& name) -> std::optional<QString> {
        if (const std::optional<FontFace> face = LetteringGeometry::faceInUse(name))
            return face->family;
        return std::nullopt;
    };
    // The faces are chosen as the lettering geometry's typesetter chooses them, from the
    // character maps alone: nothing is shaped. The note is read on every keystroke: the font
    // name's face and one typesetter, which keeps what each character contributes, are kept
    // until the name or the installed fonts change, so a keystroke costs what its new
    // characters cost.
    struct CoverageReader {
        QString name;
        std::uint64_t fontSet = 0;
        bool bitmapFont = false;
        std::optional<LineTypesetter> typesetter;
    };
    auto reader = std::make_shared<std::optional<CoverageReader>>();
    fonts.coverage = [reader](const QString& name, const QString& text) {
        const std::uint64_t fontSet = FontEngine::fontSetGeneration();
        if (!*reader || (*reader)->name != name || (*reader)->fontSet != fontSet) {
            CoverageReader r{name, fontSet, false, std::nullopt};
            const std::optional<FontFace> face = LetteringGeometry::faceInUse(name);
            // A stored name of a colour or bitmap face resolves to no face of its own.
            r.bitmapFont = !FontEngine::faceNamed(name) && FontEngine::isBitmapFontName(name);
            if (const std::optional<Font> font = face ? FontEngine::sharedFont(*face, 100.0) : std::nullopt)
                r.typesetter.emplace(*font, 0.0);
            *reader = std::move(r);
        }
        LetteringCoverage out;
        out.bitmapFont = (*reader)->bitmapFont;
        if (!(*reader)->typesetter)
            return out;
        const TypesetCoverage set = (*reader)->typesetter->coverage(text);
        for (const FontFace& f : set.faces)
            out.faces.append(f.family + QLatin1Char(' ') + f.style);
        out.missing = set.missing;
        out.bitmapOnly = set.bitmapOnly;
        for (const FontFace& f : set.bitmapFaces)
            if (!out.bitmapFaces.contains(f.family))
                out.bitmapFaces.append(f.family);
        return out;
    };
    return fonts;
}

LetteringToolsController::LetteringToolsController(StitchDocument* document, LetteringFonts fonts, QObject* parent)
    : QObject(parent)
    , m_document(document)
    , m_fonts(std::move(fonts))
{
    m_typedPreview.setSingleShot(true);
    m_typedPreview.setInterval(0);
    connect(&m_typedPreview, &QTimer::timeout, this, &LetteringToolsController::refreshPreview);
    if (m_fonts.families)
        m_families = m_fonts.families();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(m_families.begin(), m_families.end(),
                     [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    if (m_document)
        m_document->onFieldsChanged(shownFields, this, [this] { Q_EMIT changed(); });
    open();
}

void LetteringToolsController::open()
{
    const std::optional<EmbroideryShape> selected = m_document ? m_document->selectedShape() : std::nullopt;
    if (selected && selected->lettering) {
        // The group's options arrive field by field; the preview is made once, from all of
        // them, below (each field's own refresh rebuilt the whole group on the window's thread).
        const QScopedValueRollback<bool> deferred(m_previewDeferred, true);
        m_editingGroupID = selected->lettering->groupID;
        LetteringOptions options = selected->lettering->options;
        const QList<EmbroideryShape> members = groupMembers();
        if (!members.isEmpty()) {
            options.colorHex = members.first().colorHex;
            options.stitchType = members.first().stitchType;
        }
        applyOptions(options);
        if (m_fonts.familyOfFont)
            if (const std::optional<QString> family = m_fonts.familyOfFont(m_options.fontName))
                setFamily(*family);
    } else {
        startInTheDefaultFontsStandIn();
    }
    refreshPreview();
    m_opened = true;
}

void LetteringToolsController::applyOptions(const LetteringOptions& options)
{
    // Field by field, so each change runs its own reaction (the text is cut as typed text is).
    setText(options.text);
    setFontName(options.fontName);
    setHeightMM(options.heightMM);
    setTrackingMM(options.trackingMM);
    setLineGapMM(options.lineGapMM);
    setArcDegrees(options.arcDegrees);
    setColorHex(options.colorHex);
    setStitchType(options.stitchType);
}

namespace {

template <typename T>
bool sameOption(const T& a, const T& b)
{
    return a == b;
}

// Exact equality that also treats two NaNs as the same value, so a stored NaN does not
// count as a change on every assignment.
bool sameOption(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

} // namespace

namespace {

// What the sheet says about the part of an entered text it did not keep.
QString cutNote(const Graphemes::BoundedText& cut)
{
    QStringList sentences;
    if (cut.loneSurrogates == 1)
        sentences.append(QStringLiteral("A broken character (half of a surrogate pair without its other half) was removed: it cannot be sewn."));
    else if (cut.loneSurrogates > 1)
        sentences.append(NumberFormat::integer(cut.loneSurrogates)
                         + QStringLiteral(" broken characters (halves of surrogate pairs without their other half) were removed: they cannot be sewn."));
    const QString parts = NumberFormat::integer(LetteringGeometry::maximumCodePointsPerCharacter);
    if (cut.shortenedCharacters == 1)
        sentences.append(QStringLiteral("A character with more than ") + parts
                         + QStringLiteral(" parts (a letter with its accents and marks, or a joined emoji) was shortened to its first ") + parts
                         + QLatin1Char('.'));
    else if (cut.shortenedCharacters > 1)
        sentences.append(NumberFormat::integer(cut.shortenedCharacters) + QStringLiteral(" characters with more than ") + parts
                         + QStringLiteral(" parts (a letter with its accents and marks, or a joined emoji) were shortened to their first ")
                         + parts + QLatin1Char('.'));
    if (cut.charactersLeftOut)
        sentences.append(QStringLiteral("Only the first ") + NumberFormat::integer(LetteringToolsController::maximumCharacters)
                         + QStringLiteral(" characters are kept."));
    return sentences.join(QLatin1Char(' '));
}

} // namespace

void LetteringToolsController::setText(const QString& text)
{
    if (takeText(text))
        draftChanged();
}

void LetteringToolsController::typeText(const QString& text)
{
    if (takeText(text))
        m_typedPreview.start();
}

void LetteringToolsController::settleTypedText()
{
    if (m_typedPreview.isActive())
        refreshPreview();
}

bool LetteringToolsController::takeText(const QString& text)
{
    // Cut to what the lettering sets, as LetteringGeometry::textToSet cuts it: no lone
    // surrogates, 500 characters, each of a bounded number of code points. What was cut is
    // said until the next text is entered.
    const Graphemes::BoundedText cut
        = Graphemes::boundedText(text, maximumCharacters, LetteringGeometry::maximumCodePointsPerCharacter);
    QString note = cutNote(cut);
    const bool noteChanged = note != m_textNote;
    m_textNote = std::move(note);
    if (cut.text == m_options.text) {
        // A paste that cuts back to the current text still has to show the cut.
        if (cut.changed() || noteChanged)
            Q_EMIT changed();
        return false;
    }
    m_options.text = cut.text;
    return true;
}

template <typename T>
void LetteringToolsController::setOption(T& field, T value)
{
    if (sameOption(value, field))
        return;
    field = std::move(value);
    draftChanged();
}

void LetteringToolsController::setFontName(const QString& name)
{
    if (name == m_options.fontName)
        return;
    // Once another face is chosen, the lettering is in a face of the user's choosing: choosing
    // the stand-in again is not told as standing in for the default.
    m_defaultStandIn.reset();
    // An installed face of another family takes its family with it, so the pickers and the
    // note never call an installed face missing.
    if (m_fonts.familyOfFont)
        if (const std::optional<QString> family = m_fonts.familyOfFont(name))
            m_family = *family;
    setOption(m_options.fontName, name);
}
void LetteringToolsController::setHeightMM(double value) { setOption(m_options.heightMM, value); }
void LetteringToolsController::setTrackingMM(double value) { setOption(m_options.trackingMM, value); }
void LetteringToolsController::setLineGapMM(double value) { setOption(m_options.lineGapMM, value); }
void LetteringToolsController::setArcDegrees(double value) { setOption(m_options.arcDegrees, value); }
void LetteringToolsController::setColorHex(const QString& hex) { setOption(m_options.colorHex, hex); }
void LetteringToolsController::setStitchType(StitchType type) { setOption(m_options.stitchType, type); }

void LetteringToolsController::setFamily(const QString& family)
{
    if (family == m_family)
        return;
    m_family = family;
    chooseFontOfFamily();
    Q_EMIT changed();
}

void LetteringToolsController::setFamilySearch(const QString& search)
{
    if (search == m_familySearch)
        return;
    m_familySearch = search;
    Q_EMIT changed();
}

namespace {

// The face of a family without a style named "Regular" that stands for it (Roman, Book,
// Light or Medium rather than Bold or an italic): upright and of normal width before anything
// else, then the weight as CSS matches a regular one: 400 to 500 upward, then lighter ones
// downward, then heavier ones upward. Ties go to the family's own order.
const LetteringFontMember& bookFace(const QList<LetteringFontMember>& members)
{
    const auto rank = [](const LetteringFontMember& m) {
        const int tier = m.weight >= 400 && m.weight <= 500 ? 0 : m.weight < 400 ? 1 : 2;
        return std::make_tuple(m.italic, m.widthPercent != 100, tier, std::abs(m.weight - 400));
    };
    return *std::min_element(members.cbegin(), members.cend(),
                             [&rank](const LetteringFontMember& a, const LetteringFontMember& b) { return rank(a) < rank(b); });
}

} // namespace

void LetteringToolsController::chooseFontOfFamily()
{
    if (m_fonts.familyOfFont) {
        const std::optional<QString> current = m_fonts.familyOfFont(m_options.fontName);
        if (current && *current == m_family)
            return;
    }
    const QList<LetteringFontMember> list = members();
    QString name = QStringLiteral("HelveticaNeue");
    const auto regular = std::find_if(list.cbegin(), list.cend(), [](const LetteringFontMember& m) {
        return m.styleName.toLower() == QStringLiteral("regular");
    });
    if (regular != list.cend())
        name = regular->postScriptName;
    else if (!list.isEmpty())
        name = bookFace(list).postScriptName;
    setFontName(name);
}

void LetteringToolsController::startInTheDefaultFontsStandIn()
{
    // Only the default font of new lettering: a font a group or a file names, or the user
    // chooses, is kept as named, and a missing one is said to be missing.
    const QString defaultName = LetteringOptions{}.fontName;
    if (m_options.fontName != defaultName || !m_fonts.faceInUse || !m_fonts.familyInUse)
        return;
    if (m_fonts.familyOfFont && m_fonts.familyOfFont(defaultName))
        return; // installed here
    const std::optional<LetteringFontMember> face = m_fonts.faceInUse(defaultName);
    const std::optional<QString> family = m_fonts.familyInUse(defaultName);
    if (!face || !family || face->postScriptName.isEmpty())
        return;
    m_options.fontName = face->postScriptName;
    m_family = *family;
    m_defaultStandIn.emplace(face->postScriptName, defaultName);
}

void LetteringToolsController::draftChanged()
{
    refreshPreview();
}

QList<EmbroideryShape> LetteringToolsController::groupMembers() const
{
    QList<EmbroideryShape> out;
    if (!m_editingGroupID || !m_document)
        return out;
    for (const EmbroideryShape& shape : m_document->shapes())
        if (shape.lettering && shape.lettering->groupID == *m_editingGroupID)
            out.append(shape);
    return out;
}

bool LetteringToolsController::groupLocked() const
{
    const QList<EmbroideryShape> list = groupMembers();
    return std::any_of(list.cbegin(), list.cend(), [](const EmbroideryShape& s) { return s.locked; });
}

QList<LetteringFontMember> LetteringToolsController::members() const
{
    if (!m_fonts.members)
        return {};
    QList<LetteringFontMember> list = m_fonts.members(m_family);
    if (list.isEmpty()) {
        const QString used = familyInUse();
        if (!used.isEmpty() && used != m_family)
            list = m_fonts.members(used);
    }
    return list;
}

QString LetteringToolsController::familyInUse() const
{
    if (m_fonts.familyInUse)
        if (const std::optional<QString> family = m_fonts.familyInUse(m_options.fontName))
            return *family;
    return m_family;
}

QString LetteringToolsController::fontNameInUse() const
{
    if (m_fonts.faceInUse)
        if (const std::optional<LetteringFontMember> face = m_fonts.faceInUse(m_options.fontName))
            return face->postScriptName;
    return m_options.fontName;
}

QStringList LetteringToolsController::filteredFamilies() const
{
    QStringList out;
    if (m_familySearch.isEmpty()) {
        out = m_families;
    } else if (m_searchMatches && m_searchMatches->first == m_familySearch) {
        // The list is shown again on every keystroke in the text.
        out = m_searchMatches->second;
    } else {
        // Locale-aware, case-insensitive containment: compare collation keys of every
        // window of the name against the search text.
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collator.setIgnorePunctuation(false);
        for (const QString& name : m_families) {
            bool found = false;
            for (qsizetype i = 0; !found && i + m_familySearch.size() <= name.size(); ++i)
                found = collator.compare(QStringView(name).mid(i, m_familySearch.size()), m_familySearch) == 0;
            if (found)
                out.append(name);
        }
        m_searchMatches.emplace(m_familySearch, out);
    }
    // The chosen family is always listed; when it is not installed, the family the lettering
    // is sewn in stands in its place, so the picker never names a font that is not used.
    const QString shown = m_families.contains(m_family) ? m_family : familyInUse();
    if (!out.contains(shown))
        out.prepend(shown);
    return out;
}

namespace {

// "A", "A and B", "A, B and C".
QString listed(const QStringList& items)
{
    if (items.size() <= 1)
        return items.value(0);
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.last();
}

QString codePointName(char32_t cp)
{
    return QStringLiteral("U+") + QStringLiteral("%1").arg(std::uint32_t(cp), 4, 16, QLatin1Char('0')).toUpper();
}

// Characters named by code point (no font that can be sewn shows them): six at most, or five
// and how many others.
QString codePointList(const QList<char32_t>& characters)
{
    const qsizetype named = characters.size() <= 6 ? characters.size() : 5;
    QStringList names;
    for (qsizetype i = 0; i < named; ++i)
        names.append(codePointName(characters[i]));
    if (characters.size() > named)
        names.append(NumberFormat::integer(characters.size() - named) + QStringLiteral(" other characters"));
    return listed(names);
}

} // namespace

QString LetteringToolsController::fontSubstitutionNote() const
{
    if (!m_fonts.faceInUse)
        return QString();
    const std::optional<LetteringFontMember> face = m_fonts.faceInUse(m_options.fontName);
    if (!face)
        return QString();
    const QString family = familyInUse();
    const QString inUse = family + QLatin1Char(' ') + face->styleName;
    LetteringCoverage coverage;
    if (m_fonts.coverage) {
        if (!m_coverage || m_coverage->fontName != m_options.fontName || m_coverage->text != m_options.text)
            m_coverage = CoverageCache{m_options.fontName, m_options.text, m_fonts.coverage(m_options.fontName, m_options.text)};
        coverage = m_coverage->coverage;
    }
    const QStringList sewn = coverage.faces.isEmpty() ? QStringList{inUse} : coverage.faces;

    // Missing is said of the named face itself: its stand-in may well be of the family shown.
    QStringList sentences;
    if (m_defaultStandIn && m_defaultStandIn->first == m_options.fontName)
        sentences.append(inUse + QStringLiteral(" stands in for the default font ") + m_defaultStandIn->second
                         + QStringLiteral(", which is not installed here."));
    if (coverage.bitmapFont)
        sentences.append(m_options.fontName + QStringLiteral(" is a colour or bitmap font that cannot be sewn; the lettering is sewn in ")
                         + listed(sewn) + QLatin1Char('.'));
    else if (m_fonts.familyOfFont ? !m_fonts.familyOfFont(m_options.fontName) : family != m_family)
        sentences.append(m_options.fontName + QStringLiteral(" is not installed here; the lettering is sewn in ") + listed(sewn)
                         + QLatin1Char('.'));
    else if (sewn != QStringList{inUse})
        sentences.append((sewn.contains(inUse) ? QStringLiteral("Some letters are not in ") : QStringLiteral("The letters are not in "))
                         + inUse + QStringLiteral("; the lettering is sewn in ") + listed(sewn) + QLatin1Char('.'));
    if (!coverage.bitmapOnly.isEmpty()) {
        const bool one = coverage.bitmapOnly.size() == 1;
        const bool oneFont = coverage.bitmapFaces.size() <= 1;
        sentences.append(codePointList(coverage.bitmapOnly) + (one ? QStringLiteral(" exists only in ") : QStringLiteral(" exist only in "))
                         + listed(coverage.bitmapFaces)
                         + (oneFont ? QStringLiteral(", a colour or bitmap font that cannot be sewn.")
                                    : QStringLiteral(", colour or bitmap fonts that cannot be sewn.")));
        // The sheet's text field shows them as its missing-glyph box (LetteringToolsView).
        sentences.append(one ? QStringLiteral("The text field shows it as a box.") : QStringLiteral("The text field shows them as boxes."));
    }
    if (!coverage.missing.isEmpty())
        sentences.append(QStringLiteral("No installed font has ") + codePointList(coverage.missing) + QLatin1Char('.'));
    return sentences.join(QLatin1Char(' '));
}

Bounds2D LetteringToolsController::previewBounds() const { return m_previewBounds; }

bool LetteringToolsController::hasRawStitches() const { return m_document && m_document->rawStitches().has_value(); }

namespace {

// The preview of an edited group: the group rebuilt where it stands, or the new glyphs unplaced
// with the reason the group cannot be rebuilt. Safe on any thread.
struct GroupPreview {
    QList<EmbroideryShape> shapes;
    std::optional<QString> error;
};

GroupPreview rebuiltGroup(const LetteringOptions& options, const QList<EmbroideryShape>& members)
{
    GroupPreview out;
    try {
        out.shapes = LetteringGroupEditor::updatedGroup(options, members);
    } catch (const UserFacingError& error) {
        out.shapes = LetteringGeometry::shapes(options, LetteringToolsController::geometryVersion);
        out.error = error.message();
    }
    return out;
}

} // namespace

void LetteringToolsController::refreshPreview()
{
    if (m_previewDeferred)
        return;
    m_typedPreview.stop();
    ++m_previewRevision;
    m_editError.reset();
    const QList<EmbroideryShape> members = groupMembers();
    if (isEditing() && !members.isEmpty() && !groupLocked()) {
        if (!m_opened) {
            const GroupPreview preview = rebuiltGroup(m_options, members);
            setPreview(preview.shapes, preview.error);
            return;
        }
        // A group rebuild checks the whole group against its stored options as well as
        // setting the new text, which takes longer than a frame for long texts: it runs in
        // the background, one at a time, and only the result for the latest draft is shown.
        m_previewPending = true;
        startGroupRebuild();
        Q_EMIT changed();
        return;
    }
    m_previewPending = false;
    // One setting of the text gives both the glyphs and the glyph-limit message; the lines the
    // draft did not change keep their typesetting.
    setPlacement(m_layout.place(m_options, geometryVersion));
}

void LetteringToolsController::setPlacement(LetteringGeometry::Placement placement)
{
    m_editError = std::move(placement.glyphLimitMessage);
    m_placement = std::move(placement);
    m_placedOptions = m_options;
    m_placed = true;
    m_placedShapes.reset();
    m_preview.clear();
    m_previewBounds = m_placement.glyphs.isEmpty() ? GeometryTools::enclosingBounds(m_preview) : m_placement.bounds;
    Q_EMIT changed();
}

const QList<EmbroideryShape>& LetteringToolsController::preview() const
{
    if (!m_placed)
        return m_preview;
    if (!m_placedShapes)
        m_placedShapes = LetteringGeometry::shapesOf(m_placement, m_placedOptions, geometryVersion);
    return *m_placedShapes;
}

void LetteringToolsController::startGroupRebuild()
{
    if (m_rebuildRunning)
        return; // the running rebuild starts the next one when it ends
    m_rebuildRunning = true;
    const std::int64_t revision = m_previewRevision;
    QPointer<LetteringToolsController> self(this);
    BackgroundWork::start([self, revision, options = m_options, members = groupMembers()] {
        GroupPreview preview = rebuiltGroup(options, members);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, revision, preview = std::move(preview)] {
                if (LetteringToolsController* c = self.data())
                    c->finishGroupRebuild(revision, preview.shapes, preview.error);
            },
            Qt::QueuedConnection);
    });
}

void LetteringToolsController::finishGroupRebuild(std::int64_t revision, const QList<EmbroideryShape>& shapes,
                                                  const std::optional<QString>& error)
{
    m_rebuildRunning = false;
    if (!m_previewPending)
        return; // a commit or a plain refresh has settled the preview meanwhile
    if (revision != m_previewRevision) {
        startGroupRebuild();
        return;
    }
    m_previewPending = false;
    setPreview(shapes, error);
}

void LetteringToolsController::setPreview(QList<EmbroideryShape> shapes, std::optional<QString> error,
                                          std::optional<Bounds2D> bounds)
{
    m_placed = false;
    m_placement = LetteringGeometry::Placement();
    m_placedShapes.reset();
    m_preview = std::move(shapes);
    m_editError = std::move(error);
    m_previewBounds = bounds && !m_preview.isEmpty() ? *bounds : GeometryTools::enclosingBounds(m_preview);
    Q_EMIT changed();
}

QString LetteringToolsController::title() const
{
    return isEditing() ? QStringLiteral("Edit lettering") : QStringLiteral("Lettering vantor");
}

QString LetteringToolsController::commitTitle() const
{
    return isEditing() ? QStringLiteral("Update lettering") : QStringLiteral("Add lettering");
}

QString LetteringToolsController::curveLabel() const
{
    const double arc = m_options.arcDegrees;
    if (!std::isfinite(arc))
        return QStringLiteral("–°");
    return NumberFormat::integer(std::int64_t(std::trunc(std::clamp(arc, -1e15, 1e15)))) + QStringLiteral("°");
}

QString LetteringToolsController::glyphCountText() const
{
    return NumberFormat::counted(previewGlyphCount(), QStringLiteral("editable glyph"), QStringLiteral("editable glyphs"));
}

QString LetteringToolsController::sizeText() const
{
    if (previewEmpty())
        return QString();
    return NumberFormat::fixed(m_previewBounds.width(), 1) + QStringLiteral(" × ") + NumberFormat::fixed(m_previewBounds.height(), 1) +
           QStringLiteral(" mm");
}

bool LetteringToolsController::nothingToSew() const
{
    bool invisible = false;
    const QString& text = m_options.text;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t cp = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()
            ? QChar::surrogateToUcs4(text[i], text[i + 1])
            : char32_t(text[i].unicode());
        if (cp > 0xFFFF)
            ++i;
        if (QChar::isSpace(cp))
            continue;
        if (!LineTypesetter::isInvisible(cp))
            return false;
        invisible = true;
    }
    return invisible;
}

QString LetteringToolsController::characterCountText() const
{
    if (nothingToSew())
        return QStringLiteral("Nothing to sew: the text has only invisible characters");
    return NumberFormat::integer(Graphemes::count(m_options.text)) + QStringLiteral("/500 characters");
}

QString LetteringToolsController::editingNote() const
{
    if (!isEditing())
        return QString();
    if (groupLocked())
        return QStringLiteral("This group contains locked glyphs. Unlock them to update the text, or add a new copy.");
    return QStringLiteral("Update rebuilds all glyphs, replacing manual outline, satin guide, layout, and individual color edits. "
                          "The current center and X/Y scale stay; the first glyph supplies stitch settings. Undo restores the "
                          "original group.");
}

QString LetteringToolsController::editingNoteIcon() const
{
    if (!isEditing())
        return QString();
    return groupLocked() ? QStringLiteral("lock") : QStringLiteral("arrow.triangle.2.circlepath");
}

bool LetteringToolsController::canAddAsNew() const { return m_document && !previewEmpty() && !hasRawStitches(); }

bool LetteringToolsController::canCommit() const
{
    if (!canAddAsNew())
        return false;
    return !isEditing() || (!groupLocked() && !m_editError && !m_previewPending);
}

bool LetteringToolsController::addLettering()
{
    settleTypedText();
    if (!m_document || previewEmpty() || hasRawStitches())
        return false;
    StitchDocument* doc = m_document;
    const Point2D center = doc->shapes().isEmpty() ? Point2D{} : doc->bounds().center();
    // The glyphs previewed become shapes here, each with identifiers of its own (a rebuilt
    // group's preview is set afresh).
    QList<EmbroideryShape> glyphs = m_placed && m_placedOptions == m_options
        ? LetteringGeometry::shapesOf(m_placement, m_options, geometryVersion)
        : LetteringGeometry::shapes(m_options, geometryVersion);
    if (glyphs.isEmpty())
        return false;
    QSet<QUuid> ids;
    for (EmbroideryShape& glyph : glyphs) {
        glyph.id = QUuid::createUuid();
        glyph.offsetX = center.x;
        glyph.offsetY = center.y;
        ids.insert(glyph.id);
    }
    const StitchDocument::ChangeBatch batch(doc);
    StitchDocument::Edit edit(*doc);
    ShapeList shapes = edit.shapes();
    shapes.append(glyphs);
    edit.setShapes(std::move(shapes));
    edit.select(ids);
    if (edit.commit() != EditResult::stored)
        return false;
    doc->fitCanvas(false);
    return true;
}

bool LetteringToolsController::updateLettering()
{
    settleTypedText();
    if (!m_editingGroupID || !m_document || hasRawStitches())
        return false;
    StitchDocument* doc = m_document;
    // The rebuild for the current draft also settles the preview: a background rebuild still
    // running for it is not needed any more.
    ++m_previewRevision;
    m_previewPending = false;
    const GroupPreview preview = rebuiltGroup(m_options, groupMembers());
    if (preview.error) {
        setPreview(preview.shapes, preview.error);
        return false;
    }
    const QList<EmbroideryShape> rebuilt = preview.shapes;
    const QUuid group = *m_editingGroupID;
    const auto inGroup = [&group](const EmbroideryShape& s) { return s.lettering && s.lettering->groupID == group; };
    const ShapeList& current = doc->shapes();
    qsizetype position = current.size();
    for (qsizetype i = 0; i < current.size(); ++i)
        if (inGroup(current[i])) {
            position = i;
            break;
        }
    ShapeList shapes = current;
    shapes.keepIf([&inGroup](const EmbroideryShape& s) { return !inGroup(s); });
    position = std::min(position, shapes.size());
    QSet<QUuid> ids;
    for (qsizetype i = 0; i < rebuilt.size(); ++i) {
        shapes.insert(position + i, rebuilt[i]);
        ids.insert(rebuilt[i].id);
    }
    const StitchDocument::ChangeBatch batch(doc);
    StitchDocument::Edit edit(*doc);
    edit.setShapes(std::move(shapes));
    edit.select(ids);
    // Refused before the safety revision is recorded: a refused edit leaves no trace.
    if (!edit.admitted())
        return false;
    try {
        doc->recordRevision(revisionTitle);
    } catch (const std::exception& error) {
        setPreview(preview.shapes, errorDescription(error));
        return false;
    }
    if (edit.commit() != EditResult::stored)
        return false;
    doc->fitCanvas(false);
    return true;
}
