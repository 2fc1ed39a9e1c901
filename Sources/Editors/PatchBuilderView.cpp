/*
 * Lets the user edit patch options in a form and see the resulting patch beside it. The form's
 * fields, check boxes and colour buttons write through the controller, whose changed signal runs
 * refresh; refresh then sets the widgets from the controller's options and result, so the view
 * keeps no options of its own. The preview turns a result into painter paths once and fits them to
 * its size at each paint. The constructor fills m_fields and m_wells while it builds the form, and
 * refresh needs them and the labels to exist before its first call.
 */
#include "Editors/PatchBuilderView.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "SharedViews/ValueField.h"
#include "Platform/UI/FieldLists.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/KeptIcons.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/Theme.h"
#include "Platform/UI/PushButtons.h"
#include "Platform/UI/ScrollAreas.h"
#include "SharedViews/ArtworkPreview.h"
#include "SharedViews/ShapeOutline.h"
#include "SharedViews/SheetHeader.h"
#include "SharedViews/MessageInView.h"

namespace {

using Labels::icon;
using Labels::divider;

// Letter spacing belongs to the font, so the label's font is copied, changed and set back.
// Absolute spacing adds one pixel between letters whatever the font size.
QLabel* heading(const QString& text, QWidget* parent)
{
    QLabel* l = Labels::weighted(text, parent, 0.8, QFont::DemiBold, true);
    QFont f = l->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    l->setFont(f);
    return l;
}

QColor qcolor(const ThreadColor::Rgb& rgb) { return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue)); }

// The picker's 8-bit channels, centred in their step so that the truncating conversion to
// hexadecimal gives exactly the channel picked.
ThreadColor::Rgb rgbOf(const QColor& color)
{
    // Example: channel 128 becomes 128.5 / 255, and times 255 that is about 128.5, which truncates
    // to 128 even after a small rounding error. Plain 128 / 255 could come back just below 128 and
    // truncate to 127. Channel 255 gives about 1.002, slightly above 1.
    const QColor c = color.toRgb();
    return {(c.red() + 0.5) / 255.0, (c.green() + 0.5) / 255.0, (c.blue() + 0.5) / 255.0};
}

} // namespace

// ---- Preview ----

PatchBuilderPreview::PatchBuilderPreview(QWidget* parent)
    : QWidget(parent)
{
    // At this height the 44 pixels of margin taken off in paintEvent still leave 206 for the
    // patch.
    setMinimumHeight(250);
}

// Paths and colours are appended in step, so the same index in both lists means the same shape.
// Without a result both lists stay empty and the old width and height remain, which does no harm
// because paintEvent returns on empty paths before it uses them.
void PatchBuilderPreview::setResult(const std::optional<PatchBuildResult>& result)
{
    m_paths.clear();
    m_colors.clear();
    if (result) {
        m_widthMM = result->widthMM;
        m_heightMM = result->heightMM;
        for (const EmbroideryShape& shape : result->shapes) {
            // The placement line is sewn first but not drawn: it lies under the background.
            if (shape.stitchType == StitchType::running)
                continue;
            // The path is stored unscaled; paintEvent applies the scale, so resizing the widget
            // needs no new call to setResult.
            m_paths.append(ShapeOutline::path(shape));
            const ThreadColor::Rgb rgb = ThreadColor::fromHex(shape.colorHex);
            m_colors.append(qcolor(rgb));
        }
    }
    update();
}

void PatchBuilderPreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    ArtworkPreview::drawCard(p, rect(), palette());
    // The card is drawn before this test, so an empty preview still shows its background. Written
    // as !(x > 0), the test also turns away NaN, and it keeps the divisions below from dividing by
    // zero.
    if (m_paths.isEmpty() || !(m_widthMM > 0) || !(m_heightMM > 0))
        return;
    // The smaller of the two scales lets both sides fit. Example: a 100 × 50 mm patch in a 544 ×
    // 250 widget gives 500 / 100 = 5 and 206 / 50 = 4.12, so 4.12 is used and the patch covers 412
    // × 206 pixels.
    const double s = std::min((width() - 44.0) / m_widthMM, (height() - 44.0) / m_heightMM);
    // A widget of 44 pixels or less in one direction gives a zero or negative scale, and a
    // negative one would draw the patch mirrored.
    if (!(s > 0))
        return;
    // QTransform applies the last call first: a point is scaled, then moved to the widget's
    // middle. The paths are therefore taken as millimetres around the patch centre.
    QTransform t;
    t.translate(width() / 2.0, height() / 2.0);
    t.scale(s, s);
    p.setTransform(t);
    ArtworkPreview::fillPaths(p, m_paths, m_colors, palette().color(QPalette::Base));
}

// ---- Sheet ----

