/*
 * Builds the version bar, the canvas toolbar and the status bar as widgets that mirror a document
 * and send clicks back to it. Each constructor makes its widgets once, subscribes to the fields it
 * shows and calls refresh(), which reads the document again on each notice. Costly drawing and
 * counting are skipped when a remembered key or set of seen values still matches. A palette change
 * therefore has to get past those checks, which each changeEvent() sees to in its own way.
 */
#include "Workspace/WorkspaceStrips.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "Document/StitchDocument.h"
#include "Platform/UI/AccessibleNames.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/Segments.h"
#include "Platform/UI/Theme.h"
#include "Workspace/WorkspaceBars.h"
#include "SharedViews/WorkspaceSettings.h"

namespace {

// Starts from the widget's own font, so the family and other traits are kept and only size and
// weight differ.
QFont widgetFont(const QWidget* w, double pointSize, QFont::Weight weight = QFont::Normal)
{
    QFont f = w->font();
    f.setPointSizeF(pointSize);
    f.setWeight(weight);
    return f;
}

QLabel* iconLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The size has to be fixed before setSymbol() is first called, as the picture is drawn at the
    // label's size.
    label->setFixedSize(14, 14);
    return label;
}

void setSymbol(QLabel* label, const QString& symbol, const QColor& color)
{
    // Drawing the symbol and setting a new picture costs a repaint on every refresh: only a
    // different symbol or colour is drawn again.
    const QString key =
        symbol + u' ' + color.name(QColor::HexArgb) + u' ' + QString::number(label->devicePixelRatioF());
    // The key joins symbol, colour with alpha and pixel ratio, so a label moved to a denser screen
    // is drawn sharply at its next refresh. The label's size is not part of it: resizing alone
    // does not redraw.
    if (label->property("shownSymbol").toString() == key)
        return;
    label->setProperty("shownSymbol", key);
    label->setPixmap(IconRegistry::icon(symbol, color).pixmap(label->size(), label->devicePixelRatioF()));
}

void setSecondary(QWidget* w) { Theme::setTone(w, Theme::Tone::secondary); }

void drawDivider(QPainter& p, const QWidget* w, bool top)
{
    // A faint line in the text colour at 12% opacity, so that it suits light and dark palettes
    // alike.
    QColor divider = w->palette().color(QPalette::WindowText);
    divider.setAlphaF(0.12f);
    // One pixel high inside the widget: at y = 0 for the top, or at height - 1 for the bottom,
    // which is 33 in a bar 34 high.
    p.fillRect(QRect(0, top ? 0 : w->height() - 1, w->width(), 1), divider);
}

QPushButton* textButton(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(widgetFont(parent, 8.5));
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; color: palette(link); }"));
    return b;
}

} // namespace

