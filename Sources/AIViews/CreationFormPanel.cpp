/*
 * Lays out the creation form, with the validation text and the generate button fixed below the
 * scrolling part. Input handlers write to the controller, and its changed signal leads to
 * refresh(), which copies the state back into the widgets. While that copying runs, m_refreshing
 * keeps handlers that also fire on changes made by code from writing back. The finished width
 * takes a detour: typed text waits in an entry object until it is committed. All widgets must
 * exist before the first refresh(), which uses them unchecked.
 */
#include "AIViews/CreationFormPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "AIViews/CreationChoice.h"
#include "AIViews/CreationSheetController.h"
#include "AIViews/CreationWidgets.h"
#include "AIViews/StyleBrowser.h"
#include "Platform/UI/AccessibleNames.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/FlowLayout.h"
#include "Platform/UI/Disclosure.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Theme.h"
#include "SharedViews/MessageInView.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/ScrollAreas.h"

using CreationWidgets::TextStyle;

namespace {

// One colour of the palette row: a rounded tile in the colour.
class Swatch : public QWidget {
public:
    Swatch(const QColor& color, QWidget* parent) : QWidget(parent), m_color(color)
    {
        // The height is fixed while the width stretches, so the swatches of a palette share the
        // row between them and shrink no further than 12 each.
        setFixedHeight(20);
        setMinimumWidth(12);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(CreationWidgets::primary(palette(), 0.15), 1));
        p.setBrush(m_color);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }

private:
    QColor m_color;
};

// A rounded field background behind the subject editor.
class FieldBackground : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The strength comes to 0.04 + 0.03 = 0.07. The colour is taken from the palette at each
        // paint, so a changed palette shows with the next one.
        p.setBrush(CreationWidgets::primary(palette(), 0.1 * 0.4 + 0.03));
        p.drawRoundedRect(QRectF(rect()), 14, 14);
    }
};

// Number and title get the same small, spaced, semi-bold font, and only the number is faded. The
// title is put in capitals here, so callers pass it in normal case. The returned row still has to
// be added to a layout.
QWidget* sectionLabel(const QString& number, const QString& title, QWidget* parent)
{
    auto* row = new QWidget(parent);
    QHBoxLayout* layout = BoxLayouts::row(row, {0, 6, 0, 0}, 8);
    QLabel* n = Labels::label(number, row, CreationWidgets::font(TextStyle::caption2, row->font()));
    QLabel* t = Labels::label(title.toUpper(), row, CreationWidgets::font(TextStyle::caption2, row->font()));
    for (QLabel* l : {n, t}) {
        QFont f = l->font();
        f.setWeight(QFont::DemiBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
        l->setFont(f);
    }
    CreationWidgets::setTextOpacity(n, 0.4);
    layout->addWidget(n);
    layout->addWidget(t);
    layout->addStretch();
    return row;
}

// The parent must not be null, because its font is the base of the note's font. The text wraps, so
// a long note grows in height instead of widening the form.
QLabel* note(const QString& text, QWidget* parent)
{
    QLabel* l = Labels::label(text, parent, CreationWidgets::font(TextStyle::caption2, parent->font()));
    l->setWordWrap(true);
    CreationWidgets::setTextOpacity(l, 0.6);
    return l;
}

// Makes only the button, with the arrow of a closed section. It neither remembers a state nor
// shows or hides anything: stateDisclosure() connects the click, and refresh() sets the open
// state.
QToolButton* disclosure(const QString& title, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(title);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setArrowType(Qt::RightArrow);
    return button;
}

} // namespace

