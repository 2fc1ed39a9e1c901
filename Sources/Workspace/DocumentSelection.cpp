/*
 * Looks documents up by identifier in list order, without keeping state; the result is one of the
 * caller's own pointers or null.
 */
#include "Workspace/DocumentSelection.h"

#include "Document/StitchDocument.h"

namespace DocumentSelection {

static StitchDocument* find(const QList<StitchDocument*>& documents, const std::optional<QUuid>& id)
{
    if (!id)
        return nullptr;
    // Null entries are passed over.
    for (StitchDocument* document : documents)
        if (document && document->id() == *id)
            return document;
    return nullptr;
}

StitchDocument* pick(const QList<StitchDocument*>& documents, const std::optional<QUuid>& localID,
                     const std::optional<QUuid>& activeID)
{
    const std::optional<QUuid> wanted = localID ? localID : activeID;
    if (StitchDocument* document = find(documents, wanted))
        return document;
    // Matters only when a local identifier matched nothing; without one, this repeats the failed
    // search and returns null again.
    return find(documents, activeID);
}

} // namespace DocumentSelection
