/*
 * Builds the workspace dialog around a controller that holds the working copy of the job, and
 * carries edits between widgets and that copy. The constructor first lets the controller take the
 * document's job, then builds the header, section list, three stacked pages and footer, and
 * connects the refresh signals last. User edits go from widget signals to controller setters; the
 * controller's changed signal and changes of the watched document fields come back through
 * refresh(). The entries of the details page are filled once while it is built, and refresh()
 * leaves them alone. Closing goes either through saveAndClose(), which writes the copy back, or
 * through reject(), which may ask first.
 */
#include "ProductionWindows/ProductionWorkspaceView.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Document/StitchDocument.h"
#include "Model/Models.h"
#include "Platform/UI/AccessibleNames.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Theme.h"
#include "ProductionWindows/ProductionSheetParts.h"
#include "ProductionWindows/SewOutEntryView.h"
#include "SharedViews/SheetQuestion.h"
#include "SharedViews/SheetHeader.h"
#include "SharedViews/SheetPresenter.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/PushButtons.h"
#include "Platform/UI/ScrollAreas.h"

using namespace ProductionSheetParts;
using Section = ProductionWorkspaceController::Section;
using TextField = ProductionWorkspaceController::TextField;
using ThreadField = ProductionWorkspaceController::ThreadField;

namespace {

// The parsed components are handed over as fractions, since fromRgbF expects 0 to 1 and not 0 to
// 255.
QColor threadColor(const QString& hex)
{
    const ThreadColor::Rgb rgb = ThreadColor::fromHex(hex);
    return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue));
}

// The block's colour as a small rounded tile with a faint outline.
QLabel* swatch(const QString& hex, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The pixmap is sized in device pixels but painted in logical units: at a ratio of 2 it holds
    // 44 by 44 pixels while the coordinates below still run from 0 to 22. The ratio must be set
    // before the painter opens.
    const qreal ratio = parent->devicePixelRatioF();
    QPixmap pixmap(QSize(22, 22) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined content, so without this fill the corners outside the rounded
    // tile could show stray pixels.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-unit inset keeps the outline whole and sharp: a pen 1 wide centred on 0.5 covers 0
    // to 1, and on the far side, at 21.5, it covers 21 to 22, the edge of the tile.
    path.addRoundedRect(QRectF(0.5, 0.5, 21, 21), 4, 4);
    p.fillPath(path, threadColor(hex));
    // Taking the outline from the parent's text colour makes it contrast with the window in light
    // and dark palettes alike. It is read once, when the tile is painted.
    QColor outline = parent->palette().color(QPalette::WindowText);
    outline.setAlphaF(0.15f);
    p.setPen(QPen(outline, 1));
    p.drawPath(path);
    // Painting has to end before the label takes the pixmap, because a pixmap should not be copied
    // while a painter is still active on it.
    p.end();
    label->setPixmap(pixmap);
    label->setFixedSize(22, 22);
    return label;
}

// The scroll area takes ownership of the content, which until then belongs to the dialog. Pass a
// page whose layout is already installed, as the build functions return it, because QScrollArea
// needs the layout in place before setWidget().
QScrollArea* scrollingPage(QWidget* content, QWidget* parent)
{
    auto* scroll = ScrollAreas::frameless(parent);
    scroll->setWidget(content);
    return scroll;
}

// The rest of a workspace page under its heading: the page's introduction, then the column its
// cards are rebuilt in, kept at the top of the page.
QVBoxLayout* introAndCards(QVBoxLayout* column, QWidget* page, const QString& introduction, int cardSpacing)
{
    auto* intro = Labels::label(introduction, page, ProductionSheetParts::textFont(page, TextStyle::callout), Theme::Tone::secondary);
    intro->setWordWrap(true);
    column->addWidget(intro);
    // The cards get a nested layout of their own, so they can be replaced without touching the
    // heading and introduction above them. It is returned empty and belongs to the column; the
    // stretch after it takes up the spare height.
    auto* cards = new QVBoxLayout;
    cards->setSpacing(cardSpacing);
    column->addLayout(cards);
    column->addStretch();
    return cards;
}

} // namespace