// ---------------------------------------------------------------------------------------
VersionBarView::VersionBarView(StitchDocument* document, QWidget* parent)
    : QWidget(parent)
    , m_document(document)
{
    // Everything the bar can show is created here; refresh() only hides, shows and relabels it.
    // The order of the addWidget() calls is the order from left to right.
    setFixedHeight(34);
    QHBoxLayout* row = BoxLayouts::row(this, {14, 0, 14, 0}, 12);

    auto* mode = new QHBoxLayout;
    mode->setSpacing(5);
    m_modeIcon = iconLabel(this);
    m_modeText = new QLabel(this);
    m_modeText->setFont(widgetFont(this, 8.5, QFont::DemiBold));
    mode->addWidget(m_modeIcon);
    mode->addWidget(m_modeText);
    row->addLayout(mode);

    m_returnButton = textButton(QStringLiteral("Return to outlines"), this);
    connect(m_returnButton, &QPushButton::clicked, this, [this] {
        // Checked at the time of the click, as the bar can exist without a document.
        if (m_document)
            m_document->returnToOutlineEditing();
    });
    row->addWidget(m_returnButton);

    // Made without a text, because refresh() sets "Resume stitch edits" or the wording for earlier
    // edits, depending on whether they are stale.
    m_resumeButton = textButton(QString(), this);
    m_resumeButton->setToolTip(QStringLiteral("Opens the saved needle plan. Later outline changes are kept separately."));
    connect(m_resumeButton, &QPushButton::clicked, this, [this] {
        if (m_document)
            m_document->resumeStitchEditing();
    });
    row->addWidget(m_resumeButton);

    m_versionMenu = new QToolButton(this);
    m_versionMenu->setAutoRaise(true);
    m_versionMenu->setPopupMode(QToolButton::InstantPopup);
    m_versionMenu->setIcon(IconRegistry::icon(QStringLiteral("ellipsis.circle")));
    m_versionMenu->setFixedWidth(20);
    AccessibleNames::title(m_versionMenu, QStringLiteral("Stitch version actions"));
    // Hides the menu arrow, which would crowd the icon in a button only 20 pixels wide.
    m_versionMenu->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(m_versionMenu);
    menu->addAction(QStringLiteral("Create a new stitch version"), this, [this] {
        if (m_document)
            m_document->convertToStitchEditing();
    });
    m_versionMenu->setMenu(menu);
    row->addWidget(m_versionMenu);

    // Takes up the free width, so the warning, the recovery text and the versions button stay at
    // the right edge.
    row->addStretch(1);

    auto* stale = new QHBoxLayout;
    stale->setSpacing(4);
    m_staleIcon = iconLabel(this);
    // Replaces the 14 pixels set by iconLabel() before any symbol is drawn, since setSymbol()
    // would not notice a later change of size.
    m_staleIcon->setFixedSize(12, 12);
    m_staleText = new QLabel(QStringLiteral("Outlines changed since stitch version"), this);
    m_staleText->setFont(widgetFont(this, 8));
    Theme::setTone(m_staleText, Theme::Tone::orange);
    stale->addWidget(m_staleIcon);
    stale->addWidget(m_staleText);
    row->addLayout(stale);

    m_recovery = new QLabel(this);
    m_recovery->setFont(widgetFont(this, 8));
    m_recovery->setToolTip(QStringLiteral("Your open workspace is protected locally. Save updates the project file."));
    row->addWidget(m_recovery);

    m_versions = new QToolButton(this);
    m_versions->setAutoRaise(true);
    m_versions->setIcon(IconRegistry::icon(QStringLiteral("clock.arrow.circlepath")));
    AccessibleNames::title(m_versions, QStringLiteral("Project versions"));
    connect(m_versions, &QToolButton::clicked, this, [this] {
        if (m_document)
            m_document->setShowVersions(true);
    });
    row->addWidget(m_versions);

    if (document)
        document->onFieldsChanged(shownFields, this, [this] { refresh(); });
    // The subscription reports later changes, so the first state is read by hand. Without a
    // document this returns at once and the widgets stay as built.
    refresh();
}

void VersionBarView::refresh()
{
    StitchDocument* const doc = m_document;
    if (!doc)
        return;
    // A default QLocale is made each time, so a changed application locale takes effect at the
    // next refresh.
    const VersionBar::State s = VersionBar::state(*doc, QLocale());
    setSymbol(m_modeIcon, s.modeSymbol, palette().color(QPalette::WindowText));
    m_modeText->setText(s.modeTitle);
    m_returnButton->setVisible(s.returnToOutlines);
    m_resumeButton->setVisible(s.resumeTitle.has_value());
    // An absent title gives an empty text on a button that the line above has just hidden.
    m_resumeButton->setText(s.resumeTitle.value_or(QString()));
    m_versionMenu->setVisible(s.versionMenu);
    m_versionMenu->setEnabled(s.versionMenuEnabled);
    m_staleIcon->setVisible(s.staleWarning);
    m_staleText->setVisible(s.staleWarning);
    // The icon is drawn only while it is visible; setSymbol() makes repeated calls with the same
    // colour cheap.
    if (s.staleWarning)
        setSymbol(m_staleIcon, QStringLiteral("info.circle"), Theme::orange());
    m_recovery->setVisible(s.recoveryText.has_value());
    m_recovery->setText(s.recoveryText.value_or(QString()));
    // Applied at each refresh rather than once in the constructor, so that a palette change, which
    // ends up here, renews the dimmed colour.
    setSecondary(m_recovery);
}

void VersionBarView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Icons and dimmed texts are drawn in the palette's colours: redraw them for a new theme.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void VersionBarView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The tint is painted first, since the divider is translucent and has to lie on top of it.
    p.fillRect(rect(), Theme::accentTint(0.035f));
    drawDivider(p, this, false);
}

