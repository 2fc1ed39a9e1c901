/*
 * Finds one height that the chosen designs can share while each stays within a given sewn width,
 * and resizes them to it. The inputs are the selection, the width and the target height; the rest
 * is worked out again at each call, from documents() through height() to refusal(), canApply() and
 * the result rows. documents() admits only designs with a measurable box, which is why the other
 * methods unwrap measuredBounds() without a check. apply() uses the same figures the rows show.
 */
#include "ProductionWindows/BatchSizingController.h"

#include <algorithm>
#include <cmath>

#include "App/VantorStore.h"
#include "Document/ShapeExtent.h"
#include "Document/ProjectValidation.h"
#include "Document/StitchDocument.h"
#include "Platform/Core/NumberFormat.h"
#include "ProductionWindows/IDSets.h"

namespace {

// The smallest box measure the width formula divides by.
constexpr double minimumExtentMM = 0.01;

QString sizeInches(double mm, int decimals) { return NumberFormat::fixed(mm / BatchSizingController::mmPerInch, decimals); }

} // namespace

BatchSizingController::BatchSizingController(VantorStore* store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
}

// Starts over with every design that has content selected and the active design's height as
// target. The width is not reset and keeps its last value.
void BatchSizingController::appear()
{
    m_selected.clear();
    if (m_store) {
        for (StitchDocument* d : m_store->documents())
            if (!d->shapes().isEmpty() || !d->stitches().isEmpty())
                m_selected.insert(d->id());
    }
    StitchDocument* active = m_store ? m_store->active() : nullptr;
    m_targetHeight = active ? active->bounds().height() / mmPerInch : defaultHeightInches;
    Q_EMIT changed();
}

void BatchSizingController::setWidthInches(double value)
{
    m_widthInches = value;
    Q_EMIT changed();
}

void BatchSizingController::setTargetHeight(double value)
{
    m_targetHeight = value;
    Q_EMIT changed();
}

void BatchSizingController::setSelected(const QUuid& id, bool on)
{
    if (IDSets::setMember(m_selected, id, on))
        Q_EMIT changed();
}

// Raw stitches, when present, decide the box alone; otherwise the visible shapes do. The negated
// comparisons also turn away NaN, so a returned box has finite sides above zero. A single straight
// vertical line has no width and gives nothing.
std::optional<Bounds2D> BatchSizingController::measuredBounds(const StitchDocument& document)
{
    std::optional<Bounds2D> box;
    if (document.rawStitches()) {
        box = needleBounds(*document.rawStitches());
    } else {
        QList<Bounds2D> boxes;
        for (const EmbroideryShape& shape : document.shapes())
            if (shape.visible)
                if (std::optional<Bounds2D> b = ShapeExtent::validBounds(shape))
                    boxes.append(*b);
        if (!boxes.isEmpty())
            box = Bounds2D::enclosingBounds(boxes);
    }
    if (!box || !(box->width() > 0.0) || !(box->height() > 0.0) || !std::isfinite(box->width()) || !std::isfinite(box->height()))
        return std::nullopt;
    return box;
}

// Uses the largest pull compensation among the visible shapes. Starting at 0 ignores negative
// values. A largest value of 0.4 gives 5 × 0.4 + 0.2 = 2.2 mm.
double BatchSizingController::widthAllowance(const StitchDocument& document)
{
    double pull = 0.0;
    for (const EmbroideryShape& shape : document.shapes())
        if (shape.visible && shape.stitchSettings && std::isfinite(shape.stitchSettings->pullCompensation))
            pull = std::max(pull, shape.stitchSettings->pullCompensation);
    return 5.0 * pull + 0.2;
}

QList<StitchDocument*> BatchSizingController::documents() const
{
    QList<StitchDocument*> counted;
    if (!m_store)
        return counted;
    // Walking the store's list drops ids of designs that are no longer open.
    for (StitchDocument* d : m_store->documents())
        if (m_selected.contains(d->id()) && (!d->shapes().isEmpty() || !d->stitches().isEmpty()) && measuredBounds(*d))
            counted.append(d);
    return counted;
}

