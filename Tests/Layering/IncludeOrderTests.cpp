#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

// The folders of Sources/ form one order of layers; a folder may include only folders below
// it, so a change in a view never rebuilds the document and a reader can tell which layer
// may call which. Folders on one rank are siblings and include none of each other.
// Platform, the lowest layer, is divided into rooms with an order of their own.
namespace {

const QHash<QString, int>& layerRanks()
{
    static const QHash<QString, int> ranks{
        {"Platform", 0},
        {"Model", 1},
        {"Engine", 2},
        {"Generators", 3},
        {"Document", 4},
        {"Production", 5},
        {"AIModel", 5},
        {"App", 6},
        {"Updates", 7},
        {"AIRequests", 8},
        {"SharedViews", 9},
        {"Editors", 10},
        {"ProductionWindows", 10},
        {"AIViews", 10},
        {"Inspector", 11},
        {"Workspace", 12},
        {"Application", 13},
    };
    return ranks;
}

// Each room of Platform and the rooms it may include. Core holds the basics every room may
// use; the other rooms include none of each other except as listed.
const QHash<QString, QStringList>& platformRoomsBelow()
{
    static const QHash<QString, QStringList> below{
        {"Core", {}},
        {"Crypto", {"Core"}},
        {"Files", {"Core", "Crypto"}},
        {"Geometry", {"Core"}},
        {"Threads", {"Core"}},
        {"Network", {"Core"}},
        {"UI", {"Core"}},
        {"Json", {"Core", "Crypto"}},
        {"Images", {"Core", "Threads"}},
        {"Text", {"Core", "Geometry"}},
    };
    return below;
}

struct Include {
    QString file;  // relative to Sources/
    int line = 0;
    QString target;  // relative to Sources/
};

QString topFolder(const QString& relativePath) { return relativePath.section(QLatin1Char('/'), 0, 0); }

// The room of a file under Platform/ ("Json" for Platform/Json/JsonReader.h); empty for a file
// at the top of Platform, which belongs to no room.
QString platformRoom(const QString& relativePath)
{
    return relativePath.count(QLatin1Char('/')) >= 2 ? relativePath.section(QLatin1Char('/'), 1, 1) : QString();
}

QList<Include> projectIncludes(const QString& sourcesRoot)
{
    static const QRegularExpression includeLine(QStringLiteral(R"re(^\s*#\s*include\s*"([^"]+)")re"));
    const QDir root(sourcesRoot);
    QList<Include> includes;
    QDirIterator it(sourcesRoot, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = root.relativeFilePath(path);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        int lineNumber = 0;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine());
            ++lineNumber;
            const QRegularExpressionMatch match = includeLine.match(line);
            if (!match.hasMatch())
                continue;
            QString target = match.captured(1);
            // A bare name is the file's own folder; a path is from Sources/.
            const QString sameFolder = QFileInfo(relative).path() + QLatin1Char('/') + target;
            if (!target.contains(QLatin1Char('/')) || QFileInfo::exists(root.filePath(sameFolder)))
                target = QDir::cleanPath(sameFolder);
            includes.append({relative, lineNumber, target});
        }
    }
    return includes;
}

// The includes that point up the order or sideways, as "file:line includes target" lines.
QStringList violations(const QList<Include>& includes)
{
    const QHash<QString, int>& ranks = layerRanks();
    const QHash<QString, QStringList>& rooms = platformRoomsBelow();
    QStringList found;
    for (const Include& include : includes) {
        const QString from = topFolder(include.file);
        const QString to = topFolder(include.target);
        if (from == QLatin1String("Platform") && to == from) {
            const QString fromRoom = platformRoom(include.file);
            const QString toRoom = platformRoom(include.target);
            if (!rooms.contains(fromRoom))
                found << QStringLiteral("%1: it lies in no room of Platform").arg(include.file);
            else if (toRoom != fromRoom && !rooms.value(fromRoom).contains(toRoom))
                found << QStringLiteral("%1:%2 includes %3, which is not below Platform/%4")
                             .arg(include.file).arg(include.line).arg(include.target, fromRoom);
            continue;
        }
        if (from == to)
            continue;
        if (!ranks.contains(from)) {
            found << QStringLiteral("%1: folder %2 has no place in the layer order").arg(include.file, from);
            continue;
        }
        if (!ranks.contains(to) || ranks.value(to) >= ranks.value(from))
            found << QStringLiteral("%1:%2 includes %3, which is not below %4").arg(include.file).arg(include.line).arg(include.target, from);
    }
    return found;
}

} // namespace

TEST(IncludeOrder, EveryIncludePointsDownTheLayers)
{
    const QList<Include> includes = projectIncludes(QStringLiteral(CORVELLO_SOURCES));
    ASSERT_GT(includes.size(), 100) << "Sources/ was not found at " << CORVELLO_SOURCES;
    const QStringList found = violations(includes);
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

TEST(IncludeOrder, EverySourceFolderHasARank)
{
    const QDir root(QStringLiteral(CORVELLO_SOURCES));
    for (const QString& folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_TRUE(layerRanks().contains(folder)) << folder.toStdString();
    const QDir platform(root.filePath(QStringLiteral("Platform")));
    for (const QString& room : platform.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_TRUE(platformRoomsBelow().contains(room)) << "Platform/" << room.toStdString();
    EXPECT_EQ(platform.entryList(QDir::Files), QStringList()) << "files at the top of Platform belong in a room";
}

TEST(IncludeOrder, TheCheckNamesUpwardAndSidewaysIncludes)
{
    const QList<Include> sample{
        {QStringLiteral("Document/StitchDocument.h"), 17, QStringLiteral("Production/ProductionJob.h")},
        {QStringLiteral("Editors/PatchBuilderView.cpp"), 19, QStringLiteral("ProductionWindows/Exporter.h")},
        {QStringLiteral("Workspace/CanvasView.cpp"), 3, QStringLiteral("SharedViews/CanvasRenderer.h")},
        {QStringLiteral("Engine/DST.cpp"), 1, QStringLiteral("Engine/DST.h")},
        {QStringLiteral("Tools/Thing.cpp"), 2, QStringLiteral("Model/Models.h")},
        {QStringLiteral("Platform/Images/ImageCodec.cpp"), 3, QStringLiteral("Platform/Threads/ParallelWork.h")},
        {QStringLiteral("Platform/Json/JsonReader.cpp"), 4, QStringLiteral("Platform/Threads/ParallelWork.h")},
        {QStringLiteral("Platform/Core/Timestamp.cpp"), 5, QStringLiteral("Platform/Json/JsonReader.h")},
        {QStringLiteral("Platform/Loose.cpp"), 6, QStringLiteral("Platform/Core/Cancellation.h")},
        {QStringLiteral("Model/Models.h"), 7, QStringLiteral("Platform/Text/FontEngine.h")},
    };
    EXPECT_EQ(violations(sample),
              QStringList({QStringLiteral("Document/StitchDocument.h:17 includes Production/ProductionJob.h, which is not below Document"),
                           QStringLiteral("Editors/PatchBuilderView.cpp:19 includes ProductionWindows/Exporter.h, which is not below Editors"),
                           QStringLiteral("Tools/Thing.cpp: folder Tools has no place in the layer order"),
                           QStringLiteral("Platform/Json/JsonReader.cpp:4 includes Platform/Threads/ParallelWork.h, which is not below Platform/Json"),
                           QStringLiteral("Platform/Core/Timestamp.cpp:5 includes Platform/Json/JsonReader.h, which is not below Platform/Core"),
                           QStringLiteral("Platform/Loose.cpp: it lies in no room of Platform")}));
}
