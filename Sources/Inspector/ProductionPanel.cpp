/*
 * Builds the production inspector as one scrolled column of sections and keeps it in step with
 * ProductionPanelController. Controls pass the user's input to the controller, and closures
 * collected in m_refreshers copy the controller's current values back into the widgets whenever
 * refresh() runs. Finding rows and flagged commands vary in number, so rebuildFindings() and
 * rebuildIssues() handle them apart from the refreshers. The sections must be built before the
 * first rebuild and refresh, because those use the layouts, list and model that the section
 * functions create.
 */
#include "Inspector/ProductionPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "Document/StitchDocument.h"
#include "Inspector/DensityMapSheet.h"
#include "Inspector/MachineIssuesModel.h"
#include "Inspector/MachineStatistics.h"
#include "Inspector/ProductionExportLimits.h"
#include "SharedViews/ValueField.h"
#include "Inspector/BoundControls.h"
#include "Platform/UI/AccessibleNames.h"
#include "Platform/UI/FieldLists.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/Disclosure.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/KeyedListView.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/Theme.h"
#include "Platform/UI/ScrollAreas.h"
#include "SharedViews/SheetPresenter.h"

namespace {

using Tone = MachineFindings::Tone;
using Number = ProductionPanelController::Number;
using Dimension = ProductionPanelController::Dimension;

// The fixed-pitch system font gives digits one width, so figures don't shift sideways when they
// change.
QFont tabular(double points, QFont::Weight weight = QFont::Normal)
{
    return Labels::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), points, weight);
}

QLabel* panelNote(const QString& text, QWidget* parent)
{
    QLabel* l = Labels::label(text, parent, Labels::sized(parent->font(), 8), Theme::secondaryText(parent->palette()));
    l->setWordWrap(true);
    return l;
}

QVBoxLayout* column(QWidget* w, int spacing)
{
    return BoxLayouts::column(w, 0, spacing);
}

QColor toneColor(Tone tone, const QPalette& palette)
{
    // The switch has no default, so a compiler can point out a tone added later; secondary leaves
    // it for the shared return below.
    switch (tone) {
    case Tone::green: return Theme::green();
    case Tone::orange: return Theme::orange();
    case Tone::red: return Theme::red();
    case Tone::secondary: break;
    }
    return Theme::secondaryText(palette);
}

QPixmap symbol(const QString& name, const QColor& color, int size, const QWidget* w)
{
    // The size is in logical pixels: 14 on a screen with a ratio of 2 asks for a sharp 28-pixel
    // image.
    return IconRegistry::icon(name, color).pixmap(QSize(size, size), w->devicePixelRatioF());
}

QString rgba(QColor c, double alpha)
{
    // Style sheets take alpha as a whole number up to 255, so the fraction is scaled and cut: 0.12
    // gives 30.6 and is written as 30.
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(int(alpha * 255));
}

// A disclosure title: an arrow and a caption that flips its section open and closed.
// A picker of `values` under their titles; choosing one hands it to `choose`.
template <typename Value, typename Values, typename Title>
QComboBox* picker(const QString& name, const Values& values, Title title, std::function<void(Value)> choose, QObject* context,
                  QWidget* parent)
{
    auto* box = new QComboBox(parent);
    AccessibleNames::describe(box, name);
    box->setFont(Labels::sized(box->font(), 8.5));
    // Entries carry the enum value as item data, so the order of the list need not follow the
    // numbers of the enum.
    for (Value value : values)
        box->addItem(title(value), int(value));
    // activated is sent only when the user picks an entry, not when code sets the index, so a
    // refresh can't come back as a choice.
    QObject::connect(box, &QComboBox::activated, context, [box, choose](int index) { choose(Value(box->itemData(index).toInt())); });
    return box;
}

// Shows the value the settings hold without the picker announcing a choice back.
void showChoice(QComboBox* box, int value)
{
    const QSignalBlocker blocker(box);
    // A value that is not in the list gives index -1, which leaves the picker with nothing chosen.
    box->setCurrentIndex(box->findData(value));
}

// Makes only the button. It opens nothing itself: the section that uses it connects clicked to the
// controller and shows the stored state through Disclosure::setOpen in a refresher.
QToolButton* disclosure(const QString& title, QWidget* parent, QFont::Weight weight)
{
    auto* b = new QToolButton(parent);
    b->setText(title);
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setFont(Labels::sized(b->font(), 8.5, weight));
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    return b;
}