// The controller must not be null: the choices made in buildForm() read their values from it as
// soon as they are constructed.
CreationFormPanel::CreationFormPanel(CreationSheetController* controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    // The entry stands between the text field and the controller's width, which is in inches. It
    // has to exist before the first refresh(), which compares the field with the entry's text.
    m_widthEntry.emplace([this] { return m_controller ? m_controller->flow().width : 0.0; },
                         [this](double inches) {
                             if (m_controller)
                                 m_controller->setWidth(inches);
                         });
    // Both directions ask for the panel's locale at the moment of the call and do not keep it, so
    // a text made after a locale change follows the new one.
    m_widthEntry->setTextForm(
        [this](const QString& text) { return CreationSheetController::parseWidth(text, locale()); },
        [this](double inches) { return CreationSheetController::widthText(inches, locale()); });
    setFixedWidth(380);
    QVBoxLayout* column = BoxLayouts::column(this, 0, 14);

    auto* scroll = ScrollAreas::frameless(this, Qt::ScrollBarAlwaysOn);
    scroll->setWidget(buildForm());
    column->addWidget(scroll, 1);

    column->addWidget(Labels::divider(this));

    // Why the generate button is disabled stays beside it, however far the form scrolls.
    m_validation = Labels::label(QString(), this, CreationWidgets::font(TextStyle::caption, this->font()));
    m_validation->setWordWrap(true);
    CreationWidgets::setTextColor(m_validation, Theme::orange());
    column->addWidget(m_validation);

    m_generate = new QPushButton(this);
    m_generate->setIcon(IconRegistry::icon(QStringLiteral("sparkles")));
    m_generate->setMinimumHeight(36);
    // In a dialog, Return presses an auto-default button, so a Return meant only to finish the
    // width could otherwise start a generation.
    m_generate->setAutoDefault(false);
    QFont big = m_generate->font();
    big.setPointSizeF(big.pointSizeF() * 1.1);
    m_generate->setFont(big);
    // The width is committed first, because a click does not move the focus to a button on every
    // platform (by default not on macOS). The width field may then still hold typed text that the
    // controller has not received, and the generation would use the old width.
    connect(m_generate, &QPushButton::clicked, this, [this] {
        commitWidth();
        if (m_controller)
            m_controller->generate();
    });
    column->addWidget(m_generate);

    // After this, each change the controller reports refreshes the whole form. The direct call
    // below gives the widgets their first contents, as no signal has come yet.
    connect(m_controller, &CreationSheetController::changed, this, &CreationFormPanel::refresh);
    refresh();
}

