/*
 * Builds the styled text, symbols, cards and placeholders of the production sheets, with text
 * sized from the font of the surrounding widget. It also merges bursts of document changes into
 * single refreshes and fills long lists in batches. For a list, reset() empties the column and
 * builds the first batch; the scroll bar's signals then drive buildMore(), which moves the
 * follower controls behind the newest card in the tab order. Followers have to be set before
 * reset() if the first batch is to be linked to them.
 */
#include "ProductionWindows/ProductionSheetParts.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <memory>

#include "Document/StitchDocument.h"
#include <QVBoxLayout>
#include <algorithm>

#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Theme.h"
#include "Platform/UI/Labels.h"

namespace ProductionSheetParts {

namespace {

// Point sizes relative to the body size, after the system's text styles.
qreal scale(TextStyle style)
{
    switch (style) {
    case TextStyle::title2: return 1.6;
    case TextStyle::title3: return 1.3;
    case TextStyle::headline: return 1.0;
    case TextStyle::body: return 1.0;
    case TextStyle::callout: return 0.93;
    case TextStyle::caption:
    case TextStyle::captionMedium: return 0.82;
    }
    return 1.0;
}

} // namespace

// Multiplies the parent's point size: a 13 pt parent gives 20.8 pt for title2 and 10.66 pt for
// caption. The parent's font must be sized in points, because pointSizeF() is -1 for one sized in
// pixels.
QFont textFont(const QWidget* parent, TextStyle style)
{
    QFont font = parent ? parent->font() : QFont();
    font.setPointSizeF(font.pointSizeF() * scale(style));
    switch (style) {
    case TextStyle::title2:
    case TextStyle::title3:
    case TextStyle::headline: font.setWeight(QFont::DemiBold); break;
    case TextStyle::captionMedium: font.setWeight(QFont::Medium); break;
    default: break;
    }
    return font;
}

void setStyle(QLabel* label, TextStyle style, bool secondary)
{
    // Measured from the parent's font, so restyling a label that has a parent does not scale an
    // already scaled size.
    label->setFont(textFont(label->parentWidget() ? label->parentWidget() : label, style));
    if (secondary)
        Theme::setTone(label, Theme::Tone::secondary);
}

void setTextColor(QWidget* widget, const QColor& color) { Theme::setTextColor(widget, color); }

QLabel* symbol(const QString& name, int size, QWidget* parent, const QColor& color)
{
    auto* l = new QLabel(parent);
    const QIcon icon = color.isValid() ? IconRegistry::icon(name, color) : IconRegistry::icon(name);
    l->setPixmap(icon.pixmap(size, size));
    l->setFixedSize(size, size);
    return l;
}

Card::Card(QWidget* parent, int radius, QColor tint)
    : QFrame(parent)
    , m_radius(radius)
    , m_tint(tint)
{
}

void Card::setTint(const QColor& tint)
{
    m_tint = tint;
    update();
}

void Card::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    // The palette is read at each paint, so an untinted card follows a theme change while a valid
    // tint stays as given.
    p.fillPath(path, m_tint.isValid() ? m_tint : palette().color(QPalette::AlternateBase));
    QFrame::paintEvent(event);
}

// `field` must not be null. It receives the line edit, which belongs to the returned host and dies
// with it.
QWidget* entry(const QString& title, QLineEdit** field, QWidget* parent)
{
    auto* host = new QWidget(parent);
    QVBoxLayout* column = BoxLayouts::column(host, 0, 5);
    column->addWidget(Labels::label(title, host, ProductionSheetParts::textFont(host, TextStyle::caption), Theme::Tone::secondary));
    *field = new QLineEdit(host);
    (*field)->setAccessibleName(title);
    column->addWidget(*field);
    return host;
}

