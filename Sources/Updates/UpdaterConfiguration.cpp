/*
 * Decides whether the settings of a build describe an acceptable update channel, and whether an
 * offered update may be taken from it. read goes through the settings rule by rule and returns a
 * configuration that has passed them all; validateCandidate then measures an offer against it.
 * Both rely on the same two parsers, trustedHTTPSURL for addresses and positiveBuildNumber for
 * versions, so the feed address and a download address obey one set of rules. The parsers answer
 * with nothing on bad input, and their callers turn that into an UpdaterError.
 */
#include "Updates/UpdaterConfiguration.h"

#include <QStringList>
#include <cctype>

#include "Platform/Json/TextCodec.h"
#include "Updates/AppInfo.h"

namespace {

bool isLineBreakOrSpace(QChar c)
{
    const char16_t u = c.unicode();
    return c.isSpace() || (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isLowerAlnum(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); }

// Two or more labels of lower-case letters, digits and inner hyphens.
bool validLabels(const QStringList& labels)
{
    if (labels.size() < 2)
        return false;
    for (const QString& label : labels) {
        if (label.isEmpty() || !isLowerAlnum(label.front()) || !isLowerAlnum(label.back()))
            return false;
        for (QChar c : label) {
            if (!isLowerAlnum(c) && c != u'-')
                return false;
        }
    }
    return true;
}

// True for an empty text as well, so callers test for emptiness themselves.
bool allDigits(const QString& text)
{
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

const QString feedMessage = QStringLiteral("This build needs a valid HTTPS update feed and public signing key.");

} // namespace

std::optional<QUrl> UpdaterConfiguration::trustedHTTPSURL(const QString& text)
{
    // Bounds the work of the scans below.
    if (text.toUtf8().size() > 2'048)
        return std::nullopt;
    for (QChar c : text) {
        if (isLineBreakOrSpace(c))
            return std::nullopt;
    }
    // Generic syntax: only the characters an address may hold, and "%" only before two
    // hexadecimal digits.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'%') {
            // An escape cut off at the end, such as "%4", is refused here. After a whole one the
            // loop goes on with its two digits, which pass as ordinary characters.
            if (i + 2 >= text.size() || !isxdigit(text[i + 1].toLatin1()) || !isxdigit(text[i + 2].toLatin1()))
                return std::nullopt;
            continue;
        }
        if (c.unicode() > 0x7E || !(isLowerAlnum(c.toLower()) || QStringLiteral("-._~:/?#[]@!$&'()*+,;=").contains(c)))
            return std::nullopt;
    }
    // The scheme as written: the parser would lower-case it.
    const QString prefix = QStringLiteral("https://");
    if (!text.startsWith(prefix))
        return std::nullopt;
    if (text.contains(u'#'))
        return std::nullopt;
    const qsizetype authorityEnd = [&] {
        qsizetype end = text.size();
        for (QChar stop : {u'/', u'?'}) {
            const qsizetype at = text.indexOf(stop, prefix.size());
            if (at >= 0)
                end = std::min(end, at);
        }
        return end;
    }();
    const QString authority = text.mid(prefix.size(), authorityEnd - prefix.size());
    if (authority.contains(u'@'))
        return std::nullopt;
    QString host = authority;
    // The last colon splits off the port. For "[::1]" this leaves "1]", which is no number, so a
    // bare IPv6 address fails here; "[::1]:443" fails below because its host has no dot.
    const qsizetype colon = authority.lastIndexOf(u':');
    if (colon >= 0) {
        const QString port = authority.mid(colon + 1);
        // An empty port, as in "host.tld:", is accepted. The limit of five digits keeps the number
        // well inside an int.
        if (!port.isEmpty() && (!allDigits(port) || port.size() > 5 || port.toInt() != 443))
            return std::nullopt;
        host = authority.left(colon);
    }
    if (host.isEmpty())
        return std::nullopt;
    // Host names ignore case, while validLabels and the lists below know lower case only.
    host = host.toLower();
    if (!host.contains(u'.') || host.endsWith(u'.'))
        return std::nullopt;
    const QStringList labels = host.split(u'.');
    if (!validLabels(labels))
        return std::nullopt;
    if (std::all_of(labels.begin(), labels.end(), allDigits))
        return std::nullopt;
    static const QStringList specialUse = {"test", "example", "invalid", "localhost", "local"};
    if (specialUse.contains(labels.back()))
        return std::nullopt;
    for (const char* example : {"example.com", "example.org", "example.net"}) {
        const QString domain = QString::fromLatin1(example);
        // The dot in front makes this match whole labels: "a.example.com" is refused,
        // "myexample.com" is not.
        if (host == domain || host.endsWith(u'.' + domain))
            return std::nullopt;
    }
    const QString rest = text.mid(authorityEnd);
    const QString path = rest.left(rest.indexOf(u'?') >= 0 ? rest.indexOf(u'?') : rest.size());
    if (path.isEmpty())
        return std::nullopt;
    return QUrl(text);
}

std::optional<std::int64_t> UpdaterConfiguration::positiveBuildNumber(const std::optional<QString>& text)
{
    // Nine digits at most, so the conversion cannot overflow. Refusing a leading zero also refuses
    // "0" itself, which keeps every result positive and gives each number one spelling.
    if (!text || text->size() > 9 || text->isEmpty() || text->front() == u'0' || !allDigits(*text))
        return std::nullopt;
    return text->toLongLong();
}

std::optional<UpdaterConfiguration> UpdaterConfiguration::read(const QVariantMap& settings)
{
    // A setting of another type counts as absent; a number stored where a text belongs is not
    // converted.
    const auto text = [&](const char* key) -> std::optional<QString> {
        const QVariant value = settings.value(QLatin1String(key));
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        return value.toString();
    };
    const std::optional<QString> feed = text(AppInfo::feedURLKey);
    const std::optional<QString> key = text(AppInfo::publicKeyKey);
    // With both absent, updates are simply not configured. One without the other is a broken build
    // and throws below.
    if (!feed && !key)
        return std::nullopt;
    std::optional<QUrl> feedURL = feed ? trustedHTTPSURL(*feed) : std::nullopt;
    if (!feed || !key || !feedURL)
        throw UpdaterError::configuration(feedMessage);

    // 32 bytes take 44 base64 characters, the last being "=". The 43 before it carry 258 bits for
    // 256, so several spellings could decode to one key; encoding again and comparing admits the
    // canonical one.
    const std::optional<QByteArray> keyBytes = key->size() == 44 ? TextCodec::decodeBase64(key->toLatin1()) : std::nullopt;
    if (!keyBytes || keyBytes->size() != 32 || QString::fromLatin1(TextCodec::encodeBase64(*keyBytes)) != *key
        || keyBytes->count('\0') == 32)
        throw UpdaterError::configuration(QStringLiteral("The update signing key is missing or invalid."));

    // Needs a real boolean: the text "true" or the number 1 does not switch a requirement on.
    const auto isTrue = [&](const char* name) {
        const QVariant value = settings.value(QLatin1String(name));
        return value.typeId() == QMetaType::Bool && value.toBool();
    };
    const QVariant expiration = settings.value(QLatin1String(AppInfo::signedFeedFailureExpirationKey));
    // The setting must be present and a number equal to zero. A missing value, a text "0" or a
    // boolean false falls to the default and is refused.
    const bool numericZero = [&] {
        switch (expiration.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            return expiration.toDouble() == 0.0;
        default:
            return false;
        }
    }();
    if (!isTrue(AppInfo::requireSignedFeedKey) || !isTrue(AppInfo::verifyBeforeExtractionKey) || !numericZero)
        throw UpdaterError::configuration(
            QStringLiteral("This build does not enforce signed feeds and signed update archives."));

    const std::optional<std::int64_t> build = positiveBuildNumber(text("CFBundleVersion"));
    if (!build)
        throw UpdaterError::configuration(QStringLiteral("This build has an invalid update version."));
    return UpdaterConfiguration{*feedURL, *key, *build};
}

void UpdaterConfiguration::validateCandidate(const QString& version, const std::optional<QUrl>& url,
                                             std::uint64_t contentLength) const
{
    const std::optional<std::int64_t> build = positiveBuildNumber(version);
    // An equal build number is refused too, so the installed version is not offered to itself.
    if (!build || *build <= buildNumber)
        throw UpdaterError::configuration(QStringLiteral("The update must have a newer build number than this app."));
    const QString sizeMessage = QStringLiteral("The update must be an HTTPS download with a valid size of at most 1 GB.");
    // The encoded form is checked because trustedHTTPSURL accepts ASCII only; an address with
    // other characters in its path would fail in its readable form.
    if (!url || !trustedHTTPSURL(url->toString(QUrl::FullyEncoded)))
        throw UpdaterError::configuration(sizeMessage);
    // Zero also stands for a feed length that was not positive, so such an item stops here.
    if (contentLength < 1 || contentLength > 1'073'741'824ULL)
        throw UpdaterError::configuration(sizeMessage);
}
