#include "Platform/UI/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QPointer>
#include <QWidget>

namespace Theme {

QColor accent() { return QColor::fromRgbF(0.4f, 0.36f, 0.86f, 1.0f); }
QColor orange() { return QColor(255, 149, 0); }
QColor green() { return QColor(52, 199, 89); }
QColor red() { return QColor(255, 59, 48); }

bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

namespace {

// `share` of the text over the window colour, opaque: a translucent text colour would
// measure differently on every panel it lands on.
QColor textOverWindow(const QPalette& palette, qreal share)
{
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const auto mix = [share](int a, int b) { return qRound(a * share + b * (1.0 - share)); };
    return QColor(mix(text.red(), window.red()), mix(text.green(), window.green()), mix(text.blue(), window.blue()));
}

QColor byBrightness(const QPalette& palette, QColor onLight, QColor onDark)
{
    return isDark(palette) ? onDark : onLight;
}

} // namespace

QColor secondaryText(const QPalette& palette) { return textOverWindow(palette, 0.72); }
QColor tertiaryText(const QPalette& palette) { return textOverWindow(palette, 0.64); }

QColor accentText(const QPalette& palette) { return byBrightness(palette, QColor(0x55, 0x48, 0xc8), QColor(0xa7, 0x9c, 0xff)); }
QColor orangeText(const QPalette& palette) { return byBrightness(palette, QColor(0x9a, 0x4a, 0x00), QColor(0xff, 0xb3, 0x40)); }
QColor greenText(const QPalette& palette) { return byBrightness(palette, QColor(0x13, 0x70, 0x30), QColor(0x4c, 0xd9, 0x64)); }
QColor redText(const QPalette& palette) { return byBrightness(palette, QColor(0xb3, 0x26, 0x1e), QColor(0xff, 0x7a, 0x70)); }

QColor toneColor(Tone tone, const QPalette& palette)
{
    switch (tone) {
    case Tone::primary: return palette.color(QPalette::Active, QPalette::WindowText);
    case Tone::secondary: return secondaryText(palette);
    case Tone::tertiary: return tertiaryText(palette);
    case Tone::accent: return accentText(palette);
    case Tone::green: return greenText(palette);
    case Tone::orange: return orangeText(palette);
    case Tone::red: return redText(palette);
    case Tone::hairline: {
        QColor c = palette.color(QPalette::Active, QPalette::WindowText);
        c.setAlphaF(0.15f);
        return c;
    }
    }
    return palette.color(QPalette::WindowText);
}

namespace {

const char* const kToneProperty = "corvelloTone";

void paintTone(QWidget* widget, Tone tone)
{
    // Tones are taken from the application's palette, never from the widget's own: its own
    // text colour is the one being replaced.
    const QColor color = toneColor(tone, QApplication::palette(widget));
    QPalette palette = widget->palette();
    bool same = true;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            if (palette.color(group, role) != color || !palette.isBrushSet(group, role)) {
                palette.setColor(group, role, color);
                same = false;
            }
    if (!same)
        widget->setPalette(palette);
}

const char* const kSegmentProperty = "corvelloSegment";

void paintSegment(QAbstractButton* button)
{
    const QPalette app = QApplication::palette(button);
    QPalette palette = button->palette();
    const bool on = button->isChecked();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor fill = on ? app.color(QPalette::Active, QPalette::Highlight) : app.color(group, QPalette::Button);
        const QColor text = on ? app.color(QPalette::Active, QPalette::HighlightedText) : app.color(group, QPalette::ButtonText);
        palette.setColor(group, QPalette::Button, fill);
        palette.setColor(group, QPalette::ButtonText, text);
    }
    if (!(palette == button->palette()) || !button->palette().isBrushSet(QPalette::Active, QPalette::Button))
        button->setPalette(palette);
}

// One filter for the whole application: every widget that carries a tone takes its colour
// again when its palette changes (a theme switch changes every widget's palette).
class ToneFollower : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange && watched->isWidgetType()) {
            const QVariant tone = watched->property(kToneProperty);
            if (tone.isValid())
                paintTone(static_cast<QWidget*>(watched), Tone(tone.toInt()));
            if (watched->property(kSegmentProperty).isValid())
                if (auto* button = qobject_cast<QAbstractButton*>(watched))
                    paintSegment(button);
        }
        return false;
    }
};

void followTones()
{
    static QPointer<ToneFollower> follower;
    if (!follower && QCoreApplication::instance()) {
        follower = new ToneFollower(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(follower);
    }
}

} // namespace

void setTone(QWidget* widget, Tone tone)
{
    followTones();
    widget->setProperty(kToneProperty, int(tone));
    paintTone(widget, tone);
}

