#include "Editors/LetteringToolsView.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegion>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QSet>
#include <QSignalBlocker>
#include <QSlider>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "Document/StitchDocument.h"
#include "Model/BezierGeometry.h"
#include "Platform/Geometry/GeometryPath.h"
#include "SharedViews/ValueField.h"
#include "Platform/Text/FontEngine.h"
#include "Platform/Threads/BackgroundWork.h"
#include "Platform/Threads/ParallelWork.h"
#include "Platform/Text/Graphemes.h"
#include "Platform/Text/LineTypesetter.h"
#include "Platform/UI/FieldLists.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/Theme.h"
#include "Platform/UI/PushButtons.h"
#include "Platform/UI/ScrollAreas.h"
#include "SharedViews/ArtworkPreview.h"
#include "SharedViews/ShapeOutline.h"
#include "SharedViews/MessageInView.h"
#include "SharedViews/SheetHeader.h"

namespace {

using Labels::icon;
using Labels::divider;

// The lettering's text field, knowing whether a change of its text comes from a key (or an
// input method) rather than from the program.
class TextField : public QPlainTextEdit {
public:
    explicit TextField(QWidget* parent) : QPlainTextEdit(parent)
    {
        // Each paragraph keeps its shaped glyphs from one layout to the next: otherwise Qt
        // shapes the edited paragraph again for the caret and again to draw it, each as
        // costly as the layout itself in a long paragraph.
        connect(document(), &QTextDocument::contentsChange, this, [this](int from, int, int added) {
            const QTextBlock last = document()->findBlock(from + added);
            for (QTextBlock block = document()->findBlock(from); block.isValid(); block = block.next()) {
                block.layout()->setCacheEnabled(true);
                if (block == last)
                    break;
            }
        });
    }
    bool typing() const { return m_typing; }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const QScopedValueRollback<bool> typing(m_typing, true);
        QPlainTextEdit::keyPressEvent(event);
    }
    void inputMethodEvent(QInputMethodEvent* event) override
    {
        const QScopedValueRollback<bool> typing(m_typing, true);
        QPlainTextEdit::inputMethodEvent(event);
    }

private:
    bool m_typing = false;
};

QColor colorOf(const QString& hex)
{
    const ThreadColor::Rgb rgb = ThreadColor::fromHex(hex);
    return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue));
}

// The picker's 8-bit channels, centred in their step so that the truncating conversion to
// hexadecimal gives exactly the channel picked.
QString hexOf(const QColor& color)
{
    const QColor c = color.toRgb();
    return ThreadColor::hexString({(c.red() + 0.5) / 255.0, (c.green() + 0.5) / 255.0, (c.blue() + 0.5) / 255.0});
}

QIcon swatch(const QString& hex)
{
    QPixmap pixmap(48, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 0, 60), 1));
    p.setBrush(colorOf(hex));
    p.drawRoundedRect(QRectF(0.5, 0.5, 47, 23), 4, 4);
    return QIcon(pixmap);
}

// A rounded panel on the text-background colour with a faint outline.
class RoundedPanel : public QWidget {
public:
    RoundedPanel(qreal radius, qreal outlineOpacity, QWidget* parent) : QWidget(parent), m_radius(radius), m_opacity(outlineOpacity) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor outline = palette().color(QPalette::WindowText);
        outline.setAlphaF(float(m_opacity));
        p.setPen(QPen(outline, 1));
        p.setBrush(palette().color(QPalette::Base));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    }

private:
    qreal m_radius;
    qreal m_opacity;
};

// Sets the characters of the text field that only a colour face has (emoji) in the field's own
// face without fallback, so they show as its missing-glyph box: Qt reads each colour glyph's
// bitmap to learn its advance whenever it lays out the paragraph and draws the caret, which
// made a keystroke in a text of emoji cost several frames. Nothing is sewn for them (the font
// note says so). The rest of the text keeps every face Qt falls back to.
class ColourGlyphsAsBoxes : public QSyntaxHighlighter {
public:
    explicit ColourGlyphsAsBoxes(QTextDocument* document) : QSyntaxHighlighter(document)
    {
        // Boxes need no shaping: without it, their runs skip HarfBuzz at each layout.
        m_box.setFontStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferNoShaping));
        if (const std::optional<FontFace> face = FontEngine::systemFace(false))
            m_fallback = FontEngine::fallbackFor(*face);
    }

protected:
    void highlightBlock(const QString& text) override
    {
        if (!m_fallback)
            return;
        for (QStringView character : Graphemes::characters(text))
            if (colourOnly(character))
                setFormat(int(character.data() - text.data()), int(character.size()), m_box);
    }

private:
    // A character with a visible code point that no outline face has and a colour face has.
    bool colourOnly(QStringView character)
    {
        for (qsizetype i = 0; i < character.size(); ++i) {
            char32_t cp = character[i].unicode();
            if (character[i].isHighSurrogate() && i + 1 < character.size() && character[i + 1].isLowSurrogate()) {
                cp = QChar::surrogateToUcs4(character[i], character[i + 1]);
                ++i;
            }
            // Letters, digits and punctuation of the first planes' scripts are in outline faces.
            if (cp < 0x2000)
                continue;
            auto it = m_colourOnly.constFind(cp);
            if (it == m_colourOnly.cend())
                it = m_colourOnly.insert(cp, !LineTypesetter::isInvisible(cp) && !m_fallback->faceFor(cp) && m_fallback->bitmapFaceFor(cp));
            if (*it)
                return true;
        }
        return false;
    }

    QTextCharFormat m_box;
    std::optional<FontFallback> m_fallback;
    QHash<char32_t, bool> m_colourOnly;
};

} // namespace

