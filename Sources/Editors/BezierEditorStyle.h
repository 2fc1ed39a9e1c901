#pragma once
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QWidget>

#include "Platform/UI/Theme.h"

// The text styles of the Bézier outline editor's sheet, scaled from the widget's own font
// so they follow the desktop's size.
namespace BezierEditorStyle {

enum class TextStyle { title2, headline, callout, caption, caption2, section };

inline QFont styledFont(const QWidget* w, TextStyle style)
{
    QFont f = w->font();
    const qreal base = f.pointSizeF() > 0 ? f.pointSizeF() : 10.0;
    switch (style) {
    case TextStyle::title2: f.setPointSizeF(base * 1.45); f.setWeight(QFont::DemiBold); break;
    case TextStyle::headline: f.setWeight(QFont::DemiBold); break;
    case TextStyle::callout: f.setPointSizeF(base * 0.95); break;
    case TextStyle::caption: f.setPointSizeF(base * 0.85); break;
    case TextStyle::caption2: f.setPointSizeF(base * 0.8); break;
    case TextStyle::section:
        f.setPointSizeF(base * 0.8);
        f.setWeight(QFont::DemiBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
        break;
    }
    return f;
}

} // namespace BezierEditorStyle