QWidget* CreationFormPanel::buildForm()
{
    // Made without a parent: the scroll area takes ownership when the form is passed to
    // setWidget().
    auto* form = new QWidget;
    QVBoxLayout* layout = BoxLayouts::column(form, {2, 2, 14, 2}, 18);
    // The choices' callbacks hold this plain pointer and use it without a check, so the controller
    // has to live as long as the form can call them.
    CreationSheetController* c = m_controller;

    // 01 Your idea.
    layout->addWidget(sectionLabel(QStringLiteral("01"), tr("Your idea"), form));
    QLabel* question = Labels::label(tr("What will you create?"), form, CreationWidgets::font(TextStyle::body, form->font()));
    QFont questionFont = question->font();
    questionFont.setPointSizeF(questionFont.pointSizeF() * 1.75);
    questionFont.setWeight(QFont::DemiBold);
    question->setFont(questionFont);
    layout->addWidget(question);

    auto* field = new FieldBackground(form);
    QVBoxLayout* fieldLayout = BoxLayouts::column(field, {12, 12, 12, 12});
    m_subject = new QPlainTextEdit(field);
    m_subject->setFrameShape(QFrame::NoFrame);
    // The editor must not paint a background of its own, or it would cover the rounded field drawn
    // behind it.
    m_subject->viewport()->setAutoFillBackground(false);
    m_subject->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    m_subject->setFixedHeight(100);
    // Tab moves on to the next control instead of typing a tab character, so the keyboard can
    // leave the editor.
    m_subject->setTabChangesFocus(true);
    m_subject->setAccessibleName(tr("Describe your embroidery image"));
    // This signal also comes when refresh() replaces the text, so the check of m_refreshing is
    // what separates typing from the controller's own value coming back.
    connect(m_subject, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_refreshing && m_controller)
            m_controller->setPrompt(m_subject->toPlainText());
    });
    fieldLayout->addWidget(m_subject);
    layout->addWidget(field);

    auto* hint = new QHBoxLayout;
    QLabel* hintText = Labels::label(tr("Describe the subject. Art direction goes below."), form, CreationWidgets::font(TextStyle::caption2, form->font()));
    CreationWidgets::setTextOpacity(hintText, 0.6);
    hint->addWidget(hintText);
    hint->addStretch();
    m_counter = Labels::label(QString(), form, CreationWidgets::font(TextStyle::caption2, form->font()));
    hint->addWidget(m_counter);
    layout->addLayout(hint);
    layout->setSpacing(18);

    // The chips wrap onto a second line where the form is too narrow for one: every one shows.
    auto* starterRow = new QWidget(form);
    auto* starters = new FlowLayout(starterRow, 6);
    for (const CreationStarter& starter : CreationStarter::all()) {
        auto* chip = new CreationTileButton(starterRow);
        chip->setText(starter.name);
        chip->setIcon(IconRegistry::icon(starter.symbol));
        chip->setIconSize(QSize(12, 12));
        chip->setCornerRadius(-1);
        chip->setFillOpacity(0.1 * 0.5 + 0.02);
        chip->setFont(CreationWidgets::font(TextStyle::caption, chip->font()));
        const QFontMetrics metrics(chip->font());
        // The size is worked out from the text because it is fixed: the name's width plus 12 for
        // the icon and 5 + 22 = 27 of further room, so a name 60 wide gives 99. The height is that
        // of a line plus 14. The font has to be set before this, as the metrics are taken from it.
        chip->setFixedSize(metrics.horizontalAdvance(starter.name) + 12 + 5 + 22, metrics.height() + 14);
        // The starter is copied into the handler, which therefore does not depend on the loop
        // variable when it runs later.
        connect(chip, &QPushButton::clicked, this, [this, starter] {
            if (m_controller)
                m_controller->chooseStarter(starter);
        });
        starters->addWidget(chip);
        m_starters.append(chip);
    }
    // How tall the row must be depends on how many lines the chips need at its width, and the
    // policy declares that dependence.
    QSizePolicy wrapping(QSizePolicy::Preferred, QSizePolicy::Preferred);
    wrapping.setHeightForWidth(true);
    starterRow->setSizePolicy(wrapping);
    layout->addWidget(starterRow);

    // 02 Art direction.
    layout->addWidget(sectionLabel(QStringLiteral("02"), tr("Art direction"), form));
    auto* styleButton = new CreationTileButton(form);
    styleButton->setCornerRadius(16);
    styleButton->setFillOpacity(0.1 * 0.3 + 0.02);
    QHBoxLayout* styleRow = BoxLayouts::row(styleButton, 12, 12);
    auto* tile = new CreationTileButton(styleButton);
    tile->setCornerRadius(12);
    tile->setFillOpacity(0.1 * 0.6 + 0.02);
    tile->setFixedSize(46, 46);
    // Only a picture of the style: the style button around it is the stop.
    tile->setFocusPolicy(Qt::NoFocus);
    QVBoxLayout* tileLayout = BoxLayouts::column(tile, {0, 0, 0, 0});
    m_styleSymbol = new QLabel(tile);
    m_styleSymbol->setAlignment(Qt::AlignCenter);
    tileLayout->addWidget(m_styleSymbol);
    styleRow->addWidget(tile);
    auto* styleTexts = new QVBoxLayout;
    styleTexts->setSpacing(4);
    m_styleName = Labels::label(QString(), styleButton, CreationWidgets::font(TextStyle::headline, styleButton->font()));
    m_styleDetail = Labels::label(QString(), styleButton, CreationWidgets::font(TextStyle::caption, styleButton->font()));
    CreationWidgets::setTextOpacity(m_styleDetail, 0.6);
    styleTexts->addWidget(m_styleName);
    styleTexts->addWidget(m_styleDetail);
    styleRow->addLayout(styleTexts, 1);
    auto* updown = new QLabel(styleButton);
    updown->setPixmap(IconRegistry::icon(QStringLiteral("chevron.up.chevron.down")).pixmap(12, 12));
    styleRow->addWidget(updown);
    styleButton->passClicksOfContent();
    // The tile is 46 high and the row has a margin of 12 above and below, so 46 + 24 = 70 is the
    // least that shows it whole.
    styleButton->setMinimumHeight(46 + 24);
    // The click only sets a flag in the controller. The popover itself is opened by
    // syncStyleBrowser(), which refresh() calls at its end, so the library can be opened from
    // elsewhere in the same way.
    connect(styleButton, &QPushButton::clicked, this, [this] {
        if (m_controller)
            m_controller->setStyleLibrary(true);
    });
    m_styleButton = styleButton;
    layout->addWidget(styleButton);

    auto* choices = new QVBoxLayout;
    choices->setSpacing(8);
    // Each of these choices reads one field of the direction and writes only that field through
    // editDirection(), so the other fields keep their values.
    m_composition = new CreationChoice(
        tr("Composition"), [c] { return c->flow().direction.composition; },
        [c](const QString& v) { c->editDirection([&](CreationDirection& d) { d.composition = v; }); },
        CreationDirection::compositions(), form);
    m_shape = new CreationChoice(
        tr("Shape"), [c] { return c->flow().direction.silhouette; },
        [c](const QString& v) { c->editDirection([&](CreationDirection& d) { d.silhouette = v; }); },
        CreationDirection::silhouettes(), form);
    QStringList paletteNames;
    for (const CreationPalette& palette : CreationPalette::all())
        paletteNames.append(palette.name);
    // This choice works with names, not with palettes, and leaves it to the controller to relate
    // the two. Two palettes of the same name could not be told apart in the list.
    m_palette = new CreationChoice(
        tr("Palette"), [c] { return c->paletteName(); }, [c](const QString& v) { c->choosePalette(v); }, paletteNames,
        form);
    for (CreationChoice* choice : {m_composition, m_shape, m_palette})
        choices->addWidget(choice);
    layout->addLayout(choices);

    // Stays empty here: rebuildSwatches() fills it, and hides it for a palette without colours.
    m_swatchRow = new QWidget(form);
    m_swatchLayout = BoxLayouts::row(m_swatchRow, 0, 6);
    layout->addWidget(m_swatchRow);
    layout->addWidget(note(tr("Palette choices guide generation; exact thread matching happens in the editor."), form));

    // 03 Embroidery setup.
    layout->addWidget(sectionLabel(QStringLiteral("03"), tr("Embroidery setup"), form));
    auto* widthRow = new QHBoxLayout;
    QLabel* widthCaption = Labels::label(tr("Finished width"), form, CreationWidgets::font(TextStyle::body, form->font()));
    widthRow->addWidget(widthCaption);
    widthRow->addStretch();
    m_width = new QLineEdit(form);
    m_width->setFixedWidth(65);
    m_width->setAlignment(Qt::AlignRight);
    m_width->setPlaceholderText(tr("Inches"));
    AccessibleNames::caption(widthCaption, m_width);
    // textEdited comes only from the user and not from setText(), so a width written by refresh()
    // is not taken for typing. The text goes no further than the entry until commitWidth() runs.
    connect(m_width, &QLineEdit::textEdited, this, [this](const QString& text) { m_widthEntry->setText(text); });
    connect(m_width, &QLineEdit::editingFinished, this, &CreationFormPanel::commitWidth);
    widthRow->addWidget(m_width);
    widthRow->addWidget(Labels::label(tr("in"), form, CreationWidgets::font(TextStyle::body, form->font())));
    layout->addLayout(widthRow);

    m_colors = new QSpinBox(form);
    // The box limits its value to 1 to 6. If the controller held 8, refresh() would show 6, and
    // the check in the handler below would keep that 6 from being written back.
    m_colors->setRange(1, 6);
    m_colors->setSingleStep(1);
    m_colors->setPrefix(tr("Thread colors · "));
    AccessibleNames::describe(m_colors, tr("Thread colors"));
    m_colors->setLocale(QLocale::c());
    // While a number is typed, valueChanged waits until the entry is finished, so the controller
    // does not receive half-typed values.
    m_colors->setKeyboardTracking(false);
    connect(m_colors, &QSpinBox::valueChanged, this, [this](int value) {
        if (!m_refreshing && m_controller)
            m_controller->setColors(value);
    });
    layout->addWidget(m_colors);

    auto* fabricRow = new QHBoxLayout;
    QLabel* fabricCaption = Labels::label(tr("Fabric"), form, CreationWidgets::font(TextStyle::body, form->font()));
    fabricRow->addWidget(fabricCaption);
    m_fabric = new QComboBox(form);
    AccessibleNames::caption(fabricCaption, m_fabric);
    // The enum value is stored with the entry. The handler below converts it back and refresh()
    // finds the entry by it, so neither depends on the order of the list or on the shown text.
    for (FabricPreset preset : allFabricPresets())
        m_fabric->addItem(rawValue(preset), int(preset));
    // Connected only after the list is filled: the first addItem() selects an entry, which would
    // otherwise reach the controller as a choice of fabric. An index of -1 means that nothing is
    // selected, and there is no value to convert then.
    connect(m_fabric, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_refreshing && m_controller && index >= 0)
            m_controller->setFabric(FabricPreset(m_fabric->itemData(index).toInt()));
    });
    fabricRow->addWidget(m_fabric, 1);
    layout->addLayout(fabricRow);

    // Fine-tune the artwork.
    m_advancedToggle = stateDisclosure(tr("Fine-tune the artwork"), &CreationSheetController::showAdvanced,
                                       &CreationSheetController::setShowAdvanced, form);
    layout->addWidget(m_advancedToggle);
    m_advanced = new QWidget(form);
    QVBoxLayout* advanced = BoxLayouts::column(m_advanced, {0, 10, 0, 0}, 14);
    m_detail = new CreationChoice(
        tr("Detail"), [c] { return c->flow().direction.detail; },
        [c](const QString& v) { c->editDirection([&](CreationDirection& d) { d.detail = v; }); },
        CreationDirection::details(), m_advanced);
    advanced->addWidget(m_detail);
    m_lettering = directionField(tr("Exact lettering (optional)"), &CreationDirection::lettering, m_advanced);
    advanced->addWidget(m_lettering);
    m_avoid = directionField(tr("Avoid: gradients, tiny stars…"), &CreationDirection::avoid, m_advanced);
    advanced->addWidget(m_avoid);
    m_boldEdges = directionToggle(tr("Bold, clean edges"), &CreationDirection::boldEdges, m_advanced);
    advanced->addWidget(m_boldEdges);
    m_connected = directionToggle(tr("Favor connected color regions"), &CreationDirection::connectedShapes, m_advanced);
    advanced->addWidget(m_connected);
    advanced->addWidget(note(tr("These guide the artwork. Actual density, trims, and satin suitability are checked after "
                                "digitizing."),
                             m_advanced));
    layout->addWidget(m_advanced);

    // Review generation brief.
    m_briefToggle = stateDisclosure(tr("Review generation brief"), &CreationSheetController::showBrief,
                                    &CreationSheetController::setShowBrief, form);
    layout->addWidget(m_briefToggle);
    m_brief = Labels::label(QString(), form, CreationWidgets::font(TextStyle::caption, form->font()));
    m_brief->setWordWrap(true);
    // The brief can be selected with mouse or keyboard, and so copied, but not edited.
    m_brief->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_brief->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(m_brief);

    layout->addWidget(note(tr("Your brief is sent through the Vantor relay to the AI model provider that draws the "
                              "artwork. The generated image is cached for 24 hours so an interrupted request can be "
                              "recovered."),
                           form));
    // Takes up spare height at the bottom, so the sections stay together at the top when the form
    // is shorter than the view.
    layout->addStretch();
    return form;
}

