/*
 * Builds the side panel that shows and edits the node selected in the outline editor. The
 * constructor lays out every widget once, with the node controls and an empty state in the same
 * column, and refresh decides which of the two is shown. A click or a typed coordinate goes
 * straight to the controller; its changed signal then runs refresh, which copies the new state
 * back into the widgets. That loop stays open because refresh sets widgets in ways that do not
 * trigger the handlers for user input.
 */
#include "Editors/BezierOutlineEditorInspector.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "Editors/BezierEditorStyle.h"
#include "SharedViews/ValueField.h"
#include "Platform/UI/AccessibleNames.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Labels.h"

using namespace BezierEditorStyle;
using Part = BezierOutlineEditorController::Part;

namespace {

// The order here is both the left-to-right order of the segments and their button ids. Clicks look
// a mode up by id and modeButton looks an id up by mode, so reordering the list keeps both
// directions in step.
const QList<BezierNodeMode> modes{BezierNodeMode::corner, BezierNodeMode::smooth, BezierNodeMode::symmetric};

QString modeTitle(BezierNodeMode mode)
{
    QString raw = rawValue(mode);
    // Indexing the first character of an empty string is out of range, so an empty raw value
    // passes through unchanged.
    if (!raw.isEmpty())
        raw[0] = raw[0].toUpper();
    return raw;
}

QString modeExplanation(BezierNodeMode mode)
{
    switch (mode) {
    case BezierNodeMode::corner: return QStringLiteral("Handles move independently for sharp corners and asymmetric joins.");
    case BezierNodeMode::smooth: return QStringLiteral("Handles stay aligned. Each side keeps its own length.");
    case BezierNodeMode::symmetric: return QStringLiteral("Handles stay aligned and mirror each other's length.");
    }
    // Reached only by a value outside the three cases; the explanation label then goes blank.
    return {};
}

// One segment of the anchor-mode control: the chosen mode is tinted with the accent colour,
// which reads in the light and the dark palette alike.
class SegmentButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The base class paints the ordinary button first, so the tint lies over it, and an
        // unchecked segment needs nothing more.
        QToolButton::paintEvent(event);
        if (!isChecked())
            return;
        QPainter p(this);
        Theme::fillWithAccent(p, 0.35f);
        // The inset keeps the tint inside the button's edge: a 60 by 24 button gets a 57 by 21
        // rectangle starting at 1.5, 1.5.
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
    }
};

QPushButton* smallButton(const QString& title, QWidget* parent)
{
    auto* b = new QPushButton(title, parent);
    b->setFont(styledFont(parent, TextStyle::caption));
    // Push buttons in a QDialog are auto-default, so Enter pressed in a coordinate field could
    // trigger one of them. Turning that off keeps Enter from clicking a panel button.
    b->setAutoDefault(false);
    return b;
}

} // namespace

BezierOutlineEditorInspector::BezierOutlineEditorInspector(BezierOutlineEditorController* controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    QVBoxLayout* column = BoxLayouts::column(this, 20, 17);
    column->addWidget(Labels::label(QStringLiteral("ANCHOR & HANDLES"), this, BezierEditorStyle::styledFont(this, TextStyle::section), Theme::Tone::secondary));

    // Either the node controls or the empty state shows; a hidden one takes no room.
    m_nodeControls = buildNodeControls();
    m_emptyState = buildEmptyState();
    column->addWidget(m_nodeControls);
    column->addWidget(m_emptyState);
    column->addWidget(Labels::divider(this, false, Labels::Line::hairline));

    // The Command key of the Mac is Ctrl here: the hints name the keys this platform uses.
    auto* hints = Labels::label(QKeySequence(Qt::CTRL | Qt::Key_Z).toString(QKeySequence::NativeText) + QStringLiteral(" Undo · ")
                            + QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z).toString(QKeySequence::NativeText)
                            + QStringLiteral(" Redo\nArrow keys: 0.1 mm · Shift: 1 mm\nDelete: remove selected anchor"), this, BezierEditorStyle::styledFont(this, TextStyle::caption2), Theme::Tone::secondary);

    hints->setObjectName(QStringLiteral("keyboardHints"));
    column->addWidget(hints);

    // The label has no text of its own and serves as the container of the icon and the text, so
    // refresh hides or shows both with one call.
    m_satinNote = new QLabel(this);
    {
        QHBoxLayout* row = BoxLayouts::row(m_satinNote, 0, 6);
        auto* icon = new QLabel(m_satinNote);
        icon->setPixmap(IconRegistry::icon(QStringLiteral("info.circle"), Theme::orange()).pixmap(12, 12));
        icon->setAlignment(Qt::AlignTop);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* text = Labels::label(QStringLiteral("Changing the outline resets its manual satin guides. Add new guides after applying "
                                          "the curve edit."), m_satinNote, BezierEditorStyle::styledFont(m_satinNote, TextStyle::caption2), Theme::Tone::orange, true);
        text->setObjectName(QStringLiteral("satinNote"));
        row->addWidget(text, 1);
    }
    column->addWidget(m_satinNote);
    m_conversionNote = Labels::label(QStringLiteral("Conversion keeps every original polygon anchor in place. Smoothing is applied only "
                                            "when you request it."), this, BezierEditorStyle::styledFont(this, TextStyle::caption2), Theme::Tone::secondary, true);
    m_conversionNote->setObjectName(QStringLiteral("conversionNote"));
    column->addWidget(m_conversionNote);
    // Takes up the spare height, so the sections stay packed at the top when the node controls
    // give way to the shorter empty state.
    column->addStretch(1);

    // Connected only once all widgets exist, because refresh uses them without null checks. The
    // direct call afterwards shows the state the controller already has, which no signal would
    // announce.
    connect(controller, &BezierOutlineEditorController::changed, this, &BezierOutlineEditorInspector::refresh);
    refresh();
}

