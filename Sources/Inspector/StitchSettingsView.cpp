/*
 * Builds the stitch and trace controls once, in the constructor, and afterwards only updates what
 * they show. A user's change goes through a lambda to the controller, which writes to the
 * document; a change of one of the shown document fields then calls refresh(), which reads the
 * values back. Pickers, buttons and labels are updated by the functions in m_refreshers, number
 * fields through m_fields. Which blocks and rows exist is settled by the selection, its stitch
 * type and the image at construction, so another stitch type needs a new view.
 */
#include "Inspector/StitchSettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Document/StitchDocument.h"
#include "Editors/SatinColumnEditor.h"
#include "SharedViews/ValueField.h"
#include "Inspector/BoundControls.h"
#include "Platform/UI/AccessibleNames.h"
#include "Platform/UI/FieldLists.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/PushButtons.h"
#include "Platform/UI/Theme.h"

namespace {

// Plain text keeps Qt from reading a character such as < in a note as markup, and wrapping lets a
// long note fit a narrow column.
QLabel* settingsNote(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(Labels::sized(l->font(), 8));
    Theme::setTone(l, Theme::Tone::secondary);
    return l;
}

// A titled picker row; `items` pairs a stored value with its title.
QComboBox* picker(const QString& title, const QList<std::pair<std::int64_t, QString>>& items, QWidget* parent, QVBoxLayout* into)
{
    auto* row = new QHBoxLayout;
    auto* caption = new QLabel(title, parent);
    caption->setFont(Labels::sized(caption->font(), 8.5));
    // Where the column is too narrow for the caption and the longest choice side by side, the
    // caption takes a second line: the choice is never cut.
    caption->setWordWrap(true);
    row->addWidget(caption);
    auto* combo = new QComboBox(parent);
    AccessibleNames::caption(caption, combo);
    combo->setFont(Labels::sized(combo->font(), 8.5));
    // Values are stored as qlonglong, the same type showValue searches for.
    for (const auto& [value, text] : items)
        combo->addItem(text, qlonglong(value));
    // As wide as its longest choice at least (the choices are short: they fit the narrowest
    // column beside a caption of one word), and any room the caption leaves.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(combo, 1);
    into->addLayout(row);
    return combo;
}

// Selects the entry holding this value without emitting signals. A value that is not among the
// entries makes findData return -1, which leaves the picker blank: a stored resolution of 1000
// shows no choice instead of a wrong one.
void showValue(QComboBox* combo, std::int64_t value)
{
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(combo->findData(qlonglong(value)));
}

} // namespace

// The controller is a child of the view. The control lambdas can therefore hold it as a plain
// pointer, as the controls are children of the same view.
StitchSettingsView::StitchSettingsView(StitchDocument* document, VantorStore* store, QWidget* parent)
    : QWidget(parent)
    , m_document(document)
    , m_controller(new StitchSettingsController(document, store, this))
{
    QVBoxLayout* layout = BoxLayouts::column(this, 0, 14);
    // This check is also the precondition of engineeringBlock, which dereferences the selected
    // shape without testing it.
    if (m_controller->selectedShape())
        layout->addWidget(engineeringBlock());
    // Trace settings have no use without an image to trace, so a design without one gets no such
    // block.
    if (m_document && m_document->imageData())
        layout->addWidget(refinementBlock());
    if (m_document)
        m_document->onFieldsChanged(shownFields, this, [this] { refresh(); });
    // The controller has already stored its copy of the shape when this runs. The editor's closing
    // callback holds a QPointer, because the view and its controller may be gone by the time it is
    // called; otherwise it drops the copy.
    connect(m_controller, &StitchSettingsController::satinEditorRequested, this, [this, c = QPointer(m_controller)] {
        if (m_document && c->satinEditorShape())
            SatinColumnEditor::present(m_document, *c->satinEditorShape(), this, [c] { if (c) c->satinEditorClosed(); });
    });
    // Several controls are created without text or a current value, so this first pass is what
    // fills them.
    refresh();
}

ValueField* StitchSettingsView::valueField(const QString& title) const
{
    return FieldLists::find<ValueField>(m_fields, title);
}

// Safe to call at any time after construction: showValue blocks the pickers' signals, and their
// handlers listen to activated, which Qt emits only for a user's choice. Number fields are told
// last that the values behind them may have changed.
void StitchSettingsView::refresh()
{
    for (const auto& r : m_refreshers)
        r();
    FieldLists::boundValuesMayHaveChanged(m_fields);
}

