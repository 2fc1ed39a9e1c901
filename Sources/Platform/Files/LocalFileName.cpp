/*
 * Turns file names that arrive as bytes, from arguments, addresses or the environment, into text
 * only where the text leads back to the same bytes. Input goes through the byte helpers to decode,
 * which refuses a lossy conversion; the result carries either the path or a sentence telling the
 * user which name to rename. Text that was decoded elsewhere is checked by refusal, which searches
 * the folders on disk for an entry the text may have lost. The settings and data folders get the
 * same test, and an unusable settings folder redirects QSettings to a place where writes fail.
 */
#include "LocalFileName.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include <dirent.h>
#include <unistd.h>

#include "Platform/Core/SettingsStatus.h"

namespace LocalFileName {

namespace {

// What decoding leaves in place of bytes that are not UTF-8. A valid name may hold this character
// too, so meeting it in a path is only a reason to look at the folder.
constexpr char16_t kReplacement = 0xFFFD;

// Settings go here when their folder cannot be named: below /dev/null nothing can ever be
// created, by any user, so every write fails and nothing lands anywhere.
const char* const kNowhere = "/dev/null/settings";

// The length of the valid UTF-8 sequence starting at `i`, or 0 when the byte there starts none
// (strict: no overlong forms, no surrogates, nothing past U+10FFFF).
qsizetype sequenceLength(const QByteArray& bytes, qsizetype i)
{
    // Plain char may be signed; without the cast a byte such as 0xC3 would be negative and fail
    // the range tests below.
    const auto at = [&bytes](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const auto continuation = [&](qsizetype k) { return k < bytes.size() && (at(k) & 0xC0) == 0x80; };
    const unsigned char lead = at(i);
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(i + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(i + 1) || !continuation(i + 2))
            return 0;
        // After 0xE0 a second byte below 0xA0 would encode less than U+0800, which fits two bytes;
        // after 0xED one from 0xA0 up gives a surrogate: ED A0 80 would be U+D800.
        const unsigned char second = at(i + 1);
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0))
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3))
            return 0;
        // The same limits for four bytes: F0 with less than 0x90 stays below U+10000, and F4 with
        // 0x90 or more passes U+10FFFF.
        const unsigned char second = at(i + 1);
        if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

// The bytes of a folder path plus one more name.
QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    // Without this a relative name would gain a leading slash and become an absolute path.
    if (folder.isEmpty())
        return name;
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// A path in bytes, checked and made absolute against `workingDirectory` and cleaned.
Checked checkedPath(const QByteArray& path, const QByteArray& workingDirectory)
{
    // Decoding comes before cleaning, so a bad byte refuses the path even in a part that a
    // following ".." would remove.
    const QByteArray absolute = path.startsWith('/') ? path : joined(workingDirectory, path);
    const std::optional<QString> text = decode(absolute);
    if (!text)
        return Checked{std::nullopt, notUtf8Sentence(path.startsWith('/') ? path : absolute)};
    return Checked{QDir::cleanPath(*text), QString()};
}

// The path bytes of a "file:" address given as bytes: the authority (empty or "localhost")
// is dropped and the percent-encoding undone. Nothing for an address of another host.
std::optional<QByteArray> fileAddressPath(const QByteArray& address)
{
    QByteArray rest = address.mid(5); // after "file:"
    if (rest.startsWith("//")) {
        const qsizetype slash = rest.indexOf('/', 2);
        const QByteArray host = rest.mid(2, slash < 0 ? -1 : slash - 2);
        if (!host.isEmpty() && host.toLower() != "localhost")
            return std::nullopt;
        rest = slash < 0 ? QByteArray("/") : rest.mid(slash);
    }
    // Fragment and query are cut while the text is still encoded, so that "%23" and "%3F" survive
    // as "#" and "?" in the file name.
    if (const qsizetype end = rest.indexOf('#'); end >= 0)
        rest.truncate(end);
    if (const qsizetype end = rest.indexOf('?'); end >= 0)
        rest.truncate(end);
    return QByteArray::fromPercentEncoding(rest);
}

