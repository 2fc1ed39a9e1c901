#include "QtThemeApplier.h"

#include "Platform/UI/Theme.h"

// The palettes themselves (light, dark, the desktop's for system, the accent colour) are
// the shared UI kit's, so every window and view draws from the same ones.
void QtThemeApplier::apply(AppTheme theme) { Theme::apply(theme); }