// ---------------------------------------------------------------------------------------
CanvasToolbarView::CanvasToolbarView(StitchDocument* document, QWidget* parent)
    : QWidget(parent)
    , m_document(document)
{
    setFixedHeight(49);
    QHBoxLayout* row = BoxLayouts::row(this, {12, 0, 12, 0}, 8);

    m_toolGroup = new QWidget(this);
    m_toolGroup->setObjectName(QStringLiteral("toolGroup"));
    QHBoxLayout* tools = BoxLayouts::row(m_toolGroup, 3, 1);
    for (const CanvasToolbar::Tool& tool : CanvasToolbar::tools()) {
        // The divider goes in front of the rectangle, which puts it after pan only as long as the
        // tool table keeps that order.
        if (tool.tool == EditorTool::rectangle) {
            tools->addSpacing(3);
            auto* divider = new QFrame(m_toolGroup);
            divider->setFrameShape(QFrame::VLine);
            divider->setFixedHeight(18);
            divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.35);"));
            tools->addWidget(divider);
            tools->addSpacing(3);
        }
        auto* button = new QToolButton(m_toolGroup);
        button->setFixedSize(26, 26);
        button->setIconSize(QSize(14, 14));
        button->setAutoRaise(true);
        button->setCheckable(true);
        AccessibleNames::title(button, CanvasToolbar::title(tool.tool), CanvasToolbar::helpText(tool.tool));
        // The button carries its tool and symbol as properties, and refresh() reads them back
        // instead of relying on the position in the list.
        button->setProperty("tool", int(tool.tool));
        button->setProperty("symbol", tool.symbol);
        const EditorTool value = tool.tool;
        connect(button, &QToolButton::clicked, this, [this, value] {
            if (m_document)
                m_document->setTool(value);
            // A click on the tool already in use unchecks its button, and setting the same tool
            // again need not raise a notice. Refreshing here checks it again.
            refresh();
        });
        tools->addWidget(button);
        m_toolButtons.append(button);
    }
    row->addWidget(m_toolGroup, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addSpacing(3);

    // The preview switch: one segment per canvas mode.
    auto* modes = new QWidget(this);
    modes->setFixedWidth(185);
    QHBoxLayout* modeRow = BoxLayouts::row(modes, 0, 0);
    auto* modeGroup = new QButtonGroup(modes);
    // Keeps exactly one segment checked after a click, so the click handler below needs no refresh
    // of its own.
    modeGroup->setExclusive(true);
    const QList<CanvasMode>& all = allCanvasModes();
    for (qsizetype i = 0; i < all.size(); ++i) {
        auto* segment = new QPushButton(rawValue(all[i]), modes);
        segment->setCheckable(true);
        Theme::makeSegment(segment);
        segment->setFont(widgetFont(this, 8.5));
        segment->setMinimumHeight(22);
        // Place in the row for the corner style: 0 first, 1 middle, 2 last. Four modes give 0, 1,
        // 1, 2; a lone mode would count as first.
        segment->setProperty("segment", i == 0 ? 0 : i == all.size() - 1 ? 2 : 1);
        modeGroup->addButton(segment);
        const CanvasMode mode = all[i];
        connect(segment, &QPushButton::clicked, this, [this, mode] {
            if (m_document)
                m_document->setMode(mode);
        });
        modeRow->addWidget(segment, 1);
        m_modeButtons.append(segment);
    }
    modes->setAccessibleName(QStringLiteral("Preview"));
    Segments::keyboardPicker(modeGroup);
    // Has to follow the loop, as it goes through m_modeButtons and reads the place stored on each
    // segment.
    styleSegments();
    row->addWidget(modes);

    m_display = new QToolButton(this);
    m_display->setAutoRaise(true);
    m_display->setPopupMode(QToolButton::InstantPopup);
    m_display->setIcon(IconRegistry::icon(QStringLiteral("eye")));
    m_display->setFixedWidth(30);
    AccessibleNames::title(m_display, QStringLiteral("Canvas display and snapping"));
    m_display->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    m_displayMenu = new QMenu(m_display);
    // The menu is filled each time it opens, so its ticks show the document's settings at that
    // moment and no notice has to keep them up to date.
    connect(m_displayMenu, &QMenu::aboutToShow, this, &CanvasToolbarView::buildDisplayMenu);
    m_display->setMenu(m_displayMenu);
    row->addWidget(m_display);

    if (document)
        document->onFieldsChanged(shownFields, this, [this] { refresh(); });
    refresh();
}

