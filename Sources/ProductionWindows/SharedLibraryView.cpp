/*
 * Builds the window of the shared library sheet and keeps it in step with a
 * SharedLibraryController, which owns the state and does the work. Control runs in a circle: a
 * click, a choice or typing calls a controller action, its changed signal calls refresh(), and
 * refresh() writes the controller's state back into the widgets. The lists go through two small
 * models, whose rows are lettered by delegates that measure and paint with the same fonts and
 * gaps. The controller has to exist before build() connects to it, and the widgets before the
 * first refresh(). Showing the window starts the controller's work through appear(), and hiding it
 * calls disappear().
 */
#include "ProductionWindows/SharedLibraryView.h"

#include <QAbstractListModel>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

#include "Document/StitchDocument.h"
#include "Platform/UI/AccessibleNames.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/RowLists.h"
#include "Platform/UI/Theme.h"
#include "Platform/UI/PushButtons.h"
#include "Platform/UI/ScrollAreas.h"
#include "SharedViews/MessageInView.h"
#include "SharedViews/PanelFolders.h"
#include "SharedViews/PanelMedia.h"
#include "SharedViews/SheetHeader.h"

// The filtered packages of the last scan; at most 500, so the rows are kept as records
// and formatted only when painted.
class SharedLibraryModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Called on every refresh, mostly with rows that have not changed. A reset makes the view drop
    // its current row and lay out again, so it is done only when the ids or their order differ.
    void setEntries(const QList<SharedLibraryEntry>& entries)
    {
        QStringList ids;
        ids.reserve(entries.size());
        for (const SharedLibraryEntry& e : entries)
            ids.append(e.id());
        // The ids stand for the records: a list with the same ids in the same order keeps the
        // records already held, even if another field of an entry differs.
        if (ids == m_ids)
            return;
        beginResetModel();
        // Records and ids are replaced together inside the reset. They must stay equally long and
        // in the same order, as data() checks a row against the records and then reads the ids
        // with it.
        m_entries = entries;
        m_ids = ids;
        endResetModel();
    }
    // The row must lie within the model; there is no check here. The delegate passes rows of the
    // view's own indexes.
    const SharedLibraryEntry& entry(int row) const { return m_entries.at(row); }
    // Gives -1 for an id that is not among the rows, for instance when the search has filtered the
    // chosen package out; refresh() then clears the selection.
    int rowOf(const QString& id) const { return int(m_ids.indexOf(id)); }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_entries.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_entries.size())
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return m_entries.at(index.row()).designName;
        // The id travels with the index, so the selection is reported to the controller by package
        // and not by a row number that the next filter would shift.
        if (role == Qt::UserRole)
            return m_ids.at(index.row());
        return {};
    }

private:
    QList<SharedLibraryEntry> m_entries;
    QStringList m_ids;
};

// The package folders that failed verification, up to 500: each row is a folder's name and
// the reason, formatted only when painted or asked for.
class RejectedFoldersModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Takes the scan's whole list at each refresh and compares only its size and data pointer, so
    // 500 unchanged folders cost no string comparison.
    void setRejected(const QList<SharedLibraryScan::Rejected>& rejected)
    {
        // The list of the scan shown, shared with it: the same list needs no new rows.
        if (rejected.size() == m_rows.size() && rejected.constData() == m_rows.constData())
            return;
        beginResetModel();
        // This is a shared copy, not a duplicate of the rows. Because it keeps the list's storage
        // alive, that storage can't be freed and reused by another scan, which is what lets the
        // pointer comparison above stand for equality.
        m_rows = rejected;
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        const SharedLibraryScan::Rejected& r = m_rows.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
        case Qt::AccessibleTextRole:
            // Name and reason in one text, parted by a line break. The Copy action takes the
            // display text, so a change here also changes what lands on the clipboard.
            return r.name + QLatin1Char('\n') + r.reason;
        case nameRole:
            return r.name;
        case reasonRole:
            return r.reason;
        default:
            return {};
        }
    }

    // The two parts on their own, for the delegate, which elides and places each on a line of its
    // own.
    static constexpr int nameRole = Qt::UserRole;
    static constexpr int reasonRole = Qt::UserRole + 1;

private:
    QList<SharedLibraryScan::Rejected> m_rows;
};

namespace {

using Labels::Style;

Style caption(bool secondary = true) { return Style{.scale = 0.85, .secondary = secondary}; }
// The style of notices: it wraps, since the sentences can be longer than their column, and can be
// selected, so that a user can copy an error.
Style colored(const QColor& color) { return Style{.scale = 0.85, .color = color, .wrap = true, .selectable = true}; }

using Labels::divider;

// Makes an icon with a label beside it. The label is handed back through text and starts empty;
// the caller fills it, at once for a finding or at each refresh for the waiting, issue and message
// rows. Both belong to the returned row, so the label pointer is good only as long as the row.
QWidget* symbolRow(const QString& symbol, const QColor& color, QLabel*& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    QHBoxLayout* h = BoxLayouts::row(row, 0, 6);
    // Aligned to the top so that the icon stays beside the first line when the text wraps to
    // several.
    h->addWidget(Labels::icon(symbol, 13, row, color), 0, Qt::AlignTop);
    text = Labels::text(QString(), row, colored(color));
    h->addWidget(text, 1);
    return row;
}

// A row the list's style backs (selection, hover) and the delegate letters itself.
class LetteredRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Lets the style draw the row without its text, so that a delegate can letter over it. The
    // option must come from a view that sets its widget, as the style is taken from there.
    void paintBackground(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
    {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // Cleared after initStyleOption, which fills in the display text from the index; cleared
        // earlier, the text would come back and be painted beneath the delegate's own lines.
        background.text.clear();
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
    }
};

// A package row: the seal and design name, the approval title, who recorded it and when,
// the job, the size and stitch count, and the start of the content hash.
class PackageRowDelegate : public LetteredRowDelegate {
public:
    // The model is read directly, because a row needs the whole record while data() gives only the
    // name and id. The delegate must therefore be set on a view that shows this very model, with
    // no proxy between them.
    PackageRowDelegate(const SharedLibraryModel* model, QObject* parent) : LetteredRowDelegate(parent), m_model(model) {}