// The hoop fit card's rounded background, in the colour of the last analysis.
class FitCardFrame : public QWidget {
public:
    using QWidget::QWidget;
    void setFits(bool fits)
    {
        // The refresher calls this on every refresh, so an unchanged result must not cost a
        // repaint.
        if (m_fits == fits)
            return;
        m_fits = fits;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_fits ? Theme::green() : Theme::orange();
        QColor outline = fill;
        fill.setAlphaF(0.075f);
        outline.setAlphaF(0.16f);
        p.setPen(QPen(outline, 1));
        p.setBrush(fill);
        // The half-pixel inset keeps the one-pixel outline wholly inside the widget; centred on
        // the very edge, half of it would be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    bool m_fits = false;
};

// A panel-wide row on a faint rounded fill (the finding rows).
class FaintRow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Starting from the text colour makes the tint dark on a light palette and light on a dark
        // one.
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.035f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

// Draws one inspection row: command number, kind and length on a faint or accent fill.
class IssueRowDelegate : public QStyledItemDelegate {
public:
    // rebuildIssues() multiplies this by the number of rows to fix the list's height, so sizeHint
    // must go on returning the same value or rows would be cut off or leave a gap.
    static constexpr int rowHeight = 22;
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(100, rowHeight); }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The view uses this painter for the other rows too, so the font, pen and brush set here
        // have to be undone at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Trimming 1.5 above and below leaves 19 of the 22 pixels filled, which shows as a gap of
        // 3 between neighbouring rows.
        const QRectF r = QRectF(option.rect).adjusted(0, 1.5, 0, -1.5);
        // The highlight comes from the model's role and not from the view's selection, which the
        // list has switched off.
        QColor fill = index.data(MachineIssuesModel::HighlightedRole).toBool() ? Theme::accent() : option.palette.color(QPalette::WindowText);
        fill.setAlphaF(index.data(MachineIssuesModel::HighlightedRole).toBool() ? 0.13f : 0.025f);
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        p->drawRoundedRect(r, 4, 4);
        const QRectF text = r.adjusted(6, 0, -6, 0);
        const QColor secondary = Theme::secondaryText(option.palette);
        p->setFont(tabular(7.5));
        p->setPen(secondary);
        const QString number = index.data(MachineIssuesModel::NumberRole).toString();
        // The number column is at least 35 wide, so short numbers line their names up. A wider
        // number pushes its own name right: a text of 40 gives a column of 43.
        const double numberWidth = std::max(35.0, double(QFontMetricsF(p->font()).horizontalAdvance(number)) + 3);
        p->drawText(QRectF(text.left(), text.top(), numberWidth, text.height()), Qt::AlignLeft | Qt::AlignVCenter, number);
        p->drawText(text, Qt::AlignRight | Qt::AlignVCenter, index.data(MachineIssuesModel::LengthRole).toString());
        p->setFont(Labels::sized(option.font, 7.5));
        p->setPen(option.palette.color(QPalette::WindowText));
        p->drawText(text.adjusted(numberWidth, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
        p->restore();
    }
};

// Forwards the focus changes of the notes area.
class NotesFocusWatcher : public QObject {
public:
    NotesFocusWatcher(QObject* parent, std::function<void(bool)> changed)
        : QObject(parent)
        , m_changed(std::move(changed))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn)
            m_changed(true);
        else if (event->type() == QEvent::FocusOut)
            m_changed(false);
        // The event is passed on as usual, so the notes area still handles its own focus; this
        // object only listens.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(bool)> m_changed;
};

// The flagged commands: Tab reaches the list, and Up, Down, Home, End and the page keys
// choose the row they reach, as a click on it does; the list is framed while it has the focus.
class IssueListView : public KeyedListView {
public:
    IssueListView(std::function<void(int)> choose, QWidget* parent)
        : KeyedListView(parent)
        , m_choose(std::move(choose))
    {
        // Tab can reach the list but a click does not take the focus. Clicks still choose a row
        // through the clicked signal connected in inspectionSection().
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const std::optional<CursorAction> action = takeMoveKey(event);
        if (!action)
            return;
        const int rows = model() ? model()->rowCount() : 0;
        int from = -1;
        // The move starts at the row the model marks as highlighted, not at the view's current
        // index, because the highlight follows the document's selected stitch and that can change
        // outside the list. With no row marked, from stays -1.
        for (int row = 0; from < 0 && row < rows; ++row)
            if (model()->index(row, 0).data(MachineIssuesModel::HighlightedRole).toBool())
                from = row;
        const QModelIndex target = rowReached(*action, from);
        if (!target.isValid())
            return;
        // NoUpdate moves the current index without selecting anything; the visible mark comes from
        // the model once the choice has reached the document.
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
        scrollTo(target);
        m_choose(target.row());
    }
    void paintEvent(QPaintEvent* event) override
    {
        // The rows are painted first so that the focus frame lies on top of them.
        QListView::paintEvent(event);
        if (hasFocus()) {
            QPainter painter(viewport());
            Theme::paintFocusFrame(painter, viewport()->rect(), palette(), 6);
        }
    }

private:
    std::function<void(int)> m_choose;
};

} // namespace

