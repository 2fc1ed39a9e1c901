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

} // namespace

} // namespace thread_legibility_tests