// ---- Preview canvas ----

LetteringPreviewCanvas::LetteringPreviewCanvas(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(360, 260);
    m_empty = new QWidget(this);
    auto* layout = new QVBoxLayout(m_empty);
    layout->addStretch();
    layout->addWidget(icon(QStringLiteral("textformat"), 36, m_empty), 0, Qt::AlignHCenter);
    layout->addWidget(Labels::weighted(QStringLiteral("Type something to preview"), m_empty, 1.25, QFont::DemiBold), 0, Qt::AlignHCenter);
    layout->addWidget(Labels::weighted(QStringLiteral("Choose a font and lettering height."), m_empty, 1.0, QFont::Normal, true), 0,
                      Qt::AlignHCenter);
    layout->addStretch();
}

void LetteringPreviewCanvas::setPreview(const QList<EmbroideryShape>& shapes, const Bounds2D& bounds)
{
    if (!m_shapes.isEmpty() && m_shapes.isSharedWith(shapes))
        return;
    m_shapes = shapes;
    m_placed.clear();
    QList<Glyph> glyphs;
    glyphs.reserve(shapes.size());
    for (const EmbroideryShape& shape : shapes)
        glyphs.append(Glyph{ShapeOutline::path(shape), QTransform(), colorOf(shape.colorHex), shape.bounds(), nullptr});
    showGlyphs(std::move(glyphs), bounds, false);
}

void LetteringPreviewCanvas::setPlacement(const LetteringGeometry::Placement& placement, const QColor& color)
{
    if (!m_placed.isEmpty() && m_placed.isSharedWith(placement.glyphs) && (m_glyphs.isEmpty() || m_glyphs.first().color == color))
        return;
    // The outlines of the preview shown are held until it is compared with the new one: an
    // address freed meanwhile could be taken by another outline.
    const QList<LetteringGeometry::GlyphPlacement> shown = std::exchange(m_placed, placement.glyphs);
    m_shapes.clear();
    QList<Glyph> glyphs;
    glyphs.reserve(placement.glyphs.size());
    for (const LetteringGeometry::GlyphPlacement& g : placement.glyphs) {
        // The placement's steps as one map: scale and turn y down, move onto the line, bend
        // onto the arc, centre.
        QTransform t(g.scale, 0.0, 0.0, -g.scale, g.penX * g.scale + g.lineX, -g.penY * g.scale + g.lineY);
        if (g.arc)
            t *= QTransform(g.arc->cosine, g.arc->sine, -g.arc->sine, g.arc->cosine,
                            g.arc->baseX - g.arc->centreX * g.arc->cosine, g.arc->baseY - g.arc->centreX * g.arc->sine);
        t *= QTransform::fromTranslate(-g.centreX, -g.centreY);
        glyphs.append(Glyph{outlinePath(g.outline), t, color, g.box, g.outline.get()});
    }
    // The kept outlines' paths are painted once, as they are made, so that a background
    // drawing need not paint them all again first.
    warm(std::exchange(m_unwarmed, {}));
    showGlyphs(std::move(glyphs), placement.bounds, true);
}

const QPainterPath& LetteringPreviewCanvas::outlinePath(const LetteringGeometry::SharedGlyphOutline& outline)
{
    auto it = m_paths.find(outline.get());
    if (it != m_paths.end())
        return it->second;
    // Bounded: a long session of typing in many faces starts the table afresh.
    if (m_paths.size() >= 4'000)
        m_paths.clear();
    QPainterPath path;
    if (!outline->bezier.isEmpty()) {
        path = BezierGeometry::path(outline->bezier).toPainterPath();
    } else {
        for (const Contour& contour : outline->polygons) {
            if (contour.size() <= 2)
                continue;
            path.moveTo(contour.first().x, contour.first().y);
            for (qsizetype i = 1; i < contour.size(); ++i)
                path.lineTo(contour[i].x, contour[i].y);
            path.closeSubpath();
        }
    }
    path.setFillRule(Qt::OddEvenFill);
    m_unwarmed.append(path);
    return m_paths.insert(outline.get(), {outline, path})->second;
}

namespace {

// What tells a glyph of one preview from the next one's: the outline it draws, where and in
// which colour. Shapes' own outlines are never the same.
struct PreviewGlyphKey {
    const void* outline;
    double m11, m12, m21, m22, dx, dy;
    QRgb color;
    friend bool operator==(const PreviewGlyphKey& a, const PreviewGlyphKey& b) = default;
};

size_t qHash(const PreviewGlyphKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.outline, k.m11, k.m12, k.m21, k.m22, k.dx, k.dy, k.color);
}

} // namespace

QTransform LetteringPreviewCanvas::fit(const Bounds2D& bounds) const
{
    const double w = width();
    const double h = height();
    const double s = std::min((w - 40.0) / std::max(bounds.width(), 1.0), (h - 40.0) / std::max(bounds.height(), 1.0));
    const Point2D c = bounds.center();
    QTransform t;
    t.translate(w / 2.0, h / 2.0);
    t.scale(s, s);
    t.translate(-c.x, -c.y);
    return t;
}

