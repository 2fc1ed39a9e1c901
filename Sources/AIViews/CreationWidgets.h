#pragma once
#include <QColor>
#include <QFrame>
#include <QPushButton>
#include <QString>
#include <functional>

class QLabel;

// Small pieces the creation sheet's views share: its text styles, its borderless tiles
// and its popovers.
namespace CreationWidgets {

enum class TextStyle { title2, title3, headline, body, callout, caption, caption2 };

// The application font scaled and weighted for a text style.
QFont font(TextStyle style, const QFont& base);
// The text colour of a widget: the tone an opacity stands for (secondary 0.6, tertiary
// 0.4), or a fixed colour; both follow the theme.
void setTextOpacity(QWidget* widget, qreal opacity);
void setTextColor(QWidget* widget, const QColor& color);
// The palette's text colour at an opacity, for fills.
QColor primary(const QPalette& palette, qreal opacity);

} // namespace CreationWidgets

// A button without chrome drawn as a rounded rectangle (or capsule) in a fill colour; its
// content is a layout of child widgets that let clicks through to the button.
class CreationTileButton : public QPushButton {
public:
    explicit CreationTileButton(QWidget* parent = nullptr);

    // The fill as the palette's text colour at this opacity (0: none).
    void setFillOpacity(qreal opacity);
    qreal fillOpacity() const { return m_fillOpacity; }
    // Corner radius in points; a negative radius makes a capsule.
    void setCornerRadius(qreal radius);
    // Lets clicks on `child` reach the button.
    static void passClicks(QWidget* child);
    // The same for every child the button's content holds now.
    void passClicksOfContent();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_fillOpacity = 0.0;
    qreal m_cornerRadius = 10.0;
};

// A popover: a frameless window beside an anchor that closes when the user clicks outside
// it; `dismissed` runs whenever it hides, however that happens.
class CreationPopover : public QFrame {
public:
    CreationPopover(QWidget* anchor, std::function<void()> dismissed);

    // Shows it beside the anchor's trailing edge, kept on the anchor's screen.
    void present();

protected:
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QWidget* m_anchor;
    std::function<void()> m_dismissed;
};
