#pragma once
#include <QString>
#include <QVariantMap>

// The application's own settings, fixed when the program is built: its version texts,
// its build number and, in a release build, its update channel. Release builds set them
// with compile definitions (CORVELLO_BUILD_NUMBER, CORVELLO_SHORT_VERSION,
// CORVELLO_UPDATE_FEED_URL, CORVELLO_UPDATE_PUBLIC_KEY, CORVELLO_WEBSITE_HOST); a
// development build carries no update channel, so updates stay off.
namespace AppInfo {

// Keys of the update channel settings.
inline constexpr const char* feedURLKey = "VantorUpdateFeedURL";
inline constexpr const char* publicKeyKey = "VantorUpdatePublicEDKey";
inline constexpr const char* requireSignedFeedKey = "VantorRequireSignedFeed";
inline constexpr const char* verifyBeforeExtractionKey = "VantorVerifyUpdateBeforeExtraction";
inline constexpr const char* signedFeedFailureExpirationKey = "VantorSignedFeedFailureExpirationInterval";

// "CFBundleVersion", "CFBundleShortVersionString", "VantorWebsiteHost" and, when the build
// has an update channel, the five update settings above.
QVariantMap bundleSettings();

} // namespace AppInfo
