// The large project the file and store benchmarks read: 200,000 outline points, a million
// imported stitches, a 20 MB image and ten revisions, built once per program; and the traced
// outlines it is made of, for projects of other sizes.
#pragma once
#include <QList>
#include <random>

#include "Document/ProjectFile.h"
#include "Document/ProjectHistory.h"
#include "Document/StitchDocument.h"
#include "Platform/Images/ImageCodec.h"

namespace {

// Builds benchmark input from one seeded generator. Outlines are noisy circles laid out on a grid
// 20 wide, and the full project adds noise bytes, stitches, thread colours and revisions around
// them. The generator is passed by reference, so each call carries on its sequence, and reordering
// the calls changes all later data. The finished project is kept in a function-local static, so
// the first caller pays for the build and should ask for it outside timed code.
inline QList<EmbroideryShape> outlineShapes(int shapes, int pointsPerShape, std::mt19937_64& random)
{
    std::uniform_real_distribution<double> jitter(-0.5, 0.5);
    QList<EmbroideryShape> list;
    list.reserve(shapes);
    for (int s = 0; s < shapes; ++s) {
        EmbroideryShape shape;
        shape.name = QStringLiteral("Traced region %1").arg(s);
        Contour contour;
        contour.reserve(pointsPerShape);
        for (int i = 0; i < pointsPerShape; ++i) {
            // Centres lie 12 apart and a point strays at most 5.5 from its centre on either axis,
            // so neighbouring outlines never touch. Shape 47 is in column 7, row 2, centred on
            // (84, 24).
            const double angle = 2.0 * M_PI * i / pointsPerShape;
            // Arbitrary doubles, as tracing produces them: the longest number texts.
            contour.append(Point2D{(s % 20) * 12.0 + 5.0 * std::cos(angle) + jitter(random),
                                   (s / 20) * 12.0 + 5.0 * std::sin(angle) + jitter(random)});
        }
        shape.polygonContours = {contour};
        shape.stitchSettings = StitchSettings{};
        list.append(shape);
    }
    return list;
}

inline const ProjectFile& largeProject()
{
    static const ProjectFile project = [] {
        std::mt19937_64 random(42);
        ProjectFile p;
        p.name = QStringLiteral("Benchmark design");
        p.shapes = outlineShapes(200, 1000, random);

        // Left uninitialized because the loop below writes every byte. Random bytes hardly
        // compress, so the image keeps its full weight.
        QByteArray image(20 * 1024 * 1024, Qt::Uninitialized);
        for (char& c : image)
            c = char(random());
        p.imageData = image;
        p.sourceName = QStringLiteral("artwork.png");
        p.sourceBounds = Bounds2D{-120, -80, 120, 80};

        QList<StitchPoint> stitches;
        stitches.reserve(1000000);
        std::int64_t color = 0;
        for (int i = 0; i < 1000000; ++i) {
            StitchPoint point;
            // DST units are 0.1 mm.
            point.x = double(int(random() % 2400) - 1200) / 10.0;
            // The cast to int comes before the subtraction, which would otherwise wrap in unsigned
            // arithmetic. y runs from -80.0 to 79.9, inside the source bounds.
            point.y = double(int(random() % 1600) - 800) / 10.0;
            point.command = (i % 5000 == 4999) ? StitchCommand::color : StitchCommand::stitch;
            // The index rises before it is stored, so the colour change at i = 4999 already
            // carries colour 1. The last point, i = 999999, is the 200th change.
            if (point.command == StitchCommand::color)
                ++color;
            point.colorIndex = color;
            stitches.append(point);
        }
        p.importedStitches = stitches;
        QStringList colors;
        // Runs up to and including the final index, giving 201 colours for indices 0 to 200.
        // Colour 200 is 19400, hex 4BC8, padded to #004BC8.
        for (std::int64_t c = 0; c <= color; ++c)
            colors.append(QStringLiteral("#%1").arg(c * 97 % 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper());
        p.threadColors = colors;
        p.machineSettings = MachineSettings{};
        p.projectID = QUuid::createUuid();
        p.exportPolicy = ExportPolicy::documentDefault();
        p.productionJob = ProductionJob{};
        p.aiTasks = QList<VantorAITaskRecord>{};

        // Ten revisions of an earlier, smaller outline state.
        ProjectFile earlier;
        earlier.name = p.name;
        earlier.shapes = outlineShapes(40, 1000, random);
        // Encoded once, so all ten revisions hold the same bytes and the same content hash, and
        // differ in title and time.
        const QByteArray payload = earlier.encoded();
        QList<ProjectRevision> revisions;
        for (int r = 0; r < 10; ++r) {
            ProjectRevision revision;
            revision.title = QStringLiteral("Revision %1").arg(r + 1);
            revision.createdAt = Timestamp{757382400.0 + r * 3600.5};
            revision.projectData = payload;
            revision.contentHash = ProjectFingerprint::hash(payload);
            revisions.append(revision);
        }
        p.revisions = revisions;
        return p;
    }();
    return project;
}

} // namespace
