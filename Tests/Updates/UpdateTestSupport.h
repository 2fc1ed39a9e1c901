/*
 * Supplies what the updater tests run on: complete update settings, an update component driven by
 * hand, and signed releases built in memory or on disk. A test makes a TestSigningKey, puts its
 * public half into the settings and hands the key to a Release. The Release writes a manifest of
 * file hashes, signs it, and either packs everything through TarBuilder or installs it into a
 * folder. The fake component does no update work; it holds values that the test changes and counts
 * the checks asked for.
 */
#pragma once
#include <QVariantMap>

#include "Updates/AppInfo.h"
#include "Updates/VantorUpdaterController.h"

namespace TestSupport {

inline const QString testPublicKey = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");

// Flags are real booleans and the expiration is a number, because UpdaterConfiguration::read
// refuses the text "true". Build 812 is one below Release's default 813, so that release counts as
// newer.
inline QVariantMap validUpdateSettings(const QString& feed = QStringLiteral("https://updates.tavolin.app/feed.json"),
                                       const QString& key = testPublicKey)
{
    return {{AppInfo::feedURLKey, feed},
            {AppInfo::publicKeyKey, key},
            {AppInfo::requireSignedFeedKey, true},
            {AppInfo::verifyBeforeExtractionKey, true},
            {AppInfo::signedFeedFailureExpirationKey, 0},
            {"CFBundleVersion", "812"},
            {"CFBundleShortVersionString", "2.4"}};
}

// Update machinery whose properties the test sets and announces itself.
class FakeUpdateComponent : public UpdateComponent {
public:
    void startUpdater() override
    {
        // Throwing here lets a test follow the failed start; otherwise starting has no effect and
        // the properties keep their values.
        if (failStart)
            throw UserFacingError(QStringLiteral("The update service could not start."));
    }
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automaticChecks; }
    bool automaticallyDownloadsUpdates() const override { return automaticDownloads; }
    std::optional<QDateTime> lastUpdateCheckDate() const override { return lastCheck; }
    void setAutomaticallyChecksForUpdates(bool value) override
    {
        // The value is stored before the signal goes out, so a directly connected slot that reads
        // the getter sees the new one. The signal is sent even when the value did not change.
        automaticChecks = value;
        emit propertiesChanged();
    }
    void setAutomaticallyDownloadsUpdates(bool value) override
    {
        automaticDownloads = value;
        emit propertiesChanged();
    }
    void checkForUpdates() override { ++checks; }

    // Writing these fields directly announces nothing. A test sets the ones it needs and then
    // emits propertiesChanged itself, once for the whole group.
    bool failStart = false;
    bool canCheck = false;
    bool automaticChecks = false;
    bool automaticDownloads = false;
    std::optional<QDateTime> lastCheck;
    int checks = 0;
};

} // namespace TestSupport

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <utility>

#include <openssl/evp.h>

#include "Platform/Json/TextCodec.h"

namespace TestSupport {

// An Ed25519 key pair made for one test.
class TestSigningKey {
public:
    TestSigningKey() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
    ~TestSigningKey() { EVP_PKEY_free(m_key); }
    // The object owns m_key and frees it in the destructor, so a copy would free the same key
    // twice.
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    QString publicKeyBase64() const
    {
        QByteArray raw(32, '\0');
        // OpenSSL reads size as the room in the buffer and writes back the length used. A raw
        // Ed25519 public key is 32 bytes, which gives 44 Base64 characters.
        size_t size = 32;
        EVP_PKEY_get_raw_public_key(m_key, reinterpret_cast<unsigned char*>(raw.data()), &size);
        return QString::fromLatin1(TextCodec::encodeBase64(raw));
    }
    QByteArray sign(const QByteArray& message) const
    {
        QByteArray signature(64, '\0');
        size_t size = 64;
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // Ed25519 does its own hashing, so the digest argument must be null, and the message has
        // to go through the one-shot EVP_DigestSign instead of update calls.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key);
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));
        EVP_MD_CTX_free(context);
        return signature;
    }

private:
    EVP_PKEY* m_key;
};

