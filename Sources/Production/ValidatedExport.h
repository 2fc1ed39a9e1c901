#pragma once
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "Engine/ExportPipeline.h"
#include "Platform/Core/Cancellation.h"
#include "Production/FilePanel.h"

class StitchDocument;

// How an export flow ended: a written destination, a sentence for the store's error
// message, or neither (the user cancelled the panel or the work).
struct ExportOutcome {
    bool written = false;
    std::optional<QString> errorMessage;
    std::optional<QUrl> destination;
};
using ExportCompletion = std::function<void(const ExportOutcome&)>;

namespace ValidatedExport {

// The single-design export started by the export review sheet once the warnings are
// acknowledged. On the main thread it checks that generation has finished and takes the
// project bytes; the package is assembled in the background, then the panel asks for a
// destination ("Export production package", proposing the design name made a plain file
// name, with ".corvelloexport"), and the package is written in the background. The document is never
// changed. `done` runs on the main thread unless `context` is gone; cancelling the
// returned token ends the flow silently at its next step.
CancellationToken perform(StitchDocument& document, const QSet<QString>& acknowledgedWarningIDs,
                          std::shared_ptr<FilePanel> panel, QObject* context, ExportCompletion done);
// The same with the review of the document's current name, plan, machine settings and size
// limits already made (the sheet's own), so the plan is not reviewed a second time; the
// project bytes are still decoded and validated.
CancellationToken perform(StitchDocument& document, const ExportAssessment& reviewed,
                          const QSet<QString>& acknowledgedWarningIDs, std::shared_ptr<FilePanel> panel, QObject* context,
                          ExportCompletion done);

} // namespace ValidatedExport
