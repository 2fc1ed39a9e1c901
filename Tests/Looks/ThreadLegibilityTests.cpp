#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <functional>

#include "App/ProjectThumbnail.h"
#include "Document/StitchDocument.h"
#include "Editors/LetteringPreviewCanvas.h"
#include "Editors/PatchBuilderView.h"
#include "Model/GeometryTools.h"
#include "Platform/Core/ThreadLegibility.h"
#include "Platform/UI/Theme.h"
#include "Support/GeneratedPlan.h"
#include "Workspace/MiniShapePreview.h"
#include "Workspace/StitchSimulator.h"

// Wherever a thread is drawn, a black thread on a dark ground and a white one on a light ground
// still read: the pixels the thread draws (the thread and its edge) reach, at their best, the
// contrast with their ground that a thread needs.
namespace thread_legibility_tests {

namespace {

// A view's picture with the thread drawn, and the same picture without it (its bare ground).
struct Pictures {
    QImage drawn;
    QImage bare;
};

struct View {
    const char* name;
    std::function<Pictures(const EmbroideryShape& square)> draw;
};

EmbroideryShape squareOf(const QString& thread)
{
    EmbroideryShape square;
    square.name = QStringLiteral("Patch");
    square.polygonContours = {{{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}};
    square.colorHex = thread;
    return square;
}

QImage filled(QSize size, const QColor& ground)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(ground);
    return image;
}

QImage thumbnailOn(const EmbroideryShape& shape)
{
    const QPalette palette = QApplication::palette();
    QImage image = filled(QSize(30, 28), palette.color(QPalette::Window));
    QPainter painter(&image);
    MiniShapePreview::draw(painter, QRectF(0, 0, 30, 28), shape, palette);
    return image;
}

// A line of glyphs long enough to be drawn in strips side by side, and the same glyphs without
// their outlines: a bare preview that still has glyphs shows no empty-state panel.
struct GlyphLine {
    QList<EmbroideryShape> glyphs;
    QList<EmbroideryShape> bare;
    Bounds2D bounds;
};

GlyphLine glyphLine(const EmbroideryShape& square)
{
    GlyphLine line;
    for (int i = 0; i < 20; ++i) {
        EmbroideryShape glyph = square;
        glyph.offsetX = 12.0 * i;
        line.glyphs.append(glyph);
        glyph.polygonContours = {};
        line.bare.append(glyph);
    }
    line.bounds = GeometryTools::enclosingBounds(line.glyphs);
    return line;
}

QImage letteringPreviewOf(const QList<EmbroideryShape>& glyphs, const Bounds2D& bounds)
{
    LetteringPreviewCanvas preview;
    preview.resize(600, 200);
    preview.setPreview(glyphs, bounds);
    return preview.grab().toImage();
}

Pictures letteringPreview(const EmbroideryShape& square)
{
    const GlyphLine line = glyphLine(square);
    return Pictures{letteringPreviewOf(line.glyphs, line.bounds), letteringPreviewOf(line.bare, line.bounds)};
}

const QList<View>& views()
{
    static const QList<View> all{
        {"LayerThumbnail",
         [](const EmbroideryShape& square) {
             EmbroideryShape none = square;
             none.polygonContours = {};
             return Pictures{thumbnailOn(square), thumbnailOn(none)};
         }},
        {"ThreadBlocks",
         [](const EmbroideryShape& square) {
             StitchDocument document(QUuid::createUuid(), QStringLiteral("Patch"), {square});
             document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); });
             GeneratedPlan::arrive(document, StitchList(QList<StitchPoint>{{-5, -5, StitchCommand::stitch, 0}, {5, 5, StitchCommand::stitch, 0}}));
             QTimer timer;
             StitchSimulator simulator(&document, &timer);
             simulator.resize(600, 60);
             auto* strip = simulator.findChild<QWidget*>(QStringLiteral("threadBlocks"));
             EXPECT_NE(strip, nullptr);
             if (!strip)
                 return Pictures{};
             const QImage drawn = simulator.grab(strip->geometry()).toImage();
             return Pictures{drawn, filled(drawn.size(), simulator.palette().color(QPalette::Window))};
         }},
        {"PatchPreview",
         [](const EmbroideryShape& square) {
             PatchBuilderPreview preview;
             preview.resize(400, 250);
             const QImage bare = preview.grab().toImage();
             preview.setResult(PatchBuildResult{{square}, 10, 10, 1});
             return Pictures{preview.grab().toImage(), bare};
         }},
        {"LetteringPreview", letteringPreview},
        {"ProjectThumbnail",
         [](const EmbroideryShape& square) {
             StitchDocument document(QUuid::createUuid(), QStringLiteral("Patch"), {square});
             const std::optional<QByteArray> png = ProjectThumbnail::make(document);
             EXPECT_TRUE(png.has_value());
             const QImage drawn = png ? ProjectThumbnail::decode(*png) : QImage();
             return Pictures{drawn, filled(drawn.size(), drawn.isNull() ? QColor() : drawn.pixelColor(0, 0))};
         }},
    };
    return all;
}

// The best contrast of a pixel the thread changed against the ground under it.
double bestContrast(const Pictures& p)
{
    double best = 1;
    const QImage drawn = p.drawn.convertToFormat(QImage::Format_RGB32);
    const QImage bare = p.bare.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < std::min(drawn.height(), bare.height()); ++y)
        for (int x = 0; x < std::min(drawn.width(), bare.width()); ++x)
            if (drawn.pixel(x, y) != bare.pixel(x, y))
                best = std::max(best, ThreadLegibility::contrastRatio(drawn.pixelColor(x, y), bare.pixelColor(x, y)));
    return best;
}