QRect LetteringPreviewCanvas::onCanvas(const QTransform& fit, const Bounds2D& box)
{
    // Antialiasing reaches a pixel past the outline.
    return fit.mapRect(QRectF(box.minX, box.minY, box.width(), box.height())).toAlignedRect().adjusted(-2, -2, 2, 2);
}

QRect LetteringPreviewCanvas::glyphArea(qsizetype i) const
{
    if (i < 0 || i >= m_glyphs.size())
        return QRect();
    return onCanvas(fit(m_bounds), m_glyphs[i].box);
}

void LetteringPreviewCanvas::showGlyphs(QList<Glyph> glyphs, const Bounds2D& bounds, bool repaintChanged)
{
    const bool wasEmpty = m_glyphs.isEmpty();
    if (wasEmpty && glyphs.isEmpty()) {
        // Still nothing to draw (a text of characters that sew nothing): the empty state stays.
        m_bounds = bounds;
        return;
    }
    const QTransform before = fit(m_bounds);
    const QTransform after = fit(bounds);
    // Only glyphs of shared outlines can be the same from one preview to the next, and only
    // while the fit stays can a glyph that stays keep its pixels.
    if (repaintChanged && !wasEmpty && !glyphs.isEmpty() && before == after && !m_background) {
        const auto key = [](const Glyph& g) {
            return PreviewGlyphKey{g.outline, g.transform.m11(), g.transform.m12(), g.transform.m21(), g.transform.m22(),
                                   g.transform.dx(), g.transform.dy(), g.color.rgba()};
        };
        QSet<PreviewGlyphKey> old;
        old.reserve(m_glyphs.size());
        for (const Glyph& g : std::as_const(m_glyphs))
            if (g.outline)
                old.insert(key(g));
        QSet<PreviewGlyphKey> now;
        now.reserve(glyphs.size());
        QRegion changed;
        for (const Glyph& g : std::as_const(glyphs)) {
            const PreviewGlyphKey k = key(g);
            now.insert(k);
            if (!g.outline || !old.contains(k))
                changed += onCanvas(after, g.box);
        }
        for (const Glyph& g : std::as_const(m_glyphs))
            if (!g.outline || !now.contains(key(g)))
                changed += onCanvas(before, g.box);
        m_glyphs = std::move(glyphs);
        m_bounds = bounds;
        if (!changed.isEmpty())
            repaintGlyphs(changed);
        return;
    }
    const bool background = drawsInBackground(glyphs);
    m_glyphs = std::move(glyphs);
    m_bounds = bounds;
    m_empty->setVisible(m_glyphs.isEmpty());
    if (background) {
        // The image keeps the last picture drawn, which stands in for the new one meanwhile.
        m_latest->store(++m_generation);
        m_background = true;
        m_backgroundStarted = false;
    } else {
        giveUpBackgroundDrawing();
    }
    // Every glyph lies inside the card's edge, which stays as it is: redrawing the edge would
    // rasterise the whole rounded card again.
    repaintGlyphs(inside());
}

bool LetteringPreviewCanvas::drawsInBackground(const QList<Glyph>& glyphs) const
{
    // Only a picture already drawn can stand in for the new one.
    if (m_imageGlyphs.isEmpty() || glyphs.isEmpty() || !keptAsImage() || m_image.size() != size() * int(devicePixelRatio())
        || !m_stale.isEmpty())
        return false;
    qsizetype elements = 0;
    for (const Glyph& g : glyphs)
        elements += g.path.elementCount();
    return elements >= backgroundElements;
}

void LetteringPreviewCanvas::warm(const QList<QPainterPath>& paths)
{
    // A path keeps what painting needs of it (its vector form, its bounds) the first time it is
    // painted: each is painted here once, off every device, on one thread, so that threads
    // sharing it later do not all write that at once.
    if (paths.isEmpty())
        return;
    QImage nowhere(1, 1, QImage::Format_RGB32);
    QPainter painter(&nowhere);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.setTransform(QTransform::fromTranslate(-1e6, -1e6));
    for (const QPainterPath& path : paths)
        painter.drawPath(path);
}

void LetteringPreviewCanvas::giveUpBackgroundDrawing()
{
    if (!m_background)
        return;
    m_latest->store(++m_generation);
    m_background = false;
    m_backgroundStarted = false;
    // The image still shows an older preview.
    m_stale = inside();
}

void LetteringPreviewCanvas::startBackgroundDrawing()
{
    m_backgroundStarted = true;
    {
        // Before another thread shares the paths (see warm()); the kept outlines' paths were
        // painted as they were made.
        QList<QPainterPath> own;
        for (const Glyph& g : std::as_const(m_glyphs))
            if (!g.outline)
                own.append(g.path);
        warm(own);
    }
    const int ratio = int(devicePixelRatio());
    QPointer<LetteringPreviewCanvas> self(this);
    BackgroundWork::start([self, latest = m_latest, generation = m_generation, glyphs = m_glyphs, view = fit(m_bounds),
                           in = inside(), base = palette().color(QPalette::Base), size = size() * ratio, ratio] {
        if (latest->load() != generation)
            return; // given up before it began
        QImage image(size, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        drawInside(image, glyphs, QRegion(in), view, in, base);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, image = std::move(image)] {
                if (LetteringPreviewCanvas* canvas = self.data())
                    canvas->takeBackgroundDrawing(generation, image);
            },
            Qt::QueuedConnection);
    });
}

