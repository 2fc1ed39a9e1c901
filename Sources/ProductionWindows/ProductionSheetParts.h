#pragma once
#include <QColor>
#include <QFrame>
#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

// The small building blocks the production sheets share: text in the type sizes the
// sheets use, symbols, rounded cards, dividers, titled text fields and empty states.
namespace ProductionSheetParts {

enum class TextStyle { title2, title3, headline, body, callout, caption, captionMedium };

// A plain-text label; text from a project is never read as rich text.
QLabel* label(const QString& text, QWidget* parent, TextStyle style = TextStyle::body, bool secondary = false);
void setStyle(QLabel* label, TextStyle style, bool secondary = false);
void setTextColor(QWidget* widget, const QColor& color);
QLabel* symbol(const QString& name, int size, QWidget* parent, const QColor& color = {});
QFrame* divider(QWidget* parent, bool vertical = false);

// A rounded panel in a translucent colour of the palette (control background by default).
class Card : public QFrame {
public:
    explicit Card(QWidget* parent, int radius = 12, QColor tint = {});
    void setTint(const QColor& tint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_radius;
    QColor m_tint;
};

// The titled text field of the job sheet: the title in caption size above a rounded field.
QWidget* entry(const QString& title, QLineEdit** field, QWidget* parent);

// A centred placeholder for an empty list: symbol, title and one sentence.
QWidget* emptyState(const QString& title, const QString& symbolName, const QString& description, QWidget* parent);

} // namespace ProductionSheetParts
