#include <gtest/gtest.h>

#include <QString>

#include "SharedViews/ValueFieldController.h"

// A value that shows as zero never carries a minus sign; other negatives keep theirs.
TEST(ValueFieldFormat, ZeroIsShownWithoutASign)
{
    const std::pair<double, const char*> cases[] = {
        {-0.0, "0.00"}, {0.0, "0.00"}, {-0.004, "0.00"}, {-0.001, "0.00"}, {-0.006, "-0.01"}, {-7.25, "-7.25"}, {-10.0, "-10.00"}};
    for (const auto& [value, shown] : cases)
        EXPECT_EQ(ValueFieldController::format(value), QString::fromLatin1(shown)) << value;
}

// Typing "-0" over a non-zero value writes zero and shows it as "0.00".
TEST(ValueFieldFormat, TypedMinusZeroShowsZero)
{
    double value = 3;
    ValueFieldController field([&] { return value; }, [&](double v) { value = v; });
    field.refresh();
    field.setText(QStringLiteral("-0"));
    field.commitOnReturn();
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(field.text(), QStringLiteral("0.00"));
}
