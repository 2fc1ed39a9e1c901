#include "Platform/UI/Theme.h"

#include "Platform/UI/IconRegistry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <optional>
#include <vector>

namespace Theme {

QColor accent() { return QColor::fromRgbF(0.4f, 0.36f, 0.86f, 1.0f); }

QColor accentTint(float alpha)
{
    QColor tint = accent();
    tint.setAlphaF(alpha);
    return tint;
}

void fillWithAccent(QPainter& painter, float alpha)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accentTint(alpha));
}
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
QColor focusFrame(const QPalette& palette) { return accentText(palette); }

namespace {

void strokeFocusFrame(QPainter& painter, const QRect& rect, const QColor& color, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, 2));
    painter.drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

} // namespace

void paintFocusFrame(QPainter& painter, const QRect& rect, const QPalette& palette, qreal radius)
{
    strokeFocusFrame(painter, rect, focusFrame(palette), radius);
}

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
const char* const kProminentProperty = "corvelloProminent";
const char* const kSymbolProperty = "corvelloSymbol";
const char* const kSymbolSizeProperty = "corvelloSymbolSize";

// A symbol drawn into a label in its tone; drawn again when the palette changes.
void paintSymbol(QLabel* label)
{
    const int size = label->property(kSymbolSizeProperty).toInt();
    const QColor color = toneColor(Tone(label->property(kToneProperty).toInt()), QApplication::palette(label));
    label->setPixmap(IconRegistry::icon(label->property(kSymbolProperty).toString(), color)
                         .pixmap(QSize(size, size), label->devicePixelRatioF()));
}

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

// The accent fill and white text of a prominent button, taken from the current palette.
void paintProminent(QAbstractButton* button)
{
    const QPalette app = QApplication::palette(button);
    QPalette palette = button->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Button, app.color(QPalette::Active, QPalette::Highlight));
        palette.setColor(group, QPalette::ButtonText, app.color(QPalette::Active, QPalette::HighlightedText));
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
            if (tone.isValid() && watched->property(kSymbolProperty).isValid()) {
                if (auto* label = qobject_cast<QLabel*>(watched))
                    paintSymbol(label);
            } else if (tone.isValid()) {
                paintTone(static_cast<QWidget*>(watched), Tone(tone.toInt()));
            }
            if (auto* button = qobject_cast<QAbstractButton*>(watched)) {
                if (watched->property(kSegmentProperty).isValid())
                    paintSegment(button);
                if (watched->property(kProminentProperty).isValid())
                    paintProminent(button);
            }
        }
        return false;
    }
};

// A button filled with the accent (a prominent one, a chosen segment), on which the focus frame
// is white: the accent frame would not show on it.
bool isFilled(const QWidget* widget, bool on)
{
    return widget && (widget->property(kProminentProperty).isValid() || (widget->property(kSegmentProperty).isValid() && on));
}

// The control whose focus the style showed last: Fusion frames a focused button and
// outlines a focused line edit, but a style sheet that gives a button its own border or
// background draws it without the style, and with it without the frame; a flat push button
// and a multi-line text field get none either.
const QWidget* framedByStyle = nullptr;

// The control whose focus `painted` shows: the widget itself, or the text field whose viewport
// it is. Null for any other widget.
QWidget* framedControl(QObject* painted)
{
    if (qobject_cast<QAbstractButton*>(painted) || qobject_cast<QLineEdit*>(painted))
        return static_cast<QWidget*>(painted);
    auto* viewport = qobject_cast<QWidget*>(painted);
    QWidget* field = viewport ? viewport->parentWidget() : nullptr;
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field); plain && plain->viewport() == viewport)
        return plain;
    if (auto* rich = qobject_cast<QTextEdit*>(field); rich && rich->viewport() == viewport)
        return rich;
    return nullptr;
}

