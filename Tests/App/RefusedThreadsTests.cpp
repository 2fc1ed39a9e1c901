#include <gtest/gtest.h>

#include <QDateTime>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <optional>

#include "App/RecoveryStore.h"
#include "Engine/EmbroideryEngine.h"
#include "Engine/Fixtures.h"
#include "Platform/Threads/RefuseThreads.h"
#include "Production/ProductionTestSupport.h"
#include "Production/SharedLibrary.h"
#include "Support/Waiting.h"

namespace refused_threads_tests {

using EngineFixtures::regularPolygon;
using EngineFixtures::wobblyRing;
using ProductionTestSupport::entries;
using ProductionTestSupport::packageVerifies;
using ProductionTestSupport::readAll;
using ProductionTestSupport::trimmedPlan;

EmbroideryShape shape(QList<Contour> contours, StitchType type, const QString& color)
{
    EmbroideryShape s;
    s.name = QStringLiteral("Shape");
    s.polygonContours = std::move(contours);
    s.stitchType = type;
    s.colorHex = color;
    return s;
}

// Fills with holes, satins and outlines over a 200 × 120 mm area: enough shapes for the
// generation to spread them over every core.
QList<EmbroideryShape> design()
{
    const QStringList colors{QStringLiteral("#C0392B"), QStringLiteral("#2E86C1"), QStringLiteral("#1E8449")};
    QList<EmbroideryShape> shapes;
    for (int i = 0; i < 30; ++i) {
        const double cx = -90 + (i % 6) * 36, cy = -50 + (i / 6) * 25, r = 6 + i % 5;
        const QString& color = colors[i % colors.size()];
        switch (i % 3) {
        case 0:
            shapes << shape({wobblyRing(80 + 10 * i, r, cx, cy), regularPolygon(12, r / 3, cx, cy)}, StitchType::fill, color);
            break;
        case 1:
            shapes << shape({regularPolygon(32, r, cx, cy), regularPolygon(32, r * 0.7, cx, cy)}, StitchType::satin, color);
            break;
        default:
            shapes << shape({wobblyRing(60, r, cx, cy)}, StitchType::running, color);
        }
        shapes.last().angle = 17.0 * i;
    }
    return shapes;
}

ProjectRevision revisionOf(const QString& name)
{
    ProjectFile project;
    project.name = name;
    project.importedStitches = trimmedPlan();
    project.threadColors = QStringList{QStringLiteral("#a1b2c3"), QStringLiteral("#00FF00")};
    ProjectRevision r;
    r.title = QStringLiteral("Approved");
    r.createdAt = Timestamp::fromDateTime(QDateTime(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC));
    r.approvedBy = QStringLiteral("Ada");
    r.projectData = project.encoded();
    r.contentHash = TextCodec::sha256Hex(r.projectData);
    return r;
}

// What the four kinds of spread-out work produced, in a form two runs can be compared in.
struct Results {
    QList<StitchPoint> plan;
    QStringList libraryEntries;           // every item of the library folder, hidden ones too
    QStringList packageFiles;             // per package: its files, and whether it verifies
    QList<QByteArray> packagedBytes;      // the DST and project of every package
    QStringList scanned;                  // accepted and rejected packages, as the scan gives them
    QByteArray session;                   // the autosaved "session.json"
    QStringList autosaved;                // the documents written and the designs left out
};

bool samePlan(const QList<StitchPoint>& a, const QList<StitchPoint>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const StitchPoint& p, const StitchPoint& q) {
        return p.x == q.x && p.y == q.y && p.command == q.command && p.colorIndex == q.colorIndex;
    });
}

