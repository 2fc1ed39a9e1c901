/*
 * Builds the inspector's tab bar and the column of sections below it, and keeps both in step with
 * the document. Controls write through the controller; change notices reach documentChanged, which
 * compares a freshly computed Structure with the one last built. If they differ, rebuild makes the
 * whole column again; otherwise refreshValues runs the closures in m_refreshers to put new values
 * into the existing widgets. A rebuild hides the old column, and settleRebuild later deletes it
 * and hands the keyboard focus to the matching new control. Whatever decides which widgets exist
 * therefore has to be part of Structure.
 */
#include "Inspector/InspectorPanel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "App/VantorStore.h"
#include "Document/ContentMeasures.h"
#include "Document/StitchDocument.h"
#include "Editors/LayoutToolsView.h"
#include "Inspector/ProductionPanel.h"
#include "Inspector/StitchSettingsView.h"
#include "Inspector/StitchTabIcon.h"
#include "Inspector/ThreadSequenceModel.h"
#include "Inspector/ThreadSequenceView.h"
#include "SharedViews/ValueField.h"
#include "Platform/UI/AccessibleNames.h"
#include "Platform/Core/NumberFormat.h"
#include "Inspector/BoundControls.h"
#include "Platform/UI/FieldLists.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/KeptIcons.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/PushButtons.h"
#include "Platform/UI/Theme.h"
#include "Platform/UI/ScrollAreas.h"
#include "SharedViews/WorkspaceSettings.h"

namespace {

using Section = InspectorController::Section;

// The map is a local static, made on first use, so a factory can be registered from another file's
// static initialiser without depending on the order in which files are initialised.
QHash<int, InspectorPanel::SectionFactory>& factories()
{
    static QHash<int, InspectorPanel::SectionFactory> map;
    return map;
}

using Labels::sized;

QLabel* note(const QString& text, QWidget* parent, const QColor& color)
{
    QLabel* l = Labels::atSize(text, parent, 8, color);
    l->setWordWrap(true);
    return l;
}

QColor tertiary(const QPalette& palette) { return Theme::tertiaryText(palette); }

// A new section's column, under a hairline where it follows another; the section is the layout's widget.
QVBoxLayout* sectionColumn(QWidget* parent, bool ruled)
{
    auto* section = new QWidget(parent);
    QVBoxLayout* layout = BoxLayouts::column(section, 0, 12);
    if (ruled)
        layout->addWidget(Labels::hairline(section));
    return layout;
}

// fromRgbF takes channels as fractions from 0 to 1, so the Rgb channels are read as fractions
// here, not as 0 to 255; hexOf hands them back on the same scale.
QColor colorOf(const QString& hex)
{
    const ThreadColor::Rgb rgb = ThreadColor::fromHex(hex);
    return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue));
}

// A QColor may hold its colour in another model, such as HSV. It is converted to RGB once, and the
// three channels are then read from that one result.
QString hexOf(const QColor& color)
{
    const QColor srgb = color.toRgb();
    return ThreadColor::hexString({srgb.redF(), srgb.greenF(), srgb.blueF()});
}

// A row of two-choice buttons that behave as a segmented picker.
struct Segmented {
    QWidget* widget = nullptr;
    // A child of widget, so it is deleted with the picker; a closure that keeps this pointer must
    // go when the column does.
    QButtonGroup* group = nullptr;
};

// A button's id in the group is its index in titles, and callers rely on that: for the units, id 0
// is "in" and id 1 is "mm". Reordering the titles changes what a click writes.
Segmented segmented(const QStringList& titles, QWidget* parent)
{
    Segmented s;
    s.widget = new QWidget(parent);
    QHBoxLayout* row = BoxLayouts::row(s.widget, 0, 0);
    s.group = new QButtonGroup(s.widget);
    s.group->setExclusive(true);
    for (int i = 0; i < titles.size(); ++i) {
        auto* b = new QToolButton(s.widget);
        b->setText(titles[i]);
        b->setCheckable(true);
        b->setAutoRaise(false);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setFont(sized(b->font(), 8.5));
        Theme::makeSegment(b);
        s.group->addButton(b, i);
        row->addWidget(b);
    }
    return s;
}

// Shows a value that comes from the document. The group's signals are held back so that a refresh
// cannot be taken for a choice by the user. An id without a button leaves the checked segment as
// it was, but the focus policies are still brought up to date.
void checkSegment(QButtonGroup* group, int id)
{
    if (QAbstractButton* b = group->button(id)) {
        const QSignalBlocker blocker(group);
        b->setChecked(true);
    }
    // Tab stops at the chosen segment alone and the arrows choose another, as Qt arranges it
    // only once a segment has had the focus. A click still takes the focus, so a value being
    // typed in a field is written in the unit it was typed in before a unit segment switches.
    for (QAbstractButton* b : group->buttons())
        b->setFocusPolicy(b->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

// The name a control of the column goes by: what the user reads on it or hears for it.
QString controlName(const QWidget* w)
{
    // The first name that is not empty wins, from the accessible name down to the placeholder. A
    // widget that only holds a layout gives an empty string, which pathTo keeps as a step of its
    // own.
    if (!w->accessibleName().isEmpty())
        return w->accessibleName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w); button && !button->text().isEmpty())
        return button->text();
    if (const QString title = FieldLists::title(w); !title.isEmpty())
        return title;
    if (const auto* edit = qobject_cast<const QLineEdit*>(w))
        return edit->placeholderText();
    return {};
}

// Joins the names from just below root down to the control. The satin segment of the stitch picker
// ends in "Stitch/Satin", after an empty step for each unnamed widget above it, so two controls
// share a path only at the same depth under the same names.
QString pathTo(const QWidget* w, const QWidget* root)
{
    QStringList names;
    for (; w && w != root; w = w->parentWidget())
        names.prepend(controlName(w));
    return names.join(u'/');
}

// Forwards focus changes of a line edit.
class FocusWatcher : public QObject {
public:
    // Either callback may be null, and that direction is then ignored. The parent owns the
    // watcher; making the watched widget the parent, as the name field does, lets the two go
    // together.
    FocusWatcher(QObject* parent, std::function<void()> in, std::function<void()> out)
        : QObject(parent)
        , m_in(std::move(in))
        , m_out(std::move(out))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn && m_in)
            m_in();
        else if (event->type() == QEvent::FocusOut && m_out)
            m_out();
        // The base returns false, so the watched widget still handles the focus change itself.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_in;
    std::function<void()> m_out;
};

} // namespace

// A later call for the same section replaces the earlier factory. rebuild looks the factory up
// while it makes the layout tools section, so a change shows at the next rebuild and not in a
// column already built.
void InspectorPanel::setSectionFactory(InspectorController::Section section, SectionFactory factory)
{
    factories().insert(int(section), std::move(factory));
}

