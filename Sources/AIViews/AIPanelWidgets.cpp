/*
 * Supplies the sheet's shared pieces: styled labels, icons, the prominent button, a painted card
 * and a folding group. Text sizes come from font(), which secondary() calls with its parent's
 * font, so that parent must not be null. In a DisclosureGroup the button's checked state is the
 * single record of open or closed, and its toggled signal drives both the content's visibility and
 * the arrow.
 */
#include "AIViews/AIPanelWidgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Theme.h"
#include "Platform/UI/Labels.h"

namespace AIPanelText {

QFont font(const QFont& base, Style style, QFont::Weight weight, bool monospacedDigits)
{
    // Relative sizes of the platform's text styles around a 13-point body.
    qreal scale = 1.0;
    switch (style) {
    case Style::title2: scale = 17.0 / 13.0; break;
    case Style::headline: scale = 1.0; break;
    case Style::body: scale = 1.0; break;
    case Style::callout: scale = 12.0 / 13.0; break;
    case Style::caption: scale = 10.0 / 13.0; break;
    case Style::caption2: scale = 9.5 / 13.0; break;
    }
    // Sizes count from the body font, not from `base`: a label already set in a style can be
    // given that style again (say, for its digits) without shrinking a second time.
    QFont f = base;
    // pointSizeF() is negative when the application font was set in pixels, and 10 points then
    // stand in. With a 13-point body, callout gives 12 points; with a 10-point one, about 9.2.
    const qreal body = QApplication::font().pointSizeF();
    f.setPointSizeF((body > 0 ? body : 10.0) * scale);
    // Headline turns semi-bold when the weight is Normal, whether passed or by default, so a
    // caller can't get a regular headline.
    f.setWeight(style == Style::headline && weight == QFont::Normal ? QFont::DemiBold : weight);
    // The desktop's sans fonts draw their digits at one width already.
    Q_UNUSED(monospacedDigits);
    return f;
}

void setColor(QWidget* widget, const QColor& color) { Theme::setTextColor(widget, color); }

QLabel* secondary(const QString& text, QWidget* parent, Style style, QFont::Weight weight)
{
    QLabel* l = Labels::label(text, parent, AIPanelText::font(parent->font(), style, weight));
    Theme::setTone(l, Theme::Tone::secondary);
    return l;
}

QLabel* symbol(const QString& name, int size, QWidget* parent, const QColor& color)
{
    auto* l = new QLabel(parent);
    const QIcon icon = color.isValid() ? IconRegistry::icon(name, color) : IconRegistry::icon(name);
    l->setPixmap(icon.pixmap(size, size));
    l->setFixedSize(size, size);
    l->setProperty("symbol", name);
    return l;
}

QWidget* iconLabel(const QString& symbolName, const QString& text, QWidget* parent, Style style, QFont::Weight weight,
                   const QColor& color)
{
    auto* row = new QWidget(parent);
    QHBoxLayout* layout = BoxLayouts::row(row, 0, 6);
    QLabel* t = Labels::label(text, row, AIPanelText::font(row->font(), style, weight));
    t->setWordWrap(true);
    t->setProperty("iconLabelText", true);
    // The icon is as tall as one line of the text, so with both aligned to the top it sits beside
    // the first line when the text wraps.
    const int size = QFontMetrics(t->font()).height();
    layout->addWidget(symbol(symbolName, size, row, color), 0, Qt::AlignTop);
    if (color.isValid())
        setColor(t, color);
    layout->addWidget(t, 1, Qt::AlignTop);
    row->setProperty("symbol", symbolName);
    return row;
}

// The symbol is a QLabel too, so the text label is found by the property that iconLabel set on it.
// The result is null when no direct child carries it.
QLabel* textOf(QWidget* iconLabel)
{
    for (QLabel* l : iconLabel->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (l->property("iconLabelText").toBool())
            return l;
    return nullptr;
}

void makeProminent(QPushButton* button)
{
    const QColor accent = Theme::accent();
    // In a dialog, Enter can press an auto-default button while the focus is in another field;
    // turning that off prevents it here.
    button->setAutoDefault(false);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; "
                                         "padding: 6px 14px; }"
                                         "QPushButton:hover { background: %2; }"
                                         "QPushButton:disabled { background: %3; color: %4; }")
                              .arg(accent.name(), accent.darker(112).name(),
                                   QStringLiteral("rgba(%1, %2, %3, 70)").arg(accent.red()).arg(accent.green()).arg(accent.blue()),
                                   QStringLiteral("rgba(255, 255, 255, 200)")));
    // Its focus frame in the colour that shows on the accent.
    Theme::makeProminent(button);
}

} // namespace AIPanelText

RoundedCard::RoundedCard(const QColor& fill, qreal radius, int inset, QWidget* parent, const QColor& border)
    : QFrame(parent), m_fill(fill), m_border(border), m_radius(radius), m_body(new QVBoxLayout(this))
{
    m_body->setContentsMargins(inset, inset, inset, inset);
    m_body->setSpacing(0);
}

void RoundedCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel in from each edge centres the one-pixel border on the outermost pixels; flush
    // with the edge, half its width would be clipped.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    p.fillPath(shape, m_fill);
    if (m_border.isValid()) {
        p.setPen(QPen(m_border, 1));
        p.drawPath(shape);
    }
}

DisclosureGroup::DisclosureGroup(const QString& title, int contentGap, QWidget* parent)
    : QWidget(parent), m_toggle(new QToolButton(this)), m_content(new QWidget(this)), m_contentLayout(new QVBoxLayout(m_content))
{
    QVBoxLayout* layout = BoxLayouts::column(this, 0, contentGap);
    m_toggle->setText(title);
    m_toggle->setCheckable(true);
    m_toggle->setAutoRaise(true);
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setArrowType(Qt::RightArrow);
    // A title, not a button: no pressed frame while expanded.
    m_toggle->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 2px 0px; }"));
    layout->addWidget(m_toggle, 0, Qt::AlignLeft);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
    // toggled fires only on a change, so the closed state at the start is set by hand to match the
    // unchecked button.
    m_content->setVisible(false);
    connect(m_toggle, &QToolButton::toggled, this, [this](bool open) {
        m_content->setVisible(open);
        m_toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
}

void DisclosureGroup::setTitle(const QString& title) { m_toggle->setText(title); }
QString DisclosureGroup::title() const { return m_toggle->text(); }
bool DisclosureGroup::isExpanded() const { return m_toggle->isChecked(); }
// Goes through the button, so the toggled handler shows or hides the content just as a click does,
// and setting the same state again does nothing.
void DisclosureGroup::setExpanded(bool expanded) { m_toggle->setChecked(expanded); }

void DisclosureGroup::clearContent()
{
    // Taking an item out doesn't delete its widget, which would stay a child of the content.
    // Deleting the widget takes its child labels along, so callers must drop any pointers they
    // kept to them.
    while (QLayoutItem* item = m_contentLayout->takeAt(0)) {
        if (QWidget* w = item->widget())
            delete w;
        else if (QLayout* l = item->layout())
            delete l;
        delete item;
    }
}
