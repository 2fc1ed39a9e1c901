#pragma once
#include <QObject>
#include <QStringList>

#include "Model/Models.h"

class StitchDocument;

// What several views show of one document: the thread palette, the stitch, trim and thread
// colour counts and the design's bounds. The document measures them once per content and
// follows an edit's change (see ContentMeasures); the summary is where the views ask. Lives with
// the document, on the main thread.
class DocumentSummary : public QObject {
    Q_OBJECT

public:
    // The summary of `document`, made on first use and kept until the document goes.
    static DocumentSummary& of(const StitchDocument& document);

    // As StitchDocument::threadPalette(), stitchCount(), trimCount() and colorCount().
    const QStringList& threadPalette();
    qsizetype stitchCount();
    qsizetype trimCount();
    qsizetype colorCount();
    // As StitchDocument::bounds().
    Bounds2D bounds();
    // Shapes measured by the last measure of the shapes' boxes (for tests and benchmarks).
    qsizetype lastMeasuredShapes() const;

private:
    explicit DocumentSummary(StitchDocument* document);

    const StitchDocument* m_document = nullptr;
};
