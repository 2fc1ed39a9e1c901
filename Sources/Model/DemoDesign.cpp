/*
 * Builds a fixed sample design: a row of letters centred on x = 0 and a frame around the origin.
 * Glyph outlines are flattened to polylines, moved to the pen position and wrapped as satin
 * shapes. If no font is found the letters are left out and the frame alone is returned. Curves are
 * sampled here with a fixed number of steps, not to a tolerance.
 */
#include "DemoDesign.h"

#include <cmath>
#include <numbers>

#include "Platform/Text/FontEngine.h"
#include "Platform/Geometry/GeometryPath.h"

namespace DemoDesign {

namespace {

constexpr double letterGapMM = 4.0;
constexpr double baselineY = 6.0;
constexpr double fontSize = 16.0; // points read as millimetres: a 16 mm em square

EmbroideryShape demoShape(const QString& name, QList<Contour> contours, double angle)
{
    EmbroideryShape s;
    s.name = name;
    s.polygonContours = std::move(contours);
    s.colorHex = QStringLiteral("#A8A8A8");
    s.stitchType = StitchType::satin;
    s.spacing = 0.4;
    s.angle = angle;
    s.underlay = true;
    return s;
}

// The demo face: the design's font by name, else the bold desktop face, so the letters
// appear on any machine with a scalable font.
std::optional<Font> demoFont()
{
    if (std::optional<Font> font = FontEngine::fontNamed(QStringLiteral("HelveticaNeue-Bold"), fontSize))
        return font;
    return FontEngine::systemFont(fontSize, true);
}

} // namespace

QList<EmbroideryShape> shapes()
{
    QList<EmbroideryShape> result;
    const QString text = QStringLiteral("BREVANT");
    if (const std::optional<Font> font = demoFont()) {
        const QList<std::uint32_t> glyphs = font->glyphsForCharacters(text);
        QList<double> advances;
        double total = 0.0;
        for (std::uint32_t g : glyphs) {
            advances.append(font->advance(g));
            total += advances.last();
        }
        const qsizetype n = glyphs.size();
        // The advances are summed beforehand because the row starts half its width left of zero.
        // Three glyphs of advance 10 with two gaps of 4 are 38 wide, so the pen starts at -19.
        double pen = -(double(n - 1) * letterGapMM + total) / 2.0;
        for (qsizetype i = 0; i < n; ++i) {
            // A glyph without an outline adds no shape, but the pen still moves on and leaves its
            // space.
            if (const std::optional<GeometryPath> outline = font->glyphPath(glyphs[i])) {
                QList<Contour> contours = flatten(*outline);
                // Subtracting from the baseline flips the y axis: a glyph point at height 10 lands
                // at y = -4, and one on the baseline at 6.
                for (Contour& contour : contours)
                    for (Point2D& p : contour)
                        p = Point2D{p.x + pen, baselineY - p.y};
                result.append(demoShape(QString(text[i]), std::move(contours), 0.0));
            }
            pen += advances[i] + letterGapMM;
        }
    }
    // The inner outline is 1.8 smaller in both directions and its radius 0.9 smaller, so the
    // corner centres coincide and the two outlines stay 0.9 apart all round.
    result.append(demoShape(QStringLiteral("Silver frame"),
                            {roundedRectangle(106.0, 32.0, 5.0), roundedRectangle(104.2, 30.2, 4.1)}, 90.0));
    return result;
}

QList<Contour> flatten(const GeometryPath& path)
{
    QList<Contour> result;
    Contour current;
    // The end of the last element, which curves need as their start because an element carries
    // only its controls and its end.
    Point2D point;
    auto finish = [&] {
        // Fewer than three points enclose no area, so such contours are dropped.
        if (current.size() > 2)
            result.append(current);
    };
    for (const GeometryPath::Element& e : path.elements()) {
        switch (e.type) {
        case GeometryPath::ElementType::moveTo:
            finish();
            point = Point2D{e.points[0].x(), e.points[0].y()};
            current = Contour{point};
            break;
        case GeometryPath::ElementType::lineTo:
            point = Point2D{e.points[0].x(), e.points[0].y()};
            current.append(point);
            break;
        case GeometryPath::ElementType::quadTo: {
            const Point2D s = point;
            const Point2D c{e.points[0].x(), e.points[0].y()};
            const Point2D end{e.points[1].x(), e.points[1].y()};
            // Starts at 1 because the start point is already stored; step 10 gives t = 1 and thus
            // the end point. From (0,0) over (5,10) to (10,0), step 5 yields (5,5).
            for (int k = 1; k <= 10; ++k) {
                const double t = k / 10.0;
                const double u = 1.0 - t;
                current.append(Point2D{u * u * s.x + 2 * t * u * c.x + t * t * end.x,
                                       u * u * s.y + 2 * t * u * c.y + t * t * end.y});
            }
            point = end;
            break;
        }
        case GeometryPath::ElementType::cubicTo: {
            const Point2D s = point;
            const Point2D c1{e.points[0].x(), e.points[0].y()};
            const Point2D c2{e.points[1].x(), e.points[1].y()};
            const Point2D end{e.points[2].x(), e.points[2].y()};
            // Twelve steps in the same manner, with cubic weights.
            for (int k = 1; k <= 12; ++k) {
                const double t = k / 12.0;
                const double u = 1.0 - t;
                current.append(Point2D{u * u * u * s.x + 3 * t * u * u * c1.x + 3 * t * t * u * c2.x + t * t * t * end.x,
                                       u * u * u * s.y + 3 * t * u * u * c1.y + 3 * t * t * u * c2.y + t * t * t * end.y});
            }
            point = end;
            break;
        }
        case GeometryPath::ElementType::close:
            finish();
            // Without this reset, the finish of the next move or of the path's end would add the
            // closed contour a second time.
            current = Contour();
            break;
        }
    }
    finish();
    return result;
}

Contour roundedRectangle(double width, double height, double radius)
{
    const double w = width;
    const double h = height;
    const double r = radius;
    struct Arc { double cx, cy, startDegrees; };
    // Corner centres lie one radius inside the edges and are listed by increasing angle, so the
    // outline runs in one direction. For 106 by 32 with radius 5, the first arc turns around
    // (48,-11) from (48,-16) to (53,-11).
    const Arc arcs[4] = {{w / 2 - r, r - h / 2, -90.0},
                         {w / 2 - r, h / 2 - r, 0.0},
                         {r - w / 2, h / 2 - r, 90.0},
                         {r - w / 2, r - h / 2, 180.0}};
    Contour points;
    points.reserve(64);
    for (const Arc& arc : arcs) {
        // Sixteen points in steps of 6 degrees include both ends of the quarter circle. The
        // straight sides arise between the last point of one arc and the first of the next, and
        // the start point is not repeated at the end.
        for (int j = 0; j < 16; ++j) {
            const double theta = (arc.startDegrees + j * 90.0 / 15.0) * std::numbers::pi / 180.0;
            points.append(Point2D{arc.cx + r * std::cos(theta), arc.cy + r * std::sin(theta)});
        }
    }
    return points;
}

} // namespace DemoDesign
