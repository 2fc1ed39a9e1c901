/*
 * Builds a fixed-size search dialog whose list is refilled whenever the search text changes, and
 * turns clicks and key presses into a command title handed to the controller. Each row carries its
 * action's title under Qt::UserRole, and that string is the one link from a row back to its
 * command. Key presses in the search field and the list pass through the event filter first, so
 * the highlight can move while typing focus stays in the field. The controller answers a choice
 * through dismissRequested, which closes the dialog.
 */
#include "Workspace/CommandPaletteView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Platform/UI/AccessibleNames.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Theme.h"
#include "Platform/UI/PushButtons.h"

CommandPaletteView::CommandPaletteView(VantorStore* store, StitchDocument* document, std::function<void()> lettering, QWidget* parent)
    : QDialog(parent)
    , m_controller(new CommandPaletteController(store, document, std::move(lettering), this))
{
    setWindowTitle(tr("Find a command"));
    setFixedSize(580, 510);
    QVBoxLayout* layout = BoxLayouts::column(this, 18, 12);

    QHBoxLayout* searchRow = BoxLayouts::row(nullptr, {8, 8, 8, 8});
    auto* icon = new QLabel(this);
    icon->setPixmap(IconRegistry::icon(QStringLiteral("magnifyingglass"), Theme::secondaryText(palette())).pixmap(20, 20));
    searchRow->addWidget(icon);
    m_search = new QLineEdit(this);
    AccessibleNames::fieldTitle(m_search, tr("Find a command…"));
    m_search->setFrame(false);
    QFont big = m_search->font();
    // Scaled from the inherited font: 10 points become 13.
    big.setPointSizeF(big.pointSizeF() * 1.3);
    m_search->setFont(big);
    searchRow->addWidget(m_search, 1);
    auto* close = PushButtons::plain(tr("Close"), this);
    searchRow->addWidget(close);
    layout->addLayout(searchRow);

    layout->addWidget(Labels::divider(this));

    m_list = new QListWidget(this);
    AccessibleNames::describe(m_list, tr("Commands"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setIconSize(QSize(18, 18));
    // One row is highlighted: the first match as the user types; Up and Down move it from the
    // search field, and Return or Enter runs it, as a click does. Reached with Tab, the list's
    // own arrows move the same row.
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab can focus the list but a click cannot, so clicking a row leaves the focus where it was.
    m_list->setFocusPolicy(Qt::TabFocus);
    m_list->installEventFilter(this);
    m_search->installEventFilter(this);
    m_list->setMouseTracking(true);
    m_list->setStyleSheet(QStringLiteral("QListWidget::item { padding-top: 8px; padding-bottom: 8px; }"));
    layout->addWidget(m_list, 1);
    m_noMatch = new QLabel(this);
    m_noMatch->setTextFormat(Qt::PlainText);
    m_noMatch->setWordWrap(true);
    m_noMatch->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_noMatch->setContentsMargins(24, 24, 24, 0);
    Theme::setTone(m_noMatch, Theme::Tone::secondary);
    m_noMatch->hide();
    // Same stretch as the list: refresh() shows just one of the two, and a hidden widget takes no
    // room in the layout.
    layout->addWidget(m_noMatch, 1);

    // Set explicitly because Close was created before the list and would otherwise come first.
    setTabOrder(m_search, m_list);
    setTabOrder(m_list, close);

    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_search, &QLineEdit::textChanged, this, &CommandPaletteView::refresh);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { m_controller->choose(item->data(Qt::UserRole).toString()); });
    // Choosing a command also ends in reject(), so the dialog's result does not tell a run from a
    // cancel.
    connect(m_controller, &CommandPaletteController::dismissRequested, this, &QDialog::reject);
    // No textChanged has arrived yet, so the first fill is made here, once the list and the label
    // both exist.
    refresh();
}

bool CommandPaletteView::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_list || watched == m_search) && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad's Enter carries KeypadModifier; masking it lets that key count as unmodified.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
            runHighlighted();
            // Not the dialog's: Return never reaches a button from here.
            return true;
        }
        // Arrows pressed in the list itself fall through to its own handling.
        if (watched == m_search && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && modifiers == Qt::NoModifier) {
            moveHighlight(key->key() == Qt::Key_Down ? 1 : -1);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CommandPaletteView::moveHighlight(int rows)
{
    const int count = m_list->count();
    if (count == 0)
        return;
    // std::clamp needs a nonempty range, hence the return above. With 5 rows, Down on row 4 asks
    // for 5 and stays at 4.
    const int row = std::clamp(m_list->currentRow() + rows, 0, count - 1);
    m_list->setCurrentRow(row);
    m_list->scrollToItem(m_list->item(row));
}

void CommandPaletteView::runHighlighted()
{
    // With no match there is no current item: the key is still consumed and the palette stays
    // open.
    if (const QListWidgetItem* item = m_list->currentItem())
        m_controller->choose(item->data(Qt::UserRole).toString());
}

void CommandPaletteView::refresh()
{
    // Deletes the old items, so no item pointer may be kept across a refresh.
    m_list->clear();
    const QList<CommandPaletteController::Action> matching = m_controller->matching(m_search->text());
    for (const CommandPaletteController::Action& action : matching) {
        // Passing the list as parent appends the item and gives the list ownership.
        auto* item = new QListWidgetItem(IconRegistry::icon(action.icon), action.title, m_list);
        item->setData(Qt::UserRole, action.title);
    }
    if (!matching.isEmpty())
        m_list->setCurrentRow(0);
    // An empty box would look like a palette that failed to load.
    const bool none = matching.isEmpty();
    if (none)
        m_noMatch->setText(tr("No command matches \u201C%1\u201D. Try another word, or clear the search to see every command.")
                               .arg(m_search->text().trimmed()));
    m_noMatch->setVisible(none);
    m_list->setVisible(!none);
}
