/*
 * Clicks through the style browser and the option lists of a shown creation sheet and compares
 * what the widgets show with what the controller holds. openBrowser() goes through the form's
 * style button, and the tests then work on the returned view by its chips, search field and cards.
 * Picking a card closes the browser and leaves the form without one, so the view must be fetched
 * again after a close. The search text and category outlive the view.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "AIViews/CreationChoice.h"
#include "AIViews/CreationFormPanel.h"
#include "AIViews/StyleBrowser.h"
#include "CreationTestSupport.h"
#include "Support/QtPrinters.h"

using namespace CreationTest;

namespace {

// Member order matters: the saved form is removed before the sheet is built and again after it is
// gone, and the store and relay, which the sheet reaches by pointer, outlive it.
struct StyleFixture : ::testing::Test {
    DraftSetting clean;
    VantorStore store{std::nullopt};
    ScriptedArtwork relay;
    CreationSheet sheet{&store, relay.relay(), std::make_shared<ScriptedPanel>()};

    void SetUp() override { sheet.show(); }
    CreationSheetController* controller() { return sheet.controller(); }

    // gtest's ASSERT macros need a void function, so this reports a failure with EXPECT and still
    // returns; callers assert the pointer before using it.
    StyleBrowserView* openBrowser()
    {
        sheet.form()->styleButton()->click();
        EXPECT_TRUE(controller()->styleLibrary());
        StyleBrowserView* browser = sheet.form()->styleBrowser();
        EXPECT_TRUE(browser && browser->isVisible());
        return browser;
    }
    static QStringList cardNames(const StyleBrowserView* browser)
    {
        QStringList names;
        for (QPushButton* card : browser->cards())
            names << card->accessibleName();
        return names;
    }
    // Matches the text exactly and returns null otherwise; callers click the result directly, so
    // the category must be one that has a chip.
    static QPushButton* chip(const StyleBrowserView* browser, const QString& category)
    {
        for (QPushButton* c : browser->chips())
            if (c->text() == category)
                return c;
        return nullptr;
    }
};

TEST_F(StyleFixture, SearchAndCategoryNarrowTheGrid)
{
    struct Case {
        QString search;
        QString category;
        QStringList names;
    };
    // Search ignores case and looks for one substring in name, space and detail: "Modern graphic
    // Crisp" runs across the join and matches, while "graphic  Crisp" with two spaces does not.
    // Category and search both apply: "bold" gives two styles in All, and "BOLD" in Identity keeps
    // one.
    const QList<Case> cases{
        {QStringLiteral("pattern"), "All", {}},
        {QStringLiteral("graphic"), "All", {"Modern graphic"}},
        {QStringLiteral("bold"), "All", {"Retro poster", "Varsity badge"}},
        {QStringLiteral("BOLD"), "Identity", {"Varsity badge"}},
        {QStringLiteral("Modern graphic Crisp"), "All", {"Modern graphic"}},
        {QStringLiteral("graphic  Crisp"), "All", {}},
        {QString(), "Nature", {"Botanical", "Wildlife", "Landscape"}},
        {QStringLiteral("zzz"), "Pattern", {}},
    };
    StyleBrowserView* browser = openBrowser();
    ASSERT_TRUE(browser);
    QStringList chipNames;
    for (QPushButton* c : browser->chips())
        chipNames << c->text();
    EXPECT_EQ(chipNames, StyleBrowser::categories());
    // The literal list fixes the names and their order, which the comparison with categories()
    // alone would let drift.
    EXPECT_EQ(chipNames, QStringList({"All", "Graphic", "Illustration", "Nature", "Identity", "Pattern"}));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.search.toStdString() + " in " + c.category.toStdString());
        chip(browser, c.category)->click();
        browser->searchField()->setText(c.search);
        EXPECT_EQ(cardNames(browser), c.names);
        EXPECT_EQ(controller()->styleCategory(), c.category);
        // The header, the search field and the chips stay, even with an empty grid.
        EXPECT_TRUE(browser->searchField()->isVisible() && chip(browser, c.category)->isVisible());
        // Comparing two booleans checks both directions: the chosen chip is filled and the others
        // are not.
        for (QPushButton* other : browser->chips())
            EXPECT_EQ(static_cast<CreationTileButton*>(other)->fillOpacity() > 0, other->text() == c.category);
    }

    // A single space matches every style: the one between each name and its detail.
    chip(browser, QStringLiteral("All"))->click();
    browser->searchField()->setText(QStringLiteral(" "));
    EXPECT_EQ(browser->cards().size(), CreationStyle::all().size());
    // The fixed count notices a style lost from all() itself, which the line before would accept.
    EXPECT_EQ(browser->cards().size(), 18);
}

TEST_F(StyleFixture, ChosenStyleIsCheckedAndPickingACardClosesTheBrowser)
{
    StyleBrowserView* browser = openBrowser();
    ASSERT_TRUE(browser);
    // Asks the form for its browser on each call, so it also reads the view of a later reopening;
    // the browser must be open.
    const auto checked = [&] {
        QStringList ids;
        for (QPushButton* card : sheet.form()->styleBrowser()->cards())
            if (StyleBrowserView::isChecked(card))
                ids << card->property("styleID").toString();
        return ids;
    };
    EXPECT_EQ(checked(), QStringList({"graphic"}));

    chip(browser, QStringLiteral("Identity"))->click();
    browser->searchField()->setText(QStringLiteral("badge"));
    const CreationDirection before = controller()->flow().direction;
    ASSERT_EQ(cardNames(browser), QStringList({"Varsity badge"}));
    browser->cards().first()->click();
    EXPECT_FALSE(controller()->styleLibrary());
    EXPECT_FALSE(sheet.form()->styleBrowser());
    // Just styleID is changed in the copy, so comparing whole directions also shows that the pick
    // left the other fields alone.
    CreationDirection expected = before;
    expected.styleID = QStringLiteral("varsity");
    EXPECT_EQ(controller()->flow().direction, expected);
    EXPECT_EQ(sheet.form()->styleButton()->accessibleName(), QStringLiteral("Choose artwork style: Varsity badge"));

    // Reopened, it keeps its filter; the chosen card is checked; choosing it again only closes.
    browser = openBrowser();
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->searchField()->text(), QStringLiteral("badge"));
    EXPECT_EQ(controller()->styleCategory(), QStringLiteral("Identity"));
    EXPECT_EQ(checked(), QStringList({"varsity"}));
    // The kept filter leaves one card, the checked one, so first() is the style already chosen.
    browser->cards().first()->click();
    EXPECT_FALSE(controller()->styleLibrary());
    EXPECT_EQ(controller()->flow().direction, expected);

    // "Done" and a click outside close it without a change.
    browser = openBrowser();
    ASSERT_TRUE(browser);
    browser->doneButton()->click();
    EXPECT_FALSE(controller()->styleLibrary());
    browser = openBrowser();
    ASSERT_TRUE(browser);
    // Hiding the window stands in for the outside click; the controller must learn of it from the
    // view.
    browser->window()->hide();
    EXPECT_FALSE(controller()->styleLibrary());
    EXPECT_EQ(controller()->flow().direction, expected);
}

TEST_F(StyleFixture, OptionListsCheckOnlyAnExactValueAndShowFreeTextAsItIs)
{
    CreationFormPanel* form = sheet.form();
    struct Case {
        CreationChoice* choice;
        QString title;
        QStringList options;
        std::function<void(CreationDirection&, const QString&)> set;
        std::function<QString(const CreationDirection&)> get;
    };
    const QList<Case> cases{
        {form->compositionChoice(), "Composition", CreationDirection::compositions(),
         [](CreationDirection& d, const QString& v) { d.composition = v; }, [](const CreationDirection& d) { return d.composition; }},
        {form->shapeChoice(), "Shape", CreationDirection::silhouettes(),
         [](CreationDirection& d, const QString& v) { d.silhouette = v; }, [](const CreationDirection& d) { return d.silhouette; }},
        {form->detailChoice(), "Detail", CreationDirection::details(),
         [](CreationDirection& d, const QString& v) { d.detail = v; }, [](const CreationDirection& d) { return d.detail; }},
    };
    controller()->setShowAdvanced(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(c.choice->title(), c.title);
        const QString freeText = QStringLiteral("balanced"); // differs from "Balanced" by case only
        controller()->editDirection([&](CreationDirection& d) { c.set(d, freeText); });
        // Read straight after the edit with no events run, so the choice must refresh during
        // editDirection().
        EXPECT_EQ(c.choice->shownValue(), freeText);
        EXPECT_EQ(c.choice->accessibleName(), c.title + QStringLiteral(": ") + freeText);
        c.choice->click();
        ASSERT_TRUE(c.choice->expanded());
        QStringList shown;
        for (QPushButton* option : c.choice->optionButtons()) {
            shown << option->accessibleName();
            EXPECT_FALSE(CreationChoice::isChecked(option));
        }
        EXPECT_EQ(shown, c.options);

        c.choice->optionButtons().last()->click();
        EXPECT_FALSE(c.choice->expanded());
        EXPECT_EQ(c.get(controller()->flow().direction), c.options.last());
        EXPECT_EQ(c.choice->shownValue(), c.options.last());
        c.choice->click();
        // Buttons are compared by pointer, so optionButtons() must give the same ones while the
        // list stays open.
        for (QPushButton* option : c.choice->optionButtons())
            EXPECT_EQ(CreationChoice::isChecked(option), option == c.choice->optionButtons().last());
        // Clicking away closes the list and changes nothing.
        c.choice->popover()->hide();
        EXPECT_FALSE(c.choice->expanded());
        EXPECT_EQ(c.get(controller()->flow().direction), c.options.last());
    }
}

} // namespace
