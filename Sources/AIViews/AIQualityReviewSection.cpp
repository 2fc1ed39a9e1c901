/*
 * Builds a card from one quality report, top to bottom: header with size, before-and-after
 * figures, density, findings and export status. Everything is made in the constructor and nothing
 * is updated later, so another report needs another section. The figures and most of the wording
 * come from AIQualityReviewText, while this code adds layout, fonts and colours. The label for
 * incomplete density and the findings group are made only when the report calls for them.
 */
#include "AIViews/AIQualityReviewSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "AIViews/AIPanelWidgets.h"
#include "AIViews/AIQualityReviewText.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/Theme.h"
#include "Platform/UI/Labels.h"

using AIPanelText::Style;

AIQualityReviewSection::AIQualityReviewSection(const VantorAIQualityReport& report, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ai-quality-report"));
    QVBoxLayout* outer = BoxLayouts::column(this, {0, 0, 0, 0});
    auto* card = new RoundedCard(palette().color(QPalette::Base), 12, 16, this);
    card->body()->setSpacing(12);
    outer->addWidget(card);
    QVBoxLayout* rows = card->body();

    auto* header = new QHBoxLayout;
    QWidget* title = AIPanelText::iconLabel(AIQualityReviewText::headerSymbol(report.canExport), QStringLiteral("Stitch check"),
                                            card, Style::headline);
    m_header = AIPanelText::textOf(title);
    header->addWidget(title);
    header->addStretch();
    // Only the size after the change is shown; a changed size is not set against the earlier one.
    m_size = Labels::label(AIQualityReviewText::finishedSize(report.after), card, AIPanelText::font(card->font(), Style::caption));
    m_size->setFont(AIPanelText::font(m_size->font(), Style::caption, QFont::Normal, true));
    header->addWidget(m_size);
    rows->addLayout(header);

    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(12);
    for (const AIQualityReviewText::Metric& metric : AIQualityReviewText::metrics(report)) {
        auto* column = new QVBoxLayout;
        column->setSpacing(5);
        column->addWidget(AIPanelText::secondary(metric.title, card, Style::caption));
        QLabel* value = Labels::label(AIQualityReviewText::metricValue(metric), card, AIPanelText::font(card->font(), Style::callout, QFont::Medium));
        value->setFont(AIPanelText::font(value->font(), Style::callout, QFont::Medium, true));
        column->addWidget(value);
        // The list keeps the order of metrics(): stitches, trims, thread blocks, short stitches.
        // Code that picks a label by its index depends on that order.
        m_metricValues.append(value);
        // The equal stretch shares the row evenly between the columns, as far as their minimum
        // widths allow.
        metrics->addLayout(column, 1);
    }
    rows->addLayout(metrics);

    m_density = Labels::label(AIQualityReviewText::densityLine(report), card, AIPanelText::font(card->font(), Style::caption));
    m_density->setWordWrap(true);
    rows->addWidget(m_density);
    // Only the analysis of the after result decides here. When it is complete no label is made, so
    // incompleteDensity() returns null and its users have to check for that.
    if (!report.after.density.complete) {
        m_incomplete = Labels::label(AIQualityReviewText::incompleteDensity(), card, AIPanelText::font(card->font(), Style::caption));
        AIPanelText::setColor(m_incomplete, Theme::orange());
        rows->addWidget(m_incomplete);
    }

    // Without findings there is no empty group: findings() is then null and findingLines() is
    // empty.
    if (!report.findings.isEmpty()) {
        m_findings = new DisclosureGroup(AIQualityReviewText::findingsTitle(report.findings), 8, card);
        m_findings->content()->setSpacing(10);
        m_findings->toggle()->setFont(AIPanelText::font(font(), Style::callout));
        for (const MachineWarning& finding : report.findings) {
            QLabel* line = Labels::label(AIQualityReviewText::findingLine(finding), m_findings, AIPanelText::font(m_findings->font(), Style::caption));
            line->setWordWrap(true);
            // Only errors stand out in red. Warnings and notes share the secondary colour, so the
            // colour does not tell those two apart.
            AIPanelText::setColor(line, finding.severity == MachineWarning::Severity::error ? Theme::red()
                                                                                              : Theme::secondaryText(palette()));
            m_findings->content()->addWidget(line);
            m_findingLines.append(line);
        }
        rows->addWidget(m_findings);
    }

    // The same flag chose the header's symbol, so the symbol at the top and this sentence cannot
    // disagree.
    m_status = Labels::label(AIQualityReviewText::exportStatus(report.canExport), card, AIPanelText::font(card->font(), Style::caption));
    m_status->setWordWrap(true);
    AIPanelText::setColor(m_status, report.canExport ? Theme::secondaryText(palette()) : Theme::orange());
    rows->addWidget(m_status);
}
