#pragma once
#include <QList>
#include <QWidget>

#include "AIRequests/VantorAIQualityReport.h"

class DisclosureGroup;
class QLabel;

// The stitch check of an AI plan: finished size, before-and-after production figures,
// density, export findings and whether the plan may be applied. Read-only.
class AIQualityReviewSection : public QWidget {
public:
    explicit AIQualityReviewSection(const VantorAIQualityReport& report, QWidget* parent = nullptr);

    QLabel* header() const { return m_header; }
    QLabel* size() const { return m_size; }
    QList<QLabel*> metricValues() const { return m_metricValues; }
    QLabel* density() const { return m_density; }
    QLabel* incompleteDensity() const { return m_incomplete; }
    DisclosureGroup* findings() const { return m_findings; }
    QList<QLabel*> findingLines() const { return m_findingLines; }
    QLabel* exportStatus() const { return m_status; }

private:
    QLabel* m_header = nullptr;
    QLabel* m_size = nullptr;
    QList<QLabel*> m_metricValues;
    QLabel* m_density = nullptr;
    QLabel* m_incomplete = nullptr;
    DisclosureGroup* m_findings = nullptr;
    QList<QLabel*> m_findingLines;
    QLabel* m_status = nullptr;
};
