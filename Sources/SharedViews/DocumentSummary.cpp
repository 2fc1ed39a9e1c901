#include "SharedViews/DocumentSummary.h"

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

const QStringList& DocumentSummary::threadPalette()
{
    // The palette of an imported plan follows its commands' colour indices and the stored
    // colours; otherwise it follows the shapes alone.
    const bool raw = m_document->rawStitches().has_value();
    const bool same = m_paletteBuilt && m_paletteRaw == raw
        && (raw ? m_paletteStitches.isSharedWith(m_document->stitches()) && m_paletteRawColors == m_document->rawThreadColors()
                : m_paletteShapes.isSharedWith(m_document->shapes()));
    if (!same) {
        m_palette = m_document->threadPalette();
        m_paletteRaw = raw;
        m_paletteShapes = raw ? QList<EmbroideryShape>() : m_document->shapes();
        m_paletteStitches = raw ? m_document->stitches() : QList<StitchPoint>();
        m_paletteRawColors = raw ? m_document->rawThreadColors() : QStringList();
        m_paletteBuilt = true;
    }
    return m_palette;
}

void DocumentSummary::countCommands()
{
    const QList<StitchPoint>& stitches = m_document->stitches();
    if (m_commandsCounted && m_countedStitches.isSharedWith(stitches))
        return;
    qsizetype sewn = 0;
    qsizetype trims = 0;
    for (const StitchPoint& p : stitches) {
        sewn += p.command == StitchCommand::stitch;
        trims += p.command == StitchCommand::trim;
    }
    m_stitchCount = sewn;
    m_trimCount = trims;
    m_countedStitches = stitches;
    m_commandsCounted = true;
}

qsizetype DocumentSummary::stitchCount()
{
    countCommands();
    return m_stitchCount;
}

qsizetype DocumentSummary::trimCount()
{
    countCommands();
    return m_trimCount;
}

qsizetype DocumentSummary::colorCount()
{
    if (!m_colorsCounted || !m_colorShapes.isSharedWith(m_document->shapes())) {
        m_colorCount = m_document->colorCount();
        m_colorShapes = m_document->shapes();
        m_colorsCounted = true;
    }
    return m_colorCount;
}
