/*
 * Checks the list of recently saved projects and the small pictures kept with it. The fixture runs
 * a VantorStore on a temporary folder, with a clock moved by hand and a file panel that returns
 * queued paths, so a test saves documents and reads the list back newest first. The thumbnail
 * tests need no store: they build documents directly, pass them through ProjectThumbnail::make and
 * decode, and probe single pixels whose positions follow from the fitting scale.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "App/ProjectThumbnail.h"
#include "App/RecoveryStore.h"
#include "Platform/Images/ImageCodec.h"
#include "StoreTestSupport.h"

namespace {

// The outline is centred on the origin, so 40 × 20 spans -20 to 20 and -10 to 10.
EmbroideryShape rectangle(double width, double height, const QString& color = QStringLiteral("#FF0000"))
{
    EmbroideryShape shape;
    shape.colorHex = color;
    shape.polygonContours = {{{-width / 2, -height / 2}, {width / 2, -height / 2}, {width / 2, height / 2}, {-width / 2, height / 2}}};
    return shape;
}

class RecentProjectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_unique<VantorStore>(QDir(folder.path()).filePath(QStringLiteral("Recovery")),
                                              VantorStore::defaultProjectReader(), clock);
        store->setFilePanel(panel);
    }
    // Saves a new document under `fileName`; saving remembers it.
    StitchDocument* saveNew(const QString& fileName, const QString& name = QStringLiteral("Design"))
    {
        // The path is queued before the save, because the panel is asked for one while saveAndWait
        // runs. A failed save is reported but the document is still returned.
        StitchDocument* document = store->newDocument();
        document->setName(name);
        panel->saveAnswers.push_back(QDir(folder.path()).filePath(fileName));
        EXPECT_TRUE(store->saveAndWait(document, false)) << store->errorMessage().value_or(QString()).toStdString();
        return document;
    }
    // Bare file names in list order, which keeps the expectations independent of the temporary
    // folder.
    QStringList paths() const
    {
        QStringList list;
        for (const RecentProject& r : store->recentProjects())
            list.append(QFileInfo(r.path).fileName());
        return list;
    }

    // Members are destroyed in reverse order, so the store goes first and the folder it writes to
    // is removed last. Keep the store declared after the others.
    QTemporaryDir folder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ScriptedFilePanel> panel = std::make_shared<ScriptedFilePanel>();
    std::unique_ptr<VantorStore> store;
};

TEST_F(RecentProjectsTest, NewestFirstOneEntryPerPathAtMostSixty)
{
    StitchDocument* a = saveNew(QStringLiteral("a.corvelloproject"));
    saveNew(QStringLiteral("b.corvelloproject"));
    saveNew(QStringLiteral("A.corvelloproject")); // another path: letter case counts
    EXPECT_EQ(paths(), (QStringList{QStringLiteral("A.corvelloproject"), QStringLiteral("b.corvelloproject"),
                                    QStringLiteral("a.corvelloproject")}));
    // Saving the oldest entry again must move it to the front with its new name and time, not add
    // a fourth.
    clock->advance(5000);
    a->setName(QStringLiteral("Renamed"));
    ASSERT_TRUE(store->saveAndWait(a, false));
    EXPECT_EQ(paths(), (QStringList{QStringLiteral("a.corvelloproject"), QStringLiteral("A.corvelloproject"),
                                    QStringLiteral("b.corvelloproject")}));
    EXPECT_EQ(store->recentProjects().first().name, QStringLiteral("Renamed"));
    EXPECT_EQ(store->recentProjects().first().openedAt, clock->now());

    // Three entries plus 58 make 61, one more than the list holds. The order before the loop is a,
    // A, b, so b drops out and A becomes the last.
    for (int i = 0; i < 58; ++i)
        saveNew(QStringLiteral("n%1.corvelloproject").arg(i));
    EXPECT_EQ(store->recentProjects().size(), 60);
    EXPECT_EQ(paths().last(), QStringLiteral("A.corvelloproject")); // b, the oldest, is gone
    EXPECT_FALSE(paths().contains(QStringLiteral("b.corvelloproject")));

    // The list is written beside the window's work, at the latest before the store ends.
    const QList<RecentProject> remembered = store->recentProjects();
    // Ending the store completes its pending write, so the list is copied beforehand and compared
    // with what a fresh RecoveryStore reads from the same folder.
    store.reset();
    RecoveryStore reread(QDir(folder.path()).filePath(QStringLiteral("Recovery")));
    EXPECT_EQ(reread.loadRecents(), remembered);
}

// A save remembers the picture of the design it wrote, drawn beside the write: its outlines,
// and none for needle commands without preserved outlines.
TEST_F(RecentProjectsTest, ASaveRemembersThePictureOfWhatItWrote)
{
    StitchDocument* document = store->newDocument();
    document->edit([](StitchDocument::Edit& edit) {
        edit.setShapes({rectangle(40, 20), rectangle(10, 30, QStringLiteral("#00FF00"))});
    });
    panel->saveAnswers.push_back(QDir(folder.path()).filePath(QStringLiteral("Picture.corvelloproject")));
    ASSERT_TRUE(store->saveAndWait(document, false));
    // Presence is asserted first, since two absent pictures would compare equal on the next line.
    ASSERT_TRUE(store->recentProjects().first().thumbnail);
    EXPECT_EQ(store->recentProjects().first().thumbnail, ProjectThumbnail::make(*document));

    // The second save replaces the entry's picture with none; a picture left over from the first
    // save would show shapes the file no longer draws.
    document->edit([](StitchDocument::Edit& edit) {
        edit.setRawStitches(StitchList(QList<StitchPoint>{{0, 0, StitchCommand::stitch, 0}, {5, 5, StitchCommand::stitch, 0}}));
    });
    ASSERT_TRUE(store->saveAndWait(document, false));
    EXPECT_FALSE(store->recentProjects().first().thumbnail);
}

// Customer and job number are joined by a middle dot only when both are filled in; one alone
// stands without the dot, and two empty ones give an empty summary.
TEST_F(RecentProjectsTest, JobSummary)
{
    const struct {
        const char* customer;
        const char* jobNumber;
        const char* summary;
    } cases[] = {{"Acme", "J-7", "Acme \u00B7 J-7"}, {"", "J-7", "J-7"}, {"Acme", "", "Acme"}, {"", "", ""}};
    int n = 0;
    for (const auto& c : cases) {
        StitchDocument* document = store->newDocument();
        ProductionJob job = document->productionJob();
        job.customer = QString::fromUtf8(c.customer);
        job.jobNumber = QString::fromUtf8(c.jobNumber);
        document->edit([&](StitchDocument::Edit& starting) { starting.setProductionJob(job); }, startingContent);
        // A separate file name per case gives each save its own entry, which is then the first in
        // the list.
        panel->saveAnswers.push_back(QDir(folder.path()).filePath(QStringLiteral("j%1.corvelloproject").arg(n++)));
        ASSERT_TRUE(store->saveAndWait(document, false));
        EXPECT_EQ(store->recentProjects().first().jobSummary, QString::fromUtf8(c.summary));
    }
}

// Returns a null image when the document has no picture, so callers check the size or isNull
// before trusting pixels. RGB32 drops alpha, which lets pixels compare equal to opaque colours.
QImage thumbnailOf(const StitchDocument& document)
{
    const auto png = ProjectThumbnail::make(document);
    return png ? ProjectThumbnail::decode(*png).convertToFormat(QImage::Format_RGB32) : QImage();
}

// The background is a neutral grey of 31, give or take 1, with all three channels equal. A point
// outside the image gives an invalid colour with red 0 and so fails.
bool isBackground(const QImage& image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    return qAbs(c.red() - 31) <= 1 && c.red() == c.green() && c.green() == c.blue();
}

// The smaller of the two scales that fit 330 × 150 pixels wins: 100 × 20 mm allows 3.3 and 7.5, so
// 3.3; 20 × 100 mm allows 16.5 and 1.5, so 1.5. The probes sit just either side of the computed
// edges, 15 and 57 for the wide shape, 15 and 165 for the tall one, clear of blended edge pixels.
TEST(ProjectThumbnailTest, FitsTheDesignWithOneScale)
{
    const struct {
        const char* what;
        double width, height;
        QPoint inside, outside;
    } cases[] = {
        // 100 × 20 mm at 3.3: 330 × 66 pixels around (180, 90).
        {"width-bound", 100, 20, QPoint(17, 90), QPoint(13, 90)},
        {"width-bound, vertical edge", 100, 20, QPoint(180, 58), QPoint(180, 55)},
        // 20 × 100 mm at 1.5: 30 × 150 pixels.
        {"height-bound", 20, 100, QPoint(180, 17), QPoint(180, 13)},
        {"height-bound, side", 20, 100, QPoint(166, 90), QPoint(163, 90)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StitchDocument document(QUuid::createUuid(), QStringLiteral("T"), {rectangle(c.width, c.height)});
        const QImage image = thumbnailOf(document);
        ASSERT_EQ(image.size(), QSize(360, 180));
        EXPECT_EQ(image.pixelColor(c.inside), QColor(255, 0, 0));
        EXPECT_TRUE(isBackground(image, c.outside.x(), c.outside.y()));
    }
}

TEST(ProjectThumbnailTest, HolesStayOpenAndHiddenShapesOnlyFrame)
{
    EmbroideryShape ring = rectangle(100, 50, QStringLiteral("#00FF00"));
    // The inner contour runs in the same direction as the outer one, so the hole stays open only
    // under an even-odd fill; a winding fill would paint it over.
    ring.polygonContours.append({{-20, -10}, {20, -10}, {20, 10}, {-20, 10}});
    StitchDocument document(QUuid::createUuid(), QStringLiteral("Ring"), {ring});
    const QImage image = thumbnailOf(document);
    EXPECT_TRUE(isBackground(image, 180, 90)) << "the hole must show the background";
    EXPECT_EQ(image.pixelColor(180 - 100, 90), QColor(0, 255, 0)); // scale 3: the ring at x = -33 mm

    // A design with only hidden shapes still yields a picture, but an empty one: the centre, which
    // the square would cover, shows background.
    EmbroideryShape hidden = rectangle(40, 40);
    hidden.visible = false;
    StitchDocument hiddenOnly(QUuid::createUuid(), QStringLiteral("Hidden"), {hidden});
    const QImage plain = thumbnailOf(hiddenOnly);
    ASSERT_FALSE(plain.isNull());
    EXPECT_TRUE(isBackground(plain, 180, 90));
}

TEST(ProjectThumbnailTest, StitchDesignsDrawTheirPreservedArtworkOrNothing)
{
    StitchDocument document(QUuid::createUuid(), QStringLiteral("Stitches"), {rectangle(30, 30)});
    document.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(QList<StitchPoint>{{0, 0, StitchCommand::stitch, 0}, {1, 1, StitchCommand::end, 0}}); }, startingContent);
    // Needle commands alone give no picture, even though the document was created with a shape.
    EXPECT_FALSE(ProjectThumbnail::make(document));
    PreservedArtwork artwork;
    artwork.shapes = {rectangle(100, 20, QStringLiteral("#0000FF"))};
    document.edit([&](StitchDocument::Edit& starting) { starting.setRetainedArtwork(artwork); }, startingContent);
    const QImage image = thumbnailOf(document);
    // Fitted at 3.3, the 100 mm artwork starts at x = 15 and covers this pixel. The 30 mm square
    // would be fitted at 5 and start at x = 105, leaving background here.
    EXPECT_EQ(image.pixelColor(17, 90), QColor(0, 0, 255)); // the artwork's frame, not the 30 mm square
}

TEST(ProjectThumbnailTest, DecodingRefusesOversizedPictures)
{
    // A plain white picture compresses to little data, so it is the 4000 × 4000 pixels that must
    // cause the refusal, not the length of the file.
    QImage huge(4000, 4000, QImage::Format_RGB32);
    huge.fill(Qt::white);
    EXPECT_TRUE(ProjectThumbnail::decode(ImageCodec::encodePng(huge)).isNull());
    EXPECT_TRUE(ProjectThumbnail::decode("not a png").isNull());
}

} // namespace
