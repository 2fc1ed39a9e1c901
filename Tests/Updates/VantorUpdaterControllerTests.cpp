/*
 * Drives the updater controller through its public calls while a fake component and a stubbed
 * signature check stand in for the real services. The fixture builds a controller whose injected
 * callbacks write to the fixture's counters, so a test can see how far start() got as well as what
 * status it left. Each test then follows one stretch of the life cycle: the start steps, a
 * repeated start, mirroring of the component, refusal of candidates, and holding an installation
 * until the recovery save succeeds. Apart from the checks made before starting, a controller must
 * be started first, because its configuration and component take effect only then.
 */
#include <gtest/gtest.h>

#include "Support/LoopbackHTTPSServer.h"
#include "Support/QtPrinters.h"
#include "UpdateTestSupport.h"
#include "Updates/VantorUpdaterController.h"

using namespace TestSupport;

namespace {

const QString recoveryMessage = "Your open designs could not be saved for recovery. Save them, then retry the update.";

struct ControllerTest : ::testing::Test {
    // Replaces the fixture's controller, so a reference returned by an earlier call must not be
    // used afterwards. The callbacks capture the fixture by pointer and update its counters when
    // they run.
    VantorUpdaterController& make(QVariantMap settings, bool signedRelease = true)
    {
        controller = std::make_unique<VantorUpdaterController>(
            settings, [this, signedRelease] {
                ++signatureChecks;
                return signedRelease;
            },
            [this](UpdateComponentDelegate&, const UpdaterConfiguration&) {
                ++componentsMade;
                auto made = std::make_unique<FakeUpdateComponent>();
                // Read when the component is made, not when make() is called, so a test has to set
                // failStart before that point.
                made->failStart = failStart;
                // Ownership leaves with the returned pointer. The fixture keeps only a borrowed
                // one, which is valid no longer than the component itself.
                component = made.get();
                return made;
            });
        return *controller;
    }

