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

static QPalette lightPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(246, 246, 247));
    p.setColor(QPalette::WindowText, QColor(29, 29, 31));
    p.setColor(QPalette::Base, QColor(255, 255, 255));
    p.setColor(QPalette::AlternateBase, QColor(244, 244, 246));
    p.setColor(QPalette::Text, QColor(29, 29, 31));
    p.setColor(QPalette::Button, QColor(238, 238, 240));
    p.setColor(QPalette::ButtonText, QColor(29, 29, 31));
    p.setColor(QPalette::ToolTipBase, QColor(255, 255, 255));
    p.setColor(QPalette::ToolTipText, QColor(29, 29, 31));
    p.setColor(QPalette::PlaceholderText, QColor(29, 29, 31, 110));
    p.setColor(QPalette::Light, QColor(255, 255, 255));
    p.setColor(QPalette::Midlight, QColor(228, 228, 231));
    p.setColor(QPalette::Mid, QColor(200, 200, 204));
    p.setColor(QPalette::Dark, QColor(160, 160, 165));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, 60));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(29, 29, 31, 90));
    return p;
}

static QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(40, 40, 43));
    p.setColor(QPalette::WindowText, QColor(236, 236, 238));
    p.setColor(QPalette::Base, QColor(30, 30, 32));
    p.setColor(QPalette::AlternateBase, QColor(46, 46, 50));
    p.setColor(QPalette::Text, QColor(236, 236, 238));
    p.setColor(QPalette::Button, QColor(56, 56, 60));
    p.setColor(QPalette::ButtonText, QColor(236, 236, 238));
    p.setColor(QPalette::ToolTipBase, QColor(56, 56, 60));
    p.setColor(QPalette::ToolTipText, QColor(236, 236, 238));
    p.setColor(QPalette::PlaceholderText, QColor(236, 236, 238, 110));
    p.setColor(QPalette::Light, QColor(76, 76, 80));
    p.setColor(QPalette::Midlight, QColor(62, 62, 66));
    p.setColor(QPalette::Mid, QColor(50, 50, 54));
    p.setColor(QPalette::Dark, QColor(24, 24, 26));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, 120));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(236, 236, 238, 90));
    return p;
}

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