// The browser is a child of the popover and goes with it, so it is handed out only while a popover
// is held.
StyleBrowserView* CreationFormPanel::styleBrowser() const
{
    return m_stylePopover ? m_browser : nullptr;
}

void CreationFormPanel::commitWidth()
{
    // During a refresh the field and the entry may not agree yet, so a commit caused by it, for
    // instance by a loss of focus, is ignored.
    if (!m_controller || m_refreshing)
        return;
    // Return and focus loss both end here: the entry writes only what the user changed since
    // the field last showed the width, and a text that is no number goes back to the width
    // in force.
    if (m_width->text() != m_widthEntry->text())
        m_widthEntry->setText(m_width->text());
    // The commit can change the controller's width, and the changed signal may run refresh()
    // before this call returns. The texts are therefore compared afresh below and not remembered
    // from before.
    m_widthEntry->commit();
    // The field is rewritten only when it differs, because setText() drops the selection and the
    // undo history and moves the cursor to the end. The blocker keeps the rewrite from being
    // reported as a change.
    if (m_width->text() != m_widthEntry->text()) {
        const QSignalBlocker block(m_width);
        m_width->setText(m_widthEntry->text());
    }
}

// A new locale can change how the same width is written, for example with a comma for the point.
// Only the text is made again here; nothing is committed to the controller.
void CreationFormPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange && m_controller) {
        m_widthEntry->refresh();
        const QSignalBlocker block(m_width);
        m_width->setText(m_widthEntry->text());
    }
}

