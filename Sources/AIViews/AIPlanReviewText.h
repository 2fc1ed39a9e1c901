#pragma once
#include <QString>

// The words and rules of a pending plan's review and of the preview strip.
namespace AIPlanReviewText {

// "1 step", otherwise "<n> steps" (also for none).
QString stepCount(qsizetype steps);
// The apply button's title for a plan that does or does not edit locked objects.
QString applyTitle(bool locked);
// "Apply" may be pressed only for a plan that passed the export checks, while nothing runs.
bool canApply(bool canExport, bool busy);
// The first preview card: "Before" once there is a second picture, else "Current design".
QString beforeTitle(bool hasAfterImage);
// The second card: "Proposed result" while a plan is pending, else "Applied version".
QString afterTitle(bool pending);

QString lockedNotice();

} // namespace AIPlanReviewText
