#pragma once
#include <QList>
#include <optional>

#include "App/AlertPresenter.h"

// Work a sheet holds that the user has not applied yet: typed, placed or recorded in the sheet
// and in no design, so neither a save nor recovery keeps it. The sheet's own Escape asks about
// it, and quitting asks every open sheet the same question, so the quit guard needs to know no
// kind of sheet.
class SheetWork {
public:
    // What the user's answer made of the work.
    enum class Outcome {
        kept,    // the sheet stays open with it: Cancel, or it cannot be applied as it is
        applied, // it went where it belongs (a design, or the sheet under this one) and the sheet closed
        dropped, // the user let it go and the sheet closed
    };

    // Leaves the list of open sheets.
    virtual ~SheetWork();

    // The question the sheet's Escape asks, whose buttons are its choices; none while nothing
    // would be lost.
    virtual std::optional<Alert> unappliedWork() const = 0;
    // Acts on the button chosen in that question, named by its label (empty when the question
    // was dismissed otherwise): the state of the sheet may have changed its choices meanwhile.
    virtual Outcome settle(const QString& choice) = 0;
    // The program ends and nobody can be asked: the work goes where recovery keeps it, as far as
    // it can be applied as it stands.
    virtual void keepForEnding() = 0;

    // The sheets on screen that can hold such work, the last shown first: a sheet shown over
    // another is settled before the one under it, which its answer may change. The one place
    // that presents sheets keeps the list.
    static QList<SheetWork*> shown();
    static void opened(SheetWork* sheet);
    static void closed(SheetWork* sheet);
};
