#include "Platform/UI/Theme.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace Theme {

QColor accent() { return QColor::fromRgbF(0.4f, 0.36f, 0.86f, 1.0f); }
QColor orange() { return QColor(255, 149, 0); }
QColor green() { return QColor(52, 199, 89); }
QColor red() { return QColor(255, 59, 48); }

bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor secondaryText(const QPalette& palette)
{
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.6f);
    return c;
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
    p.setColor(QPalette::PlaceholderText, QColor(s.text.red(), s.text.green(), s.text.blue(), 110));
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
    p.setColor(QPalette::Link, accent());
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
    QApplication::setPalette(palette(theme, systemPalette));
}

} // namespace Theme
