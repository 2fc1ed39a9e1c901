#pragma once
// A plan handed to a document as a generation's result hands it: the engine's part played by a
// test or benchmark that wants a given plan at once, without a background run.
#include "Document/StitchDocument.h"

struct GeneratedPlan {
    // The plan becomes the document's, a whole new value for its views.
    static void arrive(StitchDocument& document, StitchList plan) { document.setStitches(std::move(plan)); }
};
