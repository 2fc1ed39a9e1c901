#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Platform/Files/ChosenFolder.h"

namespace chosen_folder_tests {

// A chosen folder's links are followed as the system follows them, as far as its entries exist:
// a link that leads nowhere still says where the folder was (a stick's mount point its desktop
// removed), and what lies past a missing entry is taken as written.
TEST(ChosenFolder, LinksAreFollowedAsFarAsTheEntriesExist)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString top = QDir(dir.path()).canonicalPath();
    const auto at = [&top](const char* name) { return top + QLatin1Char('/') + QLatin1String(name); };
    ASSERT_TRUE(QDir().mkpath(at("media/STICK/Jobs")) && QDir().mkpath(at("home/u")));
    ASSERT_TRUE(QFile::link(at("media/STICK"), at("home/u/stick")));                       // absolute
    ASSERT_TRUE(QFile::link(QStringLiteral("../../media/STICK/Jobs"), at("home/u/jobs"))); // relative, with ".."
    ASSERT_TRUE(QFile::link(at("home/u/stick"), at("home/u/again")));                      // a link to a link
    ASSERT_TRUE(QFile::link(at("media/GONE"), at("home/u/gone")));                         // leads nowhere
    ASSERT_TRUE(QFile::link(at("home/u/loop"), at("home/u/loop")));                        // itself

    struct Case {
        const char* what;
        QString chosen;
        QString resolved;
    };
    for (const Case& c : {
             Case{"no link on the way", at("media/STICK/Jobs"), at("media/STICK/Jobs")},
             Case{"a link to a mount point", at("home/u/stick"), at("media/STICK")},
             Case{"a folder past a link", at("home/u/stick/Jobs"), at("media/STICK/Jobs")},
             Case{"a relative link", at("home/u/jobs"), at("media/STICK/Jobs")},
             Case{"a link to a link", at("home/u/again/Jobs"), at("media/STICK/Jobs")},
             Case{"\"..\" after a link leaves what it led to", at("home/u/stick/Jobs/../.."), at("media")},
             Case{"a link that leads nowhere", at("home/u/gone/Jobs"), at("media/GONE/Jobs")},
             Case{"a missing folder", at("home/u/stick/New/Jobs"), at("media/STICK/New/Jobs")},
             Case{"a loop", at("home/u/loop/Jobs"), at("home/u/loop/Jobs")},
         }) {
        EXPECT_EQ(ChosenFolder::linksResolved(c.chosen).toStdString(), c.resolved.toStdString()) << c.what;
    }
}

} // namespace chosen_folder_tests
