#pragma once
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "Document/StitchDocument.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QLineEdit;
class QWidget;

// The small building blocks the production sheets share: text in the type sizes the
// sheets use, symbols, rounded cards, dividers, titled text fields and empty states.
namespace ProductionSheetParts {

enum class TextStyle { title2, title3, headline, body, callout, caption, captionMedium };

// The parent's font in a text style; labels in it come from Labels::label, which shows text
// from a project as written, never as rich text.
QFont textFont(const QWidget* parent, TextStyle style = TextStyle::body);
void setStyle(QLabel* label, TextStyle style, bool secondary = false);
void setTextColor(QWidget* widget, const QColor& color);
QLabel* symbol(const QString& name, int size, QWidget* parent, const QColor& color = {});

// Calls `refresh` once, on the next turn of the event loop, after any of the named
// fields of the document changed; other changes (a playback tick, the zoom) are ignored.
void watchFields(StitchDocument* document, StitchDocument::Fields fields, QObject* receiver, std::function<void()> refresh);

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

// Fills a column of cards inside a scroll area as they come into view: a first screenful,
// then more whenever the list is scrolled near its end, so long lists (a thousand thread
// blocks) open at once.
class LazyCards : public QObject {
public:
    using Builder = std::function<QWidget*(qsizetype index)>;

    LazyCards(QScrollArea* scroll, QVBoxLayout* column, QObject* parent);
    // Drops the cards shown and starts again with `count` cards made by `builder`.
    void reset(qsizetype count, Builder builder);
    // The controls below the list, which Tab reaches after the cards, in this order: a card is
    // made after them and would otherwise come after them in the window's round.
    void setFollowers(const QList<QPointer<QWidget>>& followers) { m_followers = followers; }
    qsizetype built() const { return m_built; }
    qsizetype count() const { return m_count; }

    static constexpr qsizetype batch = 8;
    static constexpr int marginPixels = 240;

private:
    void buildMore();
    void placeFollowers(QWidget* lastCard);

    QPointer<QScrollArea> m_scroll;
    QVBoxLayout* m_column;
    Builder m_builder;
    qsizetype m_count = 0;
    qsizetype m_built = 0;
    QList<QPointer<QWidget>> m_followers;
};

} // namespace ProductionSheetParts
