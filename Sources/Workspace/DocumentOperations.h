#pragma once
#include "Document/StitchDocument.h"

// The document editing operations the menus and bars call. Some arrive with the document
// editing layer after the window; until a build has one, its controls stay disabled or
// hidden instead of doing nothing when clicked.
namespace DocumentOperations {

enum class Operation { duplicateSelection, deleteSelection, centerDesign };

template <typename D = StitchDocument>
constexpr bool available(Operation op)
{
    switch (op) {
    case Operation::duplicateSelection: return requires(D& d) { d.duplicateSelection(); };
    case Operation::deleteSelection: return requires(D& d) { d.deleteSelection(); };
    case Operation::centerDesign: return requires(D& d) { d.centerDesign(); };
    }
    return false;
}

template <typename D = StitchDocument>
void run(Operation op, D& d)
{
    switch (op) {
    case Operation::duplicateSelection:
        if constexpr (requires { d.duplicateSelection(); })
            d.duplicateSelection();
        break;
    case Operation::deleteSelection:
        if constexpr (requires { d.deleteSelection(); })
            d.deleteSelection();
        break;
    case Operation::centerDesign:
        if constexpr (requires { d.centerDesign(); })
            d.centerDesign();
        break;
    }
}

} // namespace DocumentOperations
