#pragma once
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include "Model/Models.h"
#include "Platform/Core/RandomIdentifier.h"
#include "Platform/Core/UserFacingError.h"

enum class BezierNodeMode : std::uint8_t { corner, smooth, symmetric };
QString rawValue(BezierNodeMode m);
std::optional<BezierNodeMode> bezierNodeModeFromRaw(const QString& raw);

// One anchor of a closed cubic contour; handles are absolute positions.
struct BezierNode {
    QUuid id = RandomIdentifier::make();
    Point2D anchor;
    Point2D incoming;
    Point2D outgoing;
    BezierNodeMode mode = BezierNodeMode::corner;

    friend bool operator==(const BezierNode& a, const BezierNode& b)
    {
        return a.id == b.id && a.anchor == b.anchor && a.incoming == b.incoming && a.outgoing == b.outgoing
            && a.mode == b.mode;
    }
    void writeJson(JsonWriter& w) const;
    static BezierNode fromJson(const JsonValue& v);
};

// A closed contour: segment i runs from nodes[i] to nodes[(i + 1) % n].
struct BezierContour {
    QUuid id = RandomIdentifier::make();
    QList<BezierNode> nodes;

    friend bool operator==(const BezierContour& a, const BezierContour& b) { return a.id == b.id && a.nodes == b.nodes; }
    void writeJson(JsonWriter& w) const;
    static BezierContour fromJson(const JsonValue& v);
};

// The error that outline checks and curve flattening throw; its text is shown to the user.
class GeometryError : public UserFacingError {
public:
    enum class Kind { invalid, tooComplex };
    static GeometryError invalid(QString message) { return GeometryError(Kind::invalid, std::move(message)); }
    static GeometryError tooComplex()
    {
        return GeometryError(Kind::tooComplex,
                             QStringLiteral("The curves exceed the stitch geometry budget. Simplify the curves or divide "
                                            "the design into smaller objects."));
    }
    Kind kind() const { return m_kind; }

private:
    GeometryError(Kind kind, QString message) : UserFacingError(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};