// The coordinate fields read and write through this inspector. Destroying a shown window
// closes it first, and the focus leaving a field then commits through its callbacks: the
// fields go while the inspector is still whole, never after its members are gone.
BezierOutlineEditorInspector::~BezierOutlineEditorInspector()
{
    // The fields are child widgets, and a deleted child leaves its parent's list, so the later
    // cleanup of children does not delete them a second time.
    delete m_x;
    delete m_y;
}

// Creates the controls with empty labels and no checked mode; refresh fills them in from the
// selected node. The connections use the inspector as context, so they end when it does.
QWidget* BezierOutlineEditorInspector::buildNodeControls()
{
    auto* box = new QWidget(this);
    QVBoxLayout* column = BoxLayouts::column(box, 0, 12);

    auto* title = new QHBoxLayout;
    m_contourLabel = Labels::label(QString(), box, BezierEditorStyle::styledFont(box, TextStyle::headline));
    m_anchorLabel = Labels::label(QString(), box, BezierEditorStyle::styledFont(box, TextStyle::caption), Theme::Tone::secondary);
    title->addWidget(m_contourLabel);
    title->addStretch(1);
    title->addWidget(m_anchorLabel);
    column->addLayout(title);

    auto* steps = new QHBoxLayout;
    auto* previous = smallButton(QStringLiteral("Previous"), box);
    auto* next = smallButton(QStringLiteral("Next"), box);
    connect(previous, &QPushButton::clicked, this, [this] { m_controller->selectNeighbor(-1); });
    connect(next, &QPushButton::clicked, this, [this] { m_controller->selectNeighbor(1); });
    steps->addWidget(previous);
    steps->addWidget(next);
    steps->addStretch(1);
    column->addLayout(steps);

    auto* pointRow = new QHBoxLayout;
    QLabel* partCaption = Labels::label(QStringLiteral("Point"), box, BezierEditorStyle::styledFont(box, TextStyle::caption));
    pointRow->addWidget(partCaption);
    m_part = new QComboBox(box);
    AccessibleNames::caption(partCaption, m_part);
    m_part->setFont(styledFont(box, TextStyle::caption));
    for (Part part : BezierOutlineEditorController::allParts())
        m_part->addItem(BezierOutlineEditorController::rawValue(part));
    // The signal activated fires only for a choice made by the user, not for setCurrentIndex in
    // refresh. Items were added in the order of allParts, so the item index is also the index of
    // the part.
    connect(m_part, &QComboBox::activated, this,
            [this](int index) { m_controller->setPart(BezierOutlineEditorController::allParts().value(index)); });
    pointRow->addWidget(m_part, 1);
    column->addLayout(pointRow);

    auto* fields = new QHBoxLayout;
    fields->setSpacing(8);
    // Both fields share this builder and differ only in the axis flag, which is captured by value
    // because the callbacks outlive this function. They check the controller since a field can
    // still commit while the panel is being torn down.
    const auto coordinateField = [this, box](const QString& axis, bool vertical) {
        return new ValueField(
            axis, [this, vertical] { return m_controller ? m_controller->coordinate(vertical) : 0.0; },
            [this, vertical](double v) {
                if (m_controller)
                    m_controller->setCoordinate(vertical, v);
            },
            QStringLiteral("mm"), box);
    };
    m_x = coordinateField(QStringLiteral("X"), false);
    m_y = coordinateField(QStringLiteral("Y"), true);
    // The fields edit the selected point: typing for one point never reaches another.
    const auto target = [this]() -> QVariant {
        if (!m_controller || !m_controller->selection())
            return {};
        const BezierOutlineEditorController::Selection& s = *m_controller->selection();
        // Contour index, node identifier and part together name the point: the outgoing handle of
        // a node in the first contour ends in /2 and starts with 0/. Switching only the part
        // therefore already counts as another target, as each part has its own coordinate.
        return QString::number(s.contour) + u'/' + s.nodeID.toString() + u'/' + QString::number(int(s.part));
    };
    m_x->setTarget(target);
    m_y->setTarget(target);
    fields->addWidget(m_x, 1);
    fields->addWidget(m_y, 1);
    column->addLayout(fields);

    auto* segmented = new QHBoxLayout;
    segmented->setSpacing(0);
    m_modes = new QButtonGroup(box);
    // Checking one segment unchecks the others, so refresh only has to check the current mode. A
    // click on the checked segment leaves it checked.
    m_modes->setExclusive(true);
    for (qsizetype i = 0; i < modes.size(); ++i) {
        auto* b = new SegmentButton(box);
        b->setText(modeTitle(modes[i]));
        b->setCheckable(true);
        b->setFont(styledFont(box, TextStyle::caption));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The id is given explicitly; otherwise the group would assign negative ids, which do not
        // index the mode list.
        m_modes->addButton(b, static_cast<int>(i));
        segmented->addWidget(b);
    }
    // Emitted for clicks only, so checking a segment from refresh does not set the mode again.
    connect(m_modes, &QButtonGroup::idClicked, this, [this](int id) { m_controller->setMode(modes.value(id)); });
    column->addLayout(segmented);

    m_modeText = Labels::label(QString(), box, BezierEditorStyle::styledFont(box, TextStyle::caption), Theme::Tone::secondary, true);
    column->addWidget(m_modeText);
    auto* smooth = smallButton(QStringLiteral("Create smooth handles"), box);
    connect(smooth, &QPushButton::clicked, this, [this] { m_controller->createSmoothHandles(); });
    column->addWidget(smooth, 0, Qt::AlignLeft);

    column->addWidget(Labels::divider(box, false, Labels::Line::hairline));
    column->addWidget(Labels::label(QStringLiteral("NEXT SEGMENT"), box, BezierEditorStyle::styledFont(box, TextStyle::section), Theme::Tone::secondary));
    auto* segment = new QHBoxLayout;
    auto* straight = smallButton(QStringLiteral("Straight"), box);
    auto* curve = smallButton(QStringLiteral("Curve handles"), box);
    connect(straight, &QPushButton::clicked, this, [this] { m_controller->straightenNextSegment(); });
    connect(curve, &QPushButton::clicked, this, [this] { m_controller->curveNextSegment(); });
    segment->addWidget(straight);
    segment->addWidget(curve);
    segment->addStretch(1);
    column->addLayout(segment);
    auto* split = smallButton(QStringLiteral("Split next segment at midpoint"), box);
    connect(split, &QPushButton::clicked, this, [this] { m_controller->splitNextSegment(); });
    column->addWidget(split, 0, Qt::AlignLeft);
    column->addWidget(Labels::label(QStringLiteral("Straight retracts the two segment handles. Curve handles adds controls along the "
                                           "current chord, ready to drag."), box, BezierEditorStyle::styledFont(box, TextStyle::caption2), Theme::Tone::secondary, true));

    column->addWidget(Labels::divider(box, false, Labels::Line::hairline));
    m_delete = smallButton(QStringLiteral("Delete anchor"), box);
    Theme::setTone(m_delete, Theme::Tone::red);
    connect(m_delete, &QPushButton::clicked, this, [this] { m_controller->deleteSelected(); });
    column->addWidget(m_delete, 0, Qt::AlignLeft);
    column->addWidget(Labels::label(QStringLiteral("Closed contours keep at least three anchors. Deleting an anchor joins its "
                                           "neighboring segments."), box, BezierEditorStyle::styledFont(box, TextStyle::caption2), Theme::Tone::secondary, true));
    return box;
}