    struct Line {
        QString text;
        QFont font;
        QColor color;
    };

    // The one source of a row's lines for both sizeHint() and paint(), so that the height reserved
    // and the height painted agree. It gives five lines, or six when the package has a job
    // summary.
    QList<Line> lines(const SharedLibraryEntry& e, const QPalette& palette) const
    {
        // The application's font, not the one in the view's option: a font set on the list alone
        // would not change these rows.
        QFont base;
        QFont headline = base;
        headline.setBold(true);
        QFont callout = base;
        callout.setPointSizeF(base.pointSizeF() * 0.95);
        QFont small = base;
        small.setPointSizeF(base.pointSizeF() * 0.85);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(base.pointSizeF() * 0.75);
        const QColor text = palette.color(QPalette::Text);
        const QColor secondary = Theme::secondaryText(palette);
        QList<Line> out{{e.designName, headline, text},
                        {e.approval.title, callout, text},
                        {SharedLibraryController::recordedLine(e), small, secondary}};
        // An empty summary would still take a line's height and a gap, so it is left out
        // altogether.
        if (!e.jobSummary.isEmpty())
            out.append({e.jobSummary, small, secondary});
        out.append({SharedLibraryController::sizeLine(e), small, secondary});
        // The hash is compared by eye with the package's: secondary, not fainter.
        out.append({e.approval.projectContentHash.left(16), mono, secondary});
        return out;
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The 8 points above and 8 below that paint() insets the row by; the two numbers have to
        // change together.
        int height = 16;
        const QList<Line> ls = lines(m_model->entry(index.row()), option.palette);
        for (const Line& l : ls)
            height += QFontMetrics(l.font).height();
        // A gap of 7 between lines and none after the last: five lines add 28, six add 35. With
        // line heights of 18, 17, 15, 15 and 13, the row is 16 + 78 + 28 = 122 high.
        height += 7 * int(ls.size() - 1);
        return QSize(option.rect.width(), height);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        paintBackground(painter, option, index);
        // The view uses the same painter for the following rows, so the font and pen set below are
        // put back by restore().
        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        // From here r is the space still free: its top moves down past each line that has been
        // painted.
        QRect r = option.rect.adjusted(10, 8, -10, -8);
        const QList<Line> ls = lines(m_model->entry(index.row()), option.palette);
        for (qsizetype i = 0; i < ls.size(); ++i) {
            const Line& l = ls[i];
            const int h = QFontMetrics(l.font).height();
            QRect lineRect(r.left(), r.top(), r.width(), h);
            // Only the design name carries the seal. The 14 point icon is centred on the line's
            // height, and the text starts 20 points in, which leaves 6 between them.
            if (i == 0) {
                IconRegistry::icon(QStringLiteral("checkmark.seal.fill"), Theme::green())
                    .paint(painter, QRect(lineRect.left(), lineRect.top() + (h - 14) / 2, 14, 14));
                lineRect.setLeft(lineRect.left() + 20);
            }
            painter->setFont(l.font);
            // A selected row has the highlight colour behind it, so its lines give up their own
            // colours for the one the palette pairs with it.
            painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : l.color);
            // Elided to the width that is left, which on the first line is already less the seal.
            // Long names are cut with an ellipsis and do not wrap, as sizeHint() counts one text
            // line for each entry.
            painter->drawText(lineRect, Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(l.font).elidedText(l.text, Qt::ElideRight, lineRect.width()));
            r.setTop(r.top() + h + 7);
        }
        painter->restore();
    }

private:
    const SharedLibraryModel* m_model;
};

// A rejected folder's row: its name, and under it the reason, each on one line (the whole
// reason is the row's tool tip and what Copy takes). Every row has the same height, so the
// list lays out and paints only the rows in view.
class RejectedRowDelegate : public LetteredRowDelegate {
public:
    using LetteredRowDelegate::LetteredRowDelegate;

