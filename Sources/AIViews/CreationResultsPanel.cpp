/*
 * Shows what a creation run has produced and offers the actions on it. A refresh, run once at the
 * end of construction and again on the controller's changed signal, reads the flow and pushes
 * texts, image and visibility into widgets that are built only once. The gallery strip is the
 * exception: it gains entries as the flow gains variations. Clicks change nothing here directly;
 * they call the controller, and the panel catches up with the next changed signal. The preview
 * view keeps the full image and a scaled copy, made while painting and reused until the image or
 * the fitted size changes.
 */
#include "AIViews/CreationResultsPanel.h"

#include <cstdlib>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "AIViews/CreationSheetController.h"
#include "AIViews/CreationWidgets.h"
#include "Platform/Text/Graphemes.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Theme.h"
#include "SharedViews/MessageInView.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/PushButtons.h"
#include "Platform/UI/ScrollAreas.h"

using CreationWidgets::TextStyle;

namespace {

// Margin in logical pixels on each side of the image, so a view 200 wide leaves a box 160 wide.
constexpr int previewPadding = 20;

// Scales in device pixels and then sets the ratio, so the result is sharp on dense screens yet
// measures at most the box in logical pixels. A 1000x500 image for a 64x56 box at ratio 2 is
// scaled into 128x112, becomes 128x64 pixels and draws as 64x32.
QPixmap fitted(const QImage& image, const QSize& box, qreal ratio)
{
    // A null image or a box without area gives a null pixmap, which callers can test with
    // isNull().
    if (image.isNull() || box.isEmpty())
        return {};
    QPixmap pixmap = QPixmap::fromImage(
        image.scaled(box * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

} // namespace

// The placeholder starts visible and the image starts null. The two must agree, because setImage()
// returns early when a null image follows a null image and would not correct the placeholder.
CreationPreviewView::CreationPreviewView(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(200, 200);
    m_placeholder = new QWidget(this);
    auto* layout = new QVBoxLayout(m_placeholder);
    layout->setSpacing(16);
    auto* symbol = new QLabel(m_placeholder);
    symbol->setPixmap(IconRegistry::icon(QStringLiteral("photo.badge.plus")).pixmap(48, 48));
    symbol->setAlignment(Qt::AlignCenter);
    CreationWidgets::setTextOpacity(symbol, 0.5);
    layout->addWidget(symbol);
    QLabel* title = Labels::label(tr("Start with your imagination"), m_placeholder, CreationWidgets::font(TextStyle::title3, m_placeholder->font()));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    QLabel* line = Labels::label(tr("Your generated artwork will appear here."), m_placeholder, CreationWidgets::font(TextStyle::body, m_placeholder->font()));
    line->setAlignment(Qt::AlignCenter);
    CreationWidgets::setTextOpacity(line, 0.6);
    layout->addWidget(line);
    auto* centre = new QVBoxLayout(this);
    // Equal stretches above and below keep the placeholder centred in height.
    centre->addStretch();
    centre->addWidget(m_placeholder, 0, Qt::AlignCenter);
    centre->addStretch();
}

// Takes the image to show; a null image brings the placeholder back. Copies of a QImage share
// their cache key, so passing the same picture again on each refresh costs no rescaling and no
// repaint.
void CreationPreviewView::setImage(const QImage& image)
{
    if (image.cacheKey() == m_image.cacheKey() && image.isNull() == m_image.isNull())
        return;
    m_image = image;
    // The cached copy must go here: paintEvent() compares only sizes, so a new image with the same
    // proportions would otherwise be drawn with the old pixels.
    m_scaled = QPixmap();
    m_placeholder->setVisible(image.isNull());
    update();
}

void CreationPreviewView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(QRectF(rect()), 20, 20);
    // Without an image only the rounded background is painted, and the placeholder child appears
    // on top of it.
    if (m_image.isNull())
        return;
    const QRect box = rect().adjusted(previewPadding, previewPadding, -previewPadding, -previewPadding);
    const qreal ratio = devicePixelRatioF();
    // The logical size the image should take, used to tell whether the cached copy still fits. For
    // a 1000x500 image in a 160x160 box it is 160x80; resizing the view changes it and causes a
    // new scaling.
    const QSize target = m_image.size().scaled(box.size(), Qt::KeepAspectRatio);
    if (m_scaled.isNull() || m_scaled.deviceIndependentSize().toSize() != target)
        m_scaled = fitted(m_image, box.size(), ratio);
    const QSize drawn = m_scaled.deviceIndependentSize().toSize();
    // QRect::center() rounds down for even sizes, which the + 1 makes up for. A box from 20 to 179
    // has its centre at 99, so a pixmap 100 wide starts at 99 - 50 + 1 = 50 and leaves 30 on both
    // sides.
    painter.drawPixmap(QRect(QPoint(box.center().x() - drawn.width() / 2 + 1, box.center().y() - drawn.height() / 2 + 1),
                             drawn),
                       m_scaled);
}

// Builds the column from top to bottom with empty texts. The closing refresh() fills them and
// decides what is visible, so it has to come after the last widget is created.
CreationResultsPanel::CreationResultsPanel(CreationSheetController* controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    QVBoxLayout* column = BoxLayouts::column(this, 0, 16);

    auto* header = new QHBoxLayout;
    m_header = Labels::label(QString(), this, CreationWidgets::font(TextStyle::caption, this->font()));
    QFont headerFont = m_header->font();
    headerFont.setWeight(QFont::DemiBold);
    headerFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    m_header->setFont(headerFont);
    header->addWidget(m_header);
    header->addStretch();
    m_setup = Labels::label(QString(), this, CreationWidgets::font(TextStyle::caption, this->font()));
    CreationWidgets::setTextOpacity(m_setup, 0.6);
    header->addWidget(m_setup);
    column->addLayout(header);

    m_preview = new CreationPreviewView(this);
    // The preview alone has a stretch factor, so it takes the height the other rows leave over.
    column->addWidget(m_preview, 1);

    m_gallery = new QWidget(this);
    QVBoxLayout* galleryLayout = BoxLayouts::column(m_gallery, 0, 6);
    m_stripScroll = ScrollAreas::frameless(m_gallery, Qt::ScrollBarAlwaysOff);
    m_stripScroll->setFixedHeight(88);
    m_strip = new QWidget(m_stripScroll);
    m_stripLayout = BoxLayouts::row(m_strip, 0, 10);
    // This trailing stretch stays the last item of the strip and packs the entries to the left;
    // rebuildGallery() relies on it when inserting.
    m_stripLayout->addStretch();
    m_stripScroll->setWidget(m_strip);
    // The strip lays a new entry out only after it is added, and the scroll range follows
    // later still: the newest entry is brought into view when the range has grown, until the
    // user scrolls the strip himself.
    QScrollBar* along = m_stripScroll->horizontalScrollBar();
    connect(along, &QScrollBar::rangeChanged, this, [this, along](int, int maximum) {
        if (m_followNewest)
            along->setValue(maximum);
    });
    // actionTriggered comes from user actions on the bar and not from setValue(), so the automatic
    // scroll above does not switch itself off.
    connect(along, &QScrollBar::actionTriggered, this, [this] { m_followNewest = false; });
    // Without scroll bars a plain mouse wheel turns the strip: it has nothing to scroll upright.
    m_stripScroll->viewport()->installEventFilter(this);
    galleryLayout->addWidget(m_stripScroll);
    m_galleryCaption = Labels::label(tr("Session gallery · save artwork before closing. Style changes apply to the next generation."), m_gallery, CreationWidgets::font(TextStyle::caption2, m_gallery->font()));
    CreationWidgets::setTextOpacity(m_galleryCaption, 0.6);
    galleryLayout->addWidget(m_galleryCaption);
    column->addWidget(m_gallery);

    m_progressRow = new QWidget(this);
    QHBoxLayout* progress = BoxLayouts::row(m_progressRow, {0, 0, 0, 0});
    m_spinner = new QProgressBar(m_progressRow);
    // An empty range makes the bar a busy indicator without a percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(60, 8);
    progress->addWidget(m_spinner);
    m_status = Labels::label(QString(), m_progressRow, CreationWidgets::font(TextStyle::callout, m_progressRow->font()));
    progress->addWidget(m_status);
    progress->addStretch();
    column->addWidget(m_progressRow);

    m_error = Labels::label(QString(), this, CreationWidgets::font(TextStyle::callout, this->font()));
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    CreationWidgets::setTextColor(m_error, Theme::red());
    column->addWidget(m_error);

    m_cost = Labels::label(QString(), this, CreationWidgets::font(TextStyle::caption, this->font()));
    CreationWidgets::setTextOpacity(m_cost, 0.6);
    column->addWidget(m_cost);

    m_review = Labels::label(QString(), this, CreationWidgets::font(TextStyle::callout, this->font()));
    m_review->setWordWrap(true);
    column->addWidget(m_review);

    m_actions = new QWidget(this);
    QHBoxLayout* actions = BoxLayouts::row(m_actions, {0, 0, 0, 0});
    m_save = new QToolButton(m_actions);
    m_save->setIcon(IconRegistry::icon(QStringLiteral("square.and.arrow.down")));
    m_save->setToolTip(tr("Save generated artwork"));
    m_save->setIconSize(QSize(18, 18));
    // The controller is held in a QPointer that turns null when it is deleted, so each click
    // handler tests it first.
    connect(m_save, &QToolButton::clicked, this, [this] {
        if (m_controller)
            m_controller->saveArtwork();
    });
    actions->addWidget(m_save);
    m_hint = Labels::label(tr("Review the image before digitizing."), m_actions, CreationWidgets::font(TextStyle::caption, m_actions->font()));
    CreationWidgets::setTextOpacity(m_hint, 0.6);
    actions->addWidget(m_hint);
    m_toggle = new QPushButton(m_actions);
    // Inside a dialog a push button is auto-default, and Return could press it.
    m_toggle->setAutoDefault(false);
    connect(m_toggle, &QPushButton::clicked, this, [this] {
        if (m_controller)
            m_controller->togglePreview();
    });
    actions->addWidget(m_toggle);
    actions->addStretch();
    m_retrace = PushButtons::plain(tr("Retrace"), m_actions);
    connect(m_retrace, &QPushButton::clicked, this, [this] {
        if (m_controller)
            m_controller->retrace();
    });
    actions->addWidget(m_retrace);
    // The prominent actions carry the accent.
    const auto prominent = [this](const QString& title) {
        auto* button = PushButtons::plain(title, m_actions);
        Theme::makeProminent(button);
        return button;
    };
    m_digitize = prominent(tr("Digitize image"));
    connect(m_digitize, &QPushButton::clicked, this, [this] {
        if (m_controller)
            m_controller->digitize();
    });
    actions->addWidget(m_digitize);
    m_open = prominent(tr("Open editable design"));
    connect(m_open, &QPushButton::clicked, this, [this] {
        if (m_controller)
            m_controller->apply();
    });
    actions->addWidget(m_open);
    column->addWidget(m_actions);

    connect(m_controller, &CreationSheetController::changed, this, &CreationResultsPanel::refresh);
    refresh();
}

// An entry holds two labels, the thumbnail and the caption; the dynamic property set in
// rebuildGallery() tells them apart. Returns an empty string when no label is marked.
QString CreationResultsPanel::entryCaption(const QPushButton* entry)
{
    for (const QLabel* label : entry->findChildren<QLabel*>())
        if (label->property("caption").toBool())
            return label->text();
    return QString();
}

// Brings the strip in line with the flow's variations, then updates the look of the entries. It
// uses the controller unchecked, so it relies on the test in refresh().
void CreationResultsPanel::rebuildGallery()
{
    const AICreationController& flow = m_controller->flow();
    QList<QUuid> ids;
    for (const CreationVariation& variation : flow.variations)
        ids.append(variation.id);
    // With entries A, B and new ids A, B, C the prefix matches and only C is built. With ids A, C
    // or just A it does not match, so the strip is emptied and built again.
    if (ids != m_entryIDs) {
        // Variations only ever grow: keep the entries made already and add the new ones.
        if (ids.mid(0, m_entryIDs.size()) != m_entryIDs) {
            qDeleteAll(m_entries);
            m_entries.clear();
            m_entryIDs.clear();
        }
        // Starts after the entries already present, or at 0 when the strip has just been emptied.
        for (qsizetype i = m_entryIDs.size(); i < flow.variations.size(); ++i) {
            const CreationVariation& variation = flow.variations.at(i);
            auto* entry = new CreationTileButton(m_strip);
            entry->setCornerRadius(10);
            entry->setAccessibleName(QStringLiteral("View generated variation ")
                                     + Graphemes::prefix(variation.prompt, 45));
            QVBoxLayout* layout = BoxLayouts::column(entry, 6, 4);
            auto* thumbnail = new QLabel(entry);
            thumbnail->setFixedSize(64, 56);
            thumbnail->setAlignment(Qt::AlignCenter);
            // Thumbnails are kept by variation id and outlive the entries, so rebuilding the strip
            // does not scale the images again.
            QPixmap& pixmap = m_thumbnails[variation.id];
            if (pixmap.isNull())
                pixmap = fitted(variation.image, QSize(64, 56), devicePixelRatioF());
            thumbnail->setPixmap(pixmap);
            layout->addWidget(thumbnail, 0, Qt::AlignHCenter);
            QLabel* caption = Labels::label(QString(), entry, CreationWidgets::font(TextStyle::caption2, entry->font()));
            caption->setProperty("caption", true);
            caption->setAlignment(Qt::AlignCenter);
            layout->addWidget(caption);
            // The 12 covers the margin of 6 on both sides and the 4 the gap between thumbnail and
            // caption. A caption 14 high gives an entry of 76x86.
            entry->setFixedSize(64 + 12, 56 + 4 + caption->sizeHint().height() + 12);
            entry->passClicksOfContent();
            // The handler captures a copy of the id, since the reference to the variation need not
            // stay valid until the click.
            const QUuid id = variation.id;
            connect(entry, &QPushButton::clicked, this, [this, id] {
                if (m_controller)
                    m_controller->restore(id);
            });
            // Inserts before the trailing stretch: with only the stretch present the count is 1
            // and the entry goes to index 0.
            m_stripLayout->insertWidget(m_stripLayout->count() - 1, entry);
            entry->show();
            m_entries.append(entry);
            m_entryIDs.append(id);
        }
        // The newest entry comes into view once the strip has grown (above).
        m_followNewest = true;
        QScrollBar* along = m_stripScroll->horizontalScrollBar();
        // Reaches the end as far as the range is known now; the rangeChanged handler does the rest
        // once the layout has grown.
        along->setValue(along->maximum());
    }
    // Runs even when the ids are unchanged, because the active variation and the busy flag can
    // change on their own. The cast holds because only CreationTileButton objects are put into the
    // list.
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        auto* entry = static_cast<CreationTileButton*>(m_entries.at(i));
        const bool current = flow.activeVariation == m_entryIDs.at(i);
        entry->setFillOpacity(current ? 0.09 : 0.0);
        for (QLabel* label : entry->findChildren<QLabel*>())
            if (label->property("caption").toBool())
                label->setText(current ? tr("Current") : tr("View"));
        entry->setEnabled(!flow.busy);
    }
}

// Hands a mostly vertical wheel turn over the strip to its horizontal bar and returns true, so the
// viewport does not handle it as well. A delta of (0, 120) is redirected; (120, 0) or equal parts
// take the normal path.
bool CreationResultsPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_stripScroll->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (std::abs(wheel->angleDelta().y()) > std::abs(wheel->angleDelta().x())) {
            QCoreApplication::sendEvent(m_stripScroll->horizontalScrollBar(), wheel);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Can be called at any time; once the controller is gone it leaves the widgets as they are.
void CreationResultsPanel::refresh()
{
    if (!m_controller)
        return;
    const AICreationController& flow = m_controller->flow();
    const bool busy = flow.busy;

    m_header->setText(m_controller->resultHeader());
    m_setup->setText(m_controller->setupLine());
    // The stitch preview wins over the artwork, and with neither a null image brings up the
    // placeholder.
    m_preview->setImage(flow.stitchPreview ? *flow.stitchPreview : flow.image ? *flow.image : QImage());

    m_gallery->setVisible(!flow.variations.isEmpty());
    rebuildGallery();

    m_progressRow->setVisible(busy);
    m_status->setText(flow.status);
    MessageInView::show(m_error, m_error, flow.error);
    const std::optional<QString> cost = m_controller->costCaption();
    // A missing value hides the label, so no empty row is left in the column.
    m_cost->setVisible(cost.has_value());
    m_cost->setText(cost.value_or(QString()));
    const std::optional<QString> review = m_controller->reviewSentence();
    m_review->setVisible(review.has_value());
    m_review->setText(review.value_or(QString()));
    // Chosen anew on each refresh, since the same label serves both a review that needs correction
    // and one that does not.
    if (m_controller->reviewNeedsCorrection())
        CreationWidgets::setTextColor(m_review, Theme::orange());
    else
        CreationWidgets::setTextOpacity(m_review, 0.6);

    const CreationSheetController::ResultState state = m_controller->resultState();
    using State = CreationSheetController::ResultState;
    // Both states have a tracing behind them and share the same buttons; they differ only in which
    // picture is shown.
    const bool traced = state == State::stitchPreview || state == State::digitizedArtwork;
    m_actions->setVisible(state != State::empty);
    m_hint->setVisible(state == State::artwork);
    m_digitize->setVisible(state == State::artwork);
    m_toggle->setVisible(traced);
    // The button names the view it switches to, not the one on screen.
    m_toggle->setText(state == State::stitchPreview ? tr("Show artwork") : tr("Show stitch preview"));
    m_retrace->setVisible(traced);
    m_open->setVisible(traced);
    // The casts give the list a single element type, which the loop needs because the save button
    // is a QToolButton and the others are QPushButtons.
    for (QWidget* button : {static_cast<QWidget*>(m_save), static_cast<QWidget*>(m_digitize),
                            static_cast<QWidget*>(m_toggle), static_cast<QWidget*>(m_retrace),
                            static_cast<QWidget*>(m_open)})
        button->setEnabled(!busy);
}