// Describes a control so that its counterpart can be found in a column built later, when the
// pointer itself is of no use. Class and path may be shared, so ordinal counts the widgets with
// the same two that come earlier in findChildren order: with two of them before it, the control
// gets ordinal 2. A control outside root, or root itself, gives no place.
std::optional<InspectorPanel::ControlPlace> InspectorPanel::placeOf(const QWidget* control, const QWidget* root)
{
    if (!control || !root || !root->isAncestorOf(control))
        return std::nullopt;
    ControlPlace place{control->metaObject()->className(), pathTo(control, root), 0};
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (w == control)
            return place;
        if (w->metaObject()->className() == place.kind && pathTo(w, root) == place.path)
            ++place.ordinal;
    }
    return std::nullopt;
}

// The reverse of placeOf, and it must walk the widgets in the same order. seen++ stands last in
// the condition, so it counts only widgets whose class and path both match; for ordinal 2 the
// third match is returned. If the new column has fewer matches, the result is null and the caller
// needs a fallback.
QWidget* InspectorPanel::controlAt(const ControlPlace& place, const QWidget* root)
{
    qsizetype seen = 0;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->metaObject()->className() == place.kind && pathTo(w, root) == place.path && seen++ == place.ordinal)
            return w;
    return nullptr;
}

// Runs from the event loop after one or more rebuilds, when the key or click that caused them has
// been dealt with. It finds out where the focus ended up, lets the hidden columns go, and then
// moves the focus into the new column if nothing visible has taken it.
void InspectorPanel::settleRebuild()
{
    // The flag is cleared and both members are emptied before anything else happens. Setting the
    // focus below can write a value and lead to another rebuild, which then queues a call of its
    // own instead of adding to a list that is being walked.
    m_settlePending = false;
    std::optional<ControlPlace> place = std::exchange(m_focusToRestore, std::nullopt);
    QWidget* now = QApplication::focusWidget();
    // The columns are held by QPointer because one may already have been deleted by the time this
    // runs; it then reads as null and is passed over.
    const QList<QPointer<QWidget>> retired = std::exchange(m_retired, {});
    for (const QPointer<QWidget>& old : retired) {
        // The key that led to the rebuild moved the focus on within the old column (the arrows
        // of a picker choose, then move): that is where the user is.
        if (old && now && old->isAncestorOf(now))
            place = placeOf(now, old);
        if (old)
            old->deleteLater();
    }
    // The focus moved on to something shown (a click elsewhere): it stays there.
    if (!place || !m_content || !m_document || (now && now->isVisible()))
        return;
    QWidget* control = controlAt(*place, m_content);
    // (The new column itself shows on the next turn of the event loop.)
    if (!control || !control->isVisibleTo(m_content) || !control->isEnabled() || control->focusPolicy() == Qt::NoFocus) {
        // The control went with the change: the focus stays in the column, on its tab.
        const std::optional<int> tab = InspectorController::tabIndex(m_document->inspectorTab());
        // A tab name that tabIndex does not know, or an index outside the list, gives null here,
        // and the focus is then left alone.
        control = tab ? m_tabButtons.value(*tab) : nullptr;
    }
    if (!control)
        return;
    // A line edit selects its whole text when the focus arrives by Tab, but not for this reason,
    // so restoring the focus does not leave the text selected for the next key to replace.
    control->setFocus(Qt::OtherFocusReason);
    // Once the new column is laid out, it scrolls to show the control.
    if (auto* scroll = qobject_cast<QScrollArea*>(m_content.data()))
        QTimer::singleShot(0, scroll, [scroll, target = QPointer<QWidget>(control)] {
            // The control may be a tab button from the fallback above, which lies outside the
            // scroll area and needs no scrolling. It may also have been deleted before the timer
            // fires. The scroll area is the timer's context, so if that goes first the call is
            // dropped.
            if (target && scroll->widget() && scroll->widget()->isAncestorOf(target))
                scroll->ensureWidgetVisible(target);
        });
}

// The body makes m_outer and the tab buttons before it calls refreshTabs and rebuild, which use
// them. Without a document both of those stop early, and the panel shows the tab bar alone.
InspectorPanel::InspectorPanel(StitchDocument* document, VantorStore* store, QWidget* parent)
    : QWidget(parent)
    , m_document(document)
    , m_store(store)
    , m_controller(new InspectorController(document, store, this))
{
    setAutoFillBackground(true);
    m_outer = BoxLayouts::column(this, 0, 0);

    // The tab bar.
    auto* bar = new QWidget(this);
    bar->setFixedHeight(49);
    QHBoxLayout* barRow = BoxLayouts::row(bar, {8, 5, 8, 5}, 0);
    // The buttons are appended in the order of tabs(), so an index means the same tab in both
    // lists. refreshTabs, eventFilter and the fallback in settleRebuild depend on it.
    for (const InspectorController::TabInfo& tab : InspectorController::tabs()) {
        auto* button = new QToolButton(bar);
        button->setText(tab.title);
        button->setToolTip(tab.title + QStringLiteral(" inspector"));
        button->setAccessibleName(tab.title);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(13, 13));
        button->setFont(sized(button->font(), 7.5, QFont::Medium));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setFixedHeight(39);
        button->setAutoRaise(true);
        // Tab reaches each tab, Space chooses it, Left and Right choose the next one; a click
        // leaves the focus where it was.
        button->setFocusPolicy(Qt::TabFocus);
        // The arrow keys are handled in the panel's eventFilter, which knows the neighbouring
        // buttons.
        button->installEventFilter(this);
        // The lambda outlives the loop, so it holds its own copy of the title and not the loop's
        // reference.
        const QString title = tab.title;
        connect(button, &QToolButton::clicked, this, [this, title] { m_controller->chooseTab(title); });
        barRow->addWidget(button, 1);
        m_tabButtons << button;
    }
    m_outer->addWidget(bar);
    m_outer->addWidget(Labels::hairline(this));

    if (m_document)
        m_document->onFieldsChanged(shownFields, this, [this] { documentChanged(); });
    if (m_store) {
        // Of the store the inspector shows only whether other designs are open, to match the
        // height to (the menu reads their names when it opens): the list of documents, one of
        // the store's own fields. A document's notice (this design's comes above; another's
        // autosave, playback tick or edit) and a recovery save's outcome leave it as it is.
        m_shownTargets = m_controller->matchTargets();
        connect(m_store, &VantorStore::objectDidChange, this, [this](const StoreChange& change) {
            if (change.document)
                return;
            QList<InspectorController::MatchTarget> targets = m_controller->matchTargets();
            if (targets == m_shownTargets)
                return;
            // Stored before documentChanged runs, so a notice that arrives from within it is
            // compared with the current list.
            m_shownTargets = std::move(targets);
            // structure() takes no account of the targets, so a change of the list alone leads to
            // refreshValues, where the match button is shown or hidden.
            documentChanged();
        });
    }
    connect(m_controller, &InspectorController::inchesChanged, this, &InspectorPanel::documentChanged);
    connect(m_controller, &InspectorController::keepAspectChanged, this, &InspectorPanel::documentChanged);
    refreshTabs();
    rebuild();
}