void LetteringPreviewCanvas::takeBackgroundDrawing(quint64 generation, const QImage& image)
{
    if (!m_background || generation != m_generation)
        return; // given up: a newer preview, a new size or palette
    m_background = false;
    m_backgroundStarted = false;
    m_image = image;
    m_imageGlyphs = m_glyphs;
    m_imageView = fit(m_bounds);
    m_stale = QRegion();
    update(inside());
}

void LetteringPreviewCanvas::drawStandIn(QPainter& painter, const QRegion& region)
{
    const QTransform view = fit(m_bounds);
    const QRect in = inside();
    const QColor base = palette().color(QPalette::Base);
    // The run of glyphs at the start of both that draw the same outlines in the same colours.
    qsizetype kept = 0;
    while (kept < m_imageGlyphs.size() && kept < m_glyphs.size() && m_imageGlyphs[kept].outline
           && m_imageGlyphs[kept].outline == m_glyphs[kept].outline && m_imageGlyphs[kept].color == m_glyphs[kept].color)
        ++kept;
    // The glyphs kept at the start stay where they were in the lettering, but for the move of
    // the whole (the lettering is centred): the first one's move is taken for all.
    QTransform shift;
    if (kept > 0)
        shift = QTransform::fromTranslate(m_glyphs[0].transform.dx() - m_imageGlyphs[0].transform.dx(),
                                          m_glyphs[0].transform.dy() - m_imageGlyphs[0].transform.dy());
    bool invertible = false;
    const QTransform toMillimetres = m_imageView.inverted(&invertible);
    painter.save();
    painter.setClipRegion(region);
    painter.fillRect(in, base);
    if (invertible) {
        // Unsmoothed: a keystroke changes the scale by a fraction of a percent, and the picture
        // stands in for a frame or two.
        painter.setTransform(toMillimetres * shift * view);
        const int ratio = int(devicePixelRatio());
        painter.drawImage(QRectF(in), m_image, QRectF(in.topLeft() * ratio, in.size() * ratio));
        painter.resetTransform();
    }
    // A few glyphs added or taken away at the end (a keystroke) are shown as they will be.
    constexpr qsizetype few = 16;
    if (m_imageGlyphs.size() - kept <= few)
        for (qsizetype i = kept; i < m_imageGlyphs.size(); ++i) {
            const Bounds2D& b = m_imageGlyphs[i].box;
            painter.fillRect(onCanvas(view, {b.minX + shift.dx(), b.minY + shift.dy(), b.maxX + shift.dx(), b.maxY + shift.dy()}),
                             base);
        }
    if (m_glyphs.size() - kept <= few) {
        painter.setRenderHint(QPainter::Antialiasing);
        drawGlyphs(painter, m_glyphs.mid(kept), region, view);
    }
    painter.restore();
}

namespace {

// Posted below the priority of the window's own paint request, so that the frame the change
// was made in is painted and shown first.
QEvent::Type nextFrameRepaintEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

} // namespace

void LetteringPreviewCanvas::repaintGlyphs(const QRegion& region)
{
    m_stale += region.intersected(inside());
    if (!m_nextFrame) {
        update(region);
        return;
    }
    m_repaint += region;
    if (!m_repaintPosted) {
        m_repaintPosted = true;
        QCoreApplication::postEvent(this, new QEvent(nextFrameRepaintEvent()), Qt::LowEventPriority - 1);
    }
}

bool LetteringPreviewCanvas::event(QEvent* event)
{
    if (event->type() == nextFrameRepaintEvent()) {
        m_repaintPosted = false;
        update(std::exchange(m_repaint, QRegion()));
        Q_EMIT nextFrame();
        return true;
    }
    return QWidget::event(event);
}

void LetteringPreviewCanvas::resizeEvent(QResizeEvent*)
{
    // Within the edge, so that showing or hiding it repaints the inside alone; centred as on
    // the whole card.
    m_empty->setGeometry(inside());
    giveUpBackgroundDrawing();
    m_stale = inside();
}

void LetteringPreviewCanvas::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        giveUpBackgroundDrawing();
        m_stale = inside();
    }
    QWidget::changeEvent(event);
}

QRect LetteringPreviewCanvas::inside() const
{
    // The card's corners have a radius of 14 and its outline lies on the outermost pixels;
    // glyphs keep 18 pixels (their 20-pixel margin less antialiasing) from the edge.
    return rect().adjusted(16, 16, -16, -16);
}

bool LetteringPreviewCanvas::keptAsImage() const
{
    const qreal ratio = devicePixelRatio();
    return palette().color(QPalette::Base).alpha() == 255 && ratio == std::floor(ratio) && !inside().isEmpty();
}

