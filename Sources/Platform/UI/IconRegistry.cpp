/*
 * Turns symbol names into icons that are drawn by code at whatever size is asked for. A table maps
 * each name to a function that draws in a 24 by 24 box; an icon engine looks its name up there,
 * picks a colour, draws into a transparent image and keeps that image for the next repaint. A name
 * without a drawing still gives an icon, a tile with its first letter. Icons made without a colour
 * follow the application palette and are shared by name, while coloured ones are kept under a key
 * of name and colour.
 */
#include "Platform/UI/IconRegistry.h"

#include "Platform/UI/KeptIcons.h"

#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QtMath>
#include <functional>
#include <optional>
#include <utility>

namespace {

// Drawings work in a 24 × 24 box.
using Drawing = std::function<void(QPainter&, const QColor&)>;

// The round cap matters beyond looks: drawPoint() with this pen leaves a round dot as wide as the
// pen, which the exclamation marks and list bullets are made of.
QPen linePen(const QColor& c, double width = 1.8)
{
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Draws two strokes back from the tip. The angle is the heading on screen, where y grows
// downwards: 0 points right, 90 down, 180 left and -90 up. With heading 0 and size 4.5, back is
// (-4.5, 0) and side is (0, 3.6), so the strokes end 4.5 behind the tip and 3.6 to either side.
void arrowHead(QPainter& p, QPointF tip, double angleDegrees, double size = 4.5)
{
    const double a = qDegreesToRadians(angleDegrees);
    const QPointF back(-std::cos(a) * size, -std::sin(a) * size);
    const QPointF side(-std::sin(a) * size * 0.8, std::cos(a) * size * 0.8);
    p.drawLine(tip, tip + back + side);
    p.drawLine(tip, tip + back - side);
}

// The heading comes from the screen coordinates themselves, so it already fits arrowHead(): a line
// from (12, 19) up to (12, 5) gives atan2(-14, 0), which is -90 degrees.
void arrowLine(QPainter& p, QPointF from, QPointF to)
{
    p.drawLine(from, to);
    arrowHead(p, to, qRadiansToDegrees(std::atan2(to.y() - from.y(), to.x() - from.x())));
}

// Draws an arc with an arrow head at its far end. Angles follow Qt's arcs: 0 is at three o'clock,
// a positive span runs counter-clockwise, and drawArc() counts in sixteenths of a degree.
void circularArrow(QPainter& p, QRectF r, double startDeg, double spanDeg)
{
    p.drawArc(r, int(startDeg * 16), int(spanDeg * 16));
    const double end = qDegreesToRadians(startDeg + spanDeg);
    const QPointF c = r.center();
    // Arc angles count upwards while screen y grows downwards, so the sine is subtracted. A start
    // of 30 with a span of 280 ends at 310 degrees; in a circle of radius 7 around (12, 12) the
    // tip is near (16.5, 17.4).
    const QPointF tip(c.x() + r.width() / 2 * std::cos(end), c.y() - r.height() / 2 * std::sin(end));
    // The tangent of a counter-clockwise arc (Qt's positive span) in screen coordinates.
    const double dir = spanDeg > 0 ? -90.0 : 90.0;
    // Negating the end angle turns it into a screen heading, and dir adds the quarter turn along
    // the arc. For the end at 310 degrees this gives -310 - 90 = -400, the same as -40: up and to
    // the right, as a counter-clockwise arc moves there.
    arrowHead(p, tip, -qRadiansToDegrees(end) + dir, 4.0);
}

// Replaces the painter's pen, so whatever is stroked afterwards uses this one. With top (12, 9)
// and length 5 the bar ends at y 14 and the dot sits at 17.2. The colour is a parameter because
// the filled triangle erases the mark instead of painting it.
void exclamation(QPainter& p, const QColor& c, QPointF top, double length)
{
    p.setPen(linePen(c, 2.0));
    p.drawLine(top, top + QPointF(0, length));
    p.drawPoint(top + QPointF(0, length + 3.2));
}

// A four-pointed star: each curve joins two neighbouring points with the centre as its control
// point, which pulls the sides inwards. It is filled with the colour of the current pen, so the
// caller must set the pen first even though nothing is stroked.
void star(QPainter& p, QPointF c, double r)
{
    QPainterPath s;
    s.moveTo(c + QPointF(0, -r));
    s.quadTo(c, c + QPointF(r, 0));
    s.quadTo(c, c + QPointF(0, r));
    s.quadTo(c, c + QPointF(-r, 0));
    s.quadTo(c, c + QPointF(0, -r));
    p.fillPath(s, p.pen().color());
}

// The outline stays open at the top between x 7 and 17, which leaves room for the arrow that the
// callers draw along x 12.
void tray(QPainter& p)
{
    QPainterPath t;
    t.moveTo(7, 10);
    t.lineTo(4.5, 10);
    t.lineTo(4.5, 20.5);
    t.lineTo(19.5, 20.5);
    t.lineTo(19.5, 10);
    t.lineTo(17, 10);
    p.drawPath(t);
}

// Eight teeth, 45 degrees apart, run from the rim outwards by 2.5, around a hub of radius r / 2.5.
// With r 5.5 the teeth end 8 from the centre and the hub has radius 2.2.
void gear(QPainter& p, QPointF c, double r)
{
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * r, c + QPointF(std::cos(a), std::sin(a)) * (r + 2.5));
    }
    p.drawEllipse(c, r, r);
    p.drawEllipse(c, r / 2.5, r / 2.5);
}

// Gives `name` the drawing of `existing`. The drawing is copied before the insertion: a
// reference into the table (`d[name] = d[existing]`) dangles once inserting the new key
// grows the table.
void alias(QHash<QString, Drawing>& d, const char* name, const char* existing)
{
    // The source has to be in the table already, so an alias must stand after the entry it names.
    // For an unknown name value() gives an empty function, which the assertion stops in debug
    // builds; once stored, it would throw when called.
    const Drawing drawing = d.value(QString::fromLatin1(existing));
    Q_ASSERT(drawing);
    d.insert(QString::fromLatin1(name), drawing);
}