// Builds POSIX tar archives entry by entry.
class TarBuilder {
public:
    // The one-character types are the tar type flags: '0' file, '5' folder, '2' symbolic link, '1'
    // hard link, '3' character device. Each call returns the builder, so entries can be chained.
    TarBuilder& file(const QByteArray& name, const QByteArray& content) { return entry(name, '0', content, {}); }
    TarBuilder& folder(const QByteArray& name) { return entry(name, '5', {}, {}); }
    TarBuilder& link(const QByteArray& name, const QByteArray& target) { return entry(name, '2', {}, target); }
    TarBuilder& hardLink(const QByteArray& name, const QByteArray& target) { return entry(name, '1', {}, target); }
    TarBuilder& device(const QByteArray& name) { return entry(name, '3', {}, {}); }

    // Two zero blocks of 512 bytes mark the end of a tar archive. They go onto a copy, so more
    // entries can still be added afterwards.
    QByteArray bytes() const { return m_bytes + QByteArray(1024, '\0'); }

private:
    TarBuilder& entry(const QByteArray& name, char type, const QByteArray& content, const QByteArray& target)
    {
        QByteArray header(512, '\0');
        // Replaces exactly as many bytes as the text has, which keeps the header at 512 bytes and
        // leaves the rest of the field zero.
        const auto put = [&](int offset, const QByteArray& text) { header.replace(offset, text.size(), text); };
        // Gives width - 1 octal digits, so the field's last byte stays zero as its terminator. A
        // size of 1000 with width 12 becomes "00000001750".
        const auto octal = [](qint64 value, int width) {
            return QByteArray::number(value, 8).rightJustified(width - 1, '0');
        };
        put(0, name.left(100));
        put(100, octal(0644, 8));
        put(108, octal(0, 8));
        put(116, octal(0, 8));
        put(124, octal(content.size(), 12));
        put(136, octal(0, 12));
        // The checksum is taken with its own field filled with spaces, so this must come before
        // the sum and the real value after it.
        put(148, QByteArray(8, ' '));
        header[156] = type;
        put(157, target.left(100));
        // The literal is split because "\000" in one piece would be read as a single octal escape.
        // The eight bytes are the magic with its zero, then version "00".
        put(257, QByteArray("ustar\0" "00", 8));
        qint64 sum = 0;
        for (char c : header)
            sum += static_cast<unsigned char>(c);
        // Six digits and a zero cover seven bytes; the eighth keeps its space. The largest
        // possible sum, 512 * 255 = 130560, is 377000 in octal and still fits.
        put(148, octal(sum, 7) + '\0');
        // Content is padded to a full block: 1000 bytes get 24 zeros. The outer remainder makes
        // the padding 0, not 512, for empty content or exact multiples.
        m_bytes += header + content + QByteArray((512 - content.size() % 512) % 512, '\0');
        return *this;
    }
    QByteArray m_bytes;
};

// A release of the program as it ships: bin/ with its files and the manifest, signed with the
// update key, that lists them by their paths inside bin/.
struct Release {
    QList<std::pair<QByteArray, QByteArray>> files; // path inside bin/, content
    int build = 813;

    QByteArray manifest() const
    {
        // Paths enter the JSON unescaped, so they must not contain quotes or backslashes. The same
        // files and build give the same bytes on every call, which lets callers store one result
        // and sign another.
        QByteArray listed;
        for (const auto& [path, content] : files)
            listed += (listed.isEmpty() ? "" : ",") + ("\"" + path + "\":\"" + TextCodec::sha256Hex(content).toLatin1() + "\"");
        return "{\"build\":" + QByteArray::number(build) + ",\"files\":{" + listed + "}}";
    }

    // The release as its archive holds it.
    QByteArray archive(const TestSigningKey& key) const
    {
        TarBuilder tar;
        // The folder entry comes first, so bin/ exists before the files that go into it.
        tar.folder("bin");
        for (const auto& [path, content] : files)
            tar.file("bin/" + path, content);
        tar.file("bin/release-manifest.json", manifest()).file("bin/release-manifest.json.sig", key.sign(manifest()));
        return tar.bytes();
    }

    // Writes the release into `folder`, as it was installed.
    void install(const QString& folder, const TestSigningKey& key) const
    {
        // Creates missing parent folders first, since opening a QFile for writing does not. An
        // existing file is emptied and rewritten.
        const auto put = [](const QString& path, const QByteArray& bytes) {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(bytes);
        };
        for (const auto& [path, content] : files)
            put(folder + "/bin/" + QString::fromUtf8(path), content);
        put(folder + "/bin/release-manifest.json", manifest());
        put(folder + "/bin/release-manifest.json.sig", key.sign(manifest()));
    }
};

} // namespace TestSupport
