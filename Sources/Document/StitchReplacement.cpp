#include "Document/StitchReplacement.h"

#include <algorithm>

StitchReplacement StitchReplacement::followedBy(const StitchReplacement& next) const
{
    // Both stretches in the middle list's numbers, then back to the first list and on to the last.
    const qsizetype from = std::min(start, next.start);
    const qsizetype end = std::max(afterEnd(), next.beforeEnd());
    const qsizetype beforeEndNow = end - (inserted - removed);
    const qsizetype afterEndNow = end + (next.inserted - next.removed);
    return StitchReplacement{from, beforeEndNow - from, afterEndNow - from};
}

StitchReplacement StitchReplacement::covering(const QList<StitchReplacement>& replacements)
{
    if (replacements.isEmpty())
        return {};
    // In order and apart: from the first start to the last end, in the lists before and after.
    qsizetype shift = 0;
    for (const StitchReplacement& r : replacements)
        shift += r.inserted - r.removed;
    const StitchReplacement& last = replacements.last();
    const qsizetype from = replacements.first().start;
    const qsizetype afterEnd = last.afterEnd();
    return StitchReplacement{from, afterEnd - shift - from, afterEnd - from};
}

QList<StitchReplacement> StitchReplacement::composed(const QList<StitchReplacement>& first,
                                                     const QList<StitchReplacement>& second)
{
    // Both lists as spans of the list between them: what `first` put there and what `second`
    // took from there. Spans that overlap or touch are one range of the result; the list
    // before is reached back through `first`'s shifts, the list after on through `second`'s.
    struct Span {
        qsizetype low = 0;
        qsizetype high = 0;
        qsizetype shift = 0; // inserted - removed
    };
    QList<Span> put, taken;
    put.reserve(first.size());
    taken.reserve(second.size());
    for (const StitchReplacement& r : first)
        put.append({r.start, r.start + r.inserted, r.inserted - r.removed});
    qsizetype shifted = 0;
    for (const StitchReplacement& r : second) {
        const qsizetype low = r.start - shifted;
        taken.append({low, low + r.removed, r.inserted - r.removed});
        shifted += r.inserted - r.removed;
    }
    QList<StitchReplacement> composed;
    qsizetype i = 0, j = 0;
    qsizetype backShift = 0, onShift = 0; // of the spans of earlier ranges
    while (i < put.size() || j < taken.size()) {
        const bool fromPut = j >= taken.size() || (i < put.size() && put[i].low <= taken[j].low);
        const qsizetype low = fromPut ? put[i].low : taken[j].low;
        qsizetype high = low;
        qsizetype back = 0, on = 0;
        for (bool grew = true; grew;) {
            grew = false;
            if (i < put.size() && put[i].low <= high) {
                high = std::max(high, put[i].high);
                back += put[i++].shift;
                grew = true;
            }
            if (j < taken.size() && taken[j].low <= high) {
                high = std::max(high, taken[j].high);
                on += taken[j++].shift;
                grew = true;
            }
        }
        const qsizetype beforeLow = low - backShift, afterLow = low + onShift;
        backShift += back;
        onShift += on;
        const qsizetype removed = high - backShift - beforeLow;
        const qsizetype inserted = high + onShift - afterLow;
        // A command put in and taken out again changes nothing.
        if (removed > 0 || inserted > 0)
            composed.append(StitchReplacement{afterLow, removed, inserted});
    }
    return composed;
}