    // Used for both measuring and painting, so that the row height fits the smaller letters.
    static QFont captionFont(const QFont& base)
    {
        QFont font = base;
        font.setPointSizeF(base.pointSizeF() * 0.85);
        return font;
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // Two lines, the gap of 2 between them, and 9 for the insets in paint(), 4 above and 5
        // below. With a line height of 14 that is 28 + 2 + 9 = 39. It depends on the font alone
        // and never on the row, which the list's uniform item sizes rely on.
        return QSize(option.rect.width(), 2 * QFontMetrics(captionFont(option.font)).height() + 2 + 9);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        paintBackground(painter, option, index);
        painter->save();
        const QFont font = captionFont(option.font);
        const QFontMetrics metrics(font);
        const bool selected = option.state & QStyle::State_Selected;
        painter->setFont(font);
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : Theme::secondaryText(option.palette));
        const QRect r = option.rect.adjusted(4, 4, -4, -5);
        const int h = metrics.height();
        // Pairs each role with the top of its line: the name at the inset top, the reason one line
        // height and 2 points lower.
        for (const auto& [role, top] : {std::pair{RejectedFoldersModel::nameRole, r.top()},
                                        std::pair{RejectedFoldersModel::reasonRole, r.top() + h + 2}})
            painter->drawText(QRect(r.left(), top, r.width(), h), Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(index.data(role).toString(), Qt::ElideRight, r.width()));
        painter->restore();
    }
};

} // namespace

// The sheet as the program uses it, with the standard services; the other constructor takes a set
// from its caller.
SharedLibraryView::SharedLibraryView(StitchDocument* document, VantorStore* store, QWidget* parent)
    : SharedLibraryView(document, store, SharedLibraryController::Services::standard(), parent)
{
}

// Order matters here. The folder panel is filled in before the services are moved into the
// controller, the controller is made before build() connects widgets to it, and changed is
// connected only once the widgets exist. The last refresh() shows the starting state, since no
// signal has come yet.
SharedLibraryView::SharedLibraryView(StitchDocument* document, VantorStore* store, SharedLibraryController::Services services,
                                     QWidget* parent)
    : QDialog(parent)
{
    // Only a missing panel is supplied, and the mount table function comes with it as a pair: a
    // caller that brings its own chooseFolder keeps its own mountsWhenChosen, even an empty one.
    if (!services.chooseFolder) {
        // The media the chooser showed its folders on, as the save panels watch them: a stick
        // pulled while it is open leaves its bare mount point, which the table read when it
        // returns places on the disk beneath.
        auto whenChosen = std::make_shared<std::optional<MountTable::Table>>();
        // Runs the panel on the main thread and returns once it is answered; no value means that
        // nothing was chosen. The table is shared with mountsWhenChosen below, which outlives this
        // call, so it is held by a shared pointer and not by a local variable.
        services.chooseFolder = [this, whenChosen]() -> std::optional<QUrl> {
            // Opened at home, not where the last panel was: a folder on a medium that stopped
            // answering would hold the panel, and the window with it.
            const std::unique_ptr<QFileDialog> panel =
                PanelFolders::made(this, tr("Choose a shared production library"), PanelFolders::Start{QDir::homePath(), {}});
            QFileDialog& dialog = *panel;
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly, true);
            dialog.setWindowModality(Qt::WindowModal);
            // Made before exec(), so that it is there for the whole time the panel is open, and
            // declared after the panel, so that it is destroyed before the dialog it refers to.
            const PanelMedia media(dialog);
            const int answer = dialog.exec();
            *whenChosen = media.whenChosen();
            // Read before the panel is reported as answered and before the pointer that owns it
            // goes out of scope.
            const QList<QUrl> urls = dialog.selectedUrls();
            PanelFolders::answered(dialog);
            // A cancelled panel may still have a folder selected, so the answer is checked as well
            // as the list. An empty address also counts as no choice.
            if (answer != QDialog::Accepted || urls.isEmpty() || urls.first().isEmpty())
                return std::nullopt;
            return urls.first();
        };
        // The table kept from the last panel; one read now stands in for it as long as no panel
        // has been answered.
        services.mountsWhenChosen = [whenChosen] { return whenChosen->value_or(MountTable::Table::read()); };
    }
    // A child of the sheet, so it is destroyed with it, and the connections below need no undoing.
    m_controller = new SharedLibraryController(document, store, std::move(services), this);
    setWindowTitle(tr("Shared production library"));
    setFixedSize(980, 745);
    build();
    connect(m_controller, &SharedLibraryController::changed, this, &SharedLibraryView::refresh);
    // A request from the controller to close goes by the same rule as one from the user: it has no
    // effect while an opening or publication still holds the sheet.
    connect(m_controller, &SharedLibraryController::dismissRequested, this, [this] {
        if (m_controller->canDismiss())
            QDialog::reject();
    });
    refresh();
}

