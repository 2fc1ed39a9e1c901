/*
 * Holds an editable draft of the document's production job and derives from it what the production
 * workspace shows. appear() loads the draft and has to run before it is shown or edited; the field
 * setters change it and announce only real differences; save() writes it back in one document
 * edit. Thread cards and the footer combine the draft with the document's current palette, so they
 * can differ from the palette the draft was loaded with. A second copy, taken on loading and
 * saving, is what unsaved changes are measured against.
 */
#include "ProductionWindows/ProductionWorkspaceController.h"

#include <algorithm>
#include <numeric>

#include "Document/StitchDocument.h"
#include "Platform/Core/NumberFormat.h"

const QList<ProductionWorkspaceController::Section>& ProductionWorkspaceController::allSections()
{
    static const QList<Section> sections{Section::details, Section::threads, Section::samples};
    return sections;
}

QString ProductionWorkspaceController::title(Section section)
{
    switch (section) {
    case Section::details: return QStringLiteral("Job details");
    case Section::threads: return QStringLiteral("Thread assignments");
    case Section::samples: return QStringLiteral("Sew-out log");
    }
    return {};
}

QString ProductionWorkspaceController::symbol(Section section)
{
    switch (section) {
    case Section::details: return QStringLiteral("shippingbox");
    case Section::threads: return QStringLiteral("list.number");
    case Section::samples: return QStringLiteral("checkmark.seal");
    }
    return {};
}

ProductionWorkspaceController::ProductionWorkspaceController(StitchDocument* document, QObject* parent)
    : QObject(parent)
    , m_document(document)
{
}

// Calling this again replaces the draft, so edits that were not saved are lost. Without a document
// the draft stays as it is and nothing is announced.
void ProductionWorkspaceController::appear()
{
    if (!m_document)
        return;
    m_draft = m_document->productionJob();
    m_draft.addMissingThreadBlocks(m_document->threadPalette());
    // Copied after the missing blocks are added, so the rows filled in here do not count as
    // unsaved changes.
    m_appeared = m_draft;
    Q_EMIT changed();
}

void ProductionWorkspaceController::setSection(Section section)
{
    // Setting the current value stays silent, so a view that writes its values back while
    // refreshing does not start another round.
    if (m_section == section)
        return;
    m_section = section;
    Q_EMIT changed();
}

void ProductionWorkspaceController::setShowSample(bool show)
{
    if (m_showSample == show)
        return;
    m_showSample = show;
    Q_EMIT changed();
}

// The one mapping from field to draft member, used for reading and writing alike. text() and
// setText() dereference the result unchecked, so every TextField value needs a case here.
QString* ProductionWorkspaceController::textMember(TextField field)
{
    switch (field) {
    case TextField::jobNumber: return &m_draft.jobNumber;
    case TextField::customer: return &m_draft.customer;
    case TextField::orderReference: return &m_draft.orderReference;
    case TextField::garment: return &m_draft.garment;
    case TextField::material: return &m_draft.material;
    case TextField::stabilizer: return &m_draft.stabilizer;
    case TextField::topping: return &m_draft.topping;
    case TextField::needle: return &m_draft.needle;
    case TextField::machine: return &m_draft.machine;
    case TextField::operatorName: return &m_draft.operatorName;
    case TextField::notes: return &m_draft.notes;
    }
    return nullptr;
}

QString ProductionWorkspaceController::text(TextField field) const
{
    // The cast only lets the const reader share textMember(); the string is copied out and the
    // draft is not modified.
    return *const_cast<ProductionWorkspaceController*>(this)->textMember(field);
}

void ProductionWorkspaceController::setText(TextField field, const QString& value)
{
    QString* member = textMember(field);
    if (*member == value)
        return;
    *member = value;
    Q_EMIT changed();
}

void ProductionWorkspaceController::setStatus(ProductionJob::Status status)
{
    if (m_draft.status == status)
        return;
    m_draft.status = status;
    Q_EMIT changed();
}

