/*
 * Checks the rules that decide whether a build may update itself and which update it may take.
 * Tables of inputs run through the URL check, the build number parser, the reading of settings and
 * the check of an offered update. Reading has three outcomes, which the tests keep apart: a
 * configuration, no configuration for a build without update settings, and an UpdaterError whose
 * message names the broken rule. Most tables sit close to a limit, so a rule that moves by one
 * byte or one digit shows up.
 */
#include <gtest/gtest.h>

#include "Support/QtPrinters.h"
#include "Updates/AppInfo.h"
#include "Updates/UpdaterConfiguration.h"

namespace {

const QString key = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="); // bytes 0…31

// The accepted baseline. Cases start from a fresh copy and change what they test, so a refusal can
// be traced to that change.
QVariantMap validSettings()
{
    return {{AppInfo::feedURLKey, "https://updates.tavolin.app/appcast.xml"},
            {AppInfo::publicKeyKey, key},
            {AppInfo::requireSignedFeedKey, true},
            {AppInfo::verifyBeforeExtractionKey, true},
            {AppInfo::signedFeedFailureExpirationKey, 0},
            {"CFBundleVersion", "812"}};
}

// The scheme must be lowercase "https" while the host may use capitals. A path is required, though
// "/" is enough, and a query may follow. Port 443 may be spelled out; another port, user info, a
// fragment, or white space inside or around the text is refused, not trimmed.
TEST(UpdaterConfiguration, TrustedHTTPSURL)
{
    // One label of 2,000 characters is accepted, 2,021 bytes for the whole URL, so the limit
    // applies to the URL's length and not to a single label.
    const QString longHost = QString(2'000, 'a') + ".tavolin.app";
    struct Case {
        QString text;
        bool accepted;
    };
    // Reserved names are matched by whole labels: updates.example.org is refused, but
    // myexample.net passes because "myexample" is a different label. Digits are fine in a label,
    // as in 123.tavolin.app, while a numeric address is not. The last two rows sit on either side
    // of the length limit: 8 + 2,036 + 4 = 2,048 bytes passes, one more fails.
    const Case cases[] = {
        {"https://updates.tavolin.app/feed", true},
        {"https://updates.tavolin.app/", true},
        {"https://updates.tavolin.app", false},
        {"https://updates.tavolin.app:443/feed", true},
        {"https://updates.tavolin.app:8443/feed", false},
        {"https://updates.tavolin.app/feed?channel=beta", true},
        {"https://updates.tavolin.app/feed#top", false},
        {"https://user@updates.tavolin.app/feed", false},
        {"https://user:pw@updates.tavolin.app/feed", false},
        {"http://updates.tavolin.app/feed", false},
        {"HTTPS://updates.tavolin.app/feed", false},
        {" https://updates.tavolin.app/feed", false},
        {"https://updates.tavolin.app/feed ", false},
        {"https://updates.tavolin.app/fe\ted", false},
        {"https://updates.tavolin.app/fe\u2028ed", false},
        {"https://Updates.Tavolin.APP/feed", true},
        {"https://tavolin/feed", false},
        {"https://tavolin.app./feed", false},
        {"https://up_dates.tavolin.app/feed", false},
        {"https://-updates.tavolin.app/feed", false},
        {"https://updates-.tavolin.app/feed", false},
        {"https://up..tavolin.app/feed", false},
        {"https://192.168.1.10/feed", false},
        {"https://123.tavolin.app/feed", true},
        {"https://updates.tavolin.test/feed", false},
        {"https://updates.example/feed", false},
        {"https://updates.invalid/feed", false},
        {"https://app.localhost/feed", false},
        {"https://printer.local/feed", false},
        {"https://example.com/feed", false},
        {"https://updates.example.org/feed", false},
        {"https://myexample.net/feed", true},
        {"https://" + longHost + "/", true},
        {"https://" + QString(2'037, 'a') + ".co/", false}, // 2,049 bytes
        {"https://" + QString(2'036, 'a') + ".co/", true},  // 2,048 bytes
    };
    // The printed text is cut to 80 characters so that a failure in a long case stays readable.
    for (const Case& c : cases)
        EXPECT_EQ(UpdaterConfiguration::trustedHTTPSURL(c.text).has_value(), c.accepted) << c.text.left(80).toStdString();
}

// Accepts one to nine ASCII digits without a leading zero, so the largest value is 999,999,999.
// Signs, spaces and digits of other scripts, such as U+0663, are refused.
TEST(UpdaterConfiguration, PositiveBuildNumber)
{
    struct Case {
        std::optional<QString> text;
        // Empty means the text is refused; comparing the optionals checks both acceptance and the
        // parsed number.
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {{"1", 1},          {"999999999", 999'999'999}, {"0", {}},  {"007", {}}, {"1234567890", {}},
                          {"12a", {}},       {"+5", {}},                 {" 5", {}}, {"", {}},    {std::nullopt, {}},
                          {"\u0663", {}}};
    for (const Case& c : cases)
        EXPECT_EQ(UpdaterConfiguration::positiveBuildNumber(c.text), c.value) << c.text.value_or("(none)").toStdString();
}

TEST(UpdaterConfiguration, ReadAppliesTheRulesInOrder)
{
    const QString feedMessage = "This build needs a valid HTTPS update feed and public signing key.";
    const QString keyMessage = "The update signing key is missing or invalid.";
    const QString signedMessage = "This build does not enforce signed feeds and signed update archives.";
    const QString versionMessage = "This build has an invalid update version.";
    // Changes are applied before removals, so a setting named in both ends up missing.
    const auto with = [](std::initializer_list<std::pair<const char*, QVariant>> changes, QStringList removed = {}) {
        QVariantMap settings = validSettings();
        for (const auto& [k, v] : changes)
            settings.insert(k, v);
        for (const QString& r : removed)
            settings.remove(r);
        return settings;
    };
    // 32 bytes are 256 bits, but 43 Base64 characters carry 258, so the character before "=" has
    // two bits that decoding drops. The key must be refused unless they are zero, or one key could
    // be written in several ways.
    QByteArray spareBits = key.toLatin1();
    spareBits[42] = '9'; // '8' with a spare low bit set: decodes to the same bytes
    struct Case {
        const char* name;
        QVariantMap settings;
        QString message; // empty: accepted
    };
    // The second case breaks the version as well and still expects the feed message, so the feed
    // is judged before the version. The line break replaces a character, and the 31-byte key is
    // padded with "==", so both keep 44 characters and pass a check of length alone. The
    // expiration may be 0 or 0.0, but leaving it out is refused.
    const Case cases[] = {
        {"valid", validSettings(), {}},
        {"only the key, all else broken", with({{"CFBundleVersion", "0"}}, {AppInfo::feedURLKey}), feedMessage},
        {"only the feed", with({}, {AppInfo::publicKeyKey}), feedMessage},
        {"feed not text", with({{AppInfo::feedURLKey, 5}}), feedMessage},
        {"untrusted feed", with({{AppInfo::feedURLKey, "http://updates.tavolin.app/feed"}}), feedMessage},
        {"43 characters", with({{AppInfo::publicKeyKey, key.left(43)}}), keyMessage},
        {"45 characters", with({{AppInfo::publicKeyKey, key + "A"}}), keyMessage},
        {"line break", with({{AppInfo::publicKeyKey, key.left(20) + "\n" + key.mid(21)}}), keyMessage},
        {"31 bytes", with({{AppInfo::publicKeyKey, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg=="}}), keyMessage},
        {"spare bits", with({{AppInfo::publicKeyKey, QString::fromLatin1(spareBits)}}), keyMessage},
        {"all zero", with({{AppInfo::publicKeyKey, QString(43, 'A') + "="}}), keyMessage},
        {"signed feed as text", with({{AppInfo::requireSignedFeedKey, "true"}}), signedMessage},
        {"no verification", with({{AppInfo::verifyBeforeExtractionKey, false}}), signedMessage},
        {"expiration 0.0", with({{AppInfo::signedFeedFailureExpirationKey, 0.0}}), {}},
        {"expiration 1", with({{AppInfo::signedFeedFailureExpirationKey, 1}}), signedMessage},
        {"expiration missing", with({}, {AppInfo::signedFeedFailureExpirationKey}), signedMessage},
        {"version missing", with({}, {"CFBundleVersion"}), versionMessage},
        {"dotted version", with({{"CFBundleVersion", "1.2"}}), versionMessage},
    };
    for (const Case& c : cases) {
        try {
            const std::optional<UpdaterConfiguration> configuration = UpdaterConfiguration::read(c.settings);
            // Reached when read did not throw, so a case that expects a message fails here.
            EXPECT_TRUE(c.message.isEmpty()) << c.name;
            // Has to be an ASSERT, because the next lines dereference the optional.
            ASSERT_TRUE(configuration) << c.name;
            EXPECT_EQ(configuration->buildNumber, 812);
            EXPECT_EQ(configuration->publicKey, key);
        } catch (const UpdaterError& e) {
            // An accepted case has an empty message, so an unexpected throw fails on this
            // comparison.
            EXPECT_EQ(e.message(), c.message) << c.name;
            EXPECT_EQ(e.errorCase(), UpdaterError::Case::configuration);
        }
    }
    // With neither feed nor key the build counts as not configured, and read returns nothing
    // instead of throwing. Two values that are not text count as absent too, whereas one bad value
    // beside a good one throws.
    EXPECT_FALSE(UpdaterConfiguration::read({{"CFBundleVersion", "812"}}));
    EXPECT_FALSE(UpdaterConfiguration::read(with({{AppInfo::feedURLKey, 1}, {AppInfo::publicKeyKey, 2}})));
}

TEST(UpdaterConfiguration, ValidateCandidate)
{
    const UpdaterConfiguration configuration = *UpdaterConfiguration::read(validSettings());
    const QString buildMessage = "The update must have a newer build number than this app.";
    const QString sizeMessage = "The update must be an HTTPS download with a valid size of at most 1 GB.";
    const QUrl download("https://updates.tavolin.app/Corvello-813.tar.xz");
    struct Case {
        QString version;
        std::optional<QUrl> url;
        std::uint64_t length;
        QString message;
    };
    // The installed build is 812, so 812 itself is not newer. Lengths from 1 to 1,073,741,824
    // bytes (1024 cubed) pass; 0 and one byte more fail. The "1.2" row also lacks a URL and a
    // length yet expects the build message, so the build is checked first.
    const Case cases[] = {
        {"813", download, 1, {}},
        {"813", download, 1'073'741'824ULL, {}},
        {"812", download, 10, buildMessage},
        {"1.2", std::nullopt, 0, buildMessage},
        {"813", std::nullopt, 10, sizeMessage},
        {"813", QUrl("http://updates.tavolin.app/x.tar.xz"), 10, sizeMessage},
        {"813", download, 0, sizeMessage},
        {"813", download, 1'073'741'825ULL, sizeMessage},
    };
    for (const Case& c : cases) {
        try {
            configuration.validateCandidate(c.version, c.url, c.length);
            // Reached when the candidate was accepted, which is right just for the rows without a
            // message.
            EXPECT_TRUE(c.message.isEmpty()) << c.version.toStdString() << " " << c.length;
        } catch (const UpdaterError& e) {
            EXPECT_EQ(e.message(), c.message) << c.version.toStdString() << " " << c.length;
        }
    }
}

} // namespace
