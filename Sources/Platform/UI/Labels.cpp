/*
 * Builds labels, symbols and divider lines under the parent the caller gives. Fonts are worked out
 * here, while colours mostly go through Theme, as a tone or a fixed text colour; the faint line
 * instead reads its palette at each paint. An invalid QColor stands for "no colour given"
 * throughout.
 */
#include "Platform/UI/Labels.h"

#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QPainter>

#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Theme.h"

namespace Labels {

namespace {

// A line painted in the text colour at a share, so it follows the palette it is painted in.
class FaintLine : public QFrame {
public:
    explicit FaintLine(QWidget* parent)
        : QFrame(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QColor color = palette().color(QPalette::WindowText);
        color.setAlphaF(0.12f);
        QPainter(this).fillRect(rect(), color);
    }
};

} // namespace

void apply(QLabel* label, const Style& style)
{
    QFont font = style.monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    // The application font sets the size for the fixed-pitch font too: at 10 points a scale of 1.2
    // gives 12 points in either.
    font.setPointSizeF(QFont().pointSizeF() * style.scale);
    font.setBold(style.bold);
    label->setFont(font);
    // The primary tone is set as well, so that restyling a label that was secondary asks Theme for
    // the change back.
    if (style.color.isValid())
        Theme::setTextColor(label, style.color);
    else
        Theme::setTone(label, style.secondary ? Theme::Tone::secondary : Theme::Tone::primary);
    label->setWordWrap(style.wrap);
    label->setTextInteractionFlags(style.selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
}

QLabel* text(const QString& text, QWidget* parent, const Style& style)
{
    auto* label = new QLabel(parent);
    // The format is set before the text, so Qt never gets to guess whether the text is markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    apply(label, style);
    return label;
}

QLabel* icon(const QString& symbol, int size, QWidget* parent, const QColor& color)
{
    auto* label = new QLabel(parent);
    // A given colour yields a finished pixmap; without one, Theme gets the symbol's name and size
    // along with the tone.
    if (color.isValid())
        label->setPixmap(IconRegistry::icon(symbol, color).pixmap(size, size));
    else
        Theme::setSymbol(label, symbol, size, Theme::Tone::primary);
    label->setFixedSize(size, size);
    return label;
}

QLabel* weighted(const QString& text, QWidget* parent, qreal scale, QFont::Weight weight, bool secondary)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    // Scales the label's own font, which can come from its parent, where apply starts from the
    // application font.
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(weight);
    label->setFont(font);
    if (secondary)
        Theme::setTone(label, Theme::Tone::secondary);
    return label;
}

// The font comes in by value, so the caller's own font keeps its size and weight.
QFont sized(QFont font, double points, QFont::Weight weight)
{
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QFont monospaced(qreal points)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(points);
    return font;
}

QLabel* atSize(const QString& text, QWidget* parent, double points, const QColor& color)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(sized(label->font(), points));
    if (color.isValid())
        Theme::setTextColor(label, color);
    return label;
}

QFrame* hairline(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    Theme::setTone(line, Theme::Tone::hairline);
    line->setFixedHeight(1);
    return line;
}

QLabel* label(const QString& text, QWidget* parent, const QFont& font, Theme::Tone tone, bool wrap)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(wrap);
    if (tone != Theme::Tone::primary)
        Theme::setTone(label, tone);
    return label;
}

QLabel* label(const QString& text, QWidget* parent, const QFont& font, const QColor& color, bool wrap)
{
    // The name is qualified because the local variable `label` hides the function. Passing the
    // primary tone means no tone is set before the colour.
    QLabel* label = Labels::label(text, parent, font, Theme::Tone::primary, wrap);
    if (color.isValid())
        Theme::setTextColor(label, color);
    return label;
}

QFrame* divider(QWidget* parent, bool vertical, Line line)
{
    if (line == Line::faint) {
        // This frame has no shape of its own: the fixed width or height gives the thickness, and
        // the other direction is left to the layout.
        auto* fill = new FaintLine(parent);
        if (vertical)
            fill->setFixedWidth(1);
        else
            fill->setFixedHeight(1);
        return fill;
    }
    // Neither of these lines gets a fixed thickness, unlike hairline(), which holds its line to
    // one pixel.
    auto* frame = new QFrame(parent);
    frame->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    if (line == Line::hairline) {
        frame->setFrameShadow(QFrame::Plain);
        Theme::setTone(frame, Theme::Tone::hairline);
    } else {
        frame->setFrameShadow(QFrame::Sunken);
    }
    return frame;
}

} // namespace Labels