// The table is built on the first call and never changes afterwards, so the reference stays valid
// and lookups need no lock. The drawings are handed a painter already scaled to the 24 box. They
// may leave pen, brush and composition mode changed, because draw() is given a painter made for
// that one picture.
const QHash<QString, Drawing>& drawings()
{
    static const QHash<QString, Drawing> table = [] {
        QHash<QString, Drawing> d;
        // An entry that strokes sets its own pen, because the painter arrives with Qt's default
        // one. The default brush is empty, so shapes stay outlines unless an entry sets a brush.
        d["plus"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 2)); p.drawLine(QPointF(12, 5), QPointF(12, 19)); p.drawLine(QPointF(5, 12), QPointF(19, 12)); };
        d["minus"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 2)); p.drawLine(QPointF(5, 12), QPointF(19, 12)); };
        d["xmark"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 2)); p.drawLine(QPointF(6.5, 6.5), QPointF(17.5, 17.5)); p.drawLine(QPointF(17.5, 6.5), QPointF(6.5, 17.5)); };
        d["checkmark"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 2.2)); p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 6.5)})); };
        d["circle"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c)); p.drawEllipse(QPointF(12, 12), 8, 8); };
        d["rectangle"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c)); p.drawRoundedRect(QRectF(3.5, 6.5, 17, 11), 2, 2); };
        d["square.fill"] = [](QPainter& p, const QColor& c) { p.setPen(Qt::NoPen); p.setBrush(c); p.drawRoundedRect(QRectF(5, 5, 14, 14), 2.5, 2.5); };
        // Dash lengths count in pen widths: 2 at width 1.6 is 3.2 units on and 3.2 off. The round
        // caps add 0.8 to both ends of a dash, so 4.8 shows as line and 1.6 as gap.
        d["rectangle.dashed"] = [](QPainter& p, const QColor& c) { QPen pen = linePen(c, 1.6); pen.setDashPattern({2, 2}); p.setPen(pen); p.drawRoundedRect(QRectF(3.5, 6.5, 17, 11), 2, 2); };
        d["circle.lefthalf.filled"] = [](QPainter& p, const QColor& c) {
            p.setPen(linePen(c)); p.drawEllipse(QPointF(12, 12), 8, 8);
            // The arc starts at the top (90 degrees) and runs 180 degrees counter-clockwise, down
            // the left side; closing the path adds the vertical diameter.
            QPainterPath half; half.moveTo(12, 4); half.arcTo(QRectF(4, 4, 16, 16), 90, 180); half.closeSubpath(); p.fillPath(half, c); };
        // Subtracting the second circle before stroking leaves a single crescent outline, open to
        // the upper right. Drawing both circles would show the hidden parts of each.
        d["moon"] = [](QPainter& p, const QColor& c) {
            QPainterPath outer; outer.addEllipse(QPointF(12, 12), 8, 8);
            QPainterPath bite; bite.addEllipse(QPointF(16.5, 8.5), 7, 7);
            p.setPen(linePen(c)); p.setBrush(Qt::NoBrush); p.drawPath(outer.subtracted(bite)); };
        d["sun.max"] = [](QPainter& p, const QColor& c) {
            p.setPen(linePen(c)); p.drawEllipse(QPointF(12, 12), 4, 4);
            // The rays run from 6.5 to 9 from the centre, leaving a gap around the disc of radius
            // 4.
            for (int i = 0; i < 8; ++i) { const double a = i * M_PI / 4; p.drawLine(QPointF(12, 12) + QPointF(std::cos(a), std::sin(a)) * 6.5, QPointF(12, 12) + QPointF(std::cos(a), std::sin(a)) * 9); } };
        d["folder"] = [](QPainter& p, const QColor& c) {
            QPainterPath f; f.moveTo(3.5, 7); f.lineTo(3.5, 18.5); f.lineTo(20.5, 18.5); f.lineTo(20.5, 8.5); f.lineTo(11.5, 8.5); f.lineTo(9.5, 6); f.lineTo(4.5, 6); f.closeSubpath();
            p.setPen(linePen(c, 1.6)); p.drawPath(f); p.drawLine(QPointF(3.5, 10.5), QPointF(20.5, 10.5)); };
        // The arrow stops at y 15, short of the tray's floor at 20.5. The entry below uses the
        // same tray and turns the arrow round.
        d["square.and.arrow.down"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c)); tray(p); arrowLine(p, QPointF(12, 3.5), QPointF(12, 15)); };
        d["square.and.arrow.up"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c)); tray(p); arrowLine(p, QPointF(12, 15.5), QPointF(12, 3.5)); };
        // The path begins at the arrow's tip, so its own direction there is away from the head;
        // the heading is therefore given outright as 180, to the left.
        d["arrow.uturn.backward"] = [](QPainter& p, const QColor& c) {
            p.setPen(linePen(c)); QPainterPath u; u.moveTo(5, 9); u.lineTo(14, 9); u.cubicTo(20.5, 9, 20.5, 19, 14, 19); u.lineTo(9, 19); p.drawPath(u); arrowHead(p, QPointF(5, 9), 180); };
        // The mirror image of the entry above about x 12: each x becomes 24 - x (5 becomes 19,
        // 20.5 becomes 3.5), and the heading turns from 180 to 0.
        d["arrow.uturn.forward"] = [](QPainter& p, const QColor& c) {
            p.setPen(linePen(c)); QPainterPath u; u.moveTo(19, 9); u.lineTo(10, 9); u.cubicTo(3.5, 9, 3.5, 19, 10, 19); u.lineTo(15, 19); p.drawPath(u); arrowHead(p, QPointF(19, 9), 0); };
        d["arrow.up.right"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 2)); arrowLine(p, QPointF(6.5, 17.5), QPointF(17.5, 6.5)); };
        d["arrow.up"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 2)); arrowLine(p, QPointF(12, 19), QPointF(12, 5)); };
        d["arrow.down"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 2)); arrowLine(p, QPointF(12, 5), QPointF(12, 19)); };
        d["arrow.right"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 2)); arrowLine(p, QPointF(5, 12), QPointF(19, 12)); };
        // A negative span runs clockwise: from 150 down to -130 degrees, with the head at the
        // lower left pointing up and left.
        d["arrow.clockwise"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c)); circularArrow(p, QRectF(5, 5, 14, 14), 150, -280); };
        d["arrow.counterclockwise"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c)); circularArrow(p, QRectF(5, 5, 14, 14), 30, 280); };
        d["arrow.counterclockwise.circle"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); p.drawEllipse(QPointF(12, 12), 9.5, 9.5); circularArrow(p, QRectF(7.5, 7.5, 9, 9), 30, 260); };
        d["arrow.triangle.2.circlepath"] = [](QPainter& p, const QColor& c) {
            // Two clockwise arcs half a turn apart, from 200 to 50 and from 20 to -130 degrees.
            // Each spans 150, which leaves a gap of 30 degrees ahead of each head.
            p.setPen(linePen(c)); circularArrow(p, QRectF(4.5, 4.5, 15, 15), 200, -150); circularArrow(p, QRectF(4.5, 4.5, 15, 15), 20, -150); };
        d["clock.arrow.circlepath"] = [](QPainter& p, const QColor& c) {
            // The span of 300 leaves a gap of 60 degrees, so the ring reads as an arrow and not as
            // a closed clock face.
            p.setPen(linePen(c, 1.6)); circularArrow(p, QRectF(4, 4, 16, 16), 200, -300);
            p.drawPolyline(QPolygonF({QPointF(12, 8), QPointF(12, 12.5), QPointF(15, 14)})); };
        d["timer"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.6)); p.drawEllipse(QPointF(12, 13), 7.5, 7.5); p.drawLine(QPointF(12, 13), QPointF(12, 8.5)); p.drawLine(QPointF(10, 3.5), QPointF(14, 3.5)); };
        d["clock"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.6)); p.drawEllipse(QPointF(12, 12), 8.5, 8.5); p.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)})); };
        d["ruler"] = [](QPainter& p, const QColor& c) {
            // The ruler is drawn level around the origin and turned by -45 degrees, which raises
            // its right end. save() and restore() keep the shift and the turn from anything drawn
            // later.
            p.setPen(linePen(c, 1.5)); p.save(); p.translate(12, 12); p.rotate(-45); p.drawRoundedRect(QRectF(-10, -4, 20, 8), 1.5, 1.5);
            // The marks fall at -7, -4, -1, 2 and 5. The remainder of a negative odd number is -1,
            // which still counts as true, so odd positions end at y -1 and even ones at -0.5:
            // lengths of 3 and 3.5 from the edge at -4.
            for (int i = -7; i <= 7; i += 3) { p.drawLine(QPointF(i, -4), QPointF(i, i % 2 ? -1 : -0.5)); } p.restore(); };
        // star() takes its fill from the pen, so the pen is set although nothing here is stroked.
        d["sparkles"] = [](QPainter& p, const QColor& c) { p.setPen(c); star(p, QPointF(10, 13), 7); star(p, QPointF(18, 6), 3.5); star(p, QPointF(18.5, 18), 2.5); };
        d["wand.and.stars"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 2)); p.drawLine(QPointF(4, 20), QPointF(14, 10)); star(p, QPointF(17, 6), 3.5); star(p, QPointF(20, 14), 2.2); star(p, QPointF(9, 4.5), 2.2); };
        d["sparkles.rectangle.stack"] = [](QPainter& p, const QColor& c) {
            p.setPen(linePen(c, 1.5)); p.drawRoundedRect(QRectF(4, 9, 16, 11), 2, 2); p.drawLine(QPointF(6, 6.5), QPointF(18, 6.5)); p.drawLine(QPointF(8, 4), QPointF(16, 4));
            p.setPen(c); star(p, QPointF(12, 14.5), 4); };
        d["cursorarrow"] = [](QPainter& p, const QColor& c) {
            QPainterPath a; a.moveTo(7, 3.5); a.lineTo(7, 19); a.lineTo(10.8, 15.3); a.lineTo(13.5, 21); a.lineTo(16, 19.8); a.lineTo(13.4, 14.3); a.lineTo(18.5, 14.3); a.closeSubpath();
            p.setPen(linePen(c, 1.5)); p.drawPath(a); };
        d["point.topleft.down.curvedto.point.bottomright.up"] = [](QPainter& p, const QColor& c) {
            // The control points lie far below the start and far above the end (y 22 and 2), which
            // bends the line into an S between the centres of the two square handles at (6, 7) and
            // (18, 17).
            p.setPen(linePen(c, 1.6)); QPainterPath s; s.moveTo(6, 7); s.cubicTo(9, 22, 15, 2, 18, 17); p.drawPath(s);
            p.setBrush(c); p.drawRect(QRectF(3.5, 4.5, 5, 5)); p.drawRect(QRectF(15.5, 14.5, 5, 5)); };
        alias(d, "point.topleft.down.to.point.bottomright.curvepath", "point.topleft.down.curvedto.point.bottomright.up");
        d["hand.draw"] = [](QPainter& p, const QColor& c) {
            p.setPen(linePen(c, 1.5)); QPainterPath h;
            // One closed outline from the lower left: the thumb, then four fingers from left to
            // right. Each fingertip is a curve whose control point lies about 1.5 above its ends,
            // so the tip itself rises by half of that.
            h.moveTo(8, 20); h.lineTo(5, 13.5); h.quadTo(4.5, 11.5, 6.5, 12); h.lineTo(8, 14);
            h.lineTo(8, 5.5); h.quadTo(9.5, 4, 11, 5.5); h.lineTo(11, 11); h.lineTo(11, 4.2); h.quadTo(12.5, 2.7, 14, 4.2); h.lineTo(14, 11);
            h.lineTo(14, 5.2); h.quadTo(15.5, 3.7, 17, 5.2); h.lineTo(17, 11.5); h.lineTo(17, 8); h.quadTo(18.5, 6.7, 20, 8); h.lineTo(20, 14); h.quadTo(20, 19, 16.5, 20.5); h.closeSubpath();
            p.drawPath(h); };
        d["pencil.tip"] = [](QPainter& p, const QColor& c) {
            p.setPen(linePen(c, 1.5)); QPainterPath t; t.moveTo(7, 10); t.lineTo(12, 2.5); t.lineTo(17, 10); t.lineTo(17, 21); t.lineTo(7, 21); t.closeSubpath(); p.drawPath(t);
            // The brush is set only after the outline has been drawn: drawPath() fills with the
            // current brush, so an earlier one would make the whole pencil solid.
            p.drawLine(QPointF(7, 10), QPointF(17, 10)); p.setBrush(c); p.drawEllipse(QPointF(12, 5.5), 1.1, 1.1); };
        d["eye"] = [](QPainter& p, const QColor& c) {
            // A quadratic curve reaches halfway to its control point: with ends at y 12 and
            // controls at 2 and 22, the lids peak at 7 and 17, clear of the pupil, which spans 9
            // to 15.
            p.setPen(linePen(c, 1.6)); QPainterPath e; e.moveTo(3, 12); e.quadTo(12, 2, 21, 12); e.quadTo(12, 22, 3, 12); p.drawPath(e); p.setBrush(c); p.drawEllipse(QPointF(12, 12), 3, 3); };
        d["eye.slash"] = [](QPainter& p, const QColor& c) {
            p.setPen(linePen(c, 1.6)); QPainterPath e; e.moveTo(3, 12); e.quadTo(12, 2, 21, 12); e.quadTo(12, 22, 3, 12); p.drawPath(e); p.setBrush(c); p.drawEllipse(QPointF(12, 12), 3, 3);
            p.setPen(linePen(c, 1.8)); p.drawLine(QPointF(4, 3.5), QPointF(20, 20.5)); };
        d["ellipsis.circle"] = [](QPainter& p, const QColor& c) {
            // The pen goes off for the dots: an outline would add half its width to their radius
            // of 1.3.
            p.setPen(linePen(c, 1.5)); p.drawEllipse(QPointF(12, 12), 9, 9); p.setBrush(c); p.setPen(Qt::NoPen);
            for (double x : {8.0, 12.0, 16.0}) p.drawEllipse(QPointF(x, 12), 1.3, 1.3); };
        d["info.circle"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); p.drawEllipse(QPointF(12, 12), 9, 9); p.setPen(linePen(c, 2)); p.drawLine(QPointF(12, 11), QPointF(12, 16.5)); p.drawPoint(QPointF(12, 7.5)); };
        d["exclamationmark.triangle"] = [](QPainter& p, const QColor& c) {
            p.setPen(linePen(c, 1.6)); p.drawPolygon(QPolygonF({QPointF(12, 3.5), QPointF(21.5, 20), QPointF(2.5, 20)})); exclamation(p, c, QPointF(12, 9), 5); };
        d["exclamationmark.triangle.fill"] = [](QPainter& p, const QColor& c) {
            QPainterPath t; t.addPolygon(QPolygonF({QPointF(12, 3), QPointF(22, 20.5), QPointF(2, 20.5), QPointF(12, 3)}));
            // DestinationOut erases what is already there wherever the source is opaque, so the
            // mark becomes a hole in the triangle. Black serves only as an opaque source; its hue
            // never shows. The fill has to come first, and the painter must work on a layer of its
            // own, or the hole would go through whatever lies behind the icon.
            p.fillPath(t, c); p.setCompositionMode(QPainter::CompositionMode_DestinationOut); exclamation(p, Qt::black, QPointF(12, 9), 5); };
        d["line.3.crossed.swirl.circle.fill"] = [](QPainter& p, const QColor& c) {
            QPainterPath disc; disc.addEllipse(QPointF(12, 12), 10.5, 10.5); p.fillPath(disc, c);
            p.setCompositionMode(QPainter::CompositionMode_DestinationOut); p.setPen(linePen(Qt::black, 1.6));
            // Three erased waves at y 8, 12 and 16. The control points 4 above and 4 below sway
            // each line by only about 1.2, so neighbouring waves stay apart.
            for (int i = 0; i < 3; ++i) { QPainterPath w; const double y = 8 + i * 4; w.moveTo(5.5, y); w.cubicTo(9, y - 4, 15, y + 4, 18.5, y); p.drawPath(w); }
            p.drawLine(QPointF(8, 18), QPointF(16, 6)); };
        // The top sheet is a whole rhombus. The two beneath show only their front edges, the
        // rhombus's lower sides moved down by 4 and by 8.
        d["square.stack.3d.up"] = [](QPainter& p, const QColor& c) {
            p.setPen(linePen(c, 1.5)); p.drawPolygon(QPolygonF({QPointF(12, 3.5), QPointF(20, 8), QPointF(12, 12.5), QPointF(4, 8)}));
            p.drawPolyline(QPolygonF({QPointF(4, 12), QPointF(12, 16.5), QPointF(20, 12)})); p.drawPolyline(QPolygonF({QPointF(4, 16), QPointF(12, 20.5), QPointF(20, 16)})); };
        alias(d, "square.3.layers.3d", "square.stack.3d.up");
        d["square.stack"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); p.drawRoundedRect(QRectF(4, 8, 16, 12), 2, 2); p.drawLine(QPointF(6, 5.5), QPointF(18, 5.5)); };
        // The rear square is an open line that stops at (5, 15) and (15, 5), short of the front
        // square, so that no edge shows through it.
        d["square.on.square"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); p.drawRoundedRect(QRectF(8, 8, 12, 12), 2, 2); p.drawPolyline(QPolygonF({QPointF(5, 15), QPointF(4, 15), QPointF(4, 4), QPointF(15, 4), QPointF(15, 5)})); };
        alias(d, "doc.on.doc", "square.on.square");
        alias(d, "rectangle.on.rectangle", "square.on.square");
        // The shackle is the upper half of an ellipse whose middle is at y 10; the two short lines
        // carry it down to the body's top edge at 11.
        d["lock"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.6)); p.drawRoundedRect(QRectF(5.5, 11, 13, 9.5), 2, 2); p.drawArc(QRectF(8, 4, 8, 12), 0, 180 * 16); p.drawLine(QPointF(8, 10), QPointF(8, 11)); p.drawLine(QPointF(16, 10), QPointF(16, 11)); };
        // The shackle needs no legs here: its round ends reach y 10.8, past the upper side of the
        // body's outline at 10.2.
        d["lock.fill"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.6)); p.setBrush(c); p.drawRoundedRect(QRectF(5.5, 11, 13, 9.5), 2, 2); p.setBrush(Qt::NoBrush); p.drawArc(QRectF(8, 4, 8, 12), 0, 180 * 16); };
        // The shackle of the closed lock moved 4 to the right and 1 up, so neither of its ends
        // meets the body.
        d["lock.open"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.6)); p.drawRoundedRect(QRectF(5.5, 11, 13, 9.5), 2, 2); p.drawArc(QRectF(12, 3, 8, 12), 0, 180 * 16); p.drawLine(QPointF(20, 9), QPointF(20, 10)); };
        d["trash"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.6)); p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5)); p.drawPolyline(QPolygonF({QPointF(6, 6.5), QPointF(7, 20.5), QPointF(17, 20.5), QPointF(18, 6.5)})); p.drawPolyline(QPolygonF({QPointF(9.5, 6.5), QPointF(9.5, 3.5), QPointF(14.5, 3.5), QPointF(14.5, 6.5)})); };
        d["magnifyingglass"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.8)); p.drawEllipse(QPointF(10.5, 10.5), 6, 6); p.drawLine(QPointF(15, 15), QPointF(20, 20)); };
        d["scope"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); p.drawEllipse(QPointF(12, 12), 7.5, 7.5); p.drawEllipse(QPointF(12, 12), 2, 2);
            // The hairs run from 2 to 6 and so cross the ring at 4.5 without reaching the inner
            // circle. Only the first entry spells out std::pair: the list's type is deduced from
            // it, and the plain braces follow.
            for (auto [a, b] : {std::pair{QPointF(12, 2), QPointF(12, 6)}, {QPointF(12, 18), QPointF(12, 22)}, {QPointF(2, 12), QPointF(6, 12)}, {QPointF(18, 12), QPointF(22, 12)}}) p.drawLine(a, b); };
        d["scissors"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); p.drawEllipse(QPointF(7, 17), 3, 3); p.drawEllipse(QPointF(17, 17), 3, 3); p.drawLine(QPointF(9, 15), QPointF(18, 4)); p.drawLine(QPointF(15, 15), QPointF(6, 4)); };
        d["stop.circle"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); p.drawEllipse(QPointF(12, 12), 8.5, 8.5); p.fillRect(QRectF(8.5, 8.5, 7, 7), c); };
        d["needle"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.6)); p.drawLine(QPointF(5, 19), QPointF(18, 6)); p.drawEllipse(QPointF(18.5, 5.5), 2, 1.2); };
        // Two capsules laid end to end along a level line, then turned together. The corner radius
        // of 3.5 is half of the height 7, which makes the ends full half circles.
        d["link"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.7)); p.save(); p.translate(12, 12); p.rotate(-45); p.drawRoundedRect(QRectF(-10, -3.5, 10, 7), 3.5, 3.5); p.drawRoundedRect(QRectF(0, -3.5, 10, 7), 3.5, 3.5); p.restore(); };
        d["photo"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); p.drawRoundedRect(QRectF(3.5, 5, 17, 14), 2, 2); p.drawPolyline(QPolygonF({QPointF(4, 17), QPointF(10, 11), QPointF(14, 15), QPointF(16, 13), QPointF(20, 17)})); p.drawEllipse(QPointF(15.5, 9), 1.5, 1.5); };
        alias(d, "mountain.2", "photo");
        // Looks up the other drawing when it is painted, by which time the table is complete.
        // Calling drawings() while the table is still being built would re-enter the
        // initialisation of its own static.
        d["photo.badge.plus"] = [](QPainter& p, const QColor& c) { drawings()["photo"](p, c); };
        d["doc.richtext"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); p.drawRoundedRect(QRectF(5.5, 3, 13, 18), 2, 2); for (double y : {8.0, 11.5, 15.0}) p.drawLine(QPointF(8.5, y), QPointF(15.5, y)); };
        alias(d, "note.text", "doc.richtext");
        // The bullets are single points, visible only because of the pen's round cap.
        d["list.bullet.rectangle"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); p.drawRoundedRect(QRectF(3.5, 4.5, 17, 15), 2, 2); for (double y : {9.0, 12.0, 15.0}) { p.drawPoint(QPointF(7.5, y)); p.drawLine(QPointF(10, y), QPointF(17, y)); } };
        d["list.number"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.6)); for (double y : {6.0, 12.0, 18.0}) { p.drawPoint(QPointF(5, y)); p.drawLine(QPointF(9, y), QPointF(20, y)); } };
        d["checklist"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.6)); for (double y : {7.0, 13.0, 19.0}) { p.drawPolyline(QPolygonF({QPointF(3.5, y), QPointF(5, y + 1.5), QPointF(8, y - 2)})); p.drawLine(QPointF(11, y), QPointF(20, y)); } };
        d["line.3.horizontal.decrease"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.8)); p.drawLine(QPointF(4, 7), QPointF(20, 7)); p.drawLine(QPointF(7, 12), QPointF(17, 12)); p.drawLine(QPointF(10, 17), QPointF(14, 17)); };
        // Each pair holds a track's y and its knob's x. The brush set for the first knob stays on,
        // which does not affect the lines.
        d["slider.horizontal.3"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); for (auto [y, x] : {std::pair{6.0, 15.0}, {12.0, 8.0}, {18.0, 13.0}}) { p.drawLine(QPointF(4, y), QPointF(20, y)); p.setBrush(c); p.drawEllipse(QPointF(x, y), 2, 2); } };
        d["chart.bar.xaxis"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 2.2)); p.drawLine(QPointF(7, 18), QPointF(7, 11)); p.drawLine(QPointF(12, 18), QPointF(12, 6)); p.drawLine(QPointF(17, 18), QPointF(17, 9)); p.setPen(linePen(c, 1.4)); p.drawLine(QPointF(3.5, 21), QPointF(20.5, 21)); };
        d["gearshape.2"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); gear(p, QPointF(12, 12), 5.5); };
        // The size is set in pixels, which are units of the 24 box here, so the text scales with
        // the icon. A point size would depend on the device's resolution as well.
        d["textformat"] = [](QPainter& p, const QColor& c) { QFont f = p.font(); f.setPixelSize(13); f.setBold(true); p.setFont(f); p.setPen(c); p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, QStringLiteral("Aa")); };
        d["textformat.abc"] = [](QPainter& p, const QColor& c) { QFont f = p.font(); f.setPixelSize(10); f.setBold(true); p.setFont(f); p.setPen(c); p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, QStringLiteral("abc")); };
        // The hexagon is the box's silhouette. The lines from its two upper side corners and its
        // bottom corner to the centre turn it into a lid and two side faces.
        d["shippingbox"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); p.drawPolygon(QPolygonF({QPointF(12, 3), QPointF(20.5, 7.5), QPointF(20.5, 16.5), QPointF(12, 21), QPointF(3.5, 16.5), QPointF(3.5, 7.5)})); p.drawPolyline(QPolygonF({QPointF(3.5, 7.5), QPointF(12, 12), QPointF(20.5, 7.5)})); p.drawLine(QPointF(12, 12), QPointF(12, 21)); };
        d["tshirt"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); p.drawPolygon(QPolygonF({QPointF(9, 4), QPointF(3, 7.5), QPointF(5, 11.5), QPointF(7, 10.5), QPointF(7, 20), QPointF(17, 20), QPointF(17, 10.5), QPointF(19, 11.5), QPointF(21, 7.5), QPointF(15, 4), QPointF(12, 6)})); };
        d["paintpalette"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); QPainterPath pal; pal.moveTo(12, 3.5); pal.cubicTo(22, 3.5, 22.5, 14, 17, 14); pal.cubicTo(13, 14, 14, 20.5, 11, 20.5); pal.cubicTo(6, 20.5, 3.5, 16, 3.5, 12); pal.cubicTo(3.5, 7, 7, 3.5, 12, 3.5); p.drawPath(pal); p.setBrush(c); for (auto pt : {QPointF(8, 10), QPointF(12, 7.5), QPointF(16, 9)}) p.drawEllipse(pt, 1.3, 1.3); };
        d["tree"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); p.drawPolygon(QPolygonF({QPointF(12, 3), QPointF(19, 16), QPointF(5, 16)})); p.drawLine(QPointF(12, 16), QPointF(12, 21)); };
        // Starts at the lower point, goes up the left lobe to the notch at (12, 7) and comes back
        // down the right one, whose control points mirror the left about x 12.
        d["heart.fill"] = [](QPainter& p, const QColor& c) { QPainterPath h; h.moveTo(12, 20); h.cubicTo(2, 13, 3, 4.5, 8, 4.5); h.cubicTo(10.5, 4.5, 12, 7, 12, 7); h.cubicTo(12, 7, 13.5, 4.5, 16, 4.5); h.cubicTo(21, 4.5, 22, 13, 12, 20); p.fillPath(h, c); };
        d["move.3d"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.6)); arrowLine(p, QPointF(12, 12), QPointF(12, 3.5)); arrowLine(p, QPointF(12, 12), QPointF(20.5, 16)); arrowLine(p, QPointF(12, 12), QPointF(3.5, 16)); };
        // A dash of 0.1 pen widths is almost nothing, but the round caps turn it into a dot about
        // 1.8 across. The dots follow at 2.6 pen widths, or about 4.7 units.
        d["circle.dotted"] = [](QPainter& p, const QColor& c) { QPen pen = linePen(c, 1.8); pen.setDashPattern({0.1, 2.5}); p.setPen(pen); p.drawEllipse(QPointF(12, 12), 8, 8); };
        d["circle.hexagongrid"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); p.drawEllipse(QPointF(12, 12), 9, 9); p.setBrush(c); for (auto pt : {QPointF(12, 8), QPointF(8.5, 14), QPointF(15.5, 14), QPointF(12, 12)}) p.drawEllipse(pt, 1.2, 1.2); };
        alias(d, "circle.hexagongrid.fill", "circle.hexagongrid");
        d["square.grid.2x2"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); for (double x : {4.0, 13.0}) for (double y : {4.0, 13.0}) p.drawRoundedRect(QRectF(x, y, 7, 7), 1.5, 1.5); };
        d["square.grid.3x3"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.3)); for (double x : {4.0, 10.0, 16.0}) for (double y : {4.0, 10.0, 16.0}) p.drawRect(QRectF(x, y, 4, 4)); };
        // Filled cells have no outline to widen them, so they are 4.5 wide where the outlined grid
        // has 4.
        d["square.grid.3x3.fill"] = [](QPainter& p, const QColor& c) { for (double x : {4.0, 10.0, 16.0}) for (double y : {4.0, 10.0, 16.0}) p.fillRect(QRectF(x, y, 4.5, 4.5), c); };
        alias(d, "squareshape.split.3x3", "square.grid.3x3");
        d["checkmark.circle"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); p.drawEllipse(QPointF(12, 12), 9, 9); p.setPen(linePen(c, 2)); p.drawPolyline(QPolygonF({QPointF(8, 12.5), QPointF(11, 15.5), QPointF(16.5, 8.5)})); };
        d["plus.circle"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); p.drawEllipse(QPointF(12, 12), 9, 9); p.setPen(linePen(c, 2)); p.drawLine(QPointF(12, 7.5), QPointF(12, 16.5)); p.drawLine(QPointF(7.5, 12), QPointF(16.5, 12)); };
        d["checkmark.circle.fill"] = [](QPainter& p, const QColor& c) { QPainterPath disc; disc.addEllipse(QPointF(12, 12), 9.5, 9.5); p.fillPath(disc, c); p.setCompositionMode(QPainter::CompositionMode_DestinationOut); p.setPen(linePen(Qt::black, 2.2)); p.drawPolyline(QPolygonF({QPointF(8, 12.5), QPointF(11, 15.5), QPointF(16.5, 8.5)})); };
        d["xmark.circle.fill"] = [](QPainter& p, const QColor& c) { QPainterPath disc; disc.addEllipse(QPointF(12, 12), 9.5, 9.5); p.fillPath(disc, c); p.setCompositionMode(QPainter::CompositionMode_DestinationOut); p.setPen(linePen(Qt::black, 2)); p.drawLine(QPointF(8.5, 8.5), QPointF(15.5, 15.5)); p.drawLine(QPointF(15.5, 8.5), QPointF(8.5, 15.5)); };
        // Twenty-four corners, 15 degrees apart, alternate between radius 9.5 and 8, which gives a
        // rim of twelve points.
        d["checkmark.seal"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); QPolygonF seal; for (int i = 0; i < 24; ++i) { const double a = i * M_PI / 12; const double r = i % 2 ? 8 : 9.5; seal << QPointF(12 + r * std::cos(a), 12 + r * std::sin(a)); } p.drawPolygon(seal); p.drawPolyline(QPolygonF({QPointF(8.5, 12.5), QPointF(11, 15), QPointF(15.5, 9)})); };
        alias(d, "checkmark.seal.fill", "checkmark.seal");
        d["checkmark.shield"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); QPainterPath s; s.moveTo(12, 3); s.lineTo(19.5, 6); s.cubicTo(19.5, 14, 17, 18.5, 12, 21); s.cubicTo(7, 18.5, 4.5, 14, 4.5, 6); s.closeSubpath(); p.drawPath(s); p.drawPolyline(QPolygonF({QPointF(8.5, 12), QPointF(11, 14.5), QPointF(15.5, 9)})); };
        d["exclamationmark.shield"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); QPainterPath s; s.moveTo(12, 3); s.lineTo(19.5, 6); s.cubicTo(19.5, 14, 17, 18.5, 12, 21); s.cubicTo(7, 18.5, 4.5, 14, 4.5, 6); s.closeSubpath(); p.drawPath(s); p.setPen(linePen(c, 2)); p.drawLine(QPointF(12, 8), QPointF(12, 13)); p.drawPoint(QPointF(12, 16.5)); };
        alias(d, "bolt.shield", "checkmark.shield");
        alias(d, "shield.lefthalf.filled", "checkmark.shield");
        d["building.columns"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); p.drawPolygon(QPolygonF({QPointF(12, 3), QPointF(21, 8), QPointF(3, 8)})); for (double x : {6.0, 10.0, 14.0, 18.0}) p.drawLine(QPointF(x, 10), QPointF(x, 18)); p.drawLine(QPointF(3, 20.5), QPointF(21, 20.5)); };
        alias(d, "folder.badge.person.crop", "folder");
        d["macwindow.badge.plus"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); p.drawRoundedRect(QRectF(3, 4, 15, 12), 2, 2); p.drawLine(QPointF(3, 7.5), QPointF(18, 7.5)); p.drawLine(QPointF(19, 15), QPointF(19, 22)); p.drawLine(QPointF(15.5, 18.5), QPointF(22.5, 18.5)); };
        d["square.and.pencil"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); p.drawPolyline(QPolygonF({QPointF(12, 5), QPointF(4, 5), QPointF(4, 20), QPointF(19, 20), QPointF(19, 12)})); p.drawLine(QPointF(10, 14), QPointF(19.5, 4.5)); };
        alias(d, "pencil.and.list.clipboard", "doc.richtext");
        d["chevron.up.chevron.down"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.8)); p.drawPolyline(QPolygonF({QPointF(8, 9.5), QPointF(12, 5.5), QPointF(16, 9.5)})); p.drawPolyline(QPolygonF({QPointF(8, 14.5), QPointF(12, 18.5), QPointF(16, 14.5)})); };
        d["chevron.down"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.8)); p.drawPolyline(QPolygonF({QPointF(7, 9.5), QPointF(12, 14.5), QPointF(17, 9.5)})); };
        d["chevron.left"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.8)); p.drawPolyline(QPolygonF({QPointF(14.5, 7), QPointF(9.5, 12), QPointF(14.5, 17)})); };
        d["chevron.right"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.8)); p.drawPolyline(QPolygonF({QPointF(9.5, 7), QPointF(14.5, 12), QPointF(9.5, 17)})); };
        d["leaf"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); QPainterPath l; l.moveTo(5, 19); l.cubicTo(4, 9, 11, 4, 20, 4); l.cubicTo(20, 13, 15, 20, 5, 19); p.drawPath(l); p.drawLine(QPointF(5, 19), QPointF(14, 10)); };
        d["shield"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); QPainterPath s; s.moveTo(12, 3); s.lineTo(19, 6); s.cubicTo(19, 13, 16, 18, 12, 21); s.cubicTo(8, 18, 5, 13, 5, 6); s.closeSubpath(); p.drawPath(s); };
        d["pawprint"] = [](QPainter& p, const QColor& c) { p.setPen(Qt::NoPen); p.setBrush(c); p.drawEllipse(QPointF(12, 15.5), 4.5, 3.8); for (const QPointF& toe : {QPointF(6, 10), QPointF(9.5, 6), QPointF(14.5, 6), QPointF(18, 10)}) p.drawEllipse(toe, 1.9, 2.3); };
        d["medal"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); p.drawEllipse(QPointF(12, 15), 5, 5); p.drawLine(QPointF(8, 3), QPointF(11, 10)); p.drawLine(QPointF(16, 3), QPointF(13, 10)); };
        d["seal"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); QPolygonF star; for (int i = 0; i < 24; ++i) { const double a = i * 3.14159265 / 12; const double r = i % 2 ? 7.2 : 9; star << QPointF(12 + r * std::cos(a), 12 + r * std::sin(a)); } p.drawPolygon(star); };
        d["pause.fill"] = [](QPainter& p, const QColor& c) { p.fillRect(QRectF(7, 5, 3.5, 14), c); p.fillRect(QRectF(13.5, 5, 3.5, 14), c); };
        d["play.fill"] = [](QPainter& p, const QColor& c) { QPainterPath t; t.addPolygon(QPolygonF({QPointF(7, 4.5), QPointF(19, 12), QPointF(7, 19.5), QPointF(7, 4.5)})); p.fillPath(t, c); };
        d["backward.end.fill"] = [](QPainter& p, const QColor& c) { QPainterPath t; t.addPolygon(QPolygonF({QPointF(18, 5), QPointF(8, 12), QPointF(18, 19), QPointF(18, 5)})); p.fillPath(t, c); p.fillRect(QRectF(5, 5, 2.5, 14), c); };
        d["forward.end.fill"] = [](QPainter& p, const QColor& c) { QPainterPath t; t.addPolygon(QPolygonF({QPointF(6, 5), QPointF(16, 12), QPointF(6, 19), QPointF(6, 5)})); p.fillPath(t, c); p.fillRect(QRectF(16.5, 5, 2.5, 14), c); };
        d["backward.frame"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.6)); p.drawPolygon(QPolygonF({QPointF(18, 6), QPointF(10, 12), QPointF(18, 18)})); p.drawLine(QPointF(7, 6), QPointF(7, 18)); };
        d["forward.frame"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.6)); p.drawPolygon(QPolygonF({QPointF(6, 6), QPointF(14, 12), QPointF(6, 18)})); p.drawLine(QPointF(17, 6), QPointF(17, 18)); };
        // The dashed links are drawn first so that the solid nodes cover their ends at the
        // corners.
        d["point.3.connected.trianglepath.dotted"] = [](QPainter& p, const QColor& c) { QPen pen = linePen(c, 1.4); pen.setDashPattern({1.5, 2}); p.setPen(pen); p.drawPolygon(QPolygonF({QPointF(12, 5), QPointF(19, 18), QPointF(5, 18)})); p.setPen(Qt::NoPen); p.setBrush(c); for (auto pt : {QPointF(12, 5), QPointF(19, 18), QPointF(5, 18)}) p.drawEllipse(pt, 2.2, 2.2); };
        d["square.on.circle"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); p.drawEllipse(QPointF(9, 9), 6, 6); p.drawRect(QRectF(10.5, 10.5, 10, 10)); };
        // Ends at 180 degrees, with the head at the left side pointing down. The next entry
        // mirrors it: from 180 clockwise to 0, with the head at the right side, also pointing
        // down.
        d["rotate.left"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.6)); circularArrow(p, QRectF(5, 6, 14, 14), 0, 180); };
        d["rotate.right"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.6)); circularArrow(p, QRectF(5, 6, 14, 14), 180, -180); };
        d["arrow.up.left.and.arrow.down.right"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.8)); arrowLine(p, QPointF(11, 11), QPointF(4.5, 4.5)); arrowLine(p, QPointF(13, 13), QPointF(19.5, 19.5)); };
        d["arrow.left.and.right.righttriangle.left.righttriangle.right"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.8)); arrowLine(p, QPointF(12, 12), QPointF(3.5, 12)); arrowLine(p, QPointF(12, 12), QPointF(20.5, 12)); };
        d["arrow.up.and.down.righttriangle.up.righttriangle.down"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.8)); arrowLine(p, QPointF(12, 12), QPointF(12, 3.5)); arrowLine(p, QPointF(12, 12), QPointF(12, 20.5)); };
        // Makes the drawing for one alignment. Horizontal alignment works along x, so its guide is
        // an upright line; vertical alignment has a level one. A value of 0, 1 or 2 for `where`
        // puts the guide at 4, 12 or 20.
        auto align = [](bool horizontal, int where) {
            // Captures by copy, since the returned function outlives this call and its parameters.
            return [=](QPainter& p, const QColor& c) {
                p.setPen(linePen(c, 1.6));
                const double line = where == 0 ? 4.0 : where == 1 ? 12.0 : 20.0;
                if (horizontal) { p.drawLine(QPointF(line, 3), QPointF(line, 21)); const double off = where == 0 ? 0 : where == 1 ? -1 : -2;
                    p.drawRect(QRectF(line + off * 6.0 + (where == 0 ? 2 : where == 1 ? -4 : -1), 6, 8 + (where == 1 ? 0 : 0), 4)); p.drawRect(QRectF(where == 0 ? 6 : where == 1 ? 6 : 8, 14, where == 0 ? 12 : 12, 4)); }
                else { p.drawLine(QPointF(3, line), QPointF(21, line)); p.drawRect(QRectF(6, where == 0 ? 6 : where == 1 ? 8 : 10, 4, 8)); p.drawRect(QRectF(14, where == 0 ? 6 : where == 1 ? 6 : 6, 4, 12)); }
            };
        };
        d["align.horizontal.left"] = align(true, 0);
        d["align.horizontal.center"] = align(true, 1);
        d["align.horizontal.right"] = align(true, 2);
        // Both bars keep to the level guide: at the top they start at y 6, 2 below it; in the
        // centre they span 8 to 16 and 6 to 18, both around 12; at the bottom they end at 18, 2
        // above it.
        d["align.vertical.top"] = align(false, 0);
        d["align.vertical.center"] = align(false, 1);
        d["align.vertical.bottom"] = align(false, 2);
        d["distribute.horizontal.center"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); for (double x : {5.0, 12.0, 19.0}) p.drawLine(QPointF(x, 4), QPointF(x, 20)); };
        d["distribute.vertical.center"] = [](QPainter& p, const QColor& c) { p.setPen(linePen(c, 1.5)); for (double y : {5.0, 12.0, 19.0}) p.drawLine(QPointF(4, y), QPointF(20, y)); };
        return d;
    }();
    return table;
}

