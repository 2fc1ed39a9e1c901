/*
 * Shows the creation styles as a two-column grid of cards, filtered by a search text and a
 * category. The filter and the chosen style live in the controller, not in the view. Typing or
 * clicking calls a controller setter, the controller's changed signal runs refresh(), and that
 * updates the field, the chips and the cards. Values are compared before they are written back,
 * which ends the cycle after one round. Cards are rebuilt only when the listed ids or the chosen
 * style differ from what is shown.
 */
#include "AIViews/StyleBrowser.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "AIViews/CreationSheetController.h"
#include "AIViews/CreationWidgets.h"
#include "Platform/UI/AccessibleNames.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "SharedViews/SheetHeader.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/ScrollAreas.h"

using CreationWidgets::TextStyle;

namespace StyleBrowser {

// These texts serve both as chip labels and as keys compared with a style's category and with the
// controller's styleCategory(), so translating them here would break the filter. "All" is also
// spelled out in listed() and is the controller's starting category.
const QStringList& categories()
{
    static const QStringList list{QStringLiteral("All"),      QStringLiteral("Graphic"),  QStringLiteral("Illustration"),
                                  QStringLiteral("Nature"),   QStringLiteral("Identity"), QStringLiteral("Pattern")};
    return list;
}

// A style must pass both filters, and the order of CreationStyle::all() is kept. An empty search
// passes each style. Name and detail are searched as one string, so a style named "Ink" with the
// detail "Fine lines" would match "k f".
QList<CreationStyle> listed(const QString& search, const QString& category)
{
    QList<CreationStyle> kept;
    for (const CreationStyle& style : CreationStyle::all()) {
        if (category != QLatin1String("All") && category != style.category)
            continue;
        // Used as typed: a single space matches the space between name and detail.
        if (!search.isEmpty()
            && !(style.name + QLatin1Char(' ') + style.detail).contains(search, Qt::CaseInsensitive))
            continue;
        kept.append(style);
    }
    return kept;
}

} // namespace StyleBrowser

StyleBrowserView::StyleBrowserView(CreationSheetController* controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setFixedSize(640, 540);
    QVBoxLayout* layout = BoxLayouts::column(this, 24, 16);

    // The 18 in the subtitle is plain text, not computed from CreationStyle::all(), so it must be
    // updated by hand when styles are added or removed.
    const SheetHeader::Parts header = SheetHeader::build(this, {.title = tr("Find your visual language"),
                                                                .titleScale = 1.45,
                                                                .titleWeight = QFont::DemiBold,
                                                                .subtitle = tr("18 directions, built for stitchable artwork."),
                                                                .subtitleScale = 0.95,
                                                                .titleSpacing = 4,
                                                                .doneTitle = tr("Done"),
                                                                .doneAtTop = true});
    m_done = header.done;
    // This only clears the controller's styleLibrary flag; the view does not close itself. Whoever
    // shows it has to react to the changed signal.
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_controller)
            m_controller->setStyleLibrary(false);
    });
    layout->addLayout(header.row);

    m_search = new QLineEdit(this);
    AccessibleNames::fieldTitle(m_search, tr("Search styles"));
    m_search->setClearButtonEnabled(true);
    // The setter leads back to refresh() while the field is still reporting its change. By then
    // both texts are equal, so the field is left alone.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_controller)
            m_controller->setStyleSearch(text);
    });
    layout->addWidget(m_search);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    for (const QString& category : StyleBrowser::categories()) {
        auto* chip = new CreationTileButton(this);
        chip->setText(category);
        chip->setCornerRadius(-1);
        // The font is set before the two size lines because they measure with it.
        chip->setFont(CreationWidgets::font(TextStyle::caption, chip->font()));
        chip->setFixedHeight(QFontMetrics(chip->font()).height() + 14);
        // The 22 extra pixels cover the 10 pixel inset on each side in CreationTileButton's
        // painting and leave a little over, so the label is not cut off.
        chip->setFixedWidth(QFontMetrics(chip->font()).horizontalAdvance(category) + 22);
        connect(chip, &QPushButton::clicked, this, [this, category] {
            if (m_controller)
                m_controller->setStyleCategory(category);
        });
        chips->addWidget(chip);
        m_chips.append(chip);
    }
    chips->addStretch();
    layout->addLayout(chips);

    // With the scroll bar always visible the cards keep their width when a filter shortens the
    // list.
    auto* scroll = ScrollAreas::frameless(this, Qt::ScrollBarAlwaysOn);
    m_grid = new QWidget(scroll);
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setContentsMargins(0, 0, 4, 0);
    m_gridLayout->setHorizontalSpacing(10);
    m_gridLayout->setVerticalSpacing(10);
    m_gridLayout->setColumnStretch(0, 1);
    m_gridLayout->setColumnStretch(1, 1);
    scroll->setWidget(m_grid);
    layout->addWidget(scroll, 1);

    if (m_controller)
        connect(m_controller, &CreationSheetController::changed, this, &StyleBrowserView::refresh);
    // Nothing has been announced yet, so this first call fills in the search text, chips and cards
    // from the state the controller has kept.
    refresh();
}

