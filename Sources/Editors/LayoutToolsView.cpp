/*
 * Builds the panel's widgets once and afterwards updates them from a LayoutToolsController that it
 * creates and owns. A click or edit calls a controller action or setter, the controller emits
 * changed(), and refresh() copies texts, enabling, visibility and values back into the widgets.
 * The form values and enabling rules stay in the controller. The builders fill the members and
 * lists that refresh() and the lookup methods walk, so they must have run before the first
 * refresh(). Spin boxes are updated with their signals blocked, which keeps this loop from feeding
 * itself.
 */
#include "Editors/LayoutToolsView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "SharedViews/ValueField.h"
#include "Platform/UI/AccessibleNames.h"
#include "Platform/UI/FieldLists.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/Disclosure.h"
#include "Platform/UI/FaintPanel.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Theme.h"
#include "Platform/UI/Labels.h"

namespace {

QColor tertiary(const QPalette& palette) { return Theme::tertiaryText(palette); }

constexpr double captionPoints = 8.5;
constexpr double caption2Points = 7.5;

} // namespace

LayoutToolsView::LayoutToolsView(StitchDocument* document, QWidget* parent)
    : QWidget(parent)
    , m_controller(new LayoutToolsController(document, this))
{
    // The controller already exists here, made in the initialiser list, because the builders below
    // connect to it. As a child of the view it is deleted together with it.
    QVBoxLayout* column = BoxLayouts::column(this, 0, 14);
    const QColor secondary = Theme::secondaryText(palette());
    LayoutToolsController* c = m_controller;

    // 1. Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(7);
    auto* icon = new QLabel(this);
    // Rendered for the device pixel ratio at construction, so that 13 by 13 logical pixels stay
    // sharp on a scaled display.
    icon->setPixmap(IconRegistry::icon(QStringLiteral("square.grid.3x3"), secondary).pixmap(QSize(13, 13), devicePixelRatioF()));
    header->addWidget(icon);
    header->addWidget(Labels::label(QStringLiteral("Arrange & build"), this, Labels::sized(this->font(), 9.5, QFont::DemiBold)));
    header->addStretch(1);
    m_count = Labels::label(QString(), this, Labels::sized(this->font(), caption2Points), tertiary(palette()));
    header->addWidget(m_count);
    column->addLayout(header);

    // 2. Alignment.
    column->addWidget(buildAlignmentStrip());

    // Makes a captioned button and lists it in m_buttons, where button() looks it up. An empty
    // symbol leaves it without an icon, as for Combine and Separate.
    const auto textButton = [this](const QString& title, const QString& symbol, const QString& help) {
        auto* b = new QPushButton(title, this);
        if (!symbol.isEmpty())
            b->setIcon(IconRegistry::icon(symbol));
        b->setFont(Labels::sized(b->font(), captionPoints));
        b->setToolTip(help);
        // In a dialog, Enter presses an auto-default button, so confirming a number in a field
        // could otherwise set off a layout operation.
        b->setAutoDefault(false);
        m_buttons << b;
        return b;
    };
    // These buttons have no text, so the accessible name is what a screen reader announces. It is
    // also a second key for button().
    const auto iconButton = [this](const QString& symbol, const QString& help, const QString& accessible) {
        auto* b = new QToolButton(this);
        b->setIcon(IconRegistry::icon(symbol));
        b->setToolTip(help);
        b->setAccessibleName(accessible);
        b->setMinimumSize(28, 24);
        m_buttons << b;
        return b;
    };

    // 3. Spacing.
    auto* spacing = new QHBoxLayout;
    spacing->setSpacing(8);
    QPushButton* spaceX = textButton(QStringLiteral("Space X"), QStringLiteral("distribute.horizontal.center"),
                                     QStringLiteral("Make horizontal edge gaps equal"));
    QPushButton* spaceY = textButton(QStringLiteral("Space Y"), QStringLiteral("distribute.vertical.center"),
                                     QStringLiteral("Make vertical edge gaps equal"));
    // The controller is the context object, so the connection ends with it and the captured
    // pointer is not used afterwards.
    connect(spaceX, &QPushButton::clicked, c, [c] { c->distribute(LayoutAxis::horizontal); });
    connect(spaceY, &QPushButton::clicked, c, [c] { c->distribute(LayoutAxis::vertical); });
    // Grouped by the rule that enables them: spacing needs three editable objects, since two have
    // a single gap between them and nothing to make equal.
    m_spacingButtons = {spaceX, spaceY};
    spacing->addWidget(spaceX);
    spacing->addWidget(spaceY);
    column->addLayout(spacing);

    // 4. Mirror and rotate.
    auto* turns = new QHBoxLayout;
    turns->setSpacing(8);
    QToolButton* mirrorH = iconButton(QStringLiteral("arrow.left.and.right.righttriangle.left.righttriangle.right"),
                                      QStringLiteral("Mirror horizontally"), QStringLiteral("Mirror horizontally"));
    QToolButton* mirrorV = iconButton(QStringLiteral("arrow.up.and.down.righttriangle.up.righttriangle.down"),
                                      QStringLiteral("Mirror vertically"), QStringLiteral("Mirror vertically"));
    QToolButton* left = iconButton(QStringLiteral("rotate.left"), QStringLiteral("Rotate selection 90° left"),
                                   QStringLiteral("Rotate 90 degrees left"));
    QToolButton* right = iconButton(QStringLiteral("rotate.right"), QStringLiteral("Rotate selection 90° right"),
                                    QStringLiteral("Rotate 90 degrees right"));
    connect(mirrorH, &QToolButton::clicked, c, [c] { c->mirror(true); });
    connect(mirrorV, &QToolButton::clicked, c, [c] { c->mirror(false); });
    // Left is the negative angle and right the positive one, and the tooltips rely on these signs.
    connect(left, &QToolButton::clicked, c, [c] { c->rotate(-90); });
    connect(right, &QToolButton::clicked, c, [c] { c->rotate(90); });
    m_turnButtons = {mirrorH, mirrorV, left, right};
    for (QToolButton* b : {mirrorH, mirrorV, left, right})
        turns->addWidget(b);
    turns->addStretch(1);
    column->addLayout(turns);

    // 5. Combine and separate.
    auto* combine = new QHBoxLayout;
    combine->setSpacing(8);
    m_combine = textButton(QStringLiteral("Combine"), QString(),
                           QStringLiteral("Combine same-color objects into one compound contour. Overlaps become cutouts; first "
                                          "object's stitch settings are retained."));
    m_separate = textButton(QStringLiteral("Separate"), QString(), QStringLiteral("Separate disconnected islands while preserving their holes"));
    // clicked carries a checked flag; the slot takes no argument, so Qt drops it.
    connect(m_combine, &QPushButton::clicked, c, &LayoutToolsController::combine);
    connect(m_separate, &QPushButton::clicked, c, &LayoutToolsController::separate);
    combine->addWidget(m_combine);
    combine->addWidget(m_separate);
    combine->addStretch(1);
    column->addLayout(combine);

    // 6. Centre the design.
    m_center = textButton(QStringLiteral("Center design on origin"), QStringLiteral("scope"), QString());
    connect(m_center, &QPushButton::clicked, c, &LayoutToolsController::centerDesign);
    column->addWidget(m_center, 0, Qt::AlignLeft);

    // 7. The note on objects the arrange actions leave alone.
    m_note = Labels::label(QStringLiteral("Hidden and locked objects stay in place."), this, Labels::sized(this->font(), caption2Points), secondary);
    m_note->setWordWrap(true);
    column->addWidget(m_note);

    // 8 and 9. The collapsible sections.
    column->addWidget(buildRepeatSection());
    column->addWidget(buildShapeSection());

    // Connected after the last widget exists, because refresh() dereferences them. Any changed()
    // from the controller's constructor came before this connection, so the first fill is called
    // directly.
    connect(m_controller, &LayoutToolsController::changed, this, &LayoutToolsView::refresh);
    refresh();
}