// Creates the widgets once, from the top down: header, folder bar, the two columns, footer. It
// sets no state; what is visible, enabled or written in them is decided by refresh(). The pages of
// the stacked widgets are added in a fixed order, and the refresh methods pick them by number: 0
// is the empty or introductory page, 1 the real content.
void SharedLibraryView::build()
{
    QVBoxLayout* layout = BoxLayouts::column(this, 0, 0);

    // Header.
    const SheetHeader::Parts header = SheetHeader::build(this, {.symbol = QStringLiteral("folder.badge.person.crop"),
                                                                .symbolSize = 26,
                                                                .title = tr("Shared production library"),
                                                                .titleScale = 1.4,
                                                                .subtitle = tr("Approved revisions in a local or mounted shared folder."),
                                                                .subtitleScale = 0.95,
                                                                .titleSpacing = 3,
                                                                .spacing = 12,
                                                                .margins = {24, 24, 24, 24},
                                                                .doneTitle = tr("Done")});
    m_done = header.done;
    connect(m_done, &QPushButton::clicked, this, &SharedLibraryView::reject);
    layout->addLayout(header.row);

    // Folder bar.
    layout->addWidget(divider(this));
    QHBoxLayout* bar = BoxLayouts::row(nullptr, {24, 14, 24, 14}, 12);
    m_pickerStack = new QStackedWidget(this);
    auto* begin = Labels::text(tr("Choose your team's production folder to begin."), m_pickerStack,
                               Style{.scale = 0.95, .secondary = true});
    m_pickerStack->addWidget(begin);
    auto* pickerRow = new QWidget(m_pickerStack);
    QHBoxLayout* pr = BoxLayouts::row(pickerRow, {0, 0, 0, 0});
    QLabel* pickerCaption = Labels::text(tr("Library"), pickerRow);
    pr->addWidget(pickerCaption);
    m_picker = new QComboBox(pickerRow);
    AccessibleNames::caption(pickerCaption, m_picker);
    m_picker->setMaximumWidth(420);
    m_picker->setMinimumWidth(220);
    pr->addWidget(m_picker);
    pr->addStretch();
    m_pickerStack->addWidget(pickerRow);
    m_pickerStack->setMaximumWidth(520);
    bar->addWidget(m_pickerStack, 1);
    bar->addStretch();
    m_busy = new QProgressBar(this);
    // A range of 0 to 0 makes the bar move without showing an amount. refresh() gives it a real
    // range once a scan knows its number of folders.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(60, 10);
    bar->addWidget(m_busy);
    m_refresh = PushButtons::plain(IconRegistry::icon(QStringLiteral("arrow.clockwise")), tr("Refresh"), this);
    bar->addWidget(m_refresh);
    m_choose = PushButtons::plain(IconRegistry::icon(QStringLiteral("folder")), tr("Choose folder…"), this);
    bar->addWidget(m_choose);
    layout->addLayout(bar);
    m_path = Labels::text(QString(), this, Style{.scale = 0.85, .secondary = true, .selectable = true});
    m_path->setContentsMargins(24, 0, 24, 12);
    layout->addWidget(m_path);
    // What folder work waits for, under the folder it waits on.
    m_waitingRow = symbolRow(QStringLiteral("clock"), Theme::secondaryText(palette()), m_waitingText, this);
    m_waitingRow->setContentsMargins(24, 0, 24, 12);
    layout->addWidget(m_waitingRow);

    // Main area: the library column and the publishing column.
    layout->addWidget(divider(this));
    QHBoxLayout* main = BoxLayouts::row(nullptr, 0, 0);
    QVBoxLayout* library = BoxLayouts::column(nullptr, 20, 14);
    m_search = new QLineEdit(this);
    AccessibleNames::fieldTitle(m_search, tr("Search designs, jobs, approvals, or operators"));
    m_search->setClearButtonEnabled(true);
    library->addWidget(m_search);
    auto* status = new QHBoxLayout;
    m_status = Labels::text(QString(), this, Style{.scale = 0.85});
    QFont medium = m_status->font();
    medium.setWeight(QFont::Medium);
    m_status->setFont(medium);
    status->addWidget(m_status);
    status->addStretch();
    m_rejectedButton = new QPushButton(this);
    m_rejectedButton->setFlat(true);
    // In a dialog a push button is otherwise a candidate for the Return key, and Return pressed in
    // the search field could then open the list of rejected folders.
    m_rejectedButton->setAutoDefault(false);
    Theme::setTone(m_rejectedButton, Theme::Tone::orange);
    QFont small = m_rejectedButton->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_rejectedButton->setFont(small);
    status->addWidget(m_rejectedButton);
    library->addLayout(status);
    // Up to 500 folders: a list that lays out and paints only the rows in view.
    m_rejectedModel = new RejectedFoldersModel(this);
    m_rejectedList = new QListView(this);
    m_rejectedList->setModel(m_rejectedModel);
    m_rejectedList->setItemDelegate(new RejectedRowDelegate(m_rejectedList));
    // The list measures one row and takes its height for all of them. That holds because
    // RejectedRowDelegate gives each row the same height.
    m_rejectedList->setUniformItemSizes(true);
    m_rejectedList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_rejectedList->setFrameShape(QFrame::NoFrame);
    m_rejectedList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rejectedList->viewport()->setAutoFillBackground(false);
    m_rejectedList->setAccessibleName(tr("Unavailable package folders"));
    // The texts are taken as a selectable text gives them: Copy takes the row's name and reason.
    auto* copy = new QAction(tr("Copy"), m_rejectedList);
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut works only while this list has the focus, so the copy keys still serve the
    // selectable labels and the search field elsewhere in the sheet.
    copy->setShortcutContext(Qt::WidgetShortcut);
    m_rejectedList->addAction(copy);
    // The list's context menu is made from its actions, so Copy appears there with no further
    // code.
    m_rejectedList->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(copy, &QAction::triggered, this, [this] {
        const QModelIndex current = m_rejectedList->currentIndex();
        if (current.isValid())
            QGuiApplication::clipboard()->setText(current.data(Qt::DisplayRole).toString());
    });
    library->addWidget(m_rejectedList);

    m_listStack = new QStackedWidget(this);
    // Scrolls where a larger text leaves the list too little height for it.
    QScrollArea* emptyArea = ScrollAreas::frameless(m_listStack);
    AccessibleNames::describe(emptyArea, tr("Published designs"), QAccessible::Pane);
    auto* empty = new QWidget(emptyArea);
    auto* el = new QVBoxLayout(empty);
    el->addStretch();
    el->addWidget(Labels::icon(QStringLiteral("shippingbox"), 40, empty, Theme::secondaryText(palette())), 0, Qt::AlignHCenter);
    m_emptyTitle = Labels::text(QString(), empty, Style{.scale = 1.25, .bold = true});
    el->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    auto* emptyText = Labels::text(tr("Publish an approved revision from the right panel, or choose a folder already used by your team."),
                                   empty, Style{.secondary = true, .wrap = true});
    emptyText->setAlignment(Qt::AlignHCenter);
    el->addWidget(emptyText);
    el->addStretch();
    emptyArea->setWidget(empty);
    m_listStack->addWidget(emptyArea);
    m_model = new SharedLibraryModel(this);
    m_list = new QListView(m_listStack);
    AccessibleNames::describe(m_list, tr("Published designs"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new PackageRowDelegate(m_model, m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows differ in height: a package with a job summary has one line more than one without.
    m_list->setUniformItemSizes(false);
    // Rows are several lines tall, so scrolling by whole rows would make the list jump.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_listStack->addWidget(m_list);
    library->addWidget(m_listStack, 1);
    m_truncated = Labels::text(tr("Showing the first 500 package folders. Split larger libraries into job or customer folders."), this,
                               colored(Theme::orange()));
    library->addWidget(m_truncated);
    auto* actions = new QHBoxLayout;
    actions->addWidget(Labels::text(tr("Open makes an editable copy."), this, caption()));
    actions->addStretch();
    m_open = PushButtons::plain(tr("Open working copy"), this);
    actions->addWidget(m_open);
    library->addLayout(actions);
    main->addLayout(library, 1);
    main->addWidget(divider(this, true));
    m_publishing = buildPublishing();
    m_publishing->setFixedWidth(320);
    main->addWidget(m_publishing);
    layout->addLayout(main, 1);

    // Footer.
    layout->addWidget(divider(this));
    QVBoxLayout* footer = BoxLayouts::column(nullptr, 18, 6);
    m_issueRow = symbolRow(QStringLiteral("exclamationmark.triangle"), Theme::orange(), m_issueText, this);
    footer->addWidget(m_issueRow);
    m_messageRow = symbolRow(QStringLiteral("checkmark.circle"), Theme::green(), m_messageText, this);
    footer->addWidget(m_messageRow);
    footer->addWidget(Labels::text(tr("Folder permissions control access. Approval names record an operator's decision; they are not "
                                      "authenticated identities. Checksums detect changed files. Published revisions are never "
                                      "overwritten by this app."),
                                   this, Style{.scale = 0.85, .secondary = true, .wrap = true}));
    layout->addLayout(footer);

    // activated comes only from a choice by the user and not from setCurrentIndex(), so
    // refreshPicker() can set the index without calling back into the controller. The index is
    // looked up in the ids shown, which refreshPicker() keeps in the order of the items.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_shownLocations.size())
            m_controller->setSelectedLocationID(m_shownLocations.at(index));
    });
    connect(m_refresh, &QPushButton::clicked, m_controller, &SharedLibraryController::reload);
    connect(m_choose, &QPushButton::clicked, m_controller, &SharedLibraryController::chooseFolder);
    connect(m_search, &QLineEdit::textChanged, m_controller, &SharedLibraryController::setSearch);
    connect(m_rejectedButton, &QPushButton::clicked, m_controller, &SharedLibraryController::toggleRejected);
    // The selection model exists only after setModel(), and another setModel() would replace it
    // and leave this connection behind. Current row and selection go together here, as the list
    // allows one selected row.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        // refresh() moves the current row itself. Without this guard its own change would go back
        // to the controller as if the user had picked a package.
        if (m_refreshing)
            return;
        m_controller->setSelectedEntryID(current.isValid() ? std::optional<QString>(current.data(Qt::UserRole).toString())
                                                           : std::nullopt);
    });
    // A double click gets past the disabled state of the open button, so the same condition is
    // asked here.
    connect(m_list, &QListView::doubleClicked, m_controller, [this] {
        if (m_controller->canOpen())
            m_controller->openCopy();
    });
    connect(m_open, &QPushButton::clicked, m_controller, &SharedLibraryController::openCopy);
}

