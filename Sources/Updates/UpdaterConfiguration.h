#pragma once
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <cstdint>
#include <optional>

#include "Platform/Core/UserFacingError.h"

// The update subsystem's errors: a broken channel setting or candidate, or a recovery
// save that failed before an installation.
class UpdaterError : public UserFacingError {
public:
    enum class Case { configuration, recovery };
    static UpdaterError configuration(QString message) { return UpdaterError(Case::configuration, std::move(message)); }
    static UpdaterError recovery()
    {
        return UpdaterError(Case::recovery, QStringLiteral("Your open designs could not be saved for recovery. Save "
                                                           "them, then retry the update."));
    }
    Case errorCase() const noexcept { return m_case; }

private:
    UpdaterError(Case c, QString message) : UserFacingError(std::move(message)), m_case(c) {}
    Case m_case;
};

// The validated update channel of a release build.
struct UpdaterConfiguration {
    QUrl feedURL;
    QString publicKey; // 44 characters of canonical base64 of a 32-byte Ed25519 key
    std::int64_t buildNumber = 0;

    friend bool operator==(const UpdaterConfiguration&, const UpdaterConfiguration&) = default;

    // Nothing when the settings carry neither feed nor key (updates not configured);
    // throws UpdaterError::configuration naming the first broken rule.
    static std::optional<UpdaterConfiguration> read(const QVariantMap& bundleSettings);

    // An https address on port 443 with a public DNS host (no numeric, special-use or
    // example host), a path, and no user, password or fragment. Checked by hand, without
    // regular expressions, so a long host cannot exhaust the stack.
    static std::optional<QUrl> trustedHTTPSURL(const QString& text);

    // 1 to 999,999,999 written in ASCII digits without a leading zero.
    static std::optional<std::int64_t> positiveBuildNumber(const std::optional<QString>& text);

    // Throws UpdaterError::configuration unless the candidate is newer, downloads from a
    // trusted address and declares 1 byte to 1 GiB.
    void validateCandidate(const QString& version, const std::optional<QUrl>& url, std::uint64_t contentLength) const;
};
