/*
 * Builds the review of one pending plan, top to bottom, in the constructor. Of the plan itself
 * only m_canExport and the texts in the labels are kept, so a changed plan needs a new section.
 * The buttons do no work themselves but pass their clicks on as signals, and setBusy is the one
 * place that enables or disables them.
 */
#include "AIViews/AIPlanReviewSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "AIViews/AIPanelWidgets.h"
#include "AIViews/AIPlanReviewText.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/Theme.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/PushButtons.h"

namespace {

using AIPanelText::Style;

// The step number on a faint accent circle.
class StepBadge : public QLabel {
public:
    StepBadge(const QString& text, QWidget* parent) : QLabel(text, parent)
    {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        setFixedSize(22, 22);
        setFont(AIPanelText::font(font(), Style::caption, QFont::DemiBold));
    }

protected:
    // The circle goes down first and the label then draws its number over it. The painter must end
    // before QLabel::paintEvent, which opens its own on the same widget, and a widget takes only
    // one active painter at a time.
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        Theme::fillWithAccent(p, 0.10f);
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        p.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

AIPlanReviewSection::AIPlanReviewSection(const AIPendingWorkflow& plan, QWidget* parent)
    : QWidget(parent), m_canExport(plan.quality.canExport)
{
    setObjectName(QStringLiteral("ai-plan-review"));
    QVBoxLayout* outer = BoxLayouts::column(this, {0, 0, 0, 0});
    auto* card = new RoundedCard(Theme::accentTint(0.05f), 14, 18, this);
    card->body()->setSpacing(12);
    outer->addWidget(card);
    QVBoxLayout* rows = card->body();

    auto* header = new QHBoxLayout;
    header->addWidget(AIPanelText::iconLabel(QStringLiteral("list.bullet.rectangle"), QStringLiteral("Review the edit plan"),
                                             card, Style::headline));
    header->addStretch();
    m_stepCount = AIPanelText::secondary(AIPlanReviewText::stepCount(plan.built.stepSummaries.size()), card, Style::caption);
    header->addWidget(m_stepCount);
    rows->addLayout(header);

    QLabel* summary = Labels::label(plan.response.workflow.summary, card, AIPanelText::font(card->font(), Style::callout));
    summary->setWordWrap(true);
    summary->setObjectName(QStringLiteral("ai-plan-summary"));
    rows->addWidget(summary);

    for (qsizetype i = 0; i < plan.built.stepSummaries.size(); ++i) {
        auto* step = new QHBoxLayout;
        step->setSpacing(10);
        // Steps count from 1 for the reader, so badge 1 belongs to stepSummaries[0]. Each pass
        // adds to both lists, which keeps m_badges[i] paired with m_steps[i].
        auto* badge = new StepBadge(QString::number(i + 1), card);
        step->addWidget(badge, 0, Qt::AlignTop);
        QLabel* text = Labels::label(plan.built.stepSummaries[i], card, AIPanelText::font(card->font(), Style::callout));
        text->setWordWrap(true);
        step->addWidget(text, 1);
        rows->addLayout(step);
        m_badges.append(badge);
        m_steps.append(text);
    }

    // m_locked stays null for a plan that isn't locked, so callers of lockedNotice() must check
    // for that.
    if (plan.locked) {
        m_locked = AIPanelText::iconLabel(QStringLiteral("lock.open"), AIPlanReviewText::lockedNotice(), card, Style::caption,
                                          QFont::Normal, Theme::orange());
        rows->addWidget(m_locked);
    }
    for (const QString& warning : plan.built.warnings) {
        QLabel* line = AIPanelText::secondary(warning, card, Style::caption);
        line->setWordWrap(true);
        line->setProperty("planWarning", true);
        rows->addWidget(line);
    }

    auto* decision = new QHBoxLayout;
    m_discard = PushButtons::plain(QStringLiteral("Discard plan"), card);
    decision->addWidget(m_discard);
    decision->addStretch();
    m_apply = new QPushButton(AIPlanReviewText::applyTitle(plan.locked), card);
    m_apply->setObjectName(QStringLiteral("ai-apply-plan"));
    AIPanelText::makeProminent(m_apply);
    decision->addWidget(m_apply);
    rows->addLayout(decision);

    connect(m_discard, &QPushButton::clicked, this, &AIPlanReviewSection::discardRequested);
    connect(m_apply, &QPushButton::clicked, this, &AIPlanReviewSection::applyRequested);
    // Sets the starting state, which needs both buttons to exist; a plan that can't be exported
    // begins with Apply disabled.
    setBusy(false);
}

// Discard depends on busy alone, so a plan that can't be exported can still be turned down, while
// Apply needs m_canExport as well.
void AIPlanReviewSection::setBusy(bool busy)
{
    m_discard->setEnabled(!busy);
    m_apply->setEnabled(AIPlanReviewText::canApply(m_canExport, busy));
}
