/*
 * Drives single document tabs outside any window of the program, each over a StitchDocument of its
 * own. The tab gets two callbacks that only count, so a click shows up as a change in one of two
 * numbers. Where a test changes the document, it calls endTurn on it before reading the tab again.
 * The close button's faintness is read from its graphics effect, not from pixels.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include <QGraphicsOpacityEffect>
#include <QTest>
#include <QToolButton>

#include "Document/StitchDocument.h"
#include "Workspace/DocumentTab.h"
#include "Support/DocumentNotices.h"

namespace {

double closeOpacity(const DocumentTab& tab)
{
    // The cast is unchecked, so the close button has to carry a QGraphicsOpacityEffect as its
    // graphics effect.
    return static_cast<QGraphicsOpacityEffect*>(tab.closeButton()->graphicsEffect())->opacity();
}

// The order of the fields matters: the tab is given the document's address and callbacks that use
// the counters, so it is declared last, built last and destroyed first.
struct TabFixture {
    explicit TabFixture(const QString& name, bool active)
        : doc(QUuid::createUuid(), name, {})
        , tab(&doc, active, [this] { ++selects; }, [this] { ++closes; })
    {
        // No layout sizes the tab here, so its own size hint decides the width that the bounds
        // test measures.
        tab.resize(tab.sizeHint());
        tab.show();
    }
    StitchDocument doc;
    int selects = 0;
    int closes = 0;
    DocumentTab tab;
};

TEST(DocumentTabTest, WidthStaysWithinItsBounds)
{
    const std::pair<const char*, bool> cases[] = {{"A", false}, {"A", true}, {"A very long design name for a hoodie back", true}};
    for (auto [name, active] : cases) {
        TabFixture f(QString::fromUtf8(name), active);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.tab));
        EXPECT_GE(f.tab.width(), 140) << name;
        EXPECT_LE(f.tab.width(), 230) << name;
        EXPECT_EQ(f.tab.height(), 31);
    }
}

TEST(DocumentTabTest, FollowsNameAndDirtyFlagWithoutRebuilding)
{
    TabFixture f(QStringLiteral("Cap"), true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.tab));
    f.doc.setName(QStringLiteral("Cap front"));
    f.doc.setIsDirty(false);
    endTurn(f.doc);
    EXPECT_EQ(f.tab.name(), QStringLiteral("Cap front"));
    // The dot is recognised only by its size of 4 by 4; if no child has that size it counts as not
    // shown.
    const auto dot = [&] {
        for (QWidget* w : f.tab.findChildren<QWidget*>())
            if (w->size() == QSize(4, 4))
                return w->isVisible();
        return false;
    };
    EXPECT_FALSE(dot());
    f.doc.setIsDirty(true);
    endTurn(f.doc);
    EXPECT_TRUE(dot());
    f.doc.setIsDirty(false);
    endTurn(f.doc);
    EXPECT_FALSE(dot());

    // A notice of something the tab does not show (an edit of the objects) leaves its symbol
    // as it was: no new picture, so no new layout of the tab bar.
    QLabel* symbol = nullptr;
    for (QLabel* label : f.tab.findChildren<QLabel*>())
        if (!label->pixmap().isNull())
            symbol = label;
    ASSERT_TRUE(symbol);
    // A QPixmap's cache key changes when its contents are replaced, so an equal key later means
    // the label still has the same picture.
    const qint64 shown = symbol->pixmap().cacheKey();
    f.doc.edit([&](StitchDocument::Edit& starting) { starting.setShapes({}); }, startingContent);
    f.doc.setZoom(2);
    endTurn(f.doc);
    EXPECT_EQ(symbol->pixmap().cacheKey(), shown);
    EXPECT_EQ(f.tab.name(), QStringLiteral("Cap front"));
    f.doc.setName(QStringLiteral("Cap back"));
    endTurn(f.doc);
    EXPECT_EQ(f.tab.name(), QStringLiteral("Cap back"));
}

TEST(DocumentTabTest, CloseButtonIsFaintUnlessActiveOrHovered)
{
    TabFixture inactive(QStringLiteral("Back"), false);
    TabFixture active(QStringLiteral("Front"), true);
    EXPECT_DOUBLE_EQ(closeOpacity(inactive.tab), 0.2);
    EXPECT_DOUBLE_EQ(closeOpacity(active.tab), 1.0);
    // The enter and leave events are sent by hand, so the result does not hang on where the real
    // pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&inactive.tab, &enter);
    EXPECT_DOUBLE_EQ(closeOpacity(inactive.tab), 1.0);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&inactive.tab, &leave);
    EXPECT_DOUBLE_EQ(closeOpacity(inactive.tab), 0.2);
}

TEST(DocumentTabTest, ClicksSelectOrCloseButNeverBoth)
{
    TabFixture f(QStringLiteral("Sleeve"), false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.tab));
    QTest::mouseClick(f.tab.closeButton(), Qt::LeftButton); // faint, still clickable
    EXPECT_EQ(f.closes, 1);
    EXPECT_EQ(f.selects, 0);
    QTest::mouseClick(&f.tab, Qt::LeftButton, {}, QPoint(3, 15)); // the side inset counts
    EXPECT_EQ(f.selects, 1);
    EXPECT_EQ(f.closes, 1);
}

} // namespace
