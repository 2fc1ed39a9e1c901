/*
 * Turns the build's compile definitions into a settings map, with fallback values for the build
 * number, the short version and the website host, so that readers look values up by key instead of
 * depending on the definitions.
 */
#include "Updates/AppInfo.h"

#ifndef CORVELLO_BUILD_NUMBER
#define CORVELLO_BUILD_NUMBER "1"
#endif
#ifndef CORVELLO_SHORT_VERSION
#define CORVELLO_SHORT_VERSION "0.1.0"
#endif
#ifndef CORVELLO_WEBSITE_HOST
#define CORVELLO_WEBSITE_HOST "tavolin.app"
#endif

QVariantMap AppInfo::bundleSettings()
{
    QVariantMap settings;
    settings.insert(QStringLiteral("CFBundleVersion"), QStringLiteral(CORVELLO_BUILD_NUMBER));
    settings.insert(QStringLiteral("CFBundleShortVersionString"), QStringLiteral(CORVELLO_SHORT_VERSION));
    settings.insert(QStringLiteral("VantorWebsiteHost"), QStringLiteral(CORVELLO_WEBSITE_HOST));
#if defined(CORVELLO_UPDATE_FEED_URL) && defined(CORVELLO_UPDATE_PUBLIC_KEY)
    // Both definitions are needed: with just one of them set, none of the five update keys is
    // inserted.
    settings.insert(QLatin1String(feedURLKey), QStringLiteral(CORVELLO_UPDATE_FEED_URL));
    settings.insert(QLatin1String(publicKeyKey), QStringLiteral(CORVELLO_UPDATE_PUBLIC_KEY));
    settings.insert(QLatin1String(requireSignedFeedKey), true);
    settings.insert(QLatin1String(verifyBeforeExtractionKey), true);
    settings.insert(QLatin1String(signedFeedFailureExpirationKey), 0.0);
#endif
    return settings;
}
