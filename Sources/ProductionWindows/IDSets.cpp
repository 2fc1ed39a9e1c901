/*
 * Compares membership before touching the set, so a repeated request returns false.
 */
#include "ProductionWindows/IDSets.h"

namespace IDSets {

bool setMember(QSet<QUuid>& ids, const QUuid& id, bool member)
{
    if (member == ids.contains(id))
        return false;
    if (member)
        ids.insert(id);
    else
        ids.remove(id);
    return true;
}

} // namespace IDSets
