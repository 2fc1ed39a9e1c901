#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// Reads and fingerprints the files of restored documents away from the main thread, at
// most two at a time for the whole process.
namespace RecoveryFileRevalidator {

struct ReadResult {
    QByteArray data;
    QString fingerprint; // SHA-256, 64 lower-case hexadecimal digits
};

using Reader = std::function<QByteArray(const QString& path)>;

// Calls `reader` once with `path` on the revalidation pool; `done` then runs on the thread
// of `context` (not at all when it is gone) with the bytes and their fingerprint, or with
// nothing when the reader threw (its error is dropped).
void read(const QString& path, Reader reader, QObject* context, std::function<void(std::optional<ReadResult>)> done);

// Reads waiting or running on the pool (for tests and shutdown).
void waitForIdle();

} // namespace RecoveryFileRevalidator