void CanvasToolbarView::buildDisplayMenu()
{
    // Emptied before the document is checked, so that without a document no old entries stay
    // behind.
    m_displayMenu->clear();
    if (!m_document)
        return;
    QPointer<StitchDocument> doc = m_document;
    // Adds one tick entry bound to a getter's value and a setter. The document is captured as a
    // guarded pointer, because the action lives on after this function and may be used when the
    // document is gone.
    const auto toggle = [this, doc](const QString& title, bool value, void (StitchDocument::*setter)(bool)) {
        QAction* action = m_displayMenu->addAction(title);
        action->setCheckable(true);
        // Set before the signal is connected; otherwise filling the menu would itself call the
        // setter for each entry that is on.
        action->setChecked(value);
        connect(action, &QAction::toggled, this, [doc, setter](bool on) {
            if (doc)
                (doc.data()->*setter)(on);
        });
    };
    toggle(QStringLiteral("Millimeter rulers"), doc->showRulers(), &StitchDocument::setShowRulers);
    toggle(QStringLiteral("Grid"), doc->showGrid(), &StitchDocument::setShowGrid);
    toggle(QStringLiteral("Snap to grid"), doc->snapToGrid(), &StitchDocument::setSnapToGrid);
    QMenu* interval = m_displayMenu->addMenu(QStringLiteral("Grid interval"));
    // An action group is exclusive by default, so picking one interval clears the others.
    auto* group = new QActionGroup(interval);
    for (const CanvasToolbar::GridChoice& choice : CanvasToolbar::gridChoices()) {
        QAction* action = interval->addAction(choice.label);
        action->setCheckable(true);
        // An exact comparison: a document whose spacing is none of the choices, such as 2 mm,
        // shows no tick at all.
        action->setChecked(doc->gridSpacing() == choice.spacingMM);
        group->addAction(action);
        const double spacing = choice.spacingMM;
        // Uses triggered rather than toggled, which would also fire for the interval being
        // switched off and set the spacing twice.
        connect(action, &QAction::triggered, this, [doc, spacing] {
            if (doc)
                doc->setGridSpacing(spacing);
        });
    }
    m_displayMenu->addSeparator();
    toggle(QStringLiteral("Hoop and safe margin"), doc->showHoop(), &StitchDocument::setShowHoop);
    toggle(QStringLiteral("Jump threads"), doc->showJumps(), &StitchDocument::setShowJumps);
    toggle(QStringLiteral("Needle points"), doc->showNeedlePoints(), &StitchDocument::setShowNeedlePoints);
    // Offered only when the document has an image, as there is nothing to show or hide otherwise.
    if (doc->imageData())
        toggle(QStringLiteral("Source artwork"), doc->showSource(), &StitchDocument::setShowSource);
}

void CanvasToolbarView::refresh()
{
    StitchDocument* const doc = m_document;
    if (!doc)
        return;
    const EditorTool current = doc->tool();
    for (QToolButton* button : std::as_const(m_toolButtons)) {
        const auto tool = EditorTool(button->property("tool").toInt());
        const bool selected = tool == current;
        button->setChecked(selected);
        // Stands before the early continue below: entering or leaving stitch form can enable or
        // disable a tool whose look stays the same.
        button->setEnabled(CanvasToolbar::isEnabled(tool, *doc));
        const QColor fill = Theme::accentTint(0.14f);
        const QString sheet = selected ? QStringLiteral("QToolButton { border: none; border-radius: 6px; background: %1; }")
                                             .arg(fill.name(QColor::HexArgb))
                                       : QStringLiteral("QToolButton { border: none; border-radius: 6px; }");
        // A new style sheet and icon repaint the button: set them only when its look changes.
        if (button->property("shownSheet").toString() == sheet)
            continue;
        // The sheet text stands for the whole look. It differs between selected and unselected and
        // contains the tint, and the icon is chosen by the same selection.
        button->setProperty("shownSheet", sheet);
        button->setIcon(selected ? IconRegistry::icon(button->property("symbol").toString(), Theme::accent())
                                 : IconRegistry::icon(button->property("symbol").toString()));
        button->setStyleSheet(sheet);
    }
    const QList<CanvasMode>& all = allCanvasModes();
    // Buttons were made in the order of the modes, so the index pairs them; the second bound keeps
    // the loop within the buttons that exist.
    for (qsizetype i = 0; i < all.size() && i < m_modeButtons.size(); ++i)
        m_modeButtons[i]->setChecked(all[i] == doc->mode());
}