// Creates the controller, builds the sections from top to bottom, connects the change signals and
// then fills everything once. The analyzer is handed on to the controller and not used here.
ProductionPanel::ProductionPanel(StitchDocument* document, QWidget* parent, ProductionPanelController::Analyzer analyzer)
    : QWidget(parent)
    , m_document(document)
    , m_controller(new ProductionPanelController(document, std::move(analyzer), this))
{
    auto* outer = column(this, 0);
    auto* scroll = ScrollAreas::frameless(this);
    outer->addWidget(scroll);

    // Made without a parent, because the scroll area takes ownership in setWidget() below.
    auto* content = new QWidget;
    QVBoxLayout* layout = BoxLayouts::column(content, 18, 21);
    layout->addWidget(header(content));
    layout->addWidget(fitCard(content));
    layout->addWidget(hoopSection(content));
    layout->addWidget(Labels::hairline(content));
    layout->addWidget(new ProductionExportLimits(document, content));
    layout->addWidget(Labels::hairline(content));
    layout->addWidget(setupSection(content));
    layout->addWidget(Labels::hairline(content));
    layout->addWidget(statisticsSection(content));

    ProductionPanelController* c = m_controller;
    QPushButton* density = addButton(layout, QStringLiteral("square.grid.3x3.fill"), QStringLiteral("Inspect density map\u2026"), content,
                                     &ProductionPanelController::inspectDensity, Qt::AlignLeft);
    // Whether the map can be opened is asked again on every refresh, since it depends on what the
    // controller holds at that moment.
    m_refreshers << [c, density] { density->setEnabled(c->canInspectDensity()); };

    layout->addWidget(diagnosticsSection(content));
    layout->addWidget(inspectionSection(content));
    layout->addWidget(Labels::hairline(content));
    layout->addWidget(notesSection(content));
    layout->addStretch(1);
    scroll->setWidget(content);

    // The controller's showDensity flag decides whether the sheet should be open. The presenter
    // gets one function to read the flag, one to clear it and one to build the dialog, and sync()
    // is called after a state change to bring the sheet in line.
    m_density = new SheetPresenter(
        this, [c] { return c->showDensity(); }, [c] { c->setShowDensity(false); },
        [c](QWidget* host) -> QDialog* {
            // The inputs are fetched when the dialog is built, so the sheet gets the report and
            // limits of that moment and not those from when the panel was made.
            const ProductionPanelController::DensityInputs in = c->densityInputs();
            return new DensityMapSheet(in.report, in.bounds, in.needleLimit, in.threadLimit, host);
        },
        this);

    if (m_document)
        m_document->onFieldsChanged(shownFields, this, [this] { refresh(); });
    // The rows are rebuilt before refresh(), because the inspection refresher then marks the
    // selected stitch in the model that has just been filled.
    connect(c, &ProductionPanelController::analysisChanged, this, [this] {
        rebuildFindings();
        rebuildIssues();
        refresh();
    });
    // A pending update alters only texts and icons such as the fit card and the badge; the last
    // analysis still stands, so no rows are rebuilt.
    connect(c, &ProductionPanelController::pendingChanged, this, &ProductionPanel::refresh);
    // The flagged commands depend on the chosen filter and on whether their section is open, so
    // they are rebuilt here. The findings depend on the analysis alone and are left as they are.
    connect(c, &ProductionPanelController::stateChanged, this, [this] {
        rebuildIssues();
        refresh();
        m_density->sync();
    });
    // The first fill follows the same order as after an analysis, so the panel is complete without
    // waiting for a signal.
    rebuildFindings();
    rebuildIssues();
    refresh();
}

ValueField* ProductionPanel::valueField(const QString& title) const
{
    // Finds only fields made through addField(). Those of the production size limits belong to
    // their own widget and are reached through its field().
    return FieldLists::find<ValueField>(m_fields, title);
}

QAbstractButton* ProductionPanel::button(const QString& title) const
{
    // Captions hold "&&" where an ampersand is shown, so the box "Show hoop && safe boundary" is
    // found as "Show hoop & safe boundary". The first match wins, and an unknown title gives null.
    // Check boxes and disclosure arrows are searched as well as push buttons.
    for (QAbstractButton* b : m_buttons)
        if (QString(b->text()).replace(QStringLiteral("&&"), QStringLiteral("&")) == title)
            return b;
    return nullptr;
}

QStringList ProductionPanel::visibleTexts() const
{
    QStringList texts;
    for (QLabel* l : findChildren<QLabel*>())
        if (l->isVisibleTo(this) && !l->text().isEmpty())
            texts << l->text();
    return texts;
}

// Copies the controller's state into the widgets and never the other way, which is why refreshers
// that set a picker or the notes block signals. Value fields are kept in their own list and read
// their getters again here. The size limits are not covered: that widget listens to the document
// itself.
void ProductionPanel::refresh()
{
    for (const auto& r : m_refreshers)
        r();
    FieldLists::boundValuesMayHaveChanged(m_fields);
}

QWidget* ProductionPanel::title(const QString& symbolName, const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    QHBoxLayout* layout = BoxLayouts::row(row, 0, 7);
    auto* icon = new QLabel(row);
    Theme::setSymbol(icon, symbolName, 13, Theme::Tone::secondary);
    layout->addWidget(icon);
    QLabel* caption = Labels::label(text, row, Labels::sized(row->font(), 9.5));
    caption->setFont(Labels::sized(caption->font(), 9.5, QFont::DemiBold));
    layout->addWidget(caption);
    layout->addStretch(1);
    return row;
}

// Returns the layout and not the section. Callers get the widget through parentWidget(), which
// works because column() installs the layout on the section.
QVBoxLayout* ProductionPanel::titledSection(QWidget* parent, const QString& symbolName, const QString& text)
{
    auto* section = new QWidget(parent);
    auto* layout = column(section, 12);
    layout->addWidget(title(symbolName, text, section));
    return layout;
}

// Registers the button so that button() can find it, and connects it straight to a controller
// method. Its enabled state is not handled here; a caller whose action is not available at all
// times adds a refresher for that.
QPushButton* ProductionPanel::addButton(QBoxLayout* into, const QString& symbolName, const QString& text, QWidget* parent,
                                        void (ProductionPanelController::*action)(), Qt::Alignment alignment)
{
    auto* button = new QPushButton(IconRegistry::icon(symbolName), text, parent);
    button->setFont(Labels::sized(button->font(), 8.5));
    into->addWidget(button, 0, alignment);
    m_buttons << button;
    connect(button, &QPushButton::clicked, m_controller, action);
    return button;
}

