#pragma once
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <exception>
#include <functional>
#include <memory>

#include "AIRequests/VantorAccountError.h"
#include "Platform/Threads/BackgroundWork.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Core/UserFacingError.h"

namespace AIBackground {

// Runs `work` on the thread pool with `token` current (so the geometry it calls can poll
// it) and hands its value or error to `done` on the main thread, unless `receiver` has
// gone meanwhile: a result that outlives its window is dropped, never applied.
template <typename T>
void run(QObject* receiver, CancellationToken token, std::function<T()> work, std::function<void(VantorResult<T>)> done)
{
    QPointer<QObject> guard(receiver);
    BackgroundWork::start([guard, token, work = std::move(work), done = std::move(done)]() mutable {
        auto result = std::make_shared<VantorResult<T>>();
        try {
            Cancellation::Scope scope(token);
            *result = VantorResult<T>::success(work());
        } catch (...) {
            *result = VantorResult<T>::failure(std::current_exception());
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, result, done = std::move(done)] {
                if (guard)
                    done(std::move(*result));
            },
            Qt::QueuedConnection);
    });
}

// True for the error a cancelled task ends with.
inline bool isCancellation(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace AIBackground