// The engine behind each of these icons. It holds a name and perhaps a fixed colour instead of
// pixels, and draws when Qt asks for a size. Finished layers are kept per engine, so icons that
// share an engine share them too.
class SymbolEngine : public QIconEngine {
public:
    SymbolEngine(QString symbol, std::optional<QColor> color) : m_symbol(std::move(symbol)), m_color(std::move(color)) {}

    // Settles the colour, finds or draws the layer for it, then copies the layer to the target.
    // The on or off state makes no difference to the picture.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor c;
        // A fixed colour stays the same when selected; disabled, it keeps 35 per cent of its own
        // alpha, so a colour that was half transparent ends at 0.175.
        if (m_color) {
            c = *m_color;
            if (mode == QIcon::Disabled)
                c.setAlphaF(c.alphaF() * 0.35f);
        } else {
            // Read on each paint, so after a theme change the new colour misses the kept layers
            // and the icon is drawn afresh without anyone resetting it.
            const QPalette pal = QGuiApplication::palette();
            c = mode == QIcon::Disabled ? pal.color(QPalette::Disabled, QPalette::WindowText)
                : mode == QIcon::Selected ? pal.color(QPalette::HighlightedText)
                                          : pal.color(QPalette::WindowText);
        }
        // Composition tricks (cut-outs) need a layer of their own. A button paints its icon
        // on every repaint: the layer is kept for the size, ratio and colour it was drawn in.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // rgba() includes the alpha, which is what tells the faded disabled layer from the normal
        // one of the same hue.
        const LayerKey key{rect.size(), ratio, c.rgba()};
        QImage layer;
        // Keys are unique, since a layer is added only after this search has failed. Copying a
        // QImage shares its pixels, so a hit costs no drawing.
        for (const auto& [k, image] : m_layers)
            if (k == key)
                layer = image;
        if (layer.isNull()) {
            // The image is sized in device pixels: a 16 by 16 icon at ratio 1.5 gets 24 by 24.
            // Setting the ratio afterwards lets the painter go on counting in logical units, so
            // the scale below needs no ratio.
            layer = QImage((QSizeF(rect.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            layer.setDevicePixelRatio(ratio);
            // A new QImage holds undefined pixels, and the parts a drawing leaves alone have to be
            // transparent.
            layer.fill(Qt::transparent);
            {
                // The inner block ends this painter before the layer is copied into the list and
                // drawn from.
                QPainter p(&layer);
                p.setRenderHint(QPainter::Antialiasing);
                // Fits the 24 box to the rectangle, by 2/3 for a 16 pixel icon. Width and height
                // scale separately, so a rectangle that is not square stretches the drawing.
                p.scale(rect.width() / 24.0, rect.height() / 24.0);
                draw(p, c);
            }
            // Drops the layer drawn longest ago, however recently it was used; a dropped one is
            // simply drawn again when next needed.
            if (m_layers.size() >= maximumLayers)
                m_layers.removeFirst();
            m_layers.append({key, layer});
        }
        // The layer goes on as a whole in the target's own composition mode, so the holes cut into
        // it show what is already behind the icon.
        painter->drawImage(rect, layer);
    }

    // The default pixmap is not cleared before painting: start from transparent.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // Takes size in logical units: 16 by 16 at scale 2 gives a pixmap of 32 by 32 pixels that
    // still measures 16 by 16.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pm(size * scale);
        // Set before the painter opens, so paint() can use the logical rectangle and reads the
        // same ratio from the pixmap, making its layer at full resolution.
        pm.setDevicePixelRatio(scale);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    // A drawing has no largest size, so the requested one is granted as it is.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    // Copies what defines the picture and leaves the kept layers behind; the copy draws its own
    // when it is first painted.
    QIconEngine* clone() const override { return new SymbolEngine(m_symbol, m_color); }
    QString iconName() override { return m_symbol; }

private:
    // All that decides a layer's pixels for one engine, whose symbol never changes. Anything new
    // that affects the drawing has to be added here, or a stale layer would be shown. Equality
    // compares member by member, the ratio exactly.
    struct LayerKey {
        QSize size;
        qreal ratio = 1;
        QRgb color = 0;
        friend bool operator==(const LayerKey&, const LayerKey&) = default;
    };
    // A few sizes and colours (normal, disabled, a theme's text) at most.
    static constexpr qsizetype maximumLayers = 6;

    // Runs the table's drawing for the symbol, or draws the tile when the name is not in it. The
    // painter must already be scaled to the 24 box.
    void draw(QPainter& p, const QColor& c) const
    {
        const auto& table = drawings();
        if (auto it = table.constFind(m_symbol); it != table.constEnd()) {
            (*it)(p, c);
            return;
        }
        // A lettered tile: recognisable, never blank.
        p.setPen(QPen(c, 1.4));
        p.drawRoundedRect(QRectF(3, 3, 18, 18), 4, 4);
        QFont f = p.font();
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        // Shows only the first character, so an unknown "zigzag" becomes a Z and two unknown names
        // with the same initial look alike.
        p.drawText(QRectF(3, 3, 18, 18), Qt::AlignCenter, m_symbol.left(1).toUpper());
    }

    QString m_symbol;
    // Empty means that the colour comes from the application palette at each paint.
    std::optional<QColor> m_color;
    // Oldest first, which is the order in which paint() drops them. A list is enough, as a search
    // passes at most six entries.
    QList<std::pair<LayerKey, QImage>> m_layers;
};

} // namespace

namespace IconRegistry {

// A false answer does not mean there is no icon: icon() still gives the lettered tile for such a
// name.
bool hasDrawing(const QString& symbol) { return drawings().contains(symbol); }

QStringList drawnSymbols()
{
    QStringList names = drawings().keys();
    // A QHash gives its keys in no dependable order, so they are sorted to make the list the same
    // on each run.
    names.sort();
    return names;
}

// Gives the palette-coloured icon for a name. The colour is chosen while painting, so one entry
// per name serves every theme and mode.
QIcon icon(const QString& symbol)
{
    // Entries stay for the life of the program, one for each name asked for, unknown names
    // included. The table has no lock, so calls must not overlap between threads.
    static QHash<QString, QIcon> cache;
    if (auto it = cache.constFind(symbol); it != cache.constEnd())
        return *it;
    // QIcon takes ownership of the engine. Copies of the icon share it, and with it the layers
    // drawn so far.
    const QIcon result(new SymbolEngine(symbol, std::nullopt));
    cache.insert(symbol, result);
    return result;
}

// The colour belongs in the key beside the name, or one symbol in two colours would share an
// entry. Both go into arg() together, so a percent sign in the name is not taken for a
// placeholder. The function that makes the icon refers to this call's arguments and may run only
// before it returns.
QIcon icon(const QString& symbol, const QColor& color)
{
    return KeptIcons::icon(QStringLiteral("symbol:%1:%2").arg(symbol, KeptIcons::colorKey(color)),
                           [&] { return QIcon(new SymbolEngine(symbol, color)); });
}

} // namespace IconRegistry
