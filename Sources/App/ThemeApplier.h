#pragma once
#include "Model/Models.h"

// Puts the chosen appearance on the application and its open windows. The widget layer
// installs one; without it the theme is only recorded.
class ThemeApplier {
public:
    virtual ~ThemeApplier() = default;
    virtual void apply(AppTheme theme) = 0;
};
