/*
 * Builds the recent conversation and the task costs from one oldest-first list of records. Each
 * constructor lays out the fixed frame once; setTasks then replaces the rows, unless the list is
 * the one already shown. Wording comes from AIConversationHistory and fonts from AIPanelText,
 * which leaves widgets and their lifetimes to this code. The label lists handed out point into the
 * current rows and go stale at the next rebuild.
 */
#include "AIViews/AIConversationSection.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "AIViews/AIConversationHistory.h"
#include "AIViews/AIPanelWidgets.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/Labels.h"

using AIPanelText::Style;

namespace {

// Compares storage, not contents, so the check stays cheap for long histories. Equal lists built
// separately count as different and merely cause a rebuild. The empty case is tested apart because
// two empty lists need not share storage.
bool sameRecords(const QList<VantorAITaskRecord>& a, const QList<VantorAITaskRecord>& b)
{
    // Lists published by the document are shared until one is edited.
    return a.isSharedWith(b) || (a.isEmpty() && b.isEmpty());
}

// A label whose text is cut to `lines` lines with an ellipsis, re-cut when it resizes.
class ClampedLabel : public QLabel {
public:
    ClampedLabel(const QString& text, int lines, QWidget* parent) : QLabel(parent), m_full(text), m_lines(lines)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
    }
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // The cut starts from m_full, not from the text on display, so words dropped at a narrow
        // width come back when the label grows.
        const QString cut = clamp(width());
        if (cut != text())
            setText(cut);
    }

private:
    // Fills the lines greedily: each line but the last breaks at a word where it can, and the last
    // takes all that remains and is elided. With two lines, room for seven equally wide characters
    // and "aaa bbb ccc dddd", the first line is "aaa bbb" and the second is elided from "ccc
    // dddd". simplified() first turns line breaks in the text into spaces, so they can't add
    // lines.
    QString clamp(int width) const
    {
        if (width <= 0)
            return m_full;
        const QFontMetrics metrics(font());
        QString rest = m_full.simplified();
        QStringList lines;
        for (int i = 0; i < m_lines && !rest.isEmpty(); ++i) {
            if (i == m_lines - 1) {
                lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
                break;
            }
            // The longest prefix ending at a word boundary that fits the width.
            qsizetype cut = rest.size();
            while (cut > 0 && metrics.horizontalAdvance(rest.left(cut)) > width) {
                const qsizetype space = rest.lastIndexOf(QLatin1Char(' '), cut - 1);
                // With no space left to break at, the line is one long word, which is shortened a
                // character at a time.
                cut = space > 0 ? space : cut - 1;
            }
            // Takes at least one character even when none fits, so rest shrinks on each pass.
            if (cut <= 0)
                cut = 1;
            lines.append(rest.left(cut));
            rest = rest.mid(cut).trimmed();
        }
        return lines.join(QLatin1Char('\n'));
    }

    QString m_full;
    int m_lines;
};

} // namespace

AIConversationSection::AIConversationSection(QWidget* parent)
    : QWidget(parent), m_group(new DisclosureGroup(QString(), 12, this))
{
    QVBoxLayout* layout = BoxLayouts::column(this, {0, 0, 0, 0});
    layout->addWidget(m_group);
    m_group->setObjectName(QStringLiteral("ai-conversation"));
    m_group->content()->setSpacing(14);
}

void AIConversationSection::setTasks(const QList<VantorAITaskRecord>& tasks)
{
    // m_shown starts empty, so without m_built a first call with an empty list would count as
    // already shown and leave the title blank.
    if (m_built && sameRecords(tasks, m_shown))
        return;
    m_built = true;
    // Keeping the list holds on to its shared storage: a later edit of the caller's copy has to
    // detach, which makes the next comparison fail and the rows rebuild.
    m_shown = tasks;
    m_group->setTitle(AIConversationHistory::conversationTitle(tasks.size()));
    m_group->clearContent();
    // The labels were deleted together with their entries just above, so their pointers must go
    // too.
    m_prompts.clear();
    for (const VantorAITaskRecord& record : AIConversationHistory::conversation(tasks)) {
        auto* entry = new QWidget(m_group);
        QVBoxLayout* column = BoxLayouts::column(entry, 0, 7);
        auto* header = new QHBoxLayout;
        header->addWidget(Labels::label(QStringLiteral("You"), entry, AIPanelText::font(entry->font(), Style::caption, QFont::DemiBold)));
        header->addStretch();
        QLabel* cost = AIPanelText::secondary(AIConversationHistory::costText(record), entry, Style::caption);
        cost->setFont(AIPanelText::font(cost->font(), Style::caption, QFont::Normal, true));
        header->addWidget(cost);
        column->addLayout(header);
        QLabel* prompt = Labels::label(record.prompt, entry, AIPanelText::font(entry->font(), Style::callout));
        prompt->setWordWrap(true);
        column->addWidget(prompt);
        m_prompts.append(prompt);
        if (record.summary) {
            QLabel* summary = AIPanelText::secondary(*record.summary, entry, Style::callout);
            summary->setWordWrap(true);
            summary->setProperty("taskSummary", true);
            column->addWidget(summary);
        }
        QLabel* status = AIPanelText::secondary(record.status, entry, Style::caption2);
        status->setWordWrap(true);
        column->addWidget(status);
        column->addWidget(Labels::divider(entry));
        m_group->content()->addWidget(entry);
    }
}