void makeSegment(QAbstractButton* button)
{
    followTones();
    button->setProperty(kSegmentProperty, true);
    QObject::connect(button, &QAbstractButton::toggled, button, [button] { paintSegment(button); });
    paintSegment(button);
}

void setTextColor(QWidget* widget, const QColor& color)
{
    const QPalette app = QApplication::palette(widget);
    const QPalette own = widget->palette();
    // The signal colours used as text mean their readable text form.
    const std::pair<QColor, Tone> signals_[] = {
        {orange(), Tone::orange}, {green(), Tone::green}, {red(), Tone::red}, {accent(), Tone::accent}};
    for (const auto& [signal, tone] : signals_)
        if (color == signal) {
            setTone(widget, tone);
            return;
        }
    for (const QPalette* palette : {&app, &own})
        for (const Tone tone : {Tone::primary, Tone::secondary, Tone::tertiary, Tone::accent, Tone::green, Tone::orange,
                                Tone::red, Tone::hairline})
            if (color == toneColor(tone, *palette)) {
                setTone(widget, tone);
                return;
            }
    widget->setProperty(kToneProperty, QVariant());
    QPalette palette = own;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(group, role, color);
    widget->setPalette(palette);
}

QColor faintFill(const QPalette& palette)
{
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.1f);
    return c;
}

namespace {

// The colours one appearance is made of; text, placeholder and disabled text all derive from `text`.
struct Scheme {
    QColor window, text, base, alternateBase, button, toolTipBase, light, midlight, mid, dark, shadow;
};

QPalette schemePalette(const Scheme& s)
{
    QPalette p;
    p.setColor(QPalette::Window, s.window);
    p.setColor(QPalette::WindowText, s.text);
    p.setColor(QPalette::Base, s.base);
    p.setColor(QPalette::AlternateBase, s.alternateBase);
    p.setColor(QPalette::Text, s.text);
    p.setColor(QPalette::Button, s.button);
    p.setColor(QPalette::ButtonText, s.text);
    p.setColor(QPalette::ToolTipBase, s.toolTipBase);
    p.setColor(QPalette::ToolTipText, s.text);
    p.setColor(QPalette::Light, s.light);
    p.setColor(QPalette::Midlight, s.midlight);
    p.setColor(QPalette::Mid, s.mid);
    p.setColor(QPalette::Dark, s.dark);
    p.setColor(QPalette::Shadow, s.shadow);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(s.text.red(), s.text.green(), s.text.blue(), 90));
    return p;
}

QPalette lightPalette()
{
    return schemePalette({.window = QColor(246, 246, 247),
                          .text = QColor(29, 29, 31),
                          .base = QColor(255, 255, 255),
                          .alternateBase = QColor(244, 244, 246),
                          .button = QColor(238, 238, 240),
                          .toolTipBase = QColor(255, 255, 255),
                          .light = QColor(255, 255, 255),
                          .midlight = QColor(228, 228, 231),
                          .mid = QColor(200, 200, 204),
                          .dark = QColor(160, 160, 165),
                          .shadow = QColor(0, 0, 0, 60)});
}

QPalette darkPalette()
{
    return schemePalette({.window = QColor(40, 40, 43),
                          .text = QColor(236, 236, 238),
                          .base = QColor(30, 30, 32),
                          .alternateBase = QColor(46, 46, 50),
                          .button = QColor(56, 56, 60),
                          .toolTipBase = QColor(56, 56, 60),
                          .light = QColor(76, 76, 80),
                          .midlight = QColor(62, 62, 66),
                          .mid = QColor(50, 50, 54),
                          .dark = QColor(24, 24, 26),
                          .shadow = QColor(0, 0, 0, 120)});
}

} // namespace

QPalette palette(AppTheme theme, const QPalette& systemPalette)
{
    QPalette p = theme == AppTheme::light ? lightPalette() : theme == AppTheme::dark ? darkPalette() : systemPalette;
    p.setColor(QPalette::Highlight, accent());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, accentText(p));
    p.setColor(QPalette::LinkVisited, accentText(p));
    // The desktop's palette may carry a placeholder too faint to read; the tertiary tone does not.
    p.setColor(QPalette::PlaceholderText, tertiaryText(p));
    return p;
}

void apply(AppTheme theme)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // The desktop's palette, taken before the first theme replaces it.
    static const QPalette systemPalette = [] {
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
            QApplication::setStyle(fusion);
        }
        return QApplication::palette();
    }();
    followTones();
    QApplication::setPalette(palette(theme, systemPalette));
}

} // namespace Theme
