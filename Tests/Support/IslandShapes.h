#pragma once
// Fill shapes no travel rule was tuned for, the way a sample sewer picks them: seeded random
// outlines with holes (some close to the edge) at random row angles, pointed stars at several
// angles, an outline over the travel router's point limit with holes near its edge, and
// lettering of three scripts. Each comes with the number of islands it is sewn in.
#include <QList>
#include <QString>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>

#include "Engine/EmbroideryEngine.h"
#include "Generators/LetteringGeometry.h"
#include "Model/InsideTest.h"
#include "Model/Models.h"
#include "Support/SewnRowTravel.h"

namespace IslandShapes {

struct Case {
    std::string name;
    QString kind; // the kind of shape, for figures by kind
    EmbroideryShape shape;
};

// The islands a fill shape is sewn in: the even-odd regions of its placed outline.
inline qsizetype islandCount(const EmbroideryShape& shape)
{
    return EmbroideryEngine::fillComponents(EmbroideryEngine::normalizedFillContours(
                                                EmbroideryEngine::transformedContours(shape)))
        .size();
}

// The least distance between any point of `points` and the edges of `contour`.
inline double gapTo(const Contour& points, const Contour& contour)
{
    double least = INFINITY;
    for (const Point2D& p : points)
        for (qsizetype j = 0; j < contour.size(); ++j)
            least = std::min(least, InsideTest::distanceToSegment(p, contour[j], contour[(j + 1) % contour.size()]));
    return least;
}

// A closed outline whose radius wobbles round the centre: `lobes` gentle harmonics.
inline Contour blob(std::mt19937& random, double cx, double cy, double radius, int points, double wobble)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double amplitude[5], phase[5];
    for (int k = 0; k < 5; ++k) {
        amplitude[k] = wobble * unit(random) / double(k + 1);
        phase[k] = 2.0 * std::numbers::pi * unit(random);
    }
    Contour c;
    for (int i = 0; i < points; ++i) {
        const double a = 2.0 * std::numbers::pi * i / points;
        double r = 1.0;
        for (int k = 0; k < 5; ++k)
            r += amplitude[k] * std::sin(double(k + 2) * a + phase[k]);
        c.append(Point2D{cx + radius * r * std::cos(a), cy + radius * r * std::sin(a)});
    }
    return c;
}

// An outline 30–90 mm across with 0–3 holes, some of them 0.6–1.5 mm from its edge.
inline QList<Contour> randomOutline(unsigned seed, double* holeGap = nullptr)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double across = 30.0 + 60.0 * unit(random);
    const Contour outer = blob(random, 0, 0, across / 2.0, 120 + int(unit(random) * 180), 0.6);
    QList<Contour> outline{outer};
    const int holes = int(unit(random) * 4.0);
    double nearest = INFINITY;
    for (int h = 0; h < holes; ++h) {
        for (int attempt = 0; attempt < 60; ++attempt) {
            const double r = std::clamp(across * (0.04 + 0.08 * unit(random)), 2.0, 9.0);
            const double a = 2.0 * std::numbers::pi * unit(random);
            const bool nearEdge = unit(random) < 0.6;
            const double wanted = nearEdge ? 0.6 + 0.9 * unit(random) : 3.0 + 6.0 * unit(random);
            double distance = across * 0.2 * unit(random);
            Contour hole;
            // Move the hole along its ray until its gap to the edge is the one wanted.
            for (int step = 0; step < 8; ++step) {
                std::mt19937 shape(seed * 31 + unsigned(h * 97 + attempt));
                hole = blob(shape, distance * std::cos(a), distance * std::sin(a), r, 48, 0.15);
                bool inside = true;
                for (const Point2D& p : hole)
                    inside = inside && InsideTest::pointInside(p, {outer});
                const double gap = gapTo(hole, outer);
                if (!inside) {
                    distance *= 0.7;
                    continue;
                }
                if (std::abs(gap - wanted) < 0.05)
                    break;
                distance += gap - wanted;
            }
            bool fits = true;
            for (const Point2D& p : hole)
                fits = fits && InsideTest::pointInside(p, {outer});
            const double gap = fits ? gapTo(hole, outer) : 0.0;
            fits = fits && gap >= 0.55;
            for (qsizetype o = 1; fits && o < outline.size(); ++o)
                fits = gapTo(hole, outline[o]) >= 1.5 && !InsideTest::pointInside(hole[0], {outline[o]})
                    && !InsideTest::pointInside(outline[o][0], {hole});
            if (fits) {
                outline.append(hole);
                nearest = std::min(nearest, gap);
                break;
            }
        }
    }
    if (holeGap)
        *holeGap = nearest;
    return outline;
}

// A pointed star `across` mm from tip to tip, one tip up.
inline QList<Contour> pointedStar(int tips, double across, double innerShare)
{
    Contour c;
    const double outer = across / 2.0, inner = outer * innerShare;
    for (int i = 0; i < 2 * tips; ++i) {
        const double a = (-90.0 + 180.0 / tips * i) * std::numbers::pi / 180.0;
        const double r = i % 2 ? inner : outer;
        c.append(Point2D{r * std::cos(a), r * std::sin(a)});
    }
    return {c};
}