// Begins at the target and lets each design lower it. With 100 mm of width and an allowance of
// 2.2, 97.8 mm are usable: a box 100 wide and 50 high allows 97.8 × 50 / 100 = 48.9 mm, so a
// target of 60 becomes 48.9. An allowance larger than the width gives 0, which canApply() turns
// down.
double BatchSizingController::height() const
{
    double h = m_targetHeight * mmPerInch;
    for (StitchDocument* d : documents()) {
        const Bounds2D box = *measuredBounds(*d);
        const double usable = std::max(m_widthInches * mmPerInch - widthAllowance(*d), 0.0);
        h = std::min(h, usable * box.height() / std::max(box.width(), minimumExtentMM));
    }
    return h;
}

std::optional<QString> BatchSizingController::refusal() const
{
    const double H = height();
    if (!(H > 0.0))
        return std::nullopt;
    for (StitchDocument* d : documents()) {
        const Bounds2D box = *measuredBounds(*d);
        const double factor = H / box.height();
        // The edge farthest from the origin counts, not the size: a box from x = 200 to 250 that
        // is 20 high reaches 500 at a height of 40.
        const double reach = std::max({std::abs(box.minX), std::abs(box.maxX), std::abs(box.minY), std::abs(box.maxY)}) * factor;
        if (!std::isfinite(reach) || reach > ProjectValidation::maximumCoordinateMM)
            return StitchDocument::coordinateLimitMessage();
    }
    return std::nullopt;
}

bool BatchSizingController::canApply() const
{
    return !documents().isEmpty() && m_widthInches > 0.0 && m_targetHeight > 0.0 && height() > 0.0 && !refusal();
}

QList<BatchSizingController::ListRow> BatchSizingController::listRows() const
{
    QList<ListRow> rows;
    if (!m_store)
        return rows;
    for (StitchDocument* d : m_store->documents()) {
        const Bounds2D b = d->bounds();
        rows.append(ListRow{d->id(), d->name(), sizeInches(b.width(), 2) + QStringLiteral(" × ") + sizeInches(b.height(), 2) + QStringLiteral(" in"),
                            m_selected.contains(d->id())});
    }
    return rows;
}

QList<BatchSizingController::ResultRow> BatchSizingController::resultRows() const
{
    const double H = std::max(height(), 0.0);
    QList<ResultRow> rows;
    for (StitchDocument* d : documents()) {
        const Bounds2D box = *measuredBounds(*d);
        // The reverse of the step in height(): 48.9 × 100 / 50 + 2.2 = 100 mm, so the design that
        // limits the height comes out at exactly the available width.
        const double sewn = widthAllowance(*d) + H * box.width() / std::max(box.height(), minimumExtentMM);
        rows.append(ResultRow{d->id(), d->name(), QStringLiteral("≤ ") + sizeInches(sewn, 3) + QStringLiteral(" in sewn width")});
    }
    return rows;
}

QString BatchSizingController::headline() const
{
    const double H = std::max(height(), 0.0);
    return QStringLiteral("Shared outline height: ") + sizeInches(H, 3) + QStringLiteral(" in (") + NumberFormat::fixed(H, 1)
           + QStringLiteral(" mm)");
}

QString BatchSizingController::applyLabel() const
{
    return QStringLiteral("Apply to ") + NumberFormat::counted(documents().size(), QStringLiteral("design"), QStringLiteral("designs"));
}

bool BatchSizingController::apply()
{
    if (!canApply())
        return false;
    // Height and targets are fixed before the loop, because both are computed from the boxes that
    // resize() is about to change.
    const double H = height();
    const QList<StitchDocument*> targets = documents();
    QStringList refusals;
    bool applied = false;
    for (StitchDocument* d : targets) {
        // The batch names each design's refusal in one message.
        const StitchDocument::RefusalCapture refusal(d);
        d->resize(std::nullopt, H, true);
        // A refused design is skipped and the rest go on, so the result is true as soon as one was
        // resized, even if the store also gets an error message.
        if (refusal.sentence()) {
            refusals << d->name() + QStringLiteral(": ") + *refusal.sentence();
            continue;
        }
        d->fitCanvas(false);
        applied = true;
    }
    if (!refusals.isEmpty() && m_store)
        m_store->setErrorMessage(refusals.join(QLatin1Char('\n')));
    return applied;
}