void CanvasToolbarView::styleSegments()
{
    // Style sheets fix their colours when applied: set again for each theme.
    const QString text = palette().color(QPalette::WindowText).name();
    for (QPushButton* segment : std::as_const(m_modeButtons)) {
        // Only the outer corners of the row are rounded: left ones for place 0, right ones for
        // place 2, none in between.
        const int place = segment->property("segment").toInt();
        const QString corners = place == 0 ? QStringLiteral("border-top-left-radius: 5px; border-bottom-left-radius: 5px;")
            : place == 2                   ? QStringLiteral("border-top-right-radius: 5px; border-bottom-right-radius: 5px;")
                                           : QString();
        // The markers are filled in one call: %1 the corners, %2 the accent used for the checked
        // fill and border, %3 the text colour. The checked rule comes last and overrides the
        // background and colour of the first.
        segment->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid rgba(128,128,128,0.35); padding: 2px 6px; "
                                              "background: transparent; color: %3; %1 }"
                                              "QPushButton:checked { background: %2; color: white; border-color: %2; }")
                                   .arg(corners, Theme::accent().name(), text));
    }
}

void CanvasToolbarView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        styleSegments();
        // The icons take their colours from the new palette.
        for (QToolButton* button : std::as_const(m_toolButtons))
            button->setProperty("shownSheet", QVariant());
        // With the remembered sheets cleared above, this sets the icon and sheet of each tool
        // button again, even where the sheet text is the same.
        refresh();
    }
}

void CanvasToolbarView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath group;
    // The tool group is a direct child, so its geometry is already in this widget's coordinates.
    // The rounded ground is painted here, behind the transparent gaps between the buttons.
    group.addRoundedRect(QRectF(m_toolGroup->geometry()), 8, 8);
    p.fillPath(group, palette().color(QPalette::Base));
    drawDivider(p, this, false);
}

// ---------------------------------------------------------------------------------------
namespace {

// A small round light for the generation state. Its colour is a plain field, so whoever sets it
// must call update() for the change to be seen.
class StateDot : public QWidget {
public:
    explicit StateDot(QWidget* parent) : QWidget(parent) { setFixedSize(5, 5); }
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Without this the default pen would outline a dot only 5 pixels wide and cover much of
        // its colour.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(rect());
    }
};

} // namespace

// Lays out the dot, the state and the counts on the left, the size and the unit switch on the
// right. The labels start empty and get their texts from the refresh() at the end.
StatusBarView::StatusBarView(StitchDocument* document, QWidget* parent)
    : QWidget(parent)
    , m_document(document)
{
    setFixedHeight(29);
    QHBoxLayout* row = BoxLayouts::row(this, {18, 0, 18, 0}, 20);
    const auto label = [this] {
        auto* l = new QLabel(this);
        l->setFont(widgetFont(this, 8));
        return l;
    };
    auto* state = new QHBoxLayout;
    state->setSpacing(5);
    m_dot = new StateDot(this);
    m_generation = label();
    // Every edit turns the state to updating and its plan back to ready: a label as wide as
    // its widest text keeps the bar (and the window around it) from being laid out again for
    // each, and the counts beside it from shifting.
    {
        // Measured with the label's own font, which label() has already set; measuring earlier
        // would use the wrong size.
        const QFontMetrics metrics(m_generation->font());
        int widest = 0;
        for (StatusBar::Generation g :
             {StatusBar::Generation::needsAttention, StatusBar::Generation::updating, StatusBar::Generation::ready})
            widest = std::max(widest, metrics.horizontalAdvance(StatusBar::generationText(g)));
        // As tall as the bar, as the labels beside it are laid out.
        m_generation->setFixedSize(widest + 2, maximumHeight());
    }
    state->addWidget(m_dot);
    state->addWidget(m_generation);
    row->addLayout(state);
    m_stitches = label();
    m_trims = label();
    m_colors = label();
    row->addWidget(m_stitches);
    row->addWidget(m_trims);
    row->addWidget(m_colors);
    row->addStretch(1);
    m_size = label();
    // Replaces the font set by label(): with digits of equal width, the text shifts less while the
    // size changes.
    m_size->setFont(Labels::monospaced(8));
    row->addWidget(m_size);
    m_unit = new QPushButton(this);
    m_unit->setFont(widgetFont(this, 7, QFont::Bold));
    m_unit->setCursor(Qt::PointingHandCursor);
    m_unit->setStyleSheet(QStringLiteral(
        "QPushButton { border: none; border-radius: 4px; padding: 3px 6px; background: rgba(128,128,128,0.16); }"));
    // The unit belongs to the shared settings, not to the document. The click only flips the
    // setting, and the useInchesChanged connection below brings it back to this bar and any other.
    connect(m_unit, &QPushButton::clicked, this, [] {
        WorkspaceSettings& settings = WorkspaceSettings::shared();
        settings.setUseInches(!settings.useInches());
    });
    row->addWidget(m_unit);

    if (document)
        document->onFieldsChanged(shownFields, this, [this] { refresh(); });
    connect(&WorkspaceSettings::shared(), &WorkspaceSettings::useInchesChanged, this, &StatusBarView::refresh);
    refresh();
}