// An 80 × 50 mm outline of 2,900 points, like a traced one, with two holes of 50 points each
// 0.8 and 1 mm from its edge: 3,000 points in all.
inline QList<Contour> denseOutlineWithHoles()
{
    Contour outer;
    const int points = 2900;
    for (int i = 0; i < points; ++i) {
        const double a = 2.0 * std::numbers::pi * i / points;
        const double wobble = 1.0 + 0.03 * std::sin(11 * a) + 0.01 * std::sin(37 * a);
        const double c = std::cos(a), s = std::sin(a);
        // A superellipse: a rounded rectangle.
        const double x = 40.0 * std::copysign(std::pow(std::abs(c), 0.5), c);
        const double y = 25.0 * std::copysign(std::pow(std::abs(s), 0.5), s);
        outer.append(Point2D{x * wobble, y * wobble});
    }
    QList<Contour> outline{outer};
    const double gaps[2] = {0.8, 1.0};
    const double towards[2] = {200.0, 340.0}; // degrees, y down: lower left and lower right
    for (int h = 0; h < 2; ++h) {
        const double a = towards[h] * std::numbers::pi / 180.0;
        double distance = 10.0;
        Contour hole;
        for (int step = 0; step < 12; ++step) {
            hole = SewnRowTravel::circle(5.0, distance * std::cos(a), distance * std::sin(a), 50);
            const double gap = gapTo(hole, outer);
            if (std::abs(gap - gaps[h]) < 0.02)
                break;
            distance += gap - gaps[h];
        }
        outline.append(hole);
    }
    return outline;
}

// The glyph shapes of `text` in the font, `heightMM` tall, as fills.
inline QList<EmbroideryShape> glyphs(const QString& text, const QString& font, double heightMM)
{
    LetteringOptions o;
    o.text = text;
    o.fontName = font;
    o.heightMM = heightMM;
    o.trackingMM = 2.0;
    o.stitchType = StitchType::fill;
    return LetteringGeometry::shapes(o, 1);
}

// A fill with the judged settings (rows 0.4 mm apart, stitches of at most 4 mm, no ties, no
// underlay), or with the default settings.
inline EmbroideryShape judged(EmbroideryShape s, double angleDegrees, bool defaults)
{
    s.stitchType = StitchType::fill;
    s.angle = angleDegrees;
    s.spacing = 0.4;
    if (defaults) {
        s.underlay = true;
        s.stitchSettings.reset();
    } else {
        s.underlay = false;
        StitchSettings settings;
        settings.maxStitchLength = 4.0;
        settings.tieInOut = false;
        s.stitchSettings = settings;
    }
    return s;
}

inline EmbroideryShape outlineShape(QList<Contour> contours)
{
    EmbroideryShape s;
    s.name = "Fill";
    s.colorHex = "#2255AA";
    s.polygonContours = std::move(contours);
    return s;
}

// The table: 30 random outlines, the 5-point star at six angles, a 9-point star at two, the
// 3,000-point outline at two and glyphs of Latin, Arabic and CJK lettering at two.
inline QList<Case> table(bool defaults)
{
    QList<Case> cases;
    std::mt19937 angles(106);
    std::uniform_real_distribution<double> angle(0.0, 180.0);
    for (unsigned seed = 1; seed <= 30; ++seed) {
        const double a = std::round(angle(angles) * 10.0) / 10.0;
        cases.append({"random outline " + std::to_string(seed) + " at " + std::to_string(a), "random outline",
                      judged(outlineShape(randomOutline(seed)), a, defaults)});
    }
    for (double a : {0.0, 30.0, 45.0, 60.0, 90.0, 135.0})
        cases.append({"5-point star at " + std::to_string(a), "5-point star",
                      judged(outlineShape(SewnRowTravel::star(80)), a, defaults)});
    for (double a : {0.0, 45.0})
        cases.append({"9-point star at " + std::to_string(a), "9-point star",
                      judged(outlineShape(pointedStar(9, 80, 0.55)), a, defaults)});
    for (double a : {0.0, 30.0})
        cases.append({"3,000-point outline at " + std::to_string(a), "3,000-point outline",
                      judged(outlineShape(denseOutlineWithHoles()), a, defaults)});
    struct Lettering {
        const char* kind;
        QString text;
        QString font;
    };
    const Lettering lettering[] = {
        {"Latin glyph", QStringLiteral("Rg&8"), QStringLiteral("NotoSans-Bold")},
        {"Arabic glyph", QStringLiteral("\u0645\u0631\u062D\u0628\u0627"), QStringLiteral("NotoNaskhArabic-Bold")},
        {"CJK glyph", QStringLiteral("\u66F8\u9F8D"), QStringLiteral("WenQuanYiMicroHei")},
    };
    for (const Lettering& l : lettering)
        for (double a : {0.0, 45.0}) {
            int index = 0;
            for (const EmbroideryShape& g : glyphs(l.text, l.font, 40.0))
                cases.append({std::string(l.kind) + " " + std::to_string(index++) + " at " + std::to_string(a), l.kind,
                              judged(g, a, defaults)});
        }
    return cases;
}

} // namespace IslandShapes