QWidget* LayoutToolsView::buildAlignmentStrip()
{
    // The rounded, faintly filled band behind the alignment buttons.
    auto* band = new FaintPanel(8, QColor(), this);
    QHBoxLayout* row = BoxLayouts::row(band, 4, 4);
    // One row describes one button, in the order shown from left to right. The title doubles as
    // tooltip and accessible name, so it is also the name button() finds it by.
    struct Item {
        LayoutAlignment alignment;
        const char* title;
        const char* symbol;
    };
    const Item items[] = {
        {LayoutAlignment::left, "Align left", "align.horizontal.left"},
        {LayoutAlignment::horizontalCenter, "Center horizontally", "align.horizontal.center"},
        {LayoutAlignment::right, "Align right", "align.horizontal.right"},
        {LayoutAlignment::top, "Align top", "align.vertical.top"},
        {LayoutAlignment::verticalCenter, "Center vertically", "align.vertical.center"},
        {LayoutAlignment::bottom, "Align bottom", "align.vertical.bottom"},
    };
    for (const Item& item : items) {
        auto* b = new QToolButton(band);
        b->setIcon(IconRegistry::icon(QString::fromUtf8(item.symbol)));
        b->setToolTip(QString::fromUtf8(item.title));
        b->setAccessibleName(QString::fromUtf8(item.title));
        b->setAutoRaise(true);
        // The expanding width, with the equal stretch of 1 given below, divides the band evenly
        // among the six buttons.
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setMinimumHeight(23);
        // Copied out so that the lambda holds the value itself; the items array is local and gone
        // by the time a click arrives.
        const LayoutAlignment alignment = item.alignment;
        connect(b, &QToolButton::clicked, m_controller, [c = m_controller, alignment] { c->align(alignment); });
        row->addWidget(b, 1);
        // Listed twice: m_alignButtons lets refresh() enable the strip as a group, while m_buttons
        // serves the lookup by name.
        m_alignButtons << b;
        m_buttons << b;
    }
    return band;
}

