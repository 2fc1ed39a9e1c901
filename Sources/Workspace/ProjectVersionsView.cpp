/*
 * Shows a form for the next version above a list of the saved ones. Each edit goes to a controller
 * setter, and the controller's changed signal calls refresh, which writes the whole state back to
 * the widgets. Because of that loop, refresh runs for every typed character, and rebuildRows
 * compares before it replaces anything. A successful restore closes the dialog with accept, and
 * the Done button closes it with reject.
 */
#include "Workspace/ProjectVersionsView.h"

#include <algorithm>

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Document/StitchDocument.h"
#include "Platform/UI/AccessibleNames.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/RowLists.h"
#include "Platform/UI/Theme.h"
#include "Platform/UI/PushButtons.h"
#include "Platform/UI/ScrollAreas.h"
#include "SharedViews/SheetHeader.h"

using Labels::Style;

ProjectVersionsView::ProjectVersionsView(StitchDocument* document, VantorStore* store, QWidget* parent)
    : QDialog(parent)
    , m_controller(new ProjectVersionsController(document, store, this))
{
    setWindowTitle(tr("Project versions"));
    setFixedSize(740, 570);
    QVBoxLayout* layout = BoxLayouts::column(this, 24, 18);

    const SheetHeader::Parts header = SheetHeader::build(
        this, {.symbol = QStringLiteral("clock.arrow.circlepath"), .title = tr("Project versions"), .doneTitle = tr("Done"), .doneAtTop = true});
    m_name = header.subtitle;
    connect(header.done, &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(header.row);

    auto* explanation = Labels::text(tr("Named versions keep artwork, outlines, stitch edits, and production settings. Restoring "
                                        "creates a working copy and preserves your current work as another version."),
                                     this, Style{.scale = 0.95, .secondary = true, .wrap = true});
    layout->addWidget(explanation);

    auto* input = new QHBoxLayout;
    m_title = new QLineEdit(this);
    AccessibleNames::fieldTitle(m_title, tr("Revision name, e.g. Approved hoodie sample"));
    input->addWidget(m_title, 1);
    m_approve = new QCheckBox(tr("Approve for production"), this);
    input->addWidget(m_approve);
    layout->addLayout(input);

    // Keeps the approver field and its note in one widget, so refresh can show or hide both with a
    // single call.
    m_approverRow = new QWidget(this);
    QHBoxLayout* approverLayout = BoxLayouts::row(m_approverRow, {0, 0, 0, 0});
    m_approver = new QLineEdit(m_approverRow);
    AccessibleNames::fieldTitle(m_approver, tr("Approving operator"));
    m_approver->setText(m_controller->approver());
    approverLayout->addWidget(m_approver, 1);
    auto* note = Labels::text(tr("Approval records your decision. Confirm the actual sew-out and production settings before approving."),
                              m_approverRow, Style{.scale = 0.85, .secondary = true, .wrap = true});
    approverLayout->addWidget(note, 1);
    layout->addWidget(m_approverRow);

    auto* actions = new QHBoxLayout;
    m_count = Labels::text(QString(), this, Style{.scale = 0.85, .secondary = true});
    actions->addWidget(m_count);
    actions->addStretch();
    // Created without text because the label depends on the approve box; refresh sets it from the
    // controller.
    m_save = PushButtons::primary(QString(), this);
    actions->addWidget(m_save);
    layout->addLayout(actions);

    layout->addWidget(Labels::divider(this));

    m_listStack = new QStackedWidget(this);
    m_empty = new QWidget(m_listStack);
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->addStretch();
    emptyLayout->addWidget(Labels::icon(QStringLiteral("clock.arrow.circlepath"), 40, m_empty), 0, Qt::AlignHCenter);
    emptyLayout->addWidget(Labels::text(tr("No named versions yet"), m_empty, Style{.scale = 1.3, .bold = true}), 0, Qt::AlignHCenter);
    auto* emptyText =
        Labels::text(tr("Autosave protects your current work. Save named versions at milestones."), m_empty, Style{.secondary = true});
    emptyText->setAlignment(Qt::AlignHCenter);
    emptyLayout->addWidget(emptyText, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    // The page order matters: rebuildRows selects by index, with this placeholder as 0 and the
    // scroll area below as 1.
    m_listStack->addWidget(m_empty);

    auto* scroll = new QScrollArea(m_listStack);
    scroll->setWidgetResizable(true);
    ScrollAreas::followFocus(scroll);
    m_rowsHost = new QWidget(scroll);
    m_rowsLayout = BoxLayouts::column(m_rowsHost, {8, 4, 8, 4}, 0);
    // Keeps a short list at the top; rebuildRows inserts its rows before this stretch.
    m_rowsLayout->addStretch();
    scroll->setWidget(m_rowsHost);
    m_listStack->addWidget(scroll);
    layout->addWidget(m_listStack, 1);

    layout->addWidget(Labels::text(tr("Approved snapshots remain unchanged when you continue editing the current project."), this,
                                   Style{.scale = 0.85, .secondary = true}));

    // textEdited ignores setText, so refresh can't trigger these two. The check box's toggled does
    // fire for setChecked, but by then the controller holds the same value and its setter returns
    // at once.
    connect(m_title, &QLineEdit::textEdited, m_controller, &ProjectVersionsController::setTitle);
    connect(m_approver, &QLineEdit::textEdited, m_controller, &ProjectVersionsController::setApprover);
    connect(m_approve, &QCheckBox::toggled, m_controller, &ProjectVersionsController::setApprove);
    // The result isn't needed here: success shows as a cleared title and a new row, and an
    // exception's message goes to the store.
    connect(m_save, &QPushButton::clicked, m_controller, &ProjectVersionsController::save);
    // Enter in the title field saves as the button does, under the same condition that enables the
    // button.
    connect(m_title, &QLineEdit::returnPressed, m_controller, [this] {
        if (m_controller->canSave())
            m_controller->save();
    });
    connect(m_controller, &ProjectVersionsController::changed, this, &ProjectVersionsView::refresh);
    refresh();
}

// One button for each row, newest version first. The search finds the row's only push button, and
// the stretch is skipped because it has no widget.
QList<QPushButton*> ProjectVersionsView::restoreButtons() const
{
    QList<QPushButton*> buttons;
    for (int i = 0; i < m_rowsLayout->count(); ++i) {
        if (QWidget* row = m_rowsLayout->itemAt(i)->widget())
            buttons.append(row->findChild<QPushButton*>());
    }
    return buttons;
}

void ProjectVersionsView::refresh()
{
    StitchDocument* document = m_controller->document();
    m_name->setText(document ? document->name() : QString());
    // Compared first because setText moves the cursor to the end, which would make typing in the
    // middle of a title impossible.
    if (m_title->text() != m_controller->title())
        m_title->setText(m_controller->title());
    if (m_approver->text() != m_controller->approver())
        m_approver->setText(m_controller->approver());
    // Emits toggled only if the state changes, so an ordinary refresh causes no further signal.
    m_approve->setChecked(m_controller->approve());
    m_approverRow->setVisible(m_controller->approve());
    m_count->setText(m_controller->countText());
    m_save->setText(m_controller->saveLabel());
    m_save->setEnabled(m_controller->canSave());
    rebuildRows();
}

void ProjectVersionsView::rebuildRows()
{
    // Uses the default locale for the dates, so the comparison below works on the text as it is
    // displayed.
    const QList<ProjectVersionsController::Row> rows = m_controller->rows();
    const auto same = [](const ProjectVersionsController::Row& a, const ProjectVersionsController::Row& b) {
        return a.id == b.id && a.title == b.title && a.detail == b.detail && a.shortHash == b.shortHash && a.approved == b.approved;
    };
    // Typing a title changes the draft but no row, so the pass normally ends here and the list
    // keeps its scroll position and focus. The flag lets the first pass through even when there
    // are no versions, since two empty lists compare equal.
    if (m_rowsBuilt && std::equal(rows.begin(), rows.end(), m_shownRows.begin(), m_shownRows.end(), same))
        return;
    m_rowsBuilt = true;
    m_shownRows = rows;
    RowLists::clearAboveStretch(m_rowsLayout);
    // With no rows the placeholder is shown and the loop below does nothing.
    m_listStack->setCurrentIndex(rows.isEmpty() ? 0 : 1);
    int index = 0;
    for (const ProjectVersionsController::Row& row : rows) {
        auto* line = new QWidget(m_rowsHost);
        QHBoxLayout* h = BoxLayouts::row(line, {4, 7, 4, 7}, 12);
        // The approved flag chooses the icon: a green seal for an approved version, a stack in the
        // secondary colour for others.
        h->addWidget(row.approved ? Labels::icon(QStringLiteral("checkmark.seal.fill"), 22, line, Theme::green())
                                  : Labels::icon(QStringLiteral("square.stack.3d.up"), 22, line, Theme::secondaryText(palette())));
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        column->addWidget(Labels::text(row.title, line, Style{.bold = true}));
        column->addWidget(Labels::text(row.detail, line, Style{.scale = 0.85, .secondary = true}));
        column->addWidget(Labels::text(row.shortHash, line, Style{.scale = 0.8, .secondary = true, .monospaced = true}));
        h->addLayout(column, 1);
        auto* restore = PushButtons::plain(tr("Restore copy"), line);
        // Captured by value, as row refers to a list that is gone by the time the button is
        // clicked. The controller looks the version up again by this id.
        const QUuid id = row.id;
        connect(restore, &QPushButton::clicked, this, [this, id] {
            // A refused restore leaves the dialog open, so another version can be tried.
            if (m_controller->restore(id))
                accept();
        });
        h->addWidget(restore);
        // The running index keeps the controller's order and leaves the stretch last.
        m_rowsLayout->insertWidget(index++, line);
        // Needed when rows are added while the dialog is open, as new children of a visible widget
        // start hidden.
        line->show();
    }
}
