#include "RecoveryFileRevalidator.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "Platform/Threads/BackgroundWork.h"
#include "Platform/Json/TextCodec.h"

namespace RecoveryFileRevalidator {

namespace {

// Two checks at once, beside the other background work.
BackgroundWork::Pool& pool()
{
    static auto* instance = new BackgroundWork::Pool(2);
    return *instance;
}

} // namespace

void read(const QString& path, Reader reader, QObject* context, std::function<void(std::optional<ReadResult>)> done)
{
    QPointer<QObject> receiver(context);
    pool().start([path, reader = std::move(reader), receiver, done = std::move(done)] {
        std::optional<ReadResult> result;
        try {
            QByteArray data = reader(path);
            const QString fingerprint = TextCodec::sha256Hex(data);
            result = ReadResult{std::move(data), fingerprint};
        } catch (...) {
            result.reset();
        }
        // Delivered through the application object, which outlives the read: the receiver
        // may be destroyed at any moment, and only the main thread may look at the guard.
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, [receiver, done, result = std::move(result)] {
                if (receiver)
                    done(result);
            }, Qt::QueuedConnection);
    });
}

void waitForIdle()
{
    pool().waitForDone();
}

} // namespace RecoveryFileRevalidator
