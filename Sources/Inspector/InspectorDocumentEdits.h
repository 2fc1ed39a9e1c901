#pragma once
#include <QString>
#include <optional>

#include "Document/StitchDocument.h"

// The document's resizing and duplication operations as the inspector calls them. They
// arrive with the document's layout operations; until a build has them, a request is
// refused with a message instead of doing nothing.
namespace InspectorDocumentEdits {

inline QString unavailableMessage()
{
    return QStringLiteral("Resizing is not available in this build.");
}

template <typename D = StitchDocument>
std::optional<QString> resize(D& d, std::optional<double> width, std::optional<double> height, bool keepAspect)
{
    if constexpr (requires { d.resize(width, height, keepAspect); })
        return d.resize(width, height, keepAspect);
    else
        return unavailableMessage();
}

template <typename D = StitchDocument>
std::optional<QString> resizeSelected(D& d, std::optional<double> width, std::optional<double> height, bool keepAspect)
{
    if constexpr (requires { d.resizeSelected(width, height, keepAspect); })
        return d.resizeSelected(width, height, keepAspect);
    else
        return unavailableMessage();
}

template <typename D = StitchDocument>
constexpr bool canResize()
{
    return requires(D& d) { d.resize(std::nullopt, std::nullopt, true); };
}

template <typename D = StitchDocument>
constexpr bool canDuplicate()
{
    return requires(D& d) { d.duplicateSelection(); };
}

template <typename D = StitchDocument>
void duplicateSelection(D& d)
{
    if constexpr (requires { d.duplicateSelection(); })
        d.duplicateSelection();
}

} // namespace InspectorDocumentEdits
