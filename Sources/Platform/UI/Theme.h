#pragma once
#include <QColor>
#include <QObject>
#include <QPalette>

#include "Platform/AppTheme.h"

// Light, dark and system appearances on the Fusion style. Qt cannot switch the platform's
// colour scheme, so each theme is a palette; the system theme keeps the desktop's palette
// and only takes the application's accent colour.
namespace Theme {

// The application's tint: sRGB (0.4, 0.36, 0.86).
QColor accent();
QPalette palette(AppTheme theme, const QPalette& systemPalette);
bool isDark(const QPalette& palette);

// Sets Fusion (once) and the theme's palette on the running application.
void apply(AppTheme theme);

// Semantic colours the views share.
QColor secondaryText(const QPalette& palette);
QColor faintFill(const QPalette& palette);
QColor orange();
QColor green();
QColor red();

} // namespace Theme