// Builds the right column and returns it for build() to place. It connects to the controller, so
// the controller must exist. The scrolling part has two pages, the advice to approve a version
// first and the publishing form; the footer below is hidden by refreshVersions() while there is
// nothing to publish.
QWidget* SharedLibraryView::buildPublishing()
{
    // What the column shows scrolls where a larger text leaves the window too little height;
    // the publish button, with the lines about it, stays under it in view.
    auto* panel = new QWidget(this);
    QVBoxLayout* outer = BoxLayouts::column(panel, 0, 0);
    QScrollArea* scroll = ScrollAreas::frameless(panel);
    AccessibleNames::describe(scroll, tr("Publish approved version"), QAccessible::Pane);
    auto* content = new QWidget(scroll);
    QVBoxLayout* column = BoxLayouts::column(content, {20, 20, 20, 15}, 15);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(Labels::icon(QStringLiteral("square.and.arrow.up"), 15, content));
    heading->addWidget(Labels::text(tr("Publish approved version"), content, Style{.bold = true}));
    heading->addStretch();
    column->addLayout(heading);
    m_documentName = Labels::text(QString(), content, Style{.scale = 0.95, .secondary = true});
    column->addWidget(m_documentName);

    m_publishStack = new QStackedWidget(content);
    auto* none = new QWidget(m_publishStack);
    QVBoxLayout* nl = BoxLayouts::column(none, 0, 15);
    nl->addWidget(Labels::text(tr("Save an approved version of this design in Project versions first. Publishing uses that version's "
                                  "frozen stitches, colors, and production settings."),
                               none, Style{.scale = 0.95, .secondary = true, .wrap = true}));
    m_openVersions = PushButtons::plain(tr("Open Project versions"), none);
    nl->addWidget(m_openVersions, 0, Qt::AlignLeft);
    nl->addStretch();
    m_publishStack->addWidget(none);

    auto* form = new QWidget(m_publishStack);
    QVBoxLayout* fl = BoxLayouts::column(form, 0, 15);
    m_versions = new QComboBox(form);
    AccessibleNames::describe(m_versions, tr("Version"));
    fl->addWidget(m_versions);
    m_revisionLines = new QWidget(form);
    QVBoxLayout* rl = BoxLayouts::column(m_revisionLines, 0, 4);
    m_approvedBy = Labels::text(QString(), m_revisionLines, caption(false));
    m_createdAt = Labels::text(QString(), m_revisionLines, caption());
    m_hash = Labels::text(QString(), m_revisionLines, Style{.scale = 0.85, .secondary = true, .monospaced = true, .selectable = true});
    rl->addWidget(m_approvedBy);
    rl->addWidget(m_createdAt);
    rl->addWidget(m_hash);
    fl->addWidget(m_revisionLines);
    // The findings take the height left over, and scroll with the column beyond it.
    m_findingsHost = new QWidget(form);
    m_findingsLayout = BoxLayouts::column(m_findingsHost, 0, 10);
    // The stretch stays the last item of this layout. refreshFindings() inserts its blocks above
    // it, which keeps them together at the top.
    m_findingsLayout->addStretch();
    fl->addWidget(m_findingsHost, 1);
    // The sentence is longer than the column: a box and a wrapping label that toggles it.
    m_acknowledgeRow = new QWidget(form);
    QHBoxLayout* ar = BoxLayouts::row(m_acknowledgeRow, 0, 6);
    m_acknowledge = new QCheckBox(m_acknowledgeRow);
    const QString sentence = tr("I reviewed the warnings and confirmed the production setup.");
    // The box has no text of its own, so without this a screen reader would have no sentence to
    // read for it.
    m_acknowledge->setAccessibleName(sentence);
    ar->addWidget(m_acknowledge, 0, Qt::AlignTop);
    auto* ackText = Labels::text(sentence, m_acknowledgeRow, Style{.scale = 0.85, .wrap = true});
    // A label sends no click signal; eventFilter() watches its mouse events and passes a click on
    // to the box.
    ackText->installEventFilter(this);
    m_acknowledgeText = ackText;
    ar->addWidget(ackText, 1);
    fl->addWidget(m_acknowledgeRow);
    m_publishStack->addWidget(form);
    column->addWidget(m_publishStack, 1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    m_publishFooter = new QWidget(panel);
    QVBoxLayout* footer = BoxLayouts::column(m_publishFooter, {20, 0, 20, 20}, 15);
    m_listedNote = Labels::text(tr("This version is already in the selected library."), m_publishFooter,
                                Style{.scale = 0.85, .secondary = true, .wrap = true});
    footer->addWidget(m_listedNote);
    m_publish = PushButtons::primary(tr("Publish approved package"), m_publishFooter);
    footer->addWidget(m_publish);
    footer->addWidget(Labels::text(tr("A new checksum-verified package is added to the selected folder. The working design and existing "
                                      "packages stay unchanged."),
                                   m_publishFooter, Style{.scale = 0.85, .secondary = true, .wrap = true}));
    outer->addWidget(m_publishFooter);

    connect(m_openVersions, &QPushButton::clicked, m_controller, &SharedLibraryController::openProjectVersions);
    connect(m_versions, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_shownVersions.size())
            m_controller->setSelectedRevisionID(m_shownVersions.at(index));
    });
    // toggled also comes when refresh() calls setChecked() with a new value. The controller is
    // then handed the value it has just given, not a changed one.
    connect(m_acknowledge, &QCheckBox::toggled, m_controller, &SharedLibraryController::setAcknowledged);
    connect(m_publish, &QPushButton::clicked, m_controller, &SharedLibraryController::publish);
    return panel;
}