// Stands in for the node controls while no node is resolved. Its button is kept as a member
// because refresh hides it when there is no contour to select from.
QWidget* BezierOutlineEditorInspector::buildEmptyState()
{
    auto* box = new QWidget(this);
    QVBoxLayout* column = BoxLayouts::column(box, {0, 10, 0, 0}, 10);
    auto* icon = new QLabel(box);
    icon->setPixmap(IconRegistry::icon(QStringLiteral("cursorarrow"), Theme::secondaryText(palette())).pixmap(22, 22));
    column->addWidget(icon);
    column->addSpacing(4);
    column->addWidget(Labels::label(QStringLiteral("Select an anchor on the canvas."), box, BezierEditorStyle::styledFont(box, TextStyle::headline)));
    column->addWidget(Labels::label(QStringLiteral("Square points are anchors. The selected anchor's circular handles control "
                                           "curvature. Incoming handles are orange; outgoing handles are teal."), box, BezierEditorStyle::styledFont(box, TextStyle::callout), Theme::Tone::secondary, true));
    m_selectFirst = smallButton(QStringLiteral("Select first anchor"), box);
    connect(m_selectFirst, &QPushButton::clicked, this, [this] { m_controller->selectFirstAnchor(); });
    column->addWidget(m_selectFirst, 0, Qt::AlignLeft);
    return box;
}