// Leaves the position of the first colon in `colon` whatever the answer, -1 when there is none. A
// scheme begins with a letter; digits, "+", "-" and "." may only follow.
bool startsWithScheme(const QByteArray& argument, qsizetype& colon)
{
    colon = argument.indexOf(':');
    if (colon < 2)
        return false; // none, or a single letter
    for (qsizetype i = 0; i < colon; ++i) {
        const char c = argument[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return false;
    }
    return true;
}

// An entry of `folder` (bytes) other than `name`'s own bytes whose name decodes to the same text.
std::optional<QByteArray> lossyTwin(const QByteArray& folder, const QString& name)
{
    const QByteArray own = QFile::encodeName(name);
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.isEmpty() ? "." : folder.constData()), ::closedir);
    if (!dir)
        return std::nullopt;
    while (const dirent* entry = ::readdir(dir.get())) {
        const QByteArray entryName(entry->d_name);
        // An entry "a" plus the byte FF decodes to "a" plus U+FFFD and matches a name of that
        // text. An entry that really spells U+FFFD in UTF-8 decodes faithfully and is passed over.
        if (entryName != own && !decode(entryName) && QFile::decodeName(entryName) == name)
            return entryName;
    }
    return std::nullopt;
}

// Read from the environment as bytes, since a home path already turned into text could have lost
// the very bytes to be checked.
QByteArray homeBytes()
{
    const QByteArray home = qgetenv("HOME");
    return home.isEmpty() ? QByteArray("/") : home;
}

} // namespace

// The test is a round trip: a byte FF becomes U+FFFD, which encodes as EF BF BD, so the bytes
// differ and nothing is returned.
std::optional<QString> decode(const QByteArray& bytes)
{
    QString text = QFile::decodeName(bytes);
    if (QFile::encodeName(text) != bytes)
        return std::nullopt;
    return text;
}

// For display only: a backslash in the name is not escaped, so the result cannot be turned back
// into bytes.
QString shown(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        if (const qsizetype length = sequenceLength(bytes, i); length > 0) {
            out.append(bytes.mid(i, length));
            i += length;
        } else {
            // Only one byte is skipped, so a valid sequence right after a bad byte is still shown
            // as its character.
            static const char digits[] = "0123456789ABCDEF";
            const auto byte = static_cast<unsigned char>(bytes[i]);
            out.append("\\x").append(digits[byte >> 4]).append(digits[byte & 0xF]);
            ++i;
        }
    }
    return QString::fromUtf8(out);
}

QString notUtf8Sentence(const QByteArray& bytes)
{
    return QStringLiteral("\u201C%1\u201D is not a valid UTF-8 file name; rename it to open it.").arg(shown(bytes));
}

Checked fromArgument(const QByteArray& argument, const QByteArray& workingDirectory)
{
    if (argument.isEmpty())
        return {};
    qsizetype colon = -1;
    // An absolute path is never read as an address, so "/a:b" stays a path. "file:notes.txt" has
    // no absolute path and gives an empty result, while "notes:today" falls through to the working
    // directory.
    if (!argument.startsWith('/') && startsWithScheme(argument, colon)) {
        if (argument.left(colon).toLower() == "file") {
            const std::optional<QByteArray> path = fileAddressPath(argument);
            if (!path || !path->startsWith('/'))
                return {};
            return checkedPath(*path, workingDirectory);
        }
        // A web address names no local file; a relative name with a colon in it does.
        if (argument.mid(colon, 3) == "://")
            return {};
    }
    return checkedPath(argument, workingDirectory);
}

Checked fromArgument(const QByteArray& argument, const QString& workingDirectory)
{
    // The working directory matters only to a relative argument. If its text had lost bytes,
    // encoding it again would name another folder.
    if (const std::optional<QString> refused = refusal(workingDirectory); refused && !argument.startsWith('/'))
        return Checked{std::nullopt, *refused};
    return fromArgument(argument, QFile::encodeName(workingDirectory));
}

QByteArray currentDirectory()
{
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    for (;;) {
        if (::getcwd(buffer.data(), size_t(buffer.size())))
            return QByteArray(buffer.constData());
        // ERANGE means only that the buffer is too small, so it is doubled and tried again; any
        // other failure falls back to Qt's answer.
        if (errno != ERANGE)
            return QFile::encodeName(QDir::currentPath());
        buffer.resize(buffer.size() * 2);
    }
}

Checked fromUrl(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    // The fully encoded path is plain ASCII, so Latin-1 loses nothing, and undoing the
    // percent-encoding yields the original bytes: "%FF" becomes the byte FF, not U+FFFD.
    QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (!url.host().isEmpty())
        bytes.prepend("//" + url.host(QUrl::FullyEncoded).toLatin1());
    const std::optional<QString> text = decode(bytes);
    if (!text)
        return Checked{std::nullopt, notUtf8Sentence(bytes)};
    // A text that came through a lossy decode before it became an address.
    if (std::optional<QString> refused = refusal(*text))
        return Checked{std::nullopt, *refused};
    return Checked{text, QString()};
}

