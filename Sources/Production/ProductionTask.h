#pragma once
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QRunnable>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "Platform/Threads/BackgroundWork.h"
#include "Platform/Threads/MediaWork.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Core/UserFacingError.h"
#include "Production/PackageWritesUnderWay.h"

// Runs production work on the thread pool under a cancellation token and hands its result
// back on the main thread, where it is dropped when `context` is gone by then.
namespace ProductionTask {

// The sentence to show for an error thrown by production work.
inline QString description(const std::exception& error)
{
    if (const auto* userFacing = dynamic_cast<const UserFacingError*>(&error))
        return userFacing->message();
    return QString::fromUtf8(error.what());
}

// What came back: a value, a sentence for the user, or nothing when the work gave up on
// cancellation. Work that finished keeps its value even when the token was set meanwhile:
// a package that was written must not be reported as not written.
template <typename T> struct Result {
    std::optional<T> value;
    std::optional<QString> errorMessage;
    bool cancelled() const { return !value && !errorMessage; }
};

namespace Detail {

// The task that runs `work` under the token and hands its result to `deliver`, which brings
// it to the main thread, where `done` runs only while `context` still exists.
template <typename T>
std::function<void()> task(QObject* context, const CancellationToken& token, std::function<T()> work,
                           std::function<void(Result<T>)> done, void (*deliver)(std::function<void()>))
{
    QPointer<QObject> receiver(context);
    return [receiver, token, work = std::move(work), done = std::move(done), deliver]() mutable {
        Result<T> result;
        {
            Cancellation::Scope scope(token);
            try {
                result.value = work();
            } catch (const CancellationError&) {
            } catch (const std::exception& error) {
                result.errorMessage = description(error);
            }
        }
        deliver([receiver, done = std::move(done), result = std::move(result)]() {
            if (receiver)
                done(result);
        });
    };
}

// The shared pool's tasks end before the application does: its object is there to receive.
inline void deliverToApplication(std::function<void()> arrival)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(arrival), Qt::QueuedConnection);
}

} // namespace Detail

// Work that computes: on the shared pool.
template <typename T>
void run(QObject* context, const CancellationToken& token, std::function<T()> work, std::function<void(Result<T>)> done)
{
    BackgroundWork::start(Detail::task<T>(context, token, std::move(work), std::move(done), &Detail::deliverToApplication));
}

// Work that reads or writes the user's medium holding `path` (a package's destination, a
// library folder): on that medium's threads (MediaWork), which the program never waits for,
// so a medium that stops answering neither holds up work elsewhere nor keeps the program from
// ending. A result that arrives after the application has gone is dropped.
template <typename T>
void runOnMedium(const QString& path, QObject* context, const CancellationToken& token, std::function<T()> work,
                 std::function<void(Result<T>)> done)
{
    MediaWork::start(path, Detail::task<T>(context, token, std::move(work), std::move(done), &MediaWork::report));
}

// Work that writes the production package `write` names: on its medium's threads as above,
// and listed among the package writes under way from now until the work has ended, however
// long its medium keeps it waiting (quitting meanwhile asks first).
template <typename T>
void writeOnMedium(const QString& path, PackageWritesUnderWay::Write write, QObject* context, const CancellationToken& token,
                   std::function<T()> work, std::function<void(Result<T>)> done)
{
    std::function<T()> held = [work = std::move(work), handle = PackageWritesUnderWay::begin(std::move(write))] { return work(); };
    runOnMedium<T>(path, context, token, std::move(held), std::move(done));
}

} // namespace ProductionTask
