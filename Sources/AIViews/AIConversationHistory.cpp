/*
 * Turns task records into the texts and row lists of the conversation and the cost history,
 * without keeping any state. Both lists come from the same oldest-first history: the conversation
 * keeps that order and the cost rows reverse it. The latest line and the cost rows can share
 * costText, so a price reads the same in both.
 */
#include "AIViews/AIConversationHistory.h"

#include <QLocale>

#include "Platform/Core/NumberFormat.h"

namespace AIConversationHistory {

QString conversationTitle(qsizetype recordCount)
{
    return QStringLiteral("Conversation · ") + NumberFormat::counted(recordCount, QStringLiteral("request"), QStringLiteral("requests"));
}

QList<VantorAITaskRecord> conversation(const QList<VantorAITaskRecord>& tasks)
{
    // With 9 records this starts at index 3 and returns records 3 to 8; with 4 records, max()
    // turns -2 into 0 and all four are returned.
    return tasks.mid(std::max<qsizetype>(0, tasks.size() - conversationLength));
}

QString costText(const VantorAITaskRecord& record)
{
    return record.usage ? record.usage->costLabel() : QStringLiteral("Cost unavailable");
}

QString latestLine(const VantorAITaskRecord& record)
{
    return QStringLiteral("Latest request: ") + costText(record) + QStringLiteral(" · ") + record.status;
}

QList<VantorAITaskRecord> costRows(const QList<VantorAITaskRecord>& tasks)
{
    QList<VantorAITaskRecord> rows;
    rows.reserve(tasks.size());
    for (auto it = tasks.crbegin(); it != tasks.crend(); ++it)
        rows.append(*it);
    return rows;
}

QString usageLine(const VantorAIUsage& usage)
{
    const auto count = [](const std::optional<std::int64_t>& value) {
        // A count of 0 is a real value and prints as a number; the dash stands only for an absent
        // one.
        return value ? NumberFormat::integer(*value) : QStringLiteral("—");
    };
    return usage.model.value_or(QStringLiteral("Unknown model")) + QStringLiteral(" · ") + count(usage.inputTokens)
           + QStringLiteral(" input (") + count(usage.cachedInputTokens) + QStringLiteral(" cached) · ")
           + count(usage.outputTokens) + QStringLiteral(" output tokens");
}

QString timeOfDay(const Timestamp& createdAt)
{
    return QLocale().toString(createdAt.toDateTime().toLocalTime().time(), QLocale::ShortFormat);
}

QString costNote()
{
    return QStringLiteral("Estimated provider cost, not an added customer charge. Output includes reasoning. Actual "
                          "invoices may differ. Requests that fail before usage is returned show cost unavailable.");
}

QString pricingTitle() { return QStringLiteral("OpenAI API pricing"); }

QUrl pricingURL() { return QUrl(QStringLiteral("https://openai.com/api/pricing/")); }

} // namespace AIConversationHistory
