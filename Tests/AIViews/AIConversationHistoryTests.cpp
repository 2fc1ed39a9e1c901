/*
 * Checks how task records become the conversation and cost lists, first through the text and
 * ordering functions and then through the two section widgets. The helpers number the prompts from
 * the oldest record on, so an expected list shows both which records were kept and in what order.
 * Both sections receive the same oldest-first list: the conversation keeps the last six in that
 * order, while the costs reverse the whole list.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <cmath>
#include <limits>

#include "AIViews/AIConversationHistory.h"
#include "AIViews/AIConversationSection.h"
#include "AIViews/AIPanelWidgets.h"
#include "Support/LabelTexts.h"
#include "Support/QtPrinters.h"

namespace {

// The status is derived from the prompt, so "request 9" has "Status of request 9" and a line can
// be traced to its record. The summary stays unset, which is not the same as an empty one.
VantorAITaskRecord task(const QString& prompt, std::optional<VantorAIUsage> usage = std::nullopt)
{
    VantorAITaskRecord r;
    r.prompt = prompt;
    r.status = QStringLiteral("Status of ") + prompt;
    r.usage = std::move(usage);
    return r;
}

// Sets only the price; model and token counts stay unset.
VantorAIUsage estimate(double usd)
{
    VantorAIUsage u;
    u.estimatedUSD = usd;
    return u;
}

// Numbering starts at 1 while indexes start at 0, so tasks[8] is "request 9", the newest of nine.
QList<VantorAITaskRecord> numbered(int count)
{
    QList<VantorAITaskRecord> tasks;
    for (int i = 1; i <= count; ++i)
        tasks.append(task(QStringLiteral("request %1").arg(i)));
    return tasks;
}

QStringList prompts(const QList<VantorAITaskRecord>& tasks)
{
    QStringList out;
    for (const auto& t : tasks)
        out << t.prompt;
    return out;
}

} // namespace

// Zero is a real price and is shown as one, while a missing, negative or infinite estimate counts
// as unavailable.
TEST(AIConversationHistory, CostTextOfARecord)
{
    struct Case {
        const char* name;
        std::optional<VantorAIUsage> usage;
        QString text;
    };
    // Six decimals are shown, so 0.0123456 rounds to 0.012346. An estimate of 0.0000004 would
    // round to zero and look free, so it gets the "less than" text instead.
    const QList<Case> cases{
        {"no usage", std::nullopt, QStringLiteral("Cost unavailable")},
        {"usage without an estimate", VantorAIUsage{}, QStringLiteral("Cost unavailable")},
        {"below a millionth", estimate(0.0000004), QStringLiteral("< $0.000001 USD")},
        {"exactly zero", estimate(0.0), QStringLiteral("$0.000000 USD")},
        {"negative", estimate(-0.01), QStringLiteral("Cost unavailable")},
        {"not finite", estimate(std::numeric_limits<double>::infinity()), QStringLiteral("Cost unavailable")},
        {"an ordinary estimate", estimate(0.0123456), QStringLiteral("$0.012346 USD")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VantorAITaskRecord record = task(QStringLiteral("p"), c.usage);
        EXPECT_EQ(AIConversationHistory::costText(record), c.text);
        EXPECT_EQ(AIConversationHistory::latestLine(record),
                  QStringLiteral("Latest request: ") + c.text + QStringLiteral(" · Status of p"));
    }
}

TEST(AIConversationHistory, UsageLine)
{
    VantorAIUsage counted;
    counted.model = QStringLiteral("gpt-5-mini");
    counted.inputTokens = 12345;
    counted.cachedInputTokens = 2048;
    counted.outputTokens = 987;
    VantorAIUsage modelOnly;
    modelOnly.model = QStringLiteral("gpt-5");
    VantorAIUsage noModel;
    noModel.inputTokens = 10;
    // A count of zero is a known value and prints as "0"; only an unset count prints as a dash.
    noModel.outputTokens = 0;
    struct Case {
        const char* name;
        VantorAIUsage usage;
        QString line;
    };
    const QList<Case> cases{
        {"every count, plain digits", counted, QStringLiteral("gpt-5-mini · 12345 input (2048 cached) · 987 output tokens")},
        {"a model and no counts", modelOnly, QStringLiteral("gpt-5 · — input (— cached) · — output tokens")},
        {"no model", noModel, QStringLiteral("Unknown model · 10 input (— cached) · 0 output tokens")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AIConversationHistory::usageLine(c.usage), c.line);
    }
}

// Six records are the boundary at which nothing is dropped; with nine, requests 1 to 3 leave the
// conversation but stay in the costs. The title counts all records, not the six shown.
TEST(AIConversationHistory, ConversationShowsTheLastSixAndCostsShowAllNewestFirst)
{
    struct Case {
        int records;
        QStringList conversation;
        QStringList costs;
        QString title;
    };
    const QList<Case> cases{
        {1, {"request 1"}, {"request 1"}, "Conversation · 1 request"},
        {6, prompts(numbered(6)), {"request 6", "request 5", "request 4", "request 3", "request 2", "request 1"},
         "Conversation · 6 requests"},
        {9, {"request 4", "request 5", "request 6", "request 7", "request 8", "request 9"},
         {"request 9", "request 8", "request 7", "request 6", "request 5", "request 4", "request 3", "request 2", "request 1"},
         "Conversation · 9 requests"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        const QList<VantorAITaskRecord> tasks = numbered(c.records);
        EXPECT_EQ(prompts(AIConversationHistory::conversation(tasks)), c.conversation);
        EXPECT_EQ(prompts(AIConversationHistory::costRows(tasks)), c.costs);
        EXPECT_EQ(AIConversationHistory::conversationTitle(tasks.size()), c.title);
    }
}

TEST(AIConversationSection, NineRecordsInBothSections)
{
    QList<VantorAITaskRecord> tasks = numbered(9);
    // Index 8 is the newest record, so its price must lead the cost list and also appear in the
    // latest line.
    tasks[8].usage = estimate(0.5);
    tasks[8].usage->model = QStringLiteral("m");
    tasks[0].summary = QString(); // an empty summary still has its line
    AIConversationSection conversation;
    AICostHistorySection costs;
    conversation.setTasks(tasks);
    costs.setTasks(tasks);

    EXPECT_EQ(conversation.group()->title(), QStringLiteral("Conversation · 9 requests"));
    EXPECT_FALSE(conversation.group()->isExpanded());
    EXPECT_EQ(labelTexts(conversation.prompts()), prompts(AIConversationHistory::conversation(tasks)));
    EXPECT_EQ(costs.latest()->text(), QStringLiteral("Latest request: $0.500000 USD · Status of request 9"));
    EXPECT_EQ(costs.prompts().size(), 9);
    EXPECT_EQ(costs.costs().first()->text(), QStringLiteral("$0.500000 USD"));
    // The last row is the oldest record, which has no usage: it still gets a cost text but no
    // usage line.
    EXPECT_EQ(costs.costs().last()->text(), QStringLiteral("Cost unavailable"));
    ASSERT_EQ(costs.usageLines().size(), 1) << "only the record with usage has a usage line";
    EXPECT_EQ(costs.usageLines().first()->text(), QStringLiteral("m · — input (— cached) · — output tokens"));
    EXPECT_EQ(costs.group()->title(), QStringLiteral("All task costs · API usage estimates"));
}

// The third record keeps its unset summary and gets no label, while the empty summary of the
// second gets an empty one.
TEST(AIConversationSection, SummaryLinesOnlyForRecordsWithASummary)
{
    QList<VantorAITaskRecord> tasks = numbered(3);
    tasks[0].summary = QStringLiteral("Answered.");
    tasks[1].summary = QString();
    AIConversationSection conversation;
    conversation.setTasks(tasks);
    QStringList summaries;
    // Summary labels are recognised by a dynamic property; on other labels the property is missing
    // and reads as false.
    for (QLabel* l : conversation.findChildren<QLabel*>())
        if (l->property("taskSummary").toBool())
            summaries << l->text();
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(summaries, (QStringList{QStringLiteral("Answered."), QString()}));
}

// The group's title and rows must follow the second setTasks call, but its open state must survive
// it, or the list would fold up under a reader when a task arrives.
TEST(AIConversationSection, RebuildingKeepsTheGroupExpanded)
{
    AIConversationSection conversation;
    conversation.setTasks(numbered(2));
    conversation.group()->setExpanded(true);
    conversation.setTasks(numbered(3));
    EXPECT_TRUE(conversation.group()->isExpanded());
    EXPECT_EQ(conversation.group()->title(), QStringLiteral("Conversation · 3 requests"));
    EXPECT_EQ(conversation.prompts().size(), 3);
}

TEST(AIConversationSection, LongPromptIsCutToTwoLinesInTheCostListOnly)
{
    // Ten words of six characters and seventy of seven, spaces included, give 550 characters, or
    // 549 once trimmed: far more than two lines at a width of 400.
    QString prompt;
    for (int i = 0; i < 80; ++i)
        prompt += QStringLiteral("word%1 ").arg(i);
    QList<VantorAITaskRecord> tasks{task(prompt.trimmed())};
    tasks[0].status = QStringLiteral("Applied");
    AIConversationSection conversation;
    AICostHistorySection costs;
    conversation.setTasks(tasks);
    costs.setTasks(tasks);
    // Where the text is cut depends on the width the label really gets, so the list is opened,
    // sized and shown, and the events are processed, before the text is read.
    costs.group()->setExpanded(true);
    costs.resize(400, 600);
    costs.show();
    conversation.show();
    QCoreApplication::processEvents();

    EXPECT_EQ(conversation.prompts().first()->text(), prompt.trimmed());
    const QString cut = costs.prompts().first()->text();
    // Two lines hold at most one line break.
    EXPECT_LE(cut.count(QLatin1Char('\n')), 1);
    EXPECT_LT(cut.size(), prompt.trimmed().size());
    EXPECT_TRUE(cut.endsWith(QStringLiteral("…")));
}