// Builds the controls for the selected shape, which must exist. Each control gets a way to write
// and, where its state can change, a refresher that reads it back from the controller.
QWidget* StitchSettingsView::engineeringBlock()
{
    StitchSettingsController* c = m_controller;
    // This copy only decides which rows to build. The lambdas below ask the controller each time
    // instead, since a captured shape would keep showing old values.
    const EmbroideryShape shape = *c->selectedShape();
    const StitchSettingsController::Rows rows = StitchSettingsController::rows(shape.stitchType);

    auto* block = new QWidget(this);
    QVBoxLayout* outer = BoxLayouts::column(block, 0, 14);
    outer->addWidget(Labels::hairline(block));
    auto* heading = new QHBoxLayout;
    heading->setSpacing(7);
    auto* icon = new QLabel(block);
    Theme::setSymbol(icon, QStringLiteral("slider.horizontal.3"), 13, Theme::Tone::secondary);
    heading->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("Stitch engineering"), block);
    title->setFont(Labels::sized(title->font(), 9.5, QFont::DemiBold));
    heading->addWidget(title);
    heading->addStretch(1);
    outer->addLayout(heading);

    auto* controls = new QWidget(block);
    QVBoxLayout* col = BoxLayouts::column(controls, 0, 12);
    outer->addWidget(controls);
    // Disabling the container disables every control in it, so a locked shape needs no handling
    // per control. The heading lies outside and keeps its normal look.
    m_refreshers << [c, controls] { controls->setEnabled(c->controlsEnabled()); };

    // 1. Fabric presets.
    auto* presets = new QToolButton(controls);
    presets->setText(QStringLiteral("Apply fabric preset"));
    presets->setIcon(IconRegistry::icon(QStringLiteral("tshirt")));
    presets->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    presets->setPopupMode(QToolButton::InstantPopup);
    presets->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    PushButtons::flatMenuButton(presets);
    // The button is made the menu's parent because setMenu does not take ownership.
    auto* menu = new QMenu(presets);
    // The raw value of a preset serves as its menu title. Each action captures its own preset by
    // value, as the loop variable is gone when the action is triggered.
    for (FabricPreset preset : allFabricPresets())
        connect(menu->addAction(rawValue(preset)), &QAction::triggered, c, [c, preset] { c->applyPreset(preset); });
    presets->setMenu(menu);
    col->addWidget(presets);

    // 2. Starting profile.
    auto* profile = new QWidget(controls);
    QVBoxLayout* profileCol = BoxLayouts::column(profile, 0, 4);
    auto* profileName = new QLabel(profile);
    profileName->setTextFormat(Qt::PlainText);
    profileName->setFont(Labels::sized(profileName->font(), 8.5, QFont::Medium));
    QLabel* profileNote = settingsNote(QString(), profile);
    profileCol->addWidget(profileName);
    profileCol->addWidget(profileNote);
    profileCol->addWidget(settingsNote(QStringLiteral("40-weight thread starting point · edits may override this profile · test on your fabric."), profile));
    col->addWidget(profile);
    // Hiding the outer widget also hides the fixed note about thread and fabric. The two labels
    // keep their last text while hidden and are set again before they matter.
    m_refreshers << [c, profile, profileName, profileNote] {
        const std::optional<FabricPreset> preset = StitchSettingsController::startingProfile(c->settings());
        profile->setVisible(preset.has_value());
        if (preset) {
            profileName->setText(QStringLiteral("Starting profile: ") + rawValue(*preset));
            profileNote->setText(StitchSettingsController::presetNote(*preset));
        }
    };

    // 3, 4. Numeric fields.
    const auto addField = [&](const QString& name, std::function<double()> get, std::function<void(double)> set) {
        auto* field = new ValueField(name, std::move(get), std::move(set), QStringLiteral("mm"), controls);
        // Ties typing that is not yet committed to the selection it was meant for, so that it is
        // not taken for a value of the next shape.
        field->setTarget([c] { return QVariant(c->fieldTarget()); });
        // The name is the caption and also the key by which valueField finds the field, so
        // changing it affects both.
        FieldLists::tag(field, name);
        col->addWidget(field);
        m_fields << field;
    };
    // The setter may store something other than what was typed, for example 7.0 for 9, so the
    // field reads its value back from the settings.
    addField(QStringLiteral("Maximum stitch"), [c] { return c->settings().maxStitchLength; },
             [c](double v) { c->setMaxStitchLength(v); });
    addField(QStringLiteral("Pull compensation · each edge"), [c] { return c->settings().pullCompensation; },
             [c](double v) { c->setPullCompensation(v); });

    if (rows.satin) {
        QComboBox* mode = picker(QStringLiteral("Automatic direction"),
                                 {{0, StitchSettingsController::satinModeTitle(StitchSettings::SatinMode::fixed)},
                                  {1, StitchSettingsController::satinModeTitle(StitchSettings::SatinMode::adaptive)}},
                                 controls, col);
        // The index is cast straight to the mode, and showValue looks up the mode's integer. Both
        // work only while the entries are listed in the order of the enumerators, with values
        // equal to their positions.
        connect(mode, &QComboBox::activated, c, [c](int index) { c->setSatinMode(StitchSettings::SatinMode(index)); });
        // Enabling the picker here cannot undo the lock: Qt keeps a child disabled while its
        // parent is disabled.
        m_refreshers << [c, mode] {
            showValue(mode, int(c->shownSatinMode()));
            mode->setEnabled(c->satinModeEnabled());
        };
        col->addWidget(settingsNote(QStringLiteral("Adaptive mode follows safe curved rails where possible and searches stitch directions for branches. Explicit columns take priority."), controls));
        // Created without text, because the title depends on whether the shape already has
        // columns; the refresher below sets it.
        auto* columns = new QPushButton(IconRegistry::icon(QStringLiteral("point.topleft.down.to.point.bottomright.curvepath")), QString(), controls);
        columns->setFont(Labels::sized(columns->font(), 8.5));
        col->addWidget(columns, 0, Qt::AlignLeft);
        connect(columns, &QPushButton::clicked, c, &StitchSettingsController::openSatinEditor);
        QLabel* columnsNote = settingsNote(QString(), controls);
        col->addWidget(columnsNote);
        // Title, enabled state and note depend on the selection and on its columns, so they are
        // updated together.
        m_refreshers << [c, columns, columnsNote] {
            columns->setText(c->satinColumnsButtonTitle());
            columns->setEnabled(c->satinColumnsButtonEnabled());
            columnsNote->setText(c->satinColumnsNote());
        };
    }
    if (rows.running) {
        QComboBox* passes = picker(QStringLiteral("Running passes"),
                                   {{1, QStringLiteral("Single")}, {2, QStringLiteral("Double")}, {3, QStringLiteral("Triple")}}, controls, col);
        // The passes start at 1 while the positions start at 0, so the value has to come from the
        // entry's data: position 2 stands for three passes.
        connect(passes, &QComboBox::activated, c, [c, passes](int index) { c->setRunningPasses(passes->itemData(index).toLongLong()); });
        m_refreshers << [c, passes] { showValue(passes, c->settings().runningPasses); };
    }
    if (rows.fillLike) {
        QList<std::pair<std::int64_t, QString>> styles;
        // The loop covers the values 0 to 3, one for each style. A new style needs a higher bound
        // here as well as a title in underlayTitle, or it could not be chosen and a shape using it
        // would show a blank picker.
        for (int i = 0; i < 4; ++i)
            styles.append({i, StitchSettingsController::underlayTitle(StitchSettings::UnderlayStyle(i))});
        QComboBox* foundation = picker(QStringLiteral("Foundation"), styles, controls, col);
        // Position and enumerator value are equal because the loop above adds the styles in order
        // from 0. Sorting or skipping entries would store the wrong style.
        connect(foundation, &QComboBox::activated, c, [c](int index) { c->setFoundation(StitchSettings::UnderlayStyle(index)); });
        // Reads shownFoundation and not the stored style, so a shape whose underlay flag is off
        // shows no foundation.
        m_refreshers << [c, foundation] { showValue(foundation, int(c->shownFoundation())); };
        QList<std::pair<std::int64_t, QString>> patterns;
        // Same scheme as the foundation: three patterns from 0 upwards, with the position doubling
        // as the value.
        for (int i = 0; i < 3; ++i)
            patterns.append({i, StitchSettingsController::fillPatternTitle(StitchSettings::FillPattern(i))});
        QComboBox* pattern = picker(QStringLiteral("Fill pattern"), patterns, controls, col);
        connect(pattern, &QComboBox::activated, c, [c](int index) { c->setFillPattern(StitchSettings::FillPattern(index)); });
        m_refreshers << [c, pattern] { showValue(pattern, int(c->settings().fillPattern)); };
    }

    // The getter is passed together with m_refreshers, so the box follows the settings like the
    // controls above.
    col->addWidget(BoundControls::checkBox(
        QStringLiteral("Tie stitches at starts and ends"), controls, c, [c](bool on) { c->setTieInOut(on); },
        [c] { return c->settings().tieInOut; }, m_refreshers));
    col->addWidget(settingsNote(QStringLiteral("Compensation expands sewn edges. Check the stitch bounds and test on your fabric after applying a preset."), controls));
    return block;
}

