#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>

#include "Platform/Files/LocalFileName.h"
#include "Support/ByteNamedFiles.h"

namespace local_file_name_tests {

namespace {

// A name's bytes, what the layer makes of them, and how a message shows them.
struct NameCase {
    const char* label;
    QByteArray bytes;
    bool valid;
    const char* shown;
};

const NameCase kNames[] = {
    {"valid UTF-8", QByteArray("\xC3\xA9t\xC3\xA9 \xF0\x9F\xA7\xB5"), true, "\xC3\xA9t\xC3\xA9 \xF0\x9F\xA7\xB5"},
    {"bytes 0xff 0xfe", QByteArray("a\xFF\xFE"), false, "a\\xFF\\xFE"},
    {"overlong slash", QByteArray("a\xC0\xAF"), false, "a\\xC0\\xAF"},
    {"lone continuation byte", QByteArray("a\x80z"), false, "a\\x80z"},
    {"encoded surrogate", QByteArray("a\xED\xA0\x80"), false, "a\\xED\\xA0\\x80"},
    {"truncated sequence", QByteArray("a\xE2\x82"), false, "a\\xE2\\x82"},
};

void touch(const QByteArray& path)
{
    ASSERT_TRUE(ByteNamedFiles::write(path, "x")) << path.toStdString();
}

QString sentence(const QString& shownName)
{
    return QStringLiteral("\u201C%1\u201D is not a valid UTF-8 file name; rename it to open it.").arg(shownName);
}

TEST(LocalFileName, DecodesOnlyNamesThatEncodeBackToTheirBytes)
{
    for (const NameCase& name : kNames) {
        SCOPED_TRACE(name.label);
        const std::optional<QString> decoded = LocalFileName::decode(name.bytes);
        EXPECT_EQ(decoded.has_value(), name.valid);
        if (decoded) {
            EXPECT_EQ(QFile::encodeName(*decoded), name.bytes);
        }
        EXPECT_EQ(LocalFileName::shown(name.bytes), QString::fromUtf8(name.shown));
        EXPECT_EQ(LocalFileName::notUtf8Sentence(name.bytes), sentence(QString::fromUtf8(name.shown)));
    }
    // A name that really holds U+FFFD is valid UTF-8 and names itself.
    EXPECT_EQ(LocalFileName::decode("a\xEF\xBF\xBD"), QStringLiteral("a\uFFFD"));
}

TEST(LocalFileName, ArgumentsAreJudgedByTheirBytes)
{
    const QByteArray cwd("/home/ana/designs");
    struct Case {
        const char* label;
        QByteArray argument;
        std::optional<QString> path;
        QString refusal;
    };
    const Case cases[] = {
        {"relative", "badge.corvelloproject", QStringLiteral("/home/ana/designs/badge.corvelloproject"), {}},
        {"absolute, cleaned", "/tmp/./x/../b\xC3\xA9.dst", QStringLiteral("/tmp/b\u00E9.dst"), {}},
        {"file address", "file:///tmp/a%20b.png", QStringLiteral("/tmp/a b.png"), {}},
        {"file address on localhost", "file://localhost/tmp/c.png", QStringLiteral("/tmp/c.png"), {}},
        {"relative, not UTF-8", "a\xFF\xFE.corvelloproject", std::nullopt,
         sentence(QStringLiteral("/home/ana/designs/a\\xFF\\xFE.corvelloproject"))},
        {"absolute, not UTF-8", "/tmp/a\xC0\xAF.dst", std::nullopt, sentence(QStringLiteral("/tmp/a\\xC0\\xAF.dst"))},
        {"file address, not UTF-8", "file:///tmp/a%FF%FE.corvelloproject", std::nullopt,
         sentence(QStringLiteral("/tmp/a\\xFF\\xFE.corvelloproject"))},
        {"web address", "https://example.com/a.png", std::nullopt, {}},
        {"file address of another host", "file://server/a.png", std::nullopt, {}},
        {"a colon in a relative name", "notes:1.png", QStringLiteral("/home/ana/designs/notes:1.png"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const LocalFileName::Checked checked = LocalFileName::fromArgument(c.argument, cwd);
        EXPECT_EQ(checked.path, c.path);
        EXPECT_EQ(checked.refusal, c.refusal);
    }
    // A working folder that is not UTF-8 refuses every relative name in it, and no absolute one.
    const LocalFileName::Checked inBadFolder = LocalFileName::fromArgument("a.png", QByteArray("/tmp/d\x80"));
    EXPECT_FALSE(inBadFolder.path);
    EXPECT_EQ(inBadFolder.refusal, sentence(QStringLiteral("/tmp/d\\x80/a.png")));
    EXPECT_EQ(LocalFileName::fromArgument("/tmp/a.png", QByteArray("/tmp/d\x80")).path, QStringLiteral("/tmp/a.png"));
}

// Qt's text of a name that is not UTF-8 has U+FFFD in its place; where the folder holds such a
// name, the text is refused, for a file and for a folder on the way, and never otherwise.
TEST(LocalFileName, ATextThatMayStandForANameThatIsNotUtf8IsRefused)
{
    ByteNamedFiles::Folder folder;
    const QTemporaryDir& dir = folder.dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray root = folder.bytes();
    const QString text = dir.path() + QStringLiteral("/a\uFFFD\uFFFD.corvelloproject");

    // Only the name that really holds U+FFFD: it names itself.
    touch(root + "/a\xEF\xBF\xBD\xEF\xBF\xBD.corvelloproject");
    EXPECT_FALSE(LocalFileName::refusal(text));
    EXPECT_NO_THROW(LocalFileName::requireFaithful(text));

    // Beside it a name whose bytes are not UTF-8 decodes to the same text.
    touch(root + "/a\xFF\xFE.corvelloproject");
    EXPECT_EQ(LocalFileName::refusal(text), sentence(dir.path() + QStringLiteral("/a\\xFF\\xFE.corvelloproject")));
    EXPECT_THROW(LocalFileName::requireFaithful(text), LocalFileName::NotUtf8Error);

    // A folder on the way.
    ASSERT_EQ(::mkdir((root + "/d\x80").constData(), 0755), 0);
    const QString inFolder = dir.path() + QStringLiteral("/d\uFFFD/x.dst");
    EXPECT_EQ(LocalFileName::refusal(inFolder), sentence(dir.path() + QStringLiteral("/d\\x80/x.dst")));

    // Text without U+FFFD is never looked at; an address is judged by its bytes.
    EXPECT_FALSE(LocalFileName::refusal(dir.path() + QStringLiteral("/a.corvelloproject")));
    const LocalFileName::Checked fromBytes =
        LocalFileName::fromUrl(QUrl::fromEncoded("file://" + root.toPercentEncoding("/") + "/a%FF%FE.corvelloproject"));
    EXPECT_FALSE(fromBytes.path);
    EXPECT_EQ(fromBytes.refusal, sentence(dir.path() + QStringLiteral("/a\\xFF\\xFE.corvelloproject")));
    const LocalFileName::Checked fromText = LocalFileName::fromUrl(QUrl::fromLocalFile(text));
    EXPECT_FALSE(fromText.path);
    EXPECT_EQ(fromText.refusal, fromBytes.refusal);
    EXPECT_FALSE(LocalFileName::fromUrl(QUrl(QStringLiteral("https://example.com/a.png"))).path);
}

TEST(LocalFileName, UserFoldersAreReadFromTheEnvironmentsBytes)
{
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QByteArray("/home/an\xFF"));
    // The tests run with the platform's test mode: both folders lie below the home folder.
    EXPECT_EQ(LocalFileName::userFolderBytes(LocalFileName::UserFolder::config), QByteArray("/home/an\xFF/.qttest/config"));
    EXPECT_EQ(LocalFileName::userFolderBytes(LocalFileName::UserFolder::data), QByteArray("/home/an\xFF/.qttest/share"));
    EXPECT_FALSE(LocalFileName::userFolderIsValid(LocalFileName::UserFolder::config));
    EXPECT_EQ(LocalFileName::userFolderProblem(),
              QStringLiteral("Settings are kept only until the program quits and autosave is off: the folder "
                             "\u201C/home/an\\xFF\u201D is not a valid UTF-8 file name. Rename it to keep your settings "
                             "and have your work recovered after a crash."));
    qputenv("HOME", QByteArray("/home/ana"));
    EXPECT_TRUE(LocalFileName::userFolderIsValid(LocalFileName::UserFolder::data));
    EXPECT_FALSE(LocalFileName::userFolderProblem());
    qputenv("HOME", savedHome);
}

} // namespace

} // namespace local_file_name_tests
