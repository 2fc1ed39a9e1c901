#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

#include "Platform/Core/UserFacingError.h"

// Linux allows any bytes in a file name, while Qt holds names as text decoded from UTF-8 and
// puts U+FFFD in place of every byte it cannot decode. Such a text names another file (one
// really called with U+FFFD) or none, so every name the program takes in is checked here: a
// name is taken only when its text encodes back to the very bytes it came from.
namespace LocalFileName {

// Thrown for a name that is not valid UTF-8; the message is notUtf8Sentence's.
class NotUtf8Error : public UserFacingError {
public:
    explicit NotUtf8Error(QString sentence) : UserFacingError(std::move(sentence)) {}
};

// The name as text when its bytes are UTF-8 that encodes back to the same bytes; nothing
// otherwise (invalid or overlong sequences, lone continuation bytes, encoded surrogates, and a
// leading byte-order mark, which Qt's decoding drops).
std::optional<QString> decode(const QByteArray& bytes);

// The bytes as text for a message: valid UTF-8 as it stands, every other byte as "\xFF".
QString shown(const QByteArray& bytes);

// "“<name>” is not a valid UTF-8 file name; rename it to open it."
QString notUtf8Sentence(const QByteArray& bytes);

// A name taken in: the checked path (absolute and clean), or the sentence refusing it. Both
// are empty for something that names no local file (a web address), which is ignored.
struct Checked {
    std::optional<QString> path;
    QString refusal;
};

// A command-line argument or a name handed over by the desktop, as the raw bytes of argv:
// a path (relative ones to `workingDirectory`) or a "file:" address.
Checked fromArgument(const QByteArray& argument, const QByteArray& workingDirectory);
// The same with the working directory as text: it is checked as a path from Qt is.
Checked fromArgument(const QByteArray& argument, const QString& workingDirectory);
// The process's working directory as its bytes.
QByteArray currentDirectory();

// A file address (dropped files, the open panel, a hand-over): its path is judged by the
// bytes its percent-encoding carries, which QUrl::toLocalFile would decode with replacements.
// Not a local file: both fields empty.
Checked fromUrl(const QUrl& url);

// For a path that reached the program as text through Qt (a file dialog, a stored list): when it
// holds U+FFFD and a folder on its way holds an entry whose bytes are not UTF-8 but decode to
// the same text, the text may stand for that entry, so it is refused with the sentence naming
// the entry. Text without U+FFFD, or whose U+FFFD are the file's own, passes.
std::optional<QString> refusal(const QString& path);
// Throws NotUtf8Error where refusal() gives a sentence.
void requireFaithful(const QString& path);

// The folders the environment names for settings and application data, as the platform's
// paths derive them (XDG_CONFIG_HOME and XDG_DATA_HOME, else below HOME, else the user's
// home in the password database), read as bytes.
enum class UserFolder { config, data };
QByteArray userFolderBytes(UserFolder folder);
// Whether that folder can be reached through the text Qt makes of it.
bool userFolderIsValid(UserFolder folder);

// Keeps settings out of every folder but the one the environment names: when that folder
// is not valid UTF-8, Qt would write into a sibling named with U+FFFD, so the settings are
// pointed at a place that can never be created and live only while the program runs. Call
// before the first QSettings is made. Returns the sentence to show, or nothing when the
// folders are sound.
std::optional<QString> holdSettingsToTheNamedFolder();

// The sentence that says which of the settings and data folders cannot be used and what the
// program does instead; nothing when both are sound.
std::optional<QString> userFolderProblem();

} // namespace LocalFileName