// Builds the controls for the document's trace options. Unlike the engineering block it needs no
// selected shape and is not disabled by a locked one.
QWidget* StitchSettingsView::refinementBlock()
{
    StitchSettingsController* c = m_controller;
    auto* block = new QWidget(this);
    QVBoxLayout* outer = BoxLayouts::column(block, 0, 10);
    outer->addWidget(Labels::hairline(block));
    auto* disclosure = new QToolButton(block);
    disclosure->setText(QStringLiteral("Trace refinement"));
    disclosure->setCheckable(true);
    // The open state lives in the controller, not in the document. As each view creates its own
    // controller, a new view starts with the section open.
    disclosure->setChecked(c->showDetails());
    disclosure->setAutoRaise(true);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setArrowType(c->showDetails() ? Qt::DownArrow : Qt::RightArrow);
    disclosure->setFont(Labels::sized(disclosure->font(), 9.5, QFont::DemiBold));
    outer->addWidget(disclosure);

    auto* content = new QWidget(block);
    QVBoxLayout* col = BoxLayouts::column(content, 0, 12);
    outer->addWidget(content);
    content->setVisible(c->showDetails());
    // Stored state, visibility and arrow change together, so the arrow always matches what is
    // shown after a click.
    connect(disclosure, &QToolButton::toggled, this, [c, content, disclosure](bool open) {
        c->setShowDetails(open);
        content->setVisible(open);
        disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });

    QComboBox* resolution = picker(QStringLiteral("Resolution"), StitchSettingsController::resolutionItems(), content, col);
    // The stored value is the pixel count, not the position: choosing the second entry stores
    // 1200.
    connect(resolution, &QComboBox::activated, c, [c, resolution](int i) { c->setResolution(resolution->itemData(i).toLongLong()); });
    m_refreshers << [c, resolution] { showValue(resolution, c->detail().resolution); };

    const auto addField = [&](const QString& name, const QString& unit, std::function<double()> get, std::function<void(double)> set) {
        auto* field = new ValueField(name, std::move(get), std::move(set), unit, content);
        // The trace settings belong to the design's artwork whatever is selected: bound to
        // the one document the view is built for, a new selection keeps the typing for it.
        FieldLists::tag(field, name);
        col->addWidget(field);
        m_fields << field;
    };
    // Committing a value here only stores it in the document's options. The stitches stay as they
    // are until the apply button is pressed.
    addField(QStringLiteral("Outline simplification"), QStringLiteral("mm"), [c] { return c->detail().simplificationMM; },
             [c](double v) { c->setSimplification(v); });
    // The setter keeps the area between 0 and 5, so typing 8 ends up as 5.
    addField(QStringLiteral("Discard islands smaller than"), QStringLiteral("mm²"), [c] { return c->detail().minimumAreaMM2; },
             [c](double v) { c->setMinimumArea(v); });

    QComboBox* cleanup = picker(QStringLiteral("Color cleanup"), StitchSettingsController::cleanupItems(), content, col);
    // The values of this list happen to equal their positions, but reading the entry's data keeps
    // the handler right if the list changes.
    connect(cleanup, &QComboBox::activated, c, [c, cleanup](int i) { c->setSmoothingPasses(cleanup->itemData(i).toLongLong()); });
    m_refreshers << [c, cleanup] { showValue(cleanup, c->detail().smoothingPasses); };

    auto* apply = new QPushButton(IconRegistry::icon(QStringLiteral("wand.and.stars")), QStringLiteral("Apply trace settings"), content);
    apply->setFont(Labels::sized(apply->font(), 9.5, QFont::DemiBold));
    col->addWidget(apply);
    connect(apply, &QPushButton::clicked, c, &StitchSettingsController::applyTraceSettings);
    // Unavailable while the document is generating or has no image. The controller checks the same
    // condition again on the click.
    m_refreshers << [c, apply] { apply->setEnabled(c->canApplyTraceSettings()); };
    col->addWidget(settingsNote(QStringLiteral("Smaller simplification preserves more source detail. Island filtering removes isolated specks; counters stay open."), content));
    return block;
}