// Gives null for a mode that is not in the list, as the index is then -1 and no button has that
// id; callers must check.
QAbstractButton* BezierOutlineEditorInspector::modeButton(BezierNodeMode mode) const
{
    return m_modes->button(static_cast<int>(modes.indexOf(mode)));
}

// Asks for the explicit hidden flag rather than isVisible, which would be false for both states
// until the window itself is on screen.
bool BezierOutlineEditorInspector::showsNodeControls() const { return !m_nodeControls->isHidden(); }

void BezierOutlineEditorInspector::refresh()
{
    if (!m_controller)
        return;
    const auto& selection = m_controller->selection();
    const std::optional<qsizetype> index = m_controller->nodeIndex();
    const std::optional<BezierNode> node = m_controller->selectedNode();
    // A selection can outlive its node, for example after the node is deleted, so a set selection
    // is not enough. The node must also resolve, or the empty state shows.
    if (selection && index && node) {
        m_emptyState->hide();
        m_nodeControls->show();
        // Contours and anchors are counted from zero inside and from one for the reader: index 0
        // reads Contour 1.
        m_contourLabel->setText(QStringLiteral("Contour ") + QString::number(selection->contour + 1));
        m_anchorLabel->setText(QStringLiteral("Anchor ") + QString::number(*index + 1));
        {
            // Silences the box only while the index is set; the braces end the block at once, so
            // the user's next choice still gets through.
            const QSignalBlocker block(m_part);
            m_part->setCurrentIndex(static_cast<int>(BezierOutlineEditorController::allParts().indexOf(m_controller->part())));
        }
        // The fields are told to look again rather than handed a number; the value comes from the
        // read callback given when they were built.
        m_x->boundValueMayHaveChanged();
        m_y->boundValueMayHaveChanged();
        if (QAbstractButton* b = modeButton(node->mode))
            b->setChecked(true);
        m_modeText->setText(modeExplanation(node->mode));
        // Deleting must leave three anchors, so four is the least that allows it: with 4 nodes the
        // button is enabled, with 3 it is greyed out. The contour index is usable here because the
        // node was resolved through it.
        m_delete->setEnabled(m_controller->contours()[selection->contour].nodes.size() >= 4);
    } else {
        m_nodeControls->hide();
        m_emptyState->show();
        m_selectFirst->setVisible(!m_controller->contours().isEmpty());
    }
    const auto& initial = m_controller->initialShape();
    // Both notes depend on the shape loaded at the start, not on the selection, and they can show
    // together. The satin note needs a satin column on that shape. The conversion note shows
    // unless the shape already had Bézier contours, so it also shows when no initial shape was
    // loaded.
    m_satinNote->setVisible(initial && initial->satinColumn.has_value());
    m_conversionNote->setVisible(!(initial && initial->bezierContours.has_value()));
}