// Collects the texts now on show in the findings area, from top to bottom: an error, each
// finding's title and message, or the line that the checks passed. Labels without text are passed
// over.
QStringList SharedLibraryView::findingTexts() const
{
    QStringList texts;
    for (int i = 0; i < m_findingsLayout->count(); ++i) {
        QWidget* block = m_findingsLayout->itemAt(i)->widget();
        // The stretch at the end of the layout is an item without a widget.
        if (!block)
            continue;
        for (const QLabel* label : block->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                texts.append(label->text());
    }
    return texts;
}

// Makes the acknowledgement sentence work as the label of its box. It uses click() so that the
// change goes through toggled to the controller, as a click on the box does. The event is still
// passed on, so the label handles it as well.
bool SharedLibraryView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_acknowledgeText && event->type() == QEvent::MouseButtonRelease && m_acknowledge->isEnabled())
        m_acknowledge->click();
    return QDialog::eventFilter(watched, event);
}

void SharedLibraryView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, as when a minimized window is restored. Only
    // the program's own show counts as the sheet appearing; otherwise each restore would start the
    // folders, review and scan again.
    if (!event->spontaneous())
        m_controller->appear();
}

void SharedLibraryView::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // The counterpart of showEvent(): minimizing the window must not drop a running scan or
    // review, while closing the sheet does.
    if (!event->spontaneous())
        m_controller->disappear();
}

