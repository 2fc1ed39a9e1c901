#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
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
        {"LetteringPreview",
         [](const EmbroideryShape& square) {
             // A line of glyphs long enough to be drawn in strips side by side; the bare
             // picture keeps the glyphs (so no empty-state panel shows) without their outlines.
             QList<EmbroideryShape> line;
             QList<EmbroideryShape> bareLine;
             for (int i = 0; i < 20; ++i) {
                 EmbroideryShape glyph = square;
                 glyph.offsetX = 12.0 * i;
                 line.append(glyph);
                 glyph.polygonContours = {};
                 bareLine.append(glyph);
             }
             const Bounds2D bounds = GeometryTools::enclosingBounds(line);
             LetteringPreviewCanvas preview;
             preview.resize(600, 200);
             preview.setPreview(bareLine, bounds);
             const QImage bare = preview.grab().toImage();
             preview.setPreview(line, bounds);
             return Pictures{preview.grab().toImage(), bare};
         }},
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

TEST_F(ThreadOnItsGround, AThreadTooCloseToItsGroundReadsInEveryView)
{
    const Case cases[] = {{"BlackOnDark", AppTheme::dark, "#111111"}, {"WhiteOnLight", AppTheme::light, "#FFFFFF"}};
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

} // namespace

} // namespace thread_legibility_tests