void LetteringPreviewCanvas::drawGlyphs(QPainter& painter, const QList<Glyph>& glyphs, const QRegion& region,
                                        const QTransform& view, QPoint origin)
{
    const QTransform shift = QTransform::fromTranslate(-origin.x(), -origin.y());
    painter.setPen(Qt::NoPen);
    for (const Glyph& g : glyphs) {
        // A glyph outside the area being painted is not even flattened.
        if (!region.intersects(onCanvas(view, g.box)))
            continue;
        painter.setTransform(g.transform * view * shift);
        painter.setBrush(g.color);
        painter.drawPath(g.path);
    }
    painter.resetTransform();
}

void LetteringPreviewCanvas::drawInside(QImage& target, const QList<Glyph>& shown, const QRegion& region,
                                        const QTransform& view, const QRect& in, const QColor& base)
{
    const QRect box = region.boundingRect();
    qsizetype glyphs = 0;
    for (const Glyph& g : shown)
        if (region.intersects(onCanvas(view, g.box)))
            ++glyphs;
    // A new fit redraws every glyph: the inside is then drawn in strips side by side, each on a
    // thread of its own. A glyph across two strips is drawn in each, clipped to it: every pixel
    // comes out as one drawing of the whole would make it.
    const int strips = glyphs >= 16 && box.width() >= 128 ? std::min(4, ParallelWork::threadCount()) : 1;
    if (strips <= 1) {
        QPainter image(&target);
        image.setClipRegion(region);
        // The card's plain colour under the glyphs, as the card draws it.
        image.fillRect(in, base);
        image.setRenderHint(QPainter::Antialiasing);
        drawGlyphs(image, shown, region, view);
        return;
    }
    {
        // Before the strips share the paths (see warm()).
        QList<QPainterPath> paths;
        paths.reserve(shown.size());
        for (const Glyph& g : shown)
            paths.append(g.path);
        warm(paths);
    }
    const int ratio = int(target.devicePixelRatio());
    uchar* bits = target.bits();
    const qsizetype bytesPerLine = target.bytesPerLine();
    const int height = target.height();
    const QImage::Format format = target.format();
    ParallelWork::forEach(
        strips,
        [&](qsizetype i) {
            const int left = box.left() + int(box.width() * i / strips);
            const int right = box.left() + int(box.width() * (i + 1) / strips);
            const QRegion part = region.intersected(QRect(left, box.top(), right - left, box.height()));
            if (part.isEmpty())
                return;
            // The strip's columns of the image itself.
            QImage strip(bits + qsizetype(left) * ratio * 4, (right - left) * ratio, height, bytesPerLine, format);
            strip.setDevicePixelRatio(ratio);
            QPainter painter(&strip);
            painter.setClipRegion(part.translated(-left, 0));
            painter.fillRect(in.translated(-left, 0), base);
            painter.setRenderHint(QPainter::Antialiasing);
            drawGlyphs(painter, shown, part, view, QPoint(left, 0));
        },
        strips);
}

void LetteringPreviewCanvas::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QRegion& region = event->region();
    if (!keptAsImage()) {
        ArtworkPreview::drawCard(p, rect(), palette());
        if (!m_glyphs.isEmpty())
            drawGlyphs(p, m_glyphs, region, fit(m_bounds));
        return;
    }
    // The card's edge is drawn only where it is asked for (a whole-card fill costs far more
    // than the glyphs a keystroke changes); the inside is copied from its image.
    const QRect in = inside();
    if (const QRegion edge = region.subtracted(in); !edge.isEmpty()) {
        p.save();
        p.setClipRegion(edge);
        ArtworkPreview::drawCard(p, rect(), palette());
        drawGlyphs(p, m_glyphs, edge, fit(m_bounds));
        p.restore();
    }
    const QRegion within = region.intersected(in);
    if (within.isEmpty())
        return;
    if (m_background) {
        // The frame that shows the change: the last picture stands in while the new one is drawn.
        drawStandIn(p, within);
        if (!m_backgroundStarted)
            startBackgroundDrawing();
        return;
    }
    const int ratio = int(devicePixelRatio());
    if (m_image.size() != size() * ratio) {
        // Opaque, so that it is copied onto the window rather than blended.
        m_image = QImage(size() * ratio, QImage::Format_RGB32);
        m_image.setDevicePixelRatio(ratio);
        m_stale = in;
    }
    if (const QRegion redraw = m_stale.intersected(within); !redraw.isEmpty()) {
        drawInside(m_image, m_glyphs, redraw, fit(m_bounds), in, palette().color(QPalette::Base));
        m_stale -= redraw;
        // What the image shows: the preview once it is drawn whole, else a mix of two.
        if (m_stale.isEmpty()) {
            m_imageGlyphs = m_glyphs;
            m_imageView = fit(m_bounds);
        } else {
            m_imageGlyphs.clear();
        }
    }
    for (const QRect& r : within)
        p.drawImage(r, m_image, QRect(r.topLeft() * ratio, r.size() * ratio));
}

// ---- Sheet ----

