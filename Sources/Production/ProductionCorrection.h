#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include "Engine/MachineAnalysis.h"
#include "Engine/MachineSettings.h"
#include "Model/EmbroideryShape.h"
#include "Model/Models.h"
#include "Engine/ExportPolicy.h"

class StitchDocument;

// Automatic production corrections tried on copies of a design: relaxing dense fills and
// centring and shrinking the design into the usable hoop, each accepted only when the
// regenerated plan passes the export review.
namespace ProductionCorrection {

struct Proposal {
    QList<EmbroideryShape> shapes;   // the corrected shapes; the input when nothing was accepted
    QList<StitchPoint> stitches;     // generated from `shapes` by the last accepted step
    MachineAnalysis::Result before;  // of the review of the input stitches
    MachineAnalysis::Result after;   // of the last accepted step; `before` when none
    QStringList notes;               // for the user, in the order the steps produced them
    bool changed = false;
    double scale = 1.0;              // proportional scale of an accepted fitting
    Point2D center;                  // the design point an accepted fitting moved to the hoop centre
};

// Never throws and never changes its inputs. `raw` says that the stitches are imported or
// edited needle commands, which are never re-digitised. Polls the cancellation of the task
// it runs in after each regeneration: a cancelled step counts as rejected.
Proposal propose(const QList<EmbroideryShape>& shapes, const QList<StitchPoint>& stitches, bool raw,
                 const MachineSettings& settings, const ExportPolicy& policy, bool fit);

} // namespace ProductionCorrection

// Replaces the document's shapes with the proposal's in one undoable step, moves the traced
// source image with a fitted design and lets the document regenerate. False, with nothing
// changed, when the proposal changed nothing, the document holds raw stitches or is
// generating. Main thread.
bool applyProductionCorrection(StitchDocument& document, const ProductionCorrection::Proposal& proposal);