// Limits only what is shown; an out-of-range quantity stays in the draft until setQuantity()
// replaces it. Clamping happens in 64 bits before the conversion to int, so a huge stored value
// cannot wrap.
int ProductionWorkspaceController::shownQuantity() const
{
    return int(std::clamp<std::int64_t>(m_draft.quantity, minimumQuantity, maximumQuantity));
}

void ProductionWorkspaceController::setQuantity(int quantity)
{
    const std::int64_t clamped = std::clamp(quantity, minimumQuantity, maximumQuantity);
    // Compared with the stored quantity, not the shown one, so choosing the limit while an
    // out-of-range value is stored still corrects the draft.
    if (m_draft.quantity == clamped)
        return;
    m_draft.quantity = clamped;
    Q_EMIT changed();
}

QStringList ProductionWorkspaceController::palette() const { return m_document ? m_document->threadPalette() : QStringList(); }

// Makes at most one card for each palette block, in palette order, from the first assignment with
// that block index. With three colours and assignments for blocks 2, 0, 0 and 5, the cards are
// block 0 with thread index 1 and block 2 with thread index 0. A block without an assignment gets
// no card.
QList<ProductionWorkspaceController::ThreadCard> ProductionWorkspaceController::threadCards() const
{
    const QStringList colors = palette();
    QList<ThreadCard> cards;
    for (qsizetype block = 0; block < colors.size(); ++block) {
        for (qsizetype i = 0; i < m_draft.threads.size(); ++i) {
            const ProductionThread& t = m_draft.threads[i];
            if (t.blockIndex != block)
                continue;
            // The last value flags a colour that differs from the palette's. Upper-casing both
            // sides makes #ff0000 and #FF0000 count as equal.
            cards.append(ThreadCard{block, colors[block], i, t.colorHex, t.colorHex.toUpper() != colors[block].toUpper()});
            break;
        }
    }
    return cards;
}

// Block indices start at 0, so with three colours an assignment for block 3 is already past the
// end. Without a document the palette is empty and even block 0 counts as removed.
bool ProductionWorkspaceController::hasRemovedBlockAssignments() const
{
    const qsizetype blocks = palette().size();
    return std::any_of(m_draft.threads.cbegin(), m_draft.threads.cend(),
                       [blocks](const ProductionThread& t) { return t.blockIndex >= blocks; });
}

// The pointer leads into the draft and is good only until the thread list is changed or replaced.
ProductionThread* ProductionWorkspaceController::thread(qsizetype index)
{
    return index >= 0 && index < m_draft.threads.size() ? &m_draft.threads[index] : nullptr;
}

// `threadIndex` is a position in the draft's thread list, as carried by ThreadCard, and not a
// block number. Out of range gives an empty string.
QString ProductionWorkspaceController::threadText(qsizetype threadIndex, ThreadField field) const
{
    if (threadIndex < 0 || threadIndex >= m_draft.threads.size())
        return {};
    const ProductionThread& t = m_draft.threads[threadIndex];
    switch (field) {
    case ThreadField::brand: return t.brand;
    case ThreadField::colorNumber: return t.colorNumber;
    case ThreadField::description: return t.description;
    case ThreadField::weight: return t.weight;
    }
    return {};
}

void ProductionWorkspaceController::setThreadText(qsizetype threadIndex, ThreadField field, const QString& value)
{
    ProductionThread* t = thread(threadIndex);
    if (!t)
        return;
    QString* member = nullptr;
    switch (field) {
    case ThreadField::brand: member = &t->brand; break;
    case ThreadField::colorNumber: member = &t->colorNumber; break;
    case ThreadField::description: member = &t->description; break;
    case ThreadField::weight: member = &t->weight; break;
    }
    if (!member || *member == value)
        return;
    *member = value;
    Q_EMIT changed();
}

// Accepts the palette's colour for the assignment shown on the block's card; its brand, number,
// description and weight stay as entered. A block without a card changes nothing and announces
// nothing.
void ProductionWorkspaceController::confirmNewColor(qsizetype block)
{
    for (const ThreadCard& card : threadCards()) {
        if (card.block != block)
            continue;
        // The cards are copies, so changing the draft inside the loop does not disturb it.
        m_draft.threads[card.threadIndex].colorHex = card.paletteColor;
        Q_EMIT changed();
        return;
    }
}

