#pragma once
// A design whose stitches are given: no outlines, and a generator that gives the same plan.
#include <memory>

#include "Document/StitchDocument.h"
#include "Support/GeneratedPlan.h"

// The design with `plan` as its current, generated plan; generating it again changes nothing.
inline std::unique_ptr<StitchDocument> plannedDocument(const QList<StitchPoint>& plan)
{
    auto doc = std::make_unique<StitchDocument>(QUuid::createUuid(), QStringLiteral("Design"), QList<EmbroideryShape>{});
    doc->setGenerator([plan](const QList<EmbroideryShape>&) { return plan; });
    GeneratedPlan::arrive(*doc, plan);
    doc->setIsGenerating(false);
    return doc;
}
