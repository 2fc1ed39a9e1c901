/*
 * Switches the whole application to the Fusion style, then gives it one of three palettes: the
 * desktop's own, the style's standard one or a fixed dark one. The style goes first because the
 * light palette is read from the style in force.
 */
#include "QtThemeApplier.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace {

QPalette darkPalette()
{
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 32), text(232, 232, 232), disabled(128, 128, 128);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(102, 92, 219));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(140, 130, 255));
    // Setting a role without a group fills every group, so these lines must follow the general
    // ones: disabled text goes from 232 to 128 grey.
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return p;
}

} // namespace

void QtThemeApplier::apply(AppTheme theme)
{
    // The cast gives null without an application or with one that has no widgets, where no style
    // can be set.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // The desktop's palette as it was before any theme was applied.
    static const QPalette desktop = QApplication::palette();
    // QApplication takes ownership of the style; if none is created, the current style stays.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    switch (theme) {
    case AppTheme::system:
        QApplication::setPalette(desktop);
        break;
    case AppTheme::light:
        QApplication::setPalette(QApplication::style()->standardPalette());
        break;
    case AppTheme::dark:
        QApplication::setPalette(darkPalette());
        break;
    }
}
