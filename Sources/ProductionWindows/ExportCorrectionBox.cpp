/*
 * Lays out the correction controls and mirrors the controller's state in them. Clicks and the
 * fitting choice go straight to the controller's methods, and its changed signal brings refresh,
 * which reads everything anew. The widgets are created once and only shown, hidden, enabled or
 * given new text after that. When a proposal appears where none was shown, the box also scrolls it
 * into view.
 */
#include "ProductionWindows/ExportCorrectionBox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Platform/UI/AccessibleNames.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "ProductionWindows/ExportCorrectionController.h"
#include "ProductionWindows/ExportReviewWidgets.h"
#include "SharedViews/MessageInView.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/PushButtons.h"
#include "Platform/UI/ScrollAreas.h"

using namespace ExportReviewWidgets;

namespace {
constexpr qreal boxCaptionPoints = 8.5;
}

// The controller must not be null: the connections and the first refresh use it at once.
ExportCorrectionBox::ExportCorrectionBox(ExportCorrectionController* controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    QVBoxLayout* column = BoxLayouts::column(this, 0, 9);

    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    m_start = PushButtons::plain(IconRegistry::icon(QStringLiteral("wand.and.stars")), QString(), this);
    line->addWidget(m_start);
    m_spinner = new QProgressBar(this);
    // An equal minimum and maximum of 0 puts the bar in its busy state, which shows activity
    // without a percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(60, 10);
    line->addWidget(m_spinner);
    m_stop = PushButtons::plain(tr("Stop"), this);
    line->addWidget(m_stop);
    line->addStretch();
    column->addLayout(line);

    m_fit = new QCheckBox(tr("Also resize proportionally and center to fit hoop / size limits"), this);
    m_fit->setFont(sized(this, boxCaptionPoints));
    column->addWidget(m_fit);

    auto* caption = Labels::label(tr("Runs locally · No AI credits. Preview first, then apply as one undoable edit. Size changes only when "
                             "fitting is selected."), this, ExportReviewWidgets::sized(this, boxCaptionPoints, QFont::Normal), Theme::Tone::secondary);
    caption->setWordWrap(true);
    column->addWidget(caption);

    // Everything that belongs to a proposal sits in this one widget, so a single setVisible shows
    // or hides it all.
    m_proposal = new QWidget(this);
    QVBoxLayout* proposal = BoxLayouts::column(m_proposal, 0, 9);
    m_trims = Labels::label(QString(), m_proposal, ExportReviewWidgets::sized(m_proposal, boxCaptionPoints, QFont::Medium));
    proposal->addWidget(m_trims);
    m_short = Labels::label(QString(), m_proposal, ExportReviewWidgets::sized(m_proposal, boxCaptionPoints, QFont::Normal), Theme::Tone::secondary);
    proposal->addWidget(m_short);
    m_notesArea = ScrollAreas::frameless(m_proposal);
    // The same limit of 75 is used in refresh when the height is fitted to the text.
    m_notesArea->setMaximumHeight(75);
    AccessibleNames::describe(m_notesArea, tr("Correction notes"), QAccessible::Pane);
    m_notesArea->setBackgroundRole(QPalette::NoRole);
    m_notesArea->viewport()->setAutoFillBackground(false);
    m_notes = Labels::label(QString(), m_notesArea, ExportReviewWidgets::sized(m_notesArea, boxCaptionPoints, QFont::Normal), Theme::Tone::secondary);
    m_notes->setWordWrap(true);
    m_notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The area takes ownership of the label here, and also turns on its background fill, which is
    // why the fill is switched off only afterwards.
    m_notesArea->setWidget(m_notes);
    m_notes->setAutoFillBackground(false); // the scroll area turns it on
    proposal->addWidget(m_notesArea);
    m_apply = PushButtons::plain(tr("Apply corrections"), m_proposal);
    proposal->addWidget(m_apply, 0, Qt::AlignLeft);
    column->addWidget(m_proposal);

    m_message = Labels::label(QString(), this, ExportReviewWidgets::sized(this, boxCaptionPoints, QFont::Normal), Theme::Tone::secondary);
    m_message->setWordWrap(true);
    column->addWidget(m_message);

    connect(m_start, &QPushButton::clicked, m_controller, &ExportCorrectionController::prepareCorrection);
    connect(m_stop, &QPushButton::clicked, m_controller, &ExportCorrectionController::stop);
    connect(m_fit, &QCheckBox::toggled, m_controller, &ExportCorrectionController::setFitCorrection);
    connect(m_apply, &QPushButton::clicked, m_controller, &ExportCorrectionController::applyCorrection);
    // Connected before the first refresh; both run after every widget exists, as refresh does not
    // check the pointers.
    connect(m_controller, &ExportCorrectionController::changed, this, &ExportCorrectionBox::refresh);
    refresh();
}

// Safe to repeat at any time, since it only copies state out of the controller. The order matters
// in two places: the arrival of a proposal is detected before its panel is shown, and the
// scrolling comes after texts and heights are final.
void ExportCorrectionBox::refresh()
{
    const ExportCorrectionController& c = *m_controller;
    m_start->setText(c.startLabel());
    m_start->setEnabled(c.canStart());
    m_spinner->setVisible(c.correcting());
    m_stop->setVisible(c.correcting());
    {
        // Keeps setChecked from emitting toggled, which would call setFitCorrection from within
        // the refresh.
        const QSignalBlocker blocker(m_fit);
        m_fit->setChecked(c.fitCorrection());
    }
    m_fit->setEnabled(c.canChangeFit());
    // A proposal that arrives is scrolled into view with its "Apply corrections": below the
    // findings it would land under the fold of a small screen.
    const bool proposing = c.correction().has_value();
    // True only on the change from no panel to a panel, so later refreshes do not scroll again.
    // isHidden looks at the panel's own state; isVisible would also be false whenever a parent is
    // hidden.
    const bool arrived = proposing && m_proposal->isHidden();
    m_proposal->setVisible(proposing);
    m_trims->setText(c.trimsLine());
    m_short->setText(c.shortStitchesLine());
    m_notes->setText(c.notesText());
    // The notes area is as tall as its text, up to its limit, and scrolls beyond it.
    m_notes->adjustSize();
    // The text is measured at the viewport's width, but at no less than 100, as the viewport may
    // not have its width yet. Two points are added: a text 40 high gives 42, one 90 high is held
    // at 75 and scrolls.
    m_notesArea->setFixedHeight(qMin(75, m_notes->heightForWidth(qMax(100, m_notesArea->viewport()->width())) + 2));
    m_apply->setVisible(c.offersApply());
    // Visible but disabled is possible: a proposal with changes waits while the design is
    // generating stitches.
    m_apply->setEnabled(c.canApply());
    MessageInView::show(m_message, m_message, c.correctionMessage());
    // By now the notes and the button have their final size, so the whole panel can be brought
    // into view.
    if (arrived)
        MessageInView::reveal(m_proposal);
}
