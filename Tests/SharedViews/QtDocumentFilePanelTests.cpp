/*
 * Drives a real save dialog through a simulated user and checks the path that comes back, the
 * questions asked on the way and the number of dialogs it took. The panel call blocks in the
 * dialog's event loop, so the simulated user works from a timer inside that loop and has to exist
 * before the call. Each case has its own temporary folder, a queue of names to type and a queue of
 * answers. A second, plain test checks how a suffix is read out of a list of filters.
 */
#include <gtest/gtest.h>

#include "SharedViews/QtDocumentFilePanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>

// A save panel saves its own kind: a name typed without the kind's suffix gets it, and a name
// the suffix turns into a file that is there is asked about before that file is replaced.
namespace qt_document_file_panel_tests {

namespace {

// Plays the user at the panel: types each name in turn into the file dialog and saves, and
// answers each question ("replace" or "keep"), noting what was asked.
class User : public QObject {
public:
    // Nothing fires until an event loop runs, which happens once the panel under test shows its
    // dialog. The timer is a member, so polling ends when the user goes out of scope at the end of
    // a case.
    User(QString folder, std::deque<QString> names, std::deque<QString> answers)
        : m_folder(std::move(folder)), m_names(std::move(names)), m_answers(std::move(answers))
    {
        connect(&m_timer, &QTimer::timeout, this, &User::act);
        m_timer.start(10);
    }

    QStringList asked;
    // Counts only dialogs that had a name typed into them. One cancelled because the names ran out
    // is left out, so "keep" followed by a cancel gives 1.
    int panels = 0;

private:
    // Handles at most one modal widget per tick. A question is looked for first, because one
    // raised over the file dialog is the active modal widget while the dialog still waits beneath
    // it.
    void act()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* question = qobject_cast<QMessageBox*>(modal); question && question->isVisible()) {
            asked.append(question->text());
            // With no answer left, a question is answered as "keep"; it is still noted, so an
            // unexpected one shows in the count.
            const bool replace = !m_answers.empty() && m_answers.front() == QLatin1String("replace");
            if (!m_answers.empty())
                m_answers.pop_front();
            // Buttons are told apart by role, since labels vary with language. "replace" clicks
            // the first Yes, Accept or Destructive button, "keep" the first with another role.
            for (QAbstractButton* button : question->buttons()) {
                const QMessageBox::ButtonRole role = question->buttonRole(button);
                const bool yes = role == QMessageBox::YesRole || role == QMessageBox::AcceptRole || role == QMessageBox::DestructiveRole;
                if (yes == replace) {
                    button->click();
                    return;
                }
            }
            return;
        }
        auto* panel = qobject_cast<QFileDialog*>(modal);
        // The timer goes on firing while a dialog closes or its question is pending, so a dialog
        // already typed into is skipped. A new dialog differs from m_answered and gets the next
        // name.
        if (!panel || !panel->isVisible() || panel == m_answered)
            return;
        // Running out of names is how a case cancels; without the reject, the modal loop would go
        // on waiting for input.
        if (m_names.empty()) {
            panel->reject();
            return;
        }
        ++panels;
        m_answered = panel;
        panel->setDirectory(m_folder);
        // This is the object name of the line edit in Qt's own dialog widget; a native platform
        // dialog has no such child.
        auto* field = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!field)
            return;
        field->setText(m_names.front());
        m_names.pop_front();
        // As Save is pressed: the dialog's own checks run.
        QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
    }

    QTimer m_timer;
    // Becomes null when the dialog is deleted, so a later dialog at the same address still counts
    // as new.
    QPointer<QFileDialog> m_answered; // typed into: its own question may follow
    QString m_folder;
    std::deque<QString> m_names;
    std::deque<QString> m_answers;
};

const QStringList projects{QStringLiteral("Corvello projects (*.corvelloproject)")};
const QStringList webp{QStringLiteral("WebP image (*.webp)")};

} // namespace