QWidget* emptyState(const QString& title, const QString& symbolName, const QString& description, QWidget* parent)
{
    auto* host = new QWidget(parent);
    QVBoxLayout* column = BoxLayouts::column(host, {0, 24, 0, 24}, 8);
    QPalette palette = host->palette();
    // The symbol is painted into a pixmap once, so its colour comes from the active group and not
    // from whatever state the host is in now.
    palette.setCurrentColorGroup(QPalette::Active);
    column->addWidget(symbol(symbolName, 36, host, Theme::secondaryText(palette)), 0, Qt::AlignHCenter);
    auto* heading = Labels::label(title, host, ProductionSheetParts::textFont(host, TextStyle::title3));
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    auto* text = Labels::label(description, host, ProductionSheetParts::textFont(host, TextStyle::body), Theme::Tone::secondary);
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    return host;
}

void watchFields(StitchDocument* doc, StitchDocument::Fields fields, QObject* receiver, std::function<void()> refresh)
{
    if (!doc)
        return;
    // Shared by the change handler and the queued call, which both outlive this function.
    auto pending = std::make_shared<bool>(false);
    QObject::connect(doc, &StitchDocument::objectDidChange, receiver,
                     [fields, pending, receiver, refresh = std::move(refresh)](StitchDocument::Fields changed) {
                         // Changes arriving while a refresh is queued are dropped, since that
                         // refresh runs after them and sees their result.
                         if (*pending || !changed.intersects(fields))
                             return;
                         *pending = true;
                         // With `receiver` as context the call is not made if the receiver is
                         // destroyed first. The flag is cleared before refresh(), so a change made
                         // by the refresh itself queues another one.
                         QTimer::singleShot(0, receiver, [pending, refresh] {
                             *pending = false;
                             refresh();
                         });
                     },
                     Qt::DirectConnection);
}

LazyCards::LazyCards(QScrollArea* scroll, QVBoxLayout* column, QObject* parent)
    : QObject(parent)
    , m_scroll(scroll)
    , m_column(column)
{
    // Both signals are needed: the value moves on scrolling, while the range changes once the
    // layout has taken in a batch. The second keeps adding batches, without any scrolling, until
    // enough content lies below the view.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyCards::buildMore);
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &LazyCards::buildMore);
}

void LazyCards::reset(qsizetype count, Builder builder)
{
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Later: the card's own button may be the one whose click started this.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands over the item, and deleting it leaves the widget alive for its deferred
        // deletion.
        delete item;
    }
    m_builder = std::move(builder);
    m_count = count;
    m_built = 0;
    buildMore();
}

void LazyCards::buildMore()
{
    if (!m_scroll || m_built >= m_count || !m_builder)
        return;
    // With a maximum of 1000, a value of 700 leaves 300 pixels and builds nothing; at 760 the
    // remaining 240 no longer exceeds the margin and a batch is added.
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    // The range follows the layout later; until then a new batch may always be added.
    if (m_built > 0 && bar->maximum() - bar->value() > marginPixels)
        return;
    const qsizetype end = std::min(m_count, m_built + batch);
    QWidget* last = nullptr;
    // The index advances even when the builder returns null, so such an entry is skipped and not
    // tried again. A count of 20 is built as 8, 8 and 4.
    for (; m_built < end; ++m_built)
        if (QWidget* card = m_builder(m_built)) {
            m_column->addWidget(card);
            last = card;
        }
    if (last)
        placeFollowers(last);
}

void LazyCards::placeFollowers(QWidget* lastCard)
{
    // The last control of the card that takes the focus: a card's controls follow each other
    // in the round, since each card is made whole at once.
    QWidget* before = nullptr;
    // The walk ends at the first widget outside the card, or on coming back round to the card
    // itself.
    for (QWidget* w = lastCard->nextInFocusChain(); w != lastCard && lastCard->isAncestorOf(w); w = w->nextInFocusChain())
        if (w->focusPolicy() != Qt::NoFocus)
            before = w;
    if (!before)
        return;
    for (const QPointer<QWidget>& follower : std::as_const(m_followers)) {
        if (!follower || follower->focusPolicy() == Qt::NoFocus)
            continue;
        // Moving `before` along chains the followers in their given order. This is repeated for
        // each batch, because controls of newly made cards join the end of the focus chain, behind
        // the followers.
        QWidget::setTabOrder(before, follower);
        before = follower;
    }
}

} // namespace ProductionSheetParts
