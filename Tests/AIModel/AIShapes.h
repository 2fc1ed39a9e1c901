#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>

#include "Model/EmbroideryShape.h"
#include "Model/VantorError.h"
#include "Platform/Json/TextCodec.h"
#include "Platform/Core/UserFacingError.h"

// Small design fixtures shared by the AI model tests.
namespace AIShapes {

inline EmbroideryShape rect(const QString& name, double x, double y, double w, double h)
{
    EmbroideryShape s;
    s.name = name;
    s.polygonContours = {{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}};
    return s;
}

// A satin column over the rectangle, its rails the rectangle's left and right sides.
inline EmbroideryShape satinRect(const QString& name, double x, double y, double w, double h)
{
    EmbroideryShape s = rect(name, x, y, w, h);
    s.stitchType = StitchType::satin;
    SatinSection section;
    section.left = {{x, y}, {x, y + h}};
    section.right = {{x + w, y}, {x + w, y + h}};
    s.satinColumn = SatinColumn{{section}};
    return s;
}

// A square ring: the outer square with a square hole in the middle.
inline EmbroideryShape ring(const QString& name, double x, double y, double outer, double hole)
{
    EmbroideryShape s = rect(name, x, y, outer, outer);
    const double inset = (outer - hole) / 2.0;
    s.polygonContours.append(
        Contour{{x + inset, y + inset}, {x + inset, y + inset + hole}, {x + inset + hole, y + inset + hole}, {x + inset + hole, y + inset}});
    return s;
}

inline QString idText(const EmbroideryShape& s) { return TextCodec::uuidText(s.id); }

// The user-facing sentence of what `f` throws, or an empty text when it returns.
inline QString failure(const std::function<void()>& f)
{
    try {
        f();
        return QString();
    } catch (const UserFacingError& e) {
        return e.message();
    }
}

inline QList<QUuid> idsOf(const QList<EmbroideryShape>& shapes)
{
    QList<QUuid> ids;
    for (const EmbroideryShape& s : shapes)
        ids.append(s.id);
    return ids;
}

inline QStringList namesOf(const QList<EmbroideryShape>& shapes)
{
    QStringList names;
    for (const EmbroideryShape& s : shapes)
        names.append(s.name);
    return names;
}

} // namespace AIShapes
