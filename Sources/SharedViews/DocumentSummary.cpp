#include "SharedViews/DocumentSummary.h"

#include "Document/ContentMeasures.h"
#include "Document/StitchDocument.h"

DocumentSummary& DocumentSummary::of(const StitchDocument& document)
{
    auto* owner = const_cast<StitchDocument*>(&document);
    if (auto* summary = owner->findChild<DocumentSummary*>(QString(), Qt::FindDirectChildrenOnly))
        return *summary;
    return *new DocumentSummary(owner);
}

DocumentSummary::DocumentSummary(StitchDocument* document)
    : QObject(document)
    , m_document(document)
{
}

const QStringList& DocumentSummary::threadPalette() { return m_document->measures().threadPalette(); }

qsizetype DocumentSummary::stitchCount() { return m_document->measures().stitchCount(); }

qsizetype DocumentSummary::trimCount() { return m_document->measures().trimCount(); }

qsizetype DocumentSummary::colorCount() { return m_document->measures().colorCount(); }

Bounds2D DocumentSummary::bounds() { return m_document->measures().bounds(); }

qsizetype DocumentSummary::lastMeasuredShapes() const { return m_document->measures().lastMeasuredShapes(); }