QString ProductionWorkspaceController::revisionLine(const SewOutRecord& record)
{
    return QStringLiteral("Revision: ") + (record.revisionLabel.isEmpty() ? QStringLiteral("Not recorded") : record.revisionLabel);
}

// Empty parts are left out before joining, so no separator stands alone: only machine "M1" and
// material "Cotton" give "M1 · Cotton".
QString ProductionWorkspaceController::detailLine(const SewOutRecord& record)
{
    QStringList parts;
    for (const QString& part : {record.operatorName, record.machine, record.material, record.stabilizer})
        if (!part.isEmpty())
            parts << part;
    return parts.join(QStringLiteral(" · "));
}

std::optional<QString> ProductionWorkspaceController::measuredLine(const SewOutRecord& record)
{
    // Both sides are required; a single measurement counts as none.
    if (!record.measuredWidthMM || !record.measuredHeightMM)
        return std::nullopt;
    return QStringLiteral("Measured ") + NumberFormat::fixed(*record.measuredWidthMM, 2) + QStringLiteral(" × ")
           + NumberFormat::fixed(*record.measuredHeightMM, 2) + QStringLiteral(" mm");
}

QList<ProductionWorkspaceController::SewOutCard> ProductionWorkspaceController::sewOutCards(const QLocale& locale) const
{
    // Positions are sorted instead of the records, so each card keeps the index of its record in
    // the draft.
    QList<qsizetype> order(m_draft.sewOuts.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    const QList<SewOutRecord>& records = m_draft.sewOuts;
    // Newest first, and the stable sort keeps records of equal date in the order they were added.
    // Dates of day 1, day 3 and day 3 give the order 1, 2, 0.
    std::stable_sort(order.begin(), order.end(), [&records](qsizetype a, qsizetype b) { return records[b].date < records[a].date; });
    QList<SewOutCard> cards;
    cards.reserve(order.size());
    for (const qsizetype i : order) {
        const SewOutRecord& r = records[i];
        // The date is converted to local time before its calendar day is taken, so a sample made
        // near midnight shows the local day.
        cards.append(SewOutCard{i, r.result == SewOutRecord::Result::pass, rawValue(r.result),
                                locale.toString(r.date.toDateTime().toLocalTime().date(), QLocale::ShortFormat), revisionLine(r),
                                detailLine(r), measuredLine(r), r.notes});
    }
    return cards;
}

void ProductionWorkspaceController::addSewOut(const SewOutRecord& record)
{
    m_draft.sewOuts.append(record);
    Q_EMIT changed();
}

QString ProductionWorkspaceController::footerText() const
{
    // Samples are counted in the draft, unsaved ones included, but thread blocks in the document's
    // palette and not among the draft's assignments.
    return NumberFormat::counted(m_draft.sewOuts.size(), QStringLiteral("recorded sample"), QStringLiteral("recorded samples"))
           + QStringLiteral(" · ") + NumberFormat::counted(palette().size(), QStringLiteral("thread block"), QStringLiteral("thread blocks"));
}

void ProductionWorkspaceController::save()
{
    if (!m_document)
        return;
    m_document->edit([this](StitchDocument::Edit& edit) { edit.setProductionJob(m_draft); });
    // From here the saved draft is the reference, so hasUnsavedChanges() is false until the next
    // edit.
    m_appeared = m_draft;
}

// Compares whole values, so an edit that is typed back to its old text leaves nothing to save.
// Without a document the answer is false, as there is nowhere to save to.
bool ProductionWorkspaceController::hasUnsavedChanges() const { return m_document && m_draft != m_appeared; }

// Only builds the question; saving or discarding is up to the caller.
Alert ProductionWorkspaceController::unsavedChangesAlert(const QString& designName)
{
    Alert alert;
    alert.messageText = QStringLiteral("Save the production job of \u201C%1\u201D?").arg(designName);
    alert.informativeText = QStringLiteral("Job details or sew-out records changed in the production workspace have not been saved. "
                                           "Discarded, they are lost.");
    alert.buttons = {QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Discard")};
    return alert;
}