struct Case {
    const char* name;
    AppTheme theme;
    const char* thread;
};

class ThreadOnItsGround : public ::testing::Test {
protected:
    void TearDown() override { Theme::apply(AppTheme::light); }
};

const Case cases[] = {{"BlackOnDark", AppTheme::dark, "#111111"}, {"WhiteOnLight", AppTheme::light, "#FFFFFF"}};

TEST_F(ThreadOnItsGround, AThreadTooCloseToItsGroundReadsInEveryView)
{
    for (const Case& c : cases) {
        Theme::apply(c.theme);
        for (const View& view : views()) {
            SCOPED_TRACE(std::string(view.name) + ", " + c.name);
            const Pictures p = view.draw(squareOf(QString::fromLatin1(c.thread)));
            ASSERT_FALSE(p.drawn.isNull());
            if (const QString folder = qEnvironmentVariable("CORVELLO_GRAB_DIR"); !folder.isEmpty())
                p.drawn.save(folder + QStringLiteral("/thread-%1-%2.png").arg(QLatin1String(view.name), QLatin1String(c.name)));
            EXPECT_GE(bestContrast(p), ThreadLegibility::legibleContrast);
        }
    }
}

// The theme changes while the lettering sheet is open: its threads are judged again on the new card.
TEST_F(ThreadOnItsGround, TheLetteringPreviewJudgesItsThreadsAgainOnANewTheme)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Theme::apply(c.theme == AppTheme::dark ? AppTheme::light : AppTheme::dark);
        const GlyphLine line = glyphLine(squareOf(QString::fromLatin1(c.thread)));
        LetteringPreviewCanvas preview;
        preview.resize(600, 200);
        preview.setPreview(line.glyphs, line.bounds);
        // Drawn once on the other theme's card, where the thread reads by itself.
        preview.grab();
        Theme::apply(c.theme);
        // The new palette reaches the widgets through posted events.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return preview.palette().color(QPalette::Base) == QApplication::palette().color(QPalette::Base); }));
        EXPECT_GE(bestContrast(Pictures{preview.grab().toImage(), letteringPreviewOf(line.bare, line.bounds)}),
                  ThreadLegibility::legibleContrast);
    }
}

// How much a picture departs from its ground: the sum over its pixels of the largest channel difference.
double departure(const QImage& picture, const QColor& ground)
{
    double sum = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            sum += std::max({std::abs(qRed(p) - ground.red()), std::abs(qGreen(p) - ground.green()), std::abs(qBlue(p) - ground.blue())});
        }
    return sum;
}

// The edge grown from many paths' coverage at once is as wide and as strong as the edge fill()
// strokes around each: round, slanted and pointed outlines, with a hole.
TEST(ThreadEdgeUnderManyPaths, IsAsStrongAsTheEdgeAStrokeDraws)
{
    QPainterPath ring;
    ring.addEllipse(QPointF(20.3, 20.6), 14.2, 11.7);
    ring.addEllipse(QPointF(20.3, 20.6), 6.1, 4.4);
    ring.setFillRule(Qt::OddEvenFill);
    QPainterPath slanted;
    slanted.moveTo(4.25, 36.5);
    slanted.lineTo(30.5, 3.75);
    slanted.lineTo(36.2, 8.1);
    slanted.lineTo(9.9, 38.3);
    slanted.closeSubpath();
    QPainterPath upright;
    upright.addRect(QRectF(8.5, 6.25, 21.0, 30.5));
    const struct {
        const char* name;
        QPainterPath path;
        QColor thread;
        QColor ground;
    } paths[] = {{"RingOnDark", ring, QColor(0x11, 0x11, 0x11), QColor(0x1E, 0x1E, 0x20)},
                 {"SlantOnLight", slanted, Qt::white, QColor(0xFA, 0xFA, 0xFA)},
                 {"UprightOnDark", upright, QColor(0x11, 0x11, 0x11), QColor(0x1E, 0x1E, 0x20)}};
    for (const auto& c : paths) {
        SCOPED_TRACE(c.name);
        const QColor edge = ThreadLegibility::edge(c.thread, c.ground);
        ASSERT_TRUE(edge.isValid());
        QImage stroked = filled(QSize(44, 44), c.ground);
        {
            QPainter painter(&stroked);
            painter.setRenderHint(QPainter::Antialiasing);
            ThreadLegibility::fill(painter, c.path, c.thread, c.ground, ThreadLegibility::smallPictureEdgeWidth);
        }
        QImage coverage(QSize(44, 44), QImage::Format_Alpha8);
        coverage.fill(0);
        {
            QPainter mask(&coverage);
            mask.setRenderHint(QPainter::Antialiasing);
            mask.fillPath(c.path, Qt::black);
        }
        QImage grown = filled(QSize(44, 44), c.ground);
        {
            QPainter painter(&grown);
            painter.drawImage(0, 0, ThreadLegibility::edgeUnder(coverage, edge, ThreadLegibility::smallPictureEdgeWidth));
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(c.path, c.thread);
        }
        EXPECT_NEAR(departure(grown, c.ground) / departure(stroked, c.ground), 1.0, 0.1);
    }
}

} // namespace

} // namespace thread_legibility_tests
