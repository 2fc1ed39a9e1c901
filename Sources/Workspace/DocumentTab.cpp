#include "Workspace/DocumentTab.h"

#include <QGraphicsOpacityEffect>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "Document/StitchDocument.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Theme.h"

namespace {

class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(4, 4); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::secondaryText(palette()));
        p.drawEllipse(rect());
    }
};

} // namespace

DocumentTab::DocumentTab(StitchDocument* document, bool active, std::function<void()> select, std::function<void()> close,
                         QWidget* parent)
    : QWidget(parent)
    , m_document(document)
    , m_active(active)
    , m_select(std::move(select))
    , m_closeAction(std::move(close))
{
    setAttribute(Qt::WA_Hover);
    setFixedHeight(31);
    // Tabs keep their natural width; the strip scrolls instead of squeezing them.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QHBoxLayout* row = BoxLayouts::row(this, {11, 0, 11, 0}, 8);
    m_icon = new QLabel(this);
    m_name = new QLabel(this);
    m_name->setTextFormat(Qt::PlainText);
    m_dirty = new Dot(this);
    m_close = new QToolButton(this);
    m_close->setAutoRaise(true);
    m_close->setFixedSize(14, 14);
    m_close->setIconSize(QSize(8, 8));
    m_close->setIcon(IconRegistry::icon(QStringLiteral("xmark")));
    m_close->setToolTip(QStringLiteral("Close"));
    // Reached with Tab and pressed with Space; a click leaves the keys where they were.
    m_close->setFocusPolicy(Qt::TabFocus);
    m_close->installEventFilter(this);
    m_close->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    m_close->setGraphicsEffect(new QGraphicsOpacityEffect(m_close));
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_closeAction)
            m_closeAction();
    });
    row->addStretch(1);
    row->addWidget(m_icon);
    row->addWidget(m_name, 0);
    row->addWidget(m_dirty);
    row->addWidget(m_close);
    row->addStretch(1);
    if (document)
        document->onFieldsChanged(shownFields, this, [this] { refresh(); });
    refresh();
}

void DocumentTab::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    refresh();
}

QString DocumentTab::name() const { return m_name->text(); }

void DocumentTab::refresh()
{
    if (!m_document)
        return;
    const QColor iconColor = m_active ? Theme::accent() : Theme::secondaryText(palette());
    // The tab is laid out and painted again only when something it shows changed (a new pixmap or font is a new layout of the tab bar
    // and the window around it).
    // A new palette or font clears the key (changeEvent), so the key leaves the font out: every
    // edit of the design notices the dirty flag, and this check runs for each.
    const QString shownKey = m_document->name() + u'\n' + QLatin1Char(m_document->isDirty() ? '1' : '0')
        + QLatin1Char(m_active ? '1' : '0') + QLatin1Char(m_hover ? '1' : '0') + QLatin1Char(m_close->hasFocus() ? '1' : '0')
        + QString::number(iconColor.rgba(), 16)
        + u' ' + QString::number(devicePixelRatioF());
    if (shownKey == m_shownKey)
        return;
    m_shownKey = shownKey;
    m_icon->setPixmap(IconRegistry::icon(QStringLiteral("square.stack.3d.up"), iconColor).pixmap(QSize(13, 13), devicePixelRatioF()));
    QFont f = font();
    f.setPointSizeF(9.5);
    f.setWeight(m_active ? QFont::DemiBold : QFont::Normal);
    m_name->setFont(f);
    // The tab takes its natural width between 140 and 230 points; a longer name is cut
    // short with an ellipsis. Fixing the width here (rather than leaving it to size hints)
    // keeps a name that turns semibold from being clipped.
    const bool dirty = m_document->isDirty();
    const int fixedParts = 11 + 13 + 8 + (dirty ? 4 + 8 : 0) + 8 + 14 + 11;
    const QFontMetrics metrics(f);
    const QString shown = metrics.elidedText(m_document->name(), Qt::ElideRight, 230 - fixedParts - 2);
    m_name->setText(shown);
    m_name->setFixedWidth(metrics.horizontalAdvance(shown) + 2);
    m_name->setToolTip(m_document->name());
    m_close->setAccessibleName(QStringLiteral("Close ") + m_document->name());
    m_dirty->setVisible(dirty);
    setFixedWidth(std::clamp(fixedParts + m_name->width(), 140, 230));
    // Faint on a tab in the background, unless the pointer or the keys are on it.
    static_cast<QGraphicsOpacityEffect*>(m_close->graphicsEffect())->setOpacity(m_active || m_hover || m_close->hasFocus() ? 1.0 : 0.2);
    update();
}

void DocumentTab::paintEvent(QPaintEvent*)
{
    if (!m_active)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    p.fillPath(shape, palette().color(QPalette::Window));
    QColor stroke = palette().color(QPalette::WindowText);
    stroke.setAlphaF(0.07f);
    p.setPen(QPen(stroke, 1));
    p.drawPath(shape);
}

void DocumentTab::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_select)
        m_select();
}

void DocumentTab::enterEvent(QEnterEvent*)
{
    m_hover = true;
    refresh();
}

void DocumentTab::leaveEvent(QEvent*)
{
    m_hover = false;
    refresh();
}

bool DocumentTab::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_close && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        refresh();
    return QWidget::eventFilter(watched, event);
}

void DocumentTab::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        m_shownKey.clear();
        refresh();
    }
    QWidget::changeEvent(event);
}
