/*
 * Checks a downloaded feed against its detached signature, turns it into a list of items and picks
 * the newest of them. signatureURL gives the address of the signature, verifiedItems takes both
 * byte arrays, and newest chooses from its result. The signature is checked before any JSON is
 * read, and a single bad item refuses the whole feed.
 */
#include "Updates/UpdateFeed.h"

#include "Platform/Json/JsonReader.h"
#include "Platform/Json/TextCodec.h"
#include "Platform/Core/UserFacingError.h"
#include "Updates/ReleaseSignature.h"
#include "Updates/UpdaterConfiguration.h"

QUrl UpdateFeed::signatureURL(const QUrl& feedURL)
{
    QUrl url = feedURL;
    // The suffix goes on the path, so a query stays behind it: "/feed.json?c=1" becomes
    // "/feed.json.sig?c=1".
    url.setPath(feedURL.path() + QStringLiteral(".sig"));
    return url;
}

QList<UpdateFeedItem> UpdateFeed::verifiedItems(const QByteArray& feed, const QByteArray& signatureText,
                                                const QString& publicKey)
{
    const std::optional<QByteArray> key = TextCodec::decodeBase64(publicKey.toLatin1());
    const std::optional<QByteArray> signature = TextCodec::decodeBase64(signatureText.trimmed());
    // The signature covers the bytes as received, so the feed must not be trimmed or re-encoded
    // before this check.
    if (!key || !signature || !ReleaseSignature::verifyEd25519(*key, feed, *signature))
        throw UserFacingError(QStringLiteral("The update feed is not signed with this app's update key. No update was "
                                             "installed."));
    QList<UpdateFeedItem> items;
    try {
        const JsonDocument document = JsonDocument::parse(feed, JsonBounds{maximumFeedBytes, 16});
        const JsonValue& list = Json::requireArray(Json::requiredMember(Json::requireObject(document.root()), "items"));
        for (const JsonValue& entry : list.GetArray()) {
            Json::requireObject(entry);
            UpdateFeedItem item;
            item.buildVersion = Json::requiredString(entry, "build");
            item.displayVersion = Json::requiredString(entry, "version");
            const QUrl url(Json::requiredString(entry, "url"), QUrl::StrictMode);
            // An item with an invalid address is kept without one;
            // UpdaterConfiguration::validateCandidate refuses it later.
            if (url.isValid())
                item.url = url;
            const std::int64_t length = Json::requiredInt(entry, "length");
            // Cast directly, -1 would become a huge unsigned length. It becomes 0 instead, which
            // validateCandidate refuses.
            item.length = length > 0 ? std::uint64_t(length) : 0;
            item.sha256 = Json::requiredString(entry, "sha256");
            const std::optional<QByteArray> archiveSignature = TextCodec::decodeBase64(Json::requiredString(entry, "signature").toLatin1());
            // An Ed25519 signature has 64 bytes. The exception lands in the catch below, so the
            // user gets the general sentence.
            if (!archiveSignature || archiveSignature->size() != 64 || !TextCodec::isSha256Hex(item.sha256))
                throw JsonDecodingError("item signature or digest");
            item.signature = *archiveSignature;
            items.append(item);
        }
    } catch (const JsonDecodingError&) {
        throw UserFacingError(QStringLiteral("The update feed could not be read. No update was installed."));
    }
    return items;
}

std::optional<UpdateFeedItem> UpdateFeed::newest(const QList<UpdateFeedItem>& items)
{
    std::optional<UpdateFeedItem> best;
    std::int64_t bestBuild = 0;
    for (const UpdateFeedItem& item : items) {
        const std::optional<std::int64_t> build = UpdaterConfiguration::positiveBuildNumber(item.buildVersion);
        // With builds "812", "0813" and "813", the second has no build number and 813 wins. The
        // strict comparison keeps the first of two equal builds.
        if (build && *build > bestBuild) {
            bestBuild = *build;
            best = item;
        }
    }
    return best;
}
