#pragma once
#include <QList>
#include <QWidget>

#include "Document/VantorAITaskRecord.h"

class DisclosureGroup;
class QLabel;

// The design's recent AI conversation: what was asked, what came back and what became
// of it, for the last six requests. Rebuilt from the task history when it changes; the
// group keeps its expanded state meanwhile.
class AIConversationSection : public QWidget {
public:
    explicit AIConversationSection(QWidget* parent = nullptr);
    void setTasks(const QList<VantorAITaskRecord>& tasks);

    DisclosureGroup* group() const { return m_group; }
    // The prompt label of each entry shown, oldest first.
    QList<QLabel*> prompts() const { return m_prompts; }

private:
    DisclosureGroup* m_group;
    QList<VantorAITaskRecord> m_shown;
    bool m_built = false;
    QList<QLabel*> m_prompts;
};

// Every request's provider cost: the latest request's line, and all records newest first
// with their model and token usage, the cost note and the provider's pricing link.
class AICostHistorySection : public QWidget {
public:
    explicit AICostHistorySection(QWidget* parent = nullptr);
    void setTasks(const QList<VantorAITaskRecord>& tasks);

    QLabel* latest() const { return m_latest; }
    DisclosureGroup* group() const { return m_group; }
    QList<QLabel*> prompts() const { return m_prompts; }
    QList<QLabel*> usageLines() const { return m_usage; }
    QList<QLabel*> costs() const { return m_costs; }
    QLabel* link() const { return m_link; }

private:
    QLabel* m_latest;
    DisclosureGroup* m_group;
    QWidget* m_rows;
    QLabel* m_link;
    QList<VantorAITaskRecord> m_shown;
    bool m_built = false;
    QList<QLabel*> m_prompts;
    QList<QLabel*> m_usage;
    QList<QLabel*> m_costs;
};