// Closes a session left open by a name being typed or a slider being dragged, since the widgets
// that would have ended it are going. The controller is a child of the panel and is deleted after
// this body, so it can still be used here.
InspectorPanel::~InspectorPanel()
{
    m_controller->endSession();
}

ValueField* InspectorPanel::valueField(const QString& title) const
{
    return FieldLists::find<ValueField>(m_fields, title);
}

// Refreshing in place keeps the widgets, and with them the focus, the cursor and a slider held
// down. A rebuild loses the last two, so it is kept for changes that need other widgets.
void InspectorPanel::documentChanged()
{
    if (!m_document)
        return;
    refreshTabs();
    if (!(structure() == m_shown))
        rebuild();
    else
        refreshValues();
}

// Every condition a section tests while it is being built has to show up here, or the column goes
// stale. For example, objectSection adds a note for satin: going from satin to fill changes
// stitchType, the comparison in documentChanged fails, and the rebuild leaves the note out. Going
// from three thread blocks to four changes nothing here, because the rows follow in place. Without
// a document the result is a default Structure.
InspectorPanel::Structure InspectorPanel::structure() const
{
    Structure shown;
    if (!m_document)
        return shown;
    shown.tab = m_document->inspectorTab();
    shown.sections = m_controller->sections();
    for (Section s : std::as_const(shown.sections)) {
        if (s == Section::selectedObject || s == Section::stitchEngineering) {
            // The stitch type decides which rows show.
            if (const std::optional<EmbroideryShape> shape = m_controller->selectedShape())
                shown.stitchType = shape->stitchType;
        } else if (s == Section::needlePosition) {
            // Another selected command changes the section's title and values, not its widgets.
            shown.needleFields = m_controller->needleFieldsShown(m_document->selectedStitch().value_or(-1));
        } else if (s == Section::threadSequence) {
            // Rows follow the number of blocks in place; only the empty state is built apart.
            shown.threads = !m_document->measures().threadPalette().isEmpty();
            // threadSection hands this to the view's constructor, so the view cannot take it up
            // later and a change needs a new one.
            shown.editableThreads = m_document->rawStitches().has_value();
        }
    }
    return shown;
}

void InspectorPanel::changeEvent(QEvent* event)
{
    // The tab symbols and titles are painted in theme colours: take them again from the new palette.
    if (event->type() == QEvent::PaletteChange) {
        // Setting an invalid QVariant removes the property, so refreshTabs finds no remembered
        // state and styles the button again even though its selection has not changed.
        for (QAbstractButton* button : std::as_const(m_tabButtons))
            button->setProperty("selectedTab", QVariant());
        refreshTabs();
    }
    QWidget::changeEvent(event);
}

