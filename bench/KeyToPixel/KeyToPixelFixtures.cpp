/*
 * Builds the designs and the text that put the measured program under load, and hands them over as
 * file paths or a string. Each file maker assembles its content in memory, encodes it and passes
 * the bytes to one shared writing helper. The resulting path sits in a function-local static, so
 * the file is made on the first call only; later calls return that path whatever folder they name,
 * and a failed write stays an empty path for the rest of the run.
 */
#include "KeyToPixel/KeyToPixelFixtures.h"

#include <QColor>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QUuid>
#include <algorithm>
#include <optional>

#include "Document/ProjectFile.h"
#include "DesignProjects.h"
#include "Engine/DST.h"
#include "ImportedCommands.h"
#include "MillionCommandDST.h"
#include "Platform/Text/FontEngine.h"
#include "HeaviestGlyphs.h"

namespace KeyToPixelFixtures {

namespace {

QString written(const QString& path, const QByteArray& bytes)
{
    QFile out(path);
    // A short write counts as a failure too; the benchmark looks for the empty path and skips the
    // case.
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
        // A pitch of 3.6 leaves 0.6 mm between neighbours. With 100 to a row, i = 101 lands in
        // column 1 of row 1, at (left + 3.6, top + 3.6).
        const double x = left + (i % perRow) * 3.6;
        const double y = top + (i / perRow) * 3.6;
        s.polygonContours = {{{x, y}, {x + 3, y}, {x + 3, y + 3}, {x, y + 3}}};
        s.colorHex = threeColours[i % threeColours.size()];
        shapes.append(s);
    }
    return shapes;
}

ProjectFile project(const QString& name, const QList<EmbroideryShape>& shapes) { return designProject(name, shapes); }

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
        // One colour for each block, as the commands carry indices 0 to 200. Since 37 and 360
        // share no factor, no hue comes twice in the 201.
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
        return written(folder + QStringLiteral("/Million.dst"), millionCommandDSTBytes());
    }();
    return path;
}

QString heaviestUmingCjk(int count)
{
    // Without the face the text is empty, and the benchmark then skips the case.
    if (const std::optional<FontFace> face = FontEngine::faceWithPostScriptName(QStringLiteral("UMingHK")))
        return heaviestCjkIn(*face, count);
    return QString();
}

} // namespace KeyToPixelFixtures
