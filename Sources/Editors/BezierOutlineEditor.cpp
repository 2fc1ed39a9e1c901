/*
 * Builds the sheet for editing one object's outline and keeps its labels and buttons in step with
 * a controller. Clicks and toggles go to the controller, whose changed signal leads back to
 * refresh, which reads the state again and rewrites the widgets. The canvas and the inspector work
 * on the same controller. All parts must be built before the first refresh, because it uses their
 * pointers unchecked. The sheet is accepted only when the controller reports that applying
 * succeeded.
 */
#include "Editors/BezierOutlineEditor.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "Document/StitchDocument.h"
#include "Editors/BezierEditorStyle.h"
#include "Editors/BezierOutlineEditorCanvas.h"
#include "Editors/BezierOutlineEditorInspector.h"
#include "Model/BezierGeometry.h"
#include "Platform/UI/AccessibleNames.h"
#include "Platform/Core/NumberFormat.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "SharedViews/SheetHeader.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/PushButtons.h"
#include "Platform/UI/ScrollAreas.h"

using namespace BezierEditorStyle;

namespace {

// A tool button of the canvas toolbar: filled with the accent colour while its tool is on.
class ToolButton : public QToolButton {
public:
    using QToolButton::QToolButton;
    // A plain field, so setting it does not repaint; refresh calls update afterwards.
    bool active = false;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The fill is painted first so that the icon lands on top of it. The inner block ends this
        // painter before the base class starts its own on the same widget.
        if (active) {
            QPainter p(this);
            Theme::fillWithAccent(p, 0.13f);
            // The half-pixel inset keeps the rounded edge inside the widget: a 25 by 24 button
            // gets a shape 24 by 23.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        }
        QToolButton::paintEvent(event);
    }
};

// The button shows only an icon, so the help text is what names it.
QToolButton* iconButton(const QString& symbol, const QString& help, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setIcon(IconRegistry::icon(symbol));
    AccessibleNames::title(b, help);
    b->setAutoRaise(true);
    return b;
}

} // namespace

// Returns null without a document or a selected shape, so callers must check the result. The local
// copy of the shape ends with this call; nothing may keep a reference to it.
QDialog* BezierOutlineEditor::make(StitchDocument* document, QWidget* parent)
{
    if (!document)
        return nullptr;
    const std::optional<EmbroideryShape> shape = document->selectedShape();
    return shape ? new BezierOutlineEditor(document, *shape, parent) : nullptr;
}

// The controller is created in the initialiser list because the build functions below connect to
// it. As a child of the dialog it is destroyed along with it.
BezierOutlineEditor::BezierOutlineEditor(StitchDocument* document, const EmbroideryShape& shape, QWidget* parent)
    : QDialog(parent)
    , m_controller(new BezierOutlineEditorController(document, shape, this))
{
    setWindowTitle(QStringLiteral("Bézier outline editor"));
    setWindowModality(Qt::WindowModal);
    // With 270 pixels taken by the inspector column, about 720 of the width remain for the canvas
    // side.
    setFixedSize(990, 730);
    // The draft is loaded once per opening of the sheet.
    m_controller->initialize();

    QVBoxLayout* layout = BoxLayouts::column(this, 0, 0);
    layout->addWidget(buildHeader());
    layout->addWidget(Labels::divider(this, false, Labels::Line::hairline));

    auto* work = new QHBoxLayout;
    work->setSpacing(0);
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    left->addWidget(buildToolbar());
    left->addWidget(Labels::divider(this, false, Labels::Line::hairline));
    m_canvas = new BezierOutlineEditorCanvas(m_controller, this);
    // The stretch of 1 gives the canvas the spare height, while toolbar and status row keep their
    // own.
    left->addWidget(m_canvas, 1);
    left->addWidget(Labels::divider(this, false, Labels::Line::hairline));
    QHBoxLayout* status = BoxLayouts::row(nullptr, {12, 8, 12, 8});
    m_anchorCount = Labels::label(QString(), this, BezierEditorStyle::styledFont(this, TextStyle::caption), Theme::Tone::secondary);
    m_size = Labels::label(QString(), this, BezierEditorStyle::styledFont(this, TextStyle::caption), Theme::Tone::secondary);
    // Starts from the caption font and swaps only the family, so the size stays. Digits of equal
    // width keep the readout from jittering while an anchor is dragged.
    QFont digits = m_size->font();
    digits.setStyleHint(QFont::Monospace);
    digits.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    m_size->setFont(digits);
    status->addWidget(m_anchorCount);
    status->addStretch(1);
    status->addWidget(m_size);
    left->addLayout(status);
    work->addLayout(left, 1);
    work->addWidget(Labels::divider(this, true, Labels::Line::hairline));

    m_inspector = new BezierOutlineEditorInspector(m_controller, this);
    // A scroll bar that is constantly shown keeps the usable width the same whether or not the
    // content overflows.
    auto* scroll = ScrollAreas::frameless(this, Qt::ScrollBarAlwaysOn);
    scroll->setWidget(m_inspector);
    scroll->setFixedWidth(270);
    work->addWidget(scroll);
    layout->addLayout(work, 1);

    layout->addWidget(Labels::divider(this, false, Labels::Line::hairline));
    layout->addWidget(buildFooter());

    // Connected only now because refresh needs the finished widgets. The direct call after it
    // shows the state that initialize left behind, whatever was signalled meanwhile.
    connect(m_controller, &BezierOutlineEditorController::changed, this, &BezierOutlineEditor::refresh);
    refresh();
    // Directs key presses to the canvas first, rather than to a button of the header.
    m_canvas->setFocus(Qt::OtherFocusReason);
}

