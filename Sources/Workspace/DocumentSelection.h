#pragma once
#include <QList>
#include <QUuid>
#include <optional>

class StitchDocument;

// Which open document a window shows.
namespace DocumentSelection {

// The window's own identifier when it has one, else the active one; the first open
// document with that identifier; when it is gone, the active document (or none).
StitchDocument* pick(const QList<StitchDocument*>& documents, const std::optional<QUuid>& localID,
                     const std::optional<QUuid>& activeID);

} // namespace DocumentSelection