void ProductionPanel::addCheckBox(QBoxLayout* into, const QString& text, QWidget* parent, bool (ProductionPanelController::*get)() const,
                                  void (ProductionPanelController::*set)(bool))
{
    ProductionPanelController* c = m_controller;
    // The getter and m_refreshers are handed along so that the box takes part in the same refresh
    // as the other controls.
    QCheckBox* box = BoundControls::checkBox(
        text, parent, c, [c, set](bool on) { (c->*set)(on); }, [c, get] { return (c->*get)(); }, m_refreshers);
    into->addWidget(box);
    m_buttons << box;
}

// Only places and registers the toggle. The caller still has to connect clicked and add the
// refresher that opens or closes the section.
QToolButton* ProductionPanel::addDisclosure(QBoxLayout* into, const QString& text, QWidget* parent, QFont::Weight weight)
{
    QToolButton* toggle = disclosure(text, parent, weight);
    into->addWidget(toggle, 0, Qt::AlignLeft);
    m_buttons << toggle;
    return toggle;
}

ValueField* ProductionPanel::addField(QLayout* into, const QString& fieldTitle, std::function<double()> get,
                                      std::function<void(double)> set, const QString& unit, QWidget* parent)
{
    auto* field = new ValueField(fieldTitle, std::move(get), std::move(set), unit, parent);
    // The title doubles as the key that valueField() searches for, so a second field with the same
    // title could not be told apart by it.
    FieldLists::tag(field, fieldTitle);
    into->addWidget(field);
    m_fields << field;
    return field;
}