// Done, the Escape key and the window's close button all end up here, so this one check covers
// each way by which a user can leave. Disabling Done in refresh() would not stop the other two.
void SharedLibraryView::reject()
{
    // An opening or a publication holds the sheet open until it has finished, or until the
    // sheet says that its folder keeps it waiting.
    if (!m_controller->canDismiss())
        return;
    QDialog::reject();
}

void SharedLibraryView::refreshPicker()
{
    const QList<SharedLibraryLocation>& locations = m_controller->locations();
    QList<QUuid> ids;
    for (const SharedLibraryLocation& l : locations)
        ids.append(l.id);
    // Refilling the box on every change would close a list the user has just opened and lose the
    // place in it, so it is refilled only when the folders or their order differ.
    if (ids != m_shownLocations) {
        m_picker->clear();
        for (const SharedLibraryLocation& l : locations)
            m_picker->addItem(IconRegistry::icon(QStringLiteral("folder")), l.name);
        // Set only after the items are in place. This list turns an item's index into a folder's
        // id, so it has to match the box item for item.
        m_shownLocations = ids;
    }
    const std::optional<QUuid>& selected = m_controller->selectedLocationID();
    // No selected folder, or one that is not in the list, gives -1, and the box then shows no
    // item.
    m_picker->setCurrentIndex(selected ? int(m_shownLocations.indexOf(*selected)) : -1);
    m_pickerStack->setCurrentIndex(locations.isEmpty() ? 0 : 1);
}

// Updates the button that counts the rejected folders and the list it opens. The rows are set
// before the height is worked out, because the row height is measured from the first row.
void SharedLibraryView::refreshRejected()
{
    const SharedLibraryScan& scan = m_controller->result();
    const std::optional<QString> button = m_controller->rejectedText();
    m_rejectedButton->setVisible(button.has_value());
    m_rejectedButton->setText(button.value_or(QString()));
    m_rejectedModel->setRejected(scan.rejected);
    // As high as its rows, at most 135 points; a longer list scrolls.
    const int rowHeight = std::max(0, m_rejectedList->sizeHintForRow(0));
    const int frame = 2 * m_rejectedList->frameWidth();
    // With rows of 39, two folders give 78, and ten give 390, which is cut to 135. The count is
    // capped at 100 before it is narrowed to int and multiplied, so a very long list can't
    // overflow the product.
    m_rejectedList->setFixedHeight(std::min(135, int(std::min<qsizetype>(scan.rejected.size(), 100)) * rowHeight + frame));
    m_rejectedList->setVisible(m_controller->showRejected());
}

// Fills the version box as refreshPicker() fills the folder box, then switches between the advice
// page and the form. The footer with the publish button goes with the form, so it is not there
// when no version is approved.
void SharedLibraryView::refreshVersions()
{
    const QList<ProjectRevision> approved = m_controller->approvedRevisions();
    QList<QUuid> ids;
    for (const ProjectRevision& r : approved)
        ids.append(r.id);
    if (ids != m_shownVersions) {
        m_versions->clear();
        for (const ProjectRevision& r : approved)
            m_versions->addItem(r.title);
        m_shownVersions = ids;
    }
    const std::optional<QUuid>& selected = m_controller->selectedRevisionID();
    m_versions->setCurrentIndex(selected ? int(m_shownVersions.indexOf(*selected)) : -1);
    m_publishStack->setCurrentIndex(approved.isEmpty() ? 0 : 1);
    m_publishFooter->setVisible(!approved.isEmpty());
    const std::optional<ProjectRevision> revision = m_controller->revision();
    // There can be approved versions without a chosen one; the lines are then hidden and keep
    // their old texts unseen.
    m_revisionLines->setVisible(revision.has_value());
    if (revision) {
        m_approvedBy->setText(tr("Approved by ") + revision->approvedBy.value_or(QString()));
        m_createdAt->setText(revision->createdAt.abbreviatedText());
        // The same 16 characters that a package row shows, so a version and its package can be
        // matched by eye.
        m_hash->setText(revision->contentHash.left(16));
    }
}