void CreationFormPanel::rebuildSwatches()
{
    const QStringList colors = m_controller->flow().direction.palette().colors;
    // Set before the comparison below, because that returns early for unchanged colours. At the
    // start the remembered list is empty, so a first palette without colours would otherwise leave
    // an empty row visible.
    m_swatchRow->setVisible(!colors.isEmpty());
    if (colors == m_swatchColors)
        return;
    m_swatchColors = colors;
    // Deleting a widget also takes it out of its layout, so the row needs no clearing of its own.
    // The list must be emptied with it, as its pointers are no longer valid.
    qDeleteAll(m_swatches);
    m_swatches.clear();
    for (const QString& color : colors) {
        auto* swatch = new Swatch(CreationSheetController::paletteColor(color), m_swatchRow);
        swatch->setAccessibleName(color);
        swatch->setToolTip(color);
        m_swatchLayout->addWidget(swatch, 1);
        // A child added to a parent that is already visible does not appear at once unless it is
        // shown.
        swatch->show();
        m_swatches.append(swatch);
    }
}

// Brings the popover into line with the controller's flag: it opens one when the flag is set and
// none is held, and closes the one held when the flag is cleared. When both agree it does nothing,
// so it can run at the end of each refresh.
void CreationFormPanel::syncStyleBrowser()
{
    if (m_controller->styleLibrary() && !m_stylePopover) {
        // The callback reports to the controller that the user dismissed the popover, which would
        // otherwise be opened again by the next refresh. When the flag itself caused the closing,
        // m_stylePopover is already null and the callback does nothing.
        auto* popover = new CreationPopover(m_styleButton, [this] {
            if (m_stylePopover && m_controller)
                m_controller->setStyleLibrary(false);
        });
        QVBoxLayout* layout = BoxLayouts::column(popover, {0, 0, 0, 0});
        m_browser = new StyleBrowserView(m_controller, popover);
        layout->addWidget(m_browser);
        // Held before it is presented, so a refresh that comes during present() finds it and does
        // not open a second one.
        m_stylePopover = popover;
        popover->present();
    } else if (!m_controller->styleLibrary() && m_stylePopover) {
        // The order matters: the members are cleared first, so that a callback started by hide()
        // does not write to the controller again. Deletion is deferred because the call can come
        // from a click inside the browser.
        CreationPopover* popover = m_stylePopover;
        m_stylePopover = nullptr;
        m_browser = nullptr;
        popover->hide();
        popover->deleteLater();
    }
}