// The controller is a child of the dialog, so the working copy goes away with the sheet.
ProductionWorkspaceView::ProductionWorkspaceView(StitchDocument* document, QWidget* parent)
    : QDialog(parent)
    , m_controller(new ProductionWorkspaceController(document, this))
{
    setWindowTitle(QStringLiteral("Production workspace"));
    setFixedSize(880, 690);
    // This must come before the pages are built: buildDetails() reads texts, status and quantity
    // from the draft once, and until appear() the draft is a default job.
    m_controller->appear();

    QVBoxLayout* layout = BoxLayouts::column(this, 0, 0);
    layout->addWidget(buildHeader());
    layout->addWidget(Labels::divider(this));

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    body->addWidget(buildSectionList());
    body->addWidget(Labels::divider(this, true));
    // Pages have to be added in the order of allSections(), because refresh() uses a section's
    // position in that list as the page index.
    m_pages = new QStackedWidget(this);
    m_pages->addWidget(scrollingPage(buildDetails(), m_pages));
    QScrollArea* threads = scrollingPage(buildThreads(), m_pages);
    m_pages->addWidget(threads);
    // Created after buildThreads(), which sets m_threadCards, and given the scroll area that shows
    // the column. The sample cards below follow the same order.
    m_threadLazy = new LazyCards(threads, m_threadCards, this);
    QScrollArea* samples = scrollingPage(buildSamples(), m_pages);
    m_pages->addWidget(samples);
    m_sampleLazy = new LazyCards(samples, m_sampleCards, this);
    body->addWidget(m_pages, 1);
    layout->addLayout(body, 1);

    layout->addWidget(Labels::divider(this));
    layout->addWidget(buildFooter());

    // Connected once all widgets exist, since refresh() uses the header, buttons, pages, footer
    // and both card lists without checking them for null.
    connect(m_controller, &ProductionWorkspaceController::changed, this, &ProductionWorkspaceView::refresh);
    watchFields(document, shownFields, this, [this] { refresh(); });
    // The first call fills what the build functions left empty: the subtitle, the footer text, the
    // checked section and the cards.
    refresh();
}

// Only the subtitle label is kept, because it shows the design's name and refresh() rewrites it
// when that changes.
QWidget* ProductionWorkspaceView::buildHeader()
{
    auto* header = new QWidget(this);
    m_name = SheetHeader::buildOn(header, {.symbol = QStringLiteral("shippingbox"),
                                           .title = QStringLiteral("Production workspace"),
                                           .titleScale = 1.6,
                                           .titleWeight = QFont::DemiBold,
                                           .subtitleScale = 0.93,
                                           .spacing = 12,
                                           .margins = {24, 24, 24, 24}})
                 .subtitle;
    return header;
}

QWidget* ProductionWorkspaceView::buildSectionList()
{
    auto* list = new QWidget(this);
    list->setFixedWidth(195);
    // A plain child widget does not paint its own background by default, so the palette colour set
    // below would not show without this.
    list->setAutoFillBackground(true);
    QPalette palette = list->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::AlternateBase));
    list->setPalette(palette);
    QVBoxLayout* column = BoxLayouts::column(list, 12, 5);
    const QColor tint = Theme::accentTint(0.12f);
    const QString style = QStringLiteral("QToolButton { border: none; border-radius: 8px; padding: 6px 8px; text-align: left; }"
                                         "QToolButton:checked { background: %1; color: %2; font-weight: 600; }")
                              .arg(tint.name(QColor::HexArgb), Theme::accentText(palette).name());
    for (const Section section : ProductionWorkspaceController::allSections()) {
        auto* button = new QToolButton(list);
        button->setText(ProductionWorkspaceController::title(section));
        button->setIcon(IconRegistry::icon(ProductionWorkspaceController::symbol(section)));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setStyleSheet(style);
        QFont font = button->font();
        font.setPointSizeF(font.pointSizeF() * 0.93);
        button->setFont(font);
        // The click just tells the controller which section is wanted. The visible page and the
        // checked button follow in refresh(), so a section set in code takes the same path as a
        // click.
        connect(button, &QToolButton::clicked, m_controller, [this, section] { m_controller->setSection(section); });
        column->addWidget(button);
        // Appended in the order of allSections(); refresh() and sectionButton() both find a button
        // by its section's index there.
        m_sectionButtons.append(button);
    }
    column->addStretch();
    auto* note = Labels::label(QStringLiteral("Saved with this project and included in production reports."), list, ProductionSheetParts::textFont(list, TextStyle::caption), Theme::Tone::secondary);
    note->setWordWrap(true);
    column->addWidget(note);
    return list;
}