// Frames the keyboard's focus on the controls drawn without it, in one place for them all:
// after such a control has painted, when the style showed no focus for it in that paint and its
// own style sheet does not mark its focus either.
class FocusFramer : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || watched == m_painting)
            return false;
        QWidget* control = framedControl(watched);
        if (!control || !control->hasFocus() || !control->window()->testAttribute(Qt::WA_KeyboardFocusChange)
            || control->styleSheet().contains(QLatin1String(":focus")))
            return false;
        auto* surface = static_cast<QWidget*>(watched);
        m_painting = surface;
        framedByStyle = nullptr;
        QCoreApplication::sendEvent(surface, event);
        m_painting = nullptr;
        if (framedByStyle != control) {
            QPainter painter(surface);
            const auto* button = qobject_cast<QAbstractButton*>(control);
            const QPalette& palette = control->palette();
            strokeFocusFrame(painter, surface->rect(),
                             button && isFilled(button, button->isChecked()) ? palette.color(QPalette::HighlightedText)
                                                                            : focusFrame(palette),
                             5);
        }
        return true;
    }

private:
    QPointer<QObject> m_painting;
};

// Fusion keeps the pictures of the buttons, frames and scroll bars it draws in the pixmap cache
// under a key made of the option's palette's cache key. Once the application's palette is set
// (as every theme sets it), each widget made holds a palette of its own that reads exactly like
// the application's (or like its kind's: a segment, a prominent button, a tone) but has a key of
// its own: every sheet shown, every row made drew its controls anew and added them to the cache
// under new keys. An option is drawn with the first palette seen that reads like its own, whose
// key stays the same; the few kept are the distinct palettes the views use.
class SharedPaletteKey {
public:
    explicit SharedPaletteKey(const QStyleOption* option) : m_option(const_cast<QStyleOption*>(option))
    {
        if (!m_option)
            return;
        const std::optional<QPalette> shared = sharedLike(m_option->palette);
        if (!shared || shared->cacheKey() == m_option->palette.cacheKey())
            return;
        m_own = m_option->palette;
        const QPalette::ColorGroup group = m_option->palette.currentColorGroup();
        m_option->palette = *shared;
        m_option->palette.setCurrentColorGroup(group);
        m_swapped = true;
    }
    ~SharedPaletteKey()
    {
        if (m_swapped)
            m_option->palette = m_own;
    }
    SharedPaletteKey(const SharedPaletteKey&) = delete;
    SharedPaletteKey& operator=(const SharedPaletteKey&) = delete;

private:
    // The application's palette or the kept one that reads like `palette` (kept now if there is
    // room); none when the room is taken by others. Main thread: the style draws there.
    static std::optional<QPalette> sharedLike(const QPalette& palette)
    {
        static std::vector<QPalette> kept;
        static qint64 applicationKey = 0;
        constexpr size_t room = 48;
        const QPalette application = QApplication::palette();
        // A new theme's palettes take the place of the last one's.
        if (application.cacheKey() != applicationKey) {
            kept.clear();
            applicationKey = application.cacheKey();
        }
        if (palette == application)
            return application;
        for (const QPalette& one : kept)
            if (one == palette)
                return one;
        if (kept.size() >= room)
            return std::nullopt;
        kept.push_back(palette);
        return palette;
    }

    // The caller's option, given back as it came once drawn.
    QStyleOption* m_option;
    QPalette m_own;
    bool m_swapped = false;
};