QToolButton* LayoutToolsView::sectionToggle(const QString& title)
{
    auto* toggle = new QToolButton(this);
    toggle->setText(title);
    // Checkable, so that toggled can hand the open state straight to the controller's setter as
    // its bool argument.
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setFont(Labels::sized(toggle->font(), captionPoints, QFont::Medium));
    toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    toggle->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; text-align: left; }"));
    return toggle;
}

// Makes a toggle above a content widget and hands both back through the references; the return
// value is the layout to fill. The section holding the two is not returned. Callers reach it as
// content->parentWidget(), which depends on content being created as a child of section.
QVBoxLayout* LayoutToolsView::collapsibleSection(const QString& title, void (LayoutToolsController::*setExpanded)(bool), QToolButton*& toggle,
                                                 QWidget*& content)
{
    auto* section = new QWidget(this);
    QVBoxLayout* layout = BoxLayouts::column(section, 0, 0);
    toggle = sectionToggle(title);
    // The click does not open the content by itself. The setter stores the state and emits
    // changed(), and refresh() then applies it, so the controller's flag decides what is open.
    connect(toggle, &QToolButton::toggled, m_controller, setExpanded);
    layout->addWidget(toggle);

    content = new QWidget(section);
    // The top margin of 9 belongs to the content and not to the spacing of the section, so it goes
    // away when the content is hidden.
    QVBoxLayout* inner = BoxLayouts::column(content, {0, 9, 0, 0}, 10);
    layout->addWidget(content);
    return inner;
}

// The field is given functions and not a number, so the controller stays the owner of the value.
// The title is both the caption and the tag valueField() searches for, so two fields should not
// share one. Listing the field in m_fields is what makes refresh() reach it.
ValueField* LayoutToolsView::addField(const QString& title, std::function<double()> get, std::function<void(double)> set, QWidget* parent)
{
    auto* field = new ValueField(title, std::move(get), std::move(set), QStringLiteral("mm"), parent);
    FieldLists::tag(field, title);
    m_fields << field;
    return field;
}

