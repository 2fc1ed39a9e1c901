/*
 * Drives the update settings view through a real VantorUpdaterController and compares the texts,
 * visibility and enabled states a user would see. One test uses a build without update settings,
 * where the controls stay disabled. The other puts a FakeUpdateComponent behind the controller and
 * walks one update through in order: ready, automatic checks on, a check started, the relaunch
 * held back by a failed save, and the retry that installs. Each stage builds on the state left by
 * the one before it.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "Support/LoopbackHTTPSServer.h"
#include "Support/QtPrinters.h"
#include "UpdateTestSupport.h"
#include "Platform/UI/Theme.h"
#include "Updates/UI/UpdaterSettingsView.h"

using namespace TestSupport;

namespace {

// Finds a widget at any depth by object name and type; the right name with the wrong type also
// gives null. ASSERT cannot be used in a function that returns a value, so a missing widget is
// reported here first and the caller's dereference comes after.
template <typename W>
W* child(QWidget& view, const char* name)
{
    W* widget = view.findChild<W*>(QString::fromLatin1(name));
    EXPECT_TRUE(widget) << name;
    return widget;
}

TEST(UpdaterSettingsView, UnconfiguredBuild)
{
    // Just a build number, with neither feed nor key, which UpdaterConfiguration::read treats as
    // not configured.
    VantorUpdaterController updater({{"CFBundleVersion", "812"}}, [] { return true; }, {});
    updater.start([] { return true; });
    UpdaterSettingsView view(updater);
    // A widget reports isVisible only when its parents are shown too, so the view must be shown
    // before visibility is tested.
    view.show();
    EXPECT_EQ(child<QLabel>(view, "updates-status")->text(), "Updates are not configured for this local build.");
    EXPECT_EQ(child<QLabel>(view, "updates-status-icon")->property("symbol").toString(), "info.circle");
    EXPECT_FALSE(child<QLabel>(view, "updates-source")->isVisible());
    EXPECT_FALSE(child<QLabel>(view, "updates-last-checked")->isVisible());
    EXPECT_FALSE(child<QPushButton>(view, "updates-check")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(view, "updates-automatic-checks")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(view, "updates-automatic-downloads")->isEnabled());
    EXPECT_EQ(child<QLabel>(view, "updates-footer")->text(),
              "This local build has no active update service. A release must include its HTTPS feed, signing key, and "
              "a release manifest signed with that key beside the program, which is checked at start, before updates can be "
              "enabled.");
    // The explanation is read, not greyed out with the toggles it explains.
    EXPECT_TRUE(child<QLabel>(view, "updates-footer")->isEnabled());
    // The settings have no short version, so "Development" stands in its place before the build
    // number.
    EXPECT_EQ(child<QLabel>(view, "updates-version")->text(), "Development (812)");
    EXPECT_FALSE(child<QGroupBox>(view, "updates-paused")->isVisible());
}

TEST(UpdaterSettingsView, ReadyBuildFollowsTheController)
{
    // Borrowed pointer: the factory below gives ownership to its caller, so it may be used only
    // while the controller keeps the component.
    FakeUpdateComponent* component = nullptr;
    QVariantMap settings = validUpdateSettings();
    settings.remove("CFBundleShortVersionString");
    VantorUpdaterController updater(settings, [] { return true; }, [&](UpdateComponentDelegate&, const UpdaterConfiguration&) {
        auto made = std::make_unique<FakeUpdateComponent>();
        component = made.get();
        return made;
    });
    // Captured by reference as the result of saving open designs. It starts as false so that the
    // relaunch is held back, and is switched later for the retry.
    bool saves = false;
    updater.start([&] { return saves; });
    UpdaterSettingsView view(updater);
    view.show();
    EXPECT_EQ(child<QLabel>(view, "updates-status")->text(), "Signed updates are ready.");
    EXPECT_EQ(child<QLabel>(view, "updates-status-icon")->property("symbol").toString(), "checkmark.shield");
    EXPECT_TRUE(child<QLabel>(view, "updates-source")->isVisible());
    EXPECT_EQ(child<QLabel>(view, "updates-source")->text(), "updates.tavolin.app");
    EXPECT_TRUE(child<QCheckBox>(view, "updates-automatic-checks")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(view, "updates-automatic-downloads")->isEnabled()); // automatic checks are off
    EXPECT_TRUE(child<QLabel>(view, "updates-footer")->text().startsWith("Updates and release notes must pass"));
    EXPECT_EQ(child<QLabel>(view, "updates-version")->text(), "Development (812)");

    child<QCheckBox>(view, "updates-automatic-checks")->click();
    // The click reaches the fake's setter, whose propertiesChanged signal lets the view enable
    // downloads. Waiting keeps the test valid whether that arrives at once or through the event
    // loop.
    ASSERT_TRUE(waitUntil([&] { return child<QCheckBox>(view, "updates-automatic-downloads")->isEnabled(); }));
    EXPECT_TRUE(child<QCheckBox>(view, "updates-automatic-checks")->isChecked());

    component->canCheck = true;
    component->lastCheck = QDateTime::currentDateTimeUtc();
    // Both fields are set before this one signal, because plain assignments tell the view nothing.
    emit component->propertiesChanged();
    ASSERT_TRUE(waitUntil([&] { return child<QPushButton>(view, "updates-check")->isEnabled(); }));
    EXPECT_TRUE(child<QLabel>(view, "updates-last-checked")->isVisible());
    // Every row's value starts at one column, across both sections.
    QCoreApplication::processEvents();
    // The labels have different parents, so their positions are compared in the view's
    // coordinates. The events were processed first to let the layout place the row that has just
    // appeared.
    const int valueColumn = child<QLabel>(view, "updates-website")->mapTo(&view, QPoint(0, 0)).x();
    for (const char* value : {"updates-version", "updates-source", "updates-last-checked"})
        EXPECT_EQ(child<QLabel>(view, value)->mapTo(&view, QPoint(0, 0)).x(), valueColumn) << value;
    // Saves one picture per theme when the variable names a folder; an ordinary run skips this.
    if (const QString dir = qEnvironmentVariable("CORVELLO_GRAB_DIR"); !dir.isEmpty()) {
        for (const AppTheme theme : {AppTheme::light, AppTheme::dark}) {
            Theme::apply(theme);
            QCoreApplication::processEvents();
            view.grab().save(dir + QStringLiteral("/updater-settings-%1.png").arg(rawValue(theme)));
        }
        // The theme outlives the loop, so light is put back for the steps that follow.
        Theme::apply(AppTheme::light);
    }
    // A disabled button ignores mouse clicks, so this depends on canCheck having reached the view
    // above.
    QTest::mouseClick(child<QPushButton>(view, "updates-check"), Qt::LeftButton);
    // The fake merely counts the request and reports no result, so the status stays at checking.
    EXPECT_EQ(child<QLabel>(view, "updates-status")->text(), "Checking for a signed update…");

    int installs = 0;
    // Saving fails here, so the controller answers true and holds on to the callback instead of
    // running it.
    EXPECT_TRUE(updater.shouldPostponeRelaunch({}, [&] { ++installs; }));
    EXPECT_TRUE(child<QGroupBox>(view, "updates-paused")->isVisible());
    EXPECT_EQ(child<QLabel>(view, "updates-status")->text(),
              "Your open designs could not be saved for recovery. Save them, then retry the update.");
    saves = true;
    QTest::mouseClick(child<QPushButton>(view, "updates-retry"), Qt::LeftButton);
    // The retry saves successfully and runs the held callback; a count of 1 shows that it ran
    // exactly once.
    EXPECT_EQ(installs, 1);
    EXPECT_FALSE(child<QGroupBox>(view, "updates-paused")->isVisible());
    EXPECT_EQ(child<QLabel>(view, "updates-status")->text(), "Open designs saved for recovery. Installing update…");
}

} // namespace
