// The assistant sheet refreshes for the fields of the design it works on that it shows, and
// for the store's own changes; an autosave, a playback tick, a zoom, or any change of another
// open design leaves it as it was.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "AIAssistantTestSupport.h"
#include "Support/DocumentNotices.h"
#include "Support/FrequentNotices.h"

namespace assistant_refresh_tests {
namespace {

using Panel = AIAssistantPanelController;

bool offersSelection(const Panel& panel)
{
    for (const Panel::TargetOption& option : panel.targetOptions())
        if (option.value == QStringLiteral("selection"))
            return true;
    return false;
}

TEST(AssistantNotices, ThePanelRefreshesForTheWorkingDesignsShownFieldsAndTheStore)
{
    AIViewsTest::PanelFixture f;
    ASSERT_GE(f.store.documents().size(), 2);
    StitchDocument* other = f.store.documents().first();
    ASSERT_NE(other, f.source);
    QSignalSpy refreshes(f.panel.get(), &Panel::changed);
    ASSERT_GE(FrequentNotices::notIn(Panel::shownFields).size(), 8);

    for (StitchDocument* document : {f.source, other})
        FrequentNotices::assignEachNotIn(*document, Panel::shownFields);
    other->setName(QStringLiteral("Another design"));
    endTurn(*other);
    EXPECT_EQ(refreshes.count(), 0);

    f.source->setName(QStringLiteral("Badge for Acme"));
    endTurn(*f.source);
    EXPECT_EQ(refreshes.count(), 1);
    EXPECT_EQ(f.panel->designName(), QStringLiteral("Badge for Acme"));

    ASSERT_FALSE(offersSelection(*f.panel));
    f.source->setSelectedIDs({f.source->shapes().first().id});
    endTurn(*f.source);
    EXPECT_EQ(refreshes.count(), 2);
    EXPECT_TRUE(offersSelection(*f.panel));

    f.store.setErrorMessage(QStringLiteral("The file could not be read."));
    EXPECT_EQ(refreshes.count(), 3);
}

} // namespace
} // namespace assistant_refresh_tests
