#include "Inspector/BoundControls.h"

#include <QCheckBox>
#include <QWidget>
#include <gtest/gtest.h>

// A refresh shows the bound value without handing it back as an edit; a click hands the new
// state on.
TEST(BoundControls, RefreshShowsTheValueWithoutAnEditAndAToggleSetsIt)
{
    QWidget panel;
    bool value = false;
    QList<bool> edits;
    BoundControls::Refreshers refreshers;
    QCheckBox* box = BoundControls::checkBox(
        QStringLiteral("Remove background"), &panel, &panel, [&](bool on) { edits << on; }, [&] { return value; }, refreshers);
    ASSERT_EQ(refreshers.size(), 1);

    value = true;
    refreshers.front()();
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(edits.isEmpty());

    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(edits, QList<bool>{false});
}
