/*
 * Builds the lettering dialog and keeps its widgets in step with a LetteringToolsController, which
 * holds the draft. A user's edit goes from a widget to a controller setter; the controller's
 * changed signal then runs refresh, which copies the draft back into the widgets without sending
 * it round again. The preview canvas may draw a frame later than the text field, and the glyph
 * count and size wait for it. Both footer buttons first settle typed text whose preview is still
 * due, then ask the controller whether the action is allowed, and close the sheet only when it
 * succeeded. The helper classes before the sheet keep typing quick in long texts and in texts with
 * emoji.
 */
#include "Editors/LetteringToolsView.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QSet>
#include <QSignalBlocker>
#include <QSlider>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "Document/StitchDocument.h"
#include "SharedViews/ValueField.h"
#include "Platform/UI/AccessibleNames.h"
#include "Platform/Text/FontEngine.h"
#include "Platform/Text/Graphemes.h"
#include "Platform/Text/LineTypesetter.h"
#include "Platform/UI/Segments.h"
#include "Platform/UI/FieldLists.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/KeptIcons.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/Theme.h"
#include "Platform/UI/PushButtons.h"
#include "Platform/UI/ScrollAreas.h"
#include "SharedViews/MessageInView.h"
#include "SharedViews/SheetHeader.h"

namespace {

using Labels::icon;
using Labels::divider;

// The lettering's text field, knowing whether a change of its text comes from a key (or an
// input method) rather than from the program.
class TextField : public QPlainTextEdit {
public:
    explicit TextField(QWidget* parent) : QPlainTextEdit(parent)
    {
        // Each paragraph keeps its shaped glyphs from one layout to the next: otherwise Qt
        // shapes the edited paragraph again for the caret and again to draw it, each as
        // costly as the layout itself in a long paragraph.
        connect(document(), &QTextDocument::contentsChange, this, [this](int from, int, int added) {
            // A position past the end gives an invalid block here. No valid block equals it, so
            // the walk below then runs to the end of the document instead of stopping early.
            const QTextBlock last = document()->findBlock(from + added);
            for (QTextBlock block = document()->findBlock(from); block.isValid(); block = block.next()) {
                block.layout()->setCacheEnabled(true);
                if (block == last)
                    break;
            }
        });
    }
    // True only while a key or input method event is being handled. A paste by keyboard shortcut
    // therefore counts as typing, while one from the context menu, a drop or setPlainText does
    // not.
    bool typing() const { return m_typing; }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The base class emits textChanged from within this call, so the flag must be set before
        // it and still be set when the slot runs. The rollback puts the earlier value back on
        // every way out, nested events included.
        const QScopedValueRollback<bool> typing(m_typing, true);
        QPlainTextEdit::keyPressEvent(event);
    }
    void inputMethodEvent(QInputMethodEvent* event) override
    {
        const QScopedValueRollback<bool> typing(m_typing, true);
        QPlainTextEdit::inputMethodEvent(event);
    }

private:
    bool m_typing = false;
};

QColor colorOf(const QString& hex)
{
    const ThreadColor::Rgb rgb = ThreadColor::fromHex(hex);
    return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue));
}

// The picker's 8-bit channels, centred in their step so that the truncating conversion to
// hexadecimal gives exactly the channel picked.
QString hexOf(const QColor& color)
{
    // The picked colour may be held in another model such as HSV; the channels are read from its
    // RGB form.
    const QColor c = color.toRgb();
    // A red of 200 is passed as 200.5 / 255. Scaled by 255 and truncated it gives 200, where a
    // plain 200 / 255 could land just under 200 in floating point and give 199. A channel of 255
    // is passed as slightly more than 1 and still truncates to 255.
    return ThreadColor::hexString({(c.red() + 0.5) / 255.0, (c.green() + 0.5) / 255.0, (c.blue() + 0.5) / 255.0});
}

