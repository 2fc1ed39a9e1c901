/*
 * Checks how a text field bound to a number decides whether typed text reaches its setter, and
 * what it shows afterwards. Small fixtures supply a getter and a setter over their own state and
 * count the writes. A test changes that state, refreshes where the field must take it up, types
 * with setText, commits as Return or as focus loss, then compares the writes, the model's value
 * and the shown text. Many cases rest on the shown text being rounded, so that parsing it back
 * would change the model.
 */
#include <gtest/gtest.h>

#include <QMap>
#include <QString>
#include <QVariant>
#include <functional>
#include <clocale>
#include <cmath>
#include <optional>

#include "SharedViews/ValueFieldController.h"
#include "Support/CaseNames.h"

namespace {

// A bound value with an optional clamping setter, recording what reaches it.
struct Binding {
    double value = 0;
    // Far below the numbers typed in these tests, so the setter stores what it is given unless a
    // test raises the minimum.
    double minimum = -1e9;
    int writes = 0;
    // Both callbacks capture this, so a Binding must stay where it was built: in a copy they would
    // still use the original's value and count.
    ValueFieldController field{[this] { return value; },
                               [this](double v) {
                                   // Counted before clamping, so a call that leaves the value as
                                   // it was still shows up.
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

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CommitCase.
void PrintTo(const CommitCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class CommitTable : public ::testing::TestWithParam<CommitCase> {};

TEST_P(CommitTable, ReturnWritesAcceptedNumbersAndShowsTheModel)
{
    const CommitCase& c = GetParam();
    Binding b;
    b.value = c.bound;
    // The value was assigned without the field's knowledge; this makes the field take it up before
    // the typing starts.
    b.field.refresh();
    b.field.setText(QString::fromUtf8(c.typed));
    b.field.commitOnReturn();
    // Tests whether the optional holds a number, not the number itself: an expected 0.0 would
    // still count as one write.
    EXPECT_EQ(b.writes, c.written ? 1 : 0);
    if (c.written)
        EXPECT_DOUBLE_EQ(b.value, *c.written);
    else
        EXPECT_DOUBLE_EQ(b.value, c.bound);
    // The text comes from the model, not from the typing: 0.004 is stored in full but shown as
    // "0.00", and a refused "10000" gives way to "3.00".
    EXPECT_EQ(b.field.text(), QString::fromUtf8(c.shown));
}

// The rows bracket two thresholds. 9999.99 is written and 10000 is not, with the same on the
// negative side. Against a bound 3, a difference of 0.000009 counts as no change while 0.00002 is
// written, although both show "3.00". Case names become part of the test names, so they must be
// unique and made of letters, digits or underscores.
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
    CaseNames::byName);

// The setter turns 0.2 into max(0.2, 1) = 1, so the field has to read the value back after writing
// to show "1.00".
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
    // Shown as "0.00", so a commit that parsed the untouched text would turn 0.004 into 0.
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
    // The field now shows "0.00" for 0.004; a second commit from that text would write 0 and raise
    // the count to 2.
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
    // Copied into a string because a later setlocale call may overwrite the storage behind the
    // returned pointer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // The locale's name is spelled differently between systems. A failed call changes nothing, so
    // the skip has nothing to restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "German locale not installed";
    Binding b;
    b.value = 1;
    b.field.refresh();
    b.field.setText(QStringLiteral("12.5"));
    b.field.commitOnReturn();
    EXPECT_DOUBLE_EQ(b.value, 12.5);
    EXPECT_EQ(b.field.text(), QStringLiteral("12.50"));
    // A decimal comma is refused even under a locale that uses one, so the model keeps 12.5.
    b.field.setText(QStringLiteral("1,5"));
    b.field.commitOnReturn();
    EXPECT_DOUBLE_EQ(b.value, 12.5);
    // The locale belongs to the whole process and would otherwise carry over into later tests.
    std::setlocale(LC_ALL, previous.c_str());
}

// A bound value whose target (the object it reads and writes) can change under the field.
struct TargetedBinding {
    QMap<QString, double> values{{QStringLiteral("A"), 10.0}, {QStringLiteral("B"), 10.0}};
    QString target = QStringLiteral("A");
    int writes = 0;
    // Both callbacks look up target when called, so text typed for A would be written to B once
    // target changes, unless the field notices the switch.
    ValueFieldController field{[this] { return values.value(target); },
                               [this](double v) {
                                   ++writes;
                                   values[target] = v;
                               }};
    // Gives the field an identity to compare, since equal values under A and B cannot reveal the
    // change.
    TargetedBinding() { field.setTarget([this] { return QVariant(target); }); }
};

// Typing for A, then the target becomes B (values equal, so only the target tells), then
// every way the field can commit or refresh: nothing reaches B or A, the field shows B.
TEST(ValueField, TypingForOneTargetNeverReachesAnother)
{
    const struct {
        const char* name;
        std::function<void(ValueFieldController&)> after;
    } cases[] = {
        {"focus loss", [](ValueFieldController& f) { f.commitOnFocusLoss(); }},
        {"return", [](ValueFieldController& f) { f.commitOnReturn(); }},
        {"refresh, then focus loss",
         [](ValueFieldController& f) {
             f.boundValueMayHaveChanged();
             f.commitOnFocusLoss();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TargetedBinding b;
        b.values[QStringLiteral("B")] = 10.0;
        b.field.setText(QStringLiteral("25"));
        // Switched after the typing and without telling the field, which has to find out during
        // the commit or refresh that follows.
        b.target = QStringLiteral("B");
        c.after(b.field);
        EXPECT_EQ(b.writes, 0);
        EXPECT_DOUBLE_EQ(b.values.value(QStringLiteral("A")), 10.0);
        EXPECT_DOUBLE_EQ(b.values.value(QStringLiteral("B")), 10.0);
        EXPECT_EQ(b.field.text(), QStringLiteral("10.00"));
        EXPECT_FALSE(b.field.isEdited());
        // Typing now belongs to B.
        b.field.setText(QStringLiteral("7"));
        EXPECT_TRUE(b.field.commitOnFocusLoss());
        EXPECT_DOUBLE_EQ(b.values.value(QStringLiteral("B")), 7.0);
        EXPECT_DOUBLE_EQ(b.values.value(QStringLiteral("A")), 10.0);
    }
}

// Only text the user changed is committed: a value finer than the field shows survives
// Return then focus loss, a second Return, and retyping the shown text.
TEST(ValueField, NoCommitChangesAValueTheUserDidNotChange)
{
    const struct {
        const char* name;
        double bound;
        std::function<void(ValueFieldController&)> steps;
        int writes;
        double value;
    } cases[] = {
        {"return then focus loss", 5,
         [](ValueFieldController& f) {
             f.setText(QStringLiteral("0.394"));
             f.commitOnReturn();
             f.commitOnFocusLoss();
         },
         1, 0.394},
        {"return twice", 5,
         [](ValueFieldController& f) {
             // Two decimals cannot hold 4.125, so a second Return that parsed the shown text would
             // write a different number.
             f.setText(QStringLiteral("4.125"));
             f.commitOnReturn();
             f.commitOnReturn();
         },
         1, 4.125},
        {"the shown text retyped, then return", 0.394,
         [](ValueFieldController& f) {
             // 0.39 differs from 0.394 by 0.004, far more than the tolerance, so it is the match
             // with the shown text that prevents a write here.
             f.setText(QStringLiteral("0.39"));
             f.commitOnReturn();
         },
         0, 0.394},
        {"return on untouched text", 0.394, [](ValueFieldController& f) { f.commitOnReturn(); }, 0, 0.394},
        {"typed away and back, then focus loss", 0.394,
         [](ValueFieldController& f) {
             f.setText(QStringLiteral("0.3"));
             f.setText(QStringLiteral("0.39"));
             f.commitOnFocusLoss();
         },
         0, 0.394},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Binding b;
        b.value = c.bound;
        b.field.refresh();
        c.steps(b.field);
        EXPECT_EQ(b.writes, c.writes);
        EXPECT_DOUBLE_EQ(b.value, c.value);
    }
}

// A write that takes the focus from the field (its column rebuilt for the changed model)
// leaves nothing to write again, even where the model keeps another value than the typed one.
TEST(ValueField, AWriteThatTakesTheFocusWritesOnce)
{
    double value = 5;
    int writes = 0;
    // Declared empty first so that the setter can refer to the field it belongs to; the setter
    // runs only after emplace has filled it.
    std::optional<ValueFieldController> field;
    field.emplace([&] { return value; },
                  [&](double v) {
                      ++writes;
                      value = std::max(v, 1.0);
                      // Re-enters the field while commitOnReturn is still running. The model holds
                      // 1.0 and the typed text says 0.2, so a nested commit that compared the two
                      // would write again.
                      field->commitOnFocusLoss();
                  });
    field->refresh();
    field->setText(QStringLiteral("0.2"));
    EXPECT_TRUE(field->commitOnReturn());
    EXPECT_EQ(writes, 1);
    EXPECT_DOUBLE_EQ(value, 1.0);
    EXPECT_EQ(field->text(), QStringLiteral("1.00"));
}

// The same rules hold in a field's own text form, as the creation sheet's width in inches.
TEST(ValueField, OwnTextFormKeepsTheRules)
{
    Binding b;
    b.value = 4.0;
    b.field.setTextForm([](const QString& t) -> std::optional<double> {
        bool ok = false;
        const double v = t.toDouble(&ok);
        return ok ? std::optional<double>(v) : std::nullopt;
    },
                        [](double v) { return QString::number(v, 'f', 1); });
    // No refresh was called after the value was set, so setTextForm itself has to render the bound
    // value in the new form.
    EXPECT_EQ(b.field.text(), QStringLiteral("4.0"));
    b.field.setText(QStringLiteral("4.125"));
    EXPECT_TRUE(b.field.commitOnReturn());
    EXPECT_EQ(b.field.text(), QStringLiteral("4.1"));
    // The field shows "4.1"; committing that text would replace 4.125 with 4.1.
    EXPECT_FALSE(b.field.commitOnFocusLoss());
    EXPECT_DOUBLE_EQ(b.value, 4.125);
}

TEST(ValueField, ARangeRefusesNumbersOutsideIt)
{
    Binding b;
    b.value = 5;
    b.field.setRange(0, 100);
    b.field.refresh();
    // 100.5 would pass the general limit seen in the table, so here it is the range that refuses
    // it.
    for (const char* typed : {"-1", "100.5"}) {
        b.field.setText(QString::fromUtf8(typed));
        EXPECT_FALSE(b.field.commitOnReturn()) << typed;
    }
    // The upper end belongs to the range, so exactly 100 is accepted.
    b.field.setText(QStringLiteral("100"));
    EXPECT_TRUE(b.field.commitOnReturn());
    EXPECT_DOUBLE_EQ(b.value, 100.0);
}

} // namespace
