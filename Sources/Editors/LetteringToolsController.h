#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <optional>
#include <utility>

#include "Model/EmbroideryShape.h"
#include "Model/LetteringMetadata.h"

#include "Document/StitchDocument.h"
#include "Generators/LetteringGeometry.h"

// One style of a font family: the face's PostScript name and its style name, and what a
// family's regular face is told by: its weight (400 regular, 700 bold), slant and width.
struct LetteringFontMember {
    QString postScriptName;
    QString styleName;
    int weight = 400;
    bool italic = false;
    int widthPercent = 100;
    friend bool operator==(const LetteringFontMember& a, const LetteringFontMember& b) = default;
};

// What sews a text: the faces its characters are set in and the characters no installed face has.
struct LetteringCoverage {
    QStringList faces;        // each face's family and style ("DejaVu Sans Bold"), once, in text order
    QList<char32_t> missing;  // each once, in text order
    // The characters only colour or bitmap fonts have (nothing is sewn for them), each once in
    // text order, and those fonts' families.
    QList<char32_t> bitmapOnly;
    QStringList bitmapFaces;
    // The font name is that of an installed colour or bitmap font, which cannot be sewn.
    bool bitmapFont = false;
};

// What the lettering sheet needs of the installed fonts. Names are compared exactly; none is
// ever read as a font pattern.
struct LetteringFonts {
    // Installed family names, in any order (the sheet sorts them).
    std::function<QStringList()> families;
    // The styles of a family in the font layer's order (normal width first, by weight, upright
    // before italic); empty for a family not installed.
    std::function<QList<LetteringFontMember>(const QString& family)> members;
    // The family of the installed face with exactly this PostScript name; none when no such face.
    std::function<std::optional<QString>(const QString& postScriptName)> familyOfFont;
    // The face lettering in a stored font name is drawn with: the named face, or its installed
    // stand-in when that font is missing here (as the lettering geometry resolves it); none when
    // neither resolves.
    std::function<std::optional<LetteringFontMember>(const QString& fontName)> faceInUse;
    std::function<std::optional<QString>(const QString& fontName)> familyInUse;
    // The faces a text is sewn in when lettered in a stored font name, substitutes for the
    // characters the face in use lacks included; empty when the name resolves to no face.
    std::function<LetteringCoverage(const QString& fontName, const QString& text)> coverage;

    // The fonts fontconfig lists, read once.
    static LetteringFonts installed();
};

// The lettering sheet without its widgets: the draft options, the chosen family, the live
// preview glyphs and the two commits (add a new group, rebuild the edited one). The document
// changes only in addLettering() and updateLettering(), each one undo step.
class LetteringToolsController : public QObject {
    Q_OBJECT

public:
    // The document fields the sheet shows: the edited group's glyphs (whether any is locked,
    // what Update rebuilds) and whether the design is held as needle commands, which takes
    // no lettering.
    static constexpr StitchDocument::Fields shownFields{StitchDocument::Field::shapes, StitchDocument::Field::rawStitches};

    static constexpr qsizetype maximumCharacters = 500;
    static constexpr std::int64_t geometryVersion = 1;

    // Reads the fonts' family list once and runs the opening steps for the document's
    // selection: editing mode when the selected shape is a lettering glyph.
    LetteringToolsController(StitchDocument* document, LetteringFonts fonts = LetteringFonts::installed(),
                             QObject* parent = nullptr);

    StitchDocument* document() const { return m_document; }

    // Draft.
    const LetteringOptions& options() const { return m_options; }
    const QString& family() const { return m_family; }
    const QString& familySearch() const { return m_familySearch; }
    // The preview's glyphs as shapes. New lettering is previewed as placed outlines
    // (previewPlacement): its shapes are made when first asked for.
    const QList<EmbroideryShape>& preview() const;
    // Whether the preview is new lettering's placed outlines (else a rebuilt group's shapes).
    bool previewPlaced() const { return m_placed; }
    const LetteringGeometry::Placement& previewPlacement() const { return m_placement; }
    qsizetype previewGlyphCount() const { return m_placed ? m_placement.glyphs.size() : m_preview.size(); }
    bool previewEmpty() const { return previewGlyphCount() == 0; }
    const std::optional<QUuid>& editingGroupID() const { return m_editingGroupID; }
    const std::optional<QString>& editError() const { return m_editError; }
    const QStringList& families() const { return m_families; }
    // While editing a group, the preview of the latest draft is being rebuilt in the background.
    bool previewPending() const { return m_previewPending; }

    // Each setter reacts only to a real change: the text is cut to what the lettering sets
    // (no lone surrogates, 500 characters, each of at most 32 code points:
    // LetteringGeometry::textToSet), a family picks one of its fonts, and every draft change
    // refreshes the preview.
    void setText(const QString& text);
    // The same for a keystroke in the text field: the text, its cut and its note are taken
    // now, and the preview (a good part of a frame for a long text) on the next turn of the
    // event loop, so that the field shows the key first; keys typed meanwhile make one preview.
    void typeText(const QString& text);
    // Makes now a preview typed text left for the next turn of the event loop (before the
    // lettering is added or applied).
    void settleTypedText();
    void setFontName(const QString& name);
    void setHeightMM(double value);
    void setTrackingMM(double value);
    void setLineGapMM(double value);
    void setArcDegrees(double value);
    void setColorHex(const QString& hex);
    void setStitchType(StitchType type);
    void setFamily(const QString& family);
    void setFamilySearch(const QString& search);
    void resetCurve() { setArcDegrees(0.0); }