// A rounded panel on the text-background colour with a faint outline.
class RoundedPanel : public QWidget {
public:
    RoundedPanel(qreal radius, qreal outlineOpacity, QWidget* parent) : QWidget(parent), m_radius(radius), m_opacity(outlineOpacity) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Colours are read from the palette at each paint, so the panel follows a change of theme
        // without being told.
        QColor outline = palette().color(QPalette::WindowText);
        outline.setAlphaF(float(m_opacity));
        p.setPen(QPen(outline, 1));
        p.setBrush(palette().color(QPalette::Base));
        // A pen one pixel wide is centred on its path. Moving the path in by half a pixel on each
        // side keeps the whole outline inside the widget and on one row of pixels along the
        // straight edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    }

private:
    qreal m_radius;
    qreal m_opacity;
};

// Sets the characters of the text field that only a colour face has (emoji) in the field's own
// face without fallback, so they show as its missing-glyph box: Qt reads each colour glyph's
// bitmap to learn its advance whenever it lays out the paragraph and draws the caret, which
// made a keystroke in a text of emoji cost several frames. Nothing is sewn for them (the font
// note says so). The rest of the text keeps every face Qt falls back to.
class ColourGlyphsAsBoxes : public QSyntaxHighlighter {
public:
    explicit ColourGlyphsAsBoxes(QTextDocument* document) : QSyntaxHighlighter(document)
    {
        // Boxes need no shaping: without it, their runs skip HarfBuzz at each layout.
        m_box.setFontStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferNoShaping));
        // Without a system face there is nothing to look characters up in; m_fallback then stays
        // empty and highlightBlock leaves the text as it is.
        if (const std::optional<FontFace> face = FontEngine::systemFace(false))
            m_fallback = FontEngine::fallbackFor(*face);
    }

protected:
    void highlightBlock(const QString& text) override
    {
        if (!m_fallback)
            return;
        // The format is set on whole user-perceived characters, so an emoji sequence is boxed as
        // one piece. The start is the distance between the two data pointers, which holds only
        // because each view points into text. In "a" followed by U+1F600 the emoji starts at 1 and
        // is 2 units long.
        for (QStringView character : Graphemes::characters(text))
            if (colourOnly(character))
                setFormat(int(character.data() - text.data()), int(character.size()), m_box);
    }

private:
    // A character with a visible code point that no outline face has and a colour face has.
    bool colourOnly(QStringView character)
    {
        // One code point that only a colour face has is enough to box the whole character, so the
        // loop stops at the first.
        for (qsizetype i = 0; i < character.size(); ++i) {
            char32_t cp = character[i].unicode();
            // A surrogate pair counts as one code point, and the extra step skips its second half:
            // D83D DE00 becomes U+1F600. An unpaired surrogate is looked up under its own value.
            if (character[i].isHighSurrogate() && i + 1 < character.size() && character[i + 1].isLowSurrogate()) {
                cp = QChar::surrogateToUcs4(character[i], character[i + 1]);
                ++i;
            }
            // Letters, digits and punctuation of the first planes' scripts are in outline faces.
            if (cp < 0x2000)
                continue;
            // Each code point goes through the face lookups once and the answer is kept for the
            // life of the highlighter, as blocks are highlighted again with every edit.
            auto it = m_colourOnly.constFind(cp);
            // Joiners and variation selectors are ruled out first, so they never decide the
            // matter; a joined emoji sequence is boxed on account of its visible parts. The colour
            // faces are asked only when no outline face has the code point.
            if (it == m_colourOnly.cend())
                it = m_colourOnly.insert(cp, !LineTypesetter::isInvisible(cp) && !m_fallback->faceFor(cp) && m_fallback->bitmapFaceFor(cp));
            if (*it)
                return true;
        }
        return false;
    }

    QTextCharFormat m_box;
    // Empty when there is no system face; colourOnly uses it unchecked, so it may be called only
    // after highlightBlock has tested it.
    std::optional<FontFallback> m_fallback;
    QHash<char32_t, bool> m_colourOnly;
};

} // namespace

// ---- Sheet ----