QWidget* BezierOutlineEditor::buildHeader()
{
    auto* header = new QWidget(this);
    const SheetHeader::Parts parts = SheetHeader::buildOn(header, {.symbol = QStringLiteral("point.topleft.down.curvedto.point.bottomright.up"),
                                                                   .symbolSize = 26,
                                                                   .title = QStringLiteral("Bézier outline editor"),
                                                                   .titleScale = 1.45,
                                                                   .titleWeight = QFont::DemiBold,
                                                                   .subtitleScale = 0.95,
                                                                   .titleSpacing = 3,
                                                                   .spacing = 12,
                                                                   .margins = {22, 22, 22, 22}});
    // Kept so that refresh can fill in the object's name.
    m_subtitle = parts.subtitle;
    // Ctrl stands for the Mac's Command key; the help texts name the keys of this platform.
    const auto keys = [](QKeyCombination k) { return QKeySequence(k).toString(QKeySequence::NativeText); };
    m_undo = iconButton(QStringLiteral("arrow.uturn.backward"),
                        QStringLiteral("Undo this curve edit (%1)").arg(keys(Qt::CTRL | Qt::Key_Z)), header);
    m_redo = iconButton(QStringLiteral("arrow.uturn.forward"),
                        QStringLiteral("Redo this curve edit (%1)").arg(keys(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)), header);
    connect(m_undo, &QToolButton::clicked, m_controller, &BezierOutlineEditorController::undo);
    connect(m_redo, &QToolButton::clicked, m_controller, &BezierOutlineEditorController::redo);
    parts.addTrailing(m_undo);
    parts.addTrailing(m_redo);
    return header;
}

QWidget* BezierOutlineEditor::buildToolbar()
{
    auto* bar = new QWidget(this);
    QHBoxLayout* row = BoxLayouts::row(bar, {12, 8, 12, 8}, 10);
    // Tool buttons must come from this helper, because refresh casts both of them to ToolButton.
    const auto tool = [bar](const QString& symbol, const QString& help) {
        auto* b = new ToolButton(bar);
        b->setIcon(IconRegistry::icon(symbol));
        AccessibleNames::title(b, help);
        b->setAutoRaise(true);
        b->setFixedSize(25, 24);
        return b;
    };
    m_selectTool = tool(QStringLiteral("cursorarrow"), QStringLiteral("Select and move anchors"));
    m_panTool = tool(QStringLiteral("hand.draw"), QStringLiteral("Pan canvas"));
    // The click only changes the controller. The button is not checkable, so its highlight appears
    // when refresh sets the active field.
    connect(m_selectTool, &QToolButton::clicked, m_controller, [this] { m_controller->setPanTool(false); });
    connect(m_panTool, &QToolButton::clicked, m_controller, [this] { m_controller->setPanTool(true); });
    row->addWidget(m_selectTool);
    row->addWidget(m_panTool);
    m_snap = new QCheckBox(QStringLiteral("Snap"), bar);
    m_snap->setFont(styledFont(bar, TextStyle::caption));
    m_snap->setToolTip(QStringLiteral("Snap to the document grid interval"));
    // The toggled signal also fires when code changes the box, which is why refresh blocks it.
    connect(m_snap, &QCheckBox::toggled, m_controller, &BezierOutlineEditorController::setSnap);
    m_original = new QCheckBox(QStringLiteral("Original"), bar);
    m_original->setFont(styledFont(bar, TextStyle::caption));
    connect(m_original, &QCheckBox::toggled, m_controller, &BezierOutlineEditorController::setShowOriginal);
    row->addWidget(m_snap);
    row->addWidget(m_original);
    row->addStretch(1);
    auto* zoomOut = iconButton(QStringLiteral("minus"), QStringLiteral("Zoom out"), bar);
    auto* zoomIn = iconButton(QStringLiteral("plus"), QStringLiteral("Zoom in"), bar);
    m_zoomLabel = Labels::label(QString(), bar, BezierEditorStyle::styledFont(bar, TextStyle::caption));
    // A fixed width keeps the zoom buttons on both sides still as the text changes length.
    m_zoomLabel->setFixedWidth(40);
    m_zoomLabel->setAlignment(Qt::AlignCenter);
    auto* fit = new QPushButton(QStringLiteral("Fit"), bar);
    fit->setFont(styledFont(bar, TextStyle::caption));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then press
    // Fit.
    fit->setAutoDefault(false);
    connect(zoomOut, &QToolButton::clicked, m_controller, &BezierOutlineEditorController::zoomOut);
    connect(zoomIn, &QToolButton::clicked, m_controller, &BezierOutlineEditorController::zoomIn);
    connect(fit, &QPushButton::clicked, m_controller, &BezierOutlineEditorController::fit);
    row->addWidget(zoomOut);
    row->addWidget(m_zoomLabel);
    row->addWidget(zoomIn);
    row->addWidget(fit);
    return bar;
}