QWidget* LayoutToolsView::buildRepeatSection()
{
    LayoutToolsController* c = m_controller;
    QVBoxLayout* content = collapsibleSection(QStringLiteral("Repeat grid"), &LayoutToolsController::setRepeatsExpanded, m_repeatToggle,
                                              m_repeatContent);
    auto* steppers = new QHBoxLayout;
    const auto stepper = [this](const QString& title, int low, int high) {
        auto* s = new QSpinBox(m_repeatContent);
        s->setPrefix(title + u' ');
        AccessibleNames::describe(s, title);
        // The limits passed in are the ones the controller clamps to, so a number the box accepts
        // is stored unchanged.
        s->setRange(low, high);
        s->setSingleStep(1);
        s->setFont(Labels::sized(s->font(), captionPoints));
        // The C locale keeps the digits the same whatever the system language is.
        s->setLocale(QLocale::c());
        return s;
    };
    m_columns = stepper(QStringLiteral("Columns"), 1, LayoutToolsController::maximumGridCells);
    m_rows = stepper(QStringLiteral("Rows"), 1, LayoutToolsController::maximumGridCells);
    // An edit runs through setColumns() and changed() into refresh(), so the button title and the
    // object limit follow while the box is being changed.
    connect(m_columns, &QSpinBox::valueChanged, c, &LayoutToolsController::setColumns);
    connect(m_rows, &QSpinBox::valueChanged, c, &LayoutToolsController::setRows);
    steppers->addWidget(m_columns);
    steppers->addWidget(m_rows);
    content->addLayout(steppers);

    auto* gaps = new QHBoxLayout;
    gaps->setSpacing(8);
    gaps->addWidget(addField(QStringLiteral("Horizontal gap"), [c] { return c->gapX(); }, [c](double v) { c->setGapX(v); }, m_repeatContent));
    gaps->addWidget(addField(QStringLiteral("Vertical gap"), [c] { return c->gapY(); }, [c](double v) { c->setGapY(v); }, m_repeatContent));
    content->addLayout(gaps);

    // Created without text: the title depends on columns and rows, so refresh() sets it.
    m_repeat = new QPushButton(m_repeatContent);
    m_repeat->setFont(Labels::sized(m_repeat->font(), captionPoints));
    m_repeat->setAutoDefault(false);
    connect(m_repeat, &QPushButton::clicked, c, &LayoutToolsController::repeat);
    content->addWidget(m_repeat, 0, Qt::AlignLeft);
    QLabel* note = Labels::label(QStringLiteral("Repeats the whole selection as a group. Maximum 1,000 resulting objects."), m_repeatContent, Labels::sized(m_repeatContent->font(), caption2Points), Theme::secondaryText(palette()));
    note->setWordWrap(true);
    content->addWidget(note);
    // The caller places the whole section, toggle included, so the parent of the content is
    // returned and not the content itself.
    return m_repeatContent->parentWidget();
}

QWidget* LayoutToolsView::buildShapeSection()
{
    LayoutToolsController* c = m_controller;
    QVBoxLayout* content = collapsibleSection(QStringLiteral("Build a shape"), &LayoutToolsController::setPrimitiveExpanded, m_buildToggle,
                                              m_buildContent);
    m_primitive = new QComboBox(m_buildContent);
    AccessibleNames::describe(m_primitive, QStringLiteral("Shape"));
    // The enum value travels as item data, so the order of the list need not match the numeric
    // values of the enum.
    for (ShapePrimitive p : allShapePrimitives())
        m_primitive->addItem(rawValue(p), int(p));
    // activated is emitted when the user picks an item and not for setCurrentIndex(), so the write
    // in refresh() does not come back through here.
    connect(m_primitive, &QComboBox::activated, c,
            [c, picker = m_primitive](int index) { c->setPrimitive(ShapePrimitive(picker->itemData(index).toInt())); });
    content->addWidget(m_primitive);

    auto* size = new QHBoxLayout;
    size->setSpacing(8);
    size->addWidget(addField(QStringLiteral("Width"), [c] { return c->width(); }, [c](double v) { c->setWidth(v); }, m_buildContent));
    size->addWidget(addField(QStringLiteral("Height"), [c] { return c->height(); }, [c](double v) { c->setHeight(v); }, m_buildContent));
    content->addLayout(size);
    // This field and the next are kept as members because refresh() shows or hides them by the
    // kind of shape. Hiding leaves the stored number alone, so it is there again when the kind is
    // switched back.
    m_radiusField = addField(QStringLiteral("Corner radius"), [c] { return c->radius(); }, [c](double v) { c->setRadius(v); }, m_buildContent);
    content->addWidget(m_radiusField);
    m_thicknessField = addField(QStringLiteral("Border width"), [c] { return c->thickness(); }, [c](double v) { c->setThickness(v); },
                                m_buildContent);
    content->addWidget(m_thicknessField);
    m_sides = new QSpinBox(m_buildContent);
    m_sides->setSuffix(QStringLiteral(" sides"));
    AccessibleNames::describe(m_sides, QStringLiteral("Sides"));
    m_sides->setRange(LayoutToolsController::minimumSides, LayoutToolsController::maximumSides);
    m_sides->setFont(Labels::sized(m_sides->font(), captionPoints));
    m_sides->setLocale(QLocale::c());
    connect(m_sides, &QSpinBox::valueChanged, c, &LayoutToolsController::setSides);
    content->addWidget(m_sides, 0, Qt::AlignLeft);

    m_add = new QPushButton(m_buildContent);
    m_add->setIcon(IconRegistry::icon(QStringLiteral("plus")));
    m_add->setFont(Labels::sized(m_add->font(), captionPoints));
    m_add->setAutoDefault(false);
    connect(m_add, &QPushButton::clicked, c, &LayoutToolsController::addShape);
    content->addWidget(m_add, 0, Qt::AlignLeft);
    return m_buildContent->parentWidget();
}