bool InspectorPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const qsizetype at = m_tabButtons.indexOf(static_cast<QAbstractButton*>(watched));
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (at >= 0 && (key == Qt::Key_Left || key == Qt::Key_Right)) {
            // The direction is turned round in a right-to-left layout, where the next tab is on
            // the left. Right gives true != false, forward, in a left-to-right layout and true !=
            // true, back, in a right-to-left one.
            const bool forward = (key == Qt::Key_Right) != (layoutDirection() == Qt::RightToLeft);
            const qsizetype to = at + (forward ? 1 : -1);
            if (to >= 0 && to < m_tabButtons.size()) {
                // The focus moves before the tab is chosen. It is then on the bar while the column
                // is rebuilt, so rebuild has no place to remember and settleRebuild leaves the
                // focus there.
                m_tabButtons[to]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                m_controller->chooseTab(InspectorController::tabs()[to].title);
            }
            // The arrow is used up at the first and last tab as well, so the selection does not
            // wrap and the key does not move the focus elsewhere. Other keys, such as Space, go on
            // to the button.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Restyles only the buttons whose state has changed, because a new style sheet makes a button work
// out its style and layout again. The property selectedTab remembers the state last applied. With
// a tab name that tabIndex does not know, no button is selected.
void InspectorPanel::refreshTabs()
{
    if (!m_document)
        return;
    const std::optional<int> chosen = InspectorController::tabIndex(m_document->inspectorTab());
    const QColor accent = Theme::accentText(palette());
    const QColor secondary = Theme::secondaryText(palette());
    for (int i = 0; i < m_tabButtons.size(); ++i) {
        auto* button = static_cast<QToolButton*>(m_tabButtons[i]);
        const bool selected = chosen && *chosen == i;
        // isValid has to be asked as well: a missing property reads as false, the same as an
        // unselected tab, so the unselected buttons would never get their first icon and colours.
        if (button->property("selectedTab").isValid() && button->property("selectedTab").toBool() == selected)
            continue;
        button->setProperty("selectedTab", selected);
        const QColor color = selected ? accent : secondary;
        const QString symbol = InspectorController::tabs()[i].symbol;
        button->setIcon(symbol.isEmpty() ? StitchTabIcon::icon(color) : IconRegistry::icon(symbol, color));
        // The selected tab is tinted with the accent colour at an alpha of 26 out of 255, about a
        // tenth.
        const QString background = selected ? QStringLiteral("rgba(%1,%2,%3,26)").arg(accent.red()).arg(accent.green()).arg(accent.blue())
                                            : QStringLiteral("transparent");
        // The focus frame takes the place of a clear border, so the label stands still.
        button->setStyleSheet(QStringLiteral("QToolButton { border: 2px solid transparent; border-radius: 7px; background: %1; color: %2; padding-top: 1px; }"
                                             "QToolButton:focus { border-color: %3; }")
                                  .arg(background, color.name(), Theme::focusFrame(palette()).name()));
    }
}

void InspectorPanel::rebuild()
{
    // A field of the column may hold typing: it is written when the field loses the focus,
    // and the write changes the document, which asks for a rebuild again. Let it write first,
    // while the column and its refreshers are whole, and build once from the result; a
    // rebuild asked for meanwhile is this one.
    if (m_rebuilding)
        return;
    // The flag goes back on both ways out, including the early return when there is no document.
    const QScopedValueRollback<bool> rebuilding(m_rebuilding, true);
    // The control that has the focus goes with the column; its counterpart in the new column
    // takes it over, so a keyboard user stays where they were (on the stitch type just chosen).
    // That waits for the key or click that led here to finish: it may still move the focus
    // within the old column (the arrows of a picker do, after choosing).
    if (QWidget* focused = QApplication::focusWidget(); focused && m_content && m_content->isAncestorOf(focused)) {
        // Taken while the old column is whole, since the path and ordinal are counted in it. If
        // another rebuild follows before settleRebuild has run, it finds the focus already cleared
        // and leaves this place as it is.
        m_focusToRestore = placeOf(focused, m_content);
        focused->clearFocus();
    }

    // The slider release or loss of focus that would end an open session may no longer come once
    // the old widgets are hidden and replaced, so it is ended here.
    m_controller->endSession();
    // The refreshers hold plain pointers to widgets of the old column. They are dropped together
    // with m_fields before that column is retired, so none can run after its widgets are deleted.
    m_refreshers.clear();
    m_fields.clear();
    if (m_content) {
        // Deleted once the event that led here is over: the rebuild may run inside an event of
        // one of its widgets.
        m_content->hide();
        m_outer->removeWidget(m_content);
        m_retired << m_content;
        // One queued call serves however many rebuilds come before it: exchange returns the old
        // value, so only the rebuild that turns the flag on queues the call.
        if (!std::exchange(m_settlePending, true))
            QMetaObject::invokeMethod(this, &InspectorPanel::settleRebuild, Qt::QueuedConnection);
    }
    // Read after clearFocus has let a field write its typing, so it describes the same document
    // state the sections below are built from.
    m_shown = structure();
    if (!m_document)
        return;

    const QList<Section> sections = m_controller->sections();
    const bool scrolls = InspectorController::scrolls(m_document->inspectorTab());

    // Has no parent while it is filled. The scroll area takes it over below, or the panel does for
    // a tab that does not scroll.
    auto* column = new QWidget;
    QVBoxLayout* layout = BoxLayouts::column(column, scrolls ? 18 : 0, 21);
    for (Section s : sections) {
        QWidget* section = nullptr;
        switch (s) {
        case Section::finishedSize: section = finishedSizeSection(column); break;
        case Section::selectedObject: section = objectSection(column); break;
        case Section::needlePosition: section = needleSection(column, m_document->selectedStitch().value_or(-1)); break;
        case Section::placeholder: section = placeholderSection(column); break;
        case Section::threadSequence: section = threadSection(column); break;
        case Section::imageTracing: section = tracingSection(column); break;
        case Section::stitchEngineering: section = new StitchSettingsView(m_document, m_store, column); break;
        case Section::machine: section = new ProductionPanel(m_document, column); break;
        // A registered factory takes precedence. With none registered, value() gives an empty
        // function, which tests false, and the built-in view is used.
        case Section::layoutTools:
            if (const SectionFactory factory = factories().value(int(s)))
                section = factory(m_document, m_store, column);
            else
                section = new LayoutToolsView(m_document, column);
            break;
        }
        // A factory may return null, and the section is then left out. The machine panel gets
        // stretch 1 and the others 0, so it takes the spare height of its tab.
        if (section)
            layout->addWidget(section, s == Section::machine ? 1 : 0);
    }
    // Takes up the spare height below a short column, so the sections stay together at the top
    // instead of spreading out.
    if (scrolls)
        layout->addStretch(1);

    if (scrolls) {
        auto* scroll = ScrollAreas::frameless(this);
        // QScrollArea needs the widget to have its layout before it is handed over, so this comes
        // after the column is filled.
        scroll->setWidget(column);
        m_content = scroll;
    } else {
        column->setParent(this);
        m_content = column;
    }
    m_outer->addWidget(m_content, 1);
    // The sections are largely built without values: the header, sliders and check boxes get their
    // first ones here, from the same closures that later keep them up to date.
    refreshValues();
}

// The refreshers go first because those added by addValueField set a field's unit. The fields are
// told afterwards, so they read their values again with the new unit in place.
void InspectorPanel::refreshValues()
{
    // A refresher must not set off a change of the document: documentChanged could rebuild and
    // clear this list while it is being walked. That is why setChecked and setValue are wrapped in
    // signal blockers in the refreshers.
    for (const auto& refresh : m_refreshers)
        refresh();
    FieldLists::boundValuesMayHaveChanged(m_fields);
}

// The icon label is made before the text label, and the order matters: needleSection finds the
// text as the second QLabel directly under the row.
QWidget* InspectorPanel::sectionTitle(const QString& symbol, const QString& title, QWidget* parent)
{
    auto* row = new QWidget(parent);
    QHBoxLayout* layout = BoxLayouts::row(row, 0, 7);
    auto* icon = new QLabel(row);
    Theme::setSymbol(icon, symbol, 13, Theme::Tone::secondary);
    layout->addWidget(icon);
    QLabel* text = Labels::atSize(title, row, 9.5);
    text->setFont(sized(text->font(), 9.5, QFont::DemiBold));
    layout->addWidget(text);
    layout->addStretch(1);
    return row;
}

// The row must already be in a layout that belongs to a widget, because row->parentWidget()
// becomes the field's parent; a layout not yet added anywhere has none. get, set and unit are kept
// and called later, so whatever they capture has to last as long as the field. unit is also called
// once here, for the first suffix.
ValueField* InspectorPanel::addValueField(QBoxLayout* row, const QString& title, std::function<double()> get,
                                          std::function<void(double)> set, std::function<QString()> unit,
                                          Binding binding)
{
    auto* field = new ValueField(title, std::move(get), std::move(set), unit(), row->parentWidget());
    // Typing belongs to what it was typed for, in the unit it was typed in: an object's
    // field follows the selection, so a new selection drops it; the design's size belongs
    // to the design whatever is selected, so a new selection keeps it for the design.
    InspectorController* c = m_controller;
    // The target closure tests this pointer itself, so a design's field asked for its target after
    // the document has gone answers with a null id.
    QPointer<StitchDocument> doc = m_document;
    field->setTarget([c, doc, unit, binding]() -> QVariant {
        const QVariant bound = binding == Binding::design ? QVariant(doc ? doc->id() : QUuid()) : QVariant(c->fieldTarget());
        return QVariantList{bound, unit()};
    });
    FieldLists::tag(field, title);
    row->addWidget(field, 1);
    m_fields << field;
    m_refreshers << [field, unit] { field->setUnit(unit()); };
    return field;
}

QWidget* InspectorPanel::finishedSizeSection(QWidget* parent)
{
    InspectorController* c = m_controller;
    QVBoxLayout* layout = sectionColumn(parent, false);
    QWidget* section = layout->parentWidget();
    layout->addWidget(sectionTitle(QStringLiteral("ruler"), QStringLiteral("Finished size"), section));

    auto* unitsRow = new QHBoxLayout;
    unitsRow->addWidget(Labels::atSize(QStringLiteral("Units"), section, 8.5, Theme::secondaryText(palette())));
    unitsRow->addStretch(1);
    Segmented units = segmented({QStringLiteral("in"), QStringLiteral("mm")}, section);
    units.widget->setFixedWidth(105);
    units.widget->setAccessibleName(QStringLiteral("Units"));
    unitsRow->addWidget(units.widget);
    layout->addLayout(unitsRow);
    // Nothing is updated here directly. The controller's inchesChanged is joined to
    // documentChanged in the constructor, and the refreshers then set the segment and the units of
    // the fields.
    connect(units.group, &QButtonGroup::idClicked, c, [c](int id) { c->setInches(id == 0); });
    m_refreshers << [c, group = units.group] { checkSegment(group, c->inches() ? 0 : 1); };

    auto* sizeRow = new QHBoxLayout;
    sizeRow->setSpacing(10);
    layout->addLayout(sizeRow);
    const auto unit = [c] { return c->unitText(); };
    addValueField(sizeRow, QStringLiteral("Width"), [c] { return c->designWidth(); },
                  [c](double v) { c->commitDesignWidth(v); }, unit, Binding::design);
    addValueField(sizeRow, QStringLiteral("Height"), [c] { return c->designHeight(); },
                  [c](double v) { c->commitDesignHeight(v); }, unit, Binding::design);

    auto* keep = new QCheckBox(QStringLiteral("Keep proportions"), section);
    keep->setFont(sized(keep->font(), 8.5));
    layout->addWidget(keep);
    connect(keep, &QCheckBox::toggled, c, &InspectorController::setKeepAspect);
    m_refreshers << [c, keep] {
        // Without the blocker, showing the stored state would emit toggled and write it back
        // through setKeepAspect in the middle of a refresh.
        const QSignalBlocker blocker(keep);
        keep->setChecked(c->keepAspect());
        // A new icon is a new layout and repaint of the column: set only another symbol.
        // The key holds the text colour too: a drawn symbol takes the theme's colour.
        const QString symbol = c->keepAspect() ? QStringLiteral("link") : QStringLiteral("link.badge.plus");
        const QString key = symbol + u' ' + keep->palette().color(QPalette::WindowText).name(QColor::HexArgb);
        if (keep->property("shownSymbol").toString() != key) {
            keep->setIcon(IconRegistry::icon(symbol));
            keep->setProperty("shownSymbol", key);
        }
    };

    auto* match = new QToolButton(section);
    match->setText(QStringLiteral("Match height to…"));
    match->setFont(sized(match->font(), 8.5));
    match->setPopupMode(QToolButton::InstantPopup);
    match->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    PushButtons::flatMenuButton(match, QStringLiteral("text-align: left;"));
    auto* menu = new QMenu(match);
    match->setMenu(menu);
    // The menu is filled each time it opens, so names and designs are current without a refresher.
    // clear() deletes the actions the menu owns, and their connections go with them.
    connect(menu, &QMenu::aboutToShow, menu, [c, menu] {
        menu->clear();
        for (const InspectorController::MatchTarget& target : c->matchTargets()) {
            QAction* action = menu->addAction(target.name);
            // The action keeps the design's id and not its position, so the choice does not depend
            // on the order of the list.
            const QUuid id = target.id;
            QObject::connect(action, &QAction::triggered, c, [c, id] { c->matchHeight(id); });
        }
    });
    layout->addWidget(match);
    m_refreshers << [c, match] { match->setVisible(!c->matchTargets().isEmpty()); };

    layout->addWidget(note(QStringLiteral("Size is measured across the visible design."), section, tertiary(palette())));
    return section;
}

// The header, thread colour and name are common to the tabs that show this section; the Stitch and
// Design tabs each add their own controls. The tab is read once, at build time, which is enough
// because it is part of Structure and a change of tab builds the section anew.
QWidget* InspectorPanel::objectSection(QWidget* parent)
{
    InspectorController* c = m_controller;
    StitchDocument* doc = m_document;
    const bool stitchTab = doc->inspectorTab() == QStringLiteral("Stitch");
    const bool designTab = doc->inspectorTab() == QStringLiteral("Design");
    QVBoxLayout* layout = sectionColumn(parent, true);
    QWidget* section = layout->parentWidget();

    auto* headerRow = new QHBoxLayout;
    QLabel* header = Labels::atSize(QString(), section, 10.5);
    header->setFont(sized(header->font(), 10.5, QFont::DemiBold));
    header->setTextInteractionFlags(Qt::NoTextInteraction);
    // The label's own width is ignored, so a long object name cannot widen the column; it is
    // elided to the space it gets.
    header->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerRow->addWidget(header, 1);
    auto* lock = new QLabel(section);
    Theme::setSymbol(lock, QStringLiteral("lock.fill"), 12, Theme::Tone::secondary);
    headerRow->addWidget(lock);
    layout->addLayout(headerRow);
    // Eliding shapes the text: done again only for another text, width or font, not on every
    // edit of the selected object.
    m_refreshers << [c, header, lock, shownText = QString(), shownWidth = -1, shownFont = QFont()]() mutable {
        const QString text = c->objectHeader();
        // Before the first layout the label has no useful width, so at least 200 is assumed. If a
        // later refresh finds it 260 wide, the remembered 200 no longer matches and the text is
        // elided again for 260.
        const int width = std::max(header->width(), 200);
        if (shownWidth != width || shownText != text || shownFont != header->font()) {
            shownText = text;
            shownWidth = width;
            shownFont = header->font();
            header->setText(header->fontMetrics().elidedText(text, Qt::ElideRight, width));
            header->setToolTip(text);
        }
        const std::optional<EmbroideryShape> shape = c->selectedShape();
        lock->setVisible(shape && shape->locked);
    };

    auto* controls = new QWidget(section);
    QVBoxLayout* block = BoxLayouts::column(controls, 0, 12);
    layout->addWidget(controls);
    // The header and lock are outside this widget, so they are not greyed out when the controls
    // are disabled as a block.
    m_refreshers << [c, controls] { controls->setEnabled(c->objectControlsEnabled()); };

    // Thread colour.
    auto* threadRow = new QHBoxLayout;
    auto* well = new QToolButton(controls);
    well->setAccessibleName(QStringLiteral("Thread"));
    well->setIconSize(QSize(36, 16));
    well->setAutoRaise(false);
    threadRow->addWidget(well);
    threadRow->addWidget(Labels::atSize(QStringLiteral("Thread"), controls, 8.5));
    threadRow->addStretch(1);
    block->addLayout(threadRow);
    connect(well, &QToolButton::clicked, this, [this, c] {
        const std::optional<EmbroideryShape> shape = c->selectedShape();
        if (!shape)
            return;
        // The panel is the dialog's parent, not the section, so a rebuild while it is open does
        // not delete it with the old column.
        auto* dialog = new QColorDialog(colorOf(shape->colorHex), this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        connect(dialog, &QColorDialog::colorSelected, c, [c](const QColor& color) { c->setThreadColor(hexOf(color)); });
        // open() returns at once, and the choice arrives through colorSelected, which is sent only
        // when the dialog is accepted; cancelling writes nothing.
        dialog->open();
    });
    m_refreshers << [c, well] {
        const std::optional<EmbroideryShape> shape = c->selectedShape();
        // The property remembers the colour last shown, so an edit that leaves the colour alone
        // does not touch the icon. With nothing selected the old colour stays.
        if (!shape || well->property("shownColour").toString() == shape->colorHex)
            return;
        well->setProperty("shownColour", shape->colorHex);
        const QColor colour = colorOf(shape->colorHex);
        well->setIcon(KeptIcons::icon(QStringLiteral("thread well:") + KeptIcons::colorKey(colour), [&] {
            // 72 by 32 pixels at a ratio of 2 make 36 by 16 logical pixels, the icon size set on
            // the well, so the swatch stays sharp on a high-density screen.
            QPixmap pixmap(72, 32);
            pixmap.setDevicePixelRatio(2);
            pixmap.fill(colour);
            return QIcon(pixmap);
        }));
    };

    // Name: one undo step per stay of the focus.
    auto* name = new QLineEdit(controls);
    AccessibleNames::fieldTitle(name, QStringLiteral("Object name"));
    name->setFont(sized(name->font(), 8.5));
    block->addWidget(name);
    name->installEventFilter(new FocusWatcher(name, nullptr, [c] { c->endSession(); }));
    // textEdited comes from the user's editing and not from setText, so the refresher below can
    // set the text without a signal blocker and without writing the name back.
    connect(name, &QLineEdit::textEdited, c, [c](const QString& text) {
        c->beginSession();
        c->setObjectName(text);
    });
    // Return closes the step although the focus stays in the field; typing on after it calls
    // beginSession again.
    connect(name, &QLineEdit::returnPressed, c, [c] { c->endSession(); });
    m_refreshers << [c, name] {
        const std::optional<EmbroideryShape> shape = c->selectedShape();
        // While the user is typing, the text is left alone, since setText would move the cursor to
        // the end. Once Return has ended the session, the stored name is shown even if the field
        // still has the focus. The comparison also avoids resetting the cursor for a name that is
        // already there.
        if (shape && name->text() != shape->name && !(name->hasFocus() && c->inSession()))
            name->setText(shape->name);
    };

    if (stitchTab) {
        // The titles must stand in the order of StitchType's values: a click is cast with
        // StitchType(id), and the refresher goes back with int(stitchType).
        Segmented type = segmented({QStringLiteral("Fill"), QStringLiteral("Satin"), QStringLiteral("Running")}, controls);
        type.widget->setAccessibleName(QStringLiteral("Stitch"));
        block->addWidget(type.widget);
        connect(type.group, &QButtonGroup::idClicked, c, [c](int id) { c->setStitchType(StitchType(id)); });
        m_refreshers << [c, group = type.group] {
            if (const std::optional<EmbroideryShape> shape = c->selectedShape())
                checkSegment(group, int(shape->stitchType));
        };

        // Builds a caption, a value label and a slider for one number of the selected shape. text
        // and position read the shape, and write takes a slider position already rounded to step.
        // The lambda itself is used only during this call, so it may capture by reference, but the
        // closures it connects outlive it and therefore copy what they need.
        const auto sliderRow = [&](const QString& title, int minimum, int maximum, int step,
                                   std::function<QString(const EmbroideryShape&)> text,
                                   std::function<int(const EmbroideryShape&)> position, std::function<void(int)> write) {
            auto* row = new QHBoxLayout;
            row->addWidget(Labels::atSize(title, controls, 8.5, Theme::secondaryText(palette())));
            row->addStretch(1);
            QLabel* value = Labels::atSize(QString(), controls, 8.5);
            // Digits of equal width keep the number from shifting sideways while the slider moves.
            value->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            value->setFont(sized(value->font(), 8.5));
            row->addWidget(value);
            block->addLayout(row);
            auto* slider = new QSlider(Qt::Horizontal, controls);
            slider->setAccessibleName(title);
            slider->setRange(minimum, maximum);
            slider->setSingleStep(step);
            slider->setPageStep(step);
            block->addWidget(slider);
            // Press and release make one session of a drag. Arrow keys and the wheel change the
            // value without sending either signal, so those writes are made without opening a
            // session here.
            connect(slider, &QSlider::sliderPressed, c, [c] { c->beginSession(); });
            connect(slider, &QSlider::sliderReleased, c, [c] { c->endSession(); });
            // Dragging can stop at positions between steps, so the value is rounded to the nearest
            // one before it is written. With step 5, step / 2 is 2: 42 gives 44 / 5 = 8 and so 40,
            // while 43 gives 45 / 5 = 9 and so 45. The handle itself is not moved here; a refresh
            // after the release puts it on the stored value.
            connect(slider, &QSlider::valueChanged, c, [write, step](int v) { write((v + step / 2) / step * step); });
            m_refreshers << [c, value, slider, text, position] {
                const std::optional<EmbroideryShape> shape = c->selectedShape();
                if (!shape)
                    return;
                value->setText(text(*shape));
                if (!slider->isSliderDown()) {
                    // A stored value outside the slider's range is shown at the nearer end. With
                    // the signals held back that limit is not written to the shape, and the label
                    // still shows the stored number.
                    const QSignalBlocker blocker(slider);
                    slider->setValue(position(*shape));
                }
            };
        };
        // Positions are hundredths: 25 to 85 stand for spacings of 0.25 to 0.85, and position 45
        // is written as 0.45. Going back, the product is rounded and not cut off, because 0.29 *
        // 100 comes out just below 29 in binary and would otherwise become 28.
        sliderRow(QStringLiteral("Row spacing"), 25, 85, 5,
                  [](const EmbroideryShape& s) { return InspectorController::spacingText(s.spacing); },
                  [](const EmbroideryShape& s) { return int(std::lround(s.spacing * 100)); },
                  [c](int v) { c->setSpacing(v / 100.0); });
        sliderRow(QStringLiteral("Sewing angle"), 0, 180, 5,
                  [](const EmbroideryShape& s) { return InspectorController::angleText(s.angle); },
                  [](const EmbroideryShape& s) { return int(std::lround(s.angle)); },
                  [c](int v) { c->setAngle(v); });

        auto* underlay = new QCheckBox(QStringLiteral("Supporting underlay"), controls);
        underlay->setFont(sized(underlay->font(), 8.5));
        block->addWidget(underlay);
        connect(underlay, &QCheckBox::toggled, c, &InspectorController::setUnderlay);
        m_refreshers << [c, underlay] {
            if (const std::optional<EmbroideryShape> shape = c->selectedShape()) {
                const QSignalBlocker blocker(underlay);
                underlay->setChecked(shape->underlay);
            }
        };
    }

    if (designTab) {
        block->addWidget(Labels::hairline(controls));
        auto* bezier = new QPushButton(controls);
        bezier->setIcon(IconRegistry::icon(QStringLiteral("point.topleft.down.curvedto.point.bottomright.up")));
        bezier->setFont(sized(bezier->font(), 8.5));
        block->addWidget(bezier, 0, Qt::AlignLeft);
        connect(bezier, &QPushButton::clicked, c, &InspectorController::editBezierOutline);
        m_refreshers << [c, bezier] {
            bezier->setText(c->bezierButtonTitle());
            bezier->setEnabled(c->bezierButtonEnabled());
        };

        block->addWidget(sectionTitle(QStringLiteral("move.3d"), QStringLiteral("Transform"), controls));
        const auto unit = [c] { return c->unitText(); };
        auto* position = new QHBoxLayout;
        position->setSpacing(10);
        block->addLayout(position);
        addValueField(position, QStringLiteral("X"), [c] { return c->objectX(); }, [c](double v) { c->commitObjectX(v); }, unit);
        addValueField(position, QStringLiteral("Y"), [c] { return c->objectY(); }, [c](double v) { c->commitObjectY(v); }, unit);
        auto* size = new QHBoxLayout;
        size->setSpacing(10);
        block->addLayout(size);
        // addValueField has already tagged this field "Width", the title the design's own field
        // goes by. The second tag gives the object's field a name of its own for lookups, while
        // the label stays short.
        FieldLists::tag(addValueField(size, QStringLiteral("Width"), [c] { return c->objectWidth(); },
                                      [c](double v) { c->commitObjectWidth(v); }, unit),
                        QStringLiteral("Object width"));
        FieldLists::tag(addValueField(size, QStringLiteral("Height"), [c] { return c->objectHeight(); },
                                      [c](double v) { c->commitObjectHeight(v); }, unit),
                        QStringLiteral("Object height"));
        auto* rotation = new QHBoxLayout;
        block->addLayout(rotation);
        // The unit is fixed, so a switch between inches and millimetres leaves typing in this
        // field alone; a new target from the selection still drops it.
        addValueField(rotation, QStringLiteral("Rotation"), [c] { return c->objectRotation(); },
                      [c](double v) { c->commitObjectRotation(v); }, [] { return QStringLiteral("°"); });
        rotation->addStretch(1);

        auto* buttons = new QHBoxLayout;
        auto* duplicate = new QPushButton(QStringLiteral("Duplicate"), controls);
        duplicate->setFont(sized(duplicate->font(), 8.5));
        auto* reset = new QPushButton(QStringLiteral("Reset transform"), controls);
        reset->setFont(sized(reset->font(), 8.5));
        buttons->addWidget(duplicate);
        buttons->addStretch(1);
        buttons->addWidget(reset);
        block->addLayout(buttons);
        connect(duplicate, &QPushButton::clicked, c, &InspectorController::duplicate);
        connect(reset, &QPushButton::clicked, c, &InspectorController::resetTransform);
    }

    if (stitchTab) {
        // Decided once at build time; the refreshers do not touch this note. It can come and go
        // because the stitch type is part of Structure.
        const std::optional<EmbroideryShape> shape = c->selectedShape();
        if (shape && shape->stitchType == StitchType::satin)
            layout->addWidget(note(QStringLiteral("Long satin spans are split for safer stitch lengths. Adjust the angle or separate a complex object for better results."),
                                   section, Theme::secondaryText(palette())));
    }
    return section;
}

// index decides the first title and whether the fields are built, and it may be out of date soon
// after. That is allowed because the closures below ask for the selection again and structure()
// watches whether fields are shown. An index of -1 stands for no selected command.
QWidget* InspectorPanel::needleSection(QWidget* parent, qsizetype index)
{
    InspectorController* c = m_controller;
    QVBoxLayout* layout = sectionColumn(parent, true);
    QWidget* section = layout->parentWidget();
    // The section follows the selected command as it changes (a click on another one), so its
    // fields read and write the command selected when they are used.
    const auto selected = [doc = m_document] { return doc ? doc->selectedStitch().value_or(-1) : qsizetype(-1); };
    QWidget* title = sectionTitle(QStringLiteral("needle"), InspectorController::needleTitle(index), section);
    layout->addWidget(title);
    // Index 1 is the text label, after the icon; value() gives null if it is not there, and the
    // title then keeps its first text.
    if (QLabel* text = title->findChildren<QLabel*>(Qt::FindDirectChildrenOnly).value(1))
        m_refreshers << [text, selected] { text->setText(InspectorController::needleTitle(selected())); };
    if (c->needleFieldsShown(index)) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        layout->addLayout(row);
        // The suffix stays mm even when the design's size is shown in inches.
        const auto unit = [] { return QStringLiteral("mm"); };
        // The flag passed to rawCoordinate and setRawCoordinate picks the axis: true for X, false
        // for Y. Reading and writing must use the same one.
        addValueField(row, QStringLiteral("X"), [c, selected] { return c->rawCoordinate(selected(), true); },
                      [c, selected](double v) { c->setRawCoordinate(selected(), true, v); }, unit);
        addValueField(row, QStringLiteral("Y"), [c, selected] { return c->rawCoordinate(selected(), false); },
                      [c, selected](double v) { c->setRawCoordinate(selected(), false, v); }, unit);
        layout->addWidget(note(QStringLiteral("Imported DST points can be repositioned directly. Save a project to retain edits."),
                               section, Theme::secondaryText(palette())));
    }
    return section;
}

// Nothing here depends on the document's values, so the section adds no refresher.
QWidget* InspectorPanel::placeholderSection(QWidget* parent)
{
    QVBoxLayout* layout = sectionColumn(parent, true);
    QWidget* section = layout->parentWidget();
    layout->addWidget(sectionTitle(QStringLiteral("cursorarrow"), QStringLiteral("Object settings"), section));
    QLabel* first = Labels::atSize(QStringLiteral("Select a layer or click an object to change thread, stitching, and position."), section, 8.5,
                          Theme::secondaryText(palette()));
    first->setWordWrap(true);
    layout->addWidget(first);
    layout->addWidget(note(QStringLiteral("Use point editing to reshape outlines. Shift-click to select several objects."), section,
                           tertiary(palette())));
    return section;
}

QWidget* InspectorPanel::tracingSection(QWidget* parent)
{
    InspectorController* c = m_controller;
    // The refreshers below use this pointer without a test. They run through refreshValues, and
    // its callers, documentChanged and rebuild, both return first when there is no document.
    StitchDocument* doc = m_document;
    QVBoxLayout* layout = sectionColumn(parent, true);
    QWidget* section = layout->parentWidget();
    layout->addWidget(sectionTitle(QStringLiteral("photo"), QStringLiteral("Image tracing"), section));

    auto* colorsRow = new QHBoxLayout;
    QLabel* colorsCaption = Labels::atSize(QStringLiteral("Thread colors"), section, 8.5);
    colorsRow->addWidget(colorsCaption);
    colorsRow->addStretch(1);
    auto* stepper = new QSpinBox(section);
    AccessibleNames::caption(colorsCaption, stepper);
    stepper->setRange(int(InspectorController::minimumColorCount), int(InspectorController::maximumColorCount));
    stepper->setFixedWidth(95);
    stepper->setFont(sized(stepper->font(), 8.5));
    // Without keyboard tracking a typed number is reported when the entry is finished, so a
    // half-typed count is not written to the document.
    stepper->setKeyboardTracking(false);
    colorsRow->addWidget(stepper);
    layout->addLayout(colorsRow);
    connect(stepper, &QSpinBox::valueChanged, c, [c](int v) { c->setColorCount(v); });
    m_refreshers << [doc, stepper] {
        // The count is shown without being written back, even where it had to be limited. The
        // clamp comes before the cast, so a large 64-bit count shows as 6 and cannot wrap round in
        // the narrower int.
        const QSignalBlocker blocker(stepper);
        stepper->setValue(int(std::clamp<std::int64_t>(doc->options().colorCount, 1, 6)));
    };

    auto* thresholdRow = new QHBoxLayout;
    thresholdRow->addWidget(Labels::atSize(QStringLiteral("Detail threshold"), section, 8.5));
    thresholdRow->addStretch(1);
    QLabel* percent = Labels::atSize(QString(), section, 8.5, Theme::secondaryText(palette()));
    thresholdRow->addWidget(percent);
    layout->addLayout(thresholdRow);
    auto* slider = new QSlider(Qt::Horizontal, section);
    slider->setAccessibleName(QStringLiteral("Detail threshold"));
    // Positions are thousandths: 150 to 850 stand for thresholds of 0.15 to 0.85. Unlike the
    // sliders of the object section, a dragged position is not rounded to a step, so 423 is
    // written as 0.423 and comes back as 423.
    slider->setRange(150, 850);
    slider->setSingleStep(10);
    slider->setPageStep(50);
    layout->addWidget(slider);
    connect(slider, &QSlider::sliderPressed, c, [c] { c->beginSession(); });
    connect(slider, &QSlider::sliderReleased, c, [c] { c->endSession(); });
    connect(slider, &QSlider::valueChanged, c, [c](int v) { c->setThreshold(v / 1000.0); });
    m_refreshers << [doc, slider, percent] {
        percent->setText(InspectorController::thresholdText(doc->options().threshold));
        // The percentage above follows the document during a drag as well, but the handle is left
        // to the user until it is released.
        if (!slider->isSliderDown()) {
            const QSignalBlocker blocker(slider);
            slider->setValue(int(std::lround(doc->options().threshold * 1000)));
        }
    };

    layout->addWidget(BoundControls::checkBox(
        QStringLiteral("Remove background"), section, c, [c](bool on) { c->setIgnoreBackground(on); },
        [doc] { return doc->options().ignoreBackground; }, m_refreshers));

    auto* retrace = new QPushButton(IconRegistry::icon(QStringLiteral("arrow.triangle.2.circlepath")), QStringLiteral("Retrace artwork"), section);
    layout->addWidget(retrace);
    connect(retrace, &QPushButton::clicked, c, &InspectorController::retrace);
    layout->addWidget(note(QStringLiteral("Retracing replaces the object outlines. You can undo it."), section, Theme::secondaryText(palette())));
    return section;
}

QWidget* InspectorPanel::threadSection(QWidget* parent)
{
    InspectorController* c = m_controller;
    QVBoxLayout* layout = sectionColumn(parent, true);
    QWidget* section = layout->parentWidget();
    layout->addWidget(sectionTitle(QStringLiteral("circle.hexagongrid"), QStringLiteral("Thread sequence"), section));
    // The empty state returns before the model is made and adds no refresher. The first thread to
    // appear changes threads in Structure, and the rebuild then takes the other path.
    if (m_document->measures().threadPalette().isEmpty()) {
        layout->addWidget(Labels::atSize(QStringLiteral("No thread layers yet"), section, 8.5, tertiary(palette())));
        return section;
    }
    // The rows come from a model and only those in sight are painted: a design of thousands
    // of blocks costs no widgets per block. Editable wells and fixed swatches are rows of two
    // kinds: a change of kind rebuilds the section (see structure).
    auto* model = new ThreadSequenceModel(section);
    auto* rows = new ThreadSequenceView(model, m_document->rawStitches().has_value(), layout->spacing(), section);
    layout->addWidget(rows);
    connect(rows, &ThreadSequenceView::wellActivated, this, [this, c](int k) {
        // The entries are read again at the click, and the row number is checked against them, so
        // a row that no longer has a block does nothing.
        const QList<InspectorController::ThreadEntry> now = c->threadEntries();
        if (k < 0 || k >= now.size())
            return;
        auto* dialog = new QColorDialog(colorOf(now[k].colorHex), this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        connect(dialog, &QColorDialog::colorSelected, c, [c, k](const QColor& color) { c->setBlockColor(k, hexOf(color)); });
        dialog->open();
    });
    // The entries are made again only for another palette (a new plan or another shape list
    // whose blocks differ); the model then reports the rows that changed.
    m_refreshers << [this, c, model, shown = QStringList(), built = false]() mutable {
        // The closure captures the panel and tests its document itself, so the model keeps its
        // rows when there is none.
        if (!m_document)
            return;
        const QStringList palette = m_document->measures().threadPalette();
        // shown starts as an empty list, which an empty palette would equal, so built makes sure
        // the first run fills the model. Both belong to this closure, and a rebuilt section starts
        // afresh with its new model.
        if (built && shown == palette)
            return;
        model->setEntries(c->threadEntries());
        shown = palette;
        built = true;
    };
    return section;
}