QWidget* ProductionPanel::header(QWidget* parent)
{
    auto* row = new QWidget(parent);
    QHBoxLayout* layout = BoxLayouts::row(row, {0, 0, 0, 0});
    QLabel* caption = Labels::label(QStringLiteral("PRODUCTION"), row, Labels::sized(row->font(), 8));
    QFont f = Labels::sized(caption->font(), 8, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    caption->setFont(f);
    layout->addWidget(caption);
    layout->addStretch(1);
    auto* icon = new QLabel(row);
    Theme::setSymbol(icon, QStringLiteral("checkmark.shield"), 14, Theme::Tone::secondary);
    layout->addWidget(icon);
    return row;
}

// Builds the card with empty labels; its refresher fills them from MachineStatistics::fitCard,
// which decides the texts, symbol and tone.
QWidget* ProductionPanel::fitCard(QWidget* parent)
{
    ProductionPanelController* c = m_controller;
    auto* card = new FitCardFrame(parent);
    auto* layout = column(card, 10);
    layout->setContentsMargins(13, 13, 13, 13);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* icon = new QLabel(card);
    titleRow->addWidget(icon);
    QLabel* heading = Labels::label(QString(), card, Labels::sized(card->font(), 9.5));
    heading->setFont(Labels::sized(heading->font(), 9.5, QFont::DemiBold));
    titleRow->addWidget(heading);
    titleRow->addStretch(1);
    layout->addLayout(titleRow);

    QLabel* footprint = Labels::label(QString(), card, Labels::sized(card->font(), 16));
    footprint->setFont(tabular(16, QFont::Medium));
    layout->addWidget(footprint);
    QLabel* inches = Labels::label(QString(), card, Labels::sized(card->font(), 8), Theme::secondaryText(palette()));
    inches->setWordWrap(true);
    layout->addWidget(inches);
    QLabel* placeholder = Labels::label(QString(), card, Labels::sized(card->font(), 8.5), Theme::secondaryText(palette()));
    placeholder->setWordWrap(true);
    layout->addWidget(placeholder);
    QLabel* safe = panelNote(QString(), card);
    layout->addWidget(safe);

    m_refreshers << [this, c, card, icon, heading, footprint, inches, placeholder, safe] {
        const MachineStatistics::FitCard fit = MachineStatistics::fitCard(c->analysis(), c->updating());
        // While an update is pending the background keeps the colour of the last result, and only
        // the symbol, its tone and the title tell that a new one is on its way.
        card->setFits(fit.fits);
        // The key joins the symbol name and the tone number, for example "clock0" for a secondary
        // clock. The pixmap is drawn again only when this key differs from the one stored on the
        // label.
        const QString key = fit.symbol + QString::number(int(fit.tone));
        if (icon->property("shown").toString() != key) {
            icon->setProperty("shown", key);
            const QColor color = fit.tone == MachineStatistics::FitCard::Tone::green ? Theme::green()
                : fit.tone == MachineStatistics::FitCard::Tone::orange             ? Theme::orange()
                                                                                   : Theme::secondaryText(palette());
            icon->setPixmap(symbol(fit.symbol, color, 14, this));
        }
        heading->setText(fit.title);
        footprint->setText(fit.footprint);
        // Empty lines are hidden, not just blanked, so they take up no space in the column. With
        // sewn bounds the two footprint lines show, without them the placeholder.
        footprint->setVisible(!fit.footprint.isEmpty());
        inches->setText(fit.footprintInches);
        inches->setVisible(!fit.footprintInches.isEmpty());
        placeholder->setText(fit.placeholder);
        placeholder->setVisible(!fit.placeholder.isEmpty());
        safe->setText(fit.safeArea);
    };
    return card;
}

QWidget* ProductionPanel::hoopSection(QWidget* parent)
{
    ProductionPanelController* c = m_controller;
    QVBoxLayout* layout = titledSection(parent, QStringLiteral("rectangle.dashed"), QStringLiteral("Hoop & safe area"));
    QWidget* section = layout->parentWidget();

    m_hoopPicker = picker<HoopPreset>(
        QStringLiteral("Hoop"), allHoopPresets(), [](HoopPreset preset) { return hoopPresetTitle(preset); },
        [c](HoopPreset preset) { c->choosePreset(preset); }, c, section);
    layout->addWidget(m_hoopPicker);
    QComboBox* hoop = m_hoopPicker;
    // Read back from the settings on each refresh, so the picker shows the stored preset even when
    // that was changed by something other than the picker.
    m_refreshers << [c, hoop] { showChoice(hoop, int(c->settings().presetID)); };

    auto* size = new QHBoxLayout;
    size->setSpacing(10);
    layout->addLayout(size);
    addField(size, QStringLiteral("Hoop width"), [c] { return c->dimension(Dimension::width); },
             [c](double v) { c->commitDimension(Dimension::width, v); }, QStringLiteral("mm"), section);
    addField(size, QStringLiteral("Hoop height"), [c] { return c->dimension(Dimension::height); },
             [c](double v) { c->commitDimension(Dimension::height, v); }, QStringLiteral("mm"), section);
    addField(layout, QStringLiteral("Margin on each edge"), [c] { return c->number(Number::margin); },
             [c](double v) { c->commitNumber(Number::margin, v); }, QStringLiteral("mm"), section);

    // A single ampersand in a button caption marks a shortcut letter, so it is doubled here. The
    // section title above is a plain label without a buddy and shows its single one as it is.
    addCheckBox(layout, QStringLiteral("Show hoop && safe boundary"), section, &ProductionPanelController::showHoop,
                &ProductionPanelController::setShowHoop);

    QPushButton* center = addButton(layout, QStringLiteral("scope"), QStringLiteral("Center design in hoop"), section,
                                    &ProductionPanelController::centerDesign, Qt::AlignLeft);
    center->setToolTip(QStringLiteral("Center editable objects on the machine origin; locked objects stay in place"));
    m_refreshers << [c, center] { center->setEnabled(c->canCenterDesign()); };

    layout->addWidget(panelNote(QStringLiteral("Enter the machine\u2019s usable embroidery area. All needle movement, including jumps, is "
                                          "checked against this boundary."),
                           section));
    return section;
}

QWidget* ProductionPanel::setupSection(QWidget* parent)
{
    ProductionPanelController* c = m_controller;
    QVBoxLayout* layout = titledSection(parent, QStringLiteral("gearshape.2"), QStringLiteral("Production setup"));
    QWidget* section = layout->parentWidget();

    auto* fabricRow = new QHBoxLayout;
    QLabel* fabricCaption = Labels::label(QStringLiteral("Job fabric"), section, Labels::sized(section->font(), 8.5));
    fabricRow->addWidget(fabricCaption);
    m_fabricPicker = picker<FabricType>(
        QStringLiteral("Job fabric"), allFabricTypes(), [](FabricType fabric) { return rawValue(fabric); },
        [c](FabricType fabric) { c->chooseFabric(fabric); }, c, section);
    AccessibleNames::caption(fabricCaption, m_fabricPicker);
    fabricRow->addWidget(m_fabricPicker, 1);
    layout->addLayout(fabricRow);
    QComboBox* fabric = m_fabricPicker;
    // Choosing a fabric goes to the controller and comes back by this route, so the picker shows
    // what the settings hold and not merely what was clicked.
    m_refreshers << [c, fabric] { showChoice(fabric, int(c->settings().fabric)); };
    layout->addWidget(panelNote(QStringLiteral("Recorded in the production report. Apply fabric sewing presets in the Stitch tab."), section));
    addField(layout, QStringLiteral("Planned machine speed"), [c] { return c->number(Number::speed); },
             [c](double v) { c->commitNumber(Number::speed, v); }, QStringLiteral("spm"), section);

    QToolButton* toggle = addDisclosure(layout, QStringLiteral("Inspection thresholds"), section, QFont::Normal);
    auto* thresholds = new QWidget(section);
    auto* inner = column(thresholds, 10);
    addField(inner, QStringLiteral("Flag sewn segments longer than"), [c] { return c->number(Number::longStitch); },
             [c](double v) { c->commitNumber(Number::longStitch, v); }, QStringLiteral("mm"), thresholds);
    addField(inner, QStringLiteral("Inspect stitches shorter than"), [c] { return c->number(Number::shortStitch); },
             [c](double v) { c->commitNumber(Number::shortStitch, v); }, QStringLiteral("mm"), thresholds);
    addField(inner, QStringLiteral("Needle density warning"), [c] { return c->needleLimit(); },
             [c](double v) { c->commitNeedleLimit(v); }, QStringLiteral("/mm\u00B2"), thresholds);
    addField(inner, QStringLiteral("Thread buildup warning"), [c] { return c->threadLimit(); },
             [c](double v) { c->commitThreadLimit(v); }, QStringLiteral("mm/mm\u00B2"), thresholds);
    inner->addWidget(panelNote(QStringLiteral("Advisory density thresholds. Calibrate with your fabric, thread and sew-outs."), thresholds));
    layout->addWidget(thresholds);
    // The click only records the wanted state in the controller; the refresher below does the
    // opening and closing. The arrow and the section therefore can't disagree with
    // showThresholds().
    connect(toggle, &QToolButton::clicked, c, [c](bool on) { c->setShowThresholds(on); });
    m_refreshers << [c, toggle, thresholds] { Disclosure::setOpen(toggle, thresholds, c->showThresholds()); };
    return section;
}

QWidget* ProductionPanel::statisticsSection(QWidget* parent)
{
    ProductionPanelController* c = m_controller;
    QVBoxLayout* layout = titledSection(parent, QStringLiteral("chart.bar.xaxis"), QStringLiteral("Stitch plan"));
    QWidget* section = layout->parentWidget();

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(13);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    QList<QLabel*> values;
    // Called here for the captions and the number of cells only. The value labels start empty and
    // are filled by the refresher.
    const QList<MachineStatistics::Stat> cells = MachineStatistics::cells(c->analysis());
    for (qsizetype i = 0; i < cells.size(); ++i) {
        auto* cell = new QWidget(section);
        auto* cellLayout = column(cell, 4);
        cellLayout->addWidget(Labels::label(cells[i].label, cell, Labels::sized(cell->font(), 8), Theme::secondaryText(palette())));
        QLabel* value = Labels::label(QString(), cell, Labels::sized(cell->font(), 12.5));
        value->setFont(tabular(12.5, QFont::Medium));
        cellLayout->addWidget(value);
        // Cells fill the two columns row by row: index 3 lands in row 1, column 1.
        grid->addWidget(cell, int(i / 2), int(i % 2), Qt::AlignLeft | Qt::AlignTop);
        values << value;
    }
    layout->addLayout(grid);
    // The export review measures the file the machine reads; side by side the two can differ.
    layout->addWidget(panelNote(QStringLiteral("Measured on the stitch plan. The export review and production packages measure "
                                               "the DST file, whose 0.1 mm grid and split moves can give other figures."),
                                section));

    QToolButton* toggle = addDisclosure(layout, QStringLiteral("Time && thread estimates"), section, QFont::Medium);
    auto* estimates = new QWidget(section);
    auto* inner = column(estimates, 10);
    auto* timeRow = new QHBoxLayout;
    timeRow->setSpacing(5);
    auto* timer = new QLabel(estimates);
    Theme::setSymbol(timer, QStringLiteral("timer"), 12, Theme::Tone::secondary);
    timeRow->addWidget(timer);
    timeRow->addWidget(Labels::label(QStringLiteral("Machine time"), estimates, Labels::sized(estimates->font(), 8.5), Theme::secondaryText(palette())));
    timeRow->addStretch(1);
    QLabel* time = Labels::label(QString(), estimates, Labels::sized(estimates->font(), 8.5));
    time->setFont(tabular(8.5));
    timeRow->addWidget(time);
    inner->addLayout(timeRow);
    auto* threadRow = new QHBoxLayout;
    threadRow->addWidget(Labels::label(QStringLiteral("Top thread / bobbin"), estimates, Labels::sized(estimates->font(), 8.5), Theme::secondaryText(palette())));
    threadRow->addStretch(1);
    QLabel* thread = Labels::label(QString(), estimates, Labels::sized(estimates->font(), 8.5));
    thread->setFont(tabular(8.5));
    threadRow->addWidget(thread);
    inner->addLayout(threadRow);
    inner->addWidget(panelNote(QStringLiteral("Planning estimates include sewing, travel, trims, and thread changes. Machine behavior, "
                                         "thread, and fabric affect the actual result."),
                          estimates));
    layout->addWidget(estimates);
    connect(toggle, &QToolButton::clicked, c, [c](bool on) { c->setShowEstimates(on); });

    // The list of labels is captured by value. It holds plain pointers, so the copy still refers
    // to the widgets in the grid after this function has returned.
    m_refreshers << [c, values, toggle, estimates, time, thread] {
        const QList<MachineStatistics::Stat> now = MachineStatistics::cells(c->analysis());
        // Values are matched to labels by position, so cells() has to keep its order between
        // calls. The double bound stops at the shorter list should the lengths ever differ.
        for (qsizetype i = 0; i < now.size() && i < values.size(); ++i)
            values[i]->setText(now[i].value);
        Disclosure::setOpen(toggle, estimates, c->showEstimates());
        time->setText(MachineStatistics::machineTime(c->analysis()));
        thread->setText(MachineStatistics::threadUsage(c->analysis()));
    };
    return section;
}

QWidget* ProductionPanel::diagnosticsSection(QWidget* parent)
{
    ProductionPanelController* c = m_controller;
    auto* section = new QWidget(parent);
    auto* layout = column(section, 12);
    layout->addWidget(Labels::hairline(section));
    auto* headerRow = new QHBoxLayout;
    headerRow->addWidget(title(QStringLiteral("checklist"), QStringLiteral("Preflight review"), section), 1);
    QLabel* badge = Labels::label(QString(), section, Labels::sized(section->font(), 7.5));
    badge->setFont(tabular(7.5, QFont::DemiBold));
    badge->setAccessibleName(QStringLiteral("Preflight status"));
    headerRow->addWidget(badge);
    layout->addLayout(headerRow);
    // Left empty here; rebuildFindings() fills it and clears it again as the findings change.
    m_findings = new QVBoxLayout;
    m_findings->setSpacing(8);
    layout->addLayout(m_findings);
    m_refreshers << [c, badge] {
        const MachineFindings::Badge b = MachineFindings::badge(c->analysis(), c->updating());
        // Set before the early return below, because the text can change while the warning state
        // stays the same.
        badge->setText(b.text);
        // The property is absent at first, so the first refresh applies a style even when nothing
        // warns. Later a new style sheet is set only when the state flips, which spares Qt from
        // restyling the label on each refresh.
        if (badge->property("warns").isValid() && badge->property("warns").toBool() == b.warns)
            return;
        badge->setProperty("warns", b.warns);
        badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 8px; padding: 2px 7px; }")
                                 .arg(rgba(b.warns ? Theme::orange() : Theme::green(), 0.12)));
    };
    return section;
}