LetteringToolsView::LetteringToolsView(StitchDocument* document, QWidget* parent, LetteringFonts fonts)
    : QDialog(parent)
    , m_controller(new LetteringToolsController(document, std::move(fonts), this))
{
    LetteringToolsController* c = m_controller;
    setWindowTitle(QStringLiteral("Lettering"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(760, 660);
    QVBoxLayout* layout = BoxLayouts::column(this, 0, 0);

    // Header.
    const SheetHeader::Parts header =
        SheetHeader::build(this, {.symbol = QStringLiteral("textformat.abc"),
                                  .symbolSize = 26,
                                  .symbolAtTop = true,
                                  .title = c->title(),
                                  .titleWeight = QFont::DemiBold,
                                  .subtitle = QStringLiteral("Editable text, font, spacing, and outlines stay in the project."),
                                  .subtitleScale = 0.95,
                                  .titleSpacing = 3,
                                  .spacing = 12,
                                  .margins = {24, 24, 24, 24}});
    m_title = header.title;
    layout->addLayout(header.row);
    layout->addWidget(divider(this));

    // Main area.
    QHBoxLayout* main = BoxLayouts::row(nullptr, 24, 24);

    auto* scroll = ScrollAreas::frameless(this);
    // Linux has no overlay scroll indicators: the bar shows while the controls are taller than the sheet.
    scroll->setFixedWidth(260 + 14);
    auto* controls = new QWidget(scroll);
    QVBoxLayout* col = BoxLayouts::column(controls, {0, 0, 14, 0}, 13);

    col->addWidget(Labels::weighted(QStringLiteral("Text"), controls, 0.9, QFont::Medium));
    auto* textPanel = new RoundedPanel(7, 0.10, controls);
    QVBoxLayout* textLayout = BoxLayouts::column(textPanel, {6, 6, 6, 6});
    m_text = new TextField(textPanel);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setTabChangesFocus(true);
    new ColourGlyphsAsBoxes(m_text->document());
    m_text->setPlainText(c->options().text);
    QPalette tp = m_text->palette();
    tp.setColor(QPalette::Base, Qt::transparent);
    m_text->setPalette(tp);
    textLayout->addWidget(m_text);
    textPanel->setFixedHeight(66);
    col->addWidget(textPanel);
    // What the last entry lost to the cut, right under the text it concerns.
    m_textNote = Labels::weighted(QString(), controls, 0.8);
    m_textNote->setWordWrap(true);
    Theme::setTone(m_textNote, Theme::Tone::orange);
    col->addWidget(m_textNote);

    m_search = new QLineEdit(controls);
    m_search->setPlaceholderText(QStringLiteral("Search installed font families"));
    m_search->setClearButtonEnabled(true);
    col->addWidget(m_search);

    const auto pickerRow = [&](const QString& title, QComboBox*& combo) {
        auto* row = new QHBoxLayout;
        QLabel* caption = Labels::weighted(title, controls);
        caption->setFixedWidth(44);
        row->addWidget(caption);
        combo = new QComboBox(controls);
        combo->setAccessibleName(title);
        combo->setMaxVisibleItems(18);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(10);
        row->addWidget(combo, 1);
        col->addLayout(row);
    };
    pickerRow(QStringLiteral("Family"), m_familyPicker);
    pickerRow(QStringLiteral("Style"), m_stylePicker);
    m_fontNote = Labels::weighted(QString(), controls, 0.8, QFont::Normal, true);
    m_fontNote->setWordWrap(true);
    col->addWidget(m_fontNote);

    const auto field = [&](const QString& title, double LetteringOptions::*member, void (LetteringToolsController::*set)(double)) {
        auto* f = new ValueField(
            title, [c, member] { return c->options().*member; }, [c, set](double v) { (c->*set)(v); }, QStringLiteral("mm"),
            controls);
        // The form edits the lettering group open for editing (or new lettering): typing for
        // one group never reaches another.
        f->setTarget([c] { return c->editingGroupID() ? QVariant::fromValue(*c->editingGroupID()) : QVariant(); });
        m_fields.append(f);
        return f;
    };
    auto* sizeRow = new QHBoxLayout;
    sizeRow->setSpacing(10);
    sizeRow->addWidget(field(QStringLiteral("Cap height"), &LetteringOptions::heightMM, &LetteringToolsController::setHeightMM));
    sizeRow->addWidget(field(QStringLiteral("Tracking"), &LetteringOptions::trackingMM, &LetteringToolsController::setTrackingMM));
    col->addLayout(sizeRow);
    col->addWidget(field(QStringLiteral("Line gap"), &LetteringOptions::lineGapMM, &LetteringToolsController::setLineGapMM));

    auto* curveRow = new QHBoxLayout;
    curveRow->addWidget(Labels::weighted(QStringLiteral("Curve"), controls, 0.9));
    curveRow->addStretch();
    m_curveValue = Labels::weighted(QString(), controls, 0.9, QFont::Normal, true);
    QFont mono = m_curveValue->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("monospace"));
    m_curveValue->setFont(mono);
    curveRow->addWidget(m_curveValue);
    auto* reset = new QToolButton(controls);
    reset->setAutoRaise(true);
    reset->setIcon(IconRegistry::icon(QStringLiteral("arrow.counterclockwise")));
    reset->setToolTip(QStringLiteral("Reset curve"));
    reset->setAccessibleName(QStringLiteral("Reset curve"));
    connect(reset, &QToolButton::clicked, c, &LetteringToolsController::resetCurve);
    curveRow->addWidget(reset);
    col->addLayout(curveRow);

    m_curve = new QSlider(Qt::Horizontal, controls);
    m_curve->setRange(-36, 36); // steps of 5 degrees
    m_curve->setAccessibleName(QStringLiteral("Curve"));
    col->addWidget(m_curve);
    m_curveNote = Labels::weighted(QStringLiteral("Curve is available for a single line."), controls, 0.8, QFont::Normal, true);
    col->addWidget(m_curveNote);

    auto* threadRow = new QHBoxLayout;
    threadRow->addWidget(Labels::weighted(QStringLiteral("Thread"), controls, 0.9));
    threadRow->addStretch();
    m_thread = new QToolButton(controls);
    m_thread->setAccessibleName(QStringLiteral("Thread"));
    m_thread->setIconSize(QSize(40, 20));
    threadRow->addWidget(m_thread);
    col->addLayout(threadRow);

    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_stitch = new QButtonGroup(this);
    const QList<std::pair<StitchType, QString>> types{
        {StitchType::fill, QStringLiteral("Fill")}, {StitchType::satin, QStringLiteral("Satin")}, {StitchType::running, QStringLiteral("Running")}};
    for (const auto& [type, title] : types) {
        auto* b = new QPushButton(title, controls);
        b->setCheckable(true);
        b->setAutoDefault(false);
        Theme::makeSegment(b);
        m_stitch->addButton(b, int(type));
        segments->addWidget(b);
    }
    col->addLayout(segments);
    col->addStretch();
    scroll->setWidget(controls);
    main->addWidget(scroll);

    // Preview column.
    auto* previewCol = new QVBoxLayout;
    previewCol->setSpacing(14);
    auto* heading = Labels::weighted(QStringLiteral("LIVE OUTLINE PREVIEW"), this, 0.8, QFont::DemiBold, true);
    QFont hf = heading->font();
    hf.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    heading->setFont(hf);
    previewCol->addWidget(heading);
    m_canvas = new LetteringPreviewCanvas(this);
    // A keystroke's echo in the text field reaches the screen first; the preview follows in
    // the next frame.
    m_canvas->setPaintsInNextFrame(true);
    connect(m_canvas, &LetteringPreviewCanvas::nextFrame, this, &LetteringToolsView::showPreviewInfo);
    previewCol->addWidget(m_canvas, 1);
    auto* infoRow = new QHBoxLayout;
    infoRow->addWidget(icon(QStringLiteral("square.stack.3d.up"), 14, this, Theme::secondaryText(palette())));
    m_glyphs = Labels::weighted(QString(), this, 0.9, QFont::Normal, true);
    infoRow->addWidget(m_glyphs);
    infoRow->addStretch();
    m_size = Labels::weighted(QString(), this, 0.9, QFont::Normal, true);
    infoRow->addWidget(m_size);
    previewCol->addLayout(infoRow);
    auto* capNote = Labels::weighted(QStringLiteral("Cap height follows the selected typeface. The outline size above includes ascenders, "
                                         "descenders, and any curve."),
                          this, 0.9, QFont::Normal, true);
    capNote->setWordWrap(true);
    previewCol->addWidget(capNote);
    m_editingRow = new QWidget(this);
    QHBoxLayout* editingLayout = BoxLayouts::row(m_editingRow, {0, 0, 0, 0});
    m_editingIcon = new QLabel(m_editingRow);
    m_editingIcon->setFixedSize(14, 14);
    editingLayout->addWidget(m_editingIcon, 0, Qt::AlignTop);
    m_editingText = Labels::weighted(QString(), m_editingRow, 0.9, QFont::Normal, true);
    m_editingText->setWordWrap(true);
    editingLayout->addWidget(m_editingText, 1);
    previewCol->addWidget(m_editingRow);
    m_error = Labels::weighted(QString(), this, 0.9);
    m_error->setWordWrap(true);
    Theme::setTone(m_error, Theme::Tone::orange);
    previewCol->addWidget(m_error);
    main->addLayout(previewCol, 1);
    layout->addLayout(main, 1);
    layout->addWidget(divider(this));

    // Footer.
    m_count = Labels::weighted(QString(), this, 0.9);
    Theme::setTone(m_count, Theme::Tone::tertiary);
    QHBoxLayout* footer = PushButtons::cancelRow(this, m_count, 10);
    m_addAsNew = PushButtons::plain(QStringLiteral("Add as new"), this);
    m_addAsNew->setVisible(c->isEditing());
    connect(m_addAsNew, &QPushButton::clicked, this, &LetteringToolsView::addAsNew);
    footer->addWidget(m_addAsNew);
    m_commit = PushButtons::primary(c->commitTitle(), this);
    connect(m_commit, &QPushButton::clicked, this, &LetteringToolsView::commit);
    footer->addWidget(m_commit);
    layout->addLayout(footer);

    // Input.
    connect(m_text, &QPlainTextEdit::textChanged, c, [this, c] {
        if (static_cast<TextField*>(m_text)->typing())
            c->typeText(m_text->toPlainText());
        else
            c->setText(m_text->toPlainText());
        if (m_text->toPlainText() != c->options().text) {
            // The text was cut to its limit: show the cut text with the caret at its end.
            const QSignalBlocker blocker(m_text);
            m_text->setPlainText(c->options().text);
            m_text->moveCursor(QTextCursor::End);
        }
    });
    connect(m_search, &QLineEdit::textChanged, c, &LetteringToolsController::setFamilySearch);
    connect(m_familyPicker, &QComboBox::activated, c, [this, c](int index) { c->setFamily(m_familyPicker->itemText(index)); });
    connect(m_stylePicker, &QComboBox::activated, c, [this, c](int index) { c->setFontName(m_stylePicker->itemData(index).toString()); });
    connect(m_curve, &QSlider::valueChanged, c, [c](int step) { c->setArcDegrees(step * 5.0); });
    connect(m_stitch, &QButtonGroup::idClicked, c, [c](int id) { c->setStitchType(StitchType(id)); });
    connect(m_thread, &QToolButton::clicked, this, [this, c] {
        auto* dialog = new QColorDialog(colorOf(c->options().colorHex), this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        connect(dialog, &QColorDialog::colorSelected, c, [c](const QColor& color) { c->setColorHex(hexOf(color)); });
        dialog->open();
    });
    connect(c, &LetteringToolsController::changed, this, &LetteringToolsView::refresh);
    refresh();
}

void LetteringToolsView::refresh()
{
    const LetteringToolsController* c = m_controller;
    const LetteringOptions& o = c->options();
    m_title->setText(c->title());
    if (m_text->toPlainText() != o.text) {
        const QSignalBlocker blocker(m_text);
        m_text->setPlainText(o.text);
        m_text->moveCursor(QTextCursor::End);
    }
    m_textNote->setText(c->textNote());
    m_textNote->setVisible(!c->textNote().isEmpty());
    if (m_search->text() != c->familySearch()) {
        const QSignalBlocker blocker(m_search);
        m_search->setText(c->familySearch());
    }

    const QStringList families = c->filteredFamilies();
    if (families != m_shownFamilies) {
        const QSignalBlocker blocker(m_familyPicker);
        m_familyPicker->clear();
        m_familyPicker->addItems(families);
        m_shownFamilies = families;
    }
    {
        const QSignalBlocker blocker(m_familyPicker);
        // A family not installed here shows the family the lettering is drawn in.
        qsizetype shown = families.indexOf(c->family());
        if (shown < 0)
            shown = families.indexOf(c->familyInUse());
        m_familyPicker->setCurrentIndex(int(shown));
    }
    if (!m_stylesShown || m_shownStyleFamily != c->family()) {
        const QSignalBlocker blocker(m_stylePicker);
        m_stylePicker->clear();
        for (const LetteringFontMember& m : c->members())
            m_stylePicker->addItem(m.styleName, m.postScriptName);
        m_shownStyleFamily = c->family();
        m_stylesShown = true;
    }
    {
        // A font missing here selects the style it is drawn in; a font name outside the
        // family's styles selects no entry.
        const QSignalBlocker blocker(m_stylePicker);
        int shown = m_stylePicker->findData(o.fontName);
        if (shown < 0)
            shown = m_stylePicker->findData(c->fontNameInUse());
        m_stylePicker->setCurrentIndex(shown);
    }
    const QString fontNote = c->fontSubstitutionNote();
    m_fontNote->setText(fontNote);
    m_fontNote->setVisible(!fontNote.isEmpty());
    FieldLists::boundValuesMayHaveChanged(m_fields);

    m_curveValue->setText(c->curveLabel());
    {
        const QSignalBlocker blocker(m_curve);
        const double arc = std::isfinite(o.arcDegrees) ? std::clamp(o.arcDegrees, -180.0, 180.0) : 0.0;
        m_curve->setValue(int(std::lround(arc / 5.0)));
    }
    m_curve->setEnabled(c->curveEnabled());
    m_curveNote->setVisible(!c->curveEnabled());
    // A new icon repaints the button and asks the sheet's layout again: only for a new colour.
    if (!m_threadShown || *m_threadShown != o.colorHex) {
        m_thread->setIcon(swatch(o.colorHex));
        m_threadShown = o.colorHex;
    }
    if (QAbstractButton* b = m_stitch->button(int(o.stitchType)))
        b->setChecked(true);

    if (c->previewPlaced())
        m_canvas->setPlacement(c->previewPlacement(), colorOf(o.colorHex));
    else
        m_canvas->setPreview(c->preview(), c->previewBounds());
    if (!m_canvas->paintPending())
        showPreviewInfo();
    m_editingRow->setVisible(c->isEditing());
    if (c->isEditing()) {
        m_editingIcon->setPixmap(IconRegistry::icon(c->editingNoteIcon(), Theme::secondaryText(palette())).pixmap(14, 14));
        m_editingText->setText(c->editingNote());
    }
    MessageInView::show(m_error, m_error, c->editError());

    m_count->setText(c->characterCountText());
    m_addAsNew->setVisible(c->isEditing());
    m_addAsNew->setEnabled(c->canAddAsNew());
    m_commit->setText(c->commitTitle());
    m_commit->setEnabled(c->canCommit());
}

void LetteringToolsView::showPreviewInfo()
{
    m_glyphs->setText(m_controller->glyphCountText());
    m_size->setText(m_controller->sizeText());
    m_size->setVisible(!m_controller->previewEmpty());
}

void LetteringToolsView::commit()
{
    m_controller->settleTypedText();
    if (m_controller->canCommit() && m_controller->commit())
        accept();
}

void LetteringToolsView::addAsNew()
{
    m_controller->settleTypedText();
    if (m_controller->canAddAsNew() && m_controller->addLettering())
        accept();
}