// Generates the design, publishes three packages into a library that also holds a damaged
// one, scans the library, and autosaves a session of four designs (one of them invalid).
Results runAll(const QString& root, const QList<EmbroideryShape>& shapes, const QList<ProjectRevision>& revisions,
               const QList<QUuid>& ids)
{
    Results r;
    r.plan = EmbroideryEngine::generate(shapes);

    const QString library = root + QStringLiteral("/Library");
    QDir().mkpath(library);
    const QSet<QString> trims{QStringLiteral("dst-trims")};
    QStringList packages;
    for (const ProjectRevision& revision : revisions)
        packages << SharedLibraryService::publish(revision, QUrl::fromLocalFile(library), trims).toLocalFile();
    const QString damaged = library + QStringLiteral("/") + QString(64, QLatin1Char('d')) + QStringLiteral(".corvelloexport");
    QDir().mkpath(damaged);
    for (const QString& f : entries(packages[0]))
        QFile::copy(packages[0] + QLatin1Char('/') + f, damaged + QLatin1Char('/') + f);
    r.libraryEntries = entries(library);
    for (const QString& package : packages) {
        r.packageFiles << entries(package).join(QLatin1Char(' ')) + (packageVerifies(package) ? " verified" : " damaged");
        r.packagedBytes << readAll(package + QStringLiteral("/design.dst")) << readAll(package + QStringLiteral("/design.corvelloproject"));
    }
    const SharedLibraryScan scan = SharedLibraryService::scan(QUrl::fromLocalFile(library));
    for (const SharedLibraryEntry& e : scan.entries)
        r.scanned << QStringLiteral("%1 %2 %3 %4").arg(e.designName).arg(e.stitchCount).arg(e.widthMM).arg(e.heightMM);
    r.scanned.sort(); // entries come newest first, and the three are published within a second or two
    for (const SharedLibraryScan::Rejected& rejected : scan.rejected)
        r.scanned << rejected.name + QStringLiteral(": ") + rejected.reason;

    RecoveryStore store(root + QStringLiteral("/Recovery"));
    RecoveryDraft draft;
    draft.session.sequence = 7;
    draft.session.savedAt.secondsSinceReference = 800000000.0;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        RecoveryDocument document;
        document.id = ids[i];
        document.inspectorTab = QStringLiteral("Design");
        document.mode = QStringLiteral("Thread");
        draft.session.documents << document;
        ProjectFile project;
        project.name = QStringLiteral("Design %1").arg(i);
        project.shapes = shapes.mid(0, 10 * (i + 1));
        if (i == 2)
            project.shapes.edit(0).rotation = std::nan(""); // not valid: left out, the others written
        draft.projects << project;
        draft.names << project.name;
        draft.contentGenerations << 0;
    }
    QObject context;
    std::optional<RecoveryOutcome> outcome;
    store.save(std::move(draft), &context, [&](RecoveryOutcome o) { outcome = std::move(o); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, TestWaiting::generousMS));
    if (outcome) {
        EXPECT_FALSE(outcome->error);
        for (const QUuid& id : outcome->writtenIDs)
            r.autosaved << id.toString();
        r.autosaved << outcome->leftOut;
    }
    r.session = readAll(root + QStringLiteral("/Recovery/session.json"));
    return r;
}

// When the system refuses new threads (a container's process limit, an exhausted address
// space), generation, package writing, the library scan and the autosave run on the threads
// they could have, down to the calling thread alone, and give what they give on every core:
// nothing is lost, no package is left half written.
TEST(RefusedThreads, WorkCompletesAsOnEveryCore)
{
    const QList<ProjectRevision> revisions{revisionOf(QStringLiteral("A")), revisionOf(QStringLiteral("B")),
                                           revisionOf(QStringLiteral("C"))};
    const QList<QUuid> ids{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};
    const QList<EmbroideryShape> shapes = design();
    QTemporaryDir everyCoreRoot;
    const Results everyCore = runAll(everyCoreRoot.path(), shapes, revisions, ids);
    ASSERT_GT(everyCore.plan.size(), 1000);
    ASSERT_EQ(everyCore.scanned.size(), 4);
    EXPECT_TRUE(everyCore.scanned.last().startsWith(QStringLiteral("ddd")) && everyCore.scanned.last().contains(QStringLiteral("This folder is not a supported approved production package.")))
        << everyCore.scanned.last().toStdString();
    ASSERT_EQ(everyCore.autosaved.size(), 4); // three written, one left out
    ASSERT_FALSE(everyCore.session.isEmpty());
    for (const QString& files : everyCore.packageFiles)
        EXPECT_TRUE(files.endsWith(QStringLiteral(" verified"))) << files.toStdString();

    for (const int granted : {0, 1, 3}) {
        SCOPED_TRACE(granted);
        QTemporaryDir root;
        Results refused;
        {
            const ParallelWork::RefuseThreads refusal(granted);
            refused = runAll(root.path(), shapes, revisions, ids);
            EXPECT_GT(refusal.refused(), 0);
        }
        EXPECT_TRUE(samePlan(refused.plan, everyCore.plan));
        EXPECT_EQ(refused.libraryEntries, everyCore.libraryEntries);
        EXPECT_EQ(refused.packageFiles, everyCore.packageFiles);
        EXPECT_TRUE(refused.packagedBytes == everyCore.packagedBytes);
        EXPECT_EQ(refused.scanned, everyCore.scanned);
        EXPECT_EQ(refused.autosaved, everyCore.autosaved);
        EXPECT_TRUE(refused.session == everyCore.session);
    }
}

} // namespace refused_threads_tests