// Makes a field for one text of the direction, chosen by the member pointer. Each keystroke goes
// straight to the controller. No check of m_refreshing is needed, unlike in directionToggle(),
// because textEdited does not fire when refresh() sets the text.
QLineEdit* CreationFormPanel::directionField(const QString& placeholder, QString CreationDirection::*text, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    AccessibleNames::fieldTitle(field, placeholder);
    connect(field, &QLineEdit::textEdited, this, [this, text](const QString& value) {
        if (m_controller)
            m_controller->editDirection([&](CreationDirection& d) { d.*text = value; });
    });
    return field;
}

QCheckBox* CreationFormPanel::directionToggle(const QString& title, bool CreationDirection::*flag, QWidget* parent)
{
    auto* box = new QCheckBox(title, parent);
    // A refresh sets the box from the direction: that is no edit.
    connect(box, &QCheckBox::toggled, this, [this, flag](bool on) {
        if (!m_refreshing && m_controller)
            m_controller->editDirection([&](CreationDirection& d) { d.*flag = on; });
    });
    return box;
}

// Connects a fold's button to one flag of the controller, given by its getter and setter. The
// click reads the flag at that moment and writes the opposite, so a state set elsewhere is
// respected. The arrow and the section do not move here; they follow in refresh().
QToolButton* CreationFormPanel::stateDisclosure(const QString& title, bool (CreationSheetController::*shown)() const,
                                                void (CreationSheetController::*setShown)(bool), QWidget* parent)
{
    QToolButton* toggle = disclosure(title, parent);
    connect(toggle, &QToolButton::clicked, this, [this, shown, setShown] {
        if (m_controller)
            (m_controller->*setShown)(!(m_controller->*shown)());
    });
    return toggle;
}