// The cards are not checkable buttons; selection is the "chosen" property that rebuildCards() sets
// on each one. Any other button without that property gives false.
bool StyleBrowserView::isChecked(const QPushButton* card)
{
    return card->property("chosen").toBool();
}

// Runs on each changed signal, including those from form edits that have nothing to do with
// styles, so each step has to be cheap when its input is the same.
void StyleBrowserView::refresh()
{
    if (!m_controller)
        return;
    // Setting the text moves the cursor to the end, so writing it back unconditionally would
    // disturb typing in the middle of a word.
    if (m_search->text() != m_controller->styleSearch())
        m_search->setText(m_controller->styleSearch());
    // The cast relies on m_chips holding only the CreationTileButton objects appended in the
    // constructor.
    for (QPushButton* chip : std::as_const(m_chips))
        static_cast<CreationTileButton*>(chip)->setFillOpacity(chip->text() == m_controller->styleCategory() ? 0.10
                                                                                                                   : 0.0);
    rebuildCards();
}

void StyleBrowserView::rebuildCards()
{
    const QList<CreationStyle> styles = StyleBrowser::listed(m_controller->styleSearch(), m_controller->styleCategory());
    QStringList ids;
    for (const CreationStyle& style : styles)
        ids.append(style.id);
    const QString chosen = m_controller->flow().direction.styleID;
    // m_built makes the first pass run even if its ids and style equal the members' starting
    // values. A change of selection alone also forces a rebuild, since fill and check mark are set
    // when a card is created.
    if (m_built && ids == m_shownIDs && chosen == m_shownStyle)
        return;
    m_built = true;
    m_shownIDs = ids;
    m_shownStyle = chosen;

    // A card may be the button being clicked right now: it goes once the click is over.
    for (QPushButton* card : std::as_const(m_cards)) {
        // Deletion waits for the event loop, so the old cards are hidden now to keep them from
        // showing beneath the new ones.
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    // takeAt() hands over ownership of the layout item, which has to be deleted here. Deleting it
    // does not delete the card, which deleteLater() takes care of.
    while (QLayoutItem* item = m_gridLayout->takeAt(0))
        delete item;

    int index = 0;
    for (const CreationStyle& style : styles) {
        const bool selected = style.id == chosen;
        auto* card = new CreationTileButton(m_grid);
        card->setProperty("styleID", style.id);
        card->setProperty("chosen", selected);
        card->setAccessibleName(style.name);
        card->setCornerRadius(14);
        card->setFillOpacity(selected ? 0.09 : 0.035);
        card->setMinimumHeight(64);
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        QHBoxLayout* row = BoxLayouts::row(card, 12, 12);
        row->setAlignment(Qt::AlignTop);

        auto* symbol = new QLabel(card);
        symbol->setFixedSize(36, 44);
        symbol->setAlignment(Qt::AlignCenter);
        symbol->setPixmap(IconRegistry::icon(style.symbol).pixmap(26, 26));
        row->addWidget(symbol, 0, Qt::AlignTop);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(5);
        texts->addWidget(Labels::label(style.name, card, CreationWidgets::font(TextStyle::headline, card->font())));
        QLabel* detail = Labels::label(style.detail, card, CreationWidgets::font(TextStyle::caption, card->font()));
        detail->setWordWrap(true);
        CreationWidgets::setTextOpacity(detail, 0.6);
        texts->addWidget(detail);
        texts->addStretch();
        row->addLayout(texts, 1);
        if (selected) {
            auto* check = new QLabel(card);
            check->setPixmap(IconRegistry::icon(QStringLiteral("checkmark")).pixmap(14, 14));
            row->addWidget(check, 0, Qt::AlignTop);
        }
        // Has to follow the last label, the check mark included, because only children that
        // already exist are covered.
        card->passClicksOfContent();

        // The click comes long after the local list of styles is gone, so the handler keeps its
        // own copy of the id. Its chooseStyle() call leads back into this method while the card is
        // still sending the click.
        const QString id = style.id;
        connect(card, &QPushButton::clicked, this, [this, id] {
            if (m_controller)
                m_controller->chooseStyle(id);
        });
        // Fills row by row: the fifth card has index 4 and lands in row 2, column 0.
        m_gridLayout->addWidget(card, index / 2, index % 2);
        card->show();
        m_cards.append(card);
        ++index;
    }
    // The grid keeps a row's stretch after its items are gone. Three cards leave the stretch on
    // row 2, and a later list of six would put its last two cards there and see them pulled tall
    // unless it is reset first.
    for (int r = 0; r < m_gridLayout->rowCount(); ++r)
        m_gridLayout->setRowStretch(r, 0);
    // An empty row after the last one takes the spare height, so a short list stays at the top
    // with its cards at their natural height.
    m_gridLayout->setRowStretch(m_gridLayout->rowCount(), 1);
}