// Moves the given widgets into a new host, which then owns them, and gives each the same stretch.
// Two entries therefore share the width left after the spacing equally.
QWidget* ProductionWorkspaceView::row(QList<QWidget*> widgets, int spacing)
{
    auto* host = new QWidget(this);
    QHBoxLayout* line = BoxLayouts::row(host, 0, spacing);
    for (QWidget* w : widgets) {
        w->setParent(host);
        line->addWidget(w, 1);
    }
    return host;
}

QWidget* ProductionWorkspaceView::buildDetails()
{
    auto* page = new QWidget(this);
    QVBoxLayout* column = BoxLayouts::column(page, 24, 18);
    column->addWidget(Labels::label(QStringLiteral("Job details"), page, ProductionSheetParts::textFont(page, TextStyle::title3)));

    // Creates one captioned line edit bound to a text field of the draft and registers it for
    // field(). The inner slot copies f, because this helper's parameters are gone by the time the
    // user types.
    const auto textEntry = [this, page](const QString& title, TextField f) {
        QLineEdit* edit = nullptr;
        QWidget* w = entry(title, &edit, page);
        edit->setText(m_controller->text(f));
        // textEdited reports the user's typing but not setText(), so filling the field never
        // writes back to the draft.
        connect(edit, &QLineEdit::textEdited, m_controller, [this, f](const QString& text) { m_controller->setText(f, text); });
        m_fields.insert(f, edit);
        return w;
    };
    column->addWidget(row({textEntry(QStringLiteral("Job number"), TextField::jobNumber), textEntry(QStringLiteral("Customer"), TextField::customer)}, 14));
    column->addWidget(row({textEntry(QStringLiteral("Order reference"), TextField::orderReference),
                           textEntry(QStringLiteral("Garment / product"), TextField::garment)},
                          14));

    auto* statusRow = new QWidget(page);
    QHBoxLayout* statusLine = BoxLayouts::row(statusRow, 0, 14);
    QLabel* statusCaption = Labels::label(QStringLiteral("Status"), statusRow, ProductionSheetParts::textFont(statusRow, TextStyle::callout));
    statusLine->addWidget(statusCaption);
    m_status = new QComboBox(statusRow);
    AccessibleNames::caption(statusCaption, m_status);
    // Items are added in the order of allProductionStatuses(), so a combo index and a position in
    // that list mean the same status in both directions.
    for (const ProductionJob::Status s : allProductionStatuses())
        m_status->addItem(rawValue(s));
    // A status absent from the list would give -1, which leaves the combo box without a selection.
    m_status->setCurrentIndex(int(allProductionStatuses().indexOf(m_controller->draft().status)));
    // activated fires on a user's choice and not when the index is set in code, so showing the
    // stored status does not count as an edit.
    connect(m_status, &QComboBox::activated, m_controller,
            [this](int index) { m_controller->setStatus(allProductionStatuses().value(index)); });
    statusLine->addWidget(m_status, 1);
    m_quantity = new QSpinBox(statusRow);
    m_quantity->setPrefix(QStringLiteral("Quantity: "));
    AccessibleNames::describe(m_quantity, QStringLiteral("Quantity"));
    // The range must be set before the value: a spin box starts with 0 to 99 and would cut a
    // quantity of 500 down to 99.
    m_quantity->setRange(ProductionWorkspaceController::minimumQuantity, ProductionWorkspaceController::maximumQuantity);
    // The C locale keeps the digits the same whatever the user's locale is.
    m_quantity->setLocale(QLocale::c());
    m_quantity->setFixedWidth(170);
    m_quantity->setValue(m_controller->shownQuantity());
    // Unlike textEdited, valueChanged also fires for setValue(), so the connection is made after
    // the value is in place. A stored quantity of 250000 is shown as 100000; connected earlier,
    // that clamped number would be written into the draft without the user stepping.
    connect(m_quantity, &QSpinBox::valueChanged, m_controller, &ProductionWorkspaceController::setQuantity);
    statusLine->addWidget(m_quantity);
    column->addWidget(statusRow);

    column->addWidget(Labels::divider(page));
    column->addWidget(Labels::label(QStringLiteral("Production recipe"), page, ProductionSheetParts::textFont(page, TextStyle::headline)));
    column->addWidget(row({textEntry(QStringLiteral("Material / fabric"), TextField::material),
                           textEntry(QStringLiteral("Stabilizer & layers"), TextField::stabilizer)},
                          14));
    column->addWidget(row({textEntry(QStringLiteral("Topping"), TextField::topping), textEntry(QStringLiteral("Needle type / size"), TextField::needle)}, 14));
    column->addWidget(row({textEntry(QStringLiteral("Machine"), TextField::machine), textEntry(QStringLiteral("Operator"), TextField::operatorName)}, 14));

    auto* instructions = new QWidget(page);
    QVBoxLayout* instructionsColumn = BoxLayouts::column(instructions, 0, 5);
    instructionsColumn->addWidget(Labels::label(QStringLiteral("Job instructions"), instructions, ProductionSheetParts::textFont(instructions, TextStyle::captionMedium)));
    m_notes = new QPlainTextEdit(instructions);
    m_notes->setAccessibleName(QStringLiteral("Job instructions"));
    m_notes->setMinimumHeight(90);
    // Tab moves on to the next control, as in every field; the instructions hold no tabs.
    m_notes->setTabChangesFocus(true);
    // textChanged also fires for setPlainText(), so the text goes in before the connection below;
    // otherwise opening the sheet would call setText() for the notes.
    m_notes->setPlainText(m_controller->text(TextField::notes));
    connect(m_notes, &QPlainTextEdit::textChanged, m_controller,
            [this] { m_controller->setText(TextField::notes, m_notes->toPlainText()); });
    instructionsColumn->addWidget(m_notes);
    column->addWidget(instructions);

    auto* hint = Labels::label(QStringLiteral("The recipe records your production setup. Apply stitch and machine settings in the Stitch and Machine inspectors."), page, ProductionSheetParts::textFont(page, TextStyle::caption), Theme::Tone::secondary);
    hint->setWordWrap(true);
    column->addWidget(hint);
    column->addStretch();
    return page;
}