    std::unique_ptr<VantorUpdaterController> controller;
    // Null until the factory has run, so tests dereference it only after a successful start.
    FakeUpdateComponent* component = nullptr;
    int componentsMade = 0;
    int signatureChecks = 0;
    bool failStart = false;
};

TEST_F(ControllerTest, StartStepsDecideTheState)
{
    struct Case {
        const char* name;
        QVariantMap settings;
        bool signedRelease;
        bool failStart;
        QString status;
        bool configured;
        int components;
    };
    QVariantMap broken = validUpdateSettings();
    // Changing one key of otherwise valid settings ties the refusal to that key alone.
    broken.insert(AppInfo::requireSignedFeedKey, false);
    // The rows follow the order of the start steps. A missing configuration, a broken one or a
    // missing signature stops before a component is made, hence 0 components; a component that
    // fails to start was already made, hence 1 while still unconfigured.
    const Case cases[] = {
        {"no settings", {{"CFBundleVersion", "812"}}, true, false, "Updates are not configured for this local build.",
         false, 0},
        {"broken settings", broken, true, false,
         "This build does not enforce signed feeds and signed update archives.", false, 0},
        {"unsigned build", validUpdateSettings(), false, false,
         "Signed updates require a signed release: no release manifest signed with the update key was found beside "
         "the program. This local build keeps updates disabled.", false, 0},
        {"updater fails to start", validUpdateSettings(), true, true, "The update service could not start.", false, 1},
        {"ready", validUpdateSettings(), true, false, "Signed updates are ready.", true, 1},
    };
    for (const Case& c : cases) {
        // All rows share one fixture, so without this reset the last row would count 2 components
        // instead of 1.
        componentsMade = 0;
        failStart = c.failStart;
        VantorUpdaterController& updater = make(c.settings, c.signedRelease);
        updater.start([] { return true; });
        EXPECT_EQ(updater.status(), c.status) << c.name;
        EXPECT_EQ(updater.isConfigured(), c.configured) << c.name;
        EXPECT_EQ(updater.configuration().has_value(), c.configured) << c.name;
        EXPECT_EQ(componentsMade, c.components) << c.name;
        if (!c.configured) {
            EXPECT_FALSE(updater.canCheckForUpdates()) << c.name;
            // A check on an unconfigured controller must leave the status alone, so that the
            // reason for the refusal stays readable.
            updater.checkForUpdates();
            EXPECT_EQ(updater.status(), c.status) << c.name;
            updater.setAutomaticallyChecks(true);
            EXPECT_FALSE(updater.automaticallyChecks()) << c.name;
        }
    }
}

TEST_F(ControllerTest, SecondStartOnlyReplacesTheHook)
{
    VantorUpdaterController& updater = make(validUpdateSettings());
    int firstHook = 0;
    int secondHook = 0;
    updater.start([&] { return ++firstHook, true; });
    updater.start([&] { return ++secondHook, true; });
    EXPECT_EQ(componentsMade, 1);
    EXPECT_EQ(signatureChecks, 1);
    // False means nothing is held, because the hook reported a successful save. The counters below
    // show that this one call ran the second hook once and the first not at all.
    EXPECT_FALSE(updater.pauseInstallationIfNeeded([] {}));
    EXPECT_EQ(firstHook, 0);
    EXPECT_EQ(secondHook, 1);
}

TEST_F(ControllerTest, MirrorsTheComponentAndForwardsSettings)
{
    VantorUpdaterController& updater = make(validUpdateSettings());
    updater.start([] { return true; });
    component->canCheck = true;
    component->lastCheck = QDateTime(QDate(2026, 12, 1), QTime(9, 30), Qt::UTC);
    // Setting the fake's fields tells nobody; the controller picks them up after this signal,
    // possibly only once events run, hence the wait.
    emit component->propertiesChanged();
    ASSERT_TRUE(waitUntil([&] { return updater.canCheckForUpdates(); }));
    EXPECT_EQ(updater.lastCheckDate(), component->lastCheck);

    updater.setAutomaticallyChecks(true);
    EXPECT_TRUE(component->automaticChecks);
    // Keep this directly after the call: a wait in between would let the report arrive and turn
    // the value true.
    EXPECT_FALSE(updater.automaticallyChecks()); // follows the component's report, not the call
    ASSERT_TRUE(waitUntil([&] { return updater.automaticallyChecks(); }));

    updater.checkForUpdates();
    EXPECT_EQ(updater.status(), "Checking for a signed update…");
    EXPECT_EQ(component->checks, 1);

    EXPECT_EQ(updater.feedURLString(), "https://updates.tavolin.app/feed.json");
    EXPECT_TRUE(updater.allowedSystemProfileKeys().isEmpty());
    EXPECT_NO_THROW(updater.mayPerformCheck());
    // The status shows the display version 2.5, not the build number 813.
    updater.didFindValidUpdate({"813", "2.5", std::nullopt, 1});
    EXPECT_EQ(updater.status(), "Version 2.5 is available.");
    updater.didNotFindUpdate("You’re up to date.");
    EXPECT_EQ(updater.status(), "You’re up to date.");
}

TEST_F(ControllerTest, CandidatesAndChecksAreRefusedWithTheirMessages)
{
    // Built without a component factory, since settings holding only a build number end the start
    // before one is needed.
    VantorUpdaterController unconfigured({{"CFBundleVersion", "812"}}, [] { return true; }, {});
    unconfigured.start([] { return true; });
    for (const auto& ask : std::initializer_list<std::function<void()>>{
             [&] { unconfigured.mayPerformCheck(); },
             [&] { unconfigured.mayProceedWith({"900", "3", QUrl("https://updates.tavolin.app/a.tar"), 10}); }}) {
        try {
            ask();
            ADD_FAILURE() << "allowed";
        } catch (const UpdaterError& e) {
            EXPECT_EQ(e.message(), "Signed updates are not configured.");
        }
    }
    EXPECT_FALSE(unconfigured.feedURLString());

    VantorUpdaterController& updater = make(validUpdateSettings());
    try {
        // The same candidate is offered before and after start(). The differing messages show that
        // the configuration is checked before the build number.
        updater.mayProceedWith({"812", "9.9", QUrl("https://updates.tavolin.app/a.tar"), 10});
        ADD_FAILURE() << "same build allowed";
    } catch (const UpdaterError& e) {
        EXPECT_EQ(e.message(), "Signed updates are not configured."); // not started yet
    }
    updater.start([] { return true; });
    try {
        // The build number decides: 812 is refused despite the higher display version 9.9, while
        // 813 with version 2.5 passes below.
        updater.mayProceedWith({"812", "9.9", QUrl("https://updates.tavolin.app/a.tar"), 10});
        ADD_FAILURE() << "same build allowed";
    } catch (const UpdaterError& e) {
        EXPECT_EQ(e.message(), "The update must have a newer build number than this app.");
    }
    EXPECT_NO_THROW(updater.mayProceedWith({"813", "2.5", QUrl("https://updates.tavolin.app/a.tar"), 10}));
}

TEST_F(ControllerTest, InstallationWaitsForASuccessfulRecoverySave)
{
    VantorUpdaterController& updater = make(validUpdateSettings());
    bool saves = false;
    int hookRuns = 0;
    // The hook reads saves by reference, so flipping the variable later changes the outcome of the
    // next save.
    updater.start([&] { return ++hookRuns, saves; });
    const QString ready = updater.status();

    saves = true;
    // After a successful save the caller goes ahead by itself, so the resume callback must not run
    // as well.
    EXPECT_FALSE(updater.shouldPostponeRelaunch({}, [] { ADD_FAILURE() << "resumed"; }));
    EXPECT_FALSE(updater.installationIsPaused());
    EXPECT_EQ(updater.status(), ready);

    saves = false;
    int firstResumes = 0;
    int secondResumes = 0;
    EXPECT_TRUE(updater.shouldPostponeRelaunch({}, [&] { ++firstResumes; }));
    EXPECT_TRUE(updater.installationIsPaused());
    EXPECT_EQ(updater.status(), recoveryMessage);
    EXPECT_TRUE(updater.shouldPostponeRelaunch({}, [&] { ++secondResumes; })); // replaces the held one

    // A retry whose save fails again keeps the held callback for the next attempt.
    updater.retryInstallation();
    EXPECT_TRUE(updater.installationIsPaused());
    EXPECT_EQ(updater.status(), recoveryMessage);

    saves = true;
    updater.retryInstallation();
    EXPECT_FALSE(updater.installationIsPaused());
    EXPECT_EQ(updater.status(), "Open designs saved for recovery. Installing update…");
    EXPECT_EQ(firstResumes, 0);
    EXPECT_EQ(secondResumes, 1);
    const int runs = hookRuns;
    // The resume callback was used up by the successful retry, so another one neither saves nor
    // installs a second time.
    updater.retryInstallation();
    EXPECT_EQ(secondResumes, 1);
    EXPECT_EQ(hookRuns, runs);
}

} // namespace
