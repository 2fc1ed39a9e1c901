#pragma once
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <functional>
#include <memory>

#include "App/AlertPresenter.h"
#include "App/DocumentFilePanel.h"
#include "App/StoreClock.h"
#include "App/ThemeApplier.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Support/Waiting.h"
#include "Support/ScriptedAlerts.h"

// A clock the test moves by hand: delayed calls run only when it is advanced past them.
class ManualClock : public StoreClock {
public:
    Timestamp now() const override { return Timestamp{startSeconds + double(currentMS) / 1000.0}; }
    void after(int milliseconds, QObject* context, std::function<void()> action) override
    {
        pending.push_back({currentMS + milliseconds, QPointer<QObject>(context), std::move(action)});
    }
    // Moves time forward, running every call that falls due, in order.
    void advance(qint64 milliseconds)
    {
        const qint64 until = currentMS + milliseconds;
        for (;;) {
            auto due = pending.end();
            for (auto it = pending.begin(); it != pending.end(); ++it)
                if (it->dueMS <= until && (due == pending.end() || it->dueMS < due->dueMS))
                    due = it;
            if (due == pending.end())
                break;
            Call call = std::move(*due);
            pending.erase(due);
            currentMS = std::max(currentMS, call.dueMS);
            if (call.context)
                call.action();
        }
        currentMS = until;
    }
    qsizetype pendingCount() const { return qsizetype(pending.size()); }

    struct Call {
        qint64 dueMS;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    double startSeconds = 800000000.0;
    qint64 currentMS = 0;
    std::deque<Call> pending;
};

// Answers panels from a script: each call takes the next answer (nothing = cancel).
class ScriptedFilePanel : public DocumentFilePanel {
public:
    std::optional<QStringList> chooseFilesToOpen(const QString& title, const QStringList&) override
    {
        titles.append(title);
        return nextAnswer(openAnswers);
    }
    std::optional<QString> chooseSaveDestination(const QString& title, const QString& suggestedName, const QStringList&,
                                                 const QString& besideFile) override
    {
        titles.append(title);
        suggestedNames.append(suggestedName);
        besideFiles.append(besideFile);
        return nextAnswer(saveAnswers);
    }
    std::deque<std::optional<QStringList>> openAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    QStringList titles;
    QStringList suggestedNames;
    QStringList besideFiles;

private:
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
// GCC 12 takes the members of the copied optional list for maybe uninitialised, a false
// positive of its std::optional copies: the answer is a whole copy of the front entry.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    // The script's next answer, taken off it; cancel when the script has run out.
    template <typename Answer> static std::optional<Answer> nextAnswer(std::deque<std::optional<Answer>>& answers)
    {
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
};

// Runs queued calls (results coming back from worker threads) until `done` holds.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMS = TestWaiting::generousMS)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMS)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Opens files as the store does (one address, or a list as one batch) and runs queued calls
// until their reads have ended and the designs are open.
template <typename Files> bool openAndWait(VantorStore& store, const Files& files)
{
    store.open(files);
    return waitUntil([&store] { return !store.isOpening(); });
}