// Replaces the finding rows with those of the current analysis, or with a single line when there
// are none. Rows are kept when nothing they show has changed.
void ProductionPanel::rebuildFindings()
{
    const MachineAnalysis::Result& a = m_controller->analysis();
    // Covers the texts and the severity that a row is built from. Anything more a row comes to
    // show must be compared here too, or the old row would stay.
    const auto same = [](const MachineWarning& x, const MachineWarning& y) {
        return x.id == y.id && x.title == y.title && x.message == y.message && x.severity == y.severity;
    };
    // A new analysis usually reports the same findings: keep the rows then.
    if (m_findingsBuilt && std::equal(a.warnings.begin(), a.warnings.end(), m_shownFindings.begin(), m_shownFindings.end(), same))
        return;
    // The remembered list starts out empty and would equal a first analysis without warnings. This
    // flag lets that first call through, so that the "No issues" line gets made.
    m_findingsBuilt = true;
    m_shownFindings = a.warnings;
    // Taking an item out of a layout frees neither the item nor its widget, so both are released
    // here. deleteLater leaves the widget alive until control is back in the event loop, since
    // this can run inside a signal handler.
    while (QLayoutItem* item = m_findings->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    // The layout sits inside the section's layout, so its parent widget is the section, which
    // becomes the owner of the new rows.
    QWidget* host = m_findings->parentWidget();
    if (a.warnings.isEmpty()) {
        m_findings->addWidget(Labels::label(QStringLiteral("No issues detected by the current checks."), host, Labels::sized(host->font(), 8.5), Theme::secondaryText(palette())));
        return;
    }
    for (const MachineWarning& w : a.warnings) {
        auto* row = new FaintRow(host);
        QHBoxLayout* rowLayout = BoxLayouts::row(row, {9, 8, 9, 8}, 8);
        const MachineFindings::FindingStyle style = MachineFindings::style(w.severity);
        auto* icon = new QLabel(row);
        // The secondary tone is left to Theme::setSymbol, as with the section title icons; the
        // other tones are drawn here in their own colour.
        if (style.tone == Tone::secondary)
            Theme::setSymbol(icon, style.symbol, 13, Theme::Tone::secondary);
        else
            icon->setPixmap(symbol(style.symbol, toneColor(style.tone, palette()), 13, this));
        rowLayout->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* heading = Labels::label(w.title, row, Labels::sized(row->font(), 8.5));
        heading->setFont(Labels::sized(heading->font(), 8.5, QFont::Medium));
        heading->setWordWrap(true);
        texts->addWidget(heading);
        QLabel* message = Labels::label(w.message, row, Labels::sized(row->font(), 7.5), Theme::secondaryText(palette()));
        message->setWordWrap(true);
        texts->addWidget(message);
        rowLayout->addLayout(texts, 1);
        m_findings->addWidget(row);
    }
}

// Builds the jump travel box and the collapsible list of flagged commands. Only the frame is made
// here: rebuildIssues() supplies the rows, and the refresher sets the open state, the filter and
// the highlight.
QWidget* ProductionPanel::inspectionSection(QWidget* parent)
{
    ProductionPanelController* c = m_controller;
    auto* section = new QWidget(parent);
    auto* layout = column(section, 12);
    addCheckBox(layout, QStringLiteral("Show jump travel on canvas"), section, &ProductionPanelController::showJumps,
                &ProductionPanelController::setShowJumps);

    QToolButton* toggle = addDisclosure(layout, QStringLiteral("Inspect individual commands"), section, QFont::Medium);
    auto* list = new QWidget(section);
    auto* inner = column(list, 6);
    using MachineFindings::InspectionFilter;
    m_filterPicker = picker<InspectionFilter>(
        QStringLiteral("Inspect"), MachineFindings::allInspectionFilters(),
        [](InspectionFilter filter) { return MachineFindings::title(filter); },
        [c](InspectionFilter filter) { c->setInspectionFilter(filter); }, c, list);
    inner->addWidget(m_filterPicker);
    QComboBox* filter = m_filterPicker;
    m_noIssues = Labels::label(QStringLiteral("No matching positions."), list, Labels::sized(list->font(), 8.5), Theme::secondaryText(palette()));
    inner->addWidget(m_noIssues);
    m_issueModel = new MachineIssuesModel(this);
    MachineIssuesModel* model = m_issueModel;
    // Keyboard moves end in the same chooseIssue() call as clicks. The row is checked against the
    // issues the model holds at that moment, so a row outside them is ignored.
    m_issueList = new IssueListView([c, model](int row) {
        if (row >= 0 && row < model->issues().size())
            c->chooseIssue(model->issues()[row]);
    }, list);
    m_issueList->setModel(m_issueModel);
    // The view does not take ownership of its delegate, so the delegate is made a child of the
    // list.
    m_issueList->setItemDelegate(new IssueRowDelegate(m_issueList));
    // Holds because the delegate returns one fixed size for all rows; it lets the view skip
    // measuring them one by one.
    m_issueList->setUniformItemSizes(true);
    // The view's own selection stays off because the mark follows the document's selected stitch
    // through the model.
    m_issueList->setSelectionMode(QAbstractItemView::NoSelection);
    m_issueList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_issueList->setFrameShape(QFrame::NoFrame);
    // No scroll bars are needed: rebuildIssues() makes the list as tall as its rows, and the
    // panel's scroll area moves the whole column.
    m_issueList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_issueList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_issueList->setMouseTracking(true);
    m_issueList->viewport()->setAutoFillBackground(false);
    m_issueList->setCursor(Qt::PointingHandCursor);
    m_issueList->setAccessibleName(QStringLiteral("Flagged commands"));
    inner->addWidget(m_issueList);
    connect(m_issueList, &QListView::clicked, c, [c, model](const QModelIndex& index) {
        if (index.isValid() && index.row() < model->issues().size())
            c->chooseIssue(model->issues()[index.row()]);
    });
    // The number is written out in this text, while rebuildIssues() decides by
    // MachineFindings::maximumRows whether to show it, so the two have to be changed together.
    m_moreIssues = Labels::label(QStringLiteral("Showing the first 80 matching positions."), list, Labels::sized(list->font(), 7.5), Theme::secondaryText(palette()));
    inner->addWidget(m_moreIssues);
    QLabel* always = Labels::label(QStringLiteral("Lengths are in millimeters. Selecting a row highlights its destination needle position."), list, Labels::sized(list->font(), 7.5), Theme::secondaryText(palette()));
    always->setWordWrap(true);
    inner->addWidget(always);
    layout->addWidget(list);
    connect(toggle, &QToolButton::clicked, c, [c](bool on) { c->setShowInspection(on); });

    m_refreshers << [this, c, toggle, list, filter] {
        Disclosure::setOpen(toggle, list, c->showInspection());
        showChoice(filter, int(c->inspectionFilter()));
        // Set again on each refresh, so the highlight moves when the selection changes elsewhere.
        // Without a document or a selected stitch no value is passed.
        m_issueModel->setSelectedStitch(m_document ? m_document->selectedStitch() : std::nullopt);
    };
    return section;
}

void ProductionPanel::rebuildIssues()
{
    ProductionPanelController* c = m_controller;
    // A collapsed list keeps nothing: it costs nothing on a new analysis.
    const QList<StitchInspectionIssue> issues = c->showInspection() ? c->filteredIssues() : QList<StitchInspectionIssue>();
    // The model gets the full filtered list, and the count of that list is used again below to
    // tell whether some positions are left out.
    m_issueModel->setIssues(issues);
    // Counts the rows the model holds and not the list handed to it, as the two may differ. Ten
    // rows give a height of 220 pixels, and none give 0.
    m_issueList->setFixedHeight(int(m_issueModel->issues().size()) * IssueRowDelegate::rowHeight);
    m_issueList->setVisible(!issues.isEmpty());
    // While the section is closed the list is empty and this label is switched on, but it stays
    // unseen because the widget around it is hidden.
    m_noIssues->setVisible(issues.isEmpty());
    // Exactly maximumRows matches still fit, so the notice appears only from one more.
    m_moreIssues->setVisible(issues.size() > MachineFindings::maximumRows);
}

// Builds the notes editor, which sends its text to the controller on each change and takes the
// stored text back on refresh, and the button that copies the stitch plan report.
QWidget* ProductionPanel::notesSection(QWidget* parent)
{
    ProductionPanelController* c = m_controller;
    QVBoxLayout* layout = titledSection(parent, QStringLiteral("note.text"), QStringLiteral("Operator notes"));
    QWidget* section = layout->parentWidget();
    m_notes = new QPlainTextEdit(section);
    m_notes->setAccessibleName(QStringLiteral("Operator notes"));
    m_notes->setFixedHeight(65);
    m_notes->setFont(Labels::sized(m_notes->font(), 8.5));
    // Tab leaves the editor instead of typing a tab character, so keyboard users can move on to
    // the next control.
    m_notes->setTabChangesFocus(true);
    m_notes->setFrameShape(QFrame::NoFrame);
    QColor outline = palette().color(QPalette::WindowText);
    m_notes->setStyleSheet(QStringLiteral("QPlainTextEdit { background: palette(base); border: 1px solid %1; }").arg(rgba(outline, 0.08)));
    layout->addWidget(m_notes);
    QPlainTextEdit* notes = m_notes;
    // The watcher is a child of the editor it watches, so it goes away together with it.
    notes->installEventFilter(new NotesFocusWatcher(notes, [c](bool focused) { c->setNotesFocused(focused); }));
    connect(notes, &QPlainTextEdit::textChanged, c, [c, notes] { c->editNotes(notes->toPlainText()); });
    m_refreshers << [c, notes] {
        const QString stored = c->notes();
        // Typing stores the text, and a refresh may follow at once. Setting the same text again
        // would throw the cursor out of place and drop the editor's undo history, so equal text is
        // left alone.
        if (notes->toPlainText() == stored)
            return;
        // Text coming from the document must not go back through textChanged to editNotes as if it
        // had been typed.
        const QSignalBlocker blocker(notes);
        notes->setPlainText(stored);
        // Setting the whole text puts the cursor at the start, so it is moved to the end, where
        // typing can go on.
        notes->moveCursor(QTextCursor::End);
    };

    // Named after what it copies: the figures of the plan in the editor, titled so, never the
    // production report a package carries.
    addButton(layout, QStringLiteral("doc.on.doc"), QStringLiteral("Copy stitch plan report"), section,
              &ProductionPanelController::copyProductionReport);
    QLabel* saved = Labels::label(QStringLiteral("Machine settings and notes are saved with the project."), section, Labels::sized(section->font(), 7.5), Theme::secondaryText(palette()));
    saved->setWordWrap(true);
    layout->addWidget(saved);
    return section;
}
