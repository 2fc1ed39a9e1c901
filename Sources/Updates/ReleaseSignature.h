#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <optional>
#include <utility>

// Whether the running program is a signed release: a release ships a manifest beside its
// executable ("release-manifest.json": the build number and the SHA-256 of every shipped
// file) with a detached Ed25519 signature ("release-manifest.json.sig") made with the
// update signing key. A development build has no manifest and is not a signed release.
namespace ReleaseSignature {

// A detached Ed25519 signature (64 bytes) over `message` by the 32-byte public key.
bool verifyEd25519(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);

// A manifest as its signature vouches for it: the build number, and each shipped file's path
// (relative to the manifest's folder, "/" between folders, none leaving it) with its SHA-256.
struct Manifest {
    std::int64_t build = 0;
    QList<std::pair<QString, QString>> files;
};

// The manifest in `folder`, when its detached signature holds for the 32-byte public key;
// none when there is none, it is unsigned or signed with another key, or a path in it is
// absolute or leaves the folder.
std::optional<Manifest> signedManifest(const QString& folder, const QByteArray& publicKey);

// Checks the manifest in `folder` against the base64 public key of `bundleSettings`:
// signature, build number, and the digest of every listed file (relative paths inside
// the folder only).
bool isSignedRelease(const QString& folder, const QVariantMap& bundleSettings);
// The same for the running executable's folder and the build's own settings.
bool isSignedRelease();

} // namespace ReleaseSignature