// Returns the first match in build order, or null when there is none. Tooltip, accessible name and
// caption all count, so the left turn is found as "Rotate selection 90° left" and as "Rotate 90
// degrees left". The repeat and add buttons and the section toggles are not in m_buttons and so
// are not found.
QAbstractButton* LayoutToolsView::button(const QString& name) const
{
    for (QAbstractButton* b : m_buttons)
        if (b->toolTip() == name || b->accessibleName() == name || b->text() == name)
            return b;
    return nullptr;
}

ValueField* LayoutToolsView::valueField(const QString& title) const
{
    return FieldLists::find<ValueField>(m_fields, title);
}

// Rewrites the whole panel whatever has changed, so no caller needs to say what did. It runs on
// every changed(), also in the middle of an edit, and must therefore not trigger controller
// setters itself.
void LayoutToolsView::refresh()
{
    const LayoutToolsController* c = m_controller;
    m_count->setText(c->selectionCountText());
    m_count->setVisible(!m_count->text().isEmpty());
    for (QAbstractButton* b : std::as_const(m_alignButtons))
        b->setEnabled(c->canAlign());
    for (QAbstractButton* b : std::as_const(m_spacingButtons))
        b->setEnabled(c->canDistribute());
    for (QAbstractButton* b : std::as_const(m_turnButtons))
        b->setEnabled(c->canMirrorOrRotate());
    m_combine->setEnabled(c->canCombine());
    m_separate->setEnabled(c->canSeparate());
    m_center->setEnabled(c->canCenterDesign());
    m_note->setVisible(c->showsStayInPlaceNote());

    Disclosure::setOpen(m_repeatToggle, m_repeatContent, c->repeatsExpanded());
    {
        // Without the blockers a differing value would emit valueChanged, call the setter and
        // start a nested refresh() before this one is done. The scope ends right after the writes,
        // so that edits by the user are heard again.
        const QSignalBlocker columns(m_columns);
        const QSignalBlocker rows(m_rows);
        m_columns->setValue(c->columns());
        m_rows->setValue(c->rows());
    }
    m_repeat->setText(c->repeatButtonTitle());
    m_repeat->setEnabled(c->canRepeat());

    m_buildToggle->setEnabled(c->canBuild());
    // Disabling the content disables its children too. The expanded flag is left alone, so an open
    // section stays open but greyed out while the design has raw stitches.
    m_buildContent->setEnabled(c->canBuild());
    Disclosure::setOpen(m_buildToggle, m_buildContent, c->primitiveExpanded());
    {
        const QSignalBlocker blocker(m_primitive);
        // Looks the item up by its enum value, the counterpart of the item data stored in
        // buildShapeSection().
        m_primitive->setCurrentIndex(m_primitive->findData(int(c->primitive())));
    }
    // A rectangle shows the corner radius, a frame shows radius and border width, and a polygon
    // shows the number of sides; other kinds show none of the three.
    m_radiusField->setVisible(c->showsCornerRadius());
    m_thicknessField->setVisible(c->showsBorderWidth());
    m_sides->setVisible(c->showsSides());
    {
        const QSignalBlocker blocker(m_sides);
        m_sides->setValue(c->sides());
    }
    m_add->setText(c->addButtonTitle());
    // Qt keeps a child disabled while its parent is, so a positive width and height cannot enable
    // this button when the content was switched off above.
    m_add->setEnabled(c->canAddShape());
    // The fields read their numbers through the getters from addField(), so they are told that
    // these may differ instead of being handed values.
    FieldLists::boundValuesMayHaveChanged(m_fields);
}
