#include "Platform/UI/FieldLists.h"

#include <QList>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

class CountingField : public QWidget {
public:
    using QWidget::QWidget;
    void boundValueMayHaveChanged() { ++rereads; }
    int rereads = 0;
};

} // namespace

// A panel's list keeps guarded pointers: a field deleted with its section is skipped, never
// found or told anything.
TEST(FieldLists, FindsLiveFieldsByTitleAndSkipsDeletedOnes)
{
    QWidget panel;
    auto* width = new CountingField(&panel);
    auto* height = new CountingField(&panel);
    auto* gone = new CountingField(&panel);
    FieldLists::tag(width, QStringLiteral("Width"));
    FieldLists::tag(height, QStringLiteral("Height"));
    FieldLists::tag(gone, QStringLiteral("Depth"));
    // The field to be deleted stands first, so a walk from the front meets its null pointer before
    // it reaches a live field.
    const QList<QPointer<CountingField>> fields{gone, width, height};
    delete gone;

    EXPECT_EQ(FieldLists::find<CountingField>(fields, QStringLiteral("Height")), height);
    EXPECT_EQ(FieldLists::find<CountingField>(fields, QStringLiteral("Depth")), nullptr);
    // Titles match case-sensitively: "height" does not find "Height".
    EXPECT_EQ(FieldLists::find<CountingField>(fields, QStringLiteral("height")), nullptr);

    FieldLists::boundValuesMayHaveChanged(fields);
    EXPECT_EQ(width->rereads, 1);
    EXPECT_EQ(height->rereads, 1);
}