PatchBuilderView::PatchBuilderView(QList<EmbroideryShape> artwork, PatchBuilderController::Completion onCreate, QWidget* parent)
    : QDialog(parent)
    , m_controller(new PatchBuilderController(std::move(artwork), std::move(onCreate), this))
{
    // The lambdas below copy this pointer by value because they run long after the constructor has
    // returned, when the local variable is gone.
    PatchBuilderController* c = m_controller;
    setWindowTitle(QStringLiteral("Patch builder"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(850, 675);
    QVBoxLayout* layout = BoxLayouts::column(this, 0, 0);

    layout->addLayout(SheetHeader::build(this, {.symbol = QStringLiteral("rectangle.on.rectangle"),
                                                .symbolSize = 26,
                                                .symbolAtTop = true,
                                                .title = QStringLiteral("Patch builder"),
                                                .titleWeight = QFont::DemiBold,
                                                .subtitle = QStringLiteral("A stitched background, inner trim, and outer finishing border."),
                                                .subtitleScale = 0.95,
                                                .titleSpacing = 3,
                                                .spacing = 12,
                                                .margins = {24, 24, 24, 24}})
                          .row);
    layout->addWidget(divider(this));

    QHBoxLayout* middle = BoxLayouts::row(nullptr, 24, 24);

    auto* scroll = ScrollAreas::frameless(this);
    // Linux has no overlay scroll indicators: the bar shows while the form is taller than the sheet.
    scroll->setFixedWidth(270 + 14);
    auto* form = new QWidget(scroll);
    // The right margin of 14 matches the 14 added to the scroll area's width, which leaves 270 for
    // the fields.
    QVBoxLayout* col = BoxLayouts::column(form, {0, 0, 14, 10}, 15);

    // The member pointer selects the option, so one lambda serves all millimetre fields. The
    // getter reads the controller's present options at each call, and the setter goes through edit
    // so that the patch is rebuilt. The innermost lambda holds v by reference, which relies on
    // edit running it before returning.
    const auto mmField = [&](const QString& title, double PatchOptions::*member) {
        auto* f = new ValueField(
            title, [c, member] { return c->options().*member; },
            [c, member](double v) { c->edit([&](PatchOptions& o) { o.*member = v; }); }, QStringLiteral("mm"), form);
        FieldLists::tag(f, title);
        m_fields.append(f);
        return f;
    };
    // The options stay in millimetres; the factor is applied on the way out and again on the way
    // in. Example: a stored 76.2 is shown as 3, and entering 2.5 stores 63.5.
    const auto inchField = [&](const QString& title, double PatchOptions::*member) {
        constexpr double perInch = PatchBuilderController::millimetresPerInch;
        auto* f = new ValueField(
            title, [c, member] { return c->options().*member / perInch; },
            [c, member](double v) { c->edit([&](PatchOptions& o) { o.*member = v * perInch; }); }, QStringLiteral("in"), form);
        FieldLists::tag(f, title);
        m_fields.append(f);
        return f;
    };
    const auto pair = [&](QWidget* a, QWidget* b) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(a);
        row->addWidget(b);
        col->addLayout(row);
    };
    // The toggled signal also fires when code changes the box, not just on a click, so refresh has
    // to block signals while it sets the state.
    const auto check = [&](const QString& title, bool PatchOptions::*member) {
        auto* box = new QCheckBox(title, form);
        connect(box, &QCheckBox::toggled, c, [c, member](bool on) { c->edit([&](PatchOptions& o) { o.*member = on; }); });
        col->addWidget(box);
        return box;
    };
    const auto well = [&](const QString& title, PatchBuilderController::ColorField field) {
        auto* row = new QHBoxLayout;
        row->addWidget(Labels::weighted(title, form));
        row->addStretch();
        auto* button = new QToolButton(form);
        button->setAccessibleName(title);
        button->setIconSize(QSize(40, 20));
        connect(button, &QToolButton::clicked, this, [this, c, field] {
            // The dialog lives on the heap because open() below returns at once, while the picker
            // is still showing; it deletes itself when closed.
            auto* dialog = new QColorDialog(qcolor(c->color(field)), this);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setWindowModality(Qt::WindowModal);
            // Every colour the picker reports rebuilds the patch, as a live preview.
            connect(dialog, &QColorDialog::currentColorChanged, c, [c, field](const QColor& color) { c->setColor(field, rgbOf(color)); });
            connect(dialog, &QColorDialog::colorSelected, c, [c, field](const QColor& color) { c->setColor(field, rgbOf(color)); });
            dialog->open();
        });
        row->addWidget(button);
        col->addLayout(row);
        // The button has no colour yet; refresh looks it up here with its field and gives it a
        // swatch.
        m_wells.append({button, field});
    };

    col->addWidget(heading(QStringLiteral("FINISHED OUTER SIZE"), form));
    // C++ does not fix which of the two arguments is built first, so the order within m_fields is
    // open. Lookups go by title, which is why titles within m_fields must differ.
    pair(inchField(QStringLiteral("Width"), &PatchOptions::widthMM), inchField(QStringLiteral("Height"), &PatchOptions::heightMM));
    col->addWidget(mmField(QStringLiteral("Corner radius"), &PatchOptions::cornerRadiusMM));
    pair(mmField(QStringLiteral("Outer border"), &PatchOptions::outerBorderMM), mmField(QStringLiteral("Inner trim"), &PatchOptions::innerTrimMM));
    col->addWidget(mmField(QStringLiteral("Artwork padding"), &PatchOptions::artworkPaddingMM));
    m_fit = check(QStringLiteral("Fit artwork proportionally"), &PatchOptions::scaleArtworkToFit);
    m_placement = check(QStringLiteral("Placement running stitch"), &PatchOptions::includePlacement);
    col->addWidget(divider(form));
    well(QStringLiteral("Background"), &PatchOptions::backgroundHex);
    well(QStringLiteral("Inner trim"), &PatchOptions::trimHex);
    well(QStringLiteral("Outer border"), &PatchOptions::edgeHex);
    col->addWidget(mmField(QStringLiteral("Background row spacing"), &PatchOptions::fillSpacingMM));
    QLabel* note = Labels::weighted(QStringLiteral("The background is fully stitched. All patch components remain editable as separate objects."), form,
                         0.9, QFont::Normal, true);
    note->setWordWrap(true);
    col->addWidget(note);
    // The stretch takes up spare height, keeping the rows together at the top.
    col->addStretch();
    scroll->setWidget(form);
    middle->addWidget(scroll);

    auto* right = new QVBoxLayout;
    right->setSpacing(15);
    right->addWidget(heading(QStringLiteral("OUTLINE PREVIEW"), this));
    m_preview = new PatchBuilderPreview(this);
    right->addWidget(m_preview);
    m_size = Labels::weighted(QString(), this, 0.9);
    QFont mono = m_size->font();
    mono.setFamily(QStringLiteral("monospace"));
    m_size->setFont(mono);
    right->addWidget(m_size);
    m_objects = Labels::weighted(QString(), this, 0.9, QFont::Normal, true);
    right->addWidget(m_objects);
    // Icon and message share one widget so that they can be shown and hidden together.
    m_issueRow = new QWidget(this);
    QHBoxLayout* issueLayout = BoxLayouts::row(m_issueRow, {0, 0, 0, 0});
    issueLayout->addWidget(icon(QStringLiteral("exclamationmark.triangle"), 14, m_issueRow, Theme::orange()), 0, Qt::AlignTop);
    m_issue = Labels::weighted(QString(), m_issueRow, 0.95);
    m_issue->setWordWrap(true);
    Theme::setTone(m_issue, Theme::Tone::orange);
    issueLayout->addWidget(m_issue, 1);
    right->addWidget(m_issueRow);
    right->addWidget(Labels::weighted(QStringLiteral("Sewing order"), this, 1.0, QFont::DemiBold));
    right->addWidget(Labels::weighted(QStringLiteral("Placement → background → artwork → inner trim → outer border"), this, 0.95, QFont::Normal, true));
    QLabel* sizing = Labels::weighted(QStringLiteral("Sizing includes the outer border and rounds down to DST's 0.1 mm grid. Test the edge finish on your "
                                          "patch material before production."),
                           this, 0.9, QFont::Normal, true);
    sizing->setWordWrap(true);
    right->addWidget(sizing);
    right->addStretch();
    middle->addLayout(right, 1);
    layout->addLayout(middle, 1);
    layout->addWidget(divider(this));

    m_footer = Labels::weighted(QString(), this, 0.9, QFont::Normal, true);
    QHBoxLayout* footer = PushButtons::cancelRow(this, m_footer, 10);
    m_create = PushButtons::primary(QStringLiteral("Create patch"), this);
    connect(m_create, &QPushButton::clicked, this, &PatchBuilderView::create);
    footer->addWidget(m_create);
    layout->addLayout(footer);

    // The controller built its first patch in its own constructor, before this connection existed,
    // so the first refresh has to be called by hand.
    connect(c, &PatchBuilderController::changed, this, &PatchBuilderView::refresh);
    refresh();
}

// Finds the fields tagged in the constructor, such as "Corner radius". Check boxes and colour
// buttons are not in this list.
ValueField* PatchBuilderView::field(const QString& title) const
{
    return FieldLists::find<ValueField>(m_fields, title);
}

void PatchBuilderView::refresh()
{
    const PatchBuilderController* c = m_controller;
    FieldLists::boundValuesMayHaveChanged(m_fields);
    {
        // Without the blockers, setChecked would emit toggled, which edits the options again from
        // inside their own refresh. The inner scope ends the blocking right after the two boxes
        // are set.
        const QSignalBlocker a(m_fit);
        const QSignalBlocker b(m_placement);
        m_fit->setChecked(c->options().scaleArtworkToFit);
        m_placement->setChecked(c->options().includePlacement);
    }
    for (const auto& [button, field] : m_wells)
        button->setIcon(KeptIcons::colourSwatch(qcolor(c->color(field))));
    // When the build failed there is no result: the preview empties, the size and object labels
    // hide, the issue row gets the message and the create button is disabled.
    m_preview->setResult(c->result());
    m_size->setText(c->sizeText());
    m_size->setVisible(c->result().has_value());
    m_objects->setText(c->objectsText());
    m_objects->setVisible(c->result().has_value());
    MessageInView::show(m_issueRow, m_issue, c->issue());
    m_footer->setText(c->footerText());
    m_create->setEnabled(c->canCreate());
}

// The sheet closes only after the controller has handed over a result; without one it stays open.
void PatchBuilderView::create()
{
    if (m_controller->create())
        accept();
}
