/*
 * Holds the wording of the plan review and the rule for when a plan may be applied, as pure
 * functions of their arguments.
 */
#include "AIViews/AIPlanReviewText.h"

#include "Platform/Core/NumberFormat.h"

namespace AIPlanReviewText {

QString stepCount(qsizetype steps)
{
    return NumberFormat::counted(steps, QStringLiteral("step"), QStringLiteral("steps"));
}

QString applyTitle(bool locked)
{
    return locked ? QStringLiteral("Apply to copy, including locked regions") : QStringLiteral("Apply as new version");
}

// With canExport false the answer is false whether busy or not; busy only holds back a plan that
// could otherwise be applied.
bool canApply(bool canExport, bool busy) { return canExport && !busy; }

QString beforeTitle(bool hasAfterImage) { return hasAfterImage ? QStringLiteral("Before") : QStringLiteral("Current design"); }

QString afterTitle(bool pending) { return pending ? QStringLiteral("Proposed result") : QStringLiteral("Applied version"); }

QString lockedNotice() { return QStringLiteral("Includes locked regions in the new copy. Original layers stay intact."); }

} // namespace AIPlanReviewText
