/*
 * Checks Ed25519 signatures and decides whether a folder holds the release that its signed
 * manifest describes. The signature is verified over the manifest's raw bytes first, and only then
 * are those bytes parsed, so the parser sees nothing the key did not sign. isSignedRelease() then
 * compares the build number and hashes each listed file. Failures along the way come back as an
 * empty result or false, without a reason.
 */
#include "Updates/ReleaseSignature.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include "Platform/Crypto/Sha256.h"
#include "Platform/Json/JsonReader.h"
#include "Platform/Json/TextCodec.h"
#include "Updates/AppInfo.h"

bool ReleaseSignature::verifyEd25519(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature)
{
    // The calls below are given fixed lengths of 32 and 64 bytes, so shorter arrays would be read
    // past their end.
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char*>(publicKey.constData()), 32);
    if (!key)
        return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // The digest type is null because Ed25519 does its own hashing and takes the message in one
    // call. Results are compared with 1, since OpenSSL may also report errors with negative
    // values, which would count as true.
    bool valid = context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1
        && EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.constData()), 64,
                            reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()))
            == 1;
    // Both free functions accept null, so a failed context allocation needs no branch of its own.
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return valid;
}

namespace {

std::optional<QByteArray> readSmallFile(const QString& path, qint64 limit)
{
    QFile file(path);
    // The size is checked before reading, so a huge file is not loaded. A file of exactly the
    // limit passes: a 64-byte signature is read, a 65-byte one is refused here.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) || file.size() > limit)
        return std::nullopt;
    return file.readAll();
}

} // namespace

std::optional<ReleaseSignature::Manifest> ReleaseSignature::signedManifest(const QString& folder, const QByteArray& publicKey)
{
    const QDir dir(folder);
    const std::optional<QByteArray> manifest = readSmallFile(dir.filePath("release-manifest.json"), 1 << 20);
    const std::optional<QByteArray> signature = readSmallFile(dir.filePath("release-manifest.json.sig"), 64);
    if (!manifest || !signature || !verifyEd25519(publicKey, *manifest, *signature))
        return std::nullopt;
    try {
        const JsonDocument document = JsonDocument::parse(*manifest, JsonBounds{1 << 20, 8});
        const JsonValue& root = Json::requireObject(document.root());
        Manifest read;
        read.build = Json::requiredInt(root, "build");
        const JsonValue& files = Json::requireObject(Json::requiredMember(root, "files"));
        for (const auto& entry : files.GetObject()) {
            const QString relative = QString::fromUtf8(entry.name.GetString(), int(entry.name.GetStringLength()));
            // ".." is looked for as a whole path part, so "a/../b" is refused while "a..b" passes.
            // One bad path rejects the whole manifest.
            if (relative.isEmpty() || QDir::isAbsolutePath(relative) || relative.split('/').contains(".."))
                return std::nullopt;
            read.files.append({relative, Json::toString(entry.value)});
        }
        return read;
    } catch (const JsonDecodingError&) {
        return std::nullopt;
    }
}

bool ReleaseSignature::isSignedRelease(const QString& folder, const QVariantMap& bundleSettings)
{
    const QVariant keyText = bundleSettings.value(QLatin1String(AppInfo::publicKeyKey));
    // A build without an update channel has no such key; the invalid QVariant then gives no key
    // and the answer is false.
    const std::optional<QByteArray> key
        = keyText.typeId() == QMetaType::QString ? TextCodec::decodeBase64(keyText.toString().toLatin1()) : std::nullopt;
    const std::optional<Manifest> manifest = key ? signedManifest(folder, *key) : std::nullopt;
    // The build numbers are compared as text, so a setting of "07" does not match build 7.
    if (!manifest || QString::number(manifest->build) != bundleSettings.value("CFBundleVersion").toString())
        return false;
    const QDir dir(folder);
    for (const auto& [relative, digest] : manifest->files) {
        QFile file(dir.filePath(relative));
        // One listed file that is missing, unreadable or changed fails the whole release.
        if (!file.open(QIODevice::ReadOnly))
            return false;
        Sha256 hash;
        if (!hash.update(file) || hash.finishHex() != digest)
            return false;
    }
    return true;
}

bool ReleaseSignature::isSignedRelease()
{
    return isSignedRelease(QCoreApplication::applicationDirPath(), AppInfo::bundleSettings());
}
