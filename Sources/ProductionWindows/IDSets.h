#pragma once
#include <QSet>
#include <QUuid>

// The sets of designs a batch sheet has ticked or opened.
namespace IDSets {

// Puts `id` in `ids` or takes it out; says whether the set changed.
bool setMember(QSet<QUuid>& ids, const QUuid& id, bool member);

} // namespace IDSets
