#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>

#include "Model/StitchSettings.h"
#include "Platform/Core/AppTheme.h"
#include "Platform/Json/JsonReader.h"
#include "Platform/Json/JsonWriter.h"

// A point in design space, millimetres; origin at the hoop centre, y grows downward.
struct Point2D {
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(const Point2D& a, const Point2D& b) { return a.x == b.x && a.y == b.y; }
    friend bool operator!=(const Point2D& a, const Point2D& b) { return !(a == b); }

    void writeJson(JsonWriter& w) const;
    static Point2D fromJson(const JsonValue& v);
};
size_t qHash(const Point2D& p, size_t seed = 0) noexcept;

using Contour = QList<Point2D>;

// An axis-aligned rectangle in design space. Nothing forces min <= max.
struct Bounds2D {
    double minX = -50.0;
    double minY = -15.0;
    double maxX = 50.0;
    double maxY = 15.0;

    static Bounds2D defaultBounds() { return Bounds2D{}; }
    static Bounds2D enclosing(const QList<Point2D>& points);
    static Bounds2D enclosingBounds(const QList<Bounds2D>& rects);

    double width() const { return maxX - minX; }
    double height() const { return maxY - minY; }
    Point2D center() const { return Point2D{(minX + maxX) / 2.0, (minY + maxY) / 2.0}; }
    friend bool operator==(const Bounds2D& a, const Bounds2D& b) = default;

    void writeJson(JsonWriter& w) const;
    static Bounds2D fromJson(const JsonValue& v);
};

// The box around points taken one at a time: none before the first point, which gives every
// side; each later point widens it with std::min and std::max.
class PointBounds {
public:
    void include(const Point2D& p)
    {
        if (!m_box) {
            m_box = Bounds2D{p.x, p.y, p.x, p.y};
            return;
        }
        m_box->minX = std::min(m_box->minX, p.x);
        m_box->minY = std::min(m_box->minY, p.y);
        m_box->maxX = std::max(m_box->maxX, p.x);
        m_box->maxY = std::max(m_box->maxY, p.y);
    }
    const std::optional<Bounds2D>& box() const { return m_box; }

private:
    std::optional<Bounds2D> m_box;
};

enum class StitchCommand : std::uint8_t { stitch, jump, trim, color, end };
QString rawValue(StitchCommand c);
std::optional<StitchCommand> stitchCommandFromRaw(const QString& raw);

// One needle command of a stitch plan.
struct StitchPoint {
    double x = 0.0;
    double y = 0.0;
    StitchCommand command = StitchCommand::stitch;
    std::int64_t colorIndex = 0;

    friend bool operator==(const StitchPoint& a, const StitchPoint& b) = default;
    void writeJson(JsonWriter& w) const;
    static StitchPoint fromJson(const JsonValue& v);
};

// The box of the plain needle stitches among the commands (points that are not finite numbers
// are skipped); nothing when there are none.
std::optional<Bounds2D> needleBounds(const QList<StitchPoint>& commands);

enum class StitchType : std::uint8_t { fill, satin, running };
QString rawValue(StitchType t);
std::optional<StitchType> stitchTypeFromRaw(const QString& raw);
const QList<StitchType>& allStitchTypes();

// Image-tracing options kept with a design.
struct DigitizationOptions {
    double widthMM = 101.6;
    double threshold = 0.45;
    std::int64_t colorCount = 1;
    bool ignoreBackground = true;
    std::optional<DigitizationDetail> detail;

    friend bool operator==(const DigitizationOptions& a, const DigitizationOptions& b) = default;
    void writeJson(JsonWriter& w) const;
    static DigitizationOptions fromJson(const JsonValue& v);
};

enum class EditorTool : std::uint8_t { select, nodes, pan, rectangle, ellipse, pen, measure };
QString rawValue(EditorTool t);
std::optional<EditorTool> editorToolFromRaw(const QString& raw);
const QList<EditorTool>& allEditorTools();

enum class CanvasMode : std::uint8_t { thread, stitches, artwork };
QString rawValue(CanvasMode m);
std::optional<CanvasMode> canvasModeFromRaw(const QString& raw);
const QList<CanvasMode>& allCanvasModes();

class StitchList;

// JSON helpers for lists of records.
namespace ModelJson {
void writePoints(JsonWriter& w, const QList<Point2D>& points);
QList<Point2D> readPoints(const JsonValue& v);
void writeStitches(JsonWriter& w, const QList<StitchPoint>& stitches);
QList<StitchPoint> readStitches(const JsonValue& v);
// The same text as writeStitches of a plain list of the same commands.
void writeStitches(JsonWriter& w, const StitchList& stitches);
// What readStitches reads, gathered straight into chunks (no plain list in between).
StitchList readStitchList(const JsonValue& v);
} // namespace ModelJson