void StatusBarView::refresh()
{
    StitchDocument* const doc = m_document;
    if (!doc)
        return;
    // Counting and measuring walk the whole plan and every outline: only when they changed,
    // not on every playback tick.
    const bool inches = WorkspaceSettings::shared().useInches();
    const bool generating = doc->isGenerating();
    const bool failed = doc->generationError().has_value();
    // The thread colours are the plan's blocks in stitch form and the outlines' colours otherwise.
    const bool stitchForm = doc->rawStitches().has_value();
    // isSharedWith() compares the storage of the lists, not their contents, so the test takes the
    // same time for ten stitches or a million. It works because the copies kept below share that
    // storage: a later write makes the document's list detach, and the kept copy stops the old
    // address from being used again.
    if (m_built && m_seenStitches.isSharedWith(doc->stitches()) && m_seenShapes.isSharedWith(doc->shapes())
        && m_seenInches == inches && m_seenGenerating == generating && m_seenFailed == failed
        && m_seenStitchForm == stitchForm)
        return;
    // Tells the first pass from later ones. Empty lists can count as shared, so a new document
    // without content might otherwise match the initial values and leave the labels blank.
    m_built = true;
    m_seenStitchForm = stitchForm;
    m_seenStitches = doc->stitches();
    m_seenShapes = doc->shapes();
    m_seenInches = inches;
    m_seenGenerating = generating;
    m_seenFailed = failed;
    const StatusBar::State s = StatusBar::state(*doc, inches, QLocale());
    // The cast is unchecked and relies on the constructor having made m_dot a StateDot.
    auto* dot = static_cast<StateDot*>(m_dot);
    dot->color = s.generation == StatusBar::Generation::needsAttention ? Theme::red()
        : s.generation == StatusBar::Generation::updating                ? Theme::orange()
                                                                          : Theme::green();
    dot->update();
    m_generation->setText(s.generationText);
    m_stitches->setText(s.stitches);
    m_trims->setText(s.trims);
    m_colors->setText(s.colors);
    m_size->setText(s.size);
    m_unit->setText(s.unitTitle);
    // The face shows the unit alone; a screen reader says what the switch is.
    m_unit->setAccessibleName(s.unitName);
    // The unit button is left out, as it has its own style sheet and is meant to look like a
    // control.
    for (QLabel* l : {m_generation, m_stitches, m_trims, m_colors, m_size})
        setSecondary(l);
}

// Joins the texts in the order they appear, for example "Ready | 12,500 stitches | 3 trims | 2
// thread colors | 101.6 × 50.8 mm | MM".
QString StatusBarView::text() const
{
    return QStringList{m_generation->text(), m_stitches->text(), m_trims->text(), m_colors->text(), m_size->text(), m_unit->text()}
        .join(QStringLiteral(" | "));
}

void StatusBarView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The colours of the dot and labels are not among the seen values, so without this
        // refresh() would return early and keep the old theme's colours.
        m_built = false;
        refresh();
    }
}

void StatusBarView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Drawn along the top edge, unlike the other two strips, which draw theirs along the bottom.
    drawDivider(p, this, true);
}