// Builds the fixed part of the page and leaves the card column empty for rebuildThreadCards(). The
// page is kept in m_threadsHost as the parent for widgets created later.
QWidget* ProductionWorkspaceView::buildThreads()
{
    auto* page = new QWidget(this);
    m_threadsHost = page;
    QVBoxLayout* column = BoxLayouts::column(page, 24, 14);
    column->addWidget(Labels::label(QStringLiteral("Thread assignments"), page, ProductionSheetParts::textFont(page, TextStyle::title3)));
    m_threadCards = introAndCards(column, page,
                                  QStringLiteral("Assign a spool to each sewing block. Repeated colors may use the same spool. DST stores the "
                                                 "stops; your operator sheet stores these assignments."),
                                  14);
    return page;
}

QWidget* ProductionWorkspaceView::buildSamples()
{
    auto* page = new QWidget(this);
    m_samplesHost = page;
    QVBoxLayout* column = BoxLayouts::column(page, 24, 16);
    auto* heading = new QHBoxLayout;
    heading->addWidget(Labels::label(QStringLiteral("Sew-out log"), page, ProductionSheetParts::textFont(page, TextStyle::title3)));
    heading->addStretch();
    m_recordSample = PushButtons::plain(IconRegistry::icon(QStringLiteral("plus")), QStringLiteral("Record sample"), page);
    // Raises a flag in the controller instead of opening the form here. refresh() sees the flag
    // and presents the form, so setting it from code works the same way.
    connect(m_recordSample, &QPushButton::clicked, m_controller, [this] { m_controller->setShowSample(true); });
    heading->addWidget(m_recordSample);
    column->addLayout(heading);
    m_sampleCards = introAndCards(column, page,
                                  QStringLiteral("Record the physical result against its revision and production setup. Sample records stay "
                                                 "with this project; a passing sample does not approve later edits."),
                                  12);
    return page;
}