QWidget* BezierOutlineEditor::buildFooter()
{
    auto* footer = new QWidget(this);
    QHBoxLayout* row = BoxLayouts::row(footer, 20, 16);
    auto* messages = new QVBoxLayout;
    messages->setSpacing(4);
    m_message = Labels::label(QString(), footer, BezierEditorStyle::styledFont(footer, TextStyle::caption), Theme::Tone::secondary, true);
    messages->addWidget(m_message);
    messages->addWidget(Labels::label(QStringLiteral("Apply saves editable curves and creates one document undo step."), footer, BezierEditorStyle::styledFont(footer, TextStyle::caption2), Theme::Tone::tertiary));
    row->addLayout(messages, 1);
    auto* cancel = PushButtons::cancel(this, footer);
    row->addWidget(cancel);
    // Created without text; refresh takes the title from the controller.
    m_apply = PushButtons::primary(QString(), footer);
    // The prominent style while enabled; a disabled button keeps the palette's own look.
    Theme::makeProminent(m_apply);
    connect(m_apply, &QPushButton::clicked, this, [this] {
        // When applying fails the sheet stays open and the draft remains available for correction.
        if (m_controller->apply())
            accept();
    });
    row->addWidget(m_apply);
    return footer;
}

// Runs once from the constructor and then on each changed signal. It must not alter the
// controller, or it would set off another round.
void BezierOutlineEditor::refresh()
{
    const BezierOutlineEditorController& c = *m_controller;
    m_subtitle->setText(c.displayName() + QStringLiteral(" · Exact curves with editable anchors and handles"));
    m_undo->setEnabled(!c.history().undoStack.isEmpty());
    m_redo->setEnabled(!c.history().redoStack.isEmpty());

    // The casts hold only because buildToolbar creates both as ToolButton. Exactly one of the two
    // is active at a time.
    static_cast<ToolButton*>(m_selectTool)->active = !c.panTool();
    static_cast<ToolButton*>(m_panTool)->active = c.panTool();
    m_selectTool->update();
    m_panTool->update();
    {
        // Without the blockers, setChecked would emit toggled and send the value back to the
        // controller in the middle of a refresh. The braces release them right after the two
        // calls.
        const QSignalBlocker a(m_snap), b(m_original);
        m_snap->setChecked(c.snap());
        m_original->setChecked(c.showOriginal());
    }
    m_original->setEnabled(!c.initializationError().has_value());
    m_zoomLabel->setText(c.zoomLabel());

    m_anchorCount->setText(NumberFormat::counted(c.totalAnchors(), QStringLiteral("anchor"), QStringLiteral("anchors"))
                           + QStringLiteral(" · ")
                           + NumberFormat::counted(c.contours().size(), QStringLiteral("closed contour"), QStringLiteral("closed contours")));
    // The exact bounds walk every segment: measured once per change of the contours. With no
    // contours (an object that could not be loaded as curves) there is no size to show.
    if (c.contours().isEmpty()) {
        // The text is cleared along with the source, and an empty text forces a new measurement
        // once contours are there again.
        m_sizeSource = {};
        m_size->clear();
    } else if (!m_sizeSource.isSharedWith(c.contours()) || m_size->text().isEmpty()) {
        // QList shares its storage, so this copy costs no elements and makes the sharing test a
        // cheap check for "unchanged". Holding it also forces a later edit of the controller's
        // list to detach into new storage, which the test then notices.
        m_sizeSource = c.contours();
        // Bounds from x 10 to 42.5 and y 5 to 20 read as 32.50 × 15.00 mm.
        const Bounds2D b = BezierGeometry::bounds(c.contours());
        m_size->setText(NumberFormat::fixed(b.maxX - b.minX, 2) + QStringLiteral(" × ") + NumberFormat::fixed(b.maxY - b.minY, 2)
                        + QStringLiteral(" mm"));
    }

    // An issue takes the place of the usage hint. Both branches set the tone because the label is
    // reused, and orange would otherwise outlast the issue.
    if (c.issue()) {
        m_message->setText(*c.issue());
        Theme::setTone(m_message, Theme::Tone::orange);
    } else {
        m_message->setText(QStringLiteral("Drag anchors or handles. Double-click an edge to split it without changing the curve."));
        Theme::setTone(m_message, Theme::Tone::secondary);
    }
    m_apply->setText(c.applyTitle());
    // An issue alone does not disable the button; only having no contours does. The click handler
    // relies on the result of apply for the rest.
    m_apply->setEnabled(!c.contours().isEmpty());
}
