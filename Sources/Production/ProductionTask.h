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
#include "Platform/Core/Cancellation.h"
#include "Platform/Core/UserFacingError.h"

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

template <typename T>
void run(QObject* context, const CancellationToken& token, std::function<T()> work, std::function<void(Result<T>)> done)
{
    QPointer<QObject> receiver(context);
    BackgroundWork::start([receiver, token, work = std::move(work), done = std::move(done)]() mutable {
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
        // The application object outlives every task; the receiver is checked on arrival.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [receiver, done = std::move(done), result = std::move(result)]() {
                if (receiver)
                    done(result);
            },
            Qt::QueuedConnection);
    });
}

} // namespace ProductionTask