std::optional<QString> refusal(const QString& path)
{
    // Paths without the character return here and cost no disk access; only the others have their
    // folders listed.
    if (!path.contains(QChar(kReplacement)))
        return std::nullopt;
    // The walk keeps the folder as bytes, one part at a time, so that each suspicious part is
    // looked up in the folder that holds it.
    QByteArray folder = path.startsWith(QLatin1Char('/')) ? QByteArray("/") : currentDirectory();
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.contains(QChar(kReplacement))) {
            if (const std::optional<QByteArray> twin = lossyTwin(folder, part)) {
                QByteArray named = joined(folder, *twin);
                // The parts after the twin are added back, so that the sentence names the whole
                // path and not just the folder at fault.
                for (qsizetype k = i + 1; k < parts.size(); ++k)
                    named = joined(named, QFile::encodeName(parts[k]));
                return notUtf8Sentence(named);
            }
        }
        folder = joined(folder, QFile::encodeName(part));
    }
    return std::nullopt;
}

// The same check as refusal, for use where the flow must stop: it throws the sentence instead of
// returning it.
void requireFaithful(const QString& path)
{
    if (const std::optional<QString> refused = refusal(path))
        throw NotUtf8Error(*refused);
}

QByteArray userFolderBytes(UserFolder folder)
{
    // As QStandardPaths derives them; its test mode keeps both below the home folder.
    const bool config = folder == UserFolder::config;
    // Comes before the XDG variables, which therefore have no effect in test mode.
    if (QStandardPaths::isTestModeEnabled())
        return joined(homeBytes(), config ? QByteArray(".qttest/config") : QByteArray(".qttest/share"));
    const QByteArray named = qgetenv(config ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME");
    if (!named.isEmpty())
        return named;
    return joined(homeBytes(), config ? QByteArray(".config") : QByteArray(".local/share"));
}

// Judges the spelling of the path alone; whether the folder exists is not looked at.
bool userFolderIsValid(UserFolder folder)
{
    return decode(userFolderBytes(folder)).has_value();
}

// Must run before the program creates its QSettings objects, because setPath does not affect
// existing ones. A data folder that alone is unusable is not reported here; userFolderProblem
// tells of it.
std::optional<QString> holdSettingsToTheNamedFolder()
{
    if (userFolderIsValid(UserFolder::config))
        return std::nullopt;
    // Each format keeps its own path, so both have to be redirected.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kNowhere));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromLatin1(kNowhere));
    const std::optional<QString> problem = userFolderProblem();
    if (problem)
        SettingsStatus::shared().holdForTheSession(*problem);
    return problem;
}

std::optional<QString> userFolderProblem()
{
    const bool config = userFolderIsValid(UserFolder::config);
    const bool data = userFolderIsValid(UserFolder::data);
    if (config && data)
        return std::nullopt;
    // The folder to rename: the home folder itself when every unusable folder lies below it.
    const QByteArray home = homeBytes();
    // With a home folder that is not UTF-8, settings and data below it both map to that home, and
    // the sentence then asks for one rename.
    const auto toRename = [&home](const QByteArray& folder) { return !decode(home) && folder.startsWith(home) ? home : folder; };
    QStringList folders;
    // A usable folder stands as an empty entry and is skipped, and equal ones are merged, so the
    // list ends with one or two names.
    for (const QByteArray& folder : {config ? QByteArray() : toRename(userFolderBytes(UserFolder::config)),
                                     data ? QByteArray() : toRename(userFolderBytes(UserFolder::data))})
        if (!folder.isEmpty() && !folders.contains(shown(folder)))
            folders.append(shown(folder));
    const QString what = !config && !data ? QStringLiteral("Settings are kept only until the program quits and autosave is off")
                         : !config        ? QStringLiteral("Settings are kept only until the program quits")
                                          : QStringLiteral("Autosave is off");
    const QString keep = !config && !data ? QStringLiteral("keep your settings and have your work recovered after a crash")
                         : !config        ? QStringLiteral("keep your settings")
                                          : QStringLiteral("have your work recovered after a crash");
    // The values go in with a single arg call, so a "%1" or "%3" inside a folder's name is not
    // taken for a placeholder.
    if (folders.size() == 1)
        return QStringLiteral("%1: the folder \u201C%2\u201D is not a valid UTF-8 file name. Rename it to %3.")
            .arg(what, folders.first(), keep);
    return QStringLiteral("%1: the folders \u201C%2\u201D and \u201C%3\u201D are not valid UTF-8 file names. Rename them to %4.")
        .arg(what, folders.first(), folders.last(), keep);
}

} // namespace LocalFileName
