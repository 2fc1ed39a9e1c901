/*
 * Lays out the export review sheet once and afterwards only brings it up to date. The constructors
 * create the controller first, because build() connects to it and reads from it. From then on the
 * controller's changed signal leads to refresh(), which copies its state into the widgets, while
 * clicks and ticks go to the controller and come back as another changed. Finding rows are the one
 * part made anew, and fitFindings() sizes their area after such a change. When the controller
 * reports a finished export, the sheet closes and a static helper opens a message over the parent
 * window, independent of the sheet.
 */
#include "ProductionWindows/ExportReview.h"

#include <algorithm>

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Document/StitchDocument.h"
#include "Platform/UI/AccessibleNames.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/Theme.h"
#include "Platform/UI/PushButtons.h"
#include "Platform/UI/ScrollAreas.h"
#include "ProductionWindows/ExportCorrectionBox.h"
#include "ProductionWindows/ExportReviewWidgets.h"
#include "SharedViews/AlertText.h"
#include "SharedViews/QtFilePanel.h"
#include "SharedViews/SheetHeader.h"

using namespace ExportReviewWidgets;

namespace {

// Shared by the two small texts of the package box, so that they keep one size.
constexpr qreal captionPoints = 8.5;

// The alpha of rgba() in a Qt style sheet runs to 255 here, so 31 lays the tint on at about 12
// percent and the badge text stays readable on it.
QString badgeStyle(bool green)
{
    const QColor tint = green ? Theme::green() : Theme::orange();
    return QStringLiteral("QLabel { background: rgba(%1, %2, %3, 31); border-radius: 10px; padding: 5px 9px; }")
        .arg(tint.red())
        .arg(tint.green())
        .arg(tint.blue());
}

// One figure: the caption above the value.
QLabel* metricCell(QGridLayout* grid, int column, const QString& caption, QWidget* parent)
{
    // The value label is returned empty and refresh() fills it. Each column gets the same stretch,
    // so the three figures share the width evenly whatever their texts are.
    auto* cell = new QVBoxLayout;
    cell->setSpacing(7);
    auto* title = Labels::label(caption, parent, ExportReviewWidgets::sized(parent, 7.5, QFont::DemiBold), Theme::Tone::secondary);
    // A widget's font can only be read or replaced as a whole, hence the copy that is changed and
    // set again.
    QFont f = title->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    title->setFont(f);
    cell->addWidget(title);
    auto* value = Labels::label(QString(), parent, ExportReviewWidgets::sized(parent, 13, QFont::Medium));
    QFont v = value->font();
    v.setStyleHint(QFont::SansSerif);
    value->setFont(v);
    cell->addWidget(value);
    grid->addLayout(cell, 0, column);
    grid->setColumnStretch(column, 1);
    return value;
}

} // namespace

// The file panel belongs to the sheet, so the sheet has to exist before the services are put
// together. Review and proposer stay empty here, which makes the controllers fall back on their
// own defaults.
ExportReview::ExportReview(StitchDocument* document, VantorStore* store, QWidget* parent)
    : QDialog(parent)
{
    ExportReviewController::Services services;
    services.exporter = ExportReviewController::validatedExport(std::make_shared<QtFilePanel>(this));
    m_controller = new ExportReviewController(document, store, std::move(services), this);
    build();
}

// The services are used as handed in. An empty review is filled in by the controller, but an empty
// exporter is not: exportPackage() then returns without doing anything.
ExportReview::ExportReview(StitchDocument* document, VantorStore* store, ExportReviewController::Services services, QWidget* parent)
    : QDialog(parent)
{
    m_controller = new ExportReviewController(document, store, std::move(services), this);
    build();
}