// Members are initialised in declaration order, so m_group must stay declared before m_rows and
// m_link, which take it as parent. The rows have a container of their own so that a rebuild leaves
// the note and link below them in place.
AICostHistorySection::AICostHistorySection(QWidget* parent)
    : QWidget(parent)
    , m_latest(Labels::label(QString(), this, AIPanelText::font(this->font(), Style::callout, QFont::Medium)))
    , m_group(new DisclosureGroup(QStringLiteral("All task costs · API usage estimates"), 10, this))
    , m_rows(new QWidget(m_group))
    , m_link(new QLabel(m_group))
{
    QVBoxLayout* layout = BoxLayouts::column(this, 0, 20);
    m_latest->setObjectName(QStringLiteral("ai-latest-cost"));
    m_latest->setWordWrap(true);
    layout->addWidget(m_latest);
    m_group->setObjectName(QStringLiteral("ai-task-costs"));
    m_group->content()->setSpacing(12);
    layout->addWidget(m_group);

    BoxLayouts::column(m_rows, 0, 12);
    m_group->content()->addWidget(m_rows);
    QLabel* note = AIPanelText::secondary(AIConversationHistory::costNote(), m_group, Style::caption);
    note->setWordWrap(true);
    m_group->content()->addWidget(note);
    m_link->setFont(AIPanelText::font(m_link->font(), Style::caption));
    m_link->setTextFormat(Qt::RichText);
    // A fixed address of our own, not text from outside: the only rich text of the sheet.
    m_link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                        .arg(AIConversationHistory::pricingURL().toString(QUrl::FullyEncoded),
                             AIConversationHistory::pricingTitle().toHtmlEscaped()));
    m_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(m_link, &QLabel::linkActivated, this, [] { QDesktopServices::openUrl(AIConversationHistory::pricingURL()); });
    m_group->content()->addWidget(m_link);
}

void AICostHistorySection::setTasks(const QList<VantorAITaskRecord>& tasks)
{
    if (m_built && sameRecords(tasks, m_shown))
        return;
    m_built = true;
    m_shown = tasks;
    // last() needs a non-empty list; the newest record stands at the end.
    m_latest->setText(tasks.isEmpty() ? QString() : AIConversationHistory::latestLine(tasks.last()));
    QLayout* rows = m_rows->layout();
    // takeAt gives up the layout item but not its widget, so both are deleted here; it returns
    // null once the layout is empty.
    while (QLayoutItem* item = rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_prompts.clear();
    m_usage.clear();
    m_costs.clear();
    for (const VantorAITaskRecord& record : AIConversationHistory::costRows(tasks)) {
        auto* row = new QWidget(m_rows);
        QVBoxLayout* column = BoxLayouts::column(row, 0, 4);
        auto* header = new QHBoxLayout;
        header->setSpacing(8);
        header->addWidget(Labels::label(AIConversationHistory::timeOfDay(record.createdAt), row, AIPanelText::font(row->font(), Style::callout)), 0,
                          Qt::AlignTop);
        QLabel* status = Labels::label(record.status, row, AIPanelText::font(row->font(), Style::callout));
        status->setWordWrap(true); // a status read from a file never widens the sheet
        header->addWidget(status, 1);
        QLabel* cost = Labels::label(AIConversationHistory::costText(record), row, AIPanelText::font(row->font(), Style::callout));
        cost->setFont(AIPanelText::font(cost->font(), Style::callout, QFont::Normal, true));
        header->addWidget(cost);
        m_costs.append(cost);
        column->addLayout(header);
        auto* prompt = new ClampedLabel(record.prompt, 2, row);
        prompt->setFont(AIPanelText::font(prompt->font(), Style::callout));
        column->addWidget(prompt);
        m_prompts.append(prompt);
        // Records without usage add no line, so m_usage can be shorter than m_prompts and m_costs,
        // and its indexes need not match theirs.
        if (record.usage) {
            QLabel* usage = AIPanelText::secondary(AIConversationHistory::usageLine(*record.usage), row, Style::caption);
            usage->setWordWrap(true);
            column->addWidget(usage);
            m_usage.append(usage);
        }
        column->addWidget(Labels::divider(row));
        rows->addWidget(row);
    }
}