TEST(QtDocumentFilePanel, EachPanelSavesItsOwnKindAndAsksBeforeReplacing)
{
    const QString badgeAsked = QStringLiteral("\u201CBadge.corvelloproject\u201D already exists. Do you want to replace it?");
    // In the row where the project is kept, "Badge" becomes Badge.corvelloproject, which exists;
    // the user keeps it, and a second dialog takes "Badge 2". That makes one question and two
    // panels.
    const struct Case {
        const char* what;
        QStringList filters;
        QStringList there; // files in the folder
        std::deque<QString> typed;
        std::deque<QString> answers;
        // A file name inside the case's folder, or nullopt when the user cancels.
        std::optional<QString> chosen;
        int questions; // asked by the panel or by the dialog it shows
        int panels;
    } cases[] = {
        {"a project named without its suffix", projects, {}, {QStringLiteral("Badge")}, {},
         QStringLiteral("Badge.corvelloproject"), 0, 1},
        {"artwork named without its suffix is WebP, not a project", webp, {}, {QStringLiteral("flower")}, {},
         QStringLiteral("flower.webp"), 0, 1},
        {"artwork named with another kind's suffix", webp, {}, {QStringLiteral("flower.png")}, {},
         QStringLiteral("flower.png.webp"), 0, 1},
        {"a name the suffix makes an existing project's: replaced when the user agrees", projects,
         {QStringLiteral("Badge.corvelloproject")}, {QStringLiteral("Badge")}, {QStringLiteral("replace")},
         QStringLiteral("Badge.corvelloproject"), 1, 1},
        {"a name the suffix makes an existing project's: kept, and another name chosen", projects,
         {QStringLiteral("Badge.corvelloproject")}, {QStringLiteral("Badge"), QStringLiteral("Badge 2")},
         {QStringLiteral("keep")}, QStringLiteral("Badge 2.corvelloproject"), 1, 2},
        {"kept, and the panel then cancelled", projects, {QStringLiteral("Badge.corvelloproject")},
         {QStringLiteral("Badge")}, {QStringLiteral("keep")}, std::nullopt, 1, 1},
        {"an existing project named whole: asked once", projects, {QStringLiteral("Badge.corvelloproject")},
         {QStringLiteral("Badge.corvelloproject")}, {QStringLiteral("replace")}, QStringLiteral("Badge.corvelloproject"), 1, 1},
        {"a suffix in capitals is the kind's own", projects, {}, {QStringLiteral("Badge.CORVELLOPROJECT")}, {},
         QStringLiteral("Badge.CORVELLOPROJECT"), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        // Every file already there holds the four bytes "kept", so the end of the case can tell
        // whether choosing changed it.
        for (const QString& name : c.there) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("kept") == 4);
        }
        QtDocumentFilePanel panel;
        User user(folder.path(), c.typed, c.answers);
        const std::optional<QString> chosen = panel.chooseSaveDestination(QStringLiteral("Save"), QStringLiteral("Untitled"), c.filters, QString());
        EXPECT_EQ(chosen, c.chosen ? std::optional<QString>(folder.filePath(*c.chosen)) : std::nullopt);
        EXPECT_EQ(user.asked.size(), c.questions) << user.asked.join(QLatin1Char('|')).toStdString();
        // The wording is compared only where the typed name lacked the suffix; a name typed whole
        // may be questioned by the dialog in its own words. value(0) yields an empty string when
        // nothing was asked, so the check fails instead of reading out of range.
        if (c.questions > 0 && !c.typed.front().endsWith(QLatin1String(".corvelloproject"))) {
            EXPECT_EQ(user.asked.value(0), badgeAsked);
        }
        EXPECT_EQ(user.panels, c.panels);
        for (const QString& name : c.there) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), "kept") << "the panel only chooses; nothing is written";
        }
    }
}

// Only the first pattern of the first filter counts, so "*.png *.jpg" gives png. A bare "*" or an
// empty list gives an empty suffix.
TEST(QtDocumentFilePanel, TheSuffixIsTheFirstFiltersKind)
{
    EXPECT_EQ(QtDocumentFilePanel::suffixOf(projects), QStringLiteral("corvelloproject"));
    EXPECT_EQ(QtDocumentFilePanel::suffixOf({QStringLiteral("WebP image (*.webp)"), QStringLiteral("All files (*)")}),
              QStringLiteral("webp"));
    EXPECT_EQ(QtDocumentFilePanel::suffixOf({QStringLiteral("Images (*.png *.jpg)")}), QStringLiteral("png"));
    EXPECT_EQ(QtDocumentFilePanel::suffixOf({QStringLiteral("All files (*)")}), QString());
    EXPECT_EQ(QtDocumentFilePanel::suffixOf({}), QString());
}

} // namespace qt_document_file_panel_tests
