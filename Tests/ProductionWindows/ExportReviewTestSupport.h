#pragma once
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QTest>
#include <QUuid>
#include <memory>

#include "Document/StitchDocument.h"
#include "Engine/ExportPipeline.h"
#include "Production/ProductionCorrection.h"
#include "ProductionWindows/ExportReviewController.h"
#include "Support/Waiting.h"

namespace ExportReviewTestSupport {

inline StitchPoint S(double x, double y, std::int64_t block = 0) { return StitchPoint{x, y, StitchCommand::stitch, block}; }
inline StitchPoint E(double x, double y, std::int64_t block = 0) { return StitchPoint{x, y, StitchCommand::end, block}; }

inline MachineWarning finding(const char* id, MachineWarning::Severity severity)
{
    return MachineWarning{QString::fromLatin1(id), QStringLiteral("Title ") + QString::fromLatin1(id),
                          QStringLiteral("Message ") + QString::fromLatin1(id), severity};
}

// A document whose plan is the given needle commands, with nothing left generating.
inline std::unique_ptr<StitchDocument> rawDocument(const QList<StitchPoint>& plan, const QString& name = QStringLiteral("Cap"))
{
    auto doc = std::make_unique<StitchDocument>(QUuid::createUuid(), name, QList<EmbroideryShape>{});
    doc->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(plan); }, startingContent);
    doc->regenerate();
    return doc;
}

inline EmbroideryShape square(double x, double y, double size, const QString& name = QStringLiteral("Square"))
{
    EmbroideryShape s;
    s.name = name;
    s.polygonContours = {{{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}}};
    s.colorHex = QStringLiteral("#FF0000");
    return s;
}

// A document of editable outlines whose stitches have been generated.
inline std::unique_ptr<StitchDocument> outlineDocument()
{
    auto doc = std::make_unique<StitchDocument>(QUuid::createUuid(), QStringLiteral("Badge"),
                                                QList<EmbroideryShape>{square(0, 0, 20), square(30, 0, 10, QStringLiteral("Dot"))});
    doc->regenerate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !doc->isGenerating() && !doc->stitches().isEmpty(); }, TestWaiting::generousMS));
    return doc;
}

// A review whose findings the test chooses; its identifier is made of the inputs, so it
// changes exactly when the name, the plan length, the hoop or the width limit change.
// Reviews run on pool threads, hence the lock.
struct ScriptedReview {
    QMutex mutex;
    QList<MachineWarning> findings;
    std::int64_t stitchCount = 10;
    std::int64_t colorChangeCount = 0;
    std::optional<Bounds2D> sewnBounds = Bounds2D{0, 0, 25.4, 12.7};
    QStringList reviewedNames;
    // When set, the review of this name waits for a release.
    QString holdName;
    QSemaphore held;

    void setFindings(QList<MachineWarning> f)
    {
        QMutexLocker lock(&mutex);
        findings = std::move(f);
    }

    ExportAssessment review(const QString& name, const StitchList& stitches, const MachineSettings& settings,
                            const ExportPolicy& policy)
    {
        bool hold = false;
        {
            QMutexLocker lock(&mutex);
            hold = !holdName.isEmpty() && name == holdName;
        }
        if (hold)
            held.acquire();
        QMutexLocker lock(&mutex);
        reviewedNames.append(name);
        ExportAssessment a;
        a.findings = findings;
        a.encodedDST = QByteArray("dst");
        a.analysis.stitchCount = stitchCount;
        a.analysis.colorChangeCount = colorChangeCount;
        a.analysis.sewnBounds = sewnBounds;
        a.reviewID = name + QLatin1Char('|') + QString::number(stitches.size()) + QLatin1Char('|')
                     + QString::number(settings.hoopWidth) + QLatin1Char('|')
                     + QString::number(policy.maximumWidthMM.value_or(-1));
        return a;
    }
};

// An export that records what it is asked (the findings acknowledged, the review it is
// handed) and answers at once with the outcome the test sets.
struct RecordingExport {
    QList<QSet<QString>> requests;
    QStringList reviewIDs;
    ExportOutcome answer;

    ExportReviewController::Exporter exporter()
    {
        return [this](StitchDocument&, const ExportAssessment& reviewed, const QSet<QString>& ids, QObject*, ExportCompletion done) {
            requests.append(ids);
            reviewIDs.append(reviewed.reviewID);
            done(answer);
            return CancellationToken();
        };
    }
};

// The services of a review that `script` answers and whose export `exports` records.
inline ExportReviewController::Services scriptedServices(std::shared_ptr<ScriptedReview> script, RecordingExport& exports)
{
    ExportReviewController::Services services;
    services.review = [script = std::move(script)](const QString& n, const StitchList& p, const MachineSettings& m,
                                                   const ExportPolicy& e) { return script->review(n, p, m, e); };
    services.exporter = exports.exporter();
    return services;
}

} // namespace ExportReviewTestSupport
