#pragma once
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "AIRequests/CreationDirection.h"

class CreationSheetController;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QAbstractButton;

namespace StyleBrowser {

// "All" followed by the catalogue's five categories.
const QStringList& categories();
// The catalogue's styles in order, kept when the category is "All" or the style's own, and
// the search text is empty or found (ignoring case) in the name, a space and the detail.
QList<CreationStyle> listed(const QString& search, const QString& category);

} // namespace StyleBrowser

// The style browser shown in the creation sheet's style popover: a search field, the
// category chips and a two-column grid of style cards; picking a card chooses the style.
class StyleBrowserView : public QWidget {
    Q_OBJECT

public:
    explicit StyleBrowserView(CreationSheetController* controller, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    QList<QPushButton*> chips() const { return m_chips; }
    // The cards on show, in grid order; each card's "styleID" property names its style.
    QList<QPushButton*> cards() const { return m_cards; }
    QPushButton* doneButton() const { return m_done; }
    // Whether a card carries the checkmark of the chosen style.
    static bool isChecked(const QPushButton* card);

    void refresh();

private:
    void rebuildCards();

    QPointer<CreationSheetController> m_controller;
    QLineEdit* m_search = nullptr;
    QPushButton* m_done = nullptr;
    QList<QPushButton*> m_chips;
    QList<QPushButton*> m_cards;
    QWidget* m_grid = nullptr;
    QGridLayout* m_gridLayout = nullptr;
    QStringList m_shownIDs;
    QString m_shownStyle;
    bool m_built = false;
};
