#include <gtest/gtest.h>

#include <QString>
#include <clocale>
#include <cmath>
#include <optional>

#include "SharedViews/ValueFieldController.h"

namespace {

// A bound value with an optional clamping setter, recording what reaches it.
struct Binding {
    double value = 0;
    double minimum = -1e9;
    int writes = 0;
    ValueFieldController field{[this] { return value; },
                               [this](double v) {
                                   ++writes;
                                   value = std::max(v, minimum);
                               }};
};

struct CommitCase {
    const char* name;
    double bound;
    const char* typed;
    std::optional<double> written; // none: nothing reaches the setter
    const char* shown;
};

class CommitTable : public ::testing::TestWithParam<CommitCase> {};

TEST_P(CommitTable, ReturnWritesAcceptedNumbersAndShowsTheModel)
{
    const CommitCase& c = GetParam();
    Binding b;
    b.value = c.bound;
    b.field.refresh();
    b.field.setText(QString::fromUtf8(c.typed));
    b.field.commitOnReturn();
    EXPECT_EQ(b.writes, c.written ? 1 : 0);
    if (c.written)
        EXPECT_DOUBLE_EQ(b.value, *c.written);
    else
        EXPECT_DOUBLE_EQ(b.value, c.bound);
    EXPECT_EQ(b.field.text(), QString::fromUtf8(c.shown));
}

INSTANTIATE_TEST_SUITE_P(
    ValueField, CommitTable,
    ::testing::Values(CommitCase{"plain", 3, "12.5", 12.5, "12.50"}, CommitCase{"exponent", 3, "1e3", 1000.0, "1000.00"},
                      CommitCase{"tiny", 3, "0.004", 0.004, "0.00"}, CommitCase{"negative", 3, "-7.25", -7.25, "-7.25"},
                      CommitCase{"hex", 3, "0x10", 16.0, "16.00"}, CommitCase{"justBelowLimit", 3, "9999.99", 9999.99, "9999.99"},
                      CommitCase{"justAboveMinusLimit", 3, "-9999.99", -9999.99, "-9999.99"},
                      CommitCase{"limit", 3, "10000", std::nullopt, "3.00"},
                      CommitCase{"minusLimit", 3, "-10000", std::nullopt, "3.00"},
                      CommitCase{"infinity", 3, "inf", std::nullopt, "3.00"},
                      CommitCase{"notANumber", 3, "nan", std::nullopt, "3.00"},
                      CommitCase{"leadingSpace", 3, " 4", std::nullopt, "3.00"},
                      CommitCase{"trailingSpace", 3, "4 ", std::nullopt, "3.00"},
                      CommitCase{"unit", 3, "12mm", std::nullopt, "3.00"},
                      CommitCase{"comma", 3, "1,5", std::nullopt, "3.00"}, CommitCase{"empty", 3, "", std::nullopt, "3.00"},
                      CommitCase{"words", 3, "abc", std::nullopt, "3.00"},
                      CommitCase{"sameValue", 3, "3", std::nullopt, "3.00"},
                      CommitCase{"withinTolerance", 3, "3.000009", std::nullopt, "3.00"},
                      CommitCase{"beyondTolerance", 3, "3.00002", 3.00002, "3.00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValueField, ClampingSetterShowsTheClampedValue)
{
    Binding b;
    b.minimum = 1;
    b.field.refresh();
    b.field.setText(QStringLiteral("0.2"));
    b.field.commitOnReturn();
    EXPECT_DOUBLE_EQ(b.value, 1.0);
    EXPECT_EQ(b.field.text(), QStringLiteral("1.00"));
}

TEST(ValueField, FocusLossCommitsOnlyEditedText)
{
    Binding b;
    b.value = 0.004;
    b.field.refresh();
    // Tabbing through: nothing typed, nothing written (not even the rounded value).
    EXPECT_FALSE(b.field.commitOnFocusLoss());
    EXPECT_EQ(b.writes, 0);
    // Typed, then left with the mouse: committed like Return.
    b.field.setText(QStringLiteral("2"));
    EXPECT_TRUE(b.field.commitOnFocusLoss());
    EXPECT_DOUBLE_EQ(b.value, 2.0);
    // Leaving again after the commit writes nothing more.
    EXPECT_FALSE(b.field.commitOnFocusLoss());
    EXPECT_EQ(b.writes, 1);
}

TEST(ValueField, ReturnThenFocusLossDoesNotWriteTheRoundedValue)
{
    Binding b;
    b.value = 5;
    b.field.refresh();
    b.field.setText(QStringLiteral("0.004"));
    b.field.commitOnReturn();
    b.field.commitOnFocusLoss();
    EXPECT_DOUBLE_EQ(b.value, 0.004);
    EXPECT_EQ(b.writes, 1);
}

TEST(ValueField, BoundValueChangedElsewhereReplacesTyping)
{
    Binding b;
    b.value = 1;
    b.field.refresh();
    b.field.setText(QStringLiteral("8"));
    // Unrelated change: the typing stays.
    b.field.boundValueMayHaveChanged();
    EXPECT_EQ(b.field.text(), QStringLiteral("8"));
    // The model moved (an undo, another control): the field shows it and drops the edit.
    b.value = 4.5;
    b.field.boundValueMayHaveChanged();
    EXPECT_EQ(b.field.text(), QStringLiteral("4.50"));
    EXPECT_FALSE(b.field.isEdited());
    EXPECT_FALSE(b.field.commitOnFocusLoss());
    EXPECT_EQ(b.writes, 0);
}

TEST(ValueField, GermanLocaleStillUsesThePoint)
{
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "German locale not installed";
    Binding b;
    b.value = 1;
    b.field.refresh();
    b.field.setText(QStringLiteral("12.5"));
    b.field.commitOnReturn();
    EXPECT_DOUBLE_EQ(b.value, 12.5);
    EXPECT_EQ(b.field.text(), QStringLiteral("12.50"));
    b.field.setText(QStringLiteral("1,5"));
    b.field.commitOnReturn();
    EXPECT_DOUBLE_EQ(b.value, 12.5);
    std::setlocale(LC_ALL, previous.c_str());
}

} // namespace