// The label starts empty and gets its text from the controller in refresh().
QWidget* ProductionWorkspaceView::buildFooter()
{
    auto* footer = new QWidget(this);
    QHBoxLayout* line = BoxLayouts::row(footer, {20, 20, 20, 20});
    m_footer = Labels::label(QString(), footer, ProductionSheetParts::textFont(footer, TextStyle::caption), Theme::Tone::secondary);
    line->addWidget(m_footer);
    line->addStretch();
    m_cancel = PushButtons::cancel(this, footer);
    line->addWidget(m_cancel);
    m_save = PushButtons::primary(QStringLiteral("Save job details"), footer);
    connect(m_save, &QPushButton::clicked, this, &ProductionWorkspaceView::saveAndClose);
    line->addWidget(m_save);
    return footer;
}

// Saving comes before closing. accept() does not pass through reject(), so no question about
// unsaved edits appears on this path.
void ProductionWorkspaceView::saveAndClose()
{
    m_controller->save();
    accept();
}

// Calls the base class by name, because this class's own reject() would ask about the edits that
// are being dropped.
void ProductionWorkspaceView::discardAndClose() { QDialog::reject(); }

// QDialog routes Escape and the close button here too. The sheet closes at once when
// askAboutWork() returns false; when it returns true the sheet stays open, and settle() maps an
// answer to its effect.
void ProductionWorkspaceView::reject()
{
    if (!SheetQuestion::askAboutWork(this, *this, m_question, windowTitle()))
        QDialog::reject();
}

// An empty result means there is nothing to ask about. The controller's document pointer can
// become null while the sheet is open, in which case the question is built with an empty name.
std::optional<Alert> ProductionWorkspaceView::unappliedWork() const
{
    if (!m_controller->hasUnsavedChanges())
        return std::nullopt;
    const StitchDocument* document = m_controller->document();
    return ProductionWorkspaceController::unsavedChangesAlert(document ? document->name() : QString());
}

// Applies an answer to the unsaved-edits question, withdrawing the question itself first. The
// strings must match the button titles of unsavedChangesAlert(). "Cancel", like any other text,
// falls through to the end: the sheet stays open with its edits intact.
SheetWork::Outcome ProductionWorkspaceView::settle(const QString& choice)
{
    SheetQuestion::withdraw(m_question);
    if (choice == QLatin1String("Save")) {
        saveAndClose();
        return Outcome::applied;
    }
    if (choice == QLatin1String("Discard")) {
        discardAndClose();
        return Outcome::dropped;
    }
    return Outcome::kept;
}

// Saves without asking. With no unsaved edits it neither writes to the document nor closes the
// sheet.
void ProductionWorkspaceView::keepForEnding()
{
    if (m_controller->hasUnsavedChanges())
        saveAndClose();
}

