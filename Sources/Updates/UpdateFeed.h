#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>

// The signed list of published releases. The feed is JSON,
//   {"items":[{"build":"813","version":"2.5","url":"https://…","length":123,
//              "sha256":"<64 hex>","signature":"<base64 Ed25519 signature of the archive>"}]}
// published with a detached Ed25519 signature of its exact bytes (base64) at the feed
// address followed by ".sig". Nothing of the feed is parsed before that signature holds.
struct UpdateFeedItem {
    QString buildVersion;
    QString displayVersion;
    std::optional<QUrl> url;
    std::uint64_t length = 0;
    QString sha256;
    QByteArray signature;
};

namespace UpdateFeed {

inline constexpr qint64 maximumFeedBytes = 1 << 20;
inline constexpr qint64 maximumSignatureBytes = 1024;

// The address of the feed's detached signature.
QUrl signatureURL(const QUrl& feedURL);

// Verifies the detached signature (base64 text, surrounding line breaks allowed) with the
// base64 public key, then reads the items. An unsigned, badly signed or malformed feed
// is refused with a UserFacingError.
QList<UpdateFeedItem> verifiedItems(const QByteArray& feed, const QByteArray& signatureText, const QString& publicKey);

// The item with the highest positive build number, if any.
std::optional<UpdateFeedItem> newest(const QList<UpdateFeedItem>& items);

} // namespace UpdateFeed
