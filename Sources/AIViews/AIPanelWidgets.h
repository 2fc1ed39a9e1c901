#pragma once
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The small building blocks the assistant sheet's sections share: text in the sheet's
// type hierarchy, symbols from the icon registry, rounded tinted cards and disclosure
// groups. Text is always plain: much of it comes from the relay or from saved projects.
namespace AIPanelText {

// The platform text styles, as point sizes relative to the body font.
enum class Style { title2, headline, body, callout, caption, caption2 };

// `base` in `style`: its size is the style's share of the application's body font whatever
// size `base` has.
QFont font(const QFont& base, Style style, QFont::Weight weight = QFont::Normal, bool monospacedDigits = false);
// A label in the secondary foreground colour.
QLabel* secondary(const QString& text, QWidget* parent, Style style, QFont::Weight weight = QFont::Normal);
void setColor(QWidget* widget, const QColor& color);
// A symbol drawn at `size` pixels, in `color` when one is given.
QLabel* symbol(const QString& name, int size, QWidget* parent, const QColor& color = {});
// A symbol beside a wrapped text (the platform's label with an icon).
QWidget* iconLabel(const QString& symbol, const QString& text, QWidget* parent, Style style,
                   QFont::Weight weight = QFont::Normal, const QColor& color = {});
// The label of an icon label.
QLabel* textOf(QWidget* iconLabel);
// The prominent bordered button style: accent fill, white title.
void makeProminent(QPushButton* button);

} // namespace AIPanelText

// A rounded rectangle filled with a colour (often a tint at low opacity), optionally with a
// hairline border; its children are laid out inside the given inset.
class RoundedCard : public QFrame {
public:
    RoundedCard(const QColor& fill, qreal radius, int inset, QWidget* parent, const QColor& border = {});
    QVBoxLayout* body() const { return m_body; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    QColor m_border;
    qreal m_radius;
    QVBoxLayout* m_body;
};

// A title that expands and collapses the content below it; collapsed at first.
class DisclosureGroup : public QWidget {
public:
    DisclosureGroup(const QString& title, int contentGap, QWidget* parent);
    void setTitle(const QString& title);
    QString title() const;
    bool isExpanded() const;
    void setExpanded(bool expanded);
    QToolButton* toggle() const { return m_toggle; }
    // The content's layout; its rows may be replaced without changing the expanded state.
    QVBoxLayout* content() const { return m_contentLayout; }
    // Deletes every row of the content.
    void clearContent();

private:
    QToolButton* m_toggle;
    QWidget* m_content;
    QVBoxLayout* m_contentLayout;
};