    // Derived values.
    bool isEditing() const { return m_editingGroupID.has_value(); }
    QList<EmbroideryShape> groupMembers() const;
    bool groupLocked() const;
    // The chosen family's styles; for a family not installed here, the styles of the family the
    // lettering is actually drawn in, so the picker never stands empty.
    QList<LetteringFontMember> members() const;
    // The family and PostScript name the current font resolves to here.
    QString familyInUse() const;

    QString fontNameInUse() const;
    QStringList filteredFamilies() const;
    // Said when the lettering is not sewn in the draft's font alone: the font is not installed
    // here, or other faces set the letters it lacks (each face that sews is named), or no
    // installed face has some of the characters. Empty otherwise. New lettering starts in the
    // default font's installed stand-in (the default face ships with no Linux desktop): while
    // the draft keeps it, the note says which face stands in, not that a font is missing.
    QString fontSubstitutionNote() const;
    Bounds2D previewBounds() const;
    bool hasRawStitches() const;
    bool curveEnabled() const { return !m_options.text.contains(QLatin1Char('\n')); }

    // Texts of the sheet.
    QString title() const;
    QString commitTitle() const;
    QString curveLabel() const;
    QString glyphCountText() const;
    // "W × H mm" of the preview; empty while the preview is empty.
    QString sizeText() const;
    // "N/500 characters"; for a text of only invisible characters (joiners, direction marks,
    // variation selectors, white space), that it has nothing to sew.
    QString characterCountText() const;
    // What the last text entered lost to the cut: lone surrogates removed, characters
    // shortened to their first 32 code points, characters past the 500th. Empty when it lost
    // nothing.
    const QString& textNote() const { return m_textNote; }
    // The text holds an invisible character and nothing but invisible characters and white space.
    bool nothingToSew() const;
    // The editing note (locked or rebuild) and its icon; empty in new-lettering mode.
    QString editingNote() const;
    QString editingNoteIcon() const;

    // Enabling of the footer buttons.
    bool canAddAsNew() const;
    bool canCommit() const;

    // Recomputes the preview and clears or sets the edit error; while editing a group after
    // opening, in the background (previewPending until it arrives).
    void refreshPreview();
    // Adds the draft as a new lettering group centred on the design; true when it did (the
    // sheet then closes).
    bool addLettering();
    // Rebuilds the edited group in place after recording a revision; true when it did.
    // A refusal sets editError and changes nothing.
    bool updateLettering();
    // The main button: add in new-lettering mode, update in editing mode.
    bool commit() { return isEditing() ? updateLettering() : addLettering(); }

    static const QString revisionTitle;

Q_SIGNALS:
    void changed();

private:
    void open();
    void applyOptions(const LetteringOptions& options);
    void chooseFontOfFamily();
    // New lettering: a default font not installed here is replaced by the face that stands in for it.
    void startInTheDefaultFontsStandIn();
    void draftChanged();
    // Takes the text, cut, and says whether the draft's text changed.
    bool takeText(const QString& text);
    // Takes a new value of the draft's options; an equal one changes nothing.
    template <typename T>
    void setOption(T& field, T value);
    void startGroupRebuild();
    void finishGroupRebuild(std::int64_t revision, const QList<EmbroideryShape>& shapes, const std::optional<QString>& error);
    // `bounds`, when given, is the box around the shapes' bounds.
    void setPreview(QList<EmbroideryShape> shapes, std::optional<QString> error, std::optional<Bounds2D> bounds = std::nullopt);
    void setPlacement(LetteringGeometry::Placement placement);

    QPointer<StitchDocument> m_document;
    LetteringFonts m_fonts;
    LetteringOptions m_options;
    QString m_family = QStringLiteral("Helvetica Neue");
    QString m_familySearch;
    mutable std::optional<std::pair<QString, QStringList>> m_searchMatches; // the families a search text matches
    // Every keystroke sets only the lines it changed; shapes, with their identifiers, are made
    // when the lettering is added (or the preview's shapes are asked for).
    LetteringGeometry::IncrementalLayout m_layout;
    LetteringGeometry::Placement m_placement;
    LetteringOptions m_placedOptions;
    bool m_placed = false;
    mutable std::optional<QList<EmbroideryShape>> m_placedShapes;
    QList<EmbroideryShape> m_preview;
    Bounds2D m_previewBounds;
    std::optional<QUuid> m_editingGroupID;
    // The default font's stand-in new lettering started in, and the default font's name.
    std::optional<std::pair<QString, QString>> m_defaultStandIn;
    std::optional<QString> m_editError;
    QStringList m_families;
    QString m_textNote;
    bool m_opened = false;
    bool m_previewDeferred = false;
    QTimer m_typedPreview; // a preview of typed text, on the next turn of the event loop
    std::int64_t m_previewRevision = 0;
    bool m_previewPending = false;
    bool m_rebuildRunning = false;
    // The coverage of the last font name and text the note was asked for: the sheet redraws
    // far more often than the draft changes.
    struct CoverageCache {
        QString fontName;
        QString text;
        LetteringCoverage coverage;
    };
    mutable std::optional<CoverageCache> m_coverage;
};
