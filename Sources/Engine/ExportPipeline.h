#pragma once
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <concepts>
#include <optional>

#include "Engine/MachineAnalysis.h"
#include "Engine/MachineSettings.h"
#include "Model/Models.h"
#include "Model/StitchList.h"
#include "Engine/ExportPipelineFailure.h"
#include "Engine/ExportPolicy.h"

// The result of one export review: what production may rely on, measured from the DST as
// it will be written and decoded again.
struct ExportAssessment {
    MachineAnalysis::Result analysis;     // of the decoded DST; empty when no DST was produced
    QList<MachineWarning> findings;       // in the order the review produced them
    std::optional<QByteArray> encodedDST; // the payload that passed verification
    QList<StitchPoint> exportedStitches;  // decoded from encodedDST; empty without one
    QString reviewID;                     // SHA-256 hex of DST + settings + policy; empty without a DST

    QList<MachineWarning> errors() const;
    QList<MachineWarning> warnings() const; // informational findings are in neither list
    bool canExport() const;
    QSet<QString> requiredAcknowledgments() const;
};

namespace ExportPipeline {

// The one gate between a stitch plan and production. Checks the setup, the size limits,
// the command count and the command sequence, encodes and verifies the DST, analyses the
// decoded commands and checks them against the limits. Never throws: every failure is a
// finding. The one exception is cancellation: it polls the cancellation of the task it runs
// in between its steps and while it checks the sequence, and throws CancellationError, so
// a superseded review stops instead of running to its end. Pure, so equal inputs give
// equal assessments (identifier included) and it may run concurrently with itself.
ExportAssessment review(const QString& name, const QList<StitchPoint>& stitches, const MachineSettings& settings,
                        const ExportPolicy& policy);
// The same review of a plan held in chunks, without a copy of it: the review of a design's
// own plan then holds no more than the file and its decoded commands beside it. (A template
// only so that a braced list of commands still means a QList.)
template <std::same_as<StitchList> Plan>
ExportAssessment review(const QString& name, const Plan& stitches, const MachineSettings& settings, const ExportPolicy& policy);

// One size limit as the operator report prints it.
QString limitLabel(std::optional<double> limitMM);

} // namespace ExportPipeline