// value() gives a null pointer for an index outside the list, so a section that is not found
// yields null and not a crash.
QToolButton* ProductionWorkspaceView::sectionButton(Section section) const
{
    return m_sectionButtons.value(ProductionWorkspaceController::allSections().indexOf(section));
}

// Brings the sheet in line with the controller and the document. It can run on every keystroke, so
// the card lists are rebuilt only when their keys differ, and the detail entries are not touched.
void ProductionWorkspaceView::refresh()
{
    StitchDocument* document = m_controller->document();
    m_name->setText((document ? document->name() : QString()) + QStringLiteral(" · Materials, sewing order, and sample history"));
    const qsizetype current = ProductionWorkspaceController::allSections().indexOf(m_controller->section());
    for (qsizetype i = 0; i < m_sectionButtons.size(); ++i)
        m_sectionButtons[i]->setChecked(i == current);
    m_pages->setCurrentIndex(int(current));
    m_footer->setText(m_controller->footerText());
    rebuildThreadCards();
    rebuildSampleCards();
    // The flag stays set while the form is open and refresh() may run many times meanwhile, so the
    // pointer check prevents a second form. The pointer clears itself when the form is deleted.
    if (m_controller->showSample() && !m_sampleSheet)
        presentSampleSheet();
}

void ProductionWorkspaceView::rebuildThreadCards()
{
    const QList<ProductionWorkspaceController::ThreadCard> cards = m_controller->threadCards();
    const bool removedNote = m_controller->hasRemovedBlockAssignments();
    // Rebuild only when the cards themselves change, never under the user's typing.
    QString key = removedNote ? QStringLiteral("r") : QStringLiteral("-");
    // The key lists what decides a card's structure. Two palette colours with no removed blocks
    // might give "-2|0:#ff0000:0:#ff0000:0|1:#0000ff:1:#0000ff:0". Brand, number, description and
    // weight are left out on purpose: typing in them changes the draft, and a rebuild would
    // replace the field under the cursor. A new editable field must stay out of the key as well.
    key += QString::number(m_controller->palette().size());
    for (const auto& c : cards)
        key += QStringLiteral("|%1:%2:%3:%4:%5").arg(c.block).arg(c.paletteColor).arg(c.threadIndex).arg(c.assignedColor).arg(int(c.colorChanged));
    if (key == m_shownThreadKey)
        return;
    // The stored key starts empty, while a built key has at least two characters, such as "-0", so
    // the first refresh always builds the column.
    m_shownThreadKey = key;
    const bool empty = m_controller->palette().isEmpty();
    // The column: the placeholder or one card per block, then the note on removed blocks.
    const qsizetype items = (empty ? 1 : cards.size()) + (removedNote ? 1 : 0);
    // Cards and flag are captured by value, so the builder does not depend on this function's
    // locals if it is called after the return. With three cards and a removed-blocks note there
    // are four items: 0 to 2 are cards and 3 is the note. With an empty palette, item 0 is the
    // placeholder and item 1, if present, the note.
    m_threadLazy->reset(items, [this, cards, empty](qsizetype i) -> QWidget* {
        QWidget* page = m_threadsHost;
        if (empty && i == 0)
            return emptyState(QStringLiteral("No thread blocks yet"), QStringLiteral("list.number"),
                              QStringLiteral("Add artwork or open a stitched design first."), page);
        if (!empty && i < cards.size())
            return threadCard(cards[i]);
        auto* note = Labels::label(QStringLiteral("Assignments for removed blocks are retained in the project. Only active blocks appear in the sewing order."), page, ProductionSheetParts::textFont(page, TextStyle::caption), Theme::Tone::secondary);
        note->setWordWrap(true);
        return note;
    });
}

