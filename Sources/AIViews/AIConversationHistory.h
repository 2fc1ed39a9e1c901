#pragma once
#include <QList>
#include <QString>
#include <QUrl>

#include "Document/VantorAITaskRecord.h"

// What the assistant sheet shows of a design's AI task history (oldest record first): a
// short conversation and the cost history. Pure functions of the records.
namespace AIConversationHistory {

// The conversation shows the last six requests.
inline constexpr qsizetype conversationLength = 6;

// "Conversation · 9 requests" (always the plural word).
QString conversationTitle(qsizetype recordCount);
// The last six records in stored order.
QList<VantorAITaskRecord> conversation(const QList<VantorAITaskRecord>& tasks);
// The usage's cost label, or "Cost unavailable" without usage.
QString costText(const VantorAITaskRecord& record);
// "Latest request: <cost> · <status>" for the newest record.
QString latestLine(const VantorAITaskRecord& record);
// Every record, newest first.
QList<VantorAITaskRecord> costRows(const QList<VantorAITaskRecord>& tasks);
// "<model> · <in> input (<cached> cached) · <out> output tokens"; a missing count is "—",
// a missing model "Unknown model"; counts are plain digits.
QString usageLine(const VantorAIUsage& usage);
// The time of day of the request, in the user's locale.
QString timeOfDay(const Timestamp& createdAt);

QString costNote();
QString pricingTitle();
QUrl pricingURL();

} // namespace AIConversationHistory
