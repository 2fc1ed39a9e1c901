#include "KeyToPixel/KeyToPixelFixtures.h"

#include <QColor>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QUuid>
#include <algorithm>
#include <optional>

#include "Document/ProjectFile.h"
#include "Engine/DST.h"
#include "ImportedCommands.h"
#include "Platform/Text/FontEngine.h"
#include "HeaviestGlyphs.h"

namespace KeyToPixelFixtures {

namespace {

QString written(const QString& path, const QByteArray& bytes)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return QString();
    return path;
}

const QStringList threeColours{QStringLiteral("#C8102E"), QStringLiteral("#1B5E20"), QStringLiteral("#0D47A1")};

// `count` squares of 3 mm in three alternating colours, `perRow` to a row from (left, top).
QList<EmbroideryShape> squares(int count, int perRow, double left, double top)
{
    QList<EmbroideryShape> shapes;
    shapes.reserve(count);
    for (int i = 0; i < count; ++i) {
        EmbroideryShape s;
        s.name = QStringLiteral("Region %1").arg(i + 1);
        const double x = left + (i % perRow) * 3.6;
        const double y = top + (i / perRow) * 3.6;
        s.polygonContours = {{{x, y}, {x + 3, y}, {x + 3, y + 3}, {x, y + 3}}};
        s.colorHex = threeColours[i % threeColours.size()];
        shapes.append(s);
    }
    return shapes;
}

ProjectFile project(const QString& name, const QList<EmbroideryShape>& shapes)
{
    ProjectFile p;
    p.name = name;
    p.shapes = shapes;
    p.machineSettings = MachineSettings{};
    p.projectID = QUuid::createUuid();
    p.exportPolicy = ExportPolicy::documentDefault();
    p.productionJob = ProductionJob{};
    p.aiTasks = QList<VantorAITaskRecord>{};
    return p;
}

} // namespace

QString fiveThousandSquares(const QString& folder)
{
    static const QString path = [&folder] {
        const ProjectFile p = project(QStringLiteral("Five thousand squares"), squares(5000, 100, -180, -90));
        return written(folder + QStringLiteral("/Five thousand squares.corvelloproject"), p.encoded());
    }();
    return path;
}

QString millionCommandProject(const QString& folder)
{
    static const QString path = [&folder] {
        constexpr int blocks = 201;
        const QList<StitchPoint> plan = importedCommands(blocks);
        QStringList colours;
        for (int k = 0; k < blocks; ++k)
            colours << QColor::fromHsv((k * 37) % 360, 200, 180).name().toUpper();
        ProjectFile p = project(QStringLiteral("Million imported"), squares(200, 50, -90, -72));
        p.importedStitches = plan;
        p.threadColors = colours;
        return written(folder + QStringLiteral("/Million imported.corvelloproject"), p.encoded());
    }();
    return path;
}

QString millionCommandDST(const QString& folder)
{
    static const QString path = [&folder] {
        QByteArray bytes;
        // The stitches that, with the colour changes, the jumps that reach the first stitch and
        // the end, read back as exactly the most commands a file may hold.
        qsizetype stitches = 999'960;
        for (int attempt = 0; attempt < 4; ++attempt) {
            QList<StitchPoint> plan;
            plan.reserve(stitches + 40);
            for (qsizetype i = 0; i < stitches; ++i) {
                const std::int64_t block = std::min<std::int64_t>(i / 50'000, 19);
                const qsizetype row = i / 2000;
                const qsizetype column = i % 2000;
                const double x = -100 + double(row % 2 ? 1999 - column : column) * 0.1;
                const double y = -75 + double(row) * 0.3 + ((i & 1) ? 2.5 : 0);
                if (i > 0 && i % 50'000 == 0 && block == i / 50'000)
                    plan.append(StitchPoint{plan.last().x, plan.last().y, StitchCommand::color, block});
                plan.append(StitchPoint{x, y, StitchCommand::stitch, block});
            }
            plan.append(StitchPoint{plan.last().x, plan.last().y, StitchCommand::end, 19});
            bytes = EmbroideryEngine::encodeDST(plan, QStringLiteral("MILLION"));
            const qsizetype read = EmbroideryEngine::decodeDST(bytes).size();
            if (read == EmbroideryEngine::dstMaximumReadCommands)
                break;
            stitches -= read - EmbroideryEngine::dstMaximumReadCommands;
        }
        return written(folder + QStringLiteral("/Million.dst"), bytes);
    }();
    return path;
}

QString heaviestUmingCjk(int count)
{
    if (const std::optional<FontFace> face = FontEngine::faceWithPostScriptName(QStringLiteral("UMingHK")))
        return heaviestCjkIn(*face, count);
    return QString();
}

} // namespace KeyToPixelFixtures