// Builds one block's card: swatch, number and colour on top, a warning if the artwork colour
// changed, then the four spool fields. Blocks count from 0 internally and from 1 on screen, so
// block 0 reads "Block 1".
QWidget* ProductionWorkspaceView::threadCard(const ProductionWorkspaceController::ThreadCard& c)
{
    QWidget* page = m_threadsHost;
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto* card = new Card(page, 12);
    QVBoxLayout* column = BoxLayouts::column(card, 16, 12);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(swatch(c.paletteColor, card));
    top->addWidget(Labels::label(QStringLiteral("Block ") + QString::number(c.block + 1), card, ProductionSheetParts::textFont(card, TextStyle::headline)));
    auto* colorText = Labels::label(c.paletteColor, card, ProductionSheetParts::textFont(card, TextStyle::caption), Theme::Tone::secondary);
    QFont captionMono = mono;
    // The fixed-width system font has a size of its own, so it takes the caption's size to line up
    // with the text beside it.
    captionMono.setPointSizeF(colorText->font().pointSizeF());
    colorText->setFont(captionMono);
    top->addWidget(colorText);
    top->addStretch();
    if (c.colorChanged) {
        auto* confirm = PushButtons::plain(QStringLiteral("Confirm new color"), card);
        // Copied because c is a reference that may no longer be valid when the button is clicked.
        // Confirming changes the assigned colour, which is part of the key in
        // rebuildThreadCards(), so the next refresh replaces this card with one without the
        // warning.
        const qsizetype block = c.block;
        connect(confirm, &QPushButton::clicked, m_controller, [this, block] { m_controller->confirmNewColor(block); });
        top->addWidget(confirm);
    }
    column->addLayout(top);

    if (c.colorChanged) {
        auto* note = Labels::label(QStringLiteral("The artwork color changed from ") + c.assignedColor
                               + QStringLiteral(". Check the spool assignment before confirming."), card, ProductionSheetParts::textFont(card, TextStyle::caption));
        setTextColor(note, Theme::orange());
        note->setWordWrap(true);
        column->addWidget(note);
    }

    // Capturing c by reference is fine here because this helper runs only during the call; the
    // slot it connects outlives the call and therefore copies the index and field.
    const auto threadEntry = [this, card, &c](const QString& title, ThreadField f) {
        QLineEdit* edit = nullptr;
        QWidget* w = entry(title, &edit, card);
        edit->setText(m_controller->threadText(c.threadIndex, f));
        const qsizetype index = c.threadIndex;
        // The slot addresses the assignment by its position in the draft's threads. That position
        // is part of the rebuild key, so a card whose index changes is replaced along with its
        // slots.
        connect(edit, &QLineEdit::textEdited, m_controller,
                [this, index, f](const QString& text) { m_controller->setThreadText(index, f, text); });
        return w;
    };
    // Each outer pair is one line of two equally wide fields: brand with color number, then color
    // name with weight.
    for (const auto& pair : {std::pair{std::pair{QStringLiteral("Brand"), ThreadField::brand}, std::pair{QStringLiteral("Color number"), ThreadField::colorNumber}},
                             std::pair{std::pair{QStringLiteral("Color name / notes"), ThreadField::description},
                                       std::pair{QStringLiteral("Weight"), ThreadField::weight}}}) {
        auto* fields = new QHBoxLayout;
        fields->setSpacing(12);
        fields->addWidget(threadEntry(pair.first.first, pair.first.second), 1);
        fields->addWidget(threadEntry(pair.second.first, pair.second.second), 1);
        column->addLayout(fields);
    }
    return card;
}