// Fusion lightens and desaturates every button colour it fills with, so an accent fill under
// white text came out at about 3:1. A chosen segment and a prominent button are filled in
// exactly the colour their palette gives, which reads at 5:1 under white in either theme.
class ThemeStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const SharedPaletteKey key(option);
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        const SharedPaletteKey key(option);
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        const SharedPaletteKey key(option);
        // Fusion marks the keyboard's focus with a faint tint that all but vanishes on a dark
        // window and on a filled button: the focus gets a frame that reads on both, in white
        // on a button filled with the accent.
        if (element == PE_FrameFocusRect) {
            if (!(option->state & State_KeyboardFocusChange))
                return;
            framedByStyle = widget;
            const bool filled = isFilled(widget, option->state & State_On);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setBrush(Qt::NoBrush);
            painter->setPen(QPen(filled ? option->palette.color(QPalette::HighlightedText) : focusFrame(option->palette), 1.5));
            painter->drawRoundedRect(QRectF(option->rect).adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
            painter->restore();
            return;
        }
        if (element == PE_PanelButtonCommand && (option->state & State_Enabled) && isFilled(widget, option->state & State_On)) {
            QColor fill = option->palette.color(QPalette::Button);
            if (option->state & State_Sunken && !(option->state & State_On))
                fill = fill.darker(112);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
            painter->fillPath(path, fill);
            painter->setPen(fill.darker(125));
            painter->drawPath(path);
            if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) {
                framedByStyle = widget;
                painter->setPen(QPen(option->palette.color(QPalette::HighlightedText), 1.5));
                painter->drawRoundedRect(QRectF(option->rect).adjusted(2.25, 2.25, -2.25, -2.25), 2, 2);
            }
            painter->restore();
            return;
        }
        if (element == PE_FrameLineEdit && (option->state & State_HasFocus))
            framedByStyle = widget;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // Fusion outlines check boxes and radio buttons in a darker window colour, which on a
        // dark window leaves an unchecked box all but invisible: the dark theme draws the
        // outline in the text colour instead.
        if ((element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton) && isDark(option->palette)
            && (option->state & State_Enabled)) {
            QColor edge = option->palette.color(QPalette::WindowText);
            edge.setAlphaF(0.45f);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setBrush(Qt::NoBrush);
            painter->setPen(QPen(edge, 1));
            const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
            if (element == PE_IndicatorRadioButton)
                painter->drawEllipse(box);
            else
                painter->drawRoundedRect(box, 1, 1);
            painter->restore();
        }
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

void setSymbol(QLabel* label, const QString& symbol, int size, Tone tone)
{
    followTones();
    label->setProperty(kToneProperty, int(tone));
    label->setProperty(kSymbolProperty, symbol);
    label->setProperty(kSymbolSizeProperty, size);
    paintSymbol(label);
}

void makeProminent(QAbstractButton* button)
{
    followTones();
    button->setProperty(kProminentProperty, true);
    paintProminent(button);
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
    // The desktop's palette may carry a placeholder too faint to read. Fields sit on tinted
    // fills as well as on the window, so a placeholder takes the secondary tone, which keeps
    // 4.5:1 on both.
    p.setColor(QPalette::PlaceholderText, secondaryText(p));
    return p;
}

namespace {

// Colours of `palette` that were the old theme's become the new theme's; colours a view chose
// itself stay.
QPalette rebased(QPalette palette, const QPalette& before, const QPalette& after)
{
    for (int g = 0; g < int(QPalette::NColorGroups); ++g)
        for (int r = 0; r < int(QPalette::NColorRoles); ++r) {
            const auto group = QPalette::ColorGroup(g);
            const auto role = QPalette::ColorRole(r);
            if (palette.brush(group, role) == before.brush(group, role))
                palette.setBrush(group, role, after.brush(group, role));
        }
    return palette;
}

// A widget under a style sheet holds the whole palette it had when the sheet was applied, and
// the sheet puts that palette back whenever it is applied again: a theme switch would leave
// its text, placeholder and field colours in the old theme. Each such widget is taken out of
// its sheet, given the new theme's colours, and put back under it.
void followStyleSheets(const QPalette& before, const QPalette& after)
{
    const QWidgetList all = QApplication::allWidgets();
    for (QWidget* widget : all) {
        const QString sheet = widget->styleSheet();
        if (sheet.isEmpty())
            continue;
        widget->setStyleSheet(QString());
        QList<QWidget*> subtree = widget->findChildren<QWidget*>();
        subtree.prepend(widget);
        for (QWidget* w : std::as_const(subtree))
            if (w->testAttribute(Qt::WA_SetPalette)) {
                const QPalette now = rebased(w->palette(), before, after);
                if (!(now == w->palette()))
                    w->setPalette(now);
            }
        widget->setStyleSheet(sheet);
    }
}

} // namespace

void apply(AppTheme theme)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // The desktop's palette, taken before the first theme replaces it.
    static const QPalette systemPalette = [] {
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
            QApplication::setStyle(new ThemeStyle(fusion));
            QCoreApplication::instance()->installEventFilter(new FocusFramer(QCoreApplication::instance()));
        }
        return QApplication::palette();
    }();
    followTones();
    const QPalette before = QApplication::palette();
    const QPalette after = palette(theme, systemPalette);
    if (before == after && before.resolveMask() == after.resolveMask())
        return;
    QApplication::setPalette(after);
    followStyleSheets(before, after);
}

} // namespace Theme