LetteringToolsView::LetteringToolsView(StitchDocument* document, QWidget* parent, LetteringFonts fonts)
    : QDialog(parent)
    , m_controller(new LetteringToolsController(document, std::move(fonts), this))
{
    // The controller was made in the initialiser list with the dialog as its parent, so it lives
    // as long as the sheet and has already run its opening steps. Its title and text can be read
    // from here on.
    LetteringToolsController* c = m_controller;
    setWindowTitle(QStringLiteral("Lettering"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(760, 660);
    QVBoxLayout* layout = BoxLayouts::column(this, 0, 0);

    // Header.
    const SheetHeader::Parts header =
        SheetHeader::build(this, {.symbol = QStringLiteral("textformat.abc"),
                                  .symbolSize = 26,
                                  .symbolAtTop = true,
                                  .title = c->title(),
                                  .titleWeight = QFont::DemiBold,
                                  .subtitle = QStringLiteral("Editable text, font, spacing, and outlines stay in the project."),
                                  .subtitleScale = 0.95,
                                  .titleSpacing = 3,
                                  .spacing = 12,
                                  .margins = {24, 24, 24, 24}});
    m_title = header.title;
    layout->addLayout(header.row);
    layout->addWidget(divider(this));

    // Main area.
    QHBoxLayout* main = BoxLayouts::row(nullptr, 24, 24);

    auto* scroll = ScrollAreas::frameless(this);
    // Linux has no overlay scroll indicators: the bar shows while the controls are taller than the sheet.
    scroll->setFixedWidth(260 + 14);
    auto* controls = new QWidget(scroll);
    // The right margin is the 14 added to the scroll area's width, which leaves 260 for the
    // controls and keeps them clear of the bar. The two numbers have to change together.
    QVBoxLayout* col = BoxLayouts::column(controls, {0, 0, 14, 0}, 13);

    QLabel* textCaption = Labels::weighted(QStringLiteral("Text"), controls, 0.9, QFont::Medium);
    col->addWidget(textCaption);
    auto* textPanel = new RoundedPanel(7, 0.10, controls);
    QVBoxLayout* textLayout = BoxLayouts::column(textPanel, {6, 6, 6, 6});
    m_text = new TextField(textPanel);
    AccessibleNames::caption(textCaption, m_text);
    m_text->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next control, so the keyboard can leave the field; no tab character is
    // typed.
    m_text->setTabChangesFocus(true);
    // The highlighter belongs to the document it is given and goes with it, so no pointer is kept.
    new ColourGlyphsAsBoxes(m_text->document());
    // The signals are connected at the end of the constructor, so filling the field here is not
    // taken for an edit of the draft.
    m_text->setPlainText(c->options().text);
    QPalette tp = m_text->palette();
    // The field's own background is made transparent so that the rounded panel behind it shows
    // through.
    tp.setColor(QPalette::Base, Qt::transparent);
    m_text->setPalette(tp);
    textLayout->addWidget(m_text);
    textPanel->setFixedHeight(66);
    col->addWidget(textPanel);
    // What the last entry lost to the cut, right under the text it concerns.
    m_textNote = Labels::weighted(QString(), controls, 0.8);
    m_textNote->setWordWrap(true);
    Theme::setTone(m_textNote, Theme::Tone::orange);
    col->addWidget(m_textNote);

    m_search = new QLineEdit(controls);
    AccessibleNames::fieldTitle(m_search, QStringLiteral("Search installed font families"));
    m_search->setClearButtonEnabled(true);
    col->addWidget(m_search);

    // Adds a caption and a combo box as one row and stores the box in the member passed by
    // reference. It captures locals by reference, so it can be used only inside this constructor.
    const auto pickerRow = [&](const QString& title, QComboBox*& combo) {
        auto* row = new QHBoxLayout;
        QLabel* caption = Labels::weighted(title, controls);
        caption->setFixedWidth(44);
        row->addWidget(caption);
        combo = new QComboBox(controls);
        AccessibleNames::caption(caption, combo);
        combo->setMaxVisibleItems(18);
        // The width comes from the ten characters asked for below rather than from the longest
        // entry, so one long font name cannot widen the column.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(10);
        row->addWidget(combo, 1);
        col->addLayout(row);
    };
    pickerRow(QStringLiteral("Family"), m_familyPicker);
    pickerRow(QStringLiteral("Style"), m_stylePicker);
    m_fontNote = Labels::weighted(QString(), controls, 0.8, QFont::Normal, true);
    m_fontNote->setWordWrap(true);
    col->addWidget(m_fontNote);

    // Makes a number field bound to one option: it reads through the member pointer and writes
    // through the setter, as "Cap height" reads heightMM and calls setHeightMM. The inner lambdas
    // copy c, member and set, because they outlive this constructor while its locals do not.
    const auto field = [&](const QString& title, double LetteringOptions::*member, void (LetteringToolsController::*set)(double)) {
        auto* f = new ValueField(
            title, [c, member] { return c->options().*member; }, [c, set](double v) { (c->*set)(v); }, QStringLiteral("mm"),
            controls);
        // The form edits the lettering group open for editing (or new lettering): typing for
        // one group never reaches another.
        f->setTarget([c] { return c->editingGroupID() ? QVariant::fromValue(*c->editingGroupID()) : QVariant(); });
        // Collected so that refresh can tell all the number fields at once that their values may
        // have changed.
        m_fields.append(f);
        return f;
    };
    auto* sizeRow = new QHBoxLayout;
    sizeRow->setSpacing(10);
    sizeRow->addWidget(field(QStringLiteral("Cap height"), &LetteringOptions::heightMM, &LetteringToolsController::setHeightMM));
    sizeRow->addWidget(field(QStringLiteral("Tracking"), &LetteringOptions::trackingMM, &LetteringToolsController::setTrackingMM));
    col->addLayout(sizeRow);
    col->addWidget(field(QStringLiteral("Line gap"), &LetteringOptions::lineGapMM, &LetteringToolsController::setLineGapMM));

    auto* curveRow = new QHBoxLayout;
    curveRow->addWidget(Labels::weighted(QStringLiteral("Curve"), controls, 0.9));
    curveRow->addStretch();
    m_curveValue = Labels::weighted(QString(), controls, 0.9, QFont::Normal, true);
    QFont mono = m_curveValue->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("monospace"));
    m_curveValue->setFont(mono);
    curveRow->addWidget(m_curveValue);
    auto* reset = new QToolButton(controls);
    reset->setAutoRaise(true);
    reset->setIcon(IconRegistry::icon(QStringLiteral("arrow.counterclockwise")));
    reset->setToolTip(QStringLiteral("Reset curve"));
    reset->setAccessibleName(QStringLiteral("Reset curve"));
    connect(reset, &QToolButton::clicked, c, &LetteringToolsController::resetCurve);
    curveRow->addWidget(reset);
    col->addLayout(curveRow);

    m_curve = new QSlider(Qt::Horizontal, controls);
    m_curve->setRange(-36, 36); // steps of 5 degrees
    m_curve->setAccessibleName(QStringLiteral("Curve"));
    col->addWidget(m_curve);
    m_curveNote = Labels::weighted(QStringLiteral("Curve is available for a single line."), controls, 0.8, QFont::Normal, true);
    col->addWidget(m_curveNote);

    auto* threadRow = new QHBoxLayout;
    threadRow->addWidget(Labels::weighted(QStringLiteral("Thread"), controls, 0.9));
    threadRow->addStretch();
    m_thread = new QToolButton(controls);
    m_thread->setAccessibleName(QStringLiteral("Thread"));
    m_thread->setIconSize(QSize(40, 20));
    threadRow->addWidget(m_thread);
    col->addLayout(threadRow);

    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_stitch = new QButtonGroup(this);
    const QList<std::pair<StitchType, QString>> types{
        {StitchType::fill, QStringLiteral("Fill")}, {StitchType::satin, QStringLiteral("Satin")}, {StitchType::running, QStringLiteral("Running")}};
    for (const auto& [type, title] : types) {
        auto* b = new QPushButton(title, controls);
        b->setCheckable(true);
        // Push buttons in a dialog are auto-default unless told otherwise, and a focused segment
        // would then take the Enter key from the main button.
        b->setAutoDefault(false);
        Theme::makeSegment(b);
        // The button's id is the stitch type's number. The click handler casts it back, and
        // refresh finds the button to check by it.
        m_stitch->addButton(b, int(type));
        segments->addWidget(b);
    }
    // One stop, at the chosen stitch type; the arrows choose another.
    Segments::keyboardPicker(m_stitch);
    col->addLayout(segments);
    col->addStretch();
    scroll->setWidget(controls);
    main->addWidget(scroll);

    // Preview column.
    auto* previewCol = new QVBoxLayout;
    previewCol->setSpacing(14);
    auto* heading = Labels::weighted(QStringLiteral("LIVE OUTLINE PREVIEW"), this, 0.8, QFont::DemiBold, true);
    QFont hf = heading->font();
    hf.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    heading->setFont(hf);
    previewCol->addWidget(heading);
    m_canvas = new LetteringPreviewCanvas(this);
    // A keystroke's echo in the text field reaches the screen first; the preview follows in
    // the next frame.
    m_canvas->setPaintsInNextFrame(true);
    // The glyph count and size are updated along with the drawing, so the labels do not run ahead
    // of the outline they describe.
    connect(m_canvas, &LetteringPreviewCanvas::nextFrame, this, &LetteringToolsView::showPreviewInfo);
    previewCol->addWidget(m_canvas, 1);
    auto* infoRow = new QHBoxLayout;
    infoRow->addWidget(icon(QStringLiteral("square.stack.3d.up"), 14, this, Theme::secondaryText(palette())));
    m_glyphs = Labels::weighted(QString(), this, 0.9, QFont::Normal, true);
    infoRow->addWidget(m_glyphs);
    infoRow->addStretch();
    m_size = Labels::weighted(QString(), this, 0.9, QFont::Normal, true);
    infoRow->addWidget(m_size);
    previewCol->addLayout(infoRow);
    auto* capNote = Labels::weighted(QStringLiteral("Cap height follows the selected typeface. The outline size above includes ascenders, "
                                         "descenders, and any curve."),
                          this, 0.9, QFont::Normal, true);
    capNote->setWordWrap(true);
    previewCol->addWidget(capNote);
    // Icon and note share one widget, so hiding it takes both out of the layout in new-lettering
    // mode.
    m_editingRow = new QWidget(this);
    QHBoxLayout* editingLayout = BoxLayouts::row(m_editingRow, {0, 0, 0, 0});
    m_editingIcon = new QLabel(m_editingRow);
    m_editingIcon->setFixedSize(14, 14);
    editingLayout->addWidget(m_editingIcon, 0, Qt::AlignTop);
    m_editingText = Labels::weighted(QString(), m_editingRow, 0.9, QFont::Normal, true);
    m_editingText->setWordWrap(true);
    editingLayout->addWidget(m_editingText, 1);
    previewCol->addWidget(m_editingRow);
    m_error = Labels::weighted(QString(), this, 0.9);
    m_error->setWordWrap(true);
    Theme::setTone(m_error, Theme::Tone::orange);
    previewCol->addWidget(m_error);
    main->addLayout(previewCol, 1);
    layout->addLayout(main, 1);
    layout->addWidget(divider(this));

    // Footer.
    m_count = Labels::weighted(QString(), this, 0.9);
    Theme::setTone(m_count, Theme::Tone::tertiary);
    QHBoxLayout* footer = PushButtons::cancelRow(this, m_count, 10);
    m_addAsNew = PushButtons::plain(QStringLiteral("Add as new"), this);
    m_addAsNew->setVisible(c->isEditing());
    connect(m_addAsNew, &QPushButton::clicked, this, &LetteringToolsView::addAsNew);
    footer->addWidget(m_addAsNew);
    m_commit = PushButtons::primary(c->commitTitle(), this);
    connect(m_commit, &QPushButton::clicked, this, &LetteringToolsView::commit);
    footer->addWidget(m_commit);
    layout->addLayout(footer);

    // Input.
    connect(m_text, &QPlainTextEdit::textChanged, c, [this, c] {
        // The cast holds because m_text is created as a TextField above. Typed text gets its
        // preview on the next turn of the event loop; text that arrives any other way is previewed
        // at once.
        if (static_cast<TextField*>(m_text)->typing())
            c->typeText(m_text->toPlainText());
        else
            c->setText(m_text->toPlainText());
        if (m_text->toPlainText() != c->options().text) {
            // The text was cut to its limit: show the cut text with the caret at its end.
            const QSignalBlocker blocker(m_text);
            // Without the blocker, setting the text would emit textChanged and enter this handler
            // again. Only the widget's signals are blocked: the document still sends its own, so
            // the highlighter and the glyph caching see the new text.
            m_text->setPlainText(c->options().text);
            m_text->moveCursor(QTextCursor::End);
        }
    });
    connect(m_search, &QLineEdit::textChanged, c, &LetteringToolsController::setFamilySearch);
    connect(m_familyPicker, &QComboBox::activated, c, [this, c](int index) { c->setFamily(m_familyPicker->itemText(index)); });
    // Each entry carries its PostScript name as data; the style name shown is not enough to tell
    // the font.
    connect(m_stylePicker, &QComboBox::activated, c, [this, c](int index) { c->setFontName(m_stylePicker->itemData(index).toString()); });
    // Slider steps become degrees here, step 18 being 90 degrees, and the range of 36 steps each
    // way covers -180 to 180.
    connect(m_curve, &QSlider::valueChanged, c, [c](int step) { c->setArcDegrees(step * 5.0); });
    connect(m_stitch, &QButtonGroup::idClicked, c, [c](int id) { c->setStitchType(StitchType(id)); });
    // The colour dialog is opened without blocking and deletes itself when closed. Its
    // colorSelected signal comes only when a colour is accepted, so cancelling leaves the draft's
    // colour alone.
    connect(m_thread, &QToolButton::clicked, this, [this, c] {
        auto* dialog = new QColorDialog(colorOf(c->options().colorHex), this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        connect(dialog, &QColorDialog::colorSelected, c, [c](const QColor& color) { c->setColorHex(hexOf(color)); });
        dialog->open();
    });
    connect(c, &LetteringToolsController::changed, this, &LetteringToolsView::refresh);
    // The controller took its starting state before this connection existed, so the widgets are
    // filled once by hand.
    refresh();
}

// Copies the controller's state into the widgets, whatever the change was. Widgets that would
// report a programmatic change have their signals blocked meanwhile, so a refresh does not come
// back as an edit; the costlier ones are touched only when what they show differs.
void LetteringToolsView::refresh()
{
    const LetteringToolsController* c = m_controller;
    const LetteringOptions& o = c->options();
    m_title->setText(c->title());
    // After a keystroke the field already holds the draft's text and must be left alone:
    // setPlainText would move the caret and discard the undo history.
    if (m_text->toPlainText() != o.text) {
        const QSignalBlocker blocker(m_text);
        m_text->setPlainText(o.text);
        m_text->moveCursor(QTextCursor::End);
    }
    m_textNote->setText(c->textNote());
    m_textNote->setVisible(!c->textNote().isEmpty());
    if (m_search->text() != c->familySearch()) {
        const QSignalBlocker blocker(m_search);
        m_search->setText(c->familySearch());
    }

    const QStringList families = c->filteredFamilies();
    // Clearing and refilling the picker is worth doing only when the search or the list gave other
    // families; most changes of the draft leave them as they were.
    if (families != m_shownFamilies) {
        const QSignalBlocker blocker(m_familyPicker);
        m_familyPicker->clear();
        m_familyPicker->addItems(families);
        m_shownFamilies = families;
    }
    {
        const QSignalBlocker blocker(m_familyPicker);
        // A family not installed here shows the family the lettering is drawn in.
        qsizetype shown = families.indexOf(c->family());
        // Row numbers in the picker equal positions in families, since the entries were added in
        // that order. If the search hides both the chosen family and the one in use, the index
        // stays -1 and the picker shows no selection rather than a wrong one.
        if (shown < 0)
            shown = families.indexOf(c->familyInUse());
        m_familyPicker->setCurrentIndex(int(shown));
    }
    // The styles depend on the family alone, so they are refilled only when it changes. The flag
    // forces the first fill even if the family's name equals the initial value of
    // m_shownStyleFamily.
    if (!m_stylesShown || m_shownStyleFamily != c->family()) {
        const QSignalBlocker blocker(m_stylePicker);
        m_stylePicker->clear();
        for (const LetteringFontMember& m : c->members())
            m_stylePicker->addItem(m.styleName, m.postScriptName);
        m_shownStyleFamily = c->family();
        m_stylesShown = true;
    }
    {
        // A font missing here selects the style it is drawn in; a font name outside the
        // family's styles selects no entry.
        const QSignalBlocker blocker(m_stylePicker);
        int shown = m_stylePicker->findData(o.fontName);
        if (shown < 0)
            shown = m_stylePicker->findData(c->fontNameInUse());
        m_stylePicker->setCurrentIndex(shown);
    }
    const QString fontNote = c->fontSubstitutionNote();
    m_fontNote->setText(fontNote);
    m_fontNote->setVisible(!fontNote.isEmpty());
    // The fields fetch their values through their own getters, so no values are passed here.
    FieldLists::boundValuesMayHaveChanged(m_fields);

    m_curveValue->setText(c->curveLabel());
    {
        const QSignalBlocker blocker(m_curve);
        // A value that is not finite cannot be rounded to a step and shows as no curve; one out of
        // range stops at the end of the slider.
        const double arc = std::isfinite(o.arcDegrees) ? std::clamp(o.arcDegrees, -180.0, 180.0) : 0.0;
        // The slider can only show the nearest step: an arc of 92 degrees gives 18.4, hence step
        // 18. With signals unblocked, that step would be written back as 90 and change the draft.
        m_curve->setValue(int(std::lround(arc / 5.0)));
    }
    m_curve->setEnabled(c->curveEnabled());
    m_curveNote->setVisible(!c->curveEnabled());
    // A new icon repaints the button and asks the sheet's layout again: only for a new colour.
    if (!m_threadShown || *m_threadShown != o.colorHex) {
        m_thread->setIcon(KeptIcons::colourSwatch(colorOf(o.colorHex)));
        m_threadShown = o.colorHex;
    }
    if (QAbstractButton* b = m_stitch->button(int(o.stitchType)))
        b->setChecked(true);

    // New lettering is drawn from its placed outlines. Asking for preview() instead would make its
    // shapes at each refresh, work that is otherwise left until the lettering is added.
    if (c->previewPlaced())
        m_canvas->setPlacement(c->previewPlacement(), colorOf(o.colorHex));
    else
        m_canvas->setPreview(c->preview(), c->previewBounds());
    // With a paint pending, the canvas's nextFrame signal brings the labels up to date. Otherwise
    // no such signal is due, and they are set now.
    if (!m_canvas->paintPending())
        showPreviewInfo();
    m_editingRow->setVisible(c->isEditing());
    if (c->isEditing()) {
        m_editingIcon->setPixmap(IconRegistry::icon(c->editingNoteIcon(), Theme::secondaryText(palette())).pixmap(14, 14));
        m_editingText->setText(c->editingNote());
    }
    MessageInView::show(m_error, m_error, c->editError());

    m_count->setText(c->characterCountText());
    m_addAsNew->setVisible(c->isEditing());
    m_addAsNew->setEnabled(c->canAddAsNew());
    m_commit->setText(c->commitTitle());
    m_commit->setEnabled(c->canCommit());
}

// Reads the controller when called, not when the change happened, so several keystrokes within one
// frame end in the labels of the latest preview.
void LetteringToolsView::showPreviewInfo()
{
    m_glyphs->setText(m_controller->glyphCountText());
    m_size->setText(m_controller->sizeText());
    m_size->setVisible(!m_controller->previewEmpty());
}

// Runs the main button's action, adding or updating according to the controller's mode. When the
// controller refuses, the sheet stays open with the draft kept.
void LetteringToolsView::commit()
{
    // Typed text may still be waiting for its preview, and the button's enabled state dates from
    // the last refresh. The draft is settled first, and canCommit is asked again on the result.
    m_controller->settleTypedText();
    if (m_controller->canCommit() && m_controller->commit())
        accept();
}

void LetteringToolsView::addAsNew()
{
    m_controller->settleTypedText();
    // Calls addLettering directly, because the controller's commit would rebuild the group being
    // edited instead of adding a second one.
    if (m_controller->canAddAsNew() && m_controller->addLettering())
        accept();
}