void ProductionWorkspaceView::rebuildSampleCards()
{
    const QList<ProductionWorkspaceController::SewOutCard> cards = m_controller->sewOutCards();
    // The key is the record count followed by the record indices in display order. If the second
    // of two records is the newest, it reads "2|1|0". Contents are not compared, so changing a
    // record in place would not redraw its card; this sheet only adds records, which changes the
    // count.
    QString key = QString::number(cards.size());
    for (const auto& c : cards)
        key += QLatin1Char('|') + QString::number(c.recordIndex);
    if (key == m_shownSampleKey)
        return;
    m_shownSampleKey = key;
    // At least one item is requested, so an empty log still gets a slot for the placeholder:
    // max(0, 1) is 1.
    m_sampleLazy->reset(std::max<qsizetype>(cards.size(), 1), [this, cards](qsizetype i) -> QWidget* {
        if (cards.isEmpty())
            return emptyState(QStringLiteral("No samples recorded"), QStringLiteral("checkmark.seal"),
                              QStringLiteral("Record fit, registration, puckering, and lettering after a test sew."), m_samplesHost);
        return sampleCard(cards[i]);
    });
}

// Builds one log card from texts the controller has already formatted. The object names on the
// labels let them be looked up with findChild(), so renaming one affects any such lookup.
QWidget* ProductionWorkspaceView::sampleCard(const ProductionWorkspaceController::SewOutCard& c)
{
    QWidget* page = m_samplesHost;
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto* card = new Card(page, 12);
    card->setAccessibleName(QStringLiteral("Sew-out record"));
    QVBoxLayout* column = BoxLayouts::column(card, 16, 8);

    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    const QColor resultColor = c.passed ? Theme::green() : Theme::orange();
    top->addWidget(symbol(c.passed ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("arrow.triangle.2.circlepath"), 16, card,
                          resultColor));
    top->addWidget(Labels::label(c.resultText, card, ProductionSheetParts::textFont(card, TextStyle::headline)));
    top->addStretch();
    top->addWidget(Labels::label(c.dateText, card, ProductionSheetParts::textFont(card, TextStyle::caption), Theme::Tone::secondary));
    column->addLayout(top);

    auto* revision = Labels::label(c.revisionText, card, ProductionSheetParts::textFont(card, TextStyle::caption));
    QFont captionMono = mono;
    captionMono.setPointSizeF(revision->font().pointSizeF());
    revision->setFont(captionMono);
    revision->setTextInteractionFlags(Qt::TextSelectableByMouse);
    revision->setObjectName(QStringLiteral("revision"));
    column->addWidget(revision);

    auto* detail = Labels::label(c.detailText, card, ProductionSheetParts::textFont(card, TextStyle::caption), Theme::Tone::secondary);
    detail->setObjectName(QStringLiteral("detail"));
    column->addWidget(detail);

    // Measurements are optional; without them the line is left out, so no blank row appears.
    if (c.measuredText) {
        auto* measured = Labels::label(*c.measuredText, card, ProductionSheetParts::textFont(card, TextStyle::caption));
        measured->setObjectName(QStringLiteral("measured"));
        column->addWidget(measured);
    }
    if (!c.notes.isEmpty()) {
        auto* notes = Labels::label(c.notes, card, ProductionSheetParts::textFont(card, TextStyle::callout));
        notes->setWordWrap(true);
        notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
        notes->setObjectName(QStringLiteral("notes"));
        column->addWidget(notes);
    }
    return card;
}

// Opens the form for a new sew-out record. A recorded sample goes into the controller's working
// copy and reaches the document with the next save.
void ProductionWorkspaceView::presentSampleSheet()
{
    // The callback holds a guarded pointer, so a record delivered after the controller is gone is
    // dropped.
    auto* sheet = new SewOutEntryView(m_controller->draft(),
                                      [controller = QPointer<ProductionWorkspaceController>(m_controller)](const SewOutRecord& record) {
                                          if (controller)
                                              controller->addSewOut(record);
                                      },
                                      this);
    // Remembered before presenting, so a refresh that runs while the form is being shown already
    // finds it and does not open another.
    m_sampleSheet = sheet;
    // finished fires whether the form is accepted or rejected, so the flag is cleared either way.
    // If it stayed set, refresh() would open the form again once this one was deleted.
    connect(sheet, &QDialog::finished, m_controller, [this] { m_controller->setShowSample(false); });
    SheetPresenter::present(sheet, this);
}
