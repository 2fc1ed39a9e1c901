#include "SharedViews/PanelFolders.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QUrl>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <optional>

#include "Platform/Threads/MediaWork.h"

namespace PanelFolders {

namespace {

QString settingsKey(const QString& title) { return QStringLiteral("panelFolders/") + title; }

// The folders asked and not answered yet: a folder whose medium is silent is asked once, not
// again each time a panel opens, so that its medium's threads are not taken one by one.
QMutex askingMutex;
QSet<QString> asking;

// Whether each folder is still a folder (a stick may have gone), asked on the threads of its
// medium; none for a folder that has not answered by `deadline`.
QList<std::optional<bool>> areFolders(const QStringList& folders, const QDeadlineTimer& deadline)
{
    struct Answers {
        QMutex mutex;
        QWaitCondition answered;
        QList<std::optional<bool>> isFolder;
        qsizetype pending = 0;
    };
    const auto answers = std::make_shared<Answers>();
    answers->isFolder.resize(folders.size());
    for (qsizetype i = 0; i < folders.size(); ++i) {
        {
            const QMutexLocker lock(&askingMutex);
            if (asking.contains(folders[i]))
                continue;
            asking.insert(folders[i]);
        }
        {
            const QMutexLocker lock(&answers->mutex);
            ++answers->pending;
        }
        MediaWork::start(folders[i], [answers, i, folder = folders[i]] {
            const bool isFolder = QFileInfo(folder).isDir();
            {
                const QMutexLocker lock(&askingMutex);
                asking.remove(folder);
            }
            const QMutexLocker lock(&answers->mutex);
            answers->isFolder[i] = isFolder;
            --answers->pending;
            answers->answered.wakeAll();
        });
    }
    const QMutexLocker lock(&answers->mutex);
    while (answers->pending > 0 && answers->answered.wait(&answers->mutex, deadline)) {
    }
    return answers->isFolder;
}

} // namespace

namespace {

std::atomic_int waitForAnswersMS = 30;

} // namespace

int answerMS() { return waitForAnswersMS; }

void setAnswerMS(int milliseconds) { waitForAnswersMS = milliseconds; }

Start start(const QString& title, const QString& besideFile, bool besideFirst)
{
    const QString stored = QSettings().value(settingsKey(title)).toString();
    const QString last = !stored.isEmpty() && QDir::isAbsolutePath(stored) ? stored : QString();
    const QString beside = besideFile.isEmpty() ? QString() : QFileInfo(besideFile).absolutePath();
    QStringList candidates;
    for (const QString& folder : besideFirst ? QStringList{beside, last} : QStringList{last, beside})
        if (!folder.isEmpty() && !candidates.contains(folder))
            candidates.append(folder);
    const QList<std::optional<bool>> isFolder = areFolders(candidates, QDeadlineTimer(answerMS()));
    Start chosen{QDir::homePath(), {}};
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (!isFolder[i]) {
            chosen.passedOver.append(candidates[i]);
        } else if (*isFolder[i]) {
            chosen.folder = candidates[i];
            break;
        }
    }
    return chosen;
}

std::unique_ptr<QFileDialog> made(QWidget* parent, const QString& title, const Start& start)
{
    // Read as the dialog is made whenever no dialog of this process has shown a folder since it
    // was answered: written by Qt's dialogs as they close, perhaps by an earlier run.
    QSettings qtDialogs(QSettings::UserScope, QStringLiteral("QtProject"));
    qtDialogs.setValue(QStringLiteral("FileDialog/lastVisited"), QUrl::fromLocalFile(start.folder).toString());
    qtDialogs.sync();
    auto dialog = std::make_unique<QFileDialog>(parent, title, start.folder);
    if (!start.passedOver.isEmpty()) {
        QStringList history = dialog->history();
        for (const QString& folder : start.passedOver)
            history.removeAll(folder);
        dialog->setHistory(history + start.passedOver);
    }
    return dialog;
}

void answered(QFileDialog& dialog)
{
    // No folder at all: the dialog shows the list of drives, which asks no medium, and Qt
    // remembers none (nor writes one into its settings as the dialog closes).
    dialog.setDirectory(QString());
}

void remember(const QString& title, const QString& path)
{
    if (path.isEmpty())
        return;
    QSettings().setValue(settingsKey(title), QFileInfo(path).absolutePath());
}

} // namespace PanelFolders