// Runs once per sheet, as the last step of either constructor.
void ExportReview::build()
{
    setWindowTitle(tr("Review production export"));
    setFixedSize(630, 700);
    QVBoxLayout* outer = BoxLayouts::column(this, 0, 0);
    // With the bar in place from the start, the width the texts wrap to does not jump when
    // findings make the page longer.
    auto* scroll = ScrollAreas::frameless(this, Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    scroll->setWidget(page);
    QVBoxLayout* layout = BoxLayouts::column(page, 26, 18);

    // Header.
    const SheetHeader::Parts header = SheetHeader::build(page, {.symbol = QStringLiteral("checkmark.shield"),
                                                                .symbolSize = 30,
                                                                .title = tr("Review production export"),
                                                                .titleWeight = QFont::DemiBold,
                                                                .titlePoints = 15,
                                                                .titleSpacing = 4,
                                                                .spacing = 12});
    m_name = header.subtitle;
    m_badge = Labels::label(QString(), page, ExportReviewWidgets::sized(page, 7.5, QFont::DemiBold));
    QFont badgeFont = m_badge->font();
    badgeFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    m_badge->setFont(badgeFont);
    header.addTrailing(m_badge);
    layout->addLayout(header.row);

    // Figures.
    auto* figures = new QGridLayout;
    figures->setHorizontalSpacing(12);
    m_footprint = metricCell(figures, 0, tr("EXPORTED SIZE"), page);
    m_stitches = metricCell(figures, 1, tr("NEEDLE STITCHES"), page);
    m_blocks = metricCell(figures, 2, tr("THREAD BLOCKS"), page);
    layout->addLayout(figures);

    auto* measured = Labels::label(tr("Dimensions are measured from the actual DST at 0.1 mm precision. Hoop checks include all carriage travel."), page, ExportReviewWidgets::sized(page, font().pointSizeF(), QFont::Normal), Theme::Tone::secondary);
    measured->setWordWrap(true);
    layout->addWidget(measured);

    // Findings.
    m_findingsArea = ScrollAreas::frameless(page);
    // Holds only until fitFindings() sets a fixed height, which replaces this maximum. That height
    // is bounded by the same 235, so change both numbers together.
    m_findingsArea->setMaximumHeight(235);
    // A stop while its findings scroll: the arrows read them.
    AccessibleNames::describe(m_findingsArea, tr("Findings"), QAccessible::Pane);
    // Viewport and host both have to stop filling their background for the page to show through
    // between the rows.
    m_findingsArea->viewport()->setAutoFillBackground(false);
    m_findingsHost = new QWidget(m_findingsArea);
    m_findingsLayout = BoxLayouts::column(m_findingsHost, 0, 9);
    m_confirmation = new QWidget(m_findingsHost);
    QHBoxLayout* confirm = BoxLayouts::row(m_confirmation, 12, 8);
    confirm->addWidget(Labels::icon(QStringLiteral("checkmark.circle.fill"), 16, m_confirmation, Theme::green()));
    auto* confirmText = Labels::label(tr("Encoded movements fit the saved size limits and the selected hoop."), m_confirmation, ExportReviewWidgets::sized(m_confirmation, 10));
    confirmText->setWordWrap(true);
    setTextColor(confirmText, Theme::green());
    confirm->addWidget(confirmText, 1);
    // The confirmation and the stretch are the permanent end of this layout. rebuildRows() inserts
    // its rows from index 0, so they land above both.
    m_findingsLayout->addWidget(m_confirmation);
    m_findingsLayout->addStretch();
    m_findingsArea->setWidget(m_findingsHost);
    m_findingsHost->setAutoFillBackground(false); // the scroll area turns it on
    layout->addWidget(m_findingsArea);

    // Correction box.
    auto* correctionPanel = new RoundedPanel(page, 11);
    correctionPanel->setFill(Theme::accent(), 0.06);
    QVBoxLayout* correctionLayout = BoxLayouts::column(correctionPanel, {12, 12, 12, 12});
    m_correctionBox = new ExportCorrectionBox(m_controller->correction(), correctionPanel);
    correctionLayout->addWidget(m_correctionBox);
    layout->addWidget(correctionPanel);

    // Package box.
    auto* package = new RoundedPanel(page, 11);
    package->setFill(QColor(), 0.05);
    QVBoxLayout* packageLayout = BoxLayouts::column(package, 14, 8);
    auto* packageTitle = new QHBoxLayout;
    packageTitle->setSpacing(6);
    packageTitle->addWidget(Labels::icon(QStringLiteral("shippingbox"), 16, package, palette().color(QPalette::WindowText)));
    packageTitle->addWidget(Labels::label(tr("One complete production package"), package, ExportReviewWidgets::sized(package, font().pointSizeF(), QFont::DemiBold)));
    packageTitle->addStretch();
    packageLayout->addLayout(packageTitle);
    auto* contents = Labels::label(tr("DST • thread guide • operator report • editable project • revision manifest"), package, ExportReviewWidgets::sized(package, captionPoints, QFont::Normal), Theme::Tone::secondary);
    contents->setWordWrap(true);
    packageLayout->addWidget(contents);
    auto* preserved = Labels::label(tr("Every file is tied to the same project revision. Existing packages are preserved; choose a new name for "
                               "each revision."), package, ExportReviewWidgets::sized(package, captionPoints, QFont::Normal), Theme::Tone::secondary);
    preserved->setWordWrap(true);
    packageLayout->addWidget(preserved);
    layout->addWidget(package);

    layout->addStretch();

    // The footer stays in view below the scrolling review: the acknowledgement that enables
    // the export and the buttons.
    QVBoxLayout* footer = BoxLayouts::column(nullptr, {26, 12, 26, 20}, 12);
    m_acknowledge = new QCheckBox(tr("I reviewed the warnings and confirmed the machine settings."), this);
    m_acknowledge->setFont(sized(this, 10));
    footer->addWidget(m_acknowledge);
    auto* buttons = new QHBoxLayout;
    m_inspect = PushButtons::plain(tr("Inspect design"), this);
    buttons->addWidget(m_inspect);
    buttons->addStretch();
    m_cancel = PushButtons::plain(tr("Cancel"), this);
    buttons->addWidget(m_cancel);
    m_export = PushButtons::primary(tr("Export package…"), this);
    // Keeps its width while it reads "Exporting…": the buttons beside it stay where they are.
    m_export->setMinimumWidth(m_export->sizeHint().width());
    buttons->addWidget(m_export);
    footer->addLayout(buttons);
    outer->addLayout(footer);

    connect(m_acknowledge, &QCheckBox::toggled, m_controller, &ExportReviewController::setAcknowledged);
    // The inspector tab is switched first, then the sheet closes. reject() also emits finished, so
    // whatever the review still had running is cancelled.
    connect(m_inspect, &QPushButton::clicked, this, [this] {
        m_controller->inspectDesign();
        reject();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_export, &QPushButton::clicked, m_controller, &ExportReviewController::exportPackage);
    connect(m_controller, &ExportReviewController::exported, this, [this] {
        // The sheet goes away; the message stays over the window it was shown in.
        QWidget* window = parentWidget();
        // The address and the window are read before accept(), since the sheet is on its way out
        // afterwards and the message must not depend on it. The controller has dropped its export
        // token by now, so the cancelAll() that finished triggers does not reach the completed
        // export.
        const QUrl written = m_controller->exportedTo();
        accept();
        // An export that reported no destination leaves an empty URL, which is not a local file:
        // the sheet then closes without a message.
        if (written.isLocalFile())
            confirmExport(window, written);
    });
    connect(m_controller, &ExportReviewController::changed, this, &ExportReview::refresh);
    // However the sheet goes away, nothing it started keeps running for it.
    connect(this, &QDialog::finished, m_controller, &ExportReviewController::cancelAll);
    // A document deleted while the sheet is open closes it, and the finished connection above
    // cancels the work started for it.
    if (StitchDocument* document = m_controller->document())
        connect(document, &QObject::destroyed, this, &QDialog::reject);
    // The controller began its first review in its own constructor, before the connections above
    // existed, so its first changed went unheard. This call catches up with that state and builds
    // the first rows.
    refresh();
}

QMessageBox* ExportReview::confirmExport(QWidget* parent, const QUrl& package, FolderShower showFolder)
{
    return confirmWritten(parent, tr("Production package exported"), tr("package"), package, std::move(showFolder));
}

QMessageBox* ExportReview::confirmBatchExport(QWidget* parent, const QUrl& batch, FolderShower showFolder)
{
    return confirmWritten(parent, tr("Production batch exported"), tr("batch"), batch, std::move(showFolder));
}

// The shared body of both messages. The noun in `what` goes into the sentence about the saved path
// and is passed on to noFileManager(), so it has to read well after "The".
QMessageBox* ExportReview::confirmWritten(QWidget* parent, const QString& title, const QString& what, const QUrl& package,
                                          FolderShower showFolder)
{
    // An empty function means the desktop's own handler. openUrl() returns false when it fails,
    // which is the answer the click handler below relies on.
    if (!showFolder)
        showFolder = [](const QUrl& folder) { return QDesktopServices::openUrl(folder); };
    // Only for reading and copying. The folder URL further down is made from the unconverted path.
    const QString path = QDir::toNativeSeparators(package.toLocalFile());
    auto* box = new QMessageBox(parent);
    // The message deletes itself when it closes, so the pointer returned here is good only while
    // it is open. open() does not wait for the user, so callers get the pointer at once.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(tr("The %1 was saved to:").arg(what) + QStringLiteral("\n") + path);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* show = box->addButton(tr("Show in Folder"), QMessageBox::ActionRole);
    show->setObjectName(QStringLiteral("showInFolder"));
    // OK is the default, so Enter merely dismisses the message instead of opening a file manager.
    box->setDefaultButton(box->addButton(QMessageBox::Ok));
    // The parent directory is what gets shown: for /work/Rose it is /work, where the package can
    // be seen among its neighbours. This relies on a path without a trailing slash, since
    // /work/Rose/ would yield /work/Rose itself.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(package.toLocalFile()).absolutePath());
    AlertText::fit(box);
    // The message closes with the click; where the desktop cannot show folders, the user is told
    // so over the same window rather than left with nothing.
    connect(show, &QPushButton::clicked, box, [folder, showFolder, path, what, host = QPointer<QWidget>(parent)] {
        // Everything used here was captured by value, because the message that owns the connection
        // is closing. The guarded host reads as null if the parent window goes away while the
        // folder is being opened.
        if (!showFolder(folder))
            noFileManager(host, path, what);
    });
    box->open();
    return box;
}

// Shows the path exactly as given, so callers convert the separators beforehand, as
// confirmWritten() does.
QMessageBox* ExportReview::noFileManager(QWidget* parent, const QString& packagePath, const QString& what)
{
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(tr("No file manager could be opened"));
    box->setText(tr("No file manager could be opened"));
    box->setInformativeText(tr("This desktop did not open a file manager for the folder. The %1 is here; "
                               "select the path to copy it:")
                                .arg(what)
                            + QStringLiteral("\n") + packagePath);
    // The path is selected and copied with the mouse or the keyboard.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The flags set on the box reach its main text only, while the path stands in the informative
    // text. Qt creates that label in setInformativeText(), so the search has to come after it. The
    // object name is internal to Qt; if it is not found, the message still appears with the
    // style's usual text behaviour.
    if (auto* shown = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setDefaultButton(box->addButton(QMessageBox::Ok));
    AlertText::fit(box);
    box->open();
    return box;
}

// Safe to repeat at any moment, because each value is read from the controller and nothing is
// accumulated. Rows come before the confirmation line, as both share the findings area and its
// height.
void ExportReview::refresh()
{
    const ExportReviewController& c = *m_controller;
    m_name->setText(c.name());
    m_badge->setText(c.badgeText());
    m_badge->setStyleSheet(badgeStyle(c.validPlan()));
    m_footprint->setText(c.footprint());
    m_stitches->setText(c.stitchCountText());
    m_blocks->setText(c.threadBlockText());
    rebuildRows();
    // isVisibleTo() tells whether the line would show once the sheet does. isVisible() would be
    // false for everything before the first show, and the comparison would go wrong then. The area
    // is measured again only when the line really changes.
    if (m_confirmation->isVisibleTo(this) != c.showsConfirmation()) {
        m_confirmation->setVisible(c.showsConfirmation());
        fitFindings();
    }
    m_acknowledge->setVisible(c.showsAcknowledgement());
    {
        // The box merely mirrors the controller here. Blocking its signals keeps toggled from
        // handing the controller's own state back to it as if the user had ticked the box.
        const QSignalBlocker blocker(m_acknowledge);
        m_acknowledge->setChecked(c.acknowledged());
    }
    m_export->setEnabled(c.canExport());
    m_export->setText(c.exportTitle());
    // Inspecting closes the sheet, and closing cancels a running export, so the button is off
    // while one runs.
    m_inspect->setEnabled(!c.exporting());
}

// The controller emits changed for many reasons, a tick of the acknowledgement among them. Rows
// that read the same are left alone, so their widgets survive and the area is not laid out again.
void ExportReview::rebuildRows()
{
    const QList<ExportReviewController::FindingRow> rows = m_controller->findingRows();
    const auto same = [](const ExportReviewController::FindingRow& a, const ExportReviewController::FindingRow& b) {
        return a.title == b.title && a.message == b.message && a.severity == b.severity;
    };
    // The flag covers the first call: an empty list equals the empty m_shownRows, and without it
    // the area would never get its first height. The four-iterator form of std::equal also treats
    // lists of different length as different.
    if (m_rowsBuilt && std::equal(rows.begin(), rows.end(), m_shownRows.begin(), m_shownRows.end(), same))
        return;
    m_rowsBuilt = true;
    m_shownRows = rows;
    for (QWidget* row : std::as_const(m_rows)) {
        // deleteLater() leaves the old row in the layout until the event loop runs. Hiding it
        // explicitly makes both the layout and fitFindings() pass over it until then.
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    int index = 0;
    for (const ExportReviewController::FindingRow& row : rows) {
        auto* panel = new RoundedPanel(m_findingsHost, 8);
        panel->setFill(QColor(), 0.035);
        QHBoxLayout* line = BoxLayouts::row(panel, 11, 9);
        QString symbol = QStringLiteral("exclamationmark.triangle.fill");
        // Errors are red and other findings orange, but an info row then replaces both the colour
        // and the triangle.
        QColor color = row.severity == MachineWarning::Severity::error ? Theme::red() : Theme::orange();
        if (row.severity == MachineWarning::Severity::info) {
            symbol = QStringLiteral("info.circle");
            color = Theme::secondaryText(palette());
        }
        auto* icon = Labels::icon(symbol, 16, panel, color);
        icon->setObjectName(symbol);
        line->addWidget(icon, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        auto* title = Labels::label(row.title, panel, ExportReviewWidgets::sized(panel, 10, QFont::DemiBold));
        title->setObjectName(QStringLiteral("title"));
        column->addWidget(title);
        auto* message = Labels::label(row.message, panel, ExportReviewWidgets::sized(panel, 9, QFont::Normal), Theme::Tone::secondary);
        message->setObjectName(QStringLiteral("message"));
        message->setWordWrap(true);
        column->addWidget(message);
        line->addLayout(column, 1);
        // Counting up from 0 keeps the controller's order and also puts the new rows ahead of old
        // ones still waiting for deletion.
        m_findingsLayout->insertWidget(index++, panel);
        m_rows.append(panel);
    }
    fitFindings();
}

// Before the first layout the viewport has no useful width, so anything up to 100 counts as
// unknown and 560 stands in for it. The width matters because wrapped messages grow taller as it
// shrinks.
void ExportReview::fitFindings()
{
    // As tall as the rows, up to the limit; beyond it the rows scroll.
    const int width = m_findingsArea->viewport()->width() > 100 ? m_findingsArea->viewport()->width() : 560;
    int content = 0;
    int shown = 0;
    for (int i = 0; i < m_findingsLayout->count(); ++i) {
        QWidget* w = m_findingsLayout->itemAt(i)->widget();
        // Items without a widget, such as the stretch, do not count. A row just added to a visible
        // sheet also reports itself hidden until the layout shows it, so being hidden counts only
        // when it was asked for, as with old rows and the confirmation.
        if (!w || (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            continue;
        content += w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
        ++shown;
    }
    // Gaps lie only between shown items. At a spacing of 9, three rows of 60 need 180 + 18 = 198
    // and fit, while four need 240 + 27 = 267, are cut to 235 and scroll. With nothing shown the
    // height is 0.
    content += m_findingsLayout->spacing() * qMax(0, shown - 1);
    m_findingsArea->setFixedHeight(qBound(0, content, 235));
}

// The heights set during construction may rest on the assumed width, so they are measured again
// when the sheet appears.
void ExportReview::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    fitFindings();
}