// Shows the review's result as a column of blocks: first an error, then the findings in the
// review's order, or one line saying that the checks passed. It runs at every refresh, so it first
// compares a key of what it would show with the key of what is there.
void SharedLibraryView::refreshFindings()
{
    // Rebuilt only when what it shows changed: a new review, an error, or none.
    const std::optional<ExportAssessment>& assessment = m_controller->assessment();
    const std::optional<QString>& error = m_controller->reviewError();
    // The key joins the review's id and number of findings, the error, and whether a review runs.
    // A finished review "R1" with 3 findings and no error gives "a:R13||-"; before any result,
    // while one runs, it is "-||r". Whatever else is to be shown here has to enter the key too, or
    // a change in it would not appear.
    const QString key = (assessment ? QStringLiteral("a:") + assessment->reviewID + QString::number(assessment->findings.size())
                                    : QStringLiteral("-"))
        + QLatin1Char('|') + error.value_or(QString()) + QLatin1Char('|') + (m_controller->isReviewing() ? u'r' : u'-');
    if (key == m_shownFindingsKey)
        return;
    m_shownFindingsKey = key;
    RowLists::clearAboveStretch(m_findingsLayout);
    int at = 0;
    // Inserts at a rising position, not at the end, because the end is the stretch. A child made
    // after its parent came on screen starts hidden, so it is shown here at once.
    const auto add = [&](QWidget* w) {
        m_findingsLayout->insertWidget(at++, w);
        w->show();
    };
    if (error) {
        QLabel* text = nullptr;
        QWidget* row = symbolRow(QStringLiteral("exclamationmark.triangle"), Theme::orange(), text, m_findingsHost);
        text->setText(*error);
        add(row);
        // Done only when the block is newly made, so later refreshes with the same error leave the
        // user's scrolling alone.
        MessageInView::reveal(row);
    }
    if (assessment) {
        for (const MachineWarning& finding : assessment->findings) {
            auto* block = new QWidget(m_findingsHost);
            QVBoxLayout* bl = BoxLayouts::column(block, 0, 4);
            // Severities other than error and warning fall to the secondary colour.
            const QColor color = finding.severity == MachineWarning::Severity::error ? Theme::red()
                : finding.severity == MachineWarning::Severity::warning              ? Theme::orange()
                                                                                     : Theme::secondaryText(palette());
            bl->addWidget(Labels::text(finding.title, block, Style{.scale = 0.85, .bold = true, .color = color, .wrap = true}));
            bl->addWidget(Labels::text(finding.message, block, Style{.scale = 0.85, .secondary = true, .wrap = true}));
            add(block);
        }
        // No findings is not enough to say that the checks passed: the review must also allow the
        // export. If it doesn't, no line is shown and no success is claimed.
        if (assessment->findings.isEmpty() && assessment->canExport()) {
            QLabel* text = nullptr;
            QWidget* row = symbolRow(QStringLiteral("checkmark.circle"), Theme::green(), text, m_findingsHost);
            text->setText(tr("Production checks passed"));
            add(row);
        }
    }
}

// Writes the controller's whole state into the widgets after each change, whatever the change was.
// The steps that are costly or would disturb the user, such as refilling a box or resetting a
// list, compare first and do nothing when all is the same.
void SharedLibraryView::refresh()
{
    // From here to the end, changes of the list's current row are the sheet's own and are not
    // reported to the controller.
    m_refreshing = true;
    const SharedLibraryController* c = m_controller;
    const bool loading = c->isLoading();
    m_done->setEnabled(c->canDismiss());
    refreshPicker();
    m_busy->setVisible(loading);
    // A scan that has listed its package folders says how far it is; other work has no count.
    const std::optional<std::pair<qsizetype, qsizetype>> progress = c->scanProgress();
    // A library with no package folders has a total of 0, and a range of 0 to 0 would only mean
    // the moving bar again, so it is treated like work without a count.
    if (progress && progress->second > 0) {
        m_busy->setRange(0, int(progress->second));
        m_busy->setValue(int(progress->first));
    } else {
        m_busy->setRange(0, 0);
    }
    m_refresh->setEnabled(c->canRefresh());
    m_choose->setEnabled(c->canChooseFolder());
    const std::optional<SharedLibraryLocation> location = c->location();
    m_path->setVisible(location.has_value());
    m_path->setText(location ? location->path : QString());
    // Setting the text puts the cursor at its end. Without the comparison, typing in the middle of
    // a search would throw the cursor to the end at each letter.
    if (m_search->text() != c->search())
        m_search->setText(c->search());
    m_status->setText(c->statusText());
    refreshRejected();

    // The rows come before the selection: the row number looked up below is valid only for the
    // entries just set.
    m_model->setEntries(c->filtered());
    m_listStack->setCurrentIndex(c->showsEmptyState() ? 0 : 1);
    m_emptyTitle->setText(c->emptyTitle());
    // The controller remembers the package by id, and its row is looked up afresh each time
    // because a search or a new scan can move it.
    const int row = c->selectedEntryID() ? m_model->rowOf(*c->selectedEntryID()) : -1;
    if (row >= 0)
        m_list->setCurrentIndex(m_model->index(row));
    else
        m_list->clearSelection();
    m_truncated->setVisible(c->result().truncated);
    m_open->setEnabled(c->canOpen());

    // The controller holds its document by a guarded pointer, which becomes null when the document
    // is destroyed; the name is then left empty.
    m_documentName->setText(c->document() ? c->document()->name() : QString());
    refreshVersions();
    refreshFindings();
    const std::optional<ExportAssessment>& assessment = c->assessment();
    // The box is offered when the review has something in warnings(), not for just any finding;
    // without a review there is nothing to acknowledge and it is hidden.
    m_acknowledgeRow->setVisible(assessment && !assessment->warnings().isEmpty());
    m_acknowledge->setChecked(c->acknowledged());
    m_publish->setEnabled(c->canPublish());
    m_listedNote->setVisible(c->revisionIsListed());

    MessageInView::show(m_waitingRow, m_waitingText, c->waitingText());
    MessageInView::show(m_issueRow, m_issueText, c->issue());
    MessageInView::show(m_messageRow, m_messageText, c->message());
    // Lowered only after the last widget has been written, so that the next change of row made by
    // the user is reported again.
    m_refreshing = false;
}