void CreationFormPanel::refresh()
{
    if (!m_controller)
        return;
    const AICreationController& flow = m_controller->flow();
    // Raised for the whole copying and lowered near the end. A return added in between would leave
    // it raised, and from then on the handlers that check it would ignore the user's edits.
    m_refreshing = true;

    // Each keystroke comes back here as the text the editor already holds. Setting it again would
    // move the cursor to the start and clear the undo history, so only a different prompt, such as
    // one from a starter, is written.
    if (m_subject->toPlainText() != flow.prompt)
        m_subject->setPlainText(flow.prompt);
    m_counter->setText(m_controller->subjectCounter());
    // Both branches set a colour because the label keeps the last one: without the second, the
    // counter would stay orange after the text was shortened.
    if (m_controller->subjectOverLimit())
        CreationWidgets::setTextColor(m_counter, Theme::orange());
    else
        CreationWidgets::setTextOpacity(m_counter, 0.6);

    const CreationStyle& style = CreationStyle::find(flow.direction.styleID);
    m_styleSymbol->setPixmap(IconRegistry::icon(style.symbol).pixmap(27, 27));
    m_styleName->setText(style.name);
    m_styleDetail->setText(style.detail);
    m_styleButton->setAccessibleName(QStringLiteral("Choose artwork style: ") + style.name);
    // The choices do not listen to the controller themselves, so they have to be told to reread
    // their values.
    for (CreationChoice* choice : {m_composition, m_shape, m_palette, m_detail})
        choice->refresh();
    rebuildSwatches();

    // Typing survives a refresh unless the width changed elsewhere.
    m_widthEntry->boundValueMayHaveChanged();
    if (m_width->text() != m_widthEntry->text()) {
        const QSignalBlocker block(m_width);
        m_width->setText(m_widthEntry->text());
    }
    if (m_colors->value() != flow.colors)
        m_colors->setValue(int(flow.colors));
    // A fabric that is not in the list gives -1, which clears the selection. The handler ignores
    // that index, so the controller's fabric is left alone.
    const int fabricIndex = m_fabric->findData(int(flow.fabric));
    if (m_fabric->currentIndex() != fabricIndex)
        m_fabric->setCurrentIndex(fabricIndex);

    Disclosure::setOpen(m_advancedToggle, m_advanced, m_controller->showAdvanced());
    // As with the subject, equal text is left alone, so the cursor stays in place while the user
    // types in the middle of it.
    if (m_lettering->text() != flow.direction.lettering)
        m_lettering->setText(flow.direction.lettering);
    if (m_avoid->text() != flow.direction.avoid)
        m_avoid->setText(flow.direction.avoid);
    // No comparison is needed here: setChecked() reports nothing when the state stays the same,
    // and m_refreshing covers a real change.
    m_boldEdges->setChecked(flow.direction.boldEdges);
    m_connected->setChecked(flow.direction.connectedShapes);

    Disclosure::setOpen(m_briefToggle, m_brief, m_controller->showBrief());
    // The brief is put together only while it is shown. A closed one may hold an old text, which
    // the refresh that opens it replaces.
    if (m_controller->showBrief())
        m_brief->setText(flow.creationBrief());

    const std::optional<QString> message = flow.validationMessage();
    MessageInView::show(m_validation, m_validation, message);

    m_generate->setText(m_controller->generateTitle());
    m_generate->setEnabled(m_controller->canGenerate());
    // While the flow is busy the whole panel is disabled, including the generate button set just
    // above. Disabling can take the focus from the width field and so end its editing. As
    // m_refreshing is still raised, commitWidth() then returns without writing.
    setEnabled(!flow.busy);
    m_refreshing = false;

    syncStyleBrowser();
}
