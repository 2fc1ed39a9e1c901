/*
 * Turns the stored layout name into the panels to show and lists the choices with their labels.
 * Names are matched exactly, so "canvas" in lower case counts as unknown.
 */
#include "SharedViews/EditorLayout.h"

namespace EditorLayout {

Columns columns(const QString& storedValue)
{
    return Columns{storedValue == QLatin1String("Digitizing"), storedValue != QLatin1String("Canvas")};
}

const QList<Option>& options()
{
    static const QList<Option> all{
        {QStringLiteral("Digitizing"), QStringLiteral("Digitizing")},
        {QStringLiteral("Production"), QStringLiteral("Production")},
        {QStringLiteral("Canvas"), QStringLiteral("Canvas focus")},
    };
    return all;
}

} // namespace EditorLayout
