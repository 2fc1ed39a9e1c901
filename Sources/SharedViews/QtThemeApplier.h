#pragma once
#include "App/ThemeApplier.h"

// Light and dark themes as Fusion palettes set on the application (and so on every
// window); the system theme goes back to the desktop's own palette.
class QtThemeApplier : public ThemeApplier {
public:
    void apply(AppTheme theme) override;
};
