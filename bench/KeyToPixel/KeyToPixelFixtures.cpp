#include "KeyToPixel/KeyToPixelFixtures.h"

#include <QFile>
#include <QList>
#include <QStringList>
#include <QUuid>
#include <algorithm>
#include <optional>

#include "Document/ProjectFile.h"
#include "Engine/DST.h"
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

} // namespace

QString fiveThousandSquares(const QString& folder)
{
    static const QString path = [&folder] {
        const QStringList colours{QStringLiteral("#C8102E"), QStringLiteral("#1B5E20"), QStringLiteral("#0D47A1")};
        QList<EmbroideryShape> shapes;
        shapes.reserve(5000);
        for (int i = 0; i < 5000; ++i) {
            EmbroideryShape s;
            s.name = QStringLiteral("Region %1").arg(i + 1);
            const double x = -180 + (i % 100) * 3.6;
            const double y = -90 + (i / 100) * 3.6;
            s.polygonContours = {{{x, y}, {x + 3, y}, {x + 3, y + 3}, {x, y + 3}}};
            s.colorHex = colours[i % colours.size()];
            shapes.append(s);
        }
        ProjectFile p;
        p.name = QStringLiteral("Five thousand squares");
        p.shapes = shapes;
        p.machineSettings = MachineSettings{};
        p.projectID = QUuid::createUuid();
        p.exportPolicy = ExportPolicy::documentDefault();
        p.productionJob = ProductionJob{};
        p.aiTasks = QList<VantorAITaskRecord>{};
        return written(folder + QStringLiteral("/Five thousand squares.corvelloproject"), p.encoded());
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
